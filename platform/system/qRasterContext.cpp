#include "qRasterContext.h"

#include "qDrawLimits.h"
#include "vyText.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

// Every primitive is safe for any argument values: OpenCV is only handed
// coordinates, radii, thicknesses and angles in ranges where its fixed-point
// arithmetic cannot overflow and its loops stay short. Whatever cannot reach
// the canvas is clipped here first or skipped. No exception leaves a
// primitive.

namespace {

using vy::ClipSegment;
using vy::InSafeRange;
using vy::kMaxCellHeight;
using vy::kMaxRadius;
using vy::PenWidth;

// Hershey simplex glyph extents in font units at scale 1: the tallest ASCII
// glyphs ('(', '[', '|', '{') reach 25 units above the baseline and the
// descenders 7 below, so a cell of 32 units holds every ASCII glyph.
constexpr int kFontFace = cv::FONT_HERSHEY_SIMPLEX;
constexpr double kFontAscent = 25.0;
constexpr double kFontCell = 32.0;

cv::Scalar ToScalar(COLORREF colour)
{
    return cv::Scalar(GetBValue(colour), GetGValue(colour), GetRValue(colour));
}

bool Drawable(const cv::Mat& canvas)
{
    return canvas.dims == 2 && !canvas.empty() && canvas.type() == CV_8UC3;
}

// What the Hershey fonts can draw: printable ASCII as it is, and one '?' for
// every other character or ill-formed UTF-8 sequence.
std::string ToFontText(const std::string& utf8)
{
    const std::wstring wide = vy::Utf8ToWideLenient(utf8);
    std::string out;
    out.reserve(wide.size());
    for (const wchar_t c : wide)
        out.push_back(c >= 0x20 && c <= 0x7E ? static_cast<char>(c) : '?');
    return out;
}

long long ClampLL(long long v, long long lo, long long hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

}  // namespace

qRasterContext::qRasterContext(cv::Mat& canvas) : canvas_(canvas) {}

void qRasterContext::Line(int x1, int y1, int x2, int y2, const qPen& pen)
{
    try {
        if (!Drawable(canvas_)) return;
        const int thickness = PenWidth(pen);
        cv::Point p1(x1, y1);
        cv::Point p2(x2, y2);
        if (!InSafeRange(x1) || !InSafeRange(y1) || !InSafeRange(x2) || !InSafeRange(y2)) {
            // Clip to the canvas grown by more than half the pen, so that the
            // visible part is drawn as before and the end caps stay outside.
            const double margin = thickness + 2.0;
            double ax = x1, ay = y1, bx = x2, by = y2;
            if (!ClipSegment(ax, ay, bx, by, -margin, -margin, canvas_.cols - 1 + margin,
                             canvas_.rows - 1 + margin))
                return;
            p1 = cv::Point(static_cast<int>(std::lround(ax)), static_cast<int>(std::lround(ay)));
            p2 = cv::Point(static_cast<int>(std::lround(bx)), static_cast<int>(std::lround(by)));
        }
        cv::line(canvas_, p1, p2, ToScalar(pen.colour), thickness, cv::LINE_8);
    } catch (...) {
    }
}

void qRasterContext::Arc(int cx, int cy, int r, float startDeg, float sweepDeg, const qPen& pen)
{
    try {
        if (!Drawable(canvas_) || r <= 0 || r > kMaxRadius) return;
        if (!std::isfinite(startDeg) || !std::isfinite(sweepDeg)) return;
        const int thickness = PenWidth(pen);
        // Skip arcs whose circle cannot touch the canvas.
        const long long reach = static_cast<long long>(r) + thickness;
        if (cx + reach < 0 || cx - reach >= canvas_.cols || cy + reach < 0 || cy - reach >= canvas_.rows)
            return;

        // Our angles run counter-clockwise on screen, OpenCV's clockwise: the
        // arc from s sweeping w is OpenCV's arc between -s and -(s + w).
        // Angles are first brought near zero so that OpenCV's normalising
        // loops stay short.
        double from = 0.0;
        double to = 360.0;
        if (std::fabs(static_cast<double>(sweepDeg)) < 360.0) {
            const double start = std::fmod(static_cast<double>(startDeg), 360.0);
            from = -start;
            to = -(start + static_cast<double>(sweepDeg));
        }
        cv::ellipse(canvas_, cv::Point(cx, cy), cv::Size(r, r), 0.0, from, to, ToScalar(pen.colour),
                    thickness, cv::LINE_8);
    } catch (...) {
    }
}

void qRasterContext::Rectangle(int left, int top, int right, int bottom, const qPen& pen)
{
    try {
        if (!Drawable(canvas_)) return;
        long long l = left, t = top, r = right, b = bottom;
        if (l > r) std::swap(l, r);
        if (t > b) std::swap(t, b);
        const int thickness = PenWidth(pen);
        // Sides further than this outside the canvas are invisible; pulling
        // them in to the margin changes no visible pixel.
        const long long margin = thickness + 2LL;
        const long long maxX = canvas_.cols - 1 + margin;
        const long long maxY = canvas_.rows - 1 + margin;
        if (r < -margin || l > maxX || b < -margin || t > maxY) return;
        const cv::Point p1(static_cast<int>(ClampLL(l, -margin, maxX)), static_cast<int>(ClampLL(t, -margin, maxY)));
        const cv::Point p2(static_cast<int>(ClampLL(r, -margin, maxX)), static_cast<int>(ClampLL(b, -margin, maxY)));
        if (HasBrush())
            cv::rectangle(canvas_, p1, p2, ToScalar(BrushColour()), cv::FILLED, cv::LINE_8);
        cv::rectangle(canvas_, p1, p2, ToScalar(pen.colour), thickness, cv::LINE_8);
    } catch (...) {
    }
}

void qRasterContext::Text(int x, int y, const std::string& utf8, int cellHeightPx, COLORREF colour)
{
    try {
        if (!Drawable(canvas_) || cellHeightPx <= 0 || cellHeightPx > kMaxCellHeight) return;
        if (!InSafeRange(x) || !InSafeRange(y)) return;
        const std::string text = ToFontText(utf8);
        if (text.empty()) return;

        // Strokes grow with the cell, about as heavy as a regular face. The
        // glyphs are scaled so that their cell plus the stroke fill the cell.
        const int thickness = std::max(1, cellHeightPx / 16);
        // OpenCV's strokes of thickness t > 1 reach (t + 1) / 2 pixels beyond
        // their path on each side; one more pixel absorbs the rounding of the
        // glyph points.
        const int reach = thickness > 1 ? (thickness + 1) / 2 : 0;
        const double scale = std::max(cellHeightPx - 2 - 2 * reach, 1) / kFontCell;

        if (TextOpaque()) {
            // The background covers the text's cell: its advance times the
            // cell height, clipped to the canvas.
            long long width = canvas_.cols + 0LL - x;  // text too long to measure: to the edge
            if (static_cast<double>(text.size()) * kFontCell * scale < 1e9) {
                int baseline = 0;
                width = cv::getTextSize(text, kFontFace, scale, thickness, &baseline).width;
            }
            const long long x0 = std::max<long long>(x, 0);
            const long long y0 = std::max<long long>(y, 0);
            const long long x1 = std::min<long long>(x + width, canvas_.cols);
            const long long y1 = std::min<long long>(y + 0LL + cellHeightPx, canvas_.rows);
            if (x0 < x1 && y0 < y1)
                canvas_(cv::Rect(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
                                 static_cast<int>(y1 - y0)))
                    .setTo(ToScalar(TextBackground()));
        }

        const cv::Point origin(x + reach, y + reach + static_cast<int>(std::lround(kFontAscent * scale)));
        cv::putText(canvas_, text, origin, kFontFace, scale, ToScalar(colour), thickness, cv::LINE_8, false);
    } catch (...) {
    }
}

void qRasterContext::Blit(int x, int y, int w, int h, int bpp, int stride, bool bottomUp,
                          const std::uint8_t* pixels)
{
    try {
        if (!Drawable(canvas_) || pixels == nullptr || h <= 0) return;
        const long long rowBytes = vy::BlitRowBytes(w, bpp);
        if (rowBytes < 0 || stride < rowBytes) return;
        const long long bytesPerPixel = bpp / 8;

        // The part of the block that lands on the canvas, in device pixels.
        const long long x0 = std::max<long long>(x, 0);
        const long long x1 = std::min<long long>(x + static_cast<long long>(w), canvas_.cols);
        const long long y0 = std::max<long long>(y, 0);
        const long long y1 = std::min<long long>(y + static_cast<long long>(h), canvas_.rows);
        if (x0 >= x1 || y0 >= y1) return;
        const int n = static_cast<int>(x1 - x0);
        const long long firstColumnByte = (x0 - x) * bytesPerPixel;

        auto sourceRow = [&](long long deviceRow) {
            const long long row = deviceRow - y;  // 0 .. h-1 from the top
            const long long memoryRow = bottomUp ? h - 1 - row : row;
            return pixels + static_cast<std::ptrdiff_t>(memoryRow * stride + firstColumnByte);
        };

        if (bpp == 24) {
            for (long long dy = y0; dy < y1; ++dy)
                std::memcpy(canvas_.ptr<std::uint8_t>(static_cast<int>(dy)) + x0 * 3, sourceRow(dy),
                            static_cast<std::size_t>(n) * 3);
            return;
        }

        const int sourceType = bpp == 8 ? CV_8UC1 : CV_8UC4;
        const int code = bpp == 8 ? cv::COLOR_GRAY2BGR : cv::COLOR_BGRA2BGR;
        cv::Mat target = canvas_(cv::Rect(static_cast<int>(x0), static_cast<int>(y0), n, static_cast<int>(y1 - y0)));
        if (!bottomUp) {
            // Rows in device order: one conversion of the whole block.
            const cv::Mat source(target.rows, n, sourceType, const_cast<std::uint8_t*>(sourceRow(y0)),
                                 static_cast<std::size_t>(stride));
            cv::cvtColor(source, target, code);
            return;
        }
        for (int i = 0; i < target.rows; ++i) {
            const cv::Mat source(1, n, sourceType, const_cast<std::uint8_t*>(sourceRow(y0 + i)));
            cv::Mat row = target.row(i);
            cv::cvtColor(source, row, code);
        }
    } catch (...) {
    }
}
