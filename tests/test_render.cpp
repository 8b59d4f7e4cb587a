// Byte-for-byte checks of the display's pixel workers: value mapping by the four normalization
// modes, packing for 8-, 16-, 24- and 32-bit screens in both byte orders and with a blue-first
// visual, the 8-bit colormaps and the nearest-neighbour stretch. No X server is needed.
#include "support.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

using namespace vexa_library;

namespace {

constexpr unsigned char kSentinel = 0xA5;
constexpr std::size_t kGuard = 16;

// An output buffer with guard bytes on both sides, to catch writes outside the pixels.
struct GuardedBuffer {
    std::vector<unsigned char> bytes;
    std::size_t size;
    explicit GuardedBuffer(std::size_t n) : bytes(n + 2 * kGuard, kSentinel), size(n) {}
    unsigned char* data() { return bytes.data() + kGuard; }
    std::vector<unsigned char> pixels() const {
        return std::vector<unsigned char>(bytes.begin() + kGuard, bytes.begin() + kGuard + size);
    }
    bool guards_intact() const {
        for (std::size_t i = 0; i < kGuard; ++i)
            if (bytes[i] != kSentinel || bytes[kGuard + size + i] != kSentinel) return false;
        return true;
    }
};

// Renders img with the given parameters into a fresh guarded buffer and returns its pixels.
template <typename T>
std::vector<unsigned char> render(const Vexa<T>& img, unsigned int mode, float& min, float& max, unsigned int bits,
                                  bool msb_first, bool blue_first) {
    GuardedBuffer out((std::size_t)img.width * img.height * detail::bytes_per_pixel(bits));
    detail::render_pixels(img, mode, min, max, bits, msb_first, blue_first, out.data());
    EXPECT_TRUE(out.guards_intact());
    return out.pixels();
}

template <typename T>
std::vector<unsigned char> render(const Vexa<T>& img, unsigned int mode, unsigned int bits, bool msb_first = false,
                                  bool blue_first = false) {
    float min = 0, max = 0;
    return render(img, mode, min, max, bits, msb_first, blue_first);
}

// Builds a w x h x 1 x dim image from values listed channel by channel.
template <typename T> Vexa<T> make_image(unsigned int w, unsigned int h, unsigned int dim, std::vector<T> values) {
    Vexa<T> img(w, h, 1, dim);
    EXPECT_EQ(values.size(), (std::size_t)img.size());
    for (std::size_t i = 0; i < values.size(); ++i) img.data[i] = values[i];
    return img;
}

// ---- Reference model, written from the pixel tables ----------------------------------------

// The 8-bit intensity of one value: low 8 bits in mode 0, else the long double scaling.
template <typename T> unsigned char reference_value(T v, bool scaled, float min, float max) {
    if (!scaled) return detail::cast_value<unsigned char>((long double)v);
    long double delta = (long double)max - (long double)min;
    if (delta == 0) delta = 1;
    const long double s = ((long double)v - (long double)min) * 255.0L * (1.0L / delta);
    return detail::cast_value<unsigned char>(s);
}

// The bytes of one pixel in memory, from the 8-, 16- and 24/32-bit tables, for the intensities
// r, g and b of channels 0, 1 and 2 of a `dim`-channel image (one channel is grey, two leave
// blue 0). A visual's high field (bits 16..23, the top 5 bits of 5-6-5, the top 3 bits of a
// 3-3-2 index) is its red and its low field its blue; a blue-first visual has them the other way
// round, so it holds blue in the high field and red in the low one. The 16x16 table of two
// channels on 8-bit screens shows channel 0 as red and blue alike: it has no order to follow.
std::vector<unsigned char> reference_pixel(unsigned int bits, bool msb, bool blue_first, unsigned int dim,
                                           unsigned int r, unsigned int g, unsigned int b) {
    if (dim == 1) g = b = r;
    if (dim == 2) b = 0;
    const unsigned int high = blue_first ? b : r, low = blue_first ? r : b;
    if (bits == 8) {
        if (dim == 1) return {(unsigned char)r};
        if (dim == 2) return {(unsigned char)((r & 0xF0) | (g >> 4))};
        return {(unsigned char)((high & 0xE0) | ((g >> 5) << 2) | (low >> 6))};
    }
    if (bits == 16) {
        const unsigned int v = ((high >> 3) << 11) | ((g >> 2) << 5) | (low >> 3);
        const unsigned char lo = (unsigned char)(v & 0xFF), hi = (unsigned char)(v >> 8);
        return msb ? std::vector<unsigned char>{hi, lo} : std::vector<unsigned char>{lo, hi};
    }
    const unsigned char H = (unsigned char)high, G = (unsigned char)g, L = (unsigned char)low;
    return msb ? std::vector<unsigned char>{0, H, G, L} : std::vector<unsigned char>{L, G, H, 0};
}

// The whole expected buffer for img, given the range the mapping uses.
template <typename T>
std::vector<unsigned char> reference_render(const Vexa<T>& img, bool scaled, float min, float max, unsigned int bits,
                                            bool msb, bool blue_first) {
    const std::size_t n = (std::size_t)img.width * img.height;
    std::vector<unsigned char> bytes;
    for (std::size_t i = 0; i < n; ++i) {
        // Channels 0, 1 and 2 as far as the image has them; reference_pixel fills in the rest.
        unsigned int rgb[3] = {0, 0, 0};
        for (unsigned int c = 0; c < std::min(img.dim, 3U); ++c)
            rgb[c] = reference_value(img.data[i + c * n], scaled, min, max);
        const std::vector<unsigned char> p = reference_pixel(bits, msb, blue_first, img.dim, rgb[0], rgb[1], rgb[2]);
        bytes.insert(bytes.end(), p.begin(), p.end());
    }
    return bytes;
}

// Deterministic pseudo-random values.
struct Lcg {
    std::uint64_t state;
    std::uint32_t next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return (std::uint32_t)(state >> 32);
    }
};

