// Brings in the transform subsystem: resizing, regions, mirrors and rotations, projections of
// volumes, palette reduction.
#ifndef VEXA_TRANSFORM_TRANSFORM_H
#define VEXA_TRANSFORM_TRANSFORM_H

#include "../detail/begin.h"

#include "methods.h"
#include "resize.h"
#include "geometry.h"
#include "projections.h"
#include "palette.h"

#include "../detail/end.h"
#endif
