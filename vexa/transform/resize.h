// Resizing and interpolation.
#ifndef VEXA_TRANSFORM_RESIZE_H
#define VEXA_TRANSFORM_RESIZE_H

#include "../image/image.h"

#endif
