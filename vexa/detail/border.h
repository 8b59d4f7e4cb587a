// Where an index outside an axis reads from under each border rule of vexa::border: the one
// mapping that every operation reading past an image's edge (crops, filters, rotations) uses.
#ifndef VEXA_DETAIL_BORDER_H
#define VEXA_DETAIL_BORDER_H

namespace vexa_library {
namespace detail {

// The index that position i of an axis of n >= 1 values reads under border rule `rule`
// (vexa::border: 0 zero, 1 repeat, 2 periodic, 3 mirror), or -1 where it reads zero: outside the
// axis under the zero rule (and any rule not named here). i may be any value of long long whose
// distance from the axis fits in it; the result is always in [-1, n).
inline long long border_index(long long i, long long n, int rule) {
    if (i >= 0 && i < n) return i;
    switch (rule) {
    case 1:  // repeat: the nearest edge value
        return i < 0 ? 0 : n - 1;
    case 2: {  // periodic: i modulo n, in [0, n)
        const long long r = i % n;
        return r < 0 ? r + n : r;
    }
    case 3: {  // mirror: period 2n, the second half reflected
        const long long period = 2 * n;
        long long r = i % period;
        if (r < 0) r += period;
        return r < n ? r : period - 1 - r;
    }
    default:  // zero
        return -1;
    }
}

}  // namespace detail
}  // namespace vexa_library

#endif
