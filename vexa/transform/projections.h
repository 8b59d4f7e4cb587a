// Projections of volumes into one 2-D image.
#ifndef VEXA_TRANSFORM_PROJECTIONS_H
#define VEXA_TRANSFORM_PROJECTIONS_H

#include "../image/image.h"

#endif
