// Brings in the filter layer: linear filters and blurs, morphology, colour spaces.
#ifndef VEXA_FILTER_FILTER_H
#define VEXA_FILTER_FILTER_H

#include "../detail/begin.h"

#include "methods.h"
#include "convolve.h"
#include "morphology.h"
#include "colour.h"

#include "../detail/end.h"
#endif
