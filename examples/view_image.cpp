// Shows an image file in a window that follows resizes (the picture is stretched to the window)
// until the window is closed, Escape or q is pressed.
//
//   view_image FILE
#include <cstdio>

#include <vexa/Vexa>

int main(int argc, char** argv) {
    using namespace vexa_library;
    if (argc < 2) {
        std::fprintf(stderr, "usage: view_image FILE\n");
        return 2;
    }
    const Vexa<unsigned char> img = Vexa<unsigned char>::get_load(argv[1]);
    VexaDisplay disp(img.width, img.height, argv[1], vexa::normalization::none, vexa::input::all);
    Vexa<unsigned char> shown(img);
    while (!disp.is_closed && disp.key != vexa::key::escape && disp.key != vexa::key::q) {
        if (disp.is_resized) {
            // The window's new size becomes the drawing area's, and the picture follows it.
            disp.resize((int)(unsigned int)disp.window_width, (int)(unsigned int)disp.window_height, false);
            shown = img.get_resize((int)disp.width, (int)disp.height, -100, -100, vexa::interpolation::linear);
        }
        disp.display(shown);
        disp.wait(20);  // at most 50 frames per second
    }
    return 0;
}
