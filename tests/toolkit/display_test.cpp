// qCImage::Draw and the two cut operations. Oracles: cv::resize(INTER_AREA)
// for drawing, cv::copyMakeBorder with a zero border for bordered cuts, and
// plain cv::Mat crops for unbordered ones.

#include <gtest/gtest.h>

#include "qCImage.h"
#include "qRecordingContext.h"
#include "vyMessage.h"
#include "picture_support.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Kind = qRecordingContext::Kind;

// Values run from 1 to 255 and leave out 0, so a black border pixel or a pixel set to 0 can never
// be mistaken for an original one.
cv::Mat Pattern(int width, int height, int channels, unsigned seed = 11)
{
    cv::Mat m(height, width, CV_8UC(channels));
    cv::RNG rng(seed);
    rng.fill(m, cv::RNG::UNIFORM, 1, 256);
    return m;
}

// A picture holding `pixels`.
std::unique_ptr<qCImage> Picture(const cv::Mat& pixels, unsigned origin = 0)
{
    // The depth follows from the channel count: 1, 3 and 4 channels give 8, 24 and 32 bits.
    auto image = std::make_unique<qCImage>(pixels.cols, pixels.rows,
                                           static_cast<unsigned char>(8 * pixels.channels()), origin);
    // If the constructor made no picture there is nothing to copy into, and the object is returned
    // blank.
    if (image->Image != nullptr) {
        // Rows gives a header on the picture's own memory. copyTo writes through it because size
        // and type already match; otherwise it would allocate a new buffer and leave the picture
        // as it was.
        cv::Mat view = Rows(*image);
        pixels.copyTo(view);
    }
    return image;
}

bool Same(const cv::Mat& a, const cv::Mat& b)
{
    // Size and type are tested first since cv::norm throws on a mismatch.
    return a.size() == b.size() && a.type() == b.type() &&
           (a.empty() || cv::norm(a, b, cv::NORM_INF) == 0.0);
}

tag_REC RoiOf(const qCImage& image)
{
    // This reads the region from the IplImage and not through qCImage, so a test can compare it
    // with ROIActive independently. A null roi means the whole picture. The image must hold a
    // picture.
    const IplROI* r = image.Image->roi;
    if (r == nullptr) return {0, 0, image.Image->width, image.Image->height};
    return {r->xOffset, r->yOffset, r->width, r->height};
}

// The pixels of a recorded blit, without row padding.
cv::Mat BlitPixels(const qRecordingContext::Call& call)
{
    const int channels = call.bpp / 8;
    // Mat takes rows before columns, so the height in args[3] precedes the width in args[2]. The
    // const_cast is needed by the constructor; the bytes are only read.
    cv::Mat rows(call.args[3], call.args[2], CV_8UC(channels),
                 const_cast<std::uint8_t*>(call.pixels.data()), static_cast<size_t>(call.stride));
    // clone() packs the rows and detaches them from the recorded call, so the result may outlive
    // the context.
    return rows.clone();
}

// Records message boxes for the test and puts the previous handler back.
class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The handler captures the fixture, so it must not stay installed after the test. TearDown
        // swaps it out again.
        previous_ = vy::SetMessageHandler(
            [this](const std::string&, const std::string& text, vy::MessageIcon) { messages_.push_back(text); });
    }
    void TearDown() override
    {
        // The old handler goes back before the check, so it is restored even when the check fails.
        vy::SetMessageHandler(std::move(previous_));
        // Any message box raised during a test makes it fail. The streamed text is evaluated only
        // on failure, so front() is not called on an empty list.
        EXPECT_TRUE(messages_.empty()) << messages_.front();
    }

    // Filled by the handler with the text of each box, in the order raised.
    std::vector<std::string> messages_;

private:
    vy::MessageHandler previous_;
};

// ---- Draw ----

