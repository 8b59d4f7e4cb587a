// The names for the numbers are the numbers the library acts on: they can stand wherever the
// int goes, in constant expressions too, and choose the same behaviour as the bare numbers.
#include "support.h"

using namespace vexa_library;

// The values every caller has used as numbers until now.
static_assert(vexa::interpolation::raw == -1 && vexa::interpolation::none == 0 && vexa::interpolation::nearest == 1 &&
                  vexa::interpolation::average == 2 && vexa::interpolation::linear == 3 &&
                  vexa::interpolation::grid == 4 && vexa::interpolation::cubic == 5,
              "interpolation methods");
static_assert(vexa::border::aligned == -1 && vexa::border::zero == 0 && vexa::border::repeat == 1 &&
                  vexa::border::periodic == 2,
              "border conditions");
static_assert(vexa::normalization::none == 0 && vexa::normalization::type_range == 3, "normalizations");
static_assert(vexa::input::none == 0 && vexa::input::all == 3, "input levels");
static_assert(vexa::button::left == 1 && vexa::button::right == 2 && vexa::button::middle == 4, "button bits");
static_assert(vexa::key::escape == 65307 && vexa::key::q == 113 && vexa::key::enter == 0xff0d &&
                  vexa::key::keypad_enter == 0xff8d && vexa::key::tab == 0xff09 && vexa::key::left == 0xff51 &&
                  vexa::key::up == 0xff52 && vexa::key::right == 0xff53 && vexa::key::down == 0xff54,
              "key codes");

TEST(Names, ChooseTheSameResizeAsTheNumbers) {
    ExceptionMode quiet(0);
    Vexa<unsigned char> img(5, 4, 1, 3);
    for (unsigned int k = 0; k < img.size(); ++k) img.data[k] = (unsigned char)(k * 37);
    for (int method = -1; method <= 5; ++method) {
        const int names[] = {vexa::interpolation::raw,     vexa::interpolation::none,   vexa::interpolation::nearest,
                             vexa::interpolation::average, vexa::interpolation::linear, vexa::interpolation::grid,
                             vexa::interpolation::cubic};
        EXPECT_TRUE(same_image(img.get_resize(9, 7, 1, 3, names[method + 1], vexa::border::repeat, false),
                               img.get_resize(9, 7, 1, 3, method, 1, false)))
            << method;
    }
    // A name is a constant expression: it may label a case.
    int chosen = 0;
    switch (vexa::key::escape) {
    case vexa::key::escape: chosen = 1; break;
    case vexa::key::enter: chosen = 2; break;
    default: break;
    }
    EXPECT_EQ(chosen, 1);
}
