// The disc of the midpoint algorithm as it is defined, row by row: the oracle of the tests of
// draw_circle and of the editor's highlights, which are drawn with it. Kept deliberately plain.
#ifndef VEXA_TESTS_REFERENCE_DISC_REFERENCE_H
#define VEXA_TESTS_REFERENCE_DISC_REFERENCE_H

#include <cstddef>
#include <map>
#include <vector>

namespace reference {

// Walks the midpoint disc of radius r (r >= 0) and calls span(row, half_width) for every span it
// draws, in the algorithm's order: row is the offset from the centre, and the span covers the
// columns from -half_width to half_width around it.
template <typename Span> void walk_disc(long long r, Span&& span) {
    span(0, r);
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

// For every row offset from the centre, the half-widths of the spans drawn on it (so a row drawn
// twice shows two entries); empty for a negative radius.
inline std::map<long long, std::vector<long long>> disc_spans(long long r) {
    std::map<long long, std::vector<long long>> rows;
    if (r < 0) return rows;
    walk_disc(r, [&](long long row, long long half) { rows[row].push_back(half); });
    return rows;
}

// The half-width of the disc's coverage at each distance d = 0..r from the centre row (the
// widest span drawn on row d, which is also that on row -d); empty for a negative radius.
inline std::vector<int> disc_half_widths(int r) {
    if (r < 0) return {};
    std::vector<int> h((std::size_t)r + 1, -1);
    walk_disc(r, [&](long long row, long long half) {
        if (row >= 0 && half > h[(std::size_t)row]) h[(std::size_t)row] = (int)half;
    });
    return h;
}

}  // namespace reference

#endif
