// Brings in the headers of this subsystem.
#ifndef VEXA_TRANSFORM_TRANSFORM_H
#define VEXA_TRANSFORM_TRANSFORM_H

#include "../image/image.h"

#endif
