// The midpoint disc walk exactly as it is defined, step by step from the centre row to the
// diagonal, with no attention to speed: the oracle of draw_circle's row half-widths, and of the
// editor's highlights, which are drawn with it. It visits every row of the disc, so its cost
// grows with the radius.
#ifndef VEXA_TESTS_REFERENCE_DISC_REFERENCE_H
#define VEXA_TESTS_REFERENCE_DISC_REFERENCE_H

#include <cstddef>
#include <vector>

namespace reference {

// Calls span(dy, h) for every span the walk draws for a disc of radius r: on the row dy rows
// below the centre (negative: above), half-width h. Nothing for r < 0.
template <typename Span> void walk_disc(long long r, Span span) {
    if (r < 0) return;
    span(0LL, r);
    long long f = 1 - r, ddFy = -2 * r, x = 0, y = r;
    while (x < y) {
        if (f >= 0) {
            span(-y, x);
            span(y, x);
            ddFy += 2;
            --y;
            f += ddFy;
        }
        const bool diagonal = y == x;
        ++x;
        f += 2 * x + 1;
        if (!diagonal) {
            span(-x, y);
            span(x, y);
        }
    }
}

// The half-width of the disc's coverage at each distance d = 0..r from the centre row (the
// widest span drawn on row d, which is also that on row -d); empty for a negative radius.
inline std::vector<int> disc_half_widths(int r) {
    if (r < 0) return {};
    std::vector<int> h((std::size_t)r + 1, -1);
    walk_disc(r, [&](long long dy, long long half) {
        if (dy >= 0 && half > h[(std::size_t)dy]) h[(std::size_t)dy] = (int)half;
    });
    return h;
}

}  // namespace reference

#endif
