// The exception family, the reporting mode and warnings: the lowest layer, which every other
// one includes (core/ holds nothing else).
//
// Every subsystem throws these classes, but the constructors report themselves, which takes the
// banner and, with the display layer, the dialog. So this header only declares the constructors;
// they are defined in diagnostics/report.h, which the outermost library header of a translation
// unit brings in when it closes (see detail/end.h). That keeps the include graph acyclic while
// every header can throw.
#ifndef VEXA_CORE_EXCEPTION_H
#define VEXA_CORE_EXCEPTION_H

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

/// Common base of every library exception; catch it to catch them all. It carries no virtual
/// functions: the whole object is the formatted message. Each exception reports itself when it
/// is constructed (see vexa::exception_mode()) and is then thrown by value.
struct VexaException {
    /// The formatted message, NUL-terminated (at most 1023 characters).
    char message[1024];
    /// An exception with an empty message, which reports nothing.
    VexaException() { message[0] = 0; }
    /// The formatted text; kept for callers who prefer a function to the field.
    /// @return the formatted message
    const char* what() const { return message; }
};

/// Bad arguments: empty sprites, masks, fonts or images to render, mismatched masks, wrong
/// palettes, invalid interpolation methods, list positions out of range, a dialog without
/// buttons, an assignment that does not fit a shared image.
struct VexaArgumentException : public VexaException {
    /// Formats the message printf-style into #message (cut to 1023 characters), then reports it
    /// according to vexa::exception_mode(). The caller throws the object.
    /// @param format a printf format; every message of the library begins with the class and
    ///        method that failed, then " : "
    /// @param ... the format's arguments
    VEXA_DETAIL_HEADER_ONLY_INLINE VexaArgumentException(const char* format, ...);
};

/// An instance unfit for the requested operation, such as the palette reduction of an image that
/// is not RGB.
struct VexaInstanceException : public VexaException {
    /// Formats the message printf-style into #message (cut to 1023 characters), then reports it
    /// according to vexa::exception_mode(). The caller throws the object.
    /// @param format a printf format; every message of the library begins with the class and
    ///        method that failed, then " : "
    /// @param ... the format's arguments
    VEXA_DETAIL_HEADER_ONLY_INLINE VexaInstanceException(const char* format, ...);
};

/// Input and output failures, such as finding no writable temporary directory.
struct VexaIOException : public VexaException {
    /// Formats the message printf-style into #message (cut to 1023 characters), then reports it
    /// according to vexa::exception_mode(). The caller throws the object.
    /// @param format a printf format; every message of the library begins with the class and
    ///        method that failed, then " : "
    /// @param ... the format's arguments
    VEXA_DETAIL_HEADER_ONLY_INLINE VexaIOException(const char* format, ...);
};

/// Failures to reach or use the X server. Never reported through a dialog (which needs the
/// display): in modes 1 and above it goes to the console.
struct VexaDisplayException : public VexaException {
    /// Formats the message printf-style into #message (cut to 1023 characters), then reports it
    /// according to vexa::exception_mode(). The caller throws the object.
    /// @param format a printf format; every message of the library begins with the class and
    ///        method that failed, then " : "
    /// @param ... the format's arguments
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

// How many scopes of this thread hold back the reports of the exceptions constructed on it: a
// library worker always does, and a vexa::parallel_for call does on its caller while it runs.
// An exception constructed then reports nothing; the one that the call hands to its caller is
// reported there (report_caught), once, and the others of the call are dropped unreported.
inline unsigned int& reports_held() {
    static thread_local unsigned int depth = 0;
    return depth;
}

// Holds back the reports of this thread for one scope.
class report_hold {
  public:
    report_hold() { ++reports_held(); }
    ~report_hold() { --reports_held(); }
    report_hold(const report_hold&) = delete;
    report_hold& operator=(const report_hold&) = delete;
};

// Called in a catch block: reports the exception being handled as its constructor would have,
// according to the mode, when it is one of the four reporting classes; any other exception is
// left alone. Nothing escapes. Defined beside the constructors (diagnostics/report.h).
VEXA_DETAIL_HEADER_ONLY_INLINE void report_caught();

}  // namespace detail

namespace vexa {

/// The process-wide reporting mode of exceptions and warnings, initially 2; the library itself
/// never changes it. 0: exceptions report nothing and warnings are not printed. 1: exceptions
/// write "\n# <class> :\n<message>\n\n" to standard error. 2: exceptions open a modal dialog
/// titled with their class, with the logo and an "Abort" button, when the program has the display
/// layer; they go to the console when it has none or no dialog can open (a VexaDisplayException
/// always does). 3 and above: as 2, then the banner of vexa::info(). The mode is read without a
/// lock. Example: @ref batch_thumbnails.cpp (mode 0 in a batch job).
/// @return a modifiable reference to the mode
inline unsigned int& exception_mode() {
    static unsigned int mode = 2;
    return mode;
}


/// Prints a warning, "\n<Vexa Warning> <text>\n", on standard error unless the reporting mode
/// is 0; the text is cut to 8191 characters. Never opens a dialog and never throws.
/// @param format a printf format
/// @param ... the format's arguments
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
