// Brings in the display subsystem.
#ifndef VEXA_DISPLAY_DISPLAY_H
#define VEXA_DISPLAY_DISPLAY_H

#include "../detail/begin.h"

#include "render.h"
#include "window.h"

#include "../detail/end.h"
#endif
