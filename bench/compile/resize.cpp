// An image-processing program without X: build an image and resize it.
#include <vexa/transform/resize.h>
// baseline: opencv_resize_any

int main() {
    vexa_library::Vexa<unsigned char> img(64, 64, 1, 3, 7);
    const vexa_library::Vexa<unsigned char> out = img.get_resize(100, 80, -100, -100, 3);
    return out.width == 100 ? 0 : 1;
}
