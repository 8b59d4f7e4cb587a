// Brings in the headers of this subsystem.
#ifndef VEXA_DISPLAY_DISPLAY_H
#define VEXA_DISPLAY_DISPLAY_H

#include "../image/image.h"

#endif
