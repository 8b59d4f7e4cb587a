// The X11 display window, the process-wide X11 state and the event thread.
#ifndef VEXA_DISPLAY_WINDOW_H
#define VEXA_DISPLAY_WINDOW_H

#include "../image/image.h"

#endif
