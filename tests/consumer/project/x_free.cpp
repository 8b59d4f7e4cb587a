// A program outside the project that processes images without X: it includes only the transform
// and drawing layers, is built with no X header reachable and no X library, and runs in the
// default reporting mode (2). Its exception must report on the console and then be thrown.
#include <vexa/draw/text.h>
#include <vexa/transform/resize.h>

#include <cstdio>

int main() {
    using namespace vexa_library;
    if (vexa::exception_mode() != 2) return 2;
    Vexa<unsigned char> img(8, 8, 1, 3, 0);
    const unsigned char white[3] = {1, 1, 1};
    img.draw_text("x", 0, 0, white, nullptr, VexaList<unsigned char>::get_font(11, false));
    try {
        img.get_resize(16, 16, -100, -100, 9);
    } catch (const VexaArgumentException& e) {
        std::printf("thrown: %s\n", e.what());
        return 0;
    }
    return 1;
}
