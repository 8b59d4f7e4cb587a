// Resize method 2, moving average: each output value is the area-weighted mean of the source
// over its footprint, one separable pass per axis that changes, summed in single precision.
#ifndef VEXA_TRANSFORM_RESIZE_AVERAGE_H
#define VEXA_TRANSFORM_RESIZE_AVERAGE_H

#include "../detail/begin.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

#include "../simd/exact.h"
#include "../detail/threads.h"
#include "../image/image.h"
#include "resize_common.h"
#include "resize_kernels.h"

namespace vexa_library {

// No contraction of the float arithmetic below into fused multiply-adds (see simd/exact.h).
VEXA_EXACT_BEGIN
namespace detail {

// One contribution of the moving average: source cell s adds weight d (in units) to output t.
struct area_term {
    unsigned int s, t;
    float d;
};

// The walk of the moving average along one axis of S cells resized to N: S * N units, source
// cells of N units and output cells of S units, visited together. Counters are 64-bit since
// S * N may exceed 32 bits.
inline std::vector<area_term> area_terms(unsigned int S, unsigned int N) {
    std::vector<area_term> terms;
    terms.reserve((std::size_t)S + N);
    unsigned long long total = (unsigned long long)S * N, out_left = S, src_left = N;
    unsigned int s = 0, t = 0;
    while (total) {
        const unsigned long long d = out_left < src_left ? out_left : src_left;
        total -= d; out_left -= d; src_left -= d;
        terms.push_back(area_term{s, t, (float)d});
        if (!out_left) { ++t; out_left = S; }
        if (!src_left) { ++s; src_left = N; }
    }
    return terms;
}

// Calls f(scale, bounded) with the scaling of a pass over cells of S units and whether its
// sums are exact. For unsigned char with S and N below 2^16 every product of a value and a
// weight and every partial sum is an integer below 2^24, so the float sums are exact integers,
// the mean of values up to 255 cannot exceed 255 (no saturation needed), and outputs made of one
// whole source cell or of two equal halves have closed integer forms. The scaling and the bound
// are values, so the passes are compiled once; the bound is checked once per row or line, and
// only the kernels take it as a type (see with_bound).
template <typename T, typename F> inline void with_area_policies(unsigned int S, unsigned int N, F f) {
    const bool power_of_two = S && !(S & (S - 1));
    const bool bounded = std::is_same<T, unsigned char>::value && S < 65536U && N < 65536U;
    f(power_of_two ? area_scale{1.0f / (float)S, true} : area_scale{(float)S, false}, bounded);
}

// Calls f(std::true_type()) for a bounded pass of unsigned char (whose kernels have vector forms)
// and f(std::false_type()) otherwise; other types are never bounded and compile the second alone.
template <typename T, typename F> inline void with_bound(bool bounded, F f) {
    if constexpr (area_vectors<true, T>()) {
        if (bounded) {
            f(std::true_type());
            return;
        }
    }
    (void)bounded;
    f(std::false_type());
}

// The moving average of single rows along x, prepared once for a pass. For integer types each
// output's terms are laid out in slots (slot q holds the q-th term of every output), so that four
// neighbouring outputs read each slot as one run (weigh_slots); outputs with fewer terms are
// padded with weight 0, which adds a zero to a sum that is never -0 and leaves it unchanged.
// Halving and doubling get contiguous loops. Float rows, whose values may be infinite, follow the walk.
template <typename T> class average_x_plan {
  public:
    average_x_plan(unsigned int S, unsigned int N, const std::vector<area_term>& terms)
        : S_(S), N_(N), K_(0), terms_(terms) {
        if (!std::is_integral<T>::value) { kind_ = kWalk; return; }
        // One float past the row, 0: the second sample of an output of one term (weight 0, see
        // below) may read it.
        row_.assign((std::size_t)S + 1, 0.0f);
        half_.resize(S);
        if ((unsigned long long)S == 2ULL * N || (unsigned long long)N == 2ULL * S) {
            kind_ = S > N ? kHalve : kDouble;
            d_ = terms[0].d;  // every term has weight N (halving) or S (doubling)
            return;
        }
        kind_ = kSlots;
        quarter_ = (unsigned long long)S == 4ULL * N;
        std::vector<unsigned int> count(N, 0);
        for (const area_term& e : terms) ++count[e.t];
        for (unsigned int t = 0; t < N; ++t) K_ = count[t] > K_ ? count[t] : K_;
        idx_.assign((std::size_t)K_ * N, 0);
        w_.assign((std::size_t)K_ * N, 0.0f);
        std::fill(count.begin(), count.end(), 0U);
        for (const area_term& e : terms) {
            const std::size_t slot = (std::size_t)count[e.t]++ * N + e.t;
            idx_[slot] = e.s;
            w_[slot] = e.d;
        }
        // With two slots the kernel reads each output's samples as the pair i, i + 1. An output's
        // terms are consecutive source cells, so that holds for outputs of two terms; an output of
        // one term gets i + 1 (at most S, the zero past the row) with weight 0 as its second.
        if (K_ == 2)
            for (unsigned int t = 0; t < N; ++t)
                if (count[t] == 1) idx_[(std::size_t)N + t] = idx_[t] + 1;
    }

    // Averages the S values of src into the N values of out. The integer kinds first convert the
    // row to float, which keeps the loops below free of narrow strided loads and vectorisable.
    // The scalar stores saturate: a bounded mean lies in the type's range, where that changes
    // nothing, and the bounded halving and doubling never reach them.
    void row(simd_level lv, const T* __restrict src, T* __restrict out, area_scale scale, bool bounded) {
        const unsigned int N = N_;
        if (kind_ == kWalk) {
            float acc = 0.0f;
            unsigned int t = 0;
            with_scale_kind(scale, [&](auto scale_kind) {
                for (const area_term& e : terms_) {
                    if (e.t != t) { out[t] = area_store<false, T>(scale_kind(acc)); acc = 0.0f; t = e.t; }
                    acc += (float)src[e.s] * e.d;
                }
                out[t] = area_store<false, T>(scale_kind(acc));
                return 0;
            });
            return;
        }
        if constexpr (std::is_same<T, unsigned char>::value) {
            if (bounded && kind_ == kHalve) {
                // Exact sums: (a*N + b*N) / 2N is (a + b) / 2, a half-integer, truncated.
                halve_pairs(lv, src, out, N);
                return;
            }
            if (bounded && kind_ == kDouble) {
                // Exact sums: a*S / S is a.
                duplicate_each(lv, src, out, S_);
                return;
            }
            if (bounded && quarter_) {
                // Exact sums: (a*N + b*N + c*N + d*N) / 4N is (a + b + c + d) / 4, a multiple of
                // 1/4 below 256 and so a float, truncated.
                quarter_quads(lv, src, out, N);
                return;
            }
        }
        float* __restrict P = row_.data();
        if constexpr (std::is_same<T, unsigned char>::value) bytes_to_floats(lv, src, P, S_);
        else for (unsigned int s = 0; s < S_; ++s) P[s] = (float)src[s];
        if (kind_ == kHalve) {
            const float d = d_;
            with_scale_kind(scale, [&](auto scale_kind) {
                for (unsigned int t = 0; t < N; ++t) {
                    float a = 0.0f + P[2 * t] * d;
                    a += P[2 * t + 1] * d;
                    out[t] = area_store<false, T>(scale_kind(a));
                }
                return 0;
            });
        } else if (kind_ == kDouble) {
            const float d = d_;
            T* __restrict v = half_.data();
            with_scale_kind(scale, [&](auto scale_kind) {
                for (unsigned int s = 0; s < S_; ++s) v[s] = area_store<false, T>(scale_kind(0.0f + P[s] * d));
                return 0;
            });
            duplicate_each(lv, v, out, S_);
        } else {
            with_bound<T>(bounded, [&](auto b) {
                weigh_slots<decltype(b)::value>(lv, P, idx_.data(), w_.data(), K_, N, out, scale);
            });
        }
    }

  private:
    enum Kind { kWalk, kHalve, kDouble, kSlots };
    unsigned int S_, N_, K_;
    Kind kind_;
    float d_ = 0.0f;
    bool quarter_ = false;  // every output is four whole source cells
    const std::vector<area_term>& terms_;
    std::vector<unsigned int> idx_;
    std::vector<float> w_, row_;
    std::vector<T> half_;
};

// Where the moving average across lines finds source line s: a function and its context. It is
// one type for the single pass and the x-and-y sweep, whose lines come from different places, so
// that their line sums are compiled once (twice for unsigned char, with and without the bound);
// the call per source line costs nothing beside the line's own work.
template <typename T> struct line_source {
    const T* (*fn)(void* context, unsigned int s);
    void* context;
    const T* operator()(unsigned int s) const { return fn(context, s); }
};
template <typename T, typename F> line_source<T> make_line_source(F& f) {
    return line_source<T>{[](void* c, unsigned int s) -> const T* { return (*static_cast<F*>(c))(s); }, &f};
}

// The moving average across whole lines of `inner` values, for the output lines t in
// [t_begin, t_end): output line t is the sum of the source lines get(s) of its terms, weighted,
// starting from 0, divided by S. The first term initialises the sum and the last is fused with
// the division and the store. `get` is called with non-decreasing s. The scalar store saturates,
// which changes no bounded mean (and the bounded single term is a copy).
template <typename T>
void average_lines(simd_level lv, line_source<T> get, T* out, std::size_t inner, std::size_t t_begin, std::size_t t_end,
                   const std::vector<area_term>& terms, area_scale scale, bool bounded, float* __restrict a) {
    const std::size_t n_terms = terms.size();
    // The terms are in order of t: the first of line t_begin.
    std::size_t k = (std::size_t)(std::lower_bound(terms.begin(), terms.end(), t_begin,
                                                   [](const area_term& e, std::size_t t) { return e.t < t; }) -
                                  terms.begin());
    for (std::size_t t = t_begin; t < t_end; ++t) {
        std::size_t end = k;
        while (end < n_terms && terms[end].t == t) ++end;
        T* __restrict orow = out + (std::size_t)t * inner;
        const T* __restrict first = get(terms[k].s);
        const float d0 = terms[k].d;
        bool done = false;
        if constexpr (std::is_same<T, unsigned char>::value) {
            if (bounded && end - k == 1) {
                // Exact sums: one term covers the whole output cell, a*S / S is a.
                std::memcpy((void*)orow, (const void*)first, inner * sizeof(T));
                done = true;
            } else if (bounded && end - k == 2 && terms[k + 1].d == d0) {
                // Exact sums: two halves, (a*d + b*d) / 2d is (a + b) / 2 truncated.
                halve_lines(lv, first, get(terms[k + 1].s), orow, inner);
                done = true;
            }
        }
        if (done) {
        } else if (end - k == 2) {
            const T* __restrict second = get(terms[k + 1].s);
            const float d1 = terms[k + 1].d;
            with_bound<T>(bounded, [&](auto b) {
                weigh_lines<decltype(b)::value>(lv, first, d0, second, d1, orow, inner, scale);
            });
        } else if (end - k == 1) {
            with_scale_kind(scale, [&](auto scale_kind) {
                for (std::size_t i = 0; i < inner; ++i) orow[i] = area_store<false, T>(scale_kind(0.0f + (float)first[i] * d0));
                return 0;
            });
        } else if (end - k > 2) {
            line_sum_start(lv, first, d0, a, inner);
            const area_term* const middle = terms.data() + k + 1;
            const std::size_t count = end - k - 2;
            for (std::size_t q = 0; q < count; ++q) line_sum_add(lv, get(middle[q].s), middle[q].d, a, inner);
            const T* __restrict last = get(terms[end - 1].s);
            const float dl = terms[end - 1].d;
            with_bound<T>(bounded, [&](auto b) { line_sum_end<decltype(b)::value>(lv, a, last, dl, orow, inner, scale); });
        }
        k = end;
    }
}

// One moving-average pass into a new image: row by row along x, whole lines otherwise. Rows (or
// output lines) are independent: large passes share them among threads, each part with its own
// copy of the row plan's scratch.
template <typename T>
Vexa<T> resize_average_pass(simd_level lv, const Vexa<T>& in, const resize_pass_shape& p) {
    Vexa<T> res(p.dims[0], p.dims[1], p.dims[2], p.dims[3]);
    const std::vector<area_term> terms = area_terms(p.S, p.N);
    const std::size_t work = cost::average_pass(in.size(), res.size());
    with_area_policies<T>(p.S, p.N, [&](area_scale scale, bool bounded) {
        if (p.inner == 1) {
            const average_x_plan<T> shared(p.S, p.N, terms);
            parallel_for(p.outer, work, [&](std::size_t first, std::size_t last) {
                average_x_plan<T> plan = shared;
                for (std::size_t o = first; o < last; ++o)
                    plan.row(lv, in.data + o * p.S, res.data + o * p.N, scale, bounded);
            });
            return;
        }
        const std::size_t inner = p.inner, N = p.N;
        // Output line k is line k % N of block k / N.
        parallel_for(p.outer * N, work, [&](std::size_t first, std::size_t last) {
            std::vector<float> acc(inner);
            for (std::size_t k = first; k < last;) {
                const std::size_t o = k / N, stop = std::min(last, (o + 1) * N);
                const T* src = in.data + o * inner * p.S;
                auto line = [src, inner](unsigned int s) { return src + (std::size_t)s * inner; };
                average_lines(lv, make_line_source<T>(line), res.data + o * inner * N, inner, k - o * N, stop - o * N,
                              terms, scale, bounded, acc.data());
                k = stop;
            }
        });
    });
    return res;
}

// The x and y passes of the moving average in one sweep, when both axes change. The y pass reads
// the rows of the x pass in non-decreasing order, so each is computed once, when first needed,
// into a two-row buffer; the intermediate image never exists. The values are those of the two
// passes run one after the other. Output rows are independent: large resizes share them among
// threads, each part with its own rows and plan scratch (a part recomputes the x-pass rows it
// needs, with the same values).
template <typename T> Vexa<T> resize_average_xy(simd_level lv, const Vexa<T>& in, unsigned int Nx, unsigned int Ny) {
    const unsigned int Sx = in.width, Sy = in.height;
    Vexa<T> res(Nx, Ny, in.depth, in.dim);
    const std::size_t slices = (std::size_t)in.depth * in.dim;
    const bool halving = 2ULL * Nx == Sx && 2ULL * Ny == Sy, doubling = Nx == 2ULL * Sx && Ny == 2ULL * Sy;
    const std::size_t work = halving    ? cost::average_halving(res.size())
                             : doubling ? cost::average_doubling(res.size())
                                        : cost::average_xy(in.size(), res.size());
    if constexpr (std::is_same<T, unsigned char>::value) {
        if (halving && Sx < 65536U && Sy < 65536U) {
            // Exact sums on both axes (see with_area_policies): each output is the truncated mean
            // of the pair means of its two source rows, the x pass's two rows and the y pass's
            // mean of them, computed straight from the source rows.
            parallel_for(slices * Ny, work, [&](std::size_t first, std::size_t last) {
                for (std::size_t k = first; k < last; ++k) {
                    const std::size_t sl = k / Ny, i = k % Ny;
                    const T* a = in.data + (sl * Sy + 2 * i) * (std::size_t)Sx;
                    halve_squares(lv, a, a + Sx, res.data + k * Nx, Nx);
                }
            });
            return res;
        }
    }
    const std::vector<area_term> tx = area_terms(Sx, Nx), ty = area_terms(Sy, Ny);
    const average_x_plan<T> shared(Sx, Nx, tx);
    area_scale x_scale{0.0f, false};
    bool x_bounded = false;
    with_area_policies<T>(Sx, Nx, [&](area_scale xscale, bool xbounded) {
        x_scale = xscale;
        x_bounded = xbounded;
    });
    with_area_policies<T>(Sy, Ny, [&](area_scale yscale, bool ybounded) {
        parallel_for(slices * Ny, work, [&](std::size_t first, std::size_t last) {
            average_x_plan<T> plan = shared;
            std::vector<T> xrow(2 * (std::size_t)Nx);
            std::vector<float> acc(Nx);
            for (std::size_t k = first; k < last;) {
                const std::size_t sl = k / Ny, stop = std::min(last, (sl + 1) * Ny);
                const T* slice = in.data + sl * (std::size_t)Sx * Sy;
                // Two rows are kept: the line sums may hold the previous one while reading the next.
                long long tag[2] = {-1, -1};
                int recent = 0;
                auto get = [&](unsigned int s) -> const T* {
                    for (int q = 0; q < 2; ++q)
                        if (tag[q] == (long long)s) { recent = q; return xrow.data() + (std::size_t)q * Nx; }
                    recent ^= 1;
                    plan.row(lv, slice + (std::size_t)s * Sx, xrow.data() + (std::size_t)recent * Nx, x_scale, x_bounded);
                    tag[recent] = s;
                    return xrow.data() + (std::size_t)recent * Nx;
                };
                average_lines(lv, make_line_source<T>(get), res.data + sl * (std::size_t)Nx * Ny, Nx, k - sl * Ny, stop - sl * Ny, ty,
                              yscale, ybounded, acc.data());
                k = stop;
            }
        });
    });
    return res;
}

}  // namespace detail
VEXA_EXACT_END

}  // namespace vexa_library

#include "../detail/end.h"
#endif