template <typename T> T sample_value(Lcg& g);
template <> unsigned char sample_value<unsigned char>(Lcg& g) { return (unsigned char)g.next(); }
template <> unsigned int sample_value<unsigned int>(Lcg& g) { return g.next(); }
template <> int sample_value<int>(Lcg& g) { return (int)g.next(); }
template <> float sample_value<float>(Lcg& g) { return (float)((double)g.next() / 4096.0 - 300000.0); }

// A one-slice image of values from the generator seeded with `seed`.
template <typename T> Vexa<T> seeded_image(unsigned int w, unsigned int h, unsigned int dim, std::uint64_t seed) {
    Lcg g{seed};
    return random_image<T>(w, h, 1, dim, [&] { return sample_value<T>(g); });
}

template <typename T> void scan_range(const Vexa<T>& img, float& min, float& max) {
    T lo = img.data[0], hi = img.data[0];
    for (unsigned int i = 0; i < img.size(); ++i) {
        lo = std::min(lo, img.data[i]);
        hi = std::max(hi, img.data[i]);
    }
    min = (float)lo;
    max = (float)hi;
}

}  // namespace

// ---- Every path against the reference model -------------------------------------------------

template <typename T> class RenderAllPaths : public QuietTest {};
using PixelTypes = ::testing::Types<unsigned char, unsigned int, float>;
TYPED_TEST_SUITE(RenderAllPaths, PixelTypes);

// Every screen depth, byte order, visual order, channel count (including a fourth, ignored
// channel) and normalization mode, with the min/max bookkeeping of each mode.
TYPED_TEST(RenderAllPaths, MatchesPixelTables) {
    using T = TypeParam;
    const bool byte_type = std::is_same<T, unsigned char>::value;
    for (unsigned int dim = 1; dim <= 4; ++dim) {
        const Vexa<T> img = seeded_image<T>(7, 5, dim, 1000 + dim);
        float image_min, image_max;
        scan_range(img, image_min, image_max);
        for (unsigned int bits : {8U, 16U, 24U, 32U})
            for (bool msb : {false, true})
                for (bool blue_first : {false, true})
                    for (unsigned int variant = 0; variant < 5; ++variant) {
                        // Variants 0..3 are the modes; variant 4 is mode 2 with an inverted kept
                        // range (max < min), which makes it scan the image as mode 1 does.
                        const unsigned int mode = variant == 4 ? 2 : variant;
                        SCOPED_TRACE(::testing::Message() << "dim " << dim << " bits " << bits << " msb " << msb
                                                          << " blue_first " << blue_first << " variant " << variant);
                        // Otherwise mode 2 keeps a range that is narrower than the values.
                        const T a = img.data[0], b = img.data[1];
                        const float kept_min = (float)(variant == 4 ? std::max(a, b) : std::min(a, b));
                        const float kept_max = (float)(variant == 4 ? std::min(a, b) : std::max(a, b));
                        ASSERT_NE(kept_min, kept_max);
                        float min = kept_min, max = kept_max;
                        const std::vector<unsigned char> got = render(img, mode, min, max, bits, msb, blue_first);

                        float want_min = 0, want_max = 0;
                        bool scaled = true;
                        if (mode == 0 || (mode == 3 && byte_type)) {
                            scaled = false;
                        } else if (mode == 3) {
                            want_max = (float)vexa::type<T>::max();
                        } else if (mode == 1 || kept_max < kept_min) {
                            want_min = image_min;
                            want_max = image_max;
                        } else {
                            want_min = kept_min;
                            want_max = kept_max;
                        }
                        EXPECT_EQ(min, want_min);
                        EXPECT_EQ(max, want_max);
                        EXPECT_EQ(got, reference_render(img, scaled, want_min, want_max, bits, msb, blue_first));
                    }
    }
}

// ---- The vector forms against the plain loop -----------------------------------------------

template <typename T> class RenderVectorPaths : public QuietTest {};
using VectorTypes = ::testing::Types<unsigned char, int, unsigned int, float>;
TYPED_TEST_SUITE(RenderVectorPaths, VectorTypes);

