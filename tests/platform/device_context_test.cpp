// The device contexts: what the recording context keeps, and what the raster
// context puts on its canvas, checked against OpenCV's own drawing and
// hand-computed pixels.

#include "qRasterContext.h"
#include "qRecordingContext.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using Kind = qRecordingContext::Kind;

// ---------------------------------------------------------------- recording

TEST(RecordingContext, RecordsEveryPrimitiveWithItsArguments)
{
    qRecordingContext dc;
    dc.Line(1, -2, 3, 4, qPen{0, 0x112233});
    dc.Arc(50, 60, 10, 12.5f, -90.25f, qPen{3, 0x0000FF});
    dc.Rectangle(-7, 8, 9, 10, qPen{2, 0xFF0000});
    dc.Text(5, 6, "h\xC3\xA9llo", 16, 0x00FF00);

    const auto& calls = dc.Calls();
    // Fatal on a mismatch, since the indexing below would run past the end of a shorter list.
    ASSERT_EQ(calls.size(), 4u);

    EXPECT_EQ(calls[0].kind, Kind::Line);
    // What args holds depends on the kind: four coordinates for a line or rectangle, centre and
    // radius for an arc, position and cell height for text. Angles, pens, colours and strings sit
    // in fields of their own.
    EXPECT_EQ(std::vector<int>(calls[0].args, calls[0].args + 4), (std::vector<int>{1, -2, 3, 4}));
    EXPECT_EQ(calls[0].pen.width, 0u);
    EXPECT_EQ(calls[0].pen.colour, 0x112233u);

    EXPECT_EQ(calls[1].kind, Kind::Arc);
    EXPECT_EQ(std::vector<int>(calls[1].args, calls[1].args + 3), (std::vector<int>{50, 60, 10}));
    // 12.5 and -90.25 are exact in binary floating point, so the angles can be compared without a
    // tolerance.
    EXPECT_EQ(calls[1].startDeg, 12.5f);
    EXPECT_EQ(calls[1].sweepDeg, -90.25f);
    EXPECT_EQ(calls[1].pen.width, 3u);
    EXPECT_EQ(calls[1].pen.colour, 0x0000FFu);

    EXPECT_EQ(calls[2].kind, Kind::Rectangle);
    EXPECT_EQ(std::vector<int>(calls[2].args, calls[2].args + 4), (std::vector<int>{-7, 8, 9, 10}));
    EXPECT_EQ(calls[2].pen.width, 2u);
    EXPECT_EQ(calls[2].pen.colour, 0xFF0000u);

    EXPECT_EQ(calls[3].kind, Kind::Text);
    EXPECT_EQ(std::vector<int>(calls[3].args, calls[3].args + 3), (std::vector<int>{5, 6, 16}));
    // The two UTF-8 bytes of the é must come back untouched. The recorder keeps the caller's
    // string, while the raster context replaces such characters when it draws.
    EXPECT_EQ(calls[3].text, "h\xC3\xA9llo");
    EXPECT_EQ(calls[3].colour, 0x00FF00u);

    dc.Clear();
    EXPECT_TRUE(dc.Calls().empty());
}

// Each record carries the brush and text background that were in force when it was made. The
// setters add no record themselves: four setter calls and four drawing calls leave four entries.
TEST(RecordingContext, StampsTheCallersStateAndNeverChangesIt)
{
    qRecordingContext dc;
    EXPECT_FALSE(dc.HasBrush());
    EXPECT_FALSE(dc.TextOpaque());

    dc.Rectangle(0, 0, 5, 5, qPen{});
    dc.SetBrush(true, 0x00AA00);
    dc.Rectangle(0, 0, 5, 5, qPen{});
    dc.SetTextBackground(true, 0x0000BB);
    dc.Text(0, 0, "a", 10, 0);
    dc.SetBrush(false);
    dc.SetTextBackground(false);
    dc.Text(0, 0, "b", 10, 0);

    const auto& calls = dc.Calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_FALSE(calls[0].brushSolid);
    // Read after the later SetBrush(false), so a record that looked up the live state instead of
    // its own copy would fail here.
    EXPECT_TRUE(calls[1].brushSolid);
    EXPECT_EQ(calls[1].brushColour, 0x00AA00u);
    EXPECT_FALSE(calls[1].textOpaque);
    EXPECT_TRUE(calls[2].brushSolid);
    EXPECT_TRUE(calls[2].textOpaque);
    EXPECT_EQ(calls[2].textBackground, 0x0000BBu);
    EXPECT_FALSE(calls[3].brushSolid);
    EXPECT_FALSE(calls[3].textOpaque);

    // Drawing left the state where the caller put it.
    EXPECT_FALSE(dc.HasBrush());
    EXPECT_FALSE(dc.TextOpaque());
}

