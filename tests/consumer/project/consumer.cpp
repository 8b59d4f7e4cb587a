// A program outside the project that uses the installed library.
#include <vexa/Vexa>

int main() {
    using namespace vexa_library;
    Vexa<float> colour(3, 1, 1, 1, 0.0f);
    colour.data[1] = 10.0f;
    colour.normalize(0.0f, 255.0f);
    VexaList<unsigned int> list;
    list.insert(Vexa<unsigned int>(colour), ~0U, false);
    return (list.size == 1 && list[0].data[1] == 255U) ? 0 : 1;
}