// Every length from 1 to 70 pixels (whole groups of 16 and 32 and every remainder, so the lower
// levels and the plain end of the rows run after the vector part) and a few images of several
// rows, one of them more than two of the conversion's blocks of pixels, in every screen format,
// both byte orders, one to three channels and the unscaled, scaled and full-range modes (every
// mode's intensities are packed by the vector levels): every level writes exactly the bytes of
// the plain loop and of the pixel tables, and nothing outside the buffer.
TYPED_TEST(RenderVectorPaths, MatchPlainLoopAtEveryLength) {
    using T = TypeParam;
#ifdef __SSE2__
    ASSERT_GE(vexa::simd_level(), vexa::simd::sse2);
#endif
    const std::vector<vexa::simd> levels = simd_levels();
    struct Size {
        unsigned int w, h;
    };
    std::vector<Size> sizes;
    for (unsigned int w = 1; w <= 70; ++w) sizes.push_back({w, 1});
    for (const Size s : {Size{17, 3}, Size{33, 5}, Size{16, 4}, Size{1, 19}, Size{301, 2}, Size{1031, 2}})
        sizes.push_back(s);
    for (const Size s : sizes)
        for (unsigned int dim = 1; dim <= 3; ++dim) {
            const Vexa<T> img = seeded_image<T>(s.w, s.h, dim, 7919 * s.w + 31 * s.h + dim);
            for (unsigned int bits : {8U, 16U, 24U, 32U})
                for (bool msb : {false, true})
                    for (bool blue_first : {false, true})
                        for (unsigned int mode : {0U, 1U, 3U}) {
                            SCOPED_TRACE(::testing::Message() << s.w << "x" << s.h << " dim " << dim << " bits "
                                                              << bits << " msb " << msb << " blue_first "
                                                              << blue_first << " mode " << mode);
                            float pmin = 0, pmax = 0;
                            std::vector<unsigned char> plain_bytes;
                            {
                                const SimdLimit plain(detail::simd_level::plain);
                                plain_bytes = render(img, mode, pmin, pmax, bits, msb, blue_first);
                            }
                            for (const vexa::simd level : levels) {
                                SCOPED_TRACE(simd_name(level));
                                const SimdLimit limit(level);
                                float vmin = 0, vmax = 0;
                                const std::vector<unsigned char> vector_bytes =
                                    render(img, mode, vmin, vmax, bits, msb, blue_first);
                                ASSERT_EQ(vector_bytes, plain_bytes);
                                ASSERT_EQ(vmin, pmin);
                                ASSERT_EQ(vmax, pmax);
                                const bool scaled = mode == 1 || (mode == 3 && !std::is_same<T, unsigned char>::value);
                                ASSERT_EQ(vector_bytes,
                                          reference_render(img, scaled, vmin, vmax, bits, msb, blue_first));
                            }
                        }
        }
}

// Large conversions share runs of pixels among threads: at 2, 3 and many threads, split as finely
// as the library can, every format, visual order and mode gives the bytes of one thread (pixel counts that
// divide by no run or thread count).
TYPED_TEST(RenderVectorPaths, EveryThreadCountGivesTheBytesOfOneThread) {
    using T = TypeParam;
    for (unsigned int dim = 1; dim <= 3; ++dim) {
        const Vexa<T> img = seeded_image<T>(301, 7, dim, 4241 + dim);
        for (unsigned int bits : {8U, 16U, 32U})
            for (bool msb : {false, true})
                for (bool blue_first : {false, true})
                    for (unsigned int mode : {0U, 1U, 3U}) {
                        float omin = 0, omax = 0;
                        std::vector<unsigned char> one;
                        {
                            ThreadCount count(1, false);
                            one = render(img, mode, omin, omax, bits, msb, blue_first);
                        }
                        for (unsigned int threads : {2U, 3U, 64U}) {
                            SCOPED_TRACE(::testing::Message() << threads << " threads, dim " << dim << " bits "
                                                              << bits << " msb " << msb << " blue_first "
                                                              << blue_first << " mode " << mode);
                            ThreadCount count(threads);
                            float vmin = 0, vmax = 0;
                            ASSERT_EQ(render(img, mode, vmin, vmax, bits, msb, blue_first), one);
                            ASSERT_EQ(vmin, omin);
                            ASSERT_EQ(vmax, omax);
                        }
                    }
    }
}

