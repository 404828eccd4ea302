// The drawing primitives: the calls they make on a device context, the
// arguments they refuse, and what the arc and the filled circle look like on
// a raster canvas.

#include "qDraw.h"
#include "qRasterContext.h"
#include "qRecordingContext.h"

#include <opencv2/core.hpp>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using Kind = qRecordingContext::Kind;

// One recorded call as text, e.g. "Arc(50,50,10 | 0,90) pen 2 0000ff".
std::string Describe(const qRecordingContext::Call& c)
{
    char buffer[256];
    switch (c.kind) {
    case Kind::Line:
        // %06x pads the colour to six digits, so 0x0000FF reads 0000ff and the expected strings
        // can be compared character by character.
        std::snprintf(buffer, sizeof buffer, "Line(%d,%d,%d,%d) pen %u %06x", c.args[0], c.args[1], c.args[2],
                      c.args[3], c.pen.width, c.pen.colour);
        break;
    case Kind::Arc:
        // %g keeps fractions: a sweep of 90 prints as 90 and one of -87.75 as -87.75, so an angle
        // cut to whole degrees would show up.
        std::snprintf(buffer, sizeof buffer, "Arc(%d,%d,%d | %g,%g) pen %u %06x", c.args[0], c.args[1],
                      c.args[2], c.startDeg, c.sweepDeg, c.pen.width, c.pen.colour);
        break;
    case Kind::Rectangle:
        std::snprintf(buffer, sizeof buffer, "Rectangle(%d,%d,%d,%d) pen %u %06x", c.args[0], c.args[1],
                      c.args[2], c.args[3], c.pen.width, c.pen.colour);
        break;
    case Kind::Text:
        std::snprintf(buffer, sizeof buffer, "Text(%d,%d,\"%s\",%d) %06x", c.args[0], c.args[1], c.text.c_str(),
                      c.args[2], c.colour);
        break;
    case Kind::Blit:
        std::snprintf(buffer, sizeof buffer, "Blit");
        break;
    }
    return buffer;
}

// Runs draw on a fresh recording context and returns its calls as text, in the order made. Nothing
// carries over from an earlier run, so an empty result means that this draw made no call.
std::vector<std::string> Recorded(const std::function<void(HDC)>& draw)
{
    qRecordingContext dc;
    draw(&dc);
    std::vector<std::string> out;
    for (const auto& call : dc.Calls())
        out.push_back(Describe(call));
    return out;
}

struct MappingCase {
    const char* what;
    std::function<void(HDC)> draw;
    std::vector<std::string> expected;
};

TEST(Draw, EachPrimitiveMakesTheExpectedContextCalls)
{
    // Rings start at the radius less 2 and step down by 1 until the truncated radius would be 0. A
    // radius of 6.5 gives 4.5, 3.5, 2.5 and 1.5, recorded as 4, 3, 2, 1; a radius of 2.9 gives
    // 0.9, so no ring. An arc's sweep is end minus start: 12.5 - 100.25 = -87.75. INT_MAX / 2 is
    // 1073741823 and doubles to 2147483646; one more doubles to 2147483648, past INT_MAX, and
    // nothing is drawn.
    const MappingCase cases[] = {
        {"line takes both x first", [](HDC dc) { qDraw_Line(dc, 1, 5, 2, 9, 3, 0x0000FF); },
         {"Line(1,2,5,9) pen 3 0000ff"}},
        {"coordinates truncate toward zero",
         [](HDC dc) { qDraw_Line(dc, -0.5f, 2.9f, -1.7f, 999999.9f, 1, 0x00FF00); },
         {"Line(0,-1,2,999999) pen 1 00ff00"}},
        {"arc sweeps from start to end", [](HDC dc) { qDraw_Arc(dc, 50, 50, 10, 0, 90, 2, 0xFF0000); },
         {"Arc(50,50,10 | 0,90) pen 2 ff0000"}},
        {"arc angles stay fractional, backwards is a negative sweep",
         [](HDC dc) { qDraw_Arc(dc, 10.9f, -3.5f, 7.99f, 100.25f, 12.5f, 0, 0x123456); },
         {"Arc(10,-3,7 | 100.25,-87.75) pen 0 123456"}},
        {"filled circle of radius 5: outline, then rings 3, 2, 1 with the fill pen",
         [](HDC dc) { qDraw_Circle(dc, 20, 30, 5.0f, 2, 0x0000FF, 1, 0x00FFFF); },
         {"Arc(20,30,5 | 0,360) pen 2 0000ff", "Arc(20,30,3 | 0,360) pen 2 00ffff",
          "Arc(20,30,2 | 0,360) pen 2 00ffff", "Arc(20,30,1 | 0,360) pen 2 00ffff"}},
        {"fill 0 draws the outline only", [](HDC dc) { qDraw_Circle(dc, 20, 30, 5.0f, 2, 0x0000FF, 0, 0x00FFFF); },
         {"Arc(20,30,5 | 0,360) pen 2 0000ff"}},
        {"any non-zero fill fills; rings follow the fractional radius",
         [](HDC dc) { qDraw_Circle(dc, 20.7f, -30.7f, 6.5f, 1, 0xFFFFFF, -7, 0x000001); },
         {"Arc(20,-30,6 | 0,360) pen 1 ffffff", "Arc(20,-30,4 | 0,360) pen 1 000001",
          "Arc(20,-30,3 | 0,360) pen 1 000001", "Arc(20,-30,2 | 0,360) pen 1 000001",
          "Arc(20,-30,1 | 0,360) pen 1 000001"}},
        {"a filled circle too small for a ring", [](HDC dc) { qDraw_Circle(dc, 0, 0, 2.9f, 1, 0xFF, 1, 0xFF00); },
         {"Arc(0,0,2 | 0,360) pen 1 0000ff"}},
        {"a negative radius goes to the context, with no rings",
         [](HDC dc) { qDraw_Circle(dc, 0, 0, -4.0f, 1, 0xFF, 1, 0xFF00); }, {"Arc(0,0,-4 | 0,360) pen 1 0000ff"}},
        {"rectangle: one call, the fill arguments unused",
         [](HDC dc) { qDraw_Rectangle(dc, 1.5f, 5.5f, 2.5f, 9.5f, 4, 0x00FF00, 1, 0xFF0000); },
         {"Rectangle(1,2,5,9) pen 4 00ff00"}},
        {"text cell is twice the size", [](HDC dc) { qDraw_Text(dc, 3.9f, -4.9f, "h\xC3\xA9", 8, 0xFF00FF); },
         {"Text(3,-4,\"h\xC3\xA9\",16) ff00ff"}},
        {"the largest size whose cell fits an int",
         [](HDC dc) { qDraw_Text(dc, 0, 0, "a", INT_MAX / 2, 0); }, {"Text(0,0,\"a\",2147483646) 000000"}},
        {"a size whose cell does not fit", [](HDC dc) { qDraw_Text(dc, 0, 0, "a", INT_MAX / 2 + 1u, 0); }, {}},
        {"null text", [](HDC dc) { qDraw_Text(dc, 0, 0, nullptr, 8, 0); }, {}},
    };
    for (const MappingCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Recorded(c.draw), c.expected);
    }
}

