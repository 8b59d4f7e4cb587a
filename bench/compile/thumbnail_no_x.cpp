// The thumbnailer of thumbnail.cpp without X: the file and transform layers only, as a program
// without a display includes them (compiled and linked, not run).
#include <vexa/io/io.h>
#include <vexa/transform/resize.h>
// flags: -Dvexa_use_png -Dvexa_use_jpeg
// libs: -lpng -ljpeg -lz
// baseline: opencv_thumbnail

#include "thumbnail_main.h"