TEST(RecordingContext, BlitKeepsItsHeaderAndACopyOfThePixels)
{
    // Two rows of 3 pixels at 24 bits, padded to a stride of 12 bytes.
    std::vector<std::uint8_t> source(24);
    // The bytes run from 10 to 33, all different and none zero, so the buffer wiped with zeros
    // below cannot match the original by chance.
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<std::uint8_t>(10 + i);
    const std::vector<std::uint8_t> original = source;

    qRecordingContext dc;
    dc.Blit(-4, 7, 3, 2, 24, 12, true, source.data());
    source.assign(source.size(), 0);  // the record must not point at the caller's buffer

    ASSERT_EQ(dc.Calls().size(), 1u);
    const auto& call = dc.Calls()[0];
    EXPECT_EQ(call.kind, Kind::Blit);
    // The negative x is kept as passed: the recorder does not clip, as it has no canvas to clip
    // to.
    EXPECT_EQ(std::vector<int>(call.args, call.args + 4), (std::vector<int>{-4, 7, 3, 2}));
    EXPECT_EQ(call.bpp, 24);
    EXPECT_EQ(call.stride, 12);
    EXPECT_TRUE(call.bottomUp);
    // Compares all 24 bytes, stride times height, so the 3 padding bytes after each 9-byte row are
    // part of the copy.
    EXPECT_EQ(call.pixels, original);
}

