// First of two translation units including the library; see unit_b.cpp.
#include <vexa/Vexa>

#include "blob_scene.h"

unsigned int vexa_link_unit_b();

int main() {
    vexa_library::Vexa<unsigned char> img(2, 2, 1, 3, 7);
    return (img.size() == 12 && vexa_link_unit_b() == 12) ? 0 : 1;
}
