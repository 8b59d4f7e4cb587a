// The diagnostics layer: the message dialog and the banner.
#include <vexa/diagnostics/diagnostics.h>

int main() {
    vexa_library::vexa::info();
    return vexa_library::vexa::dialog("Question", "Go on?", "Yes", "No");
}