// A block that cannot be read still leaves one record, so a caller can see that the call was made,
// but no pixel byte is copied.
TEST(RecordingContext, BlitWithAnUnreadableHeaderKeepsTheHeaderOnly)
{
    const std::vector<std::uint8_t> buffer(64, 7);
    struct Case {
        const char* what;
        int w, h, bpp, stride;
        const std::uint8_t* pixels;
    };
    // Each case breaks one condition and keeps the others valid. Four pixels at 32 bits need 16
    // bytes, so a stride of 15 is one short, while the 16-bit case has a sufficient stride and
    // fails on its depth alone.
    const Case cases[] = {
        {"null pixels", 2, 2, 8, 2, nullptr},
        {"16 bits", 2, 2, 16, 4, buffer.data()},
        {"stride shorter than a row", 4, 2, 32, 15, buffer.data()},
        {"no width", 0, 2, 8, 4, buffer.data()},
        {"negative height", 2, -1, 8, 4, buffer.data()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qRecordingContext dc;
        dc.Blit(1, 2, c.w, c.h, c.bpp, c.stride, false, c.pixels);
        ASSERT_EQ(dc.Calls().size(), 1u);
        EXPECT_EQ(dc.Calls()[0].bpp, c.bpp);
        EXPECT_EQ(dc.Calls()[0].stride, c.stride);
        EXPECT_TRUE(dc.Calls()[0].pixels.empty());
    }
}

// ------------------------------------------------------------------- raster

const cv::Vec3b kBlack(0, 0, 0);

// Both images must have the same size and type. countNonZero takes a single channel only, hence
// the reshape, and the result therefore counts channel values, not pixels: one white pixel against
// a black one gives 3.
int CountDifferent(const cv::Mat& a, const cv::Mat& b)
{
    cv::Mat diff;
    cv::absdiff(a, b, diff);
    return cv::countNonZero(diff.reshape(1));
}

// Lists the pixels with any channel other than zero, row by row. Requires a CV_8UC3 canvas,
// because at<cv::Vec3b> reads three bytes per pixel.
std::vector<cv::Point> SetPixels(const cv::Mat& canvas)
{
    std::vector<cv::Point> points;
    for (int y = 0; y < canvas.rows; ++y)
        for (int x = 0; x < canvas.cols; ++x)
            if (canvas.at<cv::Vec3b>(y, x) != kBlack)
                points.emplace_back(x, y);
    return points;
}

// Whether any pixel within `radius` (Chebyshev) of p is set.
bool AnySetNear(const cv::Mat& canvas, cv::Point p, int radius = 2)
{
    // The default radius of 2 searches a 5 x 5 square. Positions off the canvas are skipped before
    // they are read, so p may lie at or beyond an edge.
    for (int y = p.y - radius; y <= p.y + radius; ++y)
        for (int x = p.x - radius; x <= p.x + radius; ++x)
            if (x >= 0 && y >= 0 && x < canvas.cols && y < canvas.rows && canvas.at<cv::Vec3b>(y, x) != kBlack)
                return true;
    return false;
}

// Members are initialised in the order they are declared, so canvas has to stay above dc, which is
// built from it. The tests clear with setTo, which writes into the existing pixels instead of
// allocating a new image.
class RasterContext : public ::testing::Test {
protected:
    cv::Mat canvas{100, 100, CV_8UC3, cv::Scalar::all(0)};
    qRasterContext dc{canvas};

    cv::Mat Blank() const { return cv::Mat(canvas.size(), CV_8UC3, cv::Scalar::all(0)); }
};

TEST_F(RasterContext, LinesMatchOpenCVAndIncludeBothEndPixels)
{
    struct Case {
        int x1, y1, x2, y2;
        unsigned width;
    };
    // The last case has both ends off the canvas: it enters the left edge at (0,55) and leaves
    // through the bottom near x = 29, so only the middle part can be compared.
    const Case cases[] = {
        {10, 20, 70, 20, 1},   // horizontal
        {30, 5, 30, 90, 1},    // vertical
        {5, 5, 60, 60, 1},     // diagonal
        {80, 10, 20, 35, 1},   // shallow, right to left
        {12, 90, 17, 3, 1},    // steep, bottom to top
        {40, 40, 40, 40, 1},   // a single pixel
        {10, 50, 90, 55, 0},   // width 0 draws as 1
        {10, 50, 90, 75, 4},   // a wide pen
        {-30, 10, 50, 130, 1}, // crossing two edges
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2 << " w"
                                          << c.width);
        canvas.setTo(cv::Scalar::all(0));
        dc.Line(c.x1, c.y1, c.x2, c.y2, qPen{c.width, 0xFFFFFF});
        cv::Mat oracle = Blank();
        // cv::line requires a positive thickness, so the oracle maps width 0 to 1 itself. LINE_8
        // has no antialiasing, which is what makes an exact comparison possible.
        cv::line(oracle, {c.x1, c.y1}, {c.x2, c.y2}, cv::Scalar::all(255), c.width == 0 ? 1 : int(c.width),
                 cv::LINE_8);
        EXPECT_EQ(CountDifferent(canvas, oracle), 0);
        const cv::Rect inside(0, 0, canvas.cols, canvas.rows);
        // An end point is read only if it is on the canvas, since at() does not promise a bounds
        // check in release builds. contains() excludes x = 100 and y = 100.
        if (inside.contains({c.x1, c.y1})) {
            EXPECT_NE(canvas.at<cv::Vec3b>(c.y1, c.x1), kBlack);
        }
        if (inside.contains({c.x2, c.y2})) {
            EXPECT_NE(canvas.at<cv::Vec3b>(c.y2, c.x2), kBlack);
        }
    }
}

TEST_F(RasterContext, ColourRefBytesLandAsBgr)
{
    struct Case {
        COLORREF colour;
        cv::Vec3b bgr;
    };
    const Case cases[] = {
        {0x0000FF, {0, 0, 255}},         // red is the low byte
        {0x00FF00, {0, 255, 0}},
        {0xFF0000, {255, 0, 0}},
        {0x102030, {0x10, 0x20, 0x30}},  // 0x00BBGGRR
        {0xAB0000FF, {0, 0, 255}},       // the top byte is not a colour
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.colour);
        // A line of zero length sets the single pixel at x 3, y 4, which at() addresses as row 4,
        // column 3. The canvas is not cleared between cases, so each colour must overwrite the one
        // before.
        dc.Line(3, 4, 3, 4, qPen{1, c.colour});
        EXPECT_EQ(canvas.at<cv::Vec3b>(4, 3), c.bgr);
    }
}

