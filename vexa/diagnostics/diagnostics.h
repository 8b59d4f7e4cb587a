// Brings in the headers of this subsystem.
#ifndef VEXA_DIAGNOSTICS_DIAGNOSTICS_H
#define VEXA_DIAGNOSTICS_DIAGNOSTICS_H

#include "../detail/begin.h"

#include "../image/image.h"
#include "info.h"
#include "dialog.h"

#include "../detail/end.h"
#endif
