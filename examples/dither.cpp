// Dithers a picture to the library's default 256-colour palette (the one 8-bit screens use) and
// saves the original, the plain reduction and the dithered one.
//
//   dither [INPUT] [OUTPUT_DIRECTORY]     without an input, a made-up photograph-like picture
#include <cstdio>
#include <string>

#include <vexa/Vexa>

#include "picture.h"

int main(int argc, char** argv) {
    using namespace vexa_library;
    const std::string dir = argc > 2 ? argv[2] : ".", ext = picture_extension();
    Vexa<unsigned char> img = argc > 1 && *argv[1] ? Vexa<unsigned char>::get_load(argv[1]) : make_picture(320, 200);
    if (img.dim != 3) {
        std::fprintf(stderr, "dither: the picture must be RGB (it has %u channels)\n", img.dim);
        return 1;
    }
    // An empty palette means the built-in one (Vexa<T>::get_default_LUT8()).
    const Vexa<unsigned char> palette;
    const Vexa<unsigned char> plain = img.get_RGBtoLUT(palette, false);    // nearest palette colour
    const Vexa<unsigned char> dithered = img.get_RGBtoLUT(palette, true);  // with error diffusion
    img.save((dir + "/dither_original." + ext).c_str());
    plain.save((dir + "/dither_plain." + ext).c_str());
    dithered.save((dir + "/dither_dithered." + ext).c_str());
    std::printf("saved %s/dither_{original,plain,dithered}.%s\n", dir.c_str(), ext.c_str());
    return 0;
}