// The full-range mode of unsigned int at the edges of its results, across a vector group: each
// lane of the 64-bit products lands in its own pixel.
TEST_F(QuietTest, RenderVectorFullRangeEdges) {
    std::vector<unsigned int> values;
    for (unsigned int q = 1; q < 255; q += 7) {
        const unsigned long long edge = ((unsigned long long)q << 32) / 255 + 1;
        values.push_back((unsigned int)edge);
        values.push_back((unsigned int)(edge - 1));
    }
    values.push_back(0xFFFFFFFFu);
    values.push_back(0);
    Vexa<unsigned int> img((unsigned int)values.size(), 1, 1, 1);
    std::copy(values.begin(), values.end(), img.data);
    const std::vector<unsigned char> got = render(img, 3, 8);
    ASSERT_EQ(got.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(got[i], (unsigned char)(((std::uint64_t)values[i] * 255U) >> 32)) << "value " << values[i];
}

// ---- Fixed cases computed by hand ------------------------------------------------------------

// One pixel with channels 0xAB, 0xCD, 0xEF in every screen format.
TEST_F(QuietTest, RenderOnePixelEveryFormat) {
    struct Case {
        unsigned int bits, dim;
        bool msb, blue_first;
        std::vector<unsigned char> bytes;
    };
    const Case cases[] = {
        {8, 1, false, false, {0xAB}},
        {8, 2, false, false, {0xAC}},  // (0xAB & 0xF0) | (0xCD >> 4)
        {8, 3, false, false, {0xBB}},  // 0xA0 | (6 << 2) | 3
        {8, 3, false, true, {0xFA}},   // red 0xEF, blue 0xAB: 0xE0 | (6 << 2) | 2
        {16, 1, false, false, {0x55, 0xAD}},  // 21<<11 | 42<<5 | 21 = 0xAD55
        {16, 2, false, false, {0x60, 0xAE}},  // 21<<11 | 51<<5 = 0xAE60
        {16, 3, false, false, {0x7D, 0xAE}},  // 21<<11 | 51<<5 | 29 = 0xAE7D
        {16, 3, true, false, {0xAE, 0x7D}},
        {16, 3, false, true, {0x75, 0xEE}},   // 29<<11 | 51<<5 | 21 = 0xEE75
        {24, 1, false, false, {0xAB, 0xAB, 0xAB, 0x00}},
        {24, 1, true, false, {0x00, 0xAB, 0xAB, 0xAB}},
        {24, 2, false, false, {0x00, 0xCD, 0xAB, 0x00}},
        {24, 2, true, false, {0x00, 0xAB, 0xCD, 0x00}},
        {24, 3, false, false, {0xEF, 0xCD, 0xAB, 0x00}},
        {24, 3, true, false, {0x00, 0xAB, 0xCD, 0xEF}},
        {32, 3, false, true, {0xAB, 0xCD, 0xEF, 0x00}},
        {32, 3, true, true, {0x00, 0xEF, 0xCD, 0xAB}},
        // Two channels on a blue-first visual: channel 0 in the blue-first visual's red field
        // (the low one), channel 1 green, 0 in its blue field (the high one).
        {32, 2, false, true, {0xAB, 0xCD, 0x00, 0x00}},
        {32, 2, true, true, {0x00, 0x00, 0xCD, 0xAB}},
        {16, 2, false, true, {0x75, 0x06}},   // 51<<5 | 21 = 0x0675
        {16, 2, true, true, {0x06, 0x75}},
        {8, 2, false, true, {0xAC}},          // the 16x16 table has no red-blue order
        {8, 1, false, true, {0xAB}},
        {16, 1, false, true, {0x55, 0xAD}},
        {24, 1, true, true, {0x00, 0xAB, 0xAB, 0xAB}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "bits " << c.bits << " dim " << c.dim << " msb " << c.msb
                                          << " blue_first " << c.blue_first);
        const std::vector<unsigned int> all = {0xAB, 0xCD, 0xEF};
        const Vexa<unsigned int> img =
            make_image<unsigned int>(1, 1, c.dim, std::vector<unsigned int>(all.begin(), all.begin() + c.dim));
        EXPECT_EQ(render(img, 0, c.bits, c.msb, c.blue_first), c.bytes);
    }
}

// A 300x300 colour frame of values 0..255 in mode 0 on a 24-bit LSB-first screen is B, G, R, 0
// per pixel; values above 255 show modulo 256.
TEST_F(QuietTest, RenderFrameMode0KeepsLowBits) {
    for (unsigned int offset : {0U, 256U * 7U, 0xFFFFFF00U}) {
        Vexa<unsigned int> img(300, 300, 1, 3);
        const std::size_t n = 300 * 300;
        for (std::size_t i = 0; i < n; ++i) {
            img.data[i] = offset + (unsigned int)(i % 256);
            img.data[i + n] = offset + (unsigned int)((i / 3) % 256);
            img.data[i + 2 * n] = offset + (unsigned int)((i * 7) % 256);
        }
        float min = 5, max = 9;
        const std::vector<unsigned char> got = render(img, 0, min, max, 24, false, false);
        EXPECT_EQ(min, 0.f);
        EXPECT_EQ(max, 0.f);
        ASSERT_EQ(got.size(), n * 4);
        bool all_match = true;
        for (std::size_t i = 0; i < n && all_match; ++i)
            all_match = got[4 * i] == (i * 7) % 256 && got[4 * i + 1] == (i / 3) % 256 && got[4 * i + 2] == i % 256 &&
                        got[4 * i + 3] == 0;
        EXPECT_TRUE(all_match) << "offset " << offset;
    }
}

// Mode 1 on a constant image: the range is empty, delta becomes 1, every pixel maps to 0.
TEST_F(QuietTest, RenderMode1ConstantImageIsBlack) {
    Vexa<unsigned int> img(4, 3, 1, 3);
    img.fill(123456u);
    float min = 0, max = 0;
    const std::vector<unsigned char> got = render(img, 1, min, max, 32, false, false);
    EXPECT_EQ(min, 123456.f);
    EXPECT_EQ(max, 123456.f);
    EXPECT_EQ(got, std::vector<unsigned char>(got.size(), 0));
}

// Mode 1 scaling: values 0, 100, 200 map to 0, trunc(127.5) = 127 and 255.
TEST_F(QuietTest, RenderMode1ScalesToImageRange) {
    const Vexa<unsigned char> img = make_image<unsigned char>(3, 1, 1, {0, 100, 200});
    float min = 0, max = 0;
    EXPECT_EQ(render(img, 1, min, max, 8, false, false), (std::vector<unsigned char>{0, 127, 255}));
    EXPECT_EQ(min, 0.f);
    EXPECT_EQ(max, 200.f);
}

// Mode 3 uses the type's full range: unsigned int 0..255 all become 0 (range 0..2^32); unsigned
// char values are used as they are.
TEST_F(QuietTest, RenderMode3FullTypeRange) {
    Vexa<unsigned int> wide(256, 1, 1, 1);
    Vexa<unsigned char> narrow(256, 1, 1, 1);
    for (unsigned int i = 0; i < 256; ++i) wide.data[i] = narrow.data[i] = (unsigned char)i;
    float min = 7, max = 3;
    EXPECT_EQ(render(wide, 3, min, max, 8, false, false), std::vector<unsigned char>(256, 0));
    EXPECT_EQ(min, 0.f);
    EXPECT_EQ(max, 4294967296.f);
    min = 7, max = 3;
    std::vector<unsigned char> ramp(256);
    for (unsigned int i = 0; i < 256; ++i) ramp[i] = (unsigned char)i;
    EXPECT_EQ(render(narrow, 3, min, max, 8, false, false), ramp);
    EXPECT_EQ(min, 0.f);
    EXPECT_EQ(max, 0.f);
    // The top of the unsigned int range: 4294967295 * 255 / 4294967296 is just below 255.
    const Vexa<unsigned int> top = make_image<unsigned int>(2, 1, 1, {4294967295u, 2147483648u});
    EXPECT_EQ(render(top, 3, 8), (std::vector<unsigned char>{254, 127}));
}

// Mode 3 on unsigned int: the long double scaling of the full range, value by value, including
// the values around every step of the result and the largest ones.
TEST_F(QuietTest, RenderMode3UnsignedIntMatchesTheScaledFormula) {
    std::vector<unsigned int> values = {0u, 1u, 16843008u, 16843009u, 16843010u, 4278190079u, 4278190080u,
                                        4294967295u, 2147483647u, 2147483648u};
    for (unsigned int q = 1; q < 255; ++q) {
        // First value of result q: ceil(q * 2^32 / 255).
        const unsigned long long edge = ((unsigned long long)q << 32) / 255 + 1;
        for (long long d = -2; d <= 1; ++d) values.push_back((unsigned int)(edge + d));
    }
    Vexa<unsigned int> img((unsigned int)values.size(), 1, 1, 1);
    std::copy(values.begin(), values.end(), img.data);
    const std::vector<unsigned char> got = render(img, 3, 8);
    ASSERT_EQ(got.size(), values.size());
    const long double inverse = 1.0L / (long double)4294967296.0f;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const unsigned char expected = (unsigned char)(long long)(((long double)values[i] - 0.0L) * 255.0L * inverse);
        EXPECT_EQ(got[i], expected) << "value " << values[i];
    }
}

