// The display layer's part of reporting: an exception shown in the message dialog, with the logo
// and an "Abort" button. diagnostics/report.h declares report_in_dialog weak and calls it when the
// program was linked with it; every translation unit with the display layer brings this header
// in when its outermost library header closes (see detail/end.h), so such a unit that constructs
// an exception compiles this definition and links it for the whole program.
#ifndef VEXA_DIAGNOSTICS_DIALOG_REPORT_H
#define VEXA_DIAGNOSTICS_DIALOG_REPORT_H

#include "../detail/begin.h"

#include "../image/image.h"
#include "dialog.h"
#include "../draw/logo/logo.h"
#include "report.h"

namespace vexa_library {
namespace detail {

#if VEXA_DETAIL_WITH_DEFINITIONS

// Shows an exception's report in the dialog. False when a dialog is open on this thread already
// (one dialog cannot open another, so reports never recurse) or when the dialog fails, which has
// then reported its own failure (on the console: a display failure never opens a dialog).
template <typename> bool report_in_dialog(const char* class_name, const char* message) {
    if (dialogs_open() > 0) return false;
    try {
        const Vexa<unsigned char> logo = Vexa<unsigned char>::get_logo40x38();
        vexa::dialog(class_name, message, "Abort", nullptr, nullptr, nullptr, nullptr, nullptr, logo, false);
        return true;
    } catch (const VexaException&) {
        return false;
    }
}

#endif

}  // namespace detail
}  // namespace vexa_library

#include "../detail/end.h"
#endif
