// The library information banner and the small path functions whose results it shows: the
// external converter programs, the temporary directory and random file names.
#ifndef VEXA_DIAGNOSTICS_INFO_H
#define VEXA_DIAGNOSTICS_INFO_H

#include "../detail/begin.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../image/image.h"
#include "../core/exception.h"
#include "version.h"

namespace vexa_library {
namespace detail {

// The version the banner announces (vexa/diagnostics/version.h).
constexpr int version_major = VEXA_VERSION_MAJOR, version_minor = VEXA_VERSION_MINOR,
              version_patch = VEXA_VERSION_PATCH;

// Terminal attributes of the banner (ANSI escape sequences).
constexpr const char* banner_title = "\033[4;31;59m";    // red, underlined
constexpr const char* banner_normal = "\033[0;0;0m";
constexpr const char* banner_value = "\033[1m";          // bold
constexpr const char* banner_setting = "\033[0;35;59m";  // purple

// The banner's setting column for each path macro: defined when the program set it before including.
#ifdef vexa_imagemagick_path
constexpr const char* imagemagick_path_setting = "('vexa_imagemagick_path' defined)";
#else
constexpr const char* imagemagick_path_setting = "('vexa_imagemagick_path' undefined)";
#endif
#ifdef vexa_graphicsmagick_path
constexpr const char* graphicsmagick_path_setting = "('vexa_graphicsmagick_path' defined)";
#else
constexpr const char* graphicsmagick_path_setting = "('vexa_graphicsmagick_path' undefined)";
#endif
#ifdef vexa_medcon_path
constexpr const char* medcon_path_setting = "('vexa_medcon_path' defined)";
#else
constexpr const char* medcon_path_setting = "('vexa_medcon_path' undefined)";
#endif
#ifdef vexa_temporary_path
constexpr const char* temporary_path_setting = "('vexa_temporary_path' defined)";
#else
constexpr const char* temporary_path_setting = "('vexa_temporary_path' undefined)";
#endif

// Size of every kept path buffer, terminating zero included.
constexpr std::size_t path_buffer_size = 1024;

// Whether a file of that name can be opened for reading. O_NONBLOCK keeps a FIFO planted under
// the name from blocking the open until some writer appears; nothing is read or executed.
inline bool is_readable_file(const char* name) {
    const int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// Fills a kept program path on its first use: the copy in the current directory when there is
// one that can be read, otherwise the bare name, for the search path. Only the name is stored;
// the library never runs the program.
inline const char* program_path(char* buffer, bool& found, const char* local_name, const char* bare_name) {
    if (!found) {
        std::snprintf(buffer, path_buffer_size, "%s", is_readable_file(local_name) ? local_name : bare_name);
        found = true;
    }
    return buffer;
}

// Whether a file can be created in the directory: the probe "directory/name" (or "name" alone
// for the empty directory, the current one) is created exclusively and removed at once. The
// exclusive creation never follows a symbolic link nor truncates a file planted under that name
// in a shared directory: such a candidate simply fails. So does one whose probe name would not
// fit a path buffer, rather than probing a name cut short.
inline bool probe_directory(const char* directory, const char* name) {
    char probe[path_buffer_size];
    const int n = std::snprintf(probe, sizeof(probe), "%s%s%s", directory, *directory ? "/" : "", name);
    if (n < 0 || (std::size_t)n >= sizeof(probe)) return false;
    const int fd = ::open(probe, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    std::remove(probe);
    return true;
}

// The temporary-directory candidates in the order they are tried: TMP (or TEMP when TMP is
// unset), /tmp, /var/tmp, then the current directory as the empty path. Returns their count.
inline std::size_t temporary_candidates(const char* candidates[4]) {
    std::size_t count = 0;
    const char* from_environment = std::getenv("TMP");
    if (!from_environment) from_environment = std::getenv("TEMP");
    if (from_environment) candidates[count++] = from_environment;
    candidates[count++] = "/tmp";
    candidates[count++] = "/var/tmp";
    candidates[count++] = "";
    return count;
}

// Copies into out (path_buffer_size bytes) the first candidate where the probe file "name" can
// be created, or throws VexaIOException when there is none.
inline void search_temporary_path(const char* const* candidates, std::size_t count, const char* name, char* out) {
    for (std::size_t i = 0; i < count; ++i)
        if (probe_directory(candidates[i], name)) {
            std::snprintf(out, path_buffer_size, "%s", candidates[i]);
            return;
        }
    throw VexaIOException(
        "vexa::temporary_path() : Unable to find a temporary path accessible for writing\n"
        "you have to set the macro 'vexa_temporary_path' to a valid path where you have writing access :\n"
        "#define vexa_temporary_path \"path\" (before including 'Vexa')");
}

// Width of the label column of the banner's rows, after their "  > " lead: the label, " :" and
// blanks. The values that follow are left-aligned in banner_value_width columns.
constexpr int banner_label_width = 25;
constexpr int banner_value_width = 13;

// One row of the banner: a label, its value in bold and the build setting behind it in purple.
// A row without a setting (the processor's byte order) prints its value alone, unpadded.
struct banner_row {
    const char* label;
    const char* value;
    const char* setting;
};

inline void print_banner_row(const banner_row& row) {
    char head[64];
    std::snprintf(head, sizeof(head), "%s :", row.label);
    if (row.setting)
        std::fprintf(stderr, "  > %-*s%s%-*s%s %s%s%s\n", banner_label_width, head, banner_value, banner_value_width,
                     row.value, banner_normal, banner_setting, row.setting, banner_normal);
    else std::fprintf(stderr, "  > %-*s%s%s%s\n", banner_label_width, head, banner_value, row.value, banner_normal);
}

// Set while this thread prints a banner: a banner asked for from inside one (by the report of
// an exception raised while the banner gathers its values) is left out.
inline bool& banner_in_progress() {
    static thread_local bool active = false;
    return active;
}

}  // namespace detail

namespace vexa {

/// A fresh random 8-character name from [a-zA-Z0-9]. The generator is seeded once per process,
/// together with vexa::rand() (see vexa::srand()).
/// @return the name, in a static buffer that the next call overwrites
inline const char* filenamerand() {
    static char name[9];
    vexa::srand();
    for (unsigned int k = 0; k < 8; ++k) {
        const int r = std::rand() % 3;
        const int s = std::rand();
        name[k] = r == 1 ? (char)('a' + s % 26) : r == 2 ? (char)('A' + s % 26) : (char)('0' + s % 10);
    }
    name[8] = 0;
    return name;
}

/// Path of the ImageMagick converter: the value of the macro vexa_imagemagick_path when the
/// program defines it before including the library; otherwise, found on the first call and kept,
/// "./convert" when the current directory holds a readable file of that name, else "convert".
/// The library never runs it.
/// @return the path (in a static buffer unless it is the macro's)
inline const char* imagemagick_path() {
#ifdef vexa_imagemagick_path
    return vexa_imagemagick_path;
#else
    static char path[detail::path_buffer_size];
    static bool found = false;
    return detail::program_path(path, found, "./convert", "convert");
#endif
}

/// Path of the GraphicsMagick program: the value of the macro vexa_graphicsmagick_path when the
/// program defines it before including the library; otherwise, found on the first call and kept,
/// "./gm" when the current directory holds a readable file of that name, else "gm". The library
/// never runs it.
/// @return the path (in a static buffer unless it is the macro's)
inline const char* graphicsmagick_path() {
#ifdef vexa_graphicsmagick_path
    return vexa_graphicsmagick_path;
#else
    static char path[detail::path_buffer_size];
    static bool found = false;
    return detail::program_path(path, found, "./gm", "gm");
#endif
}

/// Path of the medcon program: the value of the macro vexa_medcon_path when the program defines
/// it before including the library; otherwise, found on the first call and kept, "./medcon" when
/// the current directory holds a readable file of that name, else "medcon". The library never
/// runs it.
/// @return the path (in a static buffer unless it is the macro's)
inline const char* medcon_path() {
#ifdef vexa_medcon_path
    return vexa_medcon_path;
#else
    static char path[detail::path_buffer_size];
    static bool found = false;
    return detail::program_path(path, found, "./medcon", "medcon");
#endif
}

/// The temporary directory: the value of the macro vexa_temporary_path when the program defines
/// it before including the library (used as it is, without a search). Otherwise the first of
/// $TMP (or $TEMP when TMP is unset), /tmp, /var/tmp and the current directory (the empty path)
/// where a file can be created, searched on the first successful call only and kept.
/// @return the directory (in a static buffer unless it is the macro's)
/// @throws VexaIOException "vexa::temporary_path() : Unable to find a temporary path accessible for writing\nyou have to set the macro 'vexa_temporary_path' to a valid path where you have writing access :\n#define vexa_temporary_path \"path\" (before including 'Vexa')"
///         when the macro is not defined and no candidate is writable (the next call searches again).
inline const char* temporary_path() {
#ifdef vexa_temporary_path
    return vexa_temporary_path;
#else
    static char path[detail::path_buffer_size];
    static bool found = false;
    if (!found) {
        char name[16];
        std::snprintf(name, sizeof(name), "%s.tmp", filenamerand());
        const char* candidates[4];
        const std::size_t count = detail::temporary_candidates(candidates);
        detail::search_temporary_path(candidates, count, name, path);
        found = true;
    }
    return path;
#endif
}

/// Prints the library banner on standard error: version, compilation time, build configuration,
/// the external program paths and the temporary directory. The values are gathered before the
/// first line goes out, so a failing temporary-directory search prints nothing but its report.
/// @throws VexaIOException the message of temporary_path() when no temporary directory is writable.
inline void info() {
    if (detail::banner_in_progress()) return;
    struct guard {
        guard() { detail::banner_in_progress() = true; }
        ~guard() { detail::banner_in_progress() = false; }
    } in_progress;

    // A path value: cut to 1020 characters and put in double quotes.
    char imagemagick[1024], graphicsmagick[1024], medcon[1024], temporary[1024];
    std::snprintf(imagemagick, sizeof(imagemagick), "\"%.1020s\"", imagemagick_path());
    std::snprintf(graphicsmagick, sizeof(graphicsmagick), "\"%.1020s\"", graphicsmagick_path());
    std::snprintf(medcon, sizeof(medcon), "\"%.1020s\"", medcon_path());
    std::snprintf(temporary, sizeof(temporary), "\"%.1020s\"", temporary_path());

#ifdef vexa_use_png
    const bool use_png = true;
#else
    const bool use_png = false;
#endif
#ifdef vexa_use_jpeg
    const bool use_jpeg = true;
#else
    const bool use_jpeg = false;
#endif
    const unsigned int one = 1;
    const bool little_endian = *(const unsigned char*)&one != 0;

    using detail::banner_row;
    const banner_row rows[] = {
        {"CPU endianness", little_endian ? "Little Endian" : "Big Endian", nullptr},
        {"Operating System", "Unix", "('vexa_OS'=1)"},
        {"Display type", "X11", "('vexa_display_type'=1)"},
        {"Color terminal", "Yes", "('vexa_color_terminal' defined)"},
        {"Debug messages", "Yes", "('vexa_debug'=2)"},
        {"Using XShm for X11", "Yes", "('vexa_use_xshm' defined)"},
        {"Using XRand for X11", "Yes", "('vexa_use_xrandr' defined)"},
        {"Using OpenMP", "No", "('vexa_use_openmp' undefined)"},
        {"Using PNG library", use_png ? "Yes" : "No", use_png ? "('vexa_use_png' defined)" : "('vexa_use_png' undefined)"},
        {"Using JPEG library", use_jpeg ? "Yes" : "No",
         use_jpeg ? "('vexa_use_jpeg' defined)" : "('vexa_use_jpeg' undefined)"},
        {"Using TIFF library", "No", "('vexa_use_tiff' undefined)"},
        {"Using Magick++ library", "No", "('vexa_use_magick' undefined)"},
        {"Using FFTW3 library", "No", "('vexa_use_fftw3' undefined)"},
        {"Using LAPACK library", "No", "('vexa_use_lapack' undefined)"},
        {"Path of ImageMagick", imagemagick, detail::imagemagick_path_setting},
        {"Path of GraphicsMagick", graphicsmagick, detail::graphicsmagick_path_setting},
        {"Path of 'medcon'", medcon, detail::medcon_path_setting},
        {"Temporary path", temporary, detail::temporary_path_setting},
    };

    std::fprintf(stderr, "\n %sVexa Library %d.%d.%d%s, compiled %s ( %s ) with the following flags :\n\n",
                 detail::banner_title, detail::version_major, detail::version_minor, detail::version_patch,
                 detail::banner_normal, __DATE__, __TIME__);
    for (const banner_row& row : rows) detail::print_banner_row(row);
    std::fprintf(stderr, "\n");
    std::fflush(stderr);
}

}  // namespace vexa
}  // namespace vexa_library

#include "../detail/end.h"
#endif
