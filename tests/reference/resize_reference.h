// The straightforward resize: every method written element by element exactly as its rules read,
// with no tables beyond the running positions and no shortcuts. The tests use it as the oracle
// for the fast implementation in vexa/transform/resize.h and its method headers, and the benchmark as its baseline.
//
// Two guards that the rules leave out are included here as well as in the library: a running
// position that drifts past the last sample (long axes, float accumulation) reads the outside
// value instead of beyond the buffer, and float results are stored saturated.
#ifndef VEXA_TESTS_REFERENCE_RESIZE_REFERENCE_H
#define VEXA_TESTS_REFERENCE_RESIZE_REFERENCE_H

#include <vector>

#include <vexa/Vexa>

namespace resize_reference {

// No contraction of the float arithmetic below into fused multiply-adds (see vexa/simd/exact.h):
// the reference and the expected values are exact to the bit whatever flags the tests are built with.
VEXA_EXACT_BEGIN

using vexa_library::Vexa;

// Size of one axis from a size argument: -p is p percent of the current size (32-bit unsigned).
inline unsigned int axis_size(int argument, unsigned int current) {
    if (argument >= 0) return (unsigned int)argument;
    return (0U - (unsigned int)argument) * current / 100U;
}

// The stored value of a floating result.
template <typename T> T store(float v) { return vexa_library::detail::saturate_cast<T>(v); }

// Pastes sprite into img at (x0, y0, z0, c0), clipped, as an opacity-1 sprite draw does.
template <typename T>
void paste(Vexa<T>& img, const Vexa<T>& sprite, long long x0, long long y0, long long z0, long long c0) {
    for (long long c = 0; c < sprite.dim; ++c)
        for (long long z = 0; z < sprite.depth; ++z)
            for (long long y = 0; y < sprite.height; ++y)
                for (long long x = 0; x < sprite.width; ++x) {
                    const long long X = x + x0, Y = y + y0, Z = z + z0, C = c + c0;
                    if (X < 0 || Y < 0 || Z < 0 || C < 0 || X >= img.width || Y >= img.height || Z >= img.depth ||
                        C >= img.dim)
                        continue;
                    img((unsigned)X, (unsigned)Y, (unsigned)Z, (unsigned)C) = sprite((unsigned)x, (unsigned)y, (unsigned)z, (unsigned)c);
                }
}

// Clamps p into [0, n - 1].
inline long long clamp_index(long long p, unsigned int n) { return p < 0 ? 0 : (p >= (long long)n ? (long long)n - 1 : p); }

// Method 0.
template <typename T>
Vexa<T> paste_method(const Vexa<T>& src, const unsigned int N[4], int border, bool center) {
    Vexa<T> res(N[0], N[1], N[2], N[3], T(0));
    const unsigned int S[4] = {src.width, src.height, src.depth, src.dim};
    long long O[4] = {0, 0, 0, 0};
    if (center)
        for (int a = 0; a < 4; ++a) O[a] = (int)(N[a] - S[a]) / 2;
    if (border == 1) {
        paste(res, src, O[0], O[1], O[2], O[3]);
        for (unsigned int c = 0; c < N[3]; ++c)
            for (unsigned int z = 0; z < N[2]; ++z)
                for (unsigned int y = 0; y < N[1]; ++y)
                    for (unsigned int x = 0; x < N[0]; ++x) {
                        const long long p[4] = {x, y, z, c};
                        bool inside = true;
                        for (int a = 0; a < 4; ++a) inside = inside && p[a] >= O[a] && p[a] <= O[a] + (long long)S[a] - 1;
                        if (inside) continue;
                        res(x, y, z, c) = src((unsigned)clamp_index(x - O[0], S[0]), (unsigned)clamp_index(y - O[1], S[1]),
                                              (unsigned)clamp_index(z - O[2], S[2]), (unsigned)clamp_index(c - O[3], S[3]));
                    }
    } else if (border == 2) {
        long long o[4];
        for (int a = 0; a < 4; ++a) {
            o[a] = (int)(N[a] - S[a]) / 2;
            if (o[a] > 0) o[a] = o[a] - (o[a] / S[a] + 1) * S[a];
        }
        for (long long c = o[3]; c < N[3]; c += S[3])
            for (long long z = o[2]; z < N[2]; z += S[2])
                for (long long y = o[1]; y < N[1]; y += S[1])
                    for (long long x = o[0]; x < N[0]; x += S[0]) paste(res, src, x, y, z, c);
    } else {
        paste(res, src, O[0], O[1], O[2], O[3]);
    }
    return res;
}

// Method 1.
template <typename T> Vexa<T> nearest(const Vexa<T>& src, const unsigned int N[4]) {
    Vexa<T> res(N[0], N[1], N[2], N[3]);
    for (unsigned int c = 0; c < N[3]; ++c)
        for (unsigned int z = 0; z < N[2]; ++z)
            for (unsigned int y = 0; y < N[1]; ++y)
                for (unsigned int x = 0; x < N[0]; ++x)
                    res(x, y, z, c) = src(x * src.width / N[0], y * src.height / N[1], z * src.depth / N[2], c * src.dim / N[3]);
    return res;
}

// Dimensions of img as an array.
template <typename T> void dims_of(const Vexa<T>& img, unsigned int d[4]) {
    d[0] = img.width; d[1] = img.height; d[2] = img.depth; d[3] = img.dim;
}

// Value of img at coordinates given as an array, with the coordinate of `axis` replaced by i.
template <typename T> T& at(Vexa<T>& img, const unsigned int p[4], int axis, unsigned int i) {
    unsigned int q[4] = {p[0], p[1], p[2], p[3]};
    q[axis] = i;
    return img(q[0], q[1], q[2], q[3]);
}
template <typename T> const T& at(const Vexa<T>& img, const unsigned int p[4], int axis, unsigned int i) {
    unsigned int q[4] = {p[0], p[1], p[2], p[3]};
    q[axis] = i;
    return img(q[0], q[1], q[2], q[3]);
}

// Calls f(p) for every position p of the dimensions d with p[axis] = 0.
template <typename F> void for_other_axes(const unsigned int d[4], int axis, F f) {
    unsigned int e[4] = {d[0], d[1], d[2], d[3]};
    e[axis] = 1;
    for (unsigned int c = 0; c < e[3]; ++c)
        for (unsigned int z = 0; z < e[2]; ++z)
            for (unsigned int y = 0; y < e[1]; ++y)
                for (unsigned int x = 0; x < e[0]; ++x) {
                    const unsigned int p[4] = {x, y, z, c};
                    f(p);
                }
}

// One moving-average pass along axis to size N, with a float buffer of the output's size.
template <typename T> Vexa<T> average_pass(const Vexa<T>& in, int axis, unsigned int N) {
    unsigned int d[4];
    dims_of(in, d);
    const unsigned int S = d[axis];
    unsigned int od[4] = {d[0], d[1], d[2], d[3]};
    od[axis] = N;
    Vexa<float> acc(od[0], od[1], od[2], od[3], 0.0f);
    unsigned long long total = (unsigned long long)S * N, out_left = S, src_left = N;
    unsigned int s = 0, t = 0;
    while (total) {
        const unsigned long long dd = out_left < src_left ? out_left : src_left;
        total -= dd; out_left -= dd; src_left -= dd;
        for_other_axes(d, axis, [&](const unsigned int p[4]) {
            at(acc, p, axis, t) += (float)at(in, p, axis, s) * (float)dd;
        });
        if (!out_left) {
            for_other_axes(d, axis, [&](const unsigned int p[4]) { at(acc, p, axis, t) /= (float)S; });
            ++t;
            out_left = S;
        }
        if (!src_left) { ++s; src_left = N; }
    }
    Vexa<T> res(od[0], od[1], od[2], od[3]);
    for (unsigned int k = 0; k < res.size(); ++k) res.data[k] = store<T>(acc.data[k]);
    return res;
}

// The running-position step of methods 3 and 5.
inline float step(unsigned int S, unsigned int N, int border) {
    return (border < 0 && N > S) ? (float)(S - 1) / (float)(N - 1) : (float)S / (float)N;
}

// Get_resize with sizes already converted (used for the replication of an axis of size 1).
template <typename T> Vexa<T> resize_sizes(const Vexa<T>& src, const unsigned int N[4], int interpolation, int border, bool center);

// One linear pass along axis to size N.
template <typename T> Vexa<T> linear_pass(const Vexa<T>& in, int axis, unsigned int N, int border) {
    unsigned int d[4];
    dims_of(in, d);
    const unsigned int S = d[axis];
    unsigned int od[4] = {d[0], d[1], d[2], d[3]};
    od[axis] = N;
    if (S == 1) return resize_sizes(in, od, 1, 0, false);
    std::vector<float> pos(N);
    const float s = step(S, N, border);
    float p = 0.0f;
    for (unsigned int i = 0; i < N; ++i) { pos[i] = p; p += s; }
    Vexa<T> res(od[0], od[1], od[2], od[3]);
    for_other_axes(od, axis, [&](const unsigned int q[4]) {
        for (unsigned int i = 0; i < N; ++i) {
            long long j = (long long)pos[i];
            float a = pos[i] - (float)j;
            if (j > (long long)S - 1) { j = S - 1; a = border == 0 ? 1.0f : 0.0f; }
            const float left = (float)at(in, q, axis, (unsigned)j);
            float right;
            if (j < (long long)S - 1) right = (float)at(in, q, axis, (unsigned)j + 1);
            else right = border == 0 ? 0.0f : left;
            at(res, q, axis, i) = store<T>((1.0f - a) * left + a * right);
        }
    });
    return res;
}

// Methods 2 and 3: passes x, y, z, channel over the axes that change.
template <typename T> Vexa<T> separable(const Vexa<T>& src, const unsigned int N[4], int interpolation, int border) {
    Vexa<T> current;
    current.assign(src.data, src.width, src.height, src.depth, src.dim);
    for (int axis = 0; axis < 4; ++axis) {
        unsigned int d[4];
        dims_of(current, d);
        if (d[axis] == N[axis]) continue;
        Vexa<T> next = interpolation == 2 ? average_pass(current, axis, N[axis]) : linear_pass(current, axis, N[axis], border);
        current = next;
    }
    return current;
}

// Method 4.
template <typename T> Vexa<T> grid(const Vexa<T>& src, const unsigned int N[4]) {
    Vexa<T> res(N[0], N[1], N[2], N[3], T(0));
    for (unsigned int c = 0; c < src.dim; ++c)
        for (unsigned int z = 0; z < src.depth; ++z)
            for (unsigned int y = 0; y < src.height; ++y)
                for (unsigned int x = 0; x < src.width; ++x)
                    res(x * N[0] / src.width, y * N[1] / src.height, z * N[2] / src.depth, c * N[3] / src.dim) = src(x, y, z, c);
    return res;
}

// The cubic through I1 and I2 with slopes I1 - I0 and I3 - I2.
inline float cubic(float I0, float I1, float I2, float I3, float t) {
    const float u0 = I1 - I0, u1 = I3 - I2;
    const float a = 2.0f * (I1 - I2) + u0 + u1, b = 3.0f * (I2 - I1) - 2.0f * u0 - u1;
    const float t2 = t * t, t3 = t2 * t;
    return a * t3 + b * t2 + u0 * t + I1;
}

// Interpolates the 16 values I[j][i] (row j, column i) and clamps to their range.
inline float bicubic(const float I[4][4], float dx, float dy) {
    float lo = I[0][0], hi = I[0][0], r[4];
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
            if (I[j][i] < lo) lo = I[j][i];
            if (I[j][i] > hi) hi = I[j][i];
        }
        r[j] = cubic(I[j][0], I[j][1], I[j][2], I[j][3], dx);
    }
    const float v = cubic(r[0], r[1], r[2], r[3], dy);
    return v < lo ? lo : (v > hi ? hi : v);
}

