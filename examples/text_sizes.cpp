// Draws a line of text in every built-in font size, fixed and variable width, and saves it.
//
//   text_sizes [OUTPUT_FILE]      default text_sizes.png (text_sizes.ppm without PNG)
#include <cstdio>
#include <string>

#include <vexa/Vexa>

#include "picture.h"

int main(int argc, char** argv) {
    using namespace vexa_library;
    const std::string output = argc > 1 ? argv[1] : std::string("text_sizes.") + picture_extension();
    const unsigned int sizes[] = {11, 13, 17, 19, 24, 32, 38, 57};  // the eight font sizes
    const unsigned char ink[3] = {20, 20, 60}, paper[3] = {250, 248, 240};
    Vexa<unsigned char> page(1000, 480, 1, 3);
    for (unsigned int c = 0; c < 3; ++c) page.get_shared_channels(c, c).fill(paper[c]);
    int y = 8;
    for (unsigned int size : sizes)
        for (bool variable : {false, true}) {
            // get_font keeps every font it built: asking again costs nothing.
            const VexaList<unsigned char>& font = VexaList<unsigned char>::get_font(size, variable);
            const std::string line = std::to_string(size) + (variable ? " variable" : " fixed") + ": Sphinx of quartz";
            page.draw_text(line.c_str(), 8, y, ink, paper, font);
            y += (int)font[0].height + 2;
        }
    page.save(output.c_str());
    std::printf("saved %s\n", output.c_str());
    return 0;
}
