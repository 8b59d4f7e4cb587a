// The public header, a window and an image shown in it (compiled and linked, not run).
#include <vexa/Vexa>

int main() {
    vexa_library::Vexa<unsigned char> img(64, 64, 1, 3, 7);
    vexa_library::VexaDisplay disp(64, 64, "compile time", 0, 3, false, false);
    disp.display(img);
    return disp.is_closed ? 1 : 0;
}
