#include "qRecordingContext.h"

#include <cstddef>
#include <new>
#include <utility>

namespace {

// Bytes in one row of w pixels of bpp bits, or -1 when the header cannot
// describe rows of a blit (unknown depth, empty or negative size).
long long RowBytes(int w, int bpp)
{
    if (w <= 0) return -1;
    switch (bpp) {
    case 8: return static_cast<long long>(w);
    case 24: return 3LL * w;
    case 32: return 4LL * w;
    default: return -1;
    }
}

}  // namespace

// Every primitive appends one record. A record that cannot be stored (out of
// memory) is dropped: nothing escapes a drawing call.

void qRecordingContext::Line(int x1, int y1, int x2, int y2, const qPen& pen)
{
    try {
        Call call{};
        call.kind = Kind::Line;
        call.args[0] = x1;
        call.args[1] = y1;
        call.args[2] = x2;
        call.args[3] = y2;
        call.pen = pen;
        Record(std::move(call));
    } catch (...) {
    }
}

void qRecordingContext::Arc(int cx, int cy, int r, float startDeg, float sweepDeg, const qPen& pen)
{
    try {
        Call call{};
        call.kind = Kind::Arc;
        call.args[0] = cx;
        call.args[1] = cy;
        call.args[2] = r;
        call.startDeg = startDeg;
        call.sweepDeg = sweepDeg;
        call.pen = pen;
        Record(std::move(call));
    } catch (...) {
    }
}

void qRecordingContext::Rectangle(int left, int top, int right, int bottom, const qPen& pen)
{
    try {
        Call call{};
        call.kind = Kind::Rectangle;
        call.args[0] = left;
        call.args[1] = top;
        call.args[2] = right;
        call.args[3] = bottom;
        call.pen = pen;
        Record(std::move(call));
    } catch (...) {
    }
}

void qRecordingContext::Text(int x, int y, const std::string& utf8, int cellHeightPx, COLORREF colour)
{
    try {
        Call call{};
        call.kind = Kind::Text;
        call.args[0] = x;
        call.args[1] = y;
        call.args[2] = cellHeightPx;
        call.colour = colour;
        call.text = utf8;
        Record(std::move(call));
    } catch (...) {
    }
}

void qRecordingContext::Blit(int x, int y, int w, int h, int bpp, int stride, bool bottomUp,
                             const std::uint8_t* pixels)
{
    try {
        Call call{};
        call.kind = Kind::Blit;
        call.args[0] = x;
        call.args[1] = y;
        call.args[2] = w;
        call.args[3] = h;
        call.bpp = bpp;
        call.stride = stride;
        call.bottomUp = bottomUp;
        // The pixels are copied only when the header describes a readable
        // block; otherwise the header alone is kept.
        const long long rowBytes = RowBytes(w, bpp);
        if (pixels != nullptr && h > 0 && rowBytes > 0 && stride >= rowBytes) {
            const auto bytes = static_cast<std::size_t>(h) * static_cast<std::size_t>(stride);
            call.pixels.assign(pixels, pixels + bytes);
        }
        Record(std::move(call));
    } catch (...) {
    }
}

void qRecordingContext::Record(Call&& call)
{
    call.brushSolid = HasBrush();
    call.brushColour = BrushColour();
    call.textOpaque = TextOpaque();
    call.textBackground = TextBackground();
    calls_.push_back(std::move(call));
}
