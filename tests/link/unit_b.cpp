// Second translation unit: if any header defines a non-inline function or object, linking this
// program with unit_a.cpp fails with a duplicate definition.
#include "blob_scene.h"

#include <vexa/Vexa>

unsigned int vexa_link_unit_b() {
    vexa_library::Vexa<float> img(3, 2, 1, 2, 1.5f);
    return img.size();
}
