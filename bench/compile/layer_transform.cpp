// The transform layer: resizing, projections and palette reduction.
#include <vexa/transform/transform.h>

int main() {
    using namespace vexa_library;
    Vexa<unsigned char> img(32, 32, 4, 3, 9);
    const Vexa<unsigned char> small = img.get_resize(20, 20, 1, -100, 5);
    const Vexa<unsigned char> cuts = img.get_projections2d(1, 2, 3);
    const Vexa<unsigned char> lut = small.get_RGBtoLUT(Vexa<unsigned char>::get_default_LUT8(), true, false);
    // The comparison turns a nonzero sum into exit code 0; small alone is 20 wide. Adding the
    // widths uses all three results.
    return (int)(small.width + cuts.width + lut.width) == 0;
}
