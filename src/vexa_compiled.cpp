// The separately compiled part of the library, for programs whose every translation unit defines
// VEXA_SEPARATE_COMPILATION (the CMake target Vexa::vexa_compiled builds this file and defines the
// macro for its users): the reporting path of the exceptions, the dialog and its reporter, the
// fonts, and every member of the images and lists of the five pixel types, with their rendering
// by the display. The other units only declare them, so they compile none of it. The results are
// those of the header-only library: the same code, compiled once.
#ifndef VEXA_SEPARATE_COMPILATION
#define VEXA_SEPARATE_COMPILATION
#endif
#define VEXA_DETAIL_COMPILING_LIBRARY
#include <vexa/Vexa>

namespace vexa_library {

#define VEXA_DETAIL_INSTANTIATE(T)                                             \
    template struct Vexa<T>;                                                   \
    template struct VexaList<T>;                                               \
    template VexaDisplay& VexaDisplay::render<T>(const Vexa<T>&, bool); \
    template VexaDisplay& VexaDisplay::display<T>(const Vexa<T>&);
VEXA_DETAIL_FOR_EACH_PIXEL_TYPE(VEXA_DETAIL_INSTANTIATE)
#undef VEXA_DETAIL_INSTANTIATE

template int vexa::dialog<unsigned char>(const char*, const char*, const char*, const char*, const char*, const char*,
                                         const char*, const char*, const Vexa<unsigned char>&, bool);
template bool detail::report_in_dialog<void>(const char*, const char*);

}  // namespace vexa_library
