// Brings in the display subsystem.
#ifndef VEXA_DISPLAY_DISPLAY_H
#define VEXA_DISPLAY_DISPLAY_H

#include "../detail/begin.h"

#include "input.h"
#include "x11_state.h"
#include "render.h"
#include "pixel_buffer.h"
#include "held_input.h"
#include "window.h"
#include "paint.h"
#include "geometry.h"
#include "fullscreen.h"
#include "events.h"

#include "../detail/end.h"
#endif
