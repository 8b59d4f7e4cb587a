// The public header and one image constructed (which may raise, and so report, an exception).
#include <vexa/Vexa>

int main() {
    vexa_library::Vexa<unsigned char> img(64, 64, 1, 3, 7);
    return img.width == 64 ? 0 : 1;
}
