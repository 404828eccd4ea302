// The Qt device context against the OpenCV raster context on the same calls,
// and the thumbnails against OpenCV's own resize.

#include "QPainterDeviceContext.h"
#include "ThumbnailBox.h"
#include "qCImage.h"
#include "qRasterContext.h"
#include "support.h"

#include <QImage>
#include <QPainter>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using uitest::SameMat;
using Draw = std::function<void(qDeviceContext&)>;

// The same calls on a black w x h canvas through both contexts, as BGR mats.
struct Pair {
    // Both pictures are 8-bit BGR of the same size, so they can be compared pixel by pixel.
    cv::Mat ours;
    cv::Mat oracle;
};

// The callback runs twice, once for each context, so it must not carry state from the first run
// into the second.
Pair DrawBoth(int w, int h, const Draw& draw)
{
    QImage canvas(w, h, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    {
        // The inner block ends the painter before the canvas is read, and the context, declared
        // after the painter, goes away before it.
        QPainter painter(&canvas);
        QPainterDeviceContext dc(&painter);
        draw(dc);
    }
    const QImage bgr = canvas.convertToFormat(QImage::Format_BGR888);
    Pair p;
    // QImage pads its rows to a multiple of 4 bytes, so the step has to be passed on: at a width
    // of 30 a row has 90 bytes but takes 92. The clone is needed because the matrix only borrows
    // the memory of the local image.
    p.ours = cv::Mat(h, w, CV_8UC3, const_cast<uchar*>(bgr.constBits()), static_cast<size_t>(bgr.bytesPerLine()))
                 .clone();
    p.oracle = cv::Mat(h, w, CV_8UC3, cv::Scalar::all(0));
    qRasterContext raster(p.oracle);
    draw(raster);
    return p;
}

// Makes a mask of 255 wherever the grey value is above zero. Pure blue still counts, as it turns
// into a grey of about 29.
cv::Mat Ink(const cv::Mat& bgr)
{
    cv::Mat grey;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    return grey > 0;
}

// Every ink pixel of one canvas lies within `reach` pixels (8-neighbourhood)
// of ink on the other, both ways.
::testing::AssertionResult InkWithin(const Pair& p, int reach)
{
    const cv::Mat a = Ink(p.ours);
    const cv::Mat b = Ink(p.oracle);
    // Two blank canvases have no stray pixels and would pass as equal, so missing ink is a failure
    // of its own.
    if (cv::countNonZero(a) == 0 || cv::countNonZero(b) == 0)
        return ::testing::AssertionFailure() << "a canvas has no ink";
    // A square of side 2 * reach + 1 grows the ink by reach pixels in all eight directions, so a
    // reach of 1 gives a 3 x 3 kernel. Whatever then lies outside the other's grown ink is too far
    // away.
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * reach + 1, 2 * reach + 1));
    cv::Mat grownA, grownB;
    cv::dilate(a, grownA, kernel);
    cv::dilate(b, grownB, kernel);
    const int oursStray = cv::countNonZero(a & ~grownB);
    const int oracleStray = cv::countNonZero(b & ~grownA);
    if (oursStray == 0 && oracleStray == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << oursStray << " of our ink pixels and " << oracleStray
                                         << " of the oracle's are further than " << reach << " px from the other";
}

// ------------------------------------------------------------------ blits

struct BlitCase {
    int bpp;
    int width;
    bool bottomUp;
    int padding;  // bytes after each row
};

class QtContextBlit : public ::testing::TestWithParam<BlitCase> {};

// Fills a buffer with random bytes and has both contexts draw it, once wholly inside the 16 x 12
// canvas and once over its corner. At (12, 9) a picture 5 wide and 4 high loses its last column
// and its last row.
TEST_P(QtContextBlit, EqualsTheRasterContext)
{
    const BlitCase c = GetParam();
    const int h = 4;
    // Bytes from one row to the next: 7 pixels of 24 bits with 3 bytes of padding make 24, and 5
    // pixels without padding make 15.
    const int stride = c.width * c.bpp / 8 + c.padding;
    std::vector<std::uint8_t> rows(static_cast<size_t>(stride) * h);
    // The seed depends only on the case, so a failure can be repeated with the same bytes. The
    // upper bound of uniform() is exclusive, which gives 0 to 255.
    cv::RNG rng(static_cast<uint64_t>(c.bpp * 100 + c.width));
    for (auto& b : rows) b = static_cast<std::uint8_t>(rng.uniform(0, 256));

    // Partly off the canvas on the right and bottom as well, to cover clipping.
    for (const cv::Point at : {cv::Point(3, 2), cv::Point(12, 9)}) {
        const Pair p = DrawBoth(16, 12, [&](qDeviceContext& dc) {
            dc.Blit(at.x, at.y, c.width, h, c.bpp, stride, c.bottomUp, rows.data());
        });
        EXPECT_TRUE(SameMat(p.ours, p.oracle)) << "bpp " << c.bpp << " width " << c.width << " bottomUp "
                                               << c.bottomUp << " at " << at;
    }
}

