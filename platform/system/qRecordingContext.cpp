/*
 * Turns drawing calls into stored entries instead of pixels. Each override hands Record its
 * integer arguments and a lambda; Record builds a local Call, lets the lambda add the fields
 * particular to that kind, then adds the current brush and text background state and appends it to
 * calls_.
 */
#include "qRecordingContext.h"

#include "qDrawLimits.h"

#include <cstddef>
#include <new>
#include <utility>

// Every primitive appends one record. A record that cannot be stored (out of
// memory) is dropped: nothing escapes a drawing call.

template <class Fill>
void qRecordingContext::Record(Kind kind, int a0, int a1, int a2, int a3, const Fill& fill) noexcept
{
    // Covers the fill as well as the push_back, since copying text or pixels can also run out of
    // memory, and an exception leaving this noexcept function would end the program. The entry is
    // built locally, so a failure leaves calls_ unchanged.
    try {
        Call call{};
        call.kind = kind;
        call.args[0] = a0;
        call.args[1] = a1;
        call.args[2] = a2;
        call.args[3] = a3;
        fill(call);
        call.brushSolid = HasBrush();
        call.brushColour = BrushColour();
        call.textOpaque = TextOpaque();
        call.textBackground = TextBackground();
        calls_.push_back(std::move(call));
    } catch (...) {
    }
}

void qRecordingContext::Line(int x1, int y1, int x2, int y2, const qPen& pen)
{
    Record(Kind::Line, x1, y1, x2, y2, [&](Call& call) { call.pen = pen; });
}

void qRecordingContext::Arc(int cx, int cy, int r, float startDeg, float sweepDeg, const qPen& pen)
{
    Record(Kind::Arc, cx, cy, r, 0, [&](Call& call) {
        call.startDeg = startDeg;
        call.sweepDeg = sweepDeg;
        call.pen = pen;
    });
}

void qRecordingContext::Rectangle(int left, int top, int right, int bottom, const qPen& pen)
{
    Record(Kind::Rectangle, left, top, right, bottom, [&](Call& call) { call.pen = pen; });
}

void qRecordingContext::Text(int x, int y, const std::string& utf8, int cellHeightPx, COLORREF colour)
{
    Record(Kind::Text, x, y, cellHeightPx, 0, [&](Call& call) {
        call.colour = colour;
        call.text = utf8;
    });
}

void qRecordingContext::Blit(int x, int y, int w, int h, int bpp, int stride, bool bottomUp,
                             const std::uint8_t* pixels)
{
    Record(Kind::Blit, x, y, w, h, [&](Call& call) {
        call.bpp = bpp;
        call.stride = stride;
        call.bottomUp = bottomUp;
        // The pixels are copied only when the header describes a readable
        // block; otherwise the header alone is kept.
        const long long rowBytes = vy::BlitRowBytes(w, bpp);
        // A positive rowBytes also rules out a zero or negative stride here, so the casts below
        // cannot wrap.
        if (pixels != nullptr && h > 0 && rowBytes > 0 && stride >= rowBytes) {
            // Widened before multiplying, so a large block does not overflow int. Row padding
            // counts, the last row's too: 3 rows with stride 8 copy 24 bytes.
            const auto bytes = static_cast<std::size_t>(h) * static_cast<std::size_t>(stride);
            call.pixels.assign(pixels, pixels + bytes);
        }
    });
}
