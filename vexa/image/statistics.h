// Statistics of the values of Vexa<T>: smallest and largest values and their positions, sum,
// mean and variance, histograms and histogram equalisation.
//
// The values are visited in fixed blocks of storage order whose partial results are combined in
// block order, so every result is the same whatever the number of threads. Integer sums are
// exact (64-bit integers, converted to double once at the end); floating sums use compensated
// (Neumaier) summation in double within and across blocks, whose error stays near the rounding
// of the result itself, also for 2^28 values and more.
//
// The variance of float and double images reads the image once: it is defined over groups of
// 4096 values (variance_group), each small enough to stay in the cache for its second pass.
// For group g of n_g values (storage order; the last group may be shorter):
//   m_g = S_g / n_g, S_g the group's chunk sums (chunked_sum's chunks of 256) added with
//         compensation in order (the same chunk sums that sum() adds);
//   D_g = sum of e and Q_g = sum of e^2 over the group, e = v - m_g, each as chunk sums of the
//         same form added with compensation in order;
//   a_g = (m_g - m_0) + D_g / n_g, the group's mean from the first group's m_0 (its error is
//         that of the deviations, not of the values' magnitude);
//   A = (sum of n_g a_g) / n, the sum compensated in group order;
//   variance = (sum over g of (Q_g - D_g (D_g / n_g)) and n_g (a_g - A)^2) / n, these 2 G terms
//         added with compensation in group order.
// That is sum (v - mean)^2 / n grouped exactly (each group's squares about its own mean plus
// its mean's squared distance from the whole mean), in double; the deviations e are exact or
// nearly (v and m_g are close), so a large offset with a small spread loses nothing to the
// offset, and the relative error stays a small multiple of 2^-53 for 2^28 values and more.
// The mean that variance() gives is mean(), bit for bit. Integer images keep exact sums: the
// mean from the exact sum, then the squared distances from it in the chunked form.
#ifndef VEXA_IMAGE_STATISTICS_H
#define VEXA_IMAGE_STATISTICS_H

#include "../detail/begin.h"

#include <cstring>
#include <type_traits>
#include <vector>

#include "../simd/exact.h"
#include "../simd/simd.h"
#include "../detail/math.h"
#include "../detail/threads.h"
#include "image.h"