TEST_F(DisplayTest, DrawBlitsTheAreaResizedPicture)
{
    struct Case {
        int w, h, channels;
        float zoom;
        int zw, zh;
    };
    // The drawn size is cut down to whole pixels, not rounded: 101 * 0.5 = 50.5 gives 50, and 101
    // * 0.234375 = 23.67 gives 23.
    const Case cases[] = {
        {101, 101, 1, 1.0f, 101, 101},     {101, 101, 3, 1.0f, 101, 101},
        {101, 77, 4, 1.0f, 101, 77},       {101, 101, 1, 0.5f, 50, 50},
        {101, 101, 3, 0.5f, 50, 50},       {101, 77, 1, 0.234375f, 23, 18},
        {101, 77, 3, 0.234375f, 23, 18},   {13, 9, 1, 10.0f, 130, 90},
        {13, 9, 3, 10.0f, 130, 90},        {13, 9, 4, 10.0f, 130, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << "x" << c.channels << " zoom " << c.zoom);
        const cv::Mat pixels = Pattern(c.w, c.h, c.channels);
        auto image = Picture(pixels);
        // An error left from an earlier call must be cleared by a successful Draw.
        image->ErrorCode = 118;
        qRecordingContext dc;
        ASSERT_EQ(image->Draw(&dc, c.zoom, c.zoom), 1);
        EXPECT_EQ(image->ErrorCode, 0u);
        ASSERT_EQ(dc.Calls().size(), 1u);
        const auto& blit = dc.Calls()[0];
        ASSERT_EQ(blit.kind, Kind::Blit);
        EXPECT_EQ(blit.args[0], 0);
        EXPECT_EQ(blit.args[1], 0);
        EXPECT_EQ(blit.args[2], c.zw);
        EXPECT_EQ(blit.args[3], c.zh);
        EXPECT_EQ(blit.bpp, 8 * c.channels);
        EXPECT_FALSE(blit.bottomUp);
        cv::Mat expected;
        // The size is passed explicitly, because resize would round 23.67 to 24 if it were given
        // the factors.
        cv::resize(pixels, expected, cv::Size(c.zw, c.zh), 0, 0, cv::INTER_AREA);
        EXPECT_TRUE(Same(BlitPixels(blit), expected));
    }
}

TEST_F(DisplayTest, DrawRowOrderFollowsOrigin)
{
    for (const unsigned origin : {0u, 1u}) {
        for (const float zoom : {1.0f, 0.5f}) {
            SCOPED_TRACE(::testing::Message() << "origin " << origin << " zoom " << zoom);
            const cv::Mat pixels = Pattern(20, 10, 3);
            auto image = Picture(pixels, origin);
            qRecordingContext dc;
            ASSERT_EQ(image->Draw(&dc, zoom, zoom), 1);
            ASSERT_EQ(dc.Calls().size(), 1u);
            // Only this flag depends on the origin. The pixels are compared without a flip in both
            // cases.
            EXPECT_EQ(dc.Calls()[0].bottomUp, origin == 1);
            // The rows go out as they lie in memory.
            cv::Mat expected;
            cv::resize(pixels, expected, cv::Size(), zoom, zoom, cv::INTER_AREA);
            EXPECT_TRUE(Same(BlitPixels(dc.Calls()[0]), expected));
        }
    }
}

TEST_F(DisplayTest, DrawShowsTheWholePictureAndPutsTheRegionBack)
{
    const cv::Mat pixels = Pattern(30, 20, 1);
    auto image = Picture(pixels);
    ASSERT_EQ(image->SetROI(5, 4, 10, 8), 1);
    for (const float zoom : {1.0f, 2.0f}) {
        qRecordingContext dc;
        ASSERT_EQ(image->Draw(&dc, zoom, zoom), 1);
        ASSERT_EQ(dc.Calls().size(), 1u);
        cv::Mat expected;
        // The oracle scales all 30 x 20 pixels, so output limited to the 10 x 8 region would
        // differ in size.
        cv::resize(pixels, expected, cv::Size(), zoom, zoom, cv::INTER_AREA);
        EXPECT_TRUE(Same(BlitPixels(dc.Calls()[0]), expected));
        // Both records of the region are checked after each draw, and the second zoom starts from
        // what the first one left.
        EXPECT_EQ(image->ROIActive, 1);
        EXPECT_EQ(RoiOf(*image), (tag_REC{5, 4, 10, 8}));
        EXPECT_EQ(image->ErrorCode, 0u);
    }
}