// Each primitive with its float arguments in an array, so that every one of
// them can be replaced in turn.
struct FloatCall {
    const char* name;
    std::vector<float> valid;
    std::function<void(HDC, const std::vector<float>&)> draw;
};

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. Each lambda must index as many floats as its valid list holds. The circle is
// filled, so a refused argument has to suppress the rings as well as the outline.
const std::vector<FloatCall>& FloatCalls()
{
    static const std::vector<FloatCall> calls = {
        {"Line", {1, 2, 3, 4}, [](HDC dc, const std::vector<float>& a) { qDraw_Line(dc, a[0], a[1], a[2], a[3], 1, 0); }},
        {"Circle", {10, 10, 5},
         [](HDC dc, const std::vector<float>& a) { qDraw_Circle(dc, a[0], a[1], a[2], 1, 0, 1, 0xFF); }},
        {"Arc", {10, 10, 5, 0, 90},
         [](HDC dc, const std::vector<float>& a) { qDraw_Arc(dc, a[0], a[1], a[2], a[3], a[4], 1, 0); }},
        {"Rectangle", {1, 2, 3, 4},
         [](HDC dc, const std::vector<float>& a) { qDraw_Rectangle(dc, a[0], a[1], a[2], a[3], 1, 0, 0, 0); }},
        {"Text", {1, 2}, [](HDC dc, const std::vector<float>& a) { qDraw_Text(dc, a[0], a[1], "t", 8, 0); }},
    };
    return calls;
}

TEST(Draw, NonFiniteOrHugeArgumentsDrawNothing)
{
    // The limit itself is refused: 1e6f is exact in float and must draw nothing. Large finite
    // values matter as much as NaN and the infinities, because converting a float beyond int's
    // range to int is undefined.
    const float refused[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), 1e6f, -1e6f, 1e7f, -3e38f};
    for (const FloatCall& call : FloatCalls()) {
        SCOPED_TRACE(call.name);
        // The unmodified arguments must draw first; otherwise an empty result below would prove
        // nothing.
        ASSERT_FALSE(Recorded([&](HDC dc) { call.draw(dc, call.valid); }).empty());
        for (std::size_t i = 0; i < call.valid.size(); ++i) {
            for (float bad : refused) {
                SCOPED_TRACE(::testing::Message() << "argument " << i << " = " << bad);
                std::vector<float> args = call.valid;
                args[i] = bad;
                EXPECT_EQ(Recorded([&](HDC dc) { call.draw(dc, args); }), std::vector<std::string>{});
            }
            // Just below the limit is still drawn.
            std::vector<float> args = call.valid;
            // This goes into radii and angles as well as coordinates. A negative circle radius
            // still counts as drawn, since its outline reaches the context even though no ring
            // does.
            args[i] = -999999.9f;
            EXPECT_FALSE(Recorded([&](HDC dc) { call.draw(dc, args); }).empty()) << "argument " << i;
        }
    }
}