namespace vexa_library {
namespace detail {

// The values one block of a statistic holds: large enough that a block's overhead is small,
// small enough that a 1920 x 1080 x 3 image splits among many threads.
constexpr std::size_t statistics_block = 1 << 16;

// The blocks of n values.
inline std::size_t statistics_blocks(std::size_t n) { return (n + statistics_block - 1) / statistics_block; }

VEXA_EXACT_BEGIN

// A compensated sum in double (Neumaier): s + c holds the sum of the added values with an error
// of about one rounding of s, however many values are added.
struct compensated_sum {
    double s = 0.0, c = 0.0;
    void add(double v) {
        const double t = s + v;
        if (abs_of(s) >= abs_of(v)) c += (s - t) + v;
        else c += (v - t) + s;
        s = t;
    }
    double value() const { return s + c; }
};

// The values a chunk of a floating sum adds in plain double arithmetic before its sum joins the
// compensated total: the error of a chunk stays near 2^-45 of its magnitude, and the compensated
// total adds about one rounding more, however many chunks there are.
constexpr std::size_t sum_chunk = 256;

namespace moments_kernels {
#define VEXA_SIMD_BODY "../detail/kernels/moments.h"
#include "../simd/instantiate.h"
}  // namespace moments_kernels

// No chunk sums done ahead: the plain loop of chunked_sum does them all.
struct no_chunk_sums {
    template <typename T> std::size_t operator()(const T*, std::size_t, double*) const { return 0; }
};

// The sums of the whole chunks of float values from p (as chunked_sum defines them) through the
// vector kernels of the level lv: of v, or (Deviations) of e = v - mean into out and of e^2 into
// squares.
template <bool Deviations> struct float_chunk_sums {
    simd_level lv;
    double mean;
    std::size_t operator()(const float* p, std::size_t chunks, double* out, double* squares = nullptr) const {
        return vexa::run_levels<moments_kernels::levels>(lv, std::size_t(0), [&](auto tag, std::size_t k) {
            return chunk_moments(tag, std::integral_constant<bool, Deviations>(), p, sum_chunk, mean, out, squares, k,
                                 chunks);
        });
    }
};

// One chunk of at most sum_chunk values from p in the plain form of chunked_sum: the sum of v, or
// (Deviations) of e = v - m into s and of e^2 into q.
template <bool Deviations, typename T> void plain_chunk(const T* p, std::size_t len, double m, double& s, double& q) {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0, q0 = 0.0, q1 = 0.0, q2 = 0.0, q3 = 0.0;
    const auto add = [m](double& a, double& b, T v) {
        if (Deviations) {
            const double e = (double)v - m;
            a += e;
            b += e * e;
        } else {
            a += (double)v;
        }
    };
    std::size_t i = 0;
    for (; i + 4 <= len; i += 4) {
        add(s0, q0, p[i]);
        add(s1, q1, p[i + 1]);
        add(s2, q2, p[i + 2]);
        add(s3, q3, p[i + 3]);
    }
    for (; i < len; ++i) add(s0, q0, p[i]);
    s = (s0 + s1) + (s2 + s3);
    q = (q0 + q1) + (q2 + q3);
}

// The chunk sums of the `len` values from p (chunks of sum_chunk, the last one shorter) into
// out (and squares), whole chunks of floats through the vector kernels. Returns the chunks.
template <bool Deviations, typename T>
std::size_t chunk_sums_of(simd_level lv, const T* p, std::size_t len, double m, double* out, double* squares) {
    const std::size_t whole = len / sum_chunk;
    std::size_t k = 0;
    if constexpr (std::is_same<T, float>::value) k = float_chunk_sums<Deviations>{lv, m}(p, whole, out, squares);
    double unused = 0.0;
    for (; k * sum_chunk < len; ++k)
        plain_chunk<Deviations>(p + k * sum_chunk, std::min(sum_chunk, len - k * sum_chunk), m, out[k],
                                Deviations ? squares[k] : unused);
    return k;
}

// The sum of f(v) over the values in double: per chunk, four running sums over the values of
// each residue modulo 4, added as (s0 + s1) + (s2 + s3); the chunks' sums added with
// compensation, in order, within each block and then across the blocks (fixed boundaries, so the
// same bits at every thread count). whole_chunks(p, k, out) may give the sums of the first of
// k whole chunks from p ahead (the same sums) and returns how many it gave.
template <typename T, typename F, typename Chunks = no_chunk_sums>
double chunked_sum(const T* data, std::size_t n, const F& f, const Chunks& whole_chunks = Chunks()) {
    const std::size_t blocks = statistics_blocks(n);
    std::vector<compensated_sum> part(blocks);
    parallel_for(blocks, cost::statistics_pass(n), [&](std::size_t b0, std::size_t b1) {
        for (std::size_t b = b0; b < b1; ++b) {
            const std::size_t i0 = b * statistics_block, i1 = std::min(n, i0 + statistics_block);
            compensated_sum s;
            double ahead[statistics_block / sum_chunk];
            const std::size_t done = whole_chunks(data + i0, (i1 - i0) / sum_chunk, ahead);
            for (std::size_t k = 0; k < done; ++k) s.add(ahead[k]);
            for (std::size_t c0 = i0 + done * sum_chunk; c0 < i1; c0 += sum_chunk) {
                const std::size_t c1 = std::min(i1, c0 + sum_chunk);
                double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
                std::size_t i = c0;
                for (; i + 4 <= c1; i += 4) {
                    s0 += f(data[i]);
                    s1 += f(data[i + 1]);
                    s2 += f(data[i + 2]);
                    s3 += f(data[i + 3]);
                }
                for (; i < c1; ++i) s0 += f(data[i]);
                s.add((s0 + s1) + (s2 + s3));
            }
            part[b] = s;
        }
    });
    compensated_sum s;
    for (std::size_t b = 0; b < blocks; ++b) {
        s.add(part[b].s);
        s.add(part[b].c);
    }
    return s.value();
}

VEXA_EXACT_END

// The exact sum of n values of an integer type, in 64 bits: |sum| < 2^32 * 2^32.
template <typename T>
typename std::conditional<std::is_signed<T>::value, long long, unsigned long long>::type integer_sum(const T* p,
                                                                                                      std::size_t n) {
    typename std::conditional<std::is_signed<T>::value, long long, unsigned long long>::type s = 0;
    for (std::size_t i = 0; i < n; ++i) s += p[i];
    return s;
}

// Counts the 256 byte values of p[0..n) into counts (added to what it holds), the bytes in turn
// into two tables, so that runs of one value do not wait on one counter; the tables are summed
// at the end. (Measured on this machine: two tables beat one on runs of one value and equal it on
// varied values; four or eight tables, or reading a word and counting its bytes, were slower.)
inline void count_bytes(const unsigned char* p, std::size_t n, unsigned long long counts[256]) {
    unsigned int t[2][256];
    std::memset(t, 0, sizeof(t));
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        ++t[0][p[i]];
        ++t[1][p[i + 1]];
        ++t[0][p[i + 2]];
        ++t[1][p[i + 3]];
        ++t[0][p[i + 4]];
        ++t[1][p[i + 5]];
        ++t[0][p[i + 6]];
        ++t[1][p[i + 7]];
    }
    for (; i < n; ++i) ++t[0][p[i]];
    for (int k = 0; k < 256; ++k) counts[k] += (unsigned long long)t[0][k] + t[1][k];
}

// The counts of the 256 byte values of an image, summed over blocks of at most 2^16 values (so
// that no table counter overflows).
inline void byte_counts(const unsigned char* data, std::size_t n, unsigned long long counts[256]) {
    const std::size_t blocks = statistics_blocks(n);
    std::vector<unsigned long long> part(blocks * 256, 0ULL);
    parallel_for(blocks, cost::statistics_pass(n), [&](std::size_t b0, std::size_t b1) {
        for (std::size_t b = b0; b < b1; ++b) {
            const std::size_t i0 = b * statistics_block, i1 = std::min(n, i0 + statistics_block);
            count_bytes(data + i0, i1 - i0, &part[b * 256]);
        }
    });
    std::memset(counts, 0, 256 * sizeof(unsigned long long));
    for (std::size_t b = 0; b < blocks; ++b)
        for (int k = 0; k < 256; ++k) counts[k] += part[b * 256 + k];
}

VEXA_EXACT_BEGIN

// The sum of the values, exact for integer types.
template <typename T> double value_sum(const T* data, std::size_t n) {
    const std::size_t blocks = statistics_blocks(n);
    if (std::is_integral<T>::value) {
        typedef typename std::conditional<std::is_signed<T>::value, long long, unsigned long long>::type sum_type;
        std::vector<sum_type> part(blocks);
        parallel_for(blocks, cost::statistics_pass(n), [&](std::size_t b0, std::size_t b1) {
            for (std::size_t b = b0; b < b1; ++b) {
                const std::size_t i0 = b * statistics_block, i1 = std::min(n, i0 + statistics_block);
                part[b] = integer_sum(data + i0, i1 - i0);
            }
        });
        sum_type s = 0;
        for (std::size_t b = 0; b < blocks; ++b) s += part[b];
        return (double)s;
    }
    if constexpr (std::is_same<T, float>::value)
        return chunked_sum(data, n, [](T v) { return (double)v; }, float_chunk_sums<false>{choose_level(), 0.0});
    return chunked_sum(data, n, [](T v) { return (double)v; });
}

VEXA_EXACT_END

VEXA_EXACT_BEGIN

// The sum of the squared distances of the values from m (integer images).
template <typename T> double squares_about(const T* data, std::size_t n, double m) {
    return chunked_sum(data, n, [m](T v) {
        const double d = (double)v - m;
        return d * d;
    });
}

// The values of a group of the floating variance (see the head of this file): 16 KB of floats,
// so that a group read for its sum is still in the L1 cache for its deviations.
constexpr std::size_t variance_group = 1 << 12;

// The mean (mean()'s bits) and the variance of float or double values, as defined at the head of
// this file, in one pass over the values: each group is read twice while it is in the cache.
template <typename T> void floating_moments(const T* data, std::size_t n, double& mean, double& variance) {
    const simd_level lv = choose_level();
    const std::size_t blocks = statistics_blocks(n), groups = (n + variance_group - 1) / variance_group;
    constexpr std::size_t chunks_per_group = variance_group / sum_chunk;
    static_assert(statistics_block % variance_group == 0, "groups lie within blocks");
    std::vector<compensated_sum> part(blocks);
    std::vector<double> group_mean(groups), group_deviation(groups), group_squares(groups);
    parallel_for(blocks, cost::statistics_pass(n), [&](std::size_t b0, std::size_t b1) {
        for (std::size_t b = b0; b < b1; ++b) {
            const std::size_t i0 = b * statistics_block, i1 = std::min(n, i0 + statistics_block);
            compensated_sum block_sum;
            for (std::size_t g0 = i0; g0 < i1; g0 += variance_group) {
                const std::size_t len = std::min(i1 - g0, variance_group), g = g0 / variance_group;
                double sums[chunks_per_group], squares[chunks_per_group];
                const std::size_t chunks = chunk_sums_of<false>(lv, data + g0, len, 0.0, sums, nullptr);
                compensated_sum group_sum;
                for (std::size_t k = 0; k < chunks; ++k) {
                    block_sum.add(sums[k]);
                    group_sum.add(sums[k]);
                }
                const double m = group_sum.value() / (double)len;
                // The next group asked from memory while this one's deviations run in the cache.
                if (g0 + variance_group < i1)
                    for (std::size_t k = 0; k < variance_group * sizeof(T); k += 64)
                        __builtin_prefetch((const char*)(data + g0 + variance_group) + k);
                chunk_sums_of<true>(lv, data + g0, len, m, sums, squares);
                compensated_sum deviation, square;
                for (std::size_t k = 0; k < chunks; ++k) {
                    deviation.add(sums[k]);
                    square.add(squares[k]);
                }
                group_mean[g] = m;
                group_deviation[g] = deviation.value();
                group_squares[g] = square.value();
            }
            part[b] = block_sum;
        }
    });
    compensated_sum total;
    for (std::size_t b = 0; b < blocks; ++b) {
        total.add(part[b].s);
        total.add(part[b].c);
    }
    mean = total.value() / (double)n;
    // The groups' means from the first group's, their mean, and the grouped squares.
    const auto group_size = [n](std::size_t g) { return (double)std::min(variance_group, n - g * variance_group); };
    const auto from_first = [&](std::size_t g) {
        return (group_mean[g] - group_mean[0]) + group_deviation[g] / group_size(g);
    };
    compensated_sum weighted;
    for (std::size_t g = 0; g < groups; ++g) weighted.add(group_size(g) * from_first(g));
    const double A = weighted.value() / (double)n;
    compensated_sum squares;
    for (std::size_t g = 0; g < groups; ++g) {
        const double ng = group_size(g), e = from_first(g) - A;
        squares.add(group_squares[g] - group_deviation[g] * (group_deviation[g] / ng));
        squares.add(ng * (e * e));
    }
    variance = squares.value() / (double)n;
}

// The mean and the variance of byte values from their counts.
inline void byte_moments(const unsigned long long counts[256], double n, double& mean, double& variance) {
    unsigned long long s = 0;
    for (int k = 0; k < 256; ++k) s += counts[k] * (unsigned long long)k;
    mean = (double)s / n;
    compensated_sum q;
    for (int k = 0; k < 256; ++k) {
        const double d = (double)k - mean;
        q.add((double)counts[k] * (d * d));
    }
    variance = q.value() / n;
}

// The bin of a value v in [lo, hi] of a histogram of `levels` bins over [lo, hi]:
// floor((v - lo) * levels / (hi - lo)) in double, the value hi in the last bin; 0 when lo = hi.
// Where that product overflows (double images with values near the largest double), the ratio
// of the halves (v/2 - lo/2) / (hi/2 - lo/2) is taken first and then multiplied by levels.
inline unsigned int histogram_bin(double v, double lo, double hi, unsigned int levels) {
    if (!(hi > lo)) return 0;
    const double span = hi - lo, scaled = (v - lo) * (double)levels;
    const double k = is_finite(span) && is_finite(scaled)
                         ? floor_of(scaled / span)
                         : floor_of((0.5 * v - 0.5 * lo) / (0.5 * hi - 0.5 * lo) * (double)levels);
    return k >= (double)levels ? levels - 1 : k > 0.0 ? (unsigned int)k : 0U;
}

VEXA_EXACT_END

// The first position, in storage order, of the smallest (Largest false) or largest value;
// NaN values are passed over (a float image of NaN alone gives position 0).
template <bool Largest, typename T> std::size_t extremum_index(const T* data, std::size_t n) {
    const std::size_t blocks = statistics_blocks(n);
    std::vector<std::size_t> part(blocks);
    auto better = [](T a, T b) { return Largest ? a > b : a < b; };
    parallel_for(blocks, cost::statistics_pass(n), [&](std::size_t b0, std::size_t b1) {
        for (std::size_t b = b0; b < b1; ++b) {
            const std::size_t i0 = b * statistics_block, i1 = std::min(n, i0 + statistics_block);
            std::size_t best = i0;
            while (best + 1 < i1 && data[best] != data[best]) ++best;  // skip leading NaN
            T m = data[best];
            for (std::size_t i = best + 1; i < i1; ++i)
                if (better(data[i], m)) {
                    m = data[i];
                    best = i;
                }
            part[b] = best;
        }
    });
    std::size_t best = part[0];
    for (std::size_t b = 1; b < blocks; ++b) {
        const T v = data[part[b]];
        if (better(v, data[best]) || (data[best] != data[best] && v == v)) best = part[b];
    }
    return best;
}

template <typename T> void check_not_empty(const Vexa<T>& img, const char* member) {
    if (img.is_empty())
        throw VexaInstanceException("Vexa<%s>::%s() : Empty instance.", vexa::type<T>::string(), member);
}

// The position (x, y, z, c) of element i of img.
template <typename T>
void element_position(const Vexa<T>& img, std::size_t i, unsigned int& x, unsigned int& y, unsigned int& z,
                      unsigned int& c) {
    x = (unsigned int)(i % img.width);
    i /= img.width;
    y = (unsigned int)(i % img.height);
    i /= img.height;
    z = (unsigned int)(i % img.depth);
    c = (unsigned int)(i / img.depth);
}

template <typename T> void check_histogram(const T& lo, const T& hi, unsigned int levels, const char* member) {
    if (!levels)
        throw VexaArgumentException("Vexa<%s>::%s() : Invalid number of levels : 0 specified.", vexa::type<T>::string(),
                                    member);
    if (!(lo <= hi))
        throw VexaArgumentException("Vexa<%s>::%s() : Invalid range [%g,%g] specified.", vexa::type<T>::string(), member,
                                    (double)lo, (double)hi);
}

// The bins of the values of img in [lo, hi] (for bytes: through a table of the 256 values).
template <typename T> std::vector<unsigned long long> histogram_counts(const Vexa<T>& img, unsigned int levels, double lo, double hi) {
    std::vector<unsigned long long> counts(levels, 0ULL);
    const std::size_t n = img.size();
    if (std::is_same<T, unsigned char>::value) {
        unsigned long long values[256];
        byte_counts((const unsigned char*)img.data, n, values);
        for (unsigned int k = 0; k < 256; ++k)
            if ((double)k >= lo && (double)k <= hi) counts[histogram_bin((double)k, lo, hi, levels)] += values[k];
        return counts;
    }
    // One table per block when the tables stay small, else one pass on the calling thread.
    const std::size_t blocks = levels <= 4096 ? statistics_blocks(n) : 1;
    const std::size_t span = (n + blocks - 1) / blocks;
    std::vector<unsigned long long> part(blocks * (std::size_t)levels, 0ULL);
    const T* const data = img.data;
    parallel_for(blocks, cost::histogram_pass(n), [&](std::size_t b0, std::size_t b1) {
        for (std::size_t b = b0; b < b1; ++b) {
            unsigned long long* const t = &part[b * levels];
            const std::size_t i0 = b * span, i1 = std::min(n, i0 + span);
            for (std::size_t i = i0; i < i1; ++i) {
                const double v = (double)data[i];
                if (v >= lo && v <= hi) ++t[histogram_bin(v, lo, hi, levels)];
            }
        }
    });
    for (std::size_t b = 0; b < blocks; ++b)
        for (unsigned int k = 0; k < levels; ++k) counts[k] += part[b * levels + k];
    return counts;
}

VEXA_EXACT_BEGIN

// The value that equalisation gives a value v in [lo, hi]: lo + (hi - lo) * cdf / total in double,
// cdf the count of values up to v's bin, stored as arithmetic results are (integer types
// truncated toward zero and saturated).
template <typename T> T equalized(double lo, double hi, unsigned long long cdf, unsigned long long total) {
    const double v = lo + (hi - lo) * ((double)cdf / (double)total);
    return std::is_integral<T>::value ? saturate_cast<T>(v) : (T)v;
}

VEXA_EXACT_END

}  // namespace detail

