// The vector kernel of the linear rotation (vexa/transform/geometry.h), compiled once per level
// by vexa/simd/instantiate.h (no include guard): V is the level's primitive set.
//
// rotate_linear computes the outputs [i, n) of one row of one plane whose four taps all lie
// inside the source plane P of width w: output k reads P at off[k] (the top-left tap), + 1,
// + w and + w + 1, with the fractions fx[k] and fy[k], as
//   top = (1 - fx) v00 + fx v10,   bottom = (1 - fx) v01 + fx v11,
//   out = (1 - fy) top + fy bottom
// in float, stored through resize_store. It works in whole vectors and returns where it stopped;
// the plain level is the definition and finishes the row. Byte results lie in [0, 256) (weights
// in [0, 1] of values in [0, 255]), so the vector truncation alone is resize_store.

// The blend of the four taps of W outputs, lane by lane as the plain level computes one.
VEXA_SIMD_INLINE inline typename V::f rotate_blend(typename V::f v00, typename V::f v10, typename V::f v01,
                                                   typename V::f v11, typename V::f fx, typename V::f fy) {
    const typename V::f one = V::set1(1.0f);
    const typename V::f gx = V::sub(one, fx), gy = V::sub(one, fy);
    const typename V::f top = V::add(V::mul(gx, v00), V::mul(fx, v10));
    const typename V::f bottom = V::add(V::mul(gx, v01), V::mul(fx, v11));
    return V::add(V::mul(gy, top), V::mul(fy, bottom));
}

template <typename T>
inline std::size_t rotate_linear(level, const T* __restrict P, std::size_t w, const unsigned int* __restrict off,
                                 const float* __restrict fx, const float* __restrict fy, T* __restrict out,
                                 std::size_t i, std::size_t n) {
    if constexpr (V::W == 1) {
        for (; i < n; ++i) {
            const T* p = P + off[i];
            const float gx = 1.0f - fx[i], gy = 1.0f - fy[i];
            const float top = gx * (float)p[0] + fx[i] * (float)p[1];
            const float bottom = gx * (float)p[w] + fx[i] * (float)p[w + 1];
            out[i] = resize_store<T>(gy * top + fy[i] * bottom);
        }
    } else if constexpr (std::is_same<T, unsigned char>::value) {
        // 4 W outputs a step: the four taps of each as one byte gather, widened to four vectors.
        constexpr std::size_t step = 4 * V::W;
        for (; i + step <= n; i += step) {
            alignas(32) unsigned char t00[step], t10[step], t01[step], t11[step];
            V::gather_values(P, off + i, t00);
            V::gather_values(P + 1, off + i, t10);
            V::gather_values(P + w, off + i, t01);
            V::gather_values(P + w + 1, off + i, t11);
            typename V::f a0, a1, a2, a3, b0, b1, b2, b3, c0, c1, c2, c3, d0, d1, d2, d3;
            V::bytes_to4(t00, a0, a1, a2, a3);
            V::bytes_to4(t10, b0, b1, b2, b3);
            V::bytes_to4(t01, c0, c1, c2, c3);
            V::bytes_to4(t11, d0, d1, d2, d3);
            const float* x = fx + i;
            const float* y = fy + i;
            V::trunc_bytes4(out + i, rotate_blend(a0, b0, c0, d0, V::loadf(x), V::loadf(y)),
                            rotate_blend(a1, b1, c1, d1, V::loadf(x + V::W), V::loadf(y + V::W)),
                            rotate_blend(a2, b2, c2, d2, V::loadf(x + 2 * V::W), V::loadf(y + 2 * V::W)),
                            rotate_blend(a3, b3, c3, d3, V::loadf(x + 3 * V::W), V::loadf(y + 3 * V::W)));
        }
    } else if constexpr (std::is_same<T, float>::value) {
        for (; i + V::W <= n; i += V::W)
            V::storef(out + i, rotate_blend(V::gather(P, off + i), V::gather(P + 1, off + i), V::gather(P + w, off + i),
                                            V::gather(P + w + 1, off + i), V::loadf(fx + i), V::loadf(fy + i)));
    }
    return i;
}

