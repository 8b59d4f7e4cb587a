// Palette reduction with dithering.
#ifndef VEXA_TRANSFORM_PALETTE_H
#define VEXA_TRANSFORM_PALETTE_H

#include "../image/image.h"

#endif