// Mode 2 keeps a stored range; values outside it wrap through their low 8 bits (no clamping),
// and a range with max < min is recomputed from the image.
TEST_F(QuietTest, RenderMode2KeptRange) {
    const Vexa<unsigned int> img = make_image<unsigned int>(4, 1, 1, {0, 15, 20, 30});
    float min = 10, max = 20;
    // (0-10)*255/10 = -255 -> 0x01; 127.5 -> 127; 255; 510 -> 0xFE.
    const std::vector<unsigned char> want = {0x01, 127, 255, 0xFE};
    EXPECT_EQ(render(img, 2, min, max, 8, false, false), want);
    EXPECT_EQ(render(img, 2, min, max, 8, false, false), want);  // the range is kept across calls
    EXPECT_EQ(min, 10.f);
    EXPECT_EQ(max, 20.f);

    min = 5, max = 1;
    EXPECT_EQ(render(img, 2, min, max, 8, false, false), (std::vector<unsigned char>{0, 127, 170, 255}));
    EXPECT_EQ(min, 0.f);
    EXPECT_EQ(max, 30.f);

    // From the reset state 0..0, delta is 1 and each value is multiplied by 255.
    min = max = 0;
    EXPECT_EQ(render(img, 2, min, max, 8, false, false),
              (std::vector<unsigned char>{0, (unsigned char)(15 * 255), (unsigned char)(20 * 255),
                                          (unsigned char)(30 * 255)}));
}