// transpose_rows fills the rows [Y, Y1) of columns [X0, X1) of a plane of rows W long with
// o[Y * W + X] = s[X sx + Y sy], for sy = 1 or -1 (transpositions and quarter turns). The
// vector levels move 4-byte values in blocks of V::W x V::W: the V::W source runs that are the
// block's columns (contiguous along Y) are loaded, transposed in registers (transposef) and
// stored as the block's rows, the runs read backwards for sy = -1 by storing the transposed rows
// in the reverse order. They take whole groups of V::W rows and return where they stopped; the
// plain level copies value by value and finishes. Values are moved, never computed.
template <typename T>
inline std::size_t transpose_rows(level, const T* s, T* o, std::size_t W, std::size_t X0, std::size_t X1, long long sx,
                                  long long sy, std::size_t Y, std::size_t Y1) {
    if constexpr (V::W == 1 || sizeof(T) != sizeof(float)) {
        if constexpr (V::W == 1)
            for (; Y < Y1; ++Y) {
                T* const row = o + Y * W;
                const T* const from = s + (long long)Y * sy;
                for (std::size_t X = X0; X < X1; ++X) row[X] = from[(long long)X * sx];
            }
    } else {
        constexpr std::size_t n = V::W;
        for (; Y + n <= Y1; Y += n) {
            // The first source value of the run of column X: rows Y .. Y + n - 1 forwards, or
            // Y + n - 1 .. Y backwards.
            const long long first = sy == 1 ? (long long)Y : -(long long)(Y + n - 1);
            std::size_t X = X0;
            for (; X + n <= X1; X += n) {
                typename V::f r[n];
                for (std::size_t i = 0; i < n; ++i) r[i] = V::loadf((const float*)(s + (long long)(X + i) * sx + first));
                V::transposef(r);
                for (std::size_t j = 0; j < n; ++j)
                    V::storef((float*)(o + (Y + (sy == 1 ? j : n - 1 - j)) * W + X), r[j]);
            }
            for (; X < X1; ++X)
                for (std::size_t j = 0; j < n; ++j) o[(Y + j) * W + X] = s[(long long)X * sx + (long long)(Y + j) * sy];
        }
    }
    return Y;
}

// swap_runs exchanges the bytes [i, n) of the runs a and b (which do not overlap): the vector
// levels swap bytes until a is aligned to a vector (rows of one image then share that alignment,
// and no access splits a cache line), then four vectors of each run at a time (all eight loaded
// before any store), then one; the plain level byte by byte. Returns where it stopped.
inline std::size_t swap_runs(level, unsigned char* __restrict a, unsigned char* __restrict b, std::size_t i,
                             std::size_t n) {
    if constexpr (V::B == 1) {
        for (; i < n; ++i) {
            const unsigned char t = a[i];
            a[i] = b[i];
            b[i] = t;
        }
    } else {
        constexpr std::size_t B = V::B;
        for (; i < n && (reinterpret_cast<std::uintptr_t>(a + i) % B) != 0; ++i) {
            const unsigned char t = a[i];
            a[i] = b[i];
            b[i] = t;
        }
        for (; i + 4 * B <= n; i += 4 * B) {
            const typename V::u x0 = V::load_bytes(a + i), x1 = V::load_bytes(a + i + B);
            const typename V::u x2 = V::load_bytes(a + i + 2 * B), x3 = V::load_bytes(a + i + 3 * B);
            const typename V::u y0 = V::load_bytes(b + i), y1 = V::load_bytes(b + i + B);
            const typename V::u y2 = V::load_bytes(b + i + 2 * B), y3 = V::load_bytes(b + i + 3 * B);
            V::store_bytes(a + i, y0);
            V::store_bytes(a + i + B, y1);
            V::store_bytes(a + i + 2 * B, y2);
            V::store_bytes(a + i + 3 * B, y3);
            V::store_bytes(b + i, x0);
            V::store_bytes(b + i + B, x1);
            V::store_bytes(b + i + 2 * B, x2);
            V::store_bytes(b + i + 3 * B, x3);
        }
        for (; i + B <= n; i += B) {
            const typename V::u x = V::load_bytes(a + i), y = V::load_bytes(b + i);
            V::store_bytes(a + i, y);
            V::store_bytes(b + i, x);
        }
    }
    return i;
}