// The clamped bicubic read.
template <typename T> float cubic_pix2d(const Vexa<T>& img, float fx, float fy, int z, int v) {
    const float nfx = fx < 0 ? 0 : (fx < (float)(img.width - 1) ? fx : (float)(img.width - 1));
    const float nfy = fy < 0 ? 0 : (fy < (float)(img.height - 1) ? fy : (float)(img.height - 1));
    const int x = (int)nfx, y = (int)nfy;
    const float dx = nfx - x, dy = nfy - y;
    const int W = (int)img.width - 1, H = (int)img.height - 1;
    const int cols[4] = {x - 1 < 0 ? 0 : x - 1, x, dx > 0 ? x + 1 : x, x + 2 > W ? W : x + 2};
    const int rows[4] = {y - 1 < 0 ? 0 : y - 1, y, dy > 0 ? y + 1 : y, y + 2 > H ? H : y + 2};
    float I[4][4];
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) I[j][i] = (float)img((unsigned)cols[i], (unsigned)rows[j], (unsigned)z, (unsigned)v);
    return bicubic(I, dx, dy);
}

// The bicubic read with an outside value.
template <typename T> float cubic_pix2d(const Vexa<T>& img, float fx, float fy, int z, int v, T out_value) {
    const int x = (int)fx - (fx < 0 ? 1 : 0), y = (int)fy - (fy < 0 ? 1 : 0);
    const float dx = fx - x, dy = fy - y;
    float I[4][4];
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            const int X = x - 1 + i, Y = y - 1 + j;
            I[j][i] = (X < 0 || Y < 0 || X >= (int)img.width || Y >= (int)img.height)
                          ? (float)out_value
                          : (float)img((unsigned)X, (unsigned)Y, (unsigned)z, (unsigned)v);
        }
    return bicubic(I, dx, dy);
}

