#pragma once
// A device context that records every call with its integer arguments, for
// tests.

#include "qDeviceContext.h"

#include <cstdint>
#include <string>
#include <vector>

class VYPLATFORM_API qRecordingContext : public qDeviceContext {
public:
    enum class Kind { Line, Arc, Rectangle, Text, Blit };

    struct Call {
        Kind kind;
        // Line: x1, y1, x2, y2. Arc: cx, cy, r. Rectangle: left, top, right,
        // bottom. Text: x, y, cell height. Blit: x, y, w, h.
        int args[4] = {0, 0, 0, 0};
        float startDeg = 0.0f;   // Arc
        float sweepDeg = 0.0f;   // Arc
        qPen pen;                // Line, Arc, Rectangle
        COLORREF colour = 0;     // Text
        std::string text;        // Text, UTF-8
        // Blit header and a copy of the pixels (h rows of `stride` bytes).
        int bpp = 0;
        int stride = 0;
        bool bottomUp = false;
        std::vector<std::uint8_t> pixels;
        // Caller-owned state at the time of the call.
        bool brushSolid = false;
        COLORREF brushColour = 0;
        bool textOpaque = false;
        COLORREF textBackground = 0;
    };

    void Line(int x1, int y1, int x2, int y2, const qPen& pen) override;
    void Arc(int cx, int cy, int r, float startDeg, float sweepDeg, const qPen& pen) override;
    void Rectangle(int left, int top, int right, int bottom, const qPen& pen) override;
    void Text(int x, int y, const std::string& utf8, int cellHeightPx, COLORREF colour) override;
    void Blit(int x, int y, int w, int h, int bpp, int stride, bool bottomUp,
              const std::uint8_t* pixels) override;

    const std::vector<Call>& Calls() const noexcept { return calls_; }
    void Clear() noexcept { calls_.clear(); }

private:
    // Appends a call of the kind with args a0..a3, the fields that `fill`
    // sets and the caller-owned state; a call that cannot be stored is
    // dropped.
    template <class Fill> void Record(Kind kind, int a0, int a1, int a2, int a3, const Fill& fill) noexcept;

    std::vector<Call> calls_;
};
