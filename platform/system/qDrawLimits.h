#pragma once
// Argument limits and clipping shared by the device-context implementations,
// so that every primitive is safe for any argument values: a backend is only
// handed coordinates, radii, pen widths and cell heights in ranges where its
// fixed-point arithmetic cannot overflow and its loops stay short.

#include "qDeviceContext.h"

#include <algorithm>

namespace vy {

// The widest pen a backend is handed.
inline constexpr int kMaxPenWidth = 32767;
// Line end points within this range go to the backend as they are; beyond it
// the segment is clipped to the device first.
inline constexpr long long kSafeCoordinate = 1LL << 20;
// Arcs of larger radii are skipped: on any practical device they are straight
// lines.
inline constexpr int kMaxRadius = 1 << 20;
// Taller text cells are skipped.
inline constexpr int kMaxCellHeight = 1 << 16;

// The pen's width in pixels: 0 draws 1 pixel wide; capped at kMaxPenWidth.
inline int PenWidth(const qPen& pen) noexcept
{
    if (pen.width == 0) return 1;
    return pen.width > static_cast<unsigned>(kMaxPenWidth) ? kMaxPenWidth : static_cast<int>(pen.width);
}

inline bool InSafeRange(long long v) noexcept
{
    return v >= -kSafeCoordinate && v <= kSafeCoordinate;
}

// Liang-Barsky clip of the segment (x1,y1)-(x2,y2) to [xmin,xmax]x[ymin,ymax].
// Returns false when no part of the segment lies in the box.
inline bool ClipSegment(double& x1, double& y1, double& x2, double& y2, double xmin, double ymin,
                        double xmax, double ymax) noexcept
{
    const double dx = x2 - x1;
    const double dy = y2 - y1;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x1 - xmin, xmax - x1, y1 - ymin, ymax - y1};
    double t0 = 0.0;
    double t1 = 1.0;
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.0) {
            if (q[i] < 0.0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0.0) {
            if (t > t1) return false;
            t0 = std::max(t0, t);
        } else {
            if (t < t0) return false;
            t1 = std::min(t1, t);
        }
    }
    const double sx = x1;
    const double sy = y1;
    x1 = sx + t0 * dx;
    y1 = sy + t0 * dy;
    x2 = sx + t1 * dx;
    y2 = sy + t1 * dy;
    return true;
}

// Bytes in one row of a blit of w pixels of bpp bits, or -1 when the header
// cannot describe rows of a blit (a depth other than 8, 24 or 32 bits, or
// w <= 0).
inline long long BlitRowBytes(int w, int bpp) noexcept
{
    if (w <= 0) return -1;
    switch (bpp) {
    case 8: return static_cast<long long>(w);
    case 24: return 3LL * w;
    case 32: return 4LL * w;
    default: return -1;
    }
}

}  // namespace vy
