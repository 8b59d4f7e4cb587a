// The scenes the benchmarks time: blobs as the editor makes them, drawn from a fixed seed so that
// every run times the same frames.
#ifndef VEXA_BENCH_SCENE_H
#define VEXA_BENCH_SCENE_H

#include <random>

#include <vexa/Vexa>

namespace bench {

struct Scene {
    vexa_library::VexaList<float> blobs;
    vexa_library::VexaList<unsigned int> colors;
};

// n blobs with whole-number centres inside a W x H frame, frequency in [0, 3], a colour with
// channels in [0, 255], and the given base radius (0: random radii between 10 and 40, as the
// editor creates them).
inline Scene make_scene(unsigned int W, unsigned int H, int n, float radius, unsigned int seed) {
    using namespace vexa_library;
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    Scene s;
    for (int k = 0; k < n; ++k) {
        const float r = radius > 0 ? radius : 10 + 30 * unit(gen);
        const float x = (float)(int)(unit(gen) * W), y = (float)(int)(unit(gen) * H);
        s.blobs.insert(Vexa<float>::vector(x, y, r, 3 * unit(gen)), ~0U, false);
        Vexa<unsigned int> c(3, 1, 1, 1);
        for (int ch = 0; ch < 3; ++ch) c.data[ch] = (unsigned int)(unit(gen) * 255);
        s.colors.insert(c, ~0U, false);
    }
    return s;
}

}  // namespace bench

#endif
