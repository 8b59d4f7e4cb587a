// The midpoint disc walk exactly as it is defined, step by step from the centre row to the
// diagonal, with no attention to speed: the oracle of draw_circle's row half-widths. It visits
// every row of the disc, so its cost grows with the radius.
#ifndef VEXA_TESTS_REFERENCE_DISC_REFERENCE_H
#define VEXA_TESTS_REFERENCE_DISC_REFERENCE_H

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

}  // namespace reference

#endif
