// A photograph-like test picture that the examples make themselves, so they need no file: a sky
// with a soft sun, layered hills with a little texture, a striped fence with thin posts and a
// few leaves - smooth gradients, hard edges and fine detail, where the resize methods differ.
#ifndef VEXA_EXAMPLES_PICTURE_H
#define VEXA_EXAMPLES_PICTURE_H

#include <cmath>

#include <vexa/Vexa>

// An RGB picture of width x height (values 0-255).
inline vexa_library::Vexa<unsigned char> make_picture(unsigned int width, unsigned int height) {
    vexa_library::Vexa<unsigned char> img(width, height, 1, 3);
    unsigned int seed = 2024;
    for (unsigned int y = 0; y < height; ++y)
        for (unsigned int x = 0; x < width; ++x) {
            const double u = x / (double)width, v = y / (double)height;
            // Sky: deep blue at the top to pale near the horizon, and a sun with a halo.
            double r = 70 + 150 * v, g = 120 + 110 * v, b = 230 - 20 * v;
            const double sun = std::hypot(u - 0.72, v - 0.22);
            const double glow = std::exp(-sun * sun * 60);
            r += 120 * glow;
            g += 100 * glow;
            b += 40 * glow;
            if (sun < 0.06) {
                r = 255;
                g = 244;
                b = 200;
            }
            // Two ranges of hills, the nearer one darker and textured.
            seed = seed * 1664525U + 1013904223U;
            const double grain = (double)(seed >> 28) - 7.5;
            const double far_hill = 0.55 + 0.06 * std::sin(9 * u) + 0.03 * std::sin(23 * u + 1);
            const double near_hill = 0.68 + 0.08 * std::sin(5 * u + 2) + 0.02 * std::sin(41 * u);
            if (v > far_hill) {
                r = 90 + 30 * v;
                g = 130 + 20 * v;
                b = 120;
            }
            if (v > near_hill) {
                r = 40 + 60 * (1 - v) + grain;
                g = 110 + 50 * (1 - v) + grain;
                b = 40 + grain;
            }
            // A fence: white pickets with thin dark gaps, then a post every eighth of the width.
            if (v > 0.80 && v < 0.92 && std::fmod(u * 64, 1.0) < 0.6) {
                r = 235;
                g = 230;
                b = 220;
            }
            if (v > 0.78 && std::fmod(u * 8, 1.0) < 0.02) {
                r = 60;
                g = 40;
                b = 30;
            }
            // Leaves: small dark discs scattered over the foreground.
            if (v > 0.93 && std::fmod(u * 97 + v * 53, 1.0) < 0.2) {
                r *= 0.5;
                g *= 0.8;
                b *= 0.5;
            }
            const double c[3] = {r, g, b};
            for (unsigned int k = 0; k < 3; ++k)
                img(x, y, 0, k) = (unsigned char)(c[k] < 0 ? 0 : c[k] > 255 ? 255 : c[k]);
        }
    return img;
}

// The extension of the examples' output pictures: PNG where the library has it, else PPM.
inline const char* picture_extension() {
#ifdef vexa_use_png
    return "png";
#else
    return "ppm";
#endif
}

#endif