TEST_F(DisplayTest, DrawRefusesZoomsThatGiveNoBitmap)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        int w, h;
        float zx, zy;
    };
    // The first two cases come to 0.3 and 0.9 pixels, which both truncate to 0. NaN, infinity and
    // 1e31 do not fit an int, and converting them is undefined in C++, so they must be turned down
    // while still floating point.
    const Case cases[] = {
        {1, 500, 150.0f / 500.0f, 150.0f / 500.0f},  // a thumbnail 0 wide
        {3, 500, 0.3f, 0.3f},
        {10, 10, 0.0f, 1.0f},  {10, 10, -1.0f, 1.0f}, {10, 10, nan, 1.0f},
        {10, 10, 1.0f, inf},   {100, 10, 327.69f, 1.0f},  // 32769 wide
        {10, 10, 1e30f, 1e30f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " zoom " << c.zx << "," << c.zy);
        auto image = Picture(Pattern(c.w, c.h, 3));
        // The region starts at column 1, which a picture 1 wide does not have, so that case runs
        // without one.
        const bool withRegion = c.w > 2;
        if (withRegion) {
            ASSERT_EQ(image->SetROI(1, 1, 1, 5), 1);
        }
        qRecordingContext dc;
        EXPECT_EQ(image->Draw(&dc, c.zx, c.zy), 0);
        EXPECT_EQ(image->ErrorCode, 117u);
        EXPECT_TRUE(dc.Calls().empty());
        if (withRegion) {
            // A refused draw must put the region back too, not only a successful one.
            EXPECT_EQ(image->ROIActive, 1);
            EXPECT_EQ(RoiOf(*image), (tag_REC{1, 1, 1, 5}));
        }
    }

    // The largest side a bitmap may have is drawn.
    auto image = Picture(Pattern(1, 1, 1));
    qRecordingContext dc;
    EXPECT_EQ(image->Draw(&dc, 32767.0f, 1.0f), 1);
    ASSERT_EQ(dc.Calls().size(), 1u);
    // Together with the 32769 case above, this brackets the limit from below.
    EXPECT_EQ(dc.Calls()[0].args[2], 32767);
}

TEST_F(DisplayTest, DrawNeedsPictureAndContext)
{
    qCImage blank;
    qRecordingContext dc;
    EXPECT_EQ(blank.Draw(&dc, 1.0f, 1.0f), 0);
    // A missing picture and a missing context are told apart by their codes, 112 and 115.
    EXPECT_EQ(blank.ErrorCode, 112u);
    auto image = Picture(Pattern(4, 4, 1));
    EXPECT_EQ(image->Draw(nullptr, 1.0f, 1.0f), 0);
    EXPECT_EQ(image->ErrorCode, 115u);
    EXPECT_TRUE(dc.Calls().empty());
}

// ---- bordered cuts ----

TEST_F(DisplayTest, BorderedCutAroundTheCorner)
{
    const cv::Mat pixels = Pattern(13, 12, 1);
    auto image = Picture(pixels);
    // A null pointer asks GetROIImage to create the object, which then belongs to the caller.
    qCImage* out = nullptr;
    ASSERT_EQ(image->GetROIImage(out, -10, -10, 21, 21, 10), 1);
    // Ownership is taken before the next ASSERT, which would otherwise return from the test and
    // leak the object.
    std::unique_ptr<qCImage> owned(out);
    ASSERT_NE(out, nullptr);
    ASSERT_NE(out->Image, nullptr);
    const cv::Mat cut = Rows(*out);
    ASSERT_EQ(cut.size(), cv::Size(21, 21));
    // The cut covers columns and rows -10 to 10. The first ten of each lie beyond the picture, and
    // the other eleven are its pixels 0 to 10.
    EXPECT_EQ(cv::countNonZero(cut.rowRange(0, 10)), 0);
    EXPECT_EQ(cv::countNonZero(cut.colRange(0, 10)), 0);
    EXPECT_TRUE(Same(cut(cv::Rect(10, 10, 11, 11)), pixels(cv::Rect(0, 0, 11, 11))));
    EXPECT_EQ(image->BorderImage, nullptr);
    EXPECT_EQ(image->ErrorCode, 0u);
    EXPECT_EQ(out->GetOrigin(), 0);
}

