// The blob field evaluated directly, pixel by pixel, exactly as its definition reads: the oracle
// of the tests and the baseline of the benchmark. Kept deliberately plain.
#ifndef VEXA_TESTS_REFERENCE_BLOB_FIELD_REFERENCE_H
#define VEXA_TESTS_REFERENCE_BLOB_FIELD_REFERENCE_H

#include <cmath>

#include <vexa/Vexa>

namespace reference {

// No contraction of the float arithmetic below into fused multiply-adds (see vexa/simd/exact.h):
// the reference and the expected values are exact to the bit whatever flags the tests are built with.
VEXA_EXACT_BEGIN

inline int clamp_trunc(double v) {
    if (!(v == v) || v <= -2147483648.0) return -2147483647 - 1;
    if (v >= 2147483647.0) return 2147483647;
    return (int)v;
}

inline int render_field(vexa_library::Vexa<unsigned int>& img, const vexa_library::VexaList<float>& blobs,
                        const vexa_library::VexaList<unsigned int>& colors, float alpha, int mx, int my) {
    img.fill(0);
    if (!blobs.data || !blobs.size) return -1;
    const int W = (int)img.width, H = (int)img.height;
    double min = (double)W * W + (double)H * H;
    int nearest = -1;
    for (unsigned int k = 0; k < blobs.size; ++k) {
        const float x = blobs[k].data[0], y = blobs[k].data[1], radius = blobs[k].data[2], frequency = blobs[k].data[3];
        const unsigned int* c = colors[k].data;
        const double rho = (double)radius * (1.0 + (double)0.05f * std::cos((double)alpha * (double)frequency));
        int x1 = clamp_trunc(x + 3 * rho), y1 = clamp_trunc(y + 3 * rho);
        int y0 = clamp_trunc(y - 3 * rho), x0 = clamp_trunc(x - 3 * rho);
        if (y0 < 0) y0 = 0;
        if (x0 < 0) x0 = 0;
        if (x1 >= W) x1 = W - 1;
        if (y1 >= H) y1 = H - 1;
        if (y1 >= y0) {
            const float s = (float)(1.0 / (2 * rho * rho));
            const double L = (3 * rho) * (3 * rho);
            double dy = (double)y0 - y;
            for (int py = y0; py <= y1; ++py) {
                double dx = (double)x0 - x;
                for (int px = x0; px <= x1; ++px) {
                    const double d2 = dx * dx + dy * dy;
                    if (d2 < L) {
                        const double w = std::exp(-d2 * s);
                        for (int ch = 0; ch < 3; ++ch) img(px, py, 0, ch) += (unsigned int)(c[ch] * w);
                    }
                    dx += 1;
                }
                dy += 1;
            }
        }
        const double D = (x - (double)mx) * (x - (double)mx) + (y - (double)my) * (y - (double)my);
        if (D < min) {
            min = D;
            nearest = (int)k;
        }
    }
    const unsigned int WH = img.width * img.height;
    for (unsigned int k = 0; k < WH; ++k) {
        const unsigned int i = WH - 1 - k;
        unsigned int &R = img.data[i], &G = img.data[i + WH], &B = img.data[i + 2 * WH];
        const unsigned int N = R * R + G * G + B * B;
        if (N < 16384) {
            R = B = (255 * k) / WH;
            G = (180 * k) / WH;
        } else if (N < 19600) {
            R >>= 1; G >>= 1; B >>= 1;
        } else {
            if (R > 255) R = 255;
            if (G > 255) G = 255;
            if (B > 255) B = 255;
        }
    }
    return nearest;
}

VEXA_EXACT_END

}  // namespace reference

#endif
