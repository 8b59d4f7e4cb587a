// The benchmarks' photograph-like picture: smooth shaded regions, blocks with sharp edges and a
// little sensor noise, so that a codec treats it as it would a real picture (neither as flat
// colour nor as white noise). The same picture every run.
#ifndef VEXA_BENCH_PHOTO_LIKE_H
#define VEXA_BENCH_PHOTO_LIKE_H

#include <cmath>

#include <vexa/image/image.h>

// A width x height RGB picture whose brighter blocks are block_width x block_height pixels.
inline vexa_library::Vexa<unsigned char> photo_like(unsigned int width, unsigned int height, unsigned int block_width,
                                                    unsigned int block_height) {
    vexa_library::Vexa<unsigned char> p(width, height, 1, 3);
    unsigned int seed = 12345;
    for (unsigned int c = 0; c < 3; ++c)
        for (unsigned int y = 0; y < height; ++y)
            for (unsigned int x = 0; x < width; ++x) {
                seed = seed * 1664525U + 1013904223U;
                const double fx = x / (double)width, fy = y / (double)height;
                double v = 110 + 70 * std::sin(6.0 * fx + 2.0 * c) * std::cos(4.0 * fy - c) +
                           40 * std::sin(31.0 * fx * fy + c);
                if (((x / block_width) + (y / block_height)) % 3 == 0) v += 35;  // blocks with sharp edges
                v += (double)(seed >> 29) - 3.5;                                 // sensor noise of a few levels
                p(x, y, 0, c) = (unsigned char)(v < 0 ? 0 : v > 255 ? 255 : v);
            }
    return p;
}

#endif
