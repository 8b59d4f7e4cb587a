// The X-free library: every layer below the display, and the reporting path without the dialog.
// Brought in by end.h when the outermost header of a translation unit without the display layer
// closes; <vexa/Vexa> holds the same and adds the display, the dialog and its reporter.
#ifndef VEXA_DETAIL_LIBRARY_H
#define VEXA_DETAIL_LIBRARY_H

#include "begin.h"

#include "../image/image.h"
#include "../image/list.h"
#include "../image/parallel.h"
#include "../image/arithmetic.h"
#include "../image/statistics.h"
#include "../io/io.h"
#include "../transform/transform.h"
#include "../filter/filter.h"
// The drawing layer without the public font arrays (vexa/draw/font.h, <vexa/Vexa>): the font
// lists read the same words from the table, which is quicker to compile.
#include "../draw/sprite.h"
#include "../draw/shapes.h"
#include "../draw/detail/font_lists.h"
#include "../draw/text.h"
#include "../draw/figures.h"
#include "../draw/logo/logo.h"
#include "../diagnostics/info.h"
#include "../diagnostics/report.h"

#include "end.h"
#endif