TEST_F(RasterContext, ArcsRunCounterClockwiseOnScreen)
{
    // Each quarter from the given start lies in one quadrant of the screen,
    // where y grows downwards: 0..90 is up and to the right.
    struct Case {
        float start;
        cv::Point from, to;  // end points of a quarter of radius 20 around (50,50)
        int sx, sy;          // signs of x - 50 and y - 50 on the arc
    };
    const Case cases[] = {
        {0, {70, 50}, {50, 30}, +1, -1},
        {90, {50, 30}, {30, 50}, -1, -1},
        {180, {30, 50}, {50, 70}, -1, +1},
        {270, {50, 70}, {70, 50}, +1, +1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        canvas.setTo(cv::Scalar::all(0));
        dc.Arc(50, 50, 20, c.start, 90.0f, qPen{1, 0xFFFFFF});
        EXPECT_TRUE(AnySetNear(canvas, c.from));
        EXPECT_TRUE(AnySetNear(canvas, c.to));
        const std::vector<cv::Point> set = SetPixels(canvas);
        ASSERT_FALSE(set.empty());
        for (const cv::Point& p : set) {
            const double distance = std::hypot(p.x - 50.0, p.y - 50.0);
            // Pixel centres lie on a grid and cannot all be exactly 20 away, so the distance may
            // be off by up to 1.5.
            EXPECT_NEAR(distance, 20.0, 1.5) << p;
            // The -1 lets rounding cross an axis by one pixel. For the quarter from 0 it allows x
            // down to 49 and y up to 51.
            EXPECT_GE((p.x - 50) * c.sx, -1) << p;
            EXPECT_GE((p.y - 50) * c.sy, -1) << p;
        }

        // The same quarter swept backwards, and with the start a turn later.
        const cv::Mat forwards = canvas.clone();
        // The picture kept for comparison has to be a clone: copying a cv::Mat shares its pixels,
        // and this clear would then blank both. For the quarter from 0, the calls below sweep from
        // 90 back to 0 and from 360 on to 450.
        canvas.setTo(cv::Scalar::all(0));
        dc.Arc(50, 50, 20, c.start + 90.0f, -90.0f, qPen{1, 0xFFFFFF});
        EXPECT_EQ(CountDifferent(canvas, forwards), 0);
        canvas.setTo(cv::Scalar::all(0));
        dc.Arc(50, 50, 20, c.start + 360.0f, 90.0f, qPen{1, 0xFFFFFF});
        EXPECT_EQ(CountDifferent(canvas, forwards), 0);
    }
}

TEST_F(RasterContext, TheQuarterFromZeroOfRadiusTenGoesRightThenUp)
{
    // The arc starts at (60,50) and ends at (50,40), because up on screen means a smaller y. An
    // arc running the wrong way would end at (50,60), which is checked to be empty along with
    // (40,50).
    dc.Arc(50, 50, 10, 0.0f, 90.0f, qPen{1, 0x0000FF});
    EXPECT_TRUE(AnySetNear(canvas, {60, 50}));
    EXPECT_TRUE(AnySetNear(canvas, {50, 40}));
    EXPECT_FALSE(AnySetNear(canvas, {40, 50}));
    EXPECT_FALSE(AnySetNear(canvas, {50, 60}));
    for (const cv::Point& p : SetPixels(canvas))
        EXPECT_EQ(canvas.at<cv::Vec3b>(p), cv::Vec3b(0, 0, 255)) << p;
}

TEST_F(RasterContext, FullTurnsAndEmptyRadii)
{
    dc.Arc(50, 50, 15, 0.0f, 360.0f, qPen{1, 0xFFFFFF});
    const cv::Mat full = canvas.clone();
    for (cv::Point p : {cv::Point(65, 50), cv::Point(50, 35), cv::Point(35, 50), cv::Point(50, 65)})
        EXPECT_TRUE(AnySetNear(full, p, 1)) << p;
    for (const cv::Point& p : SetPixels(full))
        EXPECT_NEAR(std::hypot(p.x - 50.0, p.y - 50.0), 15.0, 1.5) << p;

    // A sweep of a whole turn or more, in either direction, is one full circle, so neither the
    // start at 37 degrees nor the extra turns may change a pixel.
    for (float sweep : {-360.0f, 720.0f, 1e9f}) {
        SCOPED_TRACE(sweep);
        canvas.setTo(cv::Scalar::all(0));
        dc.Arc(50, 50, 15, 37.0f, sweep, qPen{1, 0xFFFFFF});
        EXPECT_EQ(CountDifferent(canvas, full), 0);
    }

    canvas.setTo(cv::Scalar::all(0));
    // A radius of zero or less draws nothing. INT_MIN is included because its negation does not
    // fit an int. The single check after the loop covers all three calls.
    for (int r : {0, -5, INT_MIN})
        dc.Arc(50, 50, r, 0.0f, 360.0f, qPen{1, 0xFFFFFF});
    EXPECT_EQ(cv::countNonZero(canvas.reshape(1)), 0);
}

// Expected canvas for a rectangle outline of width 1 from (l,t) to (r,b),
// with the interior in `fill` when given, computed pixel by pixel.
cv::Mat ExpectedRectangle(cv::Size size, int l, int t, int r, int b, cv::Vec3b pen, const cv::Vec3b* fill)
{
    // Unlike a cv::Rect, r and b belong to the rectangle. Walking the canvas instead of the
    // rectangle makes clipping automatic and keeps huge coordinates cheap: for (-50,10) to
    // (50,200) only the top side at y = 10 and the right side at x = 50 show.
    cv::Mat expected(size, CV_8UC3, cv::Scalar::all(0));
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x) {
            const bool inX = x >= l && x <= r;
            const bool inY = y >= t && y <= b;
            if (!inX || !inY) continue;
            if (x == l || x == r || y == t || y == b)
                expected.at<cv::Vec3b>(y, x) = pen;
            else if (fill)
                expected.at<cv::Vec3b>(y, x) = *fill;
        }
    return expected;
}

