#include "qDraw.h"

#include "vyClock.h"
#include "vyText.h"

#include <climits>
#include <cmath>
#include <string>

namespace {

// Coordinates, radii and angles of this magnitude or more draw nothing.
constexpr float kDrawLimit = 1e6f;

bool Drawable(float v)
{
    return std::isfinite(v) && std::fabs(v) < kDrawLimit;
}

template <typename... Values>
bool AllDrawable(Values... values)
{
    return (Drawable(values) && ...);
}

// Truncation toward zero; callers check Drawable first.
int Trunc(float v)
{
    return static_cast<int>(v);
}

// Whether a text at (x, y) of the given size can be drawn: the text's cell
// height, 2 x size, has to fit an int.
bool TextDrawable(HDC deviceContext, float x, float y, unsigned size)
{
    return deviceContext != nullptr && AllDrawable(x, y) && size <= static_cast<unsigned>(INT_MAX / 2);
}

}  // namespace

void qDraw_Line(HDC deviceContext, float x1, float x2, float y1, float y2, unsigned penWidth,
                PENCOLOR colour)
{
    if (deviceContext == nullptr || !AllDrawable(x1, x2, y1, y2)) return;
    try {
        deviceContext->Line(Trunc(x1), Trunc(y1), Trunc(x2), Trunc(y2), qPen{penWidth, colour});
    } catch (...) {
    }
}

void qDraw_Circle(HDC deviceContext, float cx, float cy, float radius, unsigned penWidth,
                  PENCOLOR colour, int fill, PENCOLOR fillColour)
{
    if (deviceContext == nullptr || !AllDrawable(cx, cy, radius)) return;
    try {
        const int x = Trunc(cx);
        const int y = Trunc(cy);
        deviceContext->Arc(x, y, Trunc(radius), 0.0f, 360.0f, qPen{penWidth, colour});
        if (fill == 0) return;
        const qPen fillPen{penWidth, fillColour};
        // Ring radii fall with c, so the first empty ring ends the fill.
        // Subtracting 1 from a float below 1e6 is exact, as it is here.
        for (float c = radius; c > 0.0f; c -= 1.0f) {
            const int ring = Trunc(c) - 2;
            if (ring <= 0) break;
            deviceContext->Arc(x, y, ring, 0.0f, 360.0f, fillPen);
        }
    } catch (...) {
    }
}

void qDraw_Arc(HDC deviceContext, float cx, float cy, float radius, float startDegrees,
               float endDegrees, unsigned penWidth, PENCOLOR colour)
{
    if (deviceContext == nullptr || !AllDrawable(cx, cy, radius, startDegrees, endDegrees)) return;
    try {
        deviceContext->Arc(Trunc(cx), Trunc(cy), Trunc(radius), startDegrees, endDegrees - startDegrees,
                           qPen{penWidth, colour});
    } catch (...) {
    }
}

void qDraw_Rectangle(HDC deviceContext, float x1, float x2, float y1, float y2, unsigned penWidth,
                     PENCOLOR colour, int /*fill*/, PENCOLOR /*fillColour*/)
{
    if (deviceContext == nullptr || !AllDrawable(x1, x2, y1, y2)) return;
    try {
        deviceContext->Rectangle(Trunc(x1), Trunc(y1), Trunc(x2), Trunc(y2), qPen{penWidth, colour});
    } catch (...) {
    }
}

#ifdef TESSEL_SECOND_BUILD

void qDraw_Text(HDC deviceContext, float x, float y, const char16_t* text, unsigned size, PENCOLOR colour)
{
    if (text == nullptr || !TextDrawable(deviceContext, x, y, size)) return;
    try {
        deviceContext->Text(Trunc(x), Trunc(y), vy::Utf16ToUtf8Lenient(text), static_cast<int>(2 * size),
                            colour);
    } catch (...) {
    }
}

#else

void qDraw_Text(HDC deviceContext, float x, float y, const char* text, unsigned size, PENCOLOR colour)
{
    if (text == nullptr || !TextDrawable(deviceContext, x, y, size)) return;
    try {
        deviceContext->Text(Trunc(x), Trunc(y), std::string(text), static_cast<int>(2 * size), colour);
    } catch (...) {
    }
}

#endif

#ifndef TESSEL_SECOND_BUILD

namespace {

// The library's stopwatch. The frequency stays 0 until the first start.
std::int64_t g_clockFrequency = 0;
std::int64_t g_clockStart = 0;

}  // namespace

namespace tessel {

int TicksToMicroseconds(std::int64_t ticks, std::int64_t frequency) noexcept
{
    if (ticks <= 0 || frequency <= 0) return 0;
    __extension__ typedef __int128 Wide;  // ticks x 10^6 needs up to 83 bits
    const Wide micro = static_cast<Wide>(ticks) * 1'000'000 / frequency;
    return micro >= INT_MAX ? INT_MAX : static_cast<int>(micro);
}

}  // namespace tessel

void qStartClock()
{
    g_clockFrequency = vy::ClockFrequency();
    g_clockStart = vy::ClockTicks();
}

int qStopClock(int /*ignored*/)
{
    if (g_clockFrequency == 0) return 0;
    return tessel::TicksToMicroseconds(vy::ClockTicks() - g_clockStart, g_clockFrequency);
}

void qTrueTimingResolution() {}

#endif