// Every primitive returns without touching a null context: the calls end
// normally (a child process that dereferenced it would die of a signal).
TEST(DrawDeathTest, ANullContextIsIgnored)
{
    for (const FloatCall& call : FloatCalls()) {
        // The statement runs in a child process, and exit code 0 is reached only if the primitive
        // has returned.
        EXPECT_EXIT(
            {
                call.draw(nullptr, call.valid);
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "")
            << call.name;
    }
}

TEST(Draw, TheCallersBrushAndTextBackgroundStayAsTheyWere)
{
    // Brush and text background get colours that no call below passes, so a primitive that put its
    // own in their place would show.
    qRecordingContext dc;
    dc.SetBrush(true, 0x0000FF);
    dc.SetTextBackground(true, 0x00FF00);
    qDraw_Rectangle(&dc, 0, 10, 0, 10, 1, 0, 0, 0xFF0000);
    qDraw_Text(&dc, 0, 0, "x", 8, 0);
    qDraw_Circle(&dc, 5, 5, 5, 1, 0, 1, 0xFF0000);

    ASSERT_EQ(dc.Calls().size(), 6u);  // rectangle, text, outline and three rings
    for (const auto& call : dc.Calls()) {
        // Checked on each call as well as on the context afterwards: a primitive that changed the
        // brush for its own drawing and then restored it would pass the final checks but fail
        // here.
        EXPECT_TRUE(call.brushSolid);
        EXPECT_EQ(call.brushColour, 0x0000FFu);
        EXPECT_TRUE(call.textOpaque);
        EXPECT_EQ(call.textBackground, 0x00FF00u);
    }
    EXPECT_TRUE(dc.HasBrush());
    EXPECT_EQ(dc.BrushColour(), 0x0000FFu);
    EXPECT_TRUE(dc.TextOpaque());
    EXPECT_EQ(dc.TextBackground(), 0x00FF00u);
}

// True if a pixel in the 5 by 5 window around (cx, cy) is not black, which leaves room for
// rounding in the rasteriser. Nothing clips the window, so its centre must lie at least 2 pixels
// inside the canvas. OpenCV's at takes the row first, hence (y, x).
bool AnySetNear(const cv::Mat& canvas, int cx, int cy)
{
    for (int y = cy - 2; y <= cy + 2; ++y)
        for (int x = cx - 2; x <= cx + 2; ++x)
            if (canvas.at<cv::Vec3b>(y, x) != cv::Vec3b(0, 0, 0))
                return true;
    return false;
}

TEST(DrawOnRaster, TheQuarterArcFromZeroRunsCounterClockwise)
{
    cv::Mat canvas(100, 100, CV_8UC3, cv::Scalar::all(0));
    qRasterContext dc(canvas);
    qDraw_Arc(&dc, 50, 50, 10, 0, 90, 1, 0x0000FF);
    // Rows grow downwards, so counter-clockwise from 0 degrees at (60, 50) leads to 90 degrees at
    // (50, 40), above the centre.
    EXPECT_TRUE(AnySetNear(canvas, 60, 50));
    EXPECT_TRUE(AnySetNear(canvas, 50, 40));
    // The points at 180 and 270 degrees stay blank. A clockwise quarter would light (50, 60)
    // instead of (50, 40).
    EXPECT_FALSE(AnySetNear(canvas, 40, 50));
    EXPECT_FALSE(AnySetNear(canvas, 50, 60));
    // Row 50, column 60 is the start pixel itself. Red is the low byte of 0x0000FF but the last
    // channel of OpenCV's BGR pixel.
    EXPECT_EQ(canvas.at<cv::Vec3b>(50, 60), cv::Vec3b(0, 0, 255));
}

TEST(DrawOnRaster, AFilledHandleLeavesRadiusFourOpen)
{
    // Outline at 5 in the pen colour, rings 3, 2, 1 in the fill colour, and
    // nothing at 4 or at the centre.
    cv::Mat canvas(40, 40, CV_8UC3, cv::Scalar::all(0));
    qRasterContext dc(canvas);
    qDraw_Circle(&dc, 20, 20, 5.0f, 1, 0xFFFFFF, 1, 0x0000FF);
    const cv::Vec3b white(255, 255, 255), red(0, 0, 255), black(0, 0, 0);
    // Coordinates are (row, column), so columns 25, 24 and 23 in row 20 lie at radius 5, 4 and 3
    // to the right of the centre.
    EXPECT_EQ(canvas.at<cv::Vec3b>(20, 25), white);
    EXPECT_EQ(canvas.at<cv::Vec3b>(20, 24), black);
    EXPECT_EQ(canvas.at<cv::Vec3b>(20, 23), red);
    EXPECT_EQ(canvas.at<cv::Vec3b>(20, 17), red);
    EXPECT_EQ(canvas.at<cv::Vec3b>(15, 20), white);
    EXPECT_EQ(canvas.at<cv::Vec3b>(16, 20), black);
    EXPECT_EQ(canvas.at<cv::Vec3b>(20, 20), black);
}

}  // namespace
