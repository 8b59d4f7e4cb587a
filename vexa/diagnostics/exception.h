// The exception family, the reporting mode and warnings.
//
// Every subsystem throws these classes, but the constructors report themselves, which takes the
// banner and, with the display layer, the dialog. So this header only declares the constructors;
// they are defined in diagnostics/report.h, which the outermost library header of a translation
// unit brings in when it closes (see detail/end.h). That keeps the include graph acyclic while
// every header can throw.
#ifndef VEXA_DIAGNOSTICS_EXCEPTION_H
#define VEXA_DIAGNOSTICS_EXCEPTION_H

#include "../detail/begin.h"

#include <cstdarg>
#include <cstdio>

// Header-only (the default), the library's non-template functions are inline and defined in every
// translation unit that uses them. With VEXA_SEPARATE_COMPILATION defined in every translation unit
// of a program, the reporting path, the dialog and the instantiations for the supported pixel types
// are only declared, and one translation unit compiles them: src/vexa_compiled.cpp, built as the
// CMake target Vexa::vexa_compiled (which defines the macro for its users).
#if defined(VEXA_SEPARATE_COMPILATION)
#define VEXA_DETAIL_HEADER_ONLY_INLINE
#else
#define VEXA_DETAIL_HEADER_ONLY_INLINE inline
#endif
// Whether this translation unit holds those definitions: header-only, or the compiled library's.
#if !defined(VEXA_SEPARATE_COMPILATION) || defined(VEXA_DETAIL_COMPILING_LIBRARY)
#define VEXA_DETAIL_WITH_DEFINITIONS 1
#else
#define VEXA_DETAIL_WITH_DEFINITIONS 0
#endif

namespace vexa_library {

// Common base of every library exception; it is also the type the reporting path catches.
// It carries no virtual functions: the whole object is the formatted message.
struct VexaException {
    char message[1024];
    VexaException() { message[0] = 0; }
    // The formatted text; kept for callers who prefer a function to the field.
    const char* what() const { return message; }
};

// Bad arguments: empty sprites, masks or images, wrong palettes, bad positions or methods.
struct VexaArgumentException : public VexaException {
    VEXA_DETAIL_HEADER_ONLY_INLINE VexaArgumentException(const char* format, ...);
};

// An instance unfit for the requested operation.
struct VexaInstanceException : public VexaException {
    VEXA_DETAIL_HEADER_ONLY_INLINE VexaInstanceException(const char* format, ...);
};

// Input and output failures.
struct VexaIOException : public VexaException {
    VEXA_DETAIL_HEADER_ONLY_INLINE VexaIOException(const char* format, ...);
};

// Failures to reach or use the X server. Never reported through a dialog.
struct VexaDisplayException : public VexaException {
    VEXA_DETAIL_HEADER_ONLY_INLINE VexaDisplayException(const char* format, ...);
};

namespace detail {

// Formats into a fixed buffer, truncating what does not fit, and always terminates it.
inline void format_bounded(char* buffer, std::size_t size, const char* format, std::va_list ap) {
    buffer[0] = 0;
    if (!format) return;
    const int written = std::vsnprintf(buffer, size, format, ap);
    if (written < 0) buffer[0] = 0;
}

}  // namespace detail

namespace vexa {

// The process-wide reporting mode: 0 silent, 1 console, 2 dialog, 3+ dialog then banner.
// The library itself never changes it.
inline unsigned int& exception_mode() {
    static unsigned int mode = 2;
    return mode;
}


// Prints a warning on standard error unless the mode is 0. Never throws.
inline void warn(const char* format, ...) {
    if (!exception_mode()) return;
    char text[8192];
    std::va_list ap;
    va_start(ap, format);
    detail::format_bounded(text, sizeof(text), format, ap);
    va_end(ap);
    std::fprintf(stderr, "\n<Vexa Warning> %s\n", text);
    std::fflush(stderr);
}

}  // namespace vexa
}  // namespace vexa_library

#include "../detail/end.h"
#endif