// Values far outside a kept range, huge float values and NaN stay defined (the sanitizer build
// checks there is no undefined conversion) and keep the low bits of the truncated value.
TEST_F(QuietTest, RenderExtremeValuesAreDefined) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const Vexa<float> img = make_image<float>(8, 1, 1, {nan, 1e30f, -1e30f, -3.7f, 257.9f, inf, -inf, 0.99f});
    // Mode 0: NaN 0; beyond the 64-bit range the value saturates there first (0xFF / 0x00).
    EXPECT_EQ(render(img, 0, 8), (std::vector<unsigned char>{0, 0xFF, 0x00, 0xFD, 0x01, 0xFF, 0x00, 0}));
    // Mode 2 with a tiny range: 1e30 * 255 * 1 is far beyond 2^63.
    float min = 0, max = 1;
    EXPECT_EQ(render(img, 2, min, max, 8, false, false),
              (std::vector<unsigned char>{0, 0xFF, 0x00, (unsigned char)-943, (unsigned char)65764, 0xFF, 0x00, 252}));
    const Vexa<unsigned int> wide = make_image<unsigned int>(2, 1, 1, {4294967295u, 0});
    min = 4294967040.f, max = 4294967296.f;  // a 256-wide range near the top: 0 maps to -2^32*255/256
    EXPECT_EQ(render(wide, 2, min, max, 8, false, false),
              (std::vector<unsigned char>{254, (unsigned char)(-4278189825LL)}));  // -16777215 * 255
}

// A one-channel image on an MSB-first 32-bit screen is grey, bytes 0, v, v, v, in every mode.
TEST_F(QuietTest, RenderGreyOnMsbFirst32BitScreen) {
    const Vexa<unsigned char> img = make_image<unsigned char>(3, 1, 1, {0, 51, 204});
    const std::vector<std::vector<unsigned char>> want = {
        {0, 0, 0, 0, 0, 51, 51, 51, 0, 204, 204, 204},   // mode 0
        {0, 0, 0, 0, 0, 63, 63, 63, 0, 255, 255, 255},   // mode 1: 51*255/204 = 63.75
        {0, 0, 0, 0, 0, 51, 51, 51, 0, 204, 204, 204},   // mode 2 with the kept range 0..255
        {0, 0, 0, 0, 0, 51, 51, 51, 0, 204, 204, 204}};  // mode 3 on unsigned char
    for (unsigned int mode = 0; mode < 4; ++mode) {
        float min = 0, max = 255;
        EXPECT_EQ(render(img, mode, min, max, 32, true, false), want[mode]) << "mode " << mode;
    }
}

// Channels beyond the third are ignored for colour but count in the range of mode 1.
TEST_F(QuietTest, RenderFourthChannelOnlyWidensRange) {
    const Vexa<unsigned int> img = make_image<unsigned int>(1, 1, 4, {10, 20, 30, 510});
    float min = 0, max = 0;
    // Range 10..510: (20-10)*255/500 = 5.1 -> 5, (30-10)*255/500 = 10.2 -> 10.
    EXPECT_EQ(render(img, 1, min, max, 24, false, false), (std::vector<unsigned char>{10, 5, 0, 0}));
    EXPECT_EQ(max, 510.f);
    EXPECT_EQ(render(img, 0, 24), (std::vector<unsigned char>{30, 20, 10, 0}));
}

// Of a volume, the first slice is converted, with each channel read from its own volume.
TEST_F(QuietTest, RenderVolumeConvertsFirstSlice) {
    // 2x1x2x3: channel c, slice z, pixel x holds 100*c + 10*z + x.
    Vexa<unsigned int> img(2, 1, 2, 3);
    for (unsigned int c = 0; c < 3; ++c)
        for (unsigned int z = 0; z < 2; ++z)
            for (unsigned int x = 0; x < 2; ++x) img(x, 0, z, c) = 100 * c + 10 * z + x;
    GuardedBuffer out(2 * 4);
    float min = 0, max = 0;
    detail::render_pixels(img, 0, min, max, 24, false, false, out.data());
    EXPECT_TRUE(out.guards_intact());
    EXPECT_EQ(out.pixels(), (std::vector<unsigned char>{200, 100, 0, 0, 201, 101, 1, 0}));
}

// An empty image changes neither the buffer nor the kept range.
TEST_F(QuietTest, RenderEmptyImageDoesNothing) {
    const Vexa<unsigned int> img;
    GuardedBuffer out(0);
    float min = 3, max = 4;
    detail::render_pixels(img, 1, min, max, 24, false, false, out.data());
    EXPECT_TRUE(out.guards_intact());
    EXPECT_EQ(min, 3.f);
    EXPECT_EQ(max, 4.f);
}

// ---- Properties -------------------------------------------------------------------------------

// A constant image renders to one repeated pixel in every format and mode.
TEST_F(QuietTest, RenderConstantImageStaysConstant) {
    for (unsigned int bits : {8U, 16U, 32U})
        for (unsigned int mode = 0; mode < 4; ++mode) {
            Vexa<unsigned int> img(9, 4, 1, 3);
            img.fill(0xDEADBEEFu);
            float min = 0, max = 4294967296.f;
            const std::vector<unsigned char> got = render(img, mode, min, max, bits, false, false);
            const std::size_t bpp = detail::bytes_per_pixel(bits);
            bool constant = true;
            for (std::size_t i = bpp; i < got.size(); ++i) constant = constant && got[i] == got[i % bpp];
            EXPECT_TRUE(constant) << "bits " << bits << " mode " << mode;
        }
}

