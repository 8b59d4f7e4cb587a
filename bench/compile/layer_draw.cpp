// The drawing layer: a disc, a line, a sprite and text.
#include <vexa/draw/draw.h>

int main() {
    using namespace vexa_library;
    Vexa<unsigned char> img(64, 64, 1, 3, 0);
    const unsigned char white[3] = {255, 255, 255};
    img.draw_circle(10, 10, 5, white).draw_line(0, 0, 63, 63, white);
    img.draw_image(Vexa<unsigned char>(8, 8, 1, 3, 1), 3, 3);
    img.draw_text("vexa", 1, 1, white, nullptr, VexaList<unsigned char>::get_font(13, true));
    return img.width == 64 ? 0 : 1;
}
