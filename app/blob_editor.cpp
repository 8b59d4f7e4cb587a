// The Blobs Editor. Until the window exists this renders one frame of a fixed scene and prints a
// short summary of it, which shows that the scene steps and the library link and run.
#include <cstdio>

#include "blob_scene.h"

int main() {
    using namespace vexa_library;
    Vexa<unsigned int> img(300, 300, 1, 3);
    VexaList<float> blobs;
    VexaList<unsigned int> colors;
    const float scene[3][4] = {{100, 120, 30, 1}, {180, 150, 25, 2}, {150, 220, 35, 0.5f}};
    const unsigned int palette[3][3] = {{255, 60, 0}, {0, 200, 255}, {255, 0, 180}};
    for (int k = 0; k < 3; ++k) {
        blobs.insert(Vexa<float>::vector(scene[k][0], scene[k][1], scene[k][2], scene[k][3]), ~0U, false);
        Vexa<unsigned int> colour(3, 1, 1, 1);
        for (int c = 0; c < 3; ++c) colour.data[c] = palette[k][c];
        colors.insert(colour, ~0U, false);
    }
    const int nearest = blob_editor::render_field(img, blobs, colors, 0.0f, 150, 150);
    std::printf("Blobs Editor: rendered a %ux%u frame of %u blobs; nearest to (150,150) is blob %d.\n", img.width,
                img.height, blobs.size, nearest);
    return 0;
}