TEST_F(RasterContext, RectanglesFillWithTheBrushThenOutlineWithThePen)
{
    const cv::Vec3b red(0, 0, 255);
    const cv::Vec3b green(0, 255, 0);
    struct Case {
        int l, t, r, b;      // as passed
        int el, et, er, eb;  // the rectangle they describe
    };
    // In the last case only a corner is visible: the left side at x = 90 in rows 0 to 5 and the
    // bottom side at y = 5 in columns 90 to 99.
    const Case cases[] = {
        {10, 20, 30, 40, 10, 20, 30, 40},
        {30, 40, 10, 20, 10, 20, 30, 40},             // corners given the other way round
        {-50, 10, 50, 200, -50, 10, 50, 200},         // left and bottom sides off the canvas
        {90, -2000000000, 2000000000, 5, 90, -2000000000, 2000000000, 5},
    };
    // The pass with the brush on comes last on purpose of order: the state checks after the loop
    // and the final rectangle rely on a solid green brush.
    for (bool brush : {false, true}) {
        dc.SetBrush(brush, 0x00FF00);
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << "brush " << brush << " " << c.l << "," << c.t << "," << c.r
                                              << "," << c.b);
            canvas.setTo(cv::Scalar::all(0));
            dc.Rectangle(c.l, c.t, c.r, c.b, qPen{1, 0x0000FF});
            // With the brush off the fill is null, so the interior is expected to keep the black
            // of the cleared canvas.
            const cv::Mat expected =
                ExpectedRectangle(canvas.size(), c.el, c.et, c.er, c.eb, red, brush ? &green : nullptr);
            EXPECT_EQ(CountDifferent(canvas, expected), 0);
        }
    }
    // The brush is the caller's: drawing did not change it.
    EXPECT_TRUE(dc.HasBrush());
    EXPECT_EQ(dc.BrushColour(), 0x00FF00u);

    // A rectangle around the whole int range shows only its interior.
    canvas.setTo(cv::Scalar::all(0));
    // All four sides are far off the canvas, and even the widest pen must not bring them into
    // view. UINT_MAX does not fit the int that cv::line takes as thickness.
    dc.Rectangle(INT_MIN, INT_MIN, INT_MAX, INT_MAX, qPen{UINT_MAX, 0x0000FF});
    EXPECT_EQ(CountDifferent(canvas, cv::Mat(canvas.size(), CV_8UC3, cv::Scalar(green))), 0);
}

// Bounds the pixels that are not black, going through grey because boundingRect wants a single
// channel. A blank canvas gives an empty rectangle, which the caller has to rule out first.
cv::Rect InkBox(const cv::Mat& canvas)
{
    cv::Mat grey;
    cv::cvtColor(canvas, grey, cv::COLOR_BGR2GRAY);
    return cv::boundingRect(grey);
}

