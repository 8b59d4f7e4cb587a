// Closes begin.h at the bottom of every library header (inside its include guard).
//
// Members of the image and list classes are defined in the layers above them, and exceptions
// report themselves through diagnostics/report.h, so a header alone does not hold everything its
// declarations promise. When the outermost library header of a translation unit closes (depth
// back to 0), this brings in the rest: the X-free library (detail/library.h: the image, transform
// and drawing layers, the banner and the X-free reporting path) when the unit has not included the
// display layer, and all of <vexa/Vexa> (the display, the dialog and its reporter) when it has.
// Any single header a user includes then compiles and links on its own, and only a unit that
// includes the display layer includes an X header. Then it drops the Xlib macros whose names
// clash with ordinary code (None, True, Status, ...): by then every library header has been read,
// so no library code comes after the #undef.
// No include guard: this file is meant to be read once per header.
#if defined(VEXA_DETAIL_DEPTH_16)
#undef VEXA_DETAIL_DEPTH_16
#elif defined(VEXA_DETAIL_DEPTH_15)
#undef VEXA_DETAIL_DEPTH_15
#elif defined(VEXA_DETAIL_DEPTH_14)
#undef VEXA_DETAIL_DEPTH_14
#elif defined(VEXA_DETAIL_DEPTH_13)
#undef VEXA_DETAIL_DEPTH_13
#elif defined(VEXA_DETAIL_DEPTH_12)
#undef VEXA_DETAIL_DEPTH_12
#elif defined(VEXA_DETAIL_DEPTH_11)
#undef VEXA_DETAIL_DEPTH_11
#elif defined(VEXA_DETAIL_DEPTH_10)
#undef VEXA_DETAIL_DEPTH_10
#elif defined(VEXA_DETAIL_DEPTH_9)
#undef VEXA_DETAIL_DEPTH_9
#elif defined(VEXA_DETAIL_DEPTH_8)
#undef VEXA_DETAIL_DEPTH_8
#elif defined(VEXA_DETAIL_DEPTH_7)
#undef VEXA_DETAIL_DEPTH_7
#elif defined(VEXA_DETAIL_DEPTH_6)
#undef VEXA_DETAIL_DEPTH_6
#elif defined(VEXA_DETAIL_DEPTH_5)
#undef VEXA_DETAIL_DEPTH_5
#elif defined(VEXA_DETAIL_DEPTH_4)
#undef VEXA_DETAIL_DEPTH_4
#elif defined(VEXA_DETAIL_DEPTH_3)
#undef VEXA_DETAIL_DEPTH_3
#elif defined(VEXA_DETAIL_DEPTH_2)
#undef VEXA_DETAIL_DEPTH_2
#elif defined(VEXA_DETAIL_DEPTH_1)
#undef VEXA_DETAIL_DEPTH_1
#if defined(VEXA_DETAIL_DISPLAY_LAYER)
#include "../Vexa"
#else
#include "library.h"
#endif
#ifdef None
#undef None
#endif
#ifdef Bool
#undef Bool
#endif
#ifdef Status
#undef Status
#endif
#ifdef True
#undef True
#endif
#ifdef False
#undef False
#endif
#ifdef Success
#undef Success
#endif
#ifdef Always
#undef Always
#endif
#ifdef Complex
#undef Complex
#endif
#else
#error "vexa: vexa/detail/end.h closed a header that begin.h did not open"
#endif
