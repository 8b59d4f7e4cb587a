// A thumbnailer with the public header: load a JPEG, fit it in 128 x 128 by a moving average,
// save it as PNG and as JPEG (compiled and linked, not run).
#include <vexa/Vexa>
// flags: -Dvexa_use_png -Dvexa_use_jpeg
// libs: -lpng -ljpeg -lz
// baseline: opencv_thumbnail

#include "thumbnail_main.h"