TEST_F(RasterContext, TextFillsItsCellFromTheTopLeftCorner)
{
    // Glyph shapes are the font's; the ink must stay in the cell and use a
    // good part of its height, whatever the size.
    for (int cell : {8, 16, 33, 64}) {
        SCOPED_TRACE(cell);
        // The size is 200 rows by 400 columns. The largest cell ends at row 84, so ink spilling
        // below it would still land on the canvas and be seen.
        cv::Mat big(200, 400, CV_8UC3, cv::Scalar::all(0));
        qRasterContext bigDc(big);
        bigDc.Text(10, 20, "Ag|([j", cell, 0xFFFFFF);
        const cv::Rect ink = InkBox(big);
        ASSERT_GT(ink.area(), 0);
        EXPECT_GE(ink.x, 10);
        EXPECT_GE(ink.y, 20);
        // y + height is one past the last inked row, so equality is allowed: a 16-pixel cell
        // covers rows 20 to 35.
        EXPECT_LE(ink.y + ink.height, 20 + cell);
        // Integer division rounds the limit down: a cell of 33 needs at least 24 rows of ink.
        EXPECT_GE(ink.height, cell * 3 / 4);
    }
}

TEST_F(RasterContext, TextDrawsEveryOtherCharacterAsAQuestionMark)
{
    dc.Text(2, 10, "a\xC3\xA9\xFF" "b\x01", 20, 0xFFFFFF);  // é, a stray byte, a control
    const cv::Mat drawn = canvas.clone();
    canvas.setTo(cv::Scalar::all(0));
    dc.Text(2, 10, "a??b?", 20, 0xFFFFFF);
    // Guards against a false pass, as two blank canvases would also be equal.
    EXPECT_GT(cv::countNonZero(drawn.reshape(1)), 0);
    EXPECT_EQ(CountDifferent(canvas, drawn), 0);
}

TEST_F(RasterContext, TextBackgroundIsTransparentUnlessMadeOpaque)
{
    dc.Text(20, 30, "a", 20, 0xFFFFFF);
    EXPECT_EQ(canvas.at<cv::Vec3b>(30, 20), kBlack);  // the cell's corner, above the small a

    canvas.setTo(cv::Scalar::all(0));
    dc.SetTextBackground(true, 0xFF0000);
    // A height of 20 at y = 30 makes the cell rows 30 to 49, and the opaque background must fill
    // exactly from its top-left corner. at() takes the row first, so (30, 20) is that corner.
    dc.Text(20, 30, "a", 20, 0xFFFFFF);
    const cv::Vec3b blue(255, 0, 0);
    EXPECT_EQ(canvas.at<cv::Vec3b>(30, 20), blue);
    EXPECT_EQ(canvas.at<cv::Vec3b>(49, 20), blue);     // last row of the cell
    EXPECT_EQ(canvas.at<cv::Vec3b>(50, 20), kBlack);   // below it
    EXPECT_EQ(canvas.at<cv::Vec3b>(30, 19), kBlack);   // left of it
    EXPECT_TRUE(dc.TextOpaque());
}

TEST_F(RasterContext, TextWithoutAnythingToDrawLeavesTheCanvas)
{
    dc.Text(10, 10, "", 20, 0xFFFFFF);
    dc.Text(10, 10, "abc", 0, 0xFFFFFF);
    // A negative height is not read as its magnitude; like zero, it draws nothing.
    dc.Text(10, 10, "abc", -16, 0xFFFFFF);
    EXPECT_EQ(cv::countNonZero(canvas.reshape(1)), 0);
}

// A w x h source of distinct pixels with `pad` bytes of 0xEE after each row.
std::vector<std::uint8_t> BlitSource(int w, int h, int bpp, int pad)
{
    // For 7 pixels at 24 bits and a pad of 3 the stride is 21 + 3 = 24. Rows start 40 apart in
    // value, so bytes stay distinct while a row has at most 40 of them. With 5 rows of 28 bytes
    // the largest value is 188, below the 0xEE of the padding.
    const int stride = w * bpp / 8 + pad;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stride) * h, 0xEE);
    for (int row = 0; row < h; ++row)
        for (int i = 0; i < w * bpp / 8; ++i)
            bytes[static_cast<std::size_t>(row) * stride + i] = static_cast<std::uint8_t>(row * 40 + i + 1);
    return bytes;
}

// What memory row `row`, column `col` shows as on the device.
cv::Vec3b SourcePixel(const std::vector<std::uint8_t>& bytes, int stride, int bpp, int row, int col)
{
    const std::uint8_t* p = bytes.data() + static_cast<std::size_t>(row) * stride + col * (bpp / 8);
    // An 8-bit pixel is a grey level repeated in the three channels. Deeper pixels are already
    // stored blue first, and the fourth byte of a 32-bit one is ignored.
    if (bpp == 8) return cv::Vec3b(p[0], p[0], p[0]);
    return cv::Vec3b(p[0], p[1], p[2]);
}

