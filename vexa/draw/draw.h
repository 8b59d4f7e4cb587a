// Brings in the headers of this subsystem.
#ifndef VEXA_DRAW_DRAW_H
#define VEXA_DRAW_DRAW_H

#include "../image/image.h"

#endif
