// Makes a thumbnail of every image file named on the command line, several files at a time, as
// a batch job with nobody in front of the screen does: exceptions report nothing themselves
// (reporting mode 0), so no dialog can open even where an X server answers; the program prints
// each failure on the console itself and goes on with the other files.
//
//   batch_thumbnails OUTPUT_DIRECTORY FILE...
//
// Each thumbnail fits in 128 x 128, keeps the picture's proportions and is saved as
// OUTPUT_DIRECTORY/thumbnail_N.EXT (N: the file's place on the command line, EXT: png when the
// library has PNG, else pam). The exit status is 1 when a file failed.
#include <cstdio>
#include <string>
#include <vector>

#include <vexa/Vexa>

#include "picture.h"

int main(int argc, char** argv) {
    using namespace vexa_library;
    if (argc < 3) {
        std::fprintf(stderr, "usage: batch_thumbnails OUTPUT_DIRECTORY FILE...\n");
        return 2;
    }
    vexa::exception_mode() = 0;  // the program reports; 1 would print each exception as it is made
    const std::string dir = argv[1], ext = std::string(picture_extension()) == "png" ? "png" : "pam";
    const std::size_t count = (std::size_t)(argc - 2);
    std::vector<std::string> failures(count);  // one slot per file: no two ranges share one

    // The library's workers take the files in ranges; a file is some milliseconds of work.
    vexa::parallel_for(count, count * 5000000, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            try {
                const Vexa<unsigned char> img = Vexa<unsigned char>::get_load(argv[i + 2]);
                const unsigned int side = 128, longer = img.width > img.height ? img.width : img.height;
                // A size that would come out 0 (a picture over 128 times wider than high) is 1.
                const int w = (int)(img.width * side / longer), h = (int)(img.height * side / longer);
                img.get_resize(w ? w : 1, h ? h : 1, 1, -100, vexa::interpolation::average)
                    .save((dir + "/thumbnail_" + std::to_string(i) + "." + ext).c_str());
            } catch (const VexaException& e) {
                failures[i] = e.what();
            }
        }
    });

    std::size_t failed = 0;
    for (const std::string& f : failures)
        if (!f.empty()) {
            std::fprintf(stderr, "batch_thumbnails: %s\n", f.c_str());
            ++failed;
        }
    std::printf("batch_thumbnails: %zu made, %zu failed\n", count - failed, failed);
    return failed ? 1 : 0;
}
