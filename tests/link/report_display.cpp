// The display unit of the reporting test (see report_x_free.cpp): it includes the display layer
// and constructs an exception, so the program is linked with the dialog reporter.
#include <vexa/display/display.h>

bool vexa_link_display_unit_raises() {
    try {
        throw vexa_library::VexaInstanceException("from the display unit");
    } catch (const vexa_library::VexaInstanceException&) {
        return true;
    }
}
