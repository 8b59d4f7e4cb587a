// Loads a picture, crops it, turns it a quarter clockwise, marks a region with a rectangle and a
// caption in a box measured to its text, lays a translucent RGBA badge over a corner, prints the
// histogram of its brightness and saves it.
//
//   annotate [INPUT] [OUTPUT_DIRECTORY]
//
// Without an input the example makes a photograph-like picture of its own. The result is
// annotate.EXT in the output directory (EXT: png when the library has PNG, else ppm);
// docs/annotate.png is made this way.
#include <cstdio>
#include <string>

#include <vexa/Vexa>

#include "picture.h"

int main(int argc, char** argv) {
    using namespace vexa_library;
    const std::string dir = argc > 2 ? argv[2] : ".", ext = picture_extension();
    Vexa<unsigned char> img;
    if (argc > 1 && *argv[1]) img.load(argv[1]);
    else img = make_picture(320, 200);
    if (img.dim != 3) img.resize(-100, -100, -100, 3);  // grey or RGBA: three channels

    // The left three quarters, turned a quarter clockwise: 200 x 240 for the made-up picture.
    img.crop(0, 0, img.width * 3 / 4 - 1, img.height - 1).rotate(90);

    // A frame around the middle, and a caption in a box just large enough for its text.
    const unsigned char yellow[3] = {255, 220, 0}, black[3] = {0, 0, 0};
    const int x0 = (int)img.width / 5, y0 = (int)img.height / 3, x1 = (int)img.width * 4 / 5, y1 = (int)img.height * 2 / 3;
    img.draw_rectangle(x0, y0, x1, y1, yellow, 1.0f, 0xFFFFFFFFU).draw_rectangle(x0 + 1, y0 + 1, x1 - 1, y1 - 1, yellow, 1.0f, 0xF0F0F0F0U);
    const char* caption = "region of interest";
    const VexaList<unsigned char> font = VexaList<unsigned char>::get_font(13, true);
    const vexa::text_size box = vexa::text_box(caption, font);
    const int margin = 2, bx = x0, by = y0 - (int)box.height - 2 * margin;
    img.draw_rectangle(bx, by, bx + (int)box.width + 2 * margin - 1, by + (int)box.height + 2 * margin - 1, black, 0.6f);
    img.draw_text(caption, bx + margin, by + margin, yellow, nullptr, font);

    // Alpha compositing: an RGBA badge (a filled disc, transparent around it, alpha 0..255)
    // laid over the top right corner through its alpha channel as the mask.
    Vexa<unsigned char> badge(40, 40, 1, 4, 0);
    const unsigned char red[4] = {220, 40, 40, 200};  // alpha 200: the picture shows through a little
    badge.draw_circle(19, 19, 18, red);
    const Vexa<unsigned char> rgb = badge.get_crop(0, 0, 0, 0, 39, 39, 0, 2), alpha = badge.get_crop(0, 0, 0, 3, 39, 39, 0, 3);
    img.draw_image(rgb, alpha, (int)img.width - 46, 6, 0, 0, 255.0f);

    // The histogram of the brightness (mean of the channels), in eight bins.
    Vexa<unsigned char> grey(img.width, img.height, 1, 1);
    for (unsigned int y = 0; y < img.height; ++y)
        for (unsigned int x = 0; x < img.width; ++x)
            grey(x, y) = (unsigned char)((img(x, y, 0, 0) + img(x, y, 0, 1) + img(x, y, 0, 2)) / 3);
    const Vexa<unsigned int> hist = grey.get_histogram(8, 0, 255);
    std::printf("brightness %ux%u: mean %.1f, standard deviation %.1f\n", grey.width, grey.height, grey.mean(),
                __builtin_sqrt(grey.variance()));
    for (unsigned int k = 0; k < hist.width; ++k) {
        std::printf("%3u-%3u %6u ", k * 32, k * 32 + 31, hist(k));
        for (unsigned int n = 0; n < hist(k) * 60 / grey.size(); ++n) std::putchar('#');
        std::putchar('\n');
    }

    const std::string out = dir + "/annotate." + ext;
    img.save(out.c_str());
    std::printf("saved %s\n", out.c_str());
    return 0;
}
