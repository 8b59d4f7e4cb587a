// Drawing images into images, with opacity and masks.
#ifndef VEXA_DRAW_SPRITE_H
#define VEXA_DRAW_SPRITE_H

#include "../image/image.h"

#endif