// Method 5: the output walked in storage order with four running positions.
template <typename T> Vexa<T> bicubic_method(const Vexa<T>& src, const unsigned int N[4], int border) {
    Vexa<T> res(N[0], N[1], N[2], N[3]);
    const float sx = step(src.width, N[0], border), sy = step(src.height, N[1], border),
                sz = step(src.depth, N[2], border), sc = step(src.dim, N[3], border);
    float pc = 0.0f;
    for (unsigned int c = 0; c < N[3]; ++c, pc += sc) {
        float pz = 0.0f;
        for (unsigned int z = 0; z < N[2]; ++z, pz += sz) {
            float py = 0.0f;
            for (unsigned int y = 0; y < N[1]; ++y, py += sy) {
                float px = 0.0f;
                for (unsigned int x = 0; x < N[0]; ++x, px += sx) {
                    long long zi = (long long)pz, ci = (long long)pc;
                    if (zi > (long long)src.depth - 1) zi = src.depth - 1;
                    if (ci > (long long)src.dim - 1) ci = src.dim - 1;
                    const float v = border == 0 ? cubic_pix2d(src, px, py, (int)zi, (int)ci, T(0))
                                                : cubic_pix2d(src, px, py, (int)zi, (int)ci);
                    res(x, y, z, c) = store<T>(v);
                }
            }
        }
    }
    return res;
}

