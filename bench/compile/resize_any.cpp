// A resize without X whose method is known only at run time (the first argument, linear when
// there is none): every method's kernels are compiled.
#include <vexa/transform/resize.h>
// baseline: opencv_resize_any

#include <cstdlib>

int main(int argc, char** argv) {
    const int method = argc > 1 ? std::atoi(argv[1]) : 3;
    vexa_library::Vexa<unsigned char> img(64, 64, 1, 3, 7);
    const vexa_library::Vexa<unsigned char> out = img.get_resize(100, 80, -100, -100, method);
    return out.width == 100 ? 0 : 1;
}
