// Blurs, sharpens, finds edges and converts a picture to grey and to HSV, and saves each result
// beside the input, with one strip of all of them side by side (filters_strip).
//
//   filters [INPUT] [OUTPUT_DIRECTORY]     without an input, a made-up photograph-like picture
#include <algorithm>
#include <cstdio>
#include <utility>
#include <string>

#include <vexa/Vexa>

#include "picture.h"

int main(int argc, char** argv) {
    using namespace vexa_library;
    const std::string dir = argc > 2 ? argv[2] : ".", ext = picture_extension();
    const Vexa<unsigned char> img = argc > 1 && *argv[1] ? Vexa<unsigned char>::get_load(argv[1]) : make_picture(320, 200);
    if (img.dim != 3) {
        std::fprintf(stderr, "filters: the picture must be RGB (it has %u channels)\n", img.dim);
        return 1;
    }
    // A Gaussian blur of sigma 2.5 pixels, and an unsharp mask of strength 1.5 over sigma 1.5.
    const Vexa<unsigned char> blurred = img.get_blur(2.5f), sharpened = img.get_sharpen(1.5f, 1.5f);
    // Edges: the magnitude of the Sobel gradient of the grey picture, computed in float so that
    // negative derivatives count, then scaled back into bytes (saturated above 255).
    const Vexa<unsigned char> grey = img.get_RGBtoGray();
    Vexa<float> magnitude = Vexa<float>(grey).get_gradient_norm(vexa::gradient::sobel);
    for (unsigned int i = 0; i < magnitude.size(); ++i) magnitude.data[i] = std::min(magnitude.data[i] * 0.5f, 255.0f);
    const Vexa<unsigned char> edges(magnitude);
    // HSV in bytes (hue 0-255 for 0-360 degrees), shown as its three planes' colours would be.
    const Vexa<unsigned char> hsv = img.get_RGBtoHSV();

    const std::pair<const char*, const Vexa<unsigned char>*> results[] = {
        {"original", &img}, {"blurred", &blurred}, {"sharpened", &sharpened},
        {"grey", &grey},    {"edges", &edges},     {"hsv", &hsv}};
    Vexa<unsigned char> strip(img.width * 3, img.height * 2, 1, 3, 0);
    int k = 0;
    for (const auto& r : results) {
        r.second->save((dir + "/filters_" + r.first + "." + ext).c_str());
        const Vexa<unsigned char> tile = r.second->dim == 3 ? *r.second : r.second->get_GraytoRGB();
        strip.draw_image(tile, (int)img.width * (k % 3), (int)img.height * (k / 3));
        ++k;
    }
    strip.save((dir + "/filters_strip." + ext).c_str());
    std::printf("saved %s/filters_{original,blurred,sharpened,grey,edges,hsv,strip}.%s\n", dir.c_str(), ext.c_str());
    return 0;
}