// Rendering the top and bottom halves separately gives the whole image's buffer, for the modes
// whose range does not depend on the image.
TEST_F(QuietTest, RenderWholeEqualsTwoHalves) {
    const Vexa<unsigned int> img = seeded_image<unsigned int>(6, 8, 3, 77);
    const unsigned int n = 6 * 8, half = 6 * 4;
    Vexa<unsigned int> top(6, 4, 1, 3), bottom(6, 4, 1, 3);
    for (unsigned int c = 0; c < 3; ++c)
        for (unsigned int i = 0; i < half; ++i) {
            top.data[c * half + i] = img.data[c * n + i];
            bottom.data[c * half + i] = img.data[c * n + half + i];
        }
    for (unsigned int bits : {8U, 16U, 24U})
        for (unsigned int mode : {0U, 2U, 3U}) {
            float min = 1e6f, max = 3e9f;
            std::vector<unsigned char> halves = render(top, mode, min, max, bits, true, false);
            const std::vector<unsigned char> second = render(bottom, mode, min, max, bits, true, false);
            halves.insert(halves.end(), second.begin(), second.end());
            min = 1e6f, max = 3e9f;
            EXPECT_EQ(render(img, mode, min, max, bits, true, false), halves) << "bits " << bits << " mode " << mode;
        }
}

// ---- Buffer sizes and palettes ----------------------------------------------------------------

TEST(RenderBytesPerPixel, ByScreenDepth) {
    EXPECT_EQ(detail::bytes_per_pixel(8), 1u);
    EXPECT_EQ(detail::bytes_per_pixel(16), 2u);
    EXPECT_EQ(detail::bytes_per_pixel(24), 4u);
    EXPECT_EQ(detail::bytes_per_pixel(32), 4u);
}

// The three colormaps, entry by entry.
TEST(RenderPalette8, EntriesByChannelCount) {
    unsigned short r[256], g[256], b[256];
    detail::palette8(1, r, g, b);
    for (unsigned int i = 0; i < 256; ++i) {
        ASSERT_EQ(r[i], i * 256);
        ASSERT_EQ(g[i], i * 256);
        ASSERT_EQ(b[i], i * 256);
    }
    detail::palette8(2, r, g, b);
    for (unsigned int a = 0; a < 16; ++a)
        for (unsigned int k = 0; k < 16; ++k) {
            const unsigned int i = 16 * a + k;
            ASSERT_EQ(r[i], (16 * a + 8) * 256);
            ASSERT_EQ(b[i], (16 * a + 8) * 256);
            ASSERT_EQ(g[i], (16 * k + 8) * 256);
        }
    for (unsigned int dim : {3U, 4U, 10U}) {
        detail::palette8(dim, r, g, b);
        for (unsigned int i = 0; i < 256; ++i) {
            ASSERT_EQ(r[i], (16 + 32 * (i / 32)) * 256);
            ASSERT_EQ(g[i], (16 + 32 * ((i / 4) % 8)) * 256);
            ASSERT_EQ(b[i], (32 + 64 * (i % 4)) * 256);
        }
    }
    // Spot checks of the 3-3-2 table: index 118 is r 3, g 5, b 2.
    EXPECT_EQ(r[0], 4096);
    EXPECT_EQ(b[0], 8192);
    EXPECT_EQ(r[118], 28672);
    EXPECT_EQ(g[118], 45056);
    EXPECT_EQ(b[118], 40960);
    EXPECT_EQ(r[255], 61440);
    EXPECT_EQ(b[255], 57344);
}

// On an 8-bit screen the packed index names a colormap entry within one quantization step of the
// image's colour, for all three channel counts.
TEST_F(QuietTest, RenderPalette8MatchesPackedColour) {
    unsigned short pr[256], pg[256], pb[256];
    for (unsigned int dim = 1; dim <= 3; ++dim) {
        detail::palette8(dim, pr, pg, pb);
        const Vexa<unsigned char> img = seeded_image<unsigned char>(64, 4, dim, 5 + dim);
        const std::vector<unsigned char> got = render(img, 0, 8);
        const unsigned int n = 64 * 4;
        for (unsigned int i = 0; i < n; ++i) {
            const int r = img.data[i], g = img.data[dim >= 2 ? i + n : i], b = dim >= 3 ? img.data[i + 2 * n] : r;
            const unsigned char p = got[i];
            const int tolerance = dim == 1 ? 0 : dim == 2 ? 8 : 16;
            ASSERT_LE(std::abs(pr[p] / 256 - r), tolerance) << "dim " << dim << " pixel " << i;
            ASSERT_LE(std::abs(pg[p] / 256 - g), tolerance) << "dim " << dim << " pixel " << i;
            if (dim != 2) ASSERT_LE(std::abs(pb[p] / 256 - b), dim == 3 ? 32 : 0) << "dim " << dim << " pixel " << i;
            else ASSERT_EQ(pb[p], pr[p]);  // two channels: red is shown as magenta
        }
    }
}

// ---- Nearest-neighbour stretch ----------------------------------------------------------------

