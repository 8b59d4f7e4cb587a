// A unit without the display layer, linked first, with a display unit (report_display.cpp) that
// constructs exceptions: its reports in mode 2 must go to the dialog, including the one its
// static object raises before main and before any static object of the display unit. The test
// runs where no X server answers, so a report that reached the dialog shows the display failure
// first and then its own console form; one that did not shows only its own.
#include <vexa/transform/resize.h>

#include <cstdio>

namespace {

// Raises an exception while the program's static objects are constructed.
struct raises_at_start {
    bool thrown = false;
    raises_at_start() {
        try {
            vexa_library::Vexa<unsigned char> img(2, 2, 1, 1);
            img.get_resize(3, 3, -100, -100, 9);
        } catch (const vexa_library::VexaArgumentException&) {
            thrown = true;
        }
    }
} at_start;

}  // namespace

bool vexa_link_display_unit_raises();

int main() {
    std::fprintf(stderr, "-- main\n");
    const bool both_thrown = at_start.thrown && vexa_link_display_unit_raises();
    // The test matches the output, not the status: say that both were thrown.
    if (both_thrown) std::fprintf(stderr, "-- both thrown\n");
    return both_thrown ? 0 : 1;
}
