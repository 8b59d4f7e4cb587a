// Brings in the drawing subsystem.
#ifndef VEXA_DRAW_DRAW_H
#define VEXA_DRAW_DRAW_H

#include "../detail/begin.h"

#include "sprite.h"
#include "shapes.h"
#include "font.h"
#include "text.h"
#include "figures.h"
#include "logo/logo.h"

#include "../detail/end.h"
#endif