template <typename T> T Vexa<T>::min() const {
    detail::check_not_empty(*this, "min");
    return data[detail::extremum_index<false>(data, size())];
}

template <typename T> T Vexa<T>::max() const {
    detail::check_not_empty(*this, "max");
    return data[detail::extremum_index<true>(data, size())];
}

template <typename T> T Vexa<T>::min_at(unsigned int& x, unsigned int& y, unsigned int& z, unsigned int& c) const {
    detail::check_not_empty(*this, "min_at");
    const std::size_t i = detail::extremum_index<false>(data, size());
    detail::element_position(*this, i, x, y, z, c);
    return data[i];
}

template <typename T> T Vexa<T>::max_at(unsigned int& x, unsigned int& y, unsigned int& z, unsigned int& c) const {
    detail::check_not_empty(*this, "max_at");
    const std::size_t i = detail::extremum_index<true>(data, size());
    detail::element_position(*this, i, x, y, z, c);
    return data[i];
}

template <typename T> double Vexa<T>::sum() const {
    if (is_empty()) return 0.0;
    return detail::value_sum(data, size());
}

template <typename T> double Vexa<T>::mean() const {
    detail::check_not_empty(*this, "mean");
    if (std::is_same<T, unsigned char>::value) {
        unsigned long long counts[256];
        detail::byte_counts((const unsigned char*)data, size(), counts);
        double m, v;
        detail::byte_moments(counts, (double)size(), m, v);
        return m;
    }
    return detail::value_sum(data, size()) / (double)size();
}