// Any rectangle may be cut with a border: the pixels beyond the picture read
// as 0, whatever the border value.
TEST_F(DisplayTest, BorderedCutsMatchAZeroFramedPicture)
{
    // The frame must reach past every rectangle below. The furthest one starts at -150, which is
    // 50 in the framed picture.
    constexpr int W = 20, H = 20, kFrame = 200;
    // The list has rectangles over each edge, over corners, entirely outside, exactly the picture,
    // and larger than it on all sides.
    const cv::Rect rects[] = {
        {2, 3, 5, 6},      {-3, 4, 8, 5},     {4, -3, 5, 8},     {17, 2, 6, 6},
        {2, 17, 6, 6},     {W - 5, H - 5, 21, 21}, {-10, -10, 21, 21}, {30, 30, 5, 5},
        {-40, -40, 5, 5},  {-5, -5, 30, 30},  {0, 0, W, H},      {W, 0, 3, 3},
        {-150, -150, 190, 190},
    };
    for (const int channels : {1, 3}) {
        const cv::Mat pixels = Pattern(W, H, channels);
        cv::Mat framed;
        cv::copyMakeBorder(pixels, framed, kFrame, kFrame, kFrame, kFrame, cv::BORDER_CONSTANT,
                           cv::Scalar::all(0));
        auto image = Picture(pixels);
        ASSERT_EQ(image->SetROI(1, 2, 3, 4), 1);  // bordered cuts ignore the region
        for (const cv::Rect& r : rects) {
            // All three borders are far smaller than the 150 pixels some rectangles stick out, so
            // the result may not depend on the border being wide enough.
            for (const int border : {10, 1, 3}) {
                SCOPED_TRACE(::testing::Message() << channels << " channels, " << r << ", border " << border);
                qCImage out;
                qCImage* p = &out;
                ASSERT_EQ(image->GetROIImage(p, r.x, r.y, r.width, r.height, border), 1);
                EXPECT_EQ(p, &out);
                // Adding a Point moves the rectangle without resizing it, so (-3, 4) is read at
                // (197, 204).
                const cv::Mat expected = framed(r + cv::Point(kFrame, kFrame));
                EXPECT_TRUE(Same(Rows(out), expected));
                EXPECT_EQ(RoiOf(*image), (tag_REC{1, 2, 3, 4}));
                EXPECT_EQ(image->ROIActive, 1);
            }
        }
        EXPECT_EQ(image->BorderImage, nullptr);
        EXPECT_TRUE(Same(Rows(*image), pixels));
    }
}

TEST_F(DisplayTest, MagnifiedCutIsTenByTenBlocks)
{
    const cv::Mat pixels = Pattern(16, 14, 3);
    // Rows -4 to 16 and columns 5 to 25 are cut from a 16 x 14 picture, so the blocks include
    // black ones above, below and to the right.
    auto image = Picture(pixels);
    qCImage* cut = nullptr;
    ASSERT_EQ(image->GetROIImage(cut, 5, -4, 21, 21, 10), 1);
    std::unique_ptr<qCImage> owned(cut);
    qRecordingContext dc;
    ASSERT_EQ(cut->Draw(&dc, 10.0f, 10.0f), 1);
    ASSERT_EQ(dc.Calls().size(), 1u);
    const cv::Mat drawn = BlitPixels(dc.Calls()[0]);
    ASSERT_EQ(drawn.size(), cv::Size(210, 210));
    const cv::Mat small = Rows(*cut);
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 21; ++x) {
            const cv::Mat block = drawn(cv::Rect(10 * x, 10 * y, 10, 10));
            // Each source pixel must fill its block evenly. Blending between neighbours would show
            // at the block edges.
            const cv::Mat expected(10, 10, CV_8UC3, cv::Scalar(small.at<cv::Vec3b>(y, x)));
            // ASSERT stops at the first bad block; otherwise one fault could print up to 441
            // failures.
            ASSERT_TRUE(Same(block, expected)) << x << "," << y;
        }
}

TEST_F(DisplayTest, PixelChangesBetweenCutsShowInTheNextCut)
{
    const cv::Mat pixels = Pattern(15, 15, 1);
    auto image = Picture(pixels);
    qCImage out;
    qCImage* p = &out;
    ASSERT_EQ(image->GetROIImage(p, -10, -10, 21, 21, 10), 1);
    // The cut starts at -10, so picture pixel (2, 3) lands at (12, 13). Mat::at takes the row
    // first, hence 13 before 12.
    EXPECT_EQ(Rows(out).at<uchar>(10 + 3, 10 + 2), pixels.at<uchar>(3, 2));

    ASSERT_EQ(image->SetPixelGray(2, 3, 0), 1);
    // Row 4, column 5. The object cannot notice a write through the pointer, so the next cut must
    // read the pixels afresh and not rely on a bordered copy kept from before.
    image->GetImagePtr()[image->Image->widthStep * 4 + 5] = 0;  // raw write, no bookkeeping
    ASSERT_EQ(image->GetROIImage(p, -10, -10, 21, 21, 10), 1);
    EXPECT_EQ(Rows(out).at<uchar>(10 + 3, 10 + 2), 0);
    EXPECT_EQ(Rows(out).at<uchar>(10 + 4, 10 + 5), 0);

    // Another border gives the same cut.
    qCImage other;
    qCImage* q = &other;
    ASSERT_EQ(image->GetROIImage(q, -10, -10, 21, 21, 4), 1);
    EXPECT_TRUE(Same(Rows(other), Rows(out)));
}