TEST(RasterContextBlit, CopiesUnscaledInEitherRowOrderClippedToTheCanvas)
{
    const cv::Vec3b marker(1, 2, 3);
    constexpr int W = 20, H = 16, w = 7, h = 5, pad = 3;
    // One placement fits whole, two hang over opposite corners, and three lie just outside an edge
    // and must copy nothing. At (-3,-2) only source columns 3 to 6 and device rows 2 to 4 remain.
    const cv::Point placements[] = {{5, 7}, {-3, -2}, {W - 4, H - 3}, {-w, 0}, {W, 4}, {0, H}};
    for (int bpp : {8, 24, 32}) {
        const std::vector<std::uint8_t> source = BlitSource(w, h, bpp, pad);
        // Gives 10, 24 and 31 bytes for the three depths. Two of these are not multiples of 4, so
        // the stride has to be used as passed and not recomputed from the width.
        const int stride = w * bpp / 8 + pad;
        for (bool bottomUp : {false, true}) {
            for (const cv::Point& at : placements) {
                SCOPED_TRACE(::testing::Message() << bpp << " bpp, bottomUp " << bottomUp << " at " << at);
                cv::Mat canvas(H, W, CV_8UC3, cv::Scalar(marker));
                qRasterContext dc(canvas);
                dc.Blit(at.x, at.y, w, h, bpp, stride, bottomUp, source.data());

                cv::Mat expected(H, W, CV_8UC3, cv::Scalar(marker));
                // Goes from each canvas pixel back to its source pixel, so the expected picture
                // needs no clipping arithmetic of its own.
                for (int y = 0; y < H; ++y)
                    for (int x = 0; x < W; ++x) {
                        const int deviceRow = y - at.y;
                        const int col = x - at.x;
                        if (deviceRow < 0 || deviceRow >= h || col < 0 || col >= w) continue;
                        // Bottom-up data holds the lowest row first. With y = -2, canvas row 1 is
                        // device row 3, which reads memory row 5 - 1 - 3 = 1.
                        const int memoryRow = bottomUp ? h - 1 - deviceRow : deviceRow;
                        expected.at<cv::Vec3b>(y, x) = SourcePixel(source, stride, bpp, memoryRow, col);
                    }
                EXPECT_EQ(CountDifferent(canvas, expected), 0);
            }
        }
    }
}