// Three depths, two widths and two row orders give 12 cases. Width 7 has padding and width 5 has
// none, so strides that are not a multiple of 4 are covered too, such as 5 and 15.
std::vector<BlitCase> BlitCases()
{
    std::vector<BlitCase> cases;
    for (int bpp : {8, 24, 32})
        for (int width : {5, 7})
            for (bool bottomUp : {false, true}) cases.push_back({bpp, width, bottomUp, width == 7 ? 3 : 0});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(AllLayouts, QtContextBlit, ::testing::ValuesIn(BlitCases()),
                         [](const ::testing::TestParamInfo<BlitCase>& info) {
                             // Gives names such as "24bit_w7_bottomUp", which must be unique
                             // within the suite.
                             return std::to_string(info.param.bpp) + "bit_w" + std::to_string(info.param.width) +
                                    (info.param.bottomUp ? "_bottomUp" : "_topDown");
                         });

TEST(QtContext, RefusesBlitsItCannotRead)
{
    // The initialiser sets only the first byte to 255; the other 63 are zero.
    const std::uint8_t pixels[64] = {255};
    const Pair p = DrawBoth(8, 8, [&](qDeviceContext& dc) {
        // The stride of 8 would be right for four 16-bit pixels, so the depth is the only ground
        // for refusal.
        dc.Blit(0, 0, 4, 4, 16, 8, false, pixels);        // depth
        // Four 24-bit pixels need 12 bytes, one more than this stride.
        dc.Blit(0, 0, 4, 4, 24, 11, false, pixels);       // stride below a row
        dc.Blit(0, 0, 4, 4, 8, 4, false, nullptr);        // no pixels
        dc.Blit(0, 0, -4, 4, 8, 4, false, pixels);        // size
        dc.Blit(2000000000, 0, 4, 4, 8, 4, false, pixels);  // far away
    });
    EXPECT_EQ(cv::countNonZero(Ink(p.ours)), 0);
}

// ----------------------------------------------------- lines and outlines

TEST(QtContext, AxisLinesAndOutlinesAreExact)
{
    const qPen red{1, RGB(255, 0, 0)};
    const qPen thin{0, RGB(0, 200, 50)};  // width 0 draws 1 pixel wide
    const Pair p = DrawBoth(40, 30, [&](qDeviceContext& dc) {
        dc.Line(2, 3, 30, 3, red);      // horizontal
        dc.Line(30, 25, 30, 6, thin);   // vertical, upwards
        dc.Line(20, 10, 5, 10, red);    // right to left
        dc.Line(7, 7, 7, 7, red);       // a single point
        dc.Rectangle(4, 14, 16, 26, red);
        // From (35, 27) to (22, 15), so the context has to sort the corners itself to get the same
        // outline.
        dc.Rectangle(35, 27, 22, 15, thin);  // corners given the other way round
        // All four edges fall outside the 40 x 30 canvas, so this outline must add no pixel at
        // all.
        dc.Rectangle(-5, -5, 50, 40, red);   // larger than the canvas
    });
    EXPECT_TRUE(SameMat(p.ours, p.oracle));
}

TEST(QtContext, FilledRectangleUsesTheCallersBrushExactly)
{
    const Pair p = DrawBoth(20, 20, [&](qDeviceContext& dc) {
        dc.SetBrush(true, RGB(0, 0, 255));
        dc.Rectangle(3, 4, 15, 12, qPen{1, RGB(255, 255, 0)});
        // The brush stays set until it is replaced. The second rectangle encloses the first, so a
        // fill left switched on would paint over it.
        dc.SetBrush(false);
        dc.Rectangle(1, 1, 18, 18, qPen{1, RGB(0, 255, 0)});
    });
    EXPECT_TRUE(SameMat(p.ours, p.oracle));
}

// Two rasterisers may step to different neighbouring pixels on a slope, so equality is not asked
// for here, only ink within one pixel both ways. A negative sweep runs clockwise, and a start of
// 450 degrees equals 90, so that arc goes from 90 to 150.
TEST(QtContext, DiagonalsAndArcsAreWithinOnePixel)
{
    struct Case {
        const char* name;
        Draw draw;
    };
    const qPen white{1, RGB(255, 255, 255)};
    const std::vector<Case> cases = {
        {"diagonal", [&](qDeviceContext& dc) { dc.Line(2, 3, 57, 41, white); }},
        {"steep", [&](qDeviceContext& dc) { dc.Line(50, 2, 40, 45, white); }},
        {"backwards", [&](qDeviceContext& dc) { dc.Line(55, 45, 3, 20, qPen{0, RGB(255, 255, 255)}); }},
        {"full circle", [&](qDeviceContext& dc) { dc.Arc(30, 25, 17, 0.0f, 360.0f, white); }},
        {"quarter ccw", [&](qDeviceContext& dc) { dc.Arc(30, 25, 20, 0.0f, 90.0f, white); }},
        {"arc clockwise", [&](qDeviceContext& dc) { dc.Arc(30, 25, 15, 45.0f, -120.0f, white); }},
        {"start beyond a turn", [&](qDeviceContext& dc) { dc.Arc(30, 25, 12, 450.0f, 60.0f, white); }},
    };
    for (const Case& c : cases) {
        const Pair p = DrawBoth(60, 50, c.draw);
        EXPECT_TRUE(InkWithin(p, 1)) << c.name;
    }
}

// A pen of width w covers w pixels across the line (OpenCV's thick lines are
// wider, so the closed form is the reference here).
TEST(QtContext, WidePenCoversItsWidth)
{
    QImage canvas(40, 30, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    {
        QPainter painter(&canvas);
        QPainterDeviceContext dc(&painter);
        dc.Line(10, 15, 30, 15, qPen{3, RGB(255, 255, 255)});
    }
    for (int y = 0; y < 30; ++y) {
        // Column 20 is well inside the line, so its ends play no part. Width 3 centred on row 15
        // must cover rows 14, 15 and 16 and no others.
        const bool inked = canvas.pixel(20, y) == qRgb(255, 255, 255);
        EXPECT_EQ(inked, y >= 14 && y <= 16) << y;
    }
    EXPECT_EQ(canvas.pixel(10, 15), qRgb(255, 255, 255));
    EXPECT_EQ(canvas.pixel(30, 15), qRgb(255, 255, 255));
    // Columns 31 and 32 are left unchecked, so the exact shape of the line's end is not fixed by
    // this test.
    EXPECT_EQ(canvas.pixel(33, 15), qRgb(0, 0, 0));
}

// What remains visible is row 10 from the line and row 5 from the rectangle's lower edge; its
// other three edges lie far outside. The rectangle is 4000000000 wide, more than a 32-bit int can
// hold, so computing its width in int would overflow.
TEST(QtContext, FarAwayCoordinatesDrawOnlyWhatIsVisible)
{
    const qPen white{1, RGB(255, 255, 255)};
    const Pair p = DrawBoth(30, 20, [&](qDeviceContext& dc) {
        dc.Line(-2000000000, 10, 2000000000, 10, white);
        dc.Arc(15, 10, 2000000000, 0.0f, 360.0f, white);  // too large: nothing
        dc.Rectangle(-2000000000, -2000000000, 2000000000, 5, white);
        dc.Text(2000000000, 0, "x", 12, RGB(255, 255, 255));
    });
    EXPECT_TRUE(SameMat(p.ours, p.oracle));
}

// ------------------------------------------------------------------- text

// Text sits in a cell of the given height anchored at its top-left: the ink
// stays inside the cell, starts at its left edge (plus the glyph's side
// bearing) and stands on the same baseline as the raster context's text,
// within 1 px. The fonts differ, so the glyphs themselves are not compared.
TEST(QtContext, TextIsAnchoredAtTheTopLeftOfItsCell)
{
    // The allowance for the side bearing grows with the cell, cell / 8 giving 2, 3 and 5 pixels.
    // "HIH" has no descenders, so the bottom of its ink is the baseline, and that is what the last
    // check compares.
    for (const int cell : {16, 24, 40}) {
        const int x = 7;
        const int y = 5;
        const Pair p = DrawBoth(200, 60, [&](qDeviceContext& dc) { dc.Text(x, y, "HIH", cell, RGB(255, 255, 255)); });
        const cv::Rect ours = cv::boundingRect(Ink(p.ours));
        const cv::Rect oracle = cv::boundingRect(Ink(p.oracle));
        ASSERT_FALSE(ours.empty()) << cell;
        EXPECT_GE(ours.y, y) << cell;
        EXPECT_LE(ours.y + ours.height, y + cell) << cell;
        EXPECT_GE(ours.x, x) << cell;
        EXPECT_LE(ours.x, x + cell / 8) << cell;
        EXPECT_NEAR(ours.y + ours.height, oracle.y + oracle.height, 1) << cell;
    }
}

TEST(QtContext, OpaqueTextCellStartsWhereTheRasterContextsDoes)
{
    const Pair p = DrawBoth(120, 50, [&](qDeviceContext& dc) {
        dc.SetTextBackground(true, RGB(0, 0, 255));
        dc.Text(10, 8, "ab", 20, RGB(255, 255, 255));
    });
    // Finds the box around pixels of exactly the background colour, which in BGR order is (255, 0,
    // 0). The white glyphs drop out of the mask, but the background around them still marks the
    // cell. Widths are not compared, as they depend on the font.
    const auto cellOf = [](const cv::Mat& bgr) {
        cv::Mat blue;
        cv::inRange(bgr, cv::Scalar(255, 0, 0), cv::Scalar(255, 0, 0), blue);
        return cv::boundingRect(blue);
    };
    const cv::Rect ours = cellOf(p.ours);
    const cv::Rect oracle = cellOf(p.oracle);
    EXPECT_EQ(ours.tl(), cv::Point(10, 8));
    EXPECT_EQ(ours.tl(), oracle.tl());
    EXPECT_EQ(ours.height, 20);
    EXPECT_EQ(ours.height, oracle.height);
}

TEST(QtContext, OpaqueTextFillsItsCellWithTheBackground)
{
    QImage canvas(100, 40, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    {
        QPainter painter(&canvas);
        QPainterDeviceContext dc(&painter);
        dc.SetTextBackground(true, RGB(0, 0, 255));
        dc.Text(10, 8, "ab", 20, RGB(255, 255, 255));
    }
    EXPECT_EQ(canvas.pixel(10, 8), qRgb(0, 0, 255));  // top-left of the cell
    // A cell of height 20 starting at row 8 ends at row 27, since 8 + 20 - 1 = 27.
    EXPECT_EQ(canvas.pixel(10, 27), qRgb(0, 0, 255)); // its last row
    EXPECT_EQ(canvas.pixel(10, 28), qRgb(0, 0, 0));   // below the cell
    EXPECT_EQ(canvas.pixel(9, 8), qRgb(0, 0, 0));     // left of it
}

// ------------------------------------------------------------- thumbnails

cv::Mat ThumbnailMat(const ThumbnailBox& box)
{
    // The converted image is local, so the matrix made from it has to be cloned before returning.
    const QImage bgr = box.Picture().convertToFormat(QImage::Format_BGR888);
    return cv::Mat(bgr.height(), bgr.width(), CV_8UC3, const_cast<uchar*>(bgr.constBits()),
                   static_cast<size_t>(bgr.bytesPerLine()))
        .clone();
}

TEST(ThumbnailBoxTest, FitsThePictureAndLeavesTheRestBlack)
{
    struct Case {
        int width, height, side;
        cv::Size expected;
    };
    // The longer side is scaled to the box and the shorter one is rounded down: 480 * 150 / 640 =
    // 112.5 gives 112.
    for (const Case c : {Case{640, 480, 150, {150, 112}}, Case{480, 640, 150, {112, 150}},
                         Case{300, 300, 130, {130, 130}}}) {
        cv::Mat src(c.height, c.width, CV_8UC3);
        cv::RNG rng(7);
        // The values run from 1 to 255, so no channel of the picture is zero and the black
        // remainder stands apart from it.
        rng.fill(src, cv::RNG::UNIFORM, 1, 256);
        qCImage image(c.width, c.height, 24, 0);
        ASSERT_NE(image.Image, nullptr);
        // The view already has the right size and type, so copyTo() writes into the image's own
        // pixels and does not allocate new ones.
        src.copyTo(uitest::View(image));

        ThumbnailBox box(c.side);
        box.Show(&image);
        const cv::Mat shown = ThumbnailMat(box);
        ASSERT_EQ(shown.size(), cv::Size(c.side, c.side));

        cv::Mat expected(c.side, c.side, CV_8UC3, cv::Scalar::all(0));
        cv::Mat scaled;
        cv::resize(src, scaled, c.expected, 0, 0, cv::INTER_AREA);
        // The scaled picture sits in the top-left corner and is not centred.
        scaled.copyTo(expected(cv::Rect(cv::Point(0, 0), c.expected)));
        EXPECT_TRUE(SameMat(shown, expected)) << c.width << "x" << c.height;
    }
}

TEST(ThumbnailBoxTest, StaysBlackWhenThePictureCannotBeScaled)
{
    // The width would be 1 * 150 / 200 = 0.75, rounded down to 0.
    qCImage thin(1, 200, 8, 0);  // 150 / 200 of 1 pixel is no pixel
    ASSERT_NE(thin.Image, nullptr);
    uitest::View(thin).setTo(255);
    qCImage blank;

    ThumbnailBox box(150);
    // One box is used for all three, so each call has to leave it black again. The cast gives the
    // list a single element type, which a bare nullptr would prevent.
    for (qCImage* image : {&thin, &blank, static_cast<qCImage*>(nullptr)}) {
        box.Show(image);
        EXPECT_EQ(cv::countNonZero(Ink(ThumbnailMat(box))), 0);
    }
    // The failure is recorded on the picture that was passed in, not on the box.
    EXPECT_EQ(thin.ErrorCode, 117u);
}

}  // namespace
