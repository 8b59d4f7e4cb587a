// The library's version, in one place: the banner prints it, and CMake reads these three lines
// for project(VERSION), the package version file and vexa.pc.
#ifndef VEXA_DIAGNOSTICS_VERSION_H
#define VEXA_DIAGNOSTICS_VERSION_H

#include "../detail/begin.h"

/// The major version number.
#define VEXA_VERSION_MAJOR 1
/// The minor version number.
#define VEXA_VERSION_MINOR 2
/// The patch level.
#define VEXA_VERSION_PATCH 9

/// The version as one number, major * 10000 + minor * 100 + patch (10209 for 1.2.9), for
/// comparisons in the preprocessor: #if VEXA_VERSION >= 10209.
#define VEXA_VERSION (VEXA_VERSION_MAJOR * 10000 + VEXA_VERSION_MINOR * 100 + VEXA_VERSION_PATCH)

#include "../detail/end.h"
#endif
