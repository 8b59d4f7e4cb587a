// The row kernels of byte morphology and of the byte median, written once against a set of
// vector primitives V (simd/simd.h).
//
// No include guard: filter/morphology.h compiles this file once per vector level
// (simd/instantiate.h), inside that level's namespace, where V names the level's primitives and
// `level` is its tag. Each kernel works on [i, n) in whole vectors and returns where it stopped;
// the plain level is the definition and finishes every row. Minima and maxima of bytes are exact
// in any order, and the networks are fixed sequences of them, so every level gives the same bytes.

// The level's set as a type that depends on the kernel's tag, so that every unit that includes
// the library parses the kernels but compiles each one only where it is called.
template <typename Level> struct morphology_set {
    using type = V;
};

// The smaller (Max false) or larger (Max true) of two vectors of bytes.
template <typename Vec, bool Max> VEXA_SIMD_INLINE inline typename Vec::u extreme_of_bytes(typename Vec::u a, typename Vec::u b) {
    if constexpr (Max) return Vec::max_bytes(a, b);
    else return Vec::min_bytes(a, b);
}

// out[x] = the smaller (Max false) or larger (Max true) of rows[j][x] over j < count (count >= 1;
// out may be one of the rows). (Max comes as a std::integral_constant, so that the dispatch finds
// the kernel by its tag.)
template <typename Level, bool Max>
inline std::size_t extreme_rows(Level, std::integral_constant<bool, Max>, unsigned char* out, const unsigned char* const* rows,
                                std::size_t count, std::size_t i, std::size_t n) {
    using V = typename morphology_set<Level>::type;
    for (; i + 2 * V::B <= n; i += 2 * V::B) {
        typename V::u a = V::load_bytes(rows[0] + i), b = V::load_bytes(rows[0] + i + V::B);
        for (std::size_t j = 1; j < count; ++j) {
            a = extreme_of_bytes<V, Max>(a, V::load_bytes(rows[j] + i));
            b = extreme_of_bytes<V, Max>(b, V::load_bytes(rows[j] + i + V::B));
        }
        V::store_bytes(out + i, a);
        V::store_bytes(out + i + V::B, b);
    }
    for (; i + V::B <= n; i += V::B) {
        typename V::u a = V::load_bytes(rows[0] + i);
        for (std::size_t j = 1; j < count; ++j) a = extreme_of_bytes<V, Max>(a, V::load_bytes(rows[j] + i));
        V::store_bytes(out + i, a);
    }
    return i;
}

// Two consecutive outputs of extreme_rows that share count - 2 rows, in one pass: first[x] = the
// extreme of rows[j][x] over j < count - 1, second[x] over 1 <= j < count (count >= 2). The
// shared rows are taken once, then each output's own row: the same values, so the same bytes.
template <typename Level, bool Max>
inline std::size_t extreme_rows_pair(Level, std::integral_constant<bool, Max>, unsigned char* __restrict first,
                                     unsigned char* __restrict second, const unsigned char* const* rows, std::size_t count,
                                     std::size_t i, std::size_t n) {
    using V = typename morphology_set<Level>::type;
    for (; i + V::B <= n; i += V::B) {
        const typename V::u top = V::load_bytes(rows[0] + i), bottom = V::load_bytes(rows[count - 1] + i);
        if (count == 2) {
            V::store_bytes(first + i, top);
            V::store_bytes(second + i, bottom);
            continue;
        }
        typename V::u shared = V::load_bytes(rows[1] + i);
        for (std::size_t j = 2; j + 1 < count; ++j) shared = extreme_of_bytes<V, Max>(shared, V::load_bytes(rows[j] + i));
        V::store_bytes(first + i, extreme_of_bytes<V, Max>(shared, top));
        V::store_bytes(second + i, extreme_of_bytes<V, Max>(shared, bottom));
    }
    return i;
}

// out[x] = the smaller (Max false) or larger (Max true) of line[x + k] over k < count (count >= 1;
// out does not overlap line).
template <typename Level, bool Max>
inline std::size_t extreme_along(Level, std::integral_constant<bool, Max>, unsigned char* __restrict out,
                                 const unsigned char* __restrict line, std::size_t count, std::size_t i, std::size_t n) {
    using V = typename morphology_set<Level>::type;
    for (; i + 2 * V::B <= n; i += 2 * V::B) {
        typename V::u a = V::load_bytes(line + i), b = V::load_bytes(line + i + V::B);
        for (std::size_t k = 1; k < count; ++k) {
            a = extreme_of_bytes<V, Max>(a, V::load_bytes(line + i + k));
            b = extreme_of_bytes<V, Max>(b, V::load_bytes(line + i + V::B + k));
        }
        V::store_bytes(out + i, a);
        V::store_bytes(out + i + V::B, b);
    }
    for (; i + V::B <= n; i += V::B) {
        typename V::u a = V::load_bytes(line + i);
        for (std::size_t k = 1; k < count; ++k) a = extreme_of_bytes<V, Max>(a, V::load_bytes(line + i + k));
        V::store_bytes(out + i, a);
    }
    return i;
}

// One comparator of a network: the smaller value to a, the larger to b.
template <typename Vec> VEXA_SIMD_INLINE inline void compare_bytes(typename Vec::u& a, typename Vec::u& b) {
    const typename Vec::u lo = Vec::min_bytes(a, b);
    b = Vec::max_bytes(a, b);
    a = lo;
}

// The comparators P... of Net::pairs on the values v, in order (unrolled: every place is a constant).
template <typename Vec, typename Net, std::size_t... P>
VEXA_SIMD_INLINE inline void run_network(typename Vec::u* v, std::index_sequence<P...>) {
    (compare_bytes<Vec>(v[Net::pairs[2 * P]], v[Net::pairs[2 * P + 1]]), ...);
}

// sorted[r][x] = the value of place r of rows[0][x] .. rows[N - 1][x] sorted ascending: the
// column network median_columns<N>.
template <typename Level, std::size_t N>
inline std::size_t sort_columns(Level, std::integral_constant<std::size_t, N>, const unsigned char* const* rows,
                                unsigned char* const* sorted, std::size_t i, std::size_t n) {
    using V = typename morphology_set<Level>::type;
    using Net = median_columns<N>;
    typename V::u v[N];
    for (; i + V::B <= n; i += V::B) {
        for (std::size_t r = 0; r < N; ++r) v[r] = V::load_bytes(rows[r] + i);
        run_network<V, Net>(v, std::make_index_sequence<Net::count>());
        for (std::size_t r = 0; r < N; ++r) V::store_bytes(sorted[r] + i, v[r]);
    }
    return i;
}

// out[x] = the value of rank (N^2 - 1) / 2 of the N x N window whose columns, sorted, are
// sorted[r][x + k] (column k, place r): the window network median_window<N>.
template <typename Level, std::size_t N>
inline std::size_t median_of_columns(Level, std::integral_constant<std::size_t, N>, const unsigned char* const* sorted,
                                     unsigned char* __restrict out, std::size_t i, std::size_t n) {
    using V = typename morphology_set<Level>::type;
    using Net = median_window<N>;
    typename V::u v[N * N];
    for (; i + V::B <= n; i += V::B) {
        for (std::size_t k = 0; k < N; ++k)
            for (std::size_t r = 0; r < N; ++r) v[k * N + r] = V::load_bytes(sorted[r] + i + k);
        run_network<V, Net>(v, std::make_index_sequence<Net::count>());
        V::store_bytes(out + i, v[(N * N - 1) / 2]);
    }
    return i;
}