// ---- unbordered cuts and the out object ----

TEST_F(DisplayTest, UnborderedCutSetsTheRegionOrLeavesOutBlank)
{
    const cv::Mat pixels = Pattern(12, 10, 3);
    auto image = Picture(pixels, 1);
    qCImage* out = nullptr;
    ASSERT_EQ(image->GetROIImage(out, 1, 1, 5, 5, 0), 1);
    std::unique_ptr<qCImage> owned(out);
    // The rows are taken in memory order although the source has origin 1, and the result is
    // marked as origin 0.
    EXPECT_TRUE(Same(Rows(*out), pixels(cv::Rect(1, 1, 5, 5))));
    EXPECT_EQ(out->GetOrigin(), 0);
    // Without a border the cut works by setting the region on the source, and that region stays
    // afterwards.
    EXPECT_EQ(image->ROIActive, 1);
    EXPECT_EQ(RoiOf(*image), (tag_REC{1, 1, 5, 5}));
    EXPECT_EQ(image->ErrorCode, 0u);

    // The whole picture is refused: out is left blank and the region removed.
    out->BorderValid = 1;
    EXPECT_EQ(image->GetROIImage(out, 0, 0, 12, 10, 0), 0);
    EXPECT_EQ(image->ErrorCode, 118u);
    // The caller's object is emptied but neither deleted nor replaced, so the owning pointer above
    // remains valid.
    EXPECT_EQ(out, owned.get());
    EXPECT_EQ(out->Image, nullptr);
    EXPECT_EQ(image->ROIActive, 0);
    EXPECT_EQ(image->Image->roi, nullptr);
}

TEST_F(DisplayTest, CutSizesOutsideTheLimitsLeaveOutBlank)
{
    auto image = Picture(Pattern(12, 10, 1));
    ASSERT_EQ(image->SetROI(2, 2, 3, 3), 1);
    // Both sides must lie between 1 and 9999, and each limit is exceeded on one side at a time.
    const cv::Size sizes[] = {{0, 5}, {5, 0}, {-1, 5}, {5, -7}, {10000, 5}, {5, 10000}};
    for (const int border : {0, 10}) {
        for (const cv::Size& s : sizes) {
            SCOPED_TRACE(::testing::Message() << s << " border " << border);
            // The object starts with a picture, so a null Image afterwards shows that a refused
            // cut drops the old content.
            qCImage out(4, 4, 8, 0);
            qCImage* p = &out;
            EXPECT_EQ(image->GetROIImage(p, 1, 1, s.width, s.height, border), 0);
            EXPECT_EQ(image->ErrorCode, 115u);
            EXPECT_EQ(out.Image, nullptr);
            // The size is refused before the source region is touched, unlike the whole-picture
            // cut above, which removes it.
            EXPECT_EQ(RoiOf(*image), (tag_REC{2, 2, 3, 3}));
        }
    }
    qCImage blank;
    qCImage* p = nullptr;
    EXPECT_EQ(blank.GetROIImage(p, 0, 0, 2, 2, 1), 0);
    EXPECT_EQ(blank.ErrorCode, 112u);
    EXPECT_EQ(blank.GetROIImage(p), 0);
    EXPECT_EQ(blank.ErrorCode, 112u);
    // A refused cut must not create an object when it was given a null pointer.
    EXPECT_EQ(p, nullptr);
}

