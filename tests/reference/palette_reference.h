// A deliberately plain palette reduction, written pixel by pixel straight from the rules, with no
// attention to speed. The tests use it as the oracle of get_RGBtoLUT and the benchmark as its
// baseline.
#ifndef VEXA_TESTS_REFERENCE_PALETTE_REFERENCE_H
#define VEXA_TESTS_REFERENCE_PALETTE_REFERENCE_H

#include <utility>
#include <vector>

#include <vexa/Vexa>

namespace reference {

// No contraction of the float arithmetic below into fused multiply-adds (see vexa/simd/exact.h):
// the reference and the expected values are exact to the bit whatever flags the tests are built with.
VEXA_EXACT_BEGIN

// Clamps into [0, 255] the obvious way.
inline float clamp255(float v) {
    if (v < 0.0f) v = 0.0f;
    if (v > 255.0f) v = 255.0f;
    return v;
}

// get_RGBtoLUT for three-channel, non-empty images, as the straightforward nested loops.
template <typename T>
vexa_library::Vexa<T> rgb_to_lut(const vexa_library::Vexa<T>& img, const vexa_library::Vexa<T>& palette,
                                 bool dithering, bool indexing) {
    using vexa_library::Vexa;
    const unsigned int W = img.width, H = img.height;
    Vexa<T> res(W, H, img.depth, indexing ? 1 : 3);
    const bool has_palette = !palette.is_empty();
    const unsigned int N = has_palette ? palette.width : 0;
    std::vector<float> line0(3 * W), line1(3 * W);
    for (unsigned int z = 0; z < img.depth; ++z) {
        std::vector<float>* cur = &line0;
        std::vector<float>* nxt = &line1;
        for (unsigned int x = 0; x < W; ++x)
            for (unsigned int k = 0; k < 3; ++k) (*cur)[3 * x + k] = (float)img(x, 0, z, k);
        for (unsigned int y = 0; y < H; ++y) {
            if (y < H - 1)
                for (unsigned int x = 0; x < W; ++x)
                    for (unsigned int k = 0; k < 3; ++k) (*nxt)[3 * x + k] = (float)img(x, y + 1, z, k);
            for (unsigned int x = 0; x < W; ++x) {
                const float R = clamp255((*cur)[3 * x]), G = clamp255((*cur)[3 * x + 1]),
                            B = clamp255((*cur)[3 * x + 2]);
                float cr = 0, cg = 0, cb = 0;
                unsigned int index = 0;
                T tr = 0, tg = 0, tb = 0;
                if (has_palette) {
                    float best = 3.4e38f;
                    for (unsigned int l = 0; l < N; ++l) {
                        const float Rp = (float)palette.data[l], Gp = (float)palette.data[N + l],
                                    Bp = (float)palette.data[2 * N + l];
                        const float d = (Rp - R) * (Rp - R) + (Gp - G) * (Gp - G) + (Bp - B) * (Bp - B);
                        if (d < best) {
                            best = d;
                            index = l;
                            cr = Rp; cg = Gp; cb = Bp;
                            tr = palette.data[l]; tg = palette.data[N + l]; tb = palette.data[2 * N + l];
                        }
                    }
                } else {
                    const int ir = (int)R, ig = (int)G, ib = (int)B;
                    tr = (T)(ir & 0xE0); tg = (T)(ig & 0xE0); tb = (T)(ib & 0xC0);
                    cr = (float)(ir & 0xE0); cg = (float)(ig & 0xE0); cb = (float)(ib & 0xC0);
                    index = (unsigned int)((ir & 0xE0) | ((ig & 0xE0) >> 3) | ((ib & 0xC0) >> 6));
                }
                if (indexing) res(x, y, z, 0) = (T)index;
                else { res(x, y, z, 0) = tr; res(x, y, z, 1) = tg; res(x, y, z, 2) = tb; }
                if (dithering) {
                    const float err[3] = {R - cr, G - cg, B - cb};
                    for (unsigned int k = 0; k < 3; ++k) {
                        if (x < W - 1) (*cur)[3 * (x + 1) + k] += err[k] * 0.4375f;
                        if (y < H - 1) {
                            (*nxt)[3 * x + k] += err[k] * 0.3125f;
                            if (x > 0) (*nxt)[3 * (x - 1) + k] += err[k] * 0.1875f;
                            if (x < W - 1) (*nxt)[3 * (x + 1) + k] += err[k] * 0.0625f;
                        }
                    }
                }
            }
            std::swap(cur, nxt);
        }
    }
    return res;
}

VEXA_EXACT_END

}  // namespace reference

#endif
