#pragma once
// Drawing primitives for the gauges and shapes, and the microsecond stopwatch.
//
// Coordinates are floats in device pixels, truncated toward zero for the
// device context. A call draws nothing when the context or the text is null,
// or when any coordinate, radius or angle is not finite or has a magnitude of
// 1e6 or more. Each call hands the context its own solid pen (penWidth 0
// draws 1 pixel wide) and leaves the context's brush and text background as
// they are. None of these functions throws.

#include "TesselKitExport.h"
#include "qDeviceContext.h"

#include <cstdint>

// A pen colour, 0x00BBGGRR.
using PENCOLOR = COLORREF;

// Line from (x1, y1) to (x2, y2); note the argument order, both x first.
TESSELKIT_API void qDraw_Line(HDC deviceContext, float x1, float x2, float y1, float y2,
                              unsigned penWidth, PENCOLOR colour);

// Circle outline. With fill non-zero, rings of radius trunc(c) - 2 in
// fillColour for c = radius, radius - 1, ... while c > 0; only rings of a
// positive radius are drawn (radius 5 gives rings 3, 2 and 1).
TESSELKIT_API void qDraw_Circle(HDC deviceContext, float cx, float cy, float radius,
                                unsigned penWidth, PENCOLOR colour, int fill, PENCOLOR fillColour);

// Arc from startDegrees to endDegrees, counter-clockwise on screen (a
// negative difference runs clockwise).
TESSELKIT_API void qDraw_Arc(HDC deviceContext, float cx, float cy, float radius,
                             float startDegrees, float endDegrees, unsigned penWidth, PENCOLOR colour);

// Rectangle outline, filled with whatever brush the context holds. The fill
// arguments are accepted and not used.
TESSELKIT_API void qDraw_Rectangle(HDC deviceContext, float x1, float x2, float y1, float y2,
                                   unsigned penWidth, PENCOLOR colour, int fill, PENCOLOR fillColour);

#ifdef TESSEL_SECOND_BUILD
// Zero-terminated UTF-16 text, converted to UTF-8 with each lone surrogate
// as U+FFFD, then drawn as libTesselKit draws UTF-8 text: a cell 2 x size
// pixels high, anchored at its top-left corner. A size whose cell height
// does not fit an int draws nothing.
TESSELKIT_API void qDraw_Text(HDC deviceContext, float x, float y, const char16_t* text, unsigned size,
                              PENCOLOR colour);
#else
// UTF-8 text whose cell is 2 x size pixels high, anchored at its top-left
// corner. A size whose cell height does not fit an int draws nothing.
TESSELKIT_API void qDraw_Text(HDC deviceContext, float x, float y, const char* text, unsigned size,
                              PENCOLOR colour);
#endif

#ifndef TESSEL_SECOND_BUILD
// One stopwatch for the whole library; a second qStartClock restarts it.
TESSELKIT_API void qStartClock();
// Whole microseconds since the last qStartClock, 0 before the first one,
// saturating at INT_MAX. The argument is ignored.
TESSELKIT_API int qStopClock(int ignored);
// Kept for callers; the stopwatch always runs at full resolution.
TESSELKIT_API void qTrueTimingResolution();

namespace tessel {
// The stopwatch's conversion, exported so that it can be tested on its own:
// whole microseconds (truncated) in `ticks` of a counter running at
// `frequency` ticks per second, saturating at INT_MAX. 0 when ticks or
// frequency is not positive. Exact for every input (128-bit intermediate).
TESSELKIT_API int TicksToMicroseconds(std::int64_t ticks, std::int64_t frequency) noexcept;
}  // namespace tessel
#endif