template <typename T> double Vexa<T>::variance(double* mean_value) const {
    detail::check_not_empty(*this, "variance");
    double m, v;
    if (std::is_same<T, unsigned char>::value) {
        unsigned long long counts[256];
        detail::byte_counts((const unsigned char*)data, size(), counts);
        detail::byte_moments(counts, (double)size(), m, v);
    } else if (std::is_floating_point<T>::value) {
        detail::floating_moments(data, size(), m, v);
    } else {
        m = detail::value_sum(data, size()) / (double)size();
        v = detail::squares_about(data, size(), m) / (double)size();
    }
    if (mean_value) *mean_value = m;
    return v;
}

template <typename T> Vexa<unsigned int> Vexa<T>::get_histogram(unsigned int levels, const T& lo, const T& hi) const {
    detail::check_histogram(lo, hi, levels, "get_histogram");
    Vexa<unsigned int> res(levels, 1, 1, 1);
    if (is_empty()) {
        res.fill(0U);
        return res;
    }
    const std::vector<unsigned long long> counts = detail::histogram_counts(*this, levels, (double)lo, (double)hi);
    for (unsigned int k = 0; k < levels; ++k) res.data[k] = (unsigned int)counts[k];
    return res;
}

template <typename T> Vexa<T>& Vexa<T>::equalize(unsigned int levels, const T& lo, const T& hi) {
    detail::check_histogram(lo, hi, levels, "equalize");
    if (is_empty()) return *this;
    const double a = (double)lo, b = (double)hi;
    std::vector<unsigned long long> cdf = detail::histogram_counts(*this, levels, a, b);
    for (unsigned int k = 1; k < levels; ++k) cdf[k] += cdf[k - 1];
    const unsigned long long total = cdf[levels - 1];
    if (!total) return *this;
    T* const p = data;
    const std::size_t n = size();
    if (std::is_same<T, unsigned char>::value) {
        T table[256];
        for (unsigned int k = 0; k < 256; ++k)
            table[k] = ((double)k >= a && (double)k <= b)
                           ? detail::equalized<T>(a, b, cdf[detail::histogram_bin((double)k, a, b, levels)], total)
                           : (T)k;
        detail::parallel_for((n + 4095) / 4096, detail::cost::statistics_pass(n), [&](std::size_t b0, std::size_t b1) {
            for (std::size_t i = b0 * 4096; i < std::min(n, b1 * 4096); ++i) p[i] = table[(unsigned int)p[i]];
        });
        return *this;
    }
    detail::parallel_for((n + 4095) / 4096, detail::cost::histogram_pass(n), [&](std::size_t b0, std::size_t b1) {
        for (std::size_t i = b0 * 4096; i < std::min(n, b1 * 4096); ++i) {
            const double v = (double)p[i];
            if (v >= a && v <= b) p[i] = detail::equalized<T>(a, b, cdf[detail::histogram_bin(v, a, b, levels)], total);
        }
    });
    return *this;
}

template <typename T> Vexa<T> Vexa<T>::get_equalize(unsigned int levels, const T& lo, const T& hi) const {
    Vexa res;
    if (!is_empty()) res.assign(data, width, height, depth, dim);
    res.equalize(levels, lo, hi);
    return res;
}

}  // namespace vexa_library

#include "../detail/end.h"
#endif
