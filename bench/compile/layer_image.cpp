// The image layer: an image and a list.
#include <vexa/image/list.h>

int main() {
    using namespace vexa_library;
    Vexa<float> img(16, 16, 1, 3, 1.0f);
    img.noise(10).normalize(0, 255);
    VexaList<float> list;
    list.insert(img, ~0U, false);
    return list.size == 1 ? 0 : 1;
}