TEST(RasterContextBlit, IgnoresBlocksItCannotRead)
{
    const std::vector<std::uint8_t> buffer(256, 200);
    struct Case {
        const char* what;
        int x, y, w, h, bpp, stride;
        const std::uint8_t* pixels;
    };
    // The first six blocks have an unusable header or pointer. The last three are well formed but
    // lie wholly off the canvas, at positions where a sum in int could overflow: INT_MAX - 2 + 4
    // is 2 beyond the largest int.
    const Case cases[] = {
        {"null pixels", 0, 0, 4, 4, 24, 12, nullptr},
        {"16 bits", 0, 0, 4, 4, 16, 8, buffer.data()},
        {"stride shorter than a row", 0, 0, 4, 4, 24, 11, buffer.data()},
        {"negative stride", 0, 0, 4, 4, 8, -4, buffer.data()},
        {"no width", 0, 0, 0, 4, 8, 4, buffer.data()},
        {"negative height", 0, 0, 4, -4, 8, 4, buffer.data()},
        {"x + w beyond int", INT_MAX - 2, 0, 4, 4, 8, 4, buffer.data()},
        {"y + h beyond int", 0, INT_MAX - 2, 4, 4, 8, 4, buffer.data()},
        {"far to the left", INT_MIN, INT_MIN, 4, 4, 8, 4, buffer.data()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cv::Mat canvas(10, 10, CV_8UC3, cv::Scalar::all(0));
        qRasterContext dc(canvas);
        dc.Blit(c.x, c.y, c.w, c.h, c.bpp, c.stride, false, c.pixels);
        EXPECT_EQ(cv::countNonZero(canvas.reshape(1)), 0);
    }
}

TEST_F(RasterContext, LinesFarOutsideIntRangeAreClippedToTheCanvas)
{
    // The horizontal extent is 2^32 - 1, which does not fit an int, so the difference of the ends
    // cannot be taken in that type.
    dc.Line(INT_MIN, 50, INT_MAX, 50, qPen{1, 0xFFFFFF});
    for (const cv::Point& p : SetPixels(canvas))
        EXPECT_EQ(p.y, 50) << p;
    // White sets three channels per pixel, so 300 values mean that the row is covered from edge to
    // edge.
    EXPECT_EQ(cv::countNonZero(canvas.row(50).reshape(1)), 3 * canvas.cols);

    canvas.setTo(cv::Scalar::all(0));
    dc.Line(INT_MIN, INT_MIN, INT_MAX, INT_MAX, qPen{1, 0xFFFFFF});
    // This diagonal follows x = y across the canvas. One pixel of slack allows for rounding when
    // clipping, and the count per row shows that the line has no gaps.
    std::vector<int> perRow(canvas.rows, 0);
    for (const cv::Point& p : SetPixels(canvas)) {
        EXPECT_LE(std::abs(p.x - p.y), 1) << p;
        ++perRow[p.y];
    }
    for (int y = 0; y < canvas.rows; ++y)
        EXPECT_GT(perRow[y], 0) << "row " << y;

    canvas.setTo(cv::Scalar::all(0));
    // x moves by only 5 over the whole height, so the line stays at the far left, and the widest
    // pen must not make it reach the canvas.
    dc.Line(INT_MIN, INT_MIN, INT_MIN + 5, INT_MAX, qPen{UINT_MAX, 0xFFFFFF});  // left of the canvas
    dc.Line(INT_MAX, 0, INT_MAX, 99, qPen{1, 0xFFFFFF});
    EXPECT_EQ(cv::countNonZero(canvas.reshape(1)), 0);
}

TEST_F(RasterContext, ExtremeArgumentsFinishWithoutTouchingMemoryOutsideTheCanvas)
{
    // Under the sanitizer build these also prove there is no overflow; a
    // normalising loop over a huge angle would never return.
    const int ints[] = {INT_MIN, -1000000, -1, 0, 99, 1000000, INT_MAX};
    // Converting NaN, an infinity or 1e30 to int is undefined, so such angles must be dealt with
    // before any conversion. 123456.7 is an ordinary value that still holds 342 full turns.
    const float angles[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), 1e30f, -1e30f, 123456.7f};
    const qPen pens[] = {qPen{UINT_MAX, 0xFFFFFF}, qPen{1, 0xFFFFFF}};
    // Each pair is used as coordinates and, in some calls, as radius or cell height, so extreme
    // positions meet extreme sizes under both pens.
    for (int a : ints)
        for (int b : ints)
            for (const qPen& pen : pens) {
                dc.Line(a, b, b, a, pen);
                dc.Arc(a, b, 30, 0.0f, 360.0f, pen);
                dc.Arc(50, 50, a, 10.0f, 200.0f, pen);
                dc.Arc(a, 50, b, 10.0f, 200.0f, pen);
                dc.Rectangle(a, b, b, a, pen);
                dc.Text(a, b, "Wide", 40, 0xFFFFFF);
                dc.Text(10, 10, "W", a, 0xFFFFFF);
            }
    for (float s : angles)
        for (float w : angles)
            dc.Arc(50, 50, 30, s, w, qPen{3, 0xFFFFFF});
    // No pixel is checked here; the test passes if every call returns without a crash or a
    // sanitizer report.
    SUCCEED();
}

TEST(RasterContextCanvas, OnlyAnEightBitThreeChannelCanvasIsDrawnOn)
{
    // Exactly the 12 bytes that the 2 x 2 Blit below reads at 24 bits with a stride of 6. They are
    // not zero, so a copied block would show on the grey canvas.
    const std::uint8_t pixels[12] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    cv::Mat grey(20, 20, CV_8UC1, cv::Scalar(0));
    cv::Mat empty;
    // Pointers keep the loop on the two original images. A list of cv::Mat would hold copies, and
    // an allocation made through a copy would leave the checked image empty.
    for (cv::Mat* canvas : {&grey, &empty}) {
        qRasterContext dc(*canvas);
        dc.SetBrush(true, 0xFFFFFF);
        dc.Line(0, 0, 19, 19, qPen{1, 0xFFFFFF});
        dc.Arc(10, 10, 5, 0.0f, 360.0f, qPen{1, 0xFFFFFF});
        dc.Rectangle(1, 1, 15, 15, qPen{1, 0xFFFFFF});
        dc.Text(0, 0, "x", 10, 0xFFFFFF);
        dc.Blit(0, 0, 2, 2, 24, 6, false, pixels);
    }
    EXPECT_EQ(cv::countNonZero(grey), 0);
    EXPECT_TRUE(empty.empty());
}

}  // namespace