TEST_F(DisplayTest, CutIntoAnExistingObjectReplacesItsPictureAndFlags)
{
    const cv::Mat pixels = Pattern(12, 10, 3);
    auto image = Picture(pixels);
    for (const int border : {0, 10}) {
        SCOPED_TRACE(border);
        // Size, depth, origin, region and BorderValid all differ from the expected result, so
        // anything left over from the old picture shows up.
        qCImage out(8, 8, 8, 1);
        ASSERT_EQ(out.SetROI(1, 1, 2, 2), 1);
        out.BorderValid = 1;
        qCImage* p = &out;
        ASSERT_EQ(image->GetROIImage(p, 2, 3, 4, 5, border), 1);
        EXPECT_EQ(p, &out);
        // The rectangle lies entirely inside the picture, so the cuts with and without a border
        // must be equal.
        EXPECT_TRUE(Same(Rows(out), pixels(cv::Rect(2, 3, 4, 5))));
        EXPECT_EQ(out.ROIActive, 0);
        EXPECT_EQ(out.Image->roi, nullptr);
        EXPECT_EQ(out.BorderValid, 0);
        EXPECT_EQ(out.GetOrigin(), 0);
    }

    // An out object whose Created flag reads 0 is still the caller's object.
    ASSERT_EQ(image->ResetROI(), 1);  // the unbordered cut left its region
    // Without the reset above, the short form would copy only the 4 x 5 region and not the whole
    // picture.
    qCImage odd;
    odd.Created = 0;
    qCImage* p = &odd;
    ASSERT_EQ(image->GetROIImage(p), 1);
    // The pointer being non-null is what decides, so the object is filled in place and no second
    // one is allocated.
    EXPECT_EQ(p, &odd);
    ASSERT_NE(odd.Image, nullptr);
    EXPECT_TRUE(Same(Rows(odd), pixels));
}

TEST_F(DisplayTest, RegionCutCopiesTheRegionOrTheWholePicture)
{
    const cv::Mat pixels = Pattern(12, 10, 4);
    auto image = Picture(pixels, 1);
    qCImage* out = nullptr;
    // The source has no region yet, so the short form copies everything.
    ASSERT_EQ(image->GetROIImage(out), 1);
    std::unique_ptr<qCImage> owned(out);
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(Same(Rows(*out), pixels));
    EXPECT_EQ(out->GetOrigin(), 0);

    ASSERT_EQ(image->SetROI(3, 2, 6, 7), 1);
    // The second cut reuses the object with a region and a flag of its own, neither of which may
    // carry over to the new picture.
    ASSERT_EQ(out->SetROI(1, 1, 2, 2), 1);
    out->BorderValid = 1;
    ASSERT_EQ(image->GetROIImage(out), 1);
    EXPECT_EQ(out, owned.get());
    EXPECT_TRUE(Same(Rows(*out), pixels(cv::Rect(3, 2, 6, 7))));
    EXPECT_EQ(out->ROIActive, 0);
    EXPECT_EQ(out->BorderValid, 0);
    EXPECT_EQ(image->ROIActive, 1);
    EXPECT_EQ(RoiOf(*image), (tag_REC{3, 2, 6, 7}));
}

// Cutting into the source itself reads the source before replacing it.
TEST_F(DisplayTest, CutIntoItself)
{
    const cv::Mat pixels = Pattern(14, 11, 3);
    cv::Mat framed;
    cv::copyMakeBorder(pixels, framed, 10, 10, 10, 10, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    // regionForm selects the short call, which takes its rectangle from the source region instead
    // of from arguments.
    struct Case {
        cv::Rect rect;
        int border;
        bool regionForm;
        cv::Mat expected;
    };
    // The frame is 10 wide, so the cut at (-10, -10) is found at (0, 0) of the framed picture.
    const Case cases[] = {
        {{-10, -10, 21, 21}, 10, false, framed(cv::Rect(0, 0, 21, 21))},
        {{2, 3, 5, 4}, 0, false, pixels(cv::Rect(2, 3, 5, 4))},
        {{4, 1, 7, 8}, 0, true, pixels(cv::Rect(4, 1, 7, 8))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rect << " border " << c.border);
        // Each case needs a new source, because the cut replaces the picture it reads from.
        auto image = Picture(pixels);
        qCImage* self = image.get();
        if (c.regionForm) {
            ASSERT_EQ(image->SetROI(c.rect.x, c.rect.y, c.rect.width, c.rect.height), 1);
            ASSERT_EQ(image->GetROIImage(self), 1);
        } else {
            ASSERT_EQ(image->GetROIImage(self, c.rect.x, c.rect.y, c.rect.width, c.rect.height, c.border), 1);
        }
        EXPECT_EQ(self, image.get());
        EXPECT_TRUE(Same(Rows(*image), c.expected));
        // An unbordered cut normally leaves a region on its source. Here the source is also the
        // result, whose region must be cleared.
        EXPECT_EQ(image->ROIActive, 0);
        EXPECT_EQ(image->Image->roi, nullptr);
    }
}

}  // namespace
