// Brings in the headers of this subsystem.
#ifndef VEXA_DIAGNOSTICS_DIAGNOSTICS_H
#define VEXA_DIAGNOSTICS_DIAGNOSTICS_H

#include "../image/image.h"

#endif
