// A pixel type outside the five, used through several layers: must stop at one static_assert.
#include <vexa/Vexa>

int main() {
    using namespace vexa_library;
    Vexa<short> img(4, 4, 1, 3, 1);
    const short colour[3] = {1, 2, 3};
    img.draw_circle(1, 1, 1, colour).draw_line(0, 0, 3, 3, colour);
    const Vexa<short> big = img.get_resize(8, 8, -100, -100, 3);
    VexaList<short> fonts = VexaList<short>::get_font(13, true);
    VexaDisplay disp(4, 4, "refused", 0, 3, false, false);
    disp.display(big);
    return (int)fonts.size;
}
