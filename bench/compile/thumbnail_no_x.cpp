// The thumbnailer of thumbnail.cpp without X: the file and transform layers only, as a program
// without a display includes them. Load a JPEG, fit it in 128 x 128 by a moving average, save it
// as PNG and as JPEG (compiled and linked, not run).
#include <vexa/io/io.h>
#include <vexa/transform/resize.h>
// flags: -Dvexa_use_png -Dvexa_use_jpeg
// libs: -lpng -ljpeg -lz
// baseline: opencv_thumbnail

int main(int argc, char** argv) {
    using namespace vexa_library;
    if (argc < 4) return 2;
    const Vexa<unsigned char> img = Vexa<unsigned char>::get_load(argv[1]);
    const unsigned int side = 128, longer = img.width > img.height ? img.width : img.height;
    const int w = (int)(img.width * side / longer), h = (int)(img.height * side / longer);
    const Vexa<unsigned char> small = img.get_resize(w ? w : 1, h ? h : 1, 1, -100, vexa::interpolation::average);
    small.save(argv[2]);
    small.save(argv[3], 85);
    return 0;
}
