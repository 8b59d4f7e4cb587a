// Resize method 2, moving average: each output value is the area-weighted mean of the source
// over its footprint, one separable pass per axis that changes, summed in single precision.
#ifndef VEXA_TRANSFORM_RESIZE_AVERAGE_H
#define VEXA_TRANSFORM_RESIZE_AVERAGE_H

#include "../detail/begin.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "../detail/exact.h"
#include "../image/image.h"
#include "resize_common.h"

namespace vexa_library {

// No contraction of the float arithmetic below into fused multiply-adds (see detail/exact.h).
VEXA_DETAIL_EXACT_BEGIN
namespace detail {

// out[t] = (src[2t] + src[2t+1]) / 2, truncated, for bytes. The compiler does not vectorise the
// strided byte loads, so with SSE2 (the x86-64 baseline) 32 bytes are split into their even and
// odd bytes as 16-bit lanes, added, halved and packed back.
inline void halve_pairs(const unsigned char* __restrict src, unsigned char* __restrict out, std::size_t n) {
    std::size_t t = 0;
#ifdef __SSE2__
    const __m128i low = _mm_set1_epi16(0x00FF);
    for (; t + 16 <= n; t += 16) {
        const __m128i a = _mm_loadu_si128((const __m128i*)(src + 2 * t));
        const __m128i b = _mm_loadu_si128((const __m128i*)(src + 2 * t + 16));
        const __m128i sa = _mm_srli_epi16(_mm_add_epi16(_mm_and_si128(a, low), _mm_srli_epi16(a, 8)), 1);
        const __m128i sb = _mm_srli_epi16(_mm_add_epi16(_mm_and_si128(b, low), _mm_srli_epi16(b, 8)), 1);
        _mm_storeu_si128((__m128i*)(out + t), _mm_packus_epi16(sa, sb));
    }
#endif
    for (; t < n; ++t) out[t] = (unsigned char)(((unsigned int)src[2 * t] + src[2 * t + 1]) >> 1);
}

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

// The final division of a moving-average sum by S, as a quotient; and as a product with the
// reciprocal, used when S is a power of two: the reciprocal is then exact and the product the
// same correctly rounded value as the quotient, and much cheaper. The passes are instantiated
// for each, so that the inner loops carry no branch.
struct area_divide {
    float S;
    float operator()(float acc) const { return acc / S; }
#ifdef __SSE2__
    __m128 operator()(__m128 acc) const { return _mm_div_ps(acc, _mm_set1_ps(S)); }
#endif
};
struct area_multiply {
    float inverse;
    float operator()(float acc) const { return acc * inverse; }
#ifdef __SSE2__
    __m128 operator()(__m128 acc) const { return _mm_mul_ps(acc, _mm_set1_ps(inverse)); }
#endif
};

// Stores a moving-average result: saturated, or (Bounded) known to lie in the type's range.
template <bool Bounded, typename T> inline T area_store(float v) {
    return Bounded ? resize_store_bounded<T>(v) : resize_store<T>(v);
}

// Calls f(scale, bounded) with the scaling of a pass over cells of S units and whether its
// sums are exact. For unsigned char with S and N below 2^16 every product of a value and a
// weight and every partial sum is an integer below 2^24, so the float sums are exact integers,
// the mean of values up to 255 cannot exceed 255 (no saturation needed), and outputs made of one
// whole source cell or of two equal halves have closed integer forms.
template <typename T, typename F> inline void with_area_policies(unsigned int S, unsigned int N, F f) {
    const bool power_of_two = S && !(S & (S - 1));
    if constexpr (std::is_same<T, unsigned char>::value) {
        if (S < 65536U && N < 65536U) {
            if (power_of_two) f(area_multiply{1.0f / (float)S}, std::true_type());
            else f(area_divide{(float)S}, std::true_type());
            return;
        }
    }
    if (power_of_two) f(area_multiply{1.0f / (float)S}, std::false_type());
    else f(area_divide{(float)S}, std::false_type());
}

// Outputs of K weighted samples laid out in slots (the q-th sample of output t at q * N + t):
// scale(((0 + P[i_0] w_0) + P[i_1] w_1) + ...), stored, for the outputs t in [begin, end). The
// plain form, the per-output order of the slot loops.
template <bool Bounded, typename T, typename Scale>
inline void weigh_slots_plain(const float* __restrict P, const unsigned int* __restrict I, const float* __restrict W,
                              unsigned int K, std::size_t N, T* __restrict out, std::size_t begin, std::size_t end,
                              Scale scale) {
    for (std::size_t t = begin; t < end; ++t) {
        float a = 0.0f + P[I[t]] * W[t];
        for (unsigned int q = 1; q < K; ++q) a += P[I[q * N + t]] * W[q * N + t];
        out[t] = area_store<Bounded, T>(scale(a));
    }
}

// The same for all N outputs, sixteen at a time in SSE2 vectors for bytes with exact sums (the
// samples are gathered one by one), with the plain form's operations in its order.
template <bool Bounded, typename T, typename Scale>
inline void weigh_slots(const float* __restrict P, const unsigned int* __restrict I, const float* __restrict W,
                        unsigned int K, std::size_t N, T* __restrict out, Scale scale) {
    std::size_t t = 0;
#ifdef __SSE2__
    if constexpr (Bounded && std::is_same<T, unsigned char>::value) {
        const __m128 zero = _mm_setzero_ps();
        // The vector loop for `slots` samples per output, a run-time count or a constant.
        auto run = [&](auto slots) VEXA_DETAIL_INLINE {
            // Outputs k..k+3.
            auto four = [&](std::size_t k) VEXA_DETAIL_INLINE {
                auto term = [&](std::size_t at) {
                    const unsigned int* const i = I + at;
                    return _mm_mul_ps(_mm_setr_ps(P[i[0]], P[i[1]], P[i[2]], P[i[3]]), _mm_loadu_ps(W + at));
                };
                __m128 a = _mm_add_ps(zero, term(k));
                for (unsigned int q = 1; q < (unsigned int)slots; ++q) a = _mm_add_ps(a, term(q * N + k));
                return scale(a);
            };
            for (; t + 16 <= N; t += 16) store_bytes16(out + t, four(t), four(t + 4), four(t + 8), four(t + 12));
        };
        // Two samples, the enlarging passes, are the common case: with the count fixed at compile
        // time their loop has no inner loop left.
        if (K == 2) run(std::integral_constant<unsigned int, 2>());
        else run(K);
    }
#endif
    weigh_slots_plain<Bounded>(P, I, W, K, N, out, t, N, scale);
}

// The moving average of single rows along x, prepared once for a pass. For integer types each
// output's terms are laid out in slots (slot q holds the q-th term of every output), so that four
// neighbouring outputs read each slot as one run (weigh_slots); outputs with fewer terms are
// padded with weight 0, which adds +0 to a sum that is never -0 and leaves it unchanged. Halving and
// doubling get contiguous loops. Float rows, whose values may be infinite, follow the walk.
template <typename T> class average_x_plan {
  public:
    average_x_plan(unsigned int S, unsigned int N, const std::vector<area_term>& terms)
        : S_(S), N_(N), K_(0), terms_(terms) {
        if (!std::is_integral<T>::value) { kind_ = kWalk; return; }
        row_.resize(S);
        half_.resize(S);
        if ((unsigned long long)S == 2ULL * N || (unsigned long long)N == 2ULL * S) {
            kind_ = S > N ? kHalve : kDouble;
            d_ = terms[0].d;  // every term has weight N (halving) or S (doubling)
            return;
        }
        kind_ = kSlots;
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
    }

    // Averages the S values of src into the N values of out. The integer kinds first convert the
    // row to float, which keeps the loops below free of narrow strided loads and vectorisable.
    template <bool Bounded, typename Scale> void row(const T* __restrict src, T* __restrict out, Scale scale) {
        const unsigned int N = N_;
        if (kind_ == kWalk) {
            float acc = 0.0f;
            unsigned int t = 0;
            for (const area_term& e : terms_) {
                if (e.t != t) { out[t] = area_store<Bounded, T>(scale(acc)); acc = 0.0f; t = e.t; }
                acc += (float)src[e.s] * e.d;
            }
            out[t] = area_store<Bounded, T>(scale(acc));
            return;
        }
        if constexpr (Bounded) {
            if (kind_ == kHalve) {
                // Exact sums: (a*N + b*N) / 2N is (a + b) / 2, a half-integer, truncated.
                halve_pairs(src, out, N);
                return;
            }
            if (kind_ == kDouble) {
                // Exact sums: a*S / S is a.
                duplicate_each(src, out, S_);
                return;
            }
        }
        float* __restrict P = row_.data();
        if constexpr (std::is_same<T, unsigned char>::value) bytes_to_floats(src, P, S_);
        else for (unsigned int s = 0; s < S_; ++s) P[s] = (float)src[s];
        if (kind_ == kHalve) {
            const float d = d_;
            for (unsigned int t = 0; t < N; ++t) {
                float a = 0.0f + P[2 * t] * d;
                a += P[2 * t + 1] * d;
                out[t] = area_store<Bounded, T>(scale(a));
            }
        } else if (kind_ == kDouble) {
            const float d = d_;
            T* __restrict v = half_.data();
            for (unsigned int s = 0; s < S_; ++s) v[s] = area_store<Bounded, T>(scale(0.0f + P[s] * d));
            duplicate_each(v, out, S_);
        } else {
            weigh_slots<Bounded>(P, idx_.data(), w_.data(), K_, N, out, scale);
        }
    }

  private:
    enum Kind { kWalk, kHalve, kDouble, kSlots };
    unsigned int S_, N_, K_;
    Kind kind_;
    float d_ = 0.0f;
    const std::vector<area_term>& terms_;
    std::vector<unsigned int> idx_;
    std::vector<float> w_, row_;
    std::vector<T> half_;
};

// The mean of two lines of a halving pass with exact sums: out[i] = (a[i] + b[i]) >> 1. The plain
// form, for the ends of lines and the types without a vector form.
template <typename T>
inline void halve_lines_plain(const T* __restrict a, const T* __restrict b, T* __restrict out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = (T)(((unsigned int)a[i] + b[i]) >> 1);
}

// The same for bytes, sixteen at a time with SSE2, as (a & b) + ((a ^ b) >> 1), which equals
// (a + b) >> 1 without the carry out of a byte (a + b = 2 (a & b) + (a ^ b)).
template <typename T>
inline void halve_lines(const T* __restrict a, const T* __restrict b, T* __restrict out, std::size_t n) {
    std::size_t i = 0;
#ifdef __SSE2__
    if constexpr (std::is_same<T, unsigned char>::value) {
        const __m128i low7 = _mm_set1_epi8(0x7F);
        for (; i + 16 <= n; i += 16) {
            const __m128i x = _mm_loadu_si128((const __m128i*)(a + i)), y = _mm_loadu_si128((const __m128i*)(b + i));
            const __m128i half = _mm_and_si128(_mm_srli_epi16(_mm_xor_si128(x, y), 1), low7);
            _mm_storeu_si128((__m128i*)(out + i), _mm_add_epi8(_mm_and_si128(x, y), half));
        }
    }
#endif
    halve_lines_plain(a + i, b + i, out + i, n - i);
}

// An output line made of two weighted source lines: scale((0 + a[i] d0) + b[i] d1), stored. The
// plain form.
template <bool Bounded, typename T, typename Scale>
inline void weigh_lines_plain(const T* __restrict a, float d0, const T* __restrict b, float d1, T* __restrict out,
                              std::size_t n, Scale scale) {
    for (std::size_t i = 0; i < n; ++i)
        out[i] = area_store<Bounded, T>(scale((0.0f + (float)a[i] * d0) + (float)b[i] * d1));
}

// The same, sixteen bytes at a time in SSE2 vectors when the sums are exact integers and the
// result is known to be a byte, with the plain form's operations in its order.
template <bool Bounded, typename T, typename Scale>
inline void weigh_lines(const T* __restrict a, float d0, const T* __restrict b, float d1, T* __restrict out,
                        std::size_t n, Scale scale) {
    std::size_t i = 0;
#ifdef __SSE2__
    if constexpr (Bounded && std::is_same<T, unsigned char>::value) {
        const __m128 v0 = _mm_set1_ps(d0), v1 = _mm_set1_ps(d1), zero = _mm_setzero_ps();
        for (; i + 16 <= n; i += 16) {
            __m128 x[4], y[4];
            load_bytes16(a + i, x);
            load_bytes16(b + i, y);
            auto weigh = [&](__m128 p, __m128 q) VEXA_DETAIL_INLINE {
                return scale(_mm_add_ps(_mm_add_ps(zero, _mm_mul_ps(p, v0)), _mm_mul_ps(q, v1)));
            };
            store_bytes16(out + i, weigh(x[0], y[0]), weigh(x[1], y[1]), weigh(x[2], y[2]), weigh(x[3], y[3]));
        }
    }
#endif
    weigh_lines_plain<Bounded>(a + i, d0, b + i, d1, out + i, n - i, scale);
}

// The moving average across whole lines of `inner` values: output line t is the sum of the
// source lines get(s) of its terms, weighted, starting from 0, divided by S. The first term
// initialises the sum and the last is fused with the division and the store. `get` is called
// with non-decreasing s.
template <bool Bounded, typename T, typename Scale, typename Get>
void average_lines(Get get, T* out, std::size_t inner, unsigned int N, const std::vector<area_term>& terms,
                   Scale scale, float* __restrict a) {
    const std::size_t n_terms = terms.size();
    std::size_t k = 0;
    for (unsigned int t = 0; t < N; ++t) {
        std::size_t end = k;
        while (end < n_terms && terms[end].t == t) ++end;
        T* __restrict orow = out + (std::size_t)t * inner;
        const T* __restrict first = get(terms[k].s);
        const float d0 = terms[k].d;
        bool done = false;
        if constexpr (Bounded) {
            if (end - k == 1) {
                // Exact sums: one term covers the whole output cell, a*S / S is a.
                std::memcpy((void*)orow, (const void*)first, inner * sizeof(T));
                done = true;
            } else if (end - k == 2 && terms[k + 1].d == d0) {
                // Exact sums: two halves, (a*d + b*d) / 2d is (a + b) / 2 truncated.
                halve_lines(first, get(terms[k + 1].s), orow, inner);
                done = true;
            }
        }
        if (done) {
        } else if (end - k == 2) {
            weigh_lines<Bounded>(first, d0, get(terms[k + 1].s), terms[k + 1].d, orow, inner, scale);
        } else if (end - k == 1) {
            for (std::size_t i = 0; i < inner; ++i) orow[i] = area_store<Bounded, T>(scale(0.0f + (float)first[i] * d0));
        } else {
            for (std::size_t i = 0; i < inner; ++i) a[i] = 0.0f + (float)first[i] * d0;
            for (std::size_t m = k + 1; m + 1 < end; ++m) {
                const T* __restrict row = get(terms[m].s);
                const float d = terms[m].d;
                for (std::size_t i = 0; i < inner; ++i) a[i] += (float)row[i] * d;
            }
            const T* __restrict last = get(terms[end - 1].s);
            const float dl = terms[end - 1].d;
            for (std::size_t i = 0; i < inner; ++i) orow[i] = area_store<Bounded, T>(scale(a[i] + (float)last[i] * dl));
        }
        k = end;
    }
}

// One moving-average pass into a new image: row by row along x, whole lines otherwise.
template <typename T>
Vexa<T> resize_average_pass(const Vexa<T>& in, const resize_pass_shape& p) {
    Vexa<T> res(p.dims[0], p.dims[1], p.dims[2], p.dims[3]);
    const std::vector<area_term> terms = area_terms(p.S, p.N);
    with_area_policies<T>(p.S, p.N, [&](auto scale, auto bounded) {
        constexpr bool B = decltype(bounded)::value;
        if (p.inner == 1) {
            average_x_plan<T> plan(p.S, p.N, terms);
            for (std::size_t o = 0; o < p.outer; ++o) plan.template row<B>(in.data + o * p.S, res.data + o * p.N, scale);
            return;
        }
        std::vector<float> acc(p.inner);
        for (std::size_t o = 0; o < p.outer; ++o) {
            const T* src = in.data + o * p.inner * p.S;
            const std::size_t inner = p.inner;
            average_lines<B>([src, inner](unsigned int s) { return src + (std::size_t)s * inner; },
                             res.data + o * p.inner * p.N, p.inner, p.N, terms, scale, acc.data());
        }
    });
    return res;
}

// The x pass of one row with the policies chosen for x, as a plain function: resize_average_xy
// calls it through a pointer, so that its line sums are compiled once per y policy rather than
// once per pair of x and y policies (sixteen bodies for unsigned char), for one indirect call per
// source row. The scale is rebuilt from its one value, the same float.
template <bool Bounded, typename T, typename Scale>
void average_x_row(average_x_plan<T>& plan, const T* src, T* out, float scale_value) {
    plan.template row<Bounded>(src, out, Scale{scale_value});
}
inline float area_scale_value(area_divide s) { return s.S; }
inline float area_scale_value(area_multiply s) { return s.inverse; }

// The x and y passes of the moving average in one sweep, when both axes change. The y pass reads
// the rows of the x pass in non-decreasing order, so each is computed once, when first needed,
// into a two-row buffer; the intermediate image never exists. The values are those of the two
// passes run one after the other.
template <typename T> Vexa<T> resize_average_xy(const Vexa<T>& in, unsigned int Nx, unsigned int Ny) {
    const unsigned int Sx = in.width, Sy = in.height;
    Vexa<T> res(Nx, Ny, in.depth, in.dim);
    const std::vector<area_term> tx = area_terms(Sx, Nx), ty = area_terms(Sy, Ny);
    average_x_plan<T> plan(Sx, Nx, tx);
    std::vector<T> xrow(2 * (std::size_t)Nx);
    std::vector<float> acc(Nx);
    const std::size_t slices = (std::size_t)in.depth * in.dim;
    void (*x_row)(average_x_plan<T>&, const T*, T*, float) = nullptr;
    float x_scale = 0.0f;
    with_area_policies<T>(Sx, Nx, [&](auto xscale, auto xbounded) {
        x_row = &average_x_row<decltype(xbounded)::value, T, decltype(xscale)>;
        x_scale = area_scale_value(xscale);
    });
    with_area_policies<T>(Sy, Ny, [&](auto yscale, auto ybounded) {
        constexpr bool BY = decltype(ybounded)::value;
        for (std::size_t sl = 0; sl < slices; ++sl) {
            const T* slice = in.data + sl * (std::size_t)Sx * Sy;
            // Two rows are kept: the line sums may hold the previous one while reading the next.
            long long tag[2] = {-1, -1};
            int recent = 0;
            auto get = [&](unsigned int s) -> const T* {
                for (int k = 0; k < 2; ++k)
                    if (tag[k] == (long long)s) { recent = k; return xrow.data() + (std::size_t)k * Nx; }
                recent ^= 1;
                x_row(plan, slice + (std::size_t)s * Sx, xrow.data() + (std::size_t)recent * Nx, x_scale);
                tag[recent] = s;
                return xrow.data() + (std::size_t)recent * Nx;
            };
            average_lines<BY>(get, res.data + sl * (std::size_t)Nx * Ny, Nx, Ny, ty, yscale, acc.data());
        }
    });
    return res;
}

}  // namespace detail
VEXA_DETAIL_EXACT_END

}  // namespace vexa_library

#include "../detail/end.h"
#endif
