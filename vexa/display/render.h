// Conversion of images into a display's pixel format.
#ifndef VEXA_DISPLAY_RENDER_H
#define VEXA_DISPLAY_RENDER_H

#include "../image/image.h"

#endif
