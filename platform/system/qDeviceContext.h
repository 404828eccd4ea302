#pragma once
// The device context that the kit draws into: integer primitives with a pen
// given per call, plus caller-owned state (brush, text background) that the
// primitives read but never change. Implementations: a recording context for
// tests, a raster context over an OpenCV image, and (in the operator's
// program) a context over a QPainter.

#include "VyPlatformExport.h"

#include <cstdint>
#include <string>

// A colour as 0x00BBGGRR: red in the low byte.
using COLORREF = std::uint32_t;

inline constexpr unsigned char GetRValue(COLORREF c) noexcept { return c & 0xFF; }
inline constexpr unsigned char GetGValue(COLORREF c) noexcept { return (c >> 8) & 0xFF; }
inline constexpr unsigned char GetBValue(COLORREF c) noexcept { return (c >> 16) & 0xFF; }
inline constexpr COLORREF RGB(unsigned char r, unsigned char g, unsigned char b) noexcept
{
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}

// A solid pen; width 0 draws 1 pixel wide.
struct qPen {
    unsigned width = 1;
    COLORREF colour = 0;
};

class VYPLATFORM_API qDeviceContext {
public:
    virtual ~qDeviceContext();

    // Straight line from (x1, y1) to (x2, y2), both end pixels drawn.
    virtual void Line(int x1, int y1, int x2, int y2, const qPen& pen) = 0;
    // Arc of the circle of radius r around (cx, cy) from startDeg, sweeping
    // sweepDeg counter-clockwise on screen (y grows downwards); a sweep of 360
    // is the full circle. r <= 0 draws nothing.
    virtual void Arc(int cx, int cy, int r, float startDeg, float sweepDeg, const qPen& pen) = 0;
    // Rectangle outline from (left, top) to (right, bottom); the interior is
    // filled with the context's brush when it has one.
    virtual void Rectangle(int left, int top, int right, int bottom, const qPen& pen) = 0;
    // Text in "Arial", anchored at the top-left of its cell of the given height.
    virtual void Text(int x, int y, const std::string& utf8, int cellHeightPx, COLORREF colour) = 0;
    // Unscaled, clipped copy of w x h pixels of 8, 24 or 32 bits to (x, y).
    // 8 bits go through a grey ramp; the 4th byte of 32 bits is ignored.
    // With bottomUp the first row in memory is the lowest row on the device.
    virtual void Blit(int x, int y, int w, int h, int bpp, int stride, bool bottomUp,
                      const std::uint8_t* pixels) = 0;

    // Caller-owned state.
    void SetBrush(bool solid, COLORREF colour = 0) noexcept { brushSolid_ = solid; brushColour_ = colour; }
    bool HasBrush() const noexcept { return brushSolid_; }
    COLORREF BrushColour() const noexcept { return brushColour_; }
    void SetTextBackground(bool opaque, COLORREF colour = 0) noexcept { textOpaque_ = opaque; textBackground_ = colour; }
    bool TextOpaque() const noexcept { return textOpaque_; }
    COLORREF TextBackground() const noexcept { return textBackground_; }

private:
    bool brushSolid_ = false;
    COLORREF brushColour_ = 0;
    bool textOpaque_ = false;
    COLORREF textBackground_ = 0;
};

using HDC = qDeviceContext*;
