// Loads an image, resizes it with every interpolation method and saves each result; then puts
// the results side by side, each with its method's name, in one picture.
//
//   resize_methods [INPUT] [OUTPUT_DIRECTORY]
//
// Without an input the example makes a photograph-like picture and saves it as picture.EXT
// (EXT: png when the library has PNG, else ppm), then loads that. The side-by-side picture is
// resize_methods.EXT; docs/resize_methods.png is made this way.
#include <cstdio>
#include <string>

#include <vexa/Vexa>

#include "picture.h"

int main(int argc, char** argv) {
    using namespace vexa_library;
    const std::string dir = argc > 2 ? argv[2] : ".", ext = picture_extension();
    std::string input = argc > 1 ? argv[1] : "";  // "" also asks for the made-up picture
    if (input.empty()) {
        input = dir + "/picture." + ext;
        make_picture(320, 200).save(input.c_str());
    }
    Vexa<unsigned char> img;
    img.load(input.c_str());  // 1, 3 or 4 channels: every method handles each channel alike

    // A small detail of the picture (where the hills meet the fence), enlarged four times,
    // shows how each method fills in.
    const unsigned int cw = img.width < 64 ? img.width : 64, ch = img.height < 60 ? img.height : 60;
    const unsigned int cx = (img.width - cw) * 3 / 5, cy = (img.height - ch) * 3 / 4;
    Vexa<unsigned char> detail(cw, ch, 1, img.dim);
    for (unsigned int c = 0; c < img.dim; ++c)
        for (unsigned int y = 0; y < ch; ++y)
            for (unsigned int x = 0; x < cw; ++x) detail(x, y, 0, c) = img(cx + x, cy + y, 0, c);

    struct Method {
        int value;
        const char* name;
    };
    const Method methods[] = {{vexa::interpolation::raw, "raw"},         {vexa::interpolation::none, "none"},
                              {vexa::interpolation::nearest, "nearest"}, {vexa::interpolation::average, "average"},
                              {vexa::interpolation::linear, "linear"},   {vexa::interpolation::grid, "grid"},
                              {vexa::interpolation::cubic, "cubic"}};
    const int scale = -400;  // percent: four times as large
    const VexaList<unsigned char>& font = VexaList<unsigned char>::get_font(13, true);
    const unsigned char white[4] = {255, 255, 255, 255}, black[4] = {0, 0, 0, 255};
    const unsigned int pw = cw * 4, ph = ch * 4, label = 18;
    Vexa<unsigned char> sheet(pw * 4 + 5 * 4, (ph + label) * 2 + 3 * 4, 1, img.dim, 40);
    for (unsigned int m = 0; m < 8; ++m) {
        // The last place shows the whole picture, reduced by the moving average.
        Vexa<unsigned char> result =
            m < 7 ? detail.get_resize(scale, scale, -100, -100, methods[m].value, vexa::border::aligned)
                  : img.get_resize((int)pw, (int)ph, -100, -100, vexa::interpolation::average);
        const std::string name = m < 7 ? methods[m].name : "the picture";
        if (m < 7) result.save((dir + "/resized_" + name + "." + ext).c_str());
        const int x0 = 4 + (int)(m % 4) * (int)(pw + 4), y0 = 4 + (int)(m / 4) * (int)(ph + label + 4);
        sheet.draw_image(result, x0, y0 + (int)label);
        sheet.draw_text(name.c_str(), x0 + 2, y0 + 2, white, black, font);
    }
    sheet.save((dir + "/resize_methods." + ext).c_str());
    std::printf("saved %s/resize_methods.%s and one resized_METHOD.%s per method\n", dir.c_str(), ext.c_str(),
                ext.c_str());
    return 0;
}