// Checks 3 to 5 and the method, from converted sizes.
template <typename T>
Vexa<T> resize_sizes(const Vexa<T>& src, const unsigned int N[4], int interpolation, int border, bool center) {
    if (N[0] == src.width && N[1] == src.height && N[2] == src.depth && N[3] == src.dim) {
        Vexa<T> copy;
        if (src.data) copy.assign(src.data, src.width, src.height, src.depth, src.dim);
        return copy;
    }
    if (src.is_empty()) return Vexa<T>(N[0], N[1], N[2], N[3], T(0));
    switch (interpolation) {
    case -1: {
        Vexa<T> res(N[0], N[1], N[2], N[3], T(0));
        for (unsigned int k = 0; k < res.size() && k < src.size(); ++k) res.data[k] = src.data[k];
        return res;
    }
    case 0: return paste_method(src, N, border, center);
    case 1: return nearest(src, N);
    case 2:
    case 3: return separable(src, N, interpolation, border);
    case 4: return grid(src, N);
    case 5: return bicubic_method(src, N, border);
    default:
        throw vexa_library::VexaArgumentException("Vexa<%s>::resize() : Invalid interpolation method : %d specified.",
                                                  vexa_library::vexa::type<T>::string(), interpolation);
    }
}

// get_resize of the instance src.
template <typename T>
Vexa<T> get_resize(const Vexa<T>& src, int w, int h, int d, int c, int interpolation, int border, bool center) {
    if (!w || !h || !d || !c) return Vexa<T>();
    const int args[4] = {w, h, d, c};
    const unsigned int cur[4] = {src.width, src.height, src.depth, src.dim};
    unsigned int N[4];
    for (int a = 0; a < 4; ++a) {
        N[a] = axis_size(args[a], cur[a]);
        if (!N[a]) N[a] = 1;
    }
    return resize_sizes(src, N, interpolation, border, center);
}

VEXA_EXACT_END

}  // namespace resize_reference

#endif
