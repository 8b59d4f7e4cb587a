// The display layer: a window showing an image.
#include <vexa/display/display.h>

int main() {
    vexa_library::Vexa<unsigned int> img(64, 64, 1, 3, 7);
    vexa_library::VexaDisplay disp(64, 64, "compile time", 0, 3, false, false);
    disp.display(img);
    return disp.is_closed ? 1 : 0;
}