namespace {

// Source positions of a stretch along one axis, accumulated in long double as the stretch does.
std::vector<std::size_t> accumulated_positions(unsigned int from, unsigned int to) {
    std::vector<std::size_t> positions;
    const long double ratio = (long double)from / (long double)to;
    long double t = 0;
    for (unsigned int k = 0; k < to; ++k) {
        positions.push_back((std::size_t)t);
        t = t + ratio;
    }
    return positions;
}

// A source buffer whose pixels all differ (the pixel index, spread over its bytes).
std::vector<unsigned char> numbered_pixels(unsigned int w, unsigned int h, unsigned int bpp) {
    std::vector<unsigned char> src((std::size_t)w * h * bpp);
    for (std::size_t p = 0; p < (std::size_t)w * h; ++p)
        for (unsigned int k = 0; k < bpp; ++k) src[p * bpp + k] = (unsigned char)((p * 37 + 11) >> (8 * (k % 2)) ^ k);
    return src;
}

std::vector<unsigned char> stretch(const std::vector<unsigned char>& src, unsigned int sw, unsigned int sh,
                                   unsigned int dw, unsigned int dh, unsigned int bpp) {
    GuardedBuffer out((std::size_t)dw * dh * bpp);
    vexa::_stretch_nearest(src.data(), sw, sh, out.data(), dw, dh, bpp);
    EXPECT_TRUE(out.guards_intact());
    return out.pixels();
}

}  // namespace

// A 150x75 image on a 300x300 window: each source pixel fills a 2x4 block.
TEST(RenderStretch, UpscaleFillsBlocks) {
    const std::vector<unsigned char> src = numbered_pixels(150, 75, 4);
    const std::vector<unsigned char> dst = stretch(src, 150, 75, 300, 300, 4);
    bool blocks = true;
    for (unsigned int y = 0; y < 300 && blocks; ++y)
        for (unsigned int x = 0; x < 300 && blocks; ++x)
            blocks = std::memcmp(&dst[(y * 300 + x) * 4], &src[((y / 4) * 150 + x / 2) * 4], 4) == 0;
    EXPECT_TRUE(blocks);
}

// Sizes of every kind (up, down, mixed, identity, single pixels, ratios that are not exact in
// binary) and every pixel size, against the accumulated source positions.
TEST(RenderStretch, MatchesAccumulatedPositions) {
    struct Size {
        unsigned int sw, sh, dw, dh;
    };
    const Size sizes[] = {{1, 1, 1, 1},   {1, 1, 5, 3},    {5, 3, 1, 1},   {4, 4, 4, 4},  {3, 7, 10, 9},
                          {10, 9, 3, 7},  {2, 2, 14, 14},  {7, 5, 13, 2},  {300, 1, 7, 4}, {1, 300, 4, 7},
                          {64, 48, 100, 100}, {100, 100, 64, 48}, {3, 2, 900, 3}};
    for (const Size& s : sizes)
        for (unsigned int bpp : {1U, 2U, 4U}) {
            SCOPED_TRACE(::testing::Message() << s.sw << "x" << s.sh << " -> " << s.dw << "x" << s.dh << " bpp " << bpp);
            const std::vector<unsigned char> src = numbered_pixels(s.sw, s.sh, bpp);
            const std::vector<unsigned char> dst = stretch(src, s.sw, s.sh, s.dw, s.dh, bpp);
            const std::vector<std::size_t> px = accumulated_positions(s.sw, s.dw), py = accumulated_positions(s.sh, s.dh);
            std::vector<unsigned char> want;
            for (unsigned int y = 0; y < s.dh; ++y)
                for (unsigned int x = 0; x < s.dw; ++x) {
                    ASSERT_LT(px[x], s.sw);
                    ASSERT_LT(py[y], s.sh);
                    const std::size_t at = (py[y] * s.sw + px[x]) * bpp;
                    want.insert(want.end(), src.begin() + at, src.begin() + at + bpp);
                }
            EXPECT_EQ(dst, want);
        }
}

// Exact ratios read source pixel (x*sw/dw, y*sh/dh); the same size is a plain copy.
TEST(RenderStretch, ExactRatiosAndIdentity) {
    const std::vector<unsigned char> src = numbered_pixels(8, 6, 2);
    EXPECT_EQ(stretch(src, 8, 6, 8, 6, 2), src);
    const std::vector<unsigned char> down = stretch(src, 8, 6, 4, 3, 2);
    for (unsigned int y = 0; y < 3; ++y)
        for (unsigned int x = 0; x < 4; ++x)
            for (unsigned int k = 0; k < 2; ++k)
                ASSERT_EQ(down[(y * 4 + x) * 2 + k], src[((2 * y) * 8 + 2 * x) * 2 + k]);
    // A 1x1 source fills the whole destination.
    const std::vector<unsigned char> one = {0x12, 0x34, 0x56, 0x78};
    const std::vector<unsigned char> filled = stretch(one, 1, 1, 5, 7, 4);
    for (std::size_t i = 0; i < filled.size(); ++i) ASSERT_EQ(filled[i], one[i % 4]);
}

// The accumulated positions can fall one short of x*sw/dw where that is a whole number: growing
// 2 pixels to 14, destination column 7 still reads source column 0.
TEST(RenderStretch, AccumulationQuirkAtWholePositions) {
    const std::vector<unsigned char> src = {10, 20};
    std::vector<unsigned char> want(14, 10);
    for (unsigned int x = 8; x < 14; ++x) want[x] = 20;
    EXPECT_EQ(stretch(src, 2, 1, 14, 1, 1), want);
}
