// Conversions between qCImage and the Picbase containers: VyConvert in both
// directions and VyROI. Expected pixels come from OpenCV (cvtColor, crops of
// the source Mat) or from hand-made fixtures, never from the code under test.

#include "qConvert.h"
#include "picture_support.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <memory>
#include <string>
#include <vector>

namespace {

// The fixed seed makes the pixels the same on every run, so a failing comparison can be repeated.
cv::Mat RandomPixels(int width, int height, int type, unsigned seed)
{
    cv::Mat m(height, width, type);
    cv::RNG rng(seed);
    // The upper bound of a uniform integer fill is exclusive, so 256 lets the bytes reach 255.
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    return m;
}

// A Picbase image holding a copy of an 8UC1 Mat.
SImageDLL MakeImage(const cv::Mat& pixels)
{
    // SetImageParameter gets a pointer, a width and a height but no row step, so the bytes must
    // lie without gaps. A crop keeps the step of its parent Mat; clone() packs the rows.
    cv::Mat packed = pixels.clone();
    SImageDLL image;
    // ASSERT_EQ cannot be used here because it returns void from the enclosing function. A failure
    // is recorded and the image is returned all the same.
    EXPECT_EQ(image.SetImageParameter(packed.data, packed.cols, packed.rows), 1);
    return image;
}

// The pixels of a Picbase image as a packed Mat header.
cv::Mat Packed(const SImageDLL& image)
{
    const _IMAGE_ROI_TAG* r = image.GetParameter();
    // An image without a record becomes an empty Mat, which Equal reports as different from any
    // expected Mat that has pixels.
    if (r == nullptr)
        return cv::Mat();
    // This constructor copies nothing and takes rows to be exactly Width bytes apart. The result
    // is valid only while the image and its record live, so callers compare it at once.
    return cv::Mat(r->Height, r->Width, CV_8UC1, r->Data);
}

bool Equal(const cv::Mat& a, const cv::Mat& b)
{
    // Size and type come first because cv::norm throws on Mats that do not match. NORM_INF is the
    // largest single difference, so 0 means that no pixel differs. Two empty Mats of one type
    // count as equal.
    return a.size() == b.size() && a.type() == b.type() &&
           (a.empty() || cv::norm(a, b, cv::NORM_INF) == 0);
}

bool SameRect(const tag_REC& a, const tag_REC& b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

std::string Str(const tag_REC& r)
{
    return "(" + std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) +
           "," + std::to_string(r.height) + ")";
}

// ---------------------------------------------------------------------------
// qCImage -> SImageDLL -> qCImage

TEST(VyConvert, FiveByThreeGivesFifteenBytesInRowOrderAndComesBackEqual)
{
    cv::Mat pixels(3, 5, CV_8UC1);
    // A freshly allocated Mat is continuous, so one running index covers all three rows.
    for (int i = 0; i < 15; ++i)
        pixels.data[i] = static_cast<unsigned char>(11 * (i + 1));  // 11, 22, ..., 165
    auto picture = MakePicture(pixels);
    ASSERT_TRUE(picture);
    // Five bytes round up to the next multiple of 4, which gives 8. The three padding bytes per
    // row are what the conversion has to drop.
    ASSERT_EQ(picture->Image->widthStep, 8);  // rows are padded in the picture

    SImageDLL image;
    ASSERT_TRUE(VyConvert(picture.get(), &image));
    const _IMAGE_ROI_TAG* record = image.GetParameter();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->Width, 5);
    EXPECT_EQ(record->Height, 3);
    // A root record has no parent. The nested records in the VyROI tests link to the level above
    // through this field.
    EXPECT_EQ(record->Parent, nullptr);
    // Byte 5 is the telling one: it must be 66, the first pixel of row 1. A copy that kept the
    // padding would put a filler byte there.
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(record->Data[i], 11 * (i + 1)) << "byte " << i;

    qCImage back;
    ASSERT_TRUE(VyConvert(image, &back));
    ASSERT_NE(back.Image, nullptr);
    EXPECT_EQ(back.Image->nChannels, 1);
    EXPECT_EQ(back.Image->origin, 0);
    EXPECT_TRUE(Equal(Rows(back), pixels));
}

// Widths that are and are not multiples of 4 take different paths.
TEST(VyConvert, GreyRoundTripKeepsEveryPixelForPackedAndPaddedWidths)
{
    // Widths 4 and 64 need no padding, while 1, 7, 101 and 9999 are padded to 4, 8, 104 and 10000
    // bytes. 9999 is also the widest size accepted, since the refusal test below turns down 10000.
    const cv::Size sizes[] = {{1, 1}, {4, 3}, {7, 5}, {64, 9}, {101, 33}, {9999, 2}};
    unsigned seed = 1;
    for (const cv::Size& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        const cv::Mat pixels = RandomPixels(size.width, size.height, CV_8UC1, seed++);
        auto picture = MakePicture(pixels);
        ASSERT_TRUE(picture);
        SImageDLL image;
        ASSERT_TRUE(VyConvert(picture.get(), &image));
        // This checks the first leg on its own, so that two errors that cancel out over the round
        // trip still show.
        EXPECT_TRUE(Equal(Packed(image), pixels));

        qCImage back;
        ASSERT_TRUE(VyConvert(image, &back));
        ASSERT_NE(back.Image, nullptr);
        EXPECT_TRUE(Equal(Rows(back), pixels));
    }
}

TEST(VyConvert, ColourPictureArrivesAsOpenCvGrey)
{
    // Pairs a pixel type with the OpenCV conversion that serves as its oracle.
    struct Case {
        int type;
        cv::ColorConversionCodes code;
    };
    const Case cases[] = {{CV_8UC3, cv::COLOR_BGR2GRAY}, {CV_8UC4, cv::COLOR_BGRA2GRAY}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type == CV_8UC3 ? "24-bit" : "32-bit");
        // 37 wide: the 24-bit rows carry padding.
        const cv::Mat pixels = RandomPixels(37, 23, c.type, 7);
        // At 24 bits a row is 37 * 3 = 111 bytes, padded to 112. At 32 bits it is 148 bytes,
        // already a multiple of 4, so both row layouts are covered.
        cv::Mat expected;
        cv::cvtColor(pixels, expected, c.code);
        auto picture = MakePicture(pixels);
        ASSERT_TRUE(picture);
        SImageDLL image;
        ASSERT_TRUE(VyConvert(picture.get(), &image));
        // The comparison has no tolerance, so the weights and the rounding must both agree with
        // cvtColor.
        EXPECT_TRUE(Equal(Packed(image), expected));
    }
}

// B10 G20 R31: the weighted grey is 22, the plain mean would be 20.
TEST(VyConvert, ColourGreyIsWeightedNotTheChannelMean)
{
    // 0.114 * 10 + 0.587 * 20 + 0.299 * 31 = 22.149, which rounds to 22. With blue and red swapped
    // the sum would be 18.264, so the value also pins the channel order.
    const cv::Mat pixels(2, 3, CV_8UC3, cv::Scalar(10, 20, 31));
    auto picture = MakePicture(pixels);
    ASSERT_TRUE(picture);
    SImageDLL image;
    ASSERT_TRUE(VyConvert(picture.get(), &image));
    EXPECT_TRUE(Equal(Packed(image), cv::Mat(2, 3, CV_8UC1, cv::Scalar(22))));
}

TEST(VyConvert, PictureWithRegionConvertsWholeAndKeepsItsRegion)
{
    for (int type : {CV_8UC1, CV_8UC3}) {
        SCOPED_TRACE(type == CV_8UC1 ? "8-bit" : "24-bit");
        const cv::Mat pixels = RandomPixels(21, 13, type, 3);
        // For 8-bit input this header shares the pixels of the source. For 24-bit input cvtColor
        // needs another type and allocates a new buffer, so the source pixels are not overwritten.
        cv::Mat expected = pixels;
        if (type == CV_8UC3)
            cv::cvtColor(pixels, expected, cv::COLOR_BGR2GRAY);
        auto picture = MakePicture(pixels);
        ASSERT_TRUE(picture);
        const tag_REC region{4, 2, 9, 6};
        ASSERT_EQ(picture->SetROI(region), 1);

        SImageDLL image;
        ASSERT_TRUE(VyConvert(picture.get(), &image));
        // The expected Mat is the full 21 x 13, so a conversion that stopped at the 9 x 6 region
        // would already fail on size.
        EXPECT_TRUE(Equal(Packed(image), expected));
        EXPECT_EQ(picture->ROIActive, 1);
        EXPECT_TRUE(SameRect(picture->GetROI(), region)) << Str(picture->GetROI());
        // The source must also come out unchanged, both in its region and in its pixels.
        EXPECT_TRUE(Equal(Rows(*picture), pixels));
    }
}

TEST(VyConvert, RefusedSourceOrTargetLeavesTheTargetAlone)
{
    const cv::Mat old = RandomPixels(6, 4, CV_8UC1, 5);
    auto picture = MakePicture(RandomPixels(8, 8, CV_8UC1, 6));
    ASSERT_TRUE(picture);
    qCImage blank;

    // When nullTarget is set the call gets nullptr instead of the local image, so the checks on
    // that image hold trivially and the returned false is what counts.
    struct Case {
        const char* name;
        qCImage* source;
        bool nullTarget;
    };
    const Case cases[] = {
        {"null source", nullptr, false},
        {"blank source", &blank, false},
        {"null target", picture.get(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SImageDLL target = MakeImage(old);
        // The record address is kept as well as the pixels, so that swapping in a new record with
        // equal content would still be noticed.
        const _IMAGE_ROI_TAG* before = target.GetParameter();
        EXPECT_FALSE(VyConvert(c.source, c.nullTarget ? nullptr : &target));
        EXPECT_EQ(target.GetParameter(), before);
        EXPECT_TRUE(Equal(Packed(target), old));
    }
}

// ---------------------------------------------------------------------------
// SImageDLL -> qCImage

TEST(VyConvert, PicbaseImageReplacesTargetPictureAndClearsItsRegion)
{
    // A target of the same size with a region, a set BorderValid and origin 1
    // ends as a plain top-left picture without a region.
    const cv::Mat pixels = RandomPixels(10, 6, CV_8UC1, 9);
    // Size and depth already match the source here, so a conversion that reuses the existing
    // buffer would be tempted to leave the old origin, region and flag in place.
    qCImage same(10, 6, 8, 1);
    ASSERT_EQ(same.SetROI(1, 1, 4, 4), 1);
    same.BorderValid = 1;
    // A colour target of another size gets an 8-bit picture.
    qCImage colour(30, 40, 24, 0);
    ASSERT_EQ(colour.SetROI(2, 2, 5, 5), 1);

    for (qCImage* target : {&same, &colour}) {
        // The source is a temporary that is gone after this statement, so the checks below also
        // show that the target does not depend on its memory.
        ASSERT_TRUE(VyConvert(MakeImage(pixels), target));
        ASSERT_NE(target->Image, nullptr);
        EXPECT_EQ(target->Image->nChannels, 1);
        EXPECT_EQ(target->Image->origin, 0);
        // The region is recorded twice, in the IplImage and in ROIActive, and both must be cleared
        // or the two would disagree.
        EXPECT_EQ(target->Image->roi, nullptr);
        EXPECT_EQ(target->ROIActive, 0);
        EXPECT_EQ(target->BorderValid, 0);
        // With no region set, GetROI answers with the whole picture.
        EXPECT_TRUE(SameRect(target->GetROI(), tag_REC{0, 0, 10, 6}));
        EXPECT_TRUE(Equal(Rows(*target), pixels));
    }
}

TEST(VyConvert, RefusedPicbaseImageLeavesTheTargetAlone)
{
    const cv::Mat old = RandomPixels(12, 9, CV_8UC1, 11);
    // One buffer of 10000 bytes is enough for both shapes, 10000 x 1 and 1 x 10000.
    std::vector<unsigned char> row(10000, 77);
    SImageDLL tooWide;
    // Picbase itself accepts this size, so the refusal further down has to come from VyConvert.
    ASSERT_EQ(tooWide.SetImageParameter(row.data(), 10000, 1), 1);
    SImageDLL tooHigh;
    ASSERT_EQ(tooHigh.SetImageParameter(row.data(), 1, 10000), 1);
    SImageDLL zeroWidth = MakeImage(RandomPixels(3, 3, CV_8UC1, 1));
    zeroWidth.GetParameter()->Width = 0;  // a damaged record

    struct Case {
        const char* name;
        SImageDLL source;
    };
    const Case cases[] = {
        {"empty image", SImageDLL()},
        {"10000 wide", tooWide},
        {"10000 high", tooHigh},
        {"width 0", zeroWidth},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto target = MakePicture(old);
        ASSERT_TRUE(target);
        // The target starts with a region, so the test can tell an untouched target from one that
        // was reset before the source was refused.
        ASSERT_EQ(target->SetROI(2, 3, 4, 5), 1);
        const IplImage* before = target->Image;
        EXPECT_FALSE(VyConvert(c.source, target.get()));
        // The same IplImage address means that the picture was not freed and rebuilt on the way to
        // the refusal.
        EXPECT_EQ(target->Image, before);
        EXPECT_EQ(target->ROIActive, 1);
        EXPECT_TRUE(SameRect(target->GetROI(), tag_REC{2, 3, 4, 5}));
        EXPECT_TRUE(Equal(Rows(*target), old));
    }
    EXPECT_FALSE(VyConvert(MakeImage(old), nullptr));
}

// ---------------------------------------------------------------------------
// VyROI

// Pixels outside rect equal `before`, pixels inside equal `region`.
void ExpectPasted(const qCImage& target, const cv::Mat& before, const tag_REC& rect,
                  const cv::Mat& region)
{
    const cv::Rect r(rect.x, rect.y, rect.width, rect.height);
    const cv::Mat actual = Rows(target);
    // The mask is 255 around the rectangle and 0 inside it. cv::norm skips pixels whose mask is 0,
    // so the first check sees only the surroundings and the second only the pasted part.
    cv::Mat outside(before.size(), CV_8UC1, cv::Scalar(255));
    outside(r).setTo(0);
    EXPECT_EQ(cv::norm(actual, before, cv::NORM_INF, outside), 0) << "pixels outside rect changed";
    EXPECT_TRUE(Equal(actual(r), region)) << "pixels inside rect differ from the region";
}

// Every pixel inside the rectangle is the region's; every pixel around it,
// including the ring right next to it, keeps its grey 200.
TEST(VyROI, ReplacesExactlyTheRectangleAndLeavesItAsTheRegion)
{
    const cv::Mat root = RandomPixels(16, 12, CV_8UC1, 21);
    SROIDLL region;
    // The image is a temporary, so the region must still be able to reach its pixels after this
    // line. The numbers are x, y, width and height, and match the crop of the root used below.
    ASSERT_EQ(region.SetROIParameter(MakeImage(root), 3, 2, 5, 5), 1);

    const cv::Mat before(20, 20, CV_8UC1, cv::Scalar(200));
    auto target = MakePicture(before);
    ASSERT_TRUE(target);
    ASSERT_EQ(target->SetROI(0, 0, 3, 3), 1);  // an older region is replaced
    const tag_REC rect{5, 5, 5, 5};
    VyROI(target.get(), region, rect);

    ExpectPasted(*target, before, rect, root(cv::Rect(3, 2, 5, 5)));
    EXPECT_EQ(target->ROIActive, 1);
    // The pasted rectangle becomes the region of the target, in place of the 3 x 3 one set above.
    EXPECT_TRUE(SameRect(target->GetROI(), rect)) << Str(target->GetROI());
}

// A region nested in a sub-region: the offsets of every level add up. A
// root whose width is not a multiple of 4 has rows exactly that far apart.
TEST(VyROI, RegionPixelsComeFromTheSummedOffsetsInThePackedRoot)
{
    // The field fromRoot is the region's top-left corner in the root, worked out by hand. In the
    // first case it is (10 + 3, 20 + 4) = (13, 24).
    struct Case {
        const char* name;
        cv::Size root;
        cv::Rect sub;     // empty: the region's parent is the root itself
        cv::Rect region;  // inside sub (or the root)
        cv::Point fromRoot;
    };
    const Case cases[] = {
        {"region (3,4) in sub-region (10,20)", {40, 50}, {10, 20, 12, 15}, {3, 4, 5, 6}, {13, 24}},
        {"root 6 wide", {6, 5}, {}, {1, 1, 4, 3}, {1, 1}},
        {"root 6 wide, nested", {6, 7}, {1, 2, 5, 5}, {2, 1, 3, 4}, {3, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const cv::Mat root = RandomPixels(c.root.width, c.root.height, CV_8UC1, 31);
        SImageDLL image = MakeImage(root);
        _IMAGE_ROI_TAG* rootRecord = image.GetParameter();
        ASSERT_NE(rootRecord, nullptr);
        // The middle level carries the root's data pointer and shifts only through its offsets. It
        // is declared before the region that points to it, so it outlives that region.
        _IMAGE_ROI_TAG sub{rootRecord->Data, rootRecord, c.sub.x, c.sub.y, c.sub.width,
                           c.sub.height};

        SROIDLL region;
        // A Rect built from {} has no width or height, which empty() reports as true.
        if (c.sub.empty()) {
            ASSERT_EQ(region.SetROIParameter(image, c.region.x, c.region.y, c.region.width,
                                             c.region.height),
                      1);
        } else {
            // Picbase makes one level; the middle one is added by hand.
            ASSERT_EQ(region.SetROIParameter(image, 0, 0, 1, 1), 1);
            *region.GetROIParameter() = _IMAGE_ROI_TAG{rootRecord->Data, &sub, c.region.x,
                                                       c.region.y, c.region.width,
                                                       c.region.height};
        }

        const cv::Mat before(11, 15, CV_8UC1, cv::Scalar(200));
        auto target = MakePicture(before);
        ASSERT_TRUE(target);
        // The rectangle must have exactly the size of the region. The largest one, 5 x 6 at (2,
        // 3), ends at (7, 9) and so stays within the 15 x 11 target.
        const tag_REC rect{2, 3, c.region.width, c.region.height};
        VyROI(target.get(), region, rect);
        // In the nested case with a root 6 wide, the first pixel is byte 3 * 6 + 3 = 21. Rows
        // padded to 8 would give byte 27 and other pixels.
        ExpectPasted(*target, before, rect, root(cv::Rect(c.fromRoot, c.region.size())));
    }
}

TEST(VyROI, RefusedArgumentsChangeNothing)
{
    const cv::Mat root = RandomPixels(12, 10, CV_8UC1, 41);
    SImageDLL image = MakeImage(root);
    SROIDLL region;  // 4 x 3 at (2, 2)
    ASSERT_EQ(region.SetROIParameter(image, 2, 2, 4, 3), 1);

    // Records that do not describe a region inside its root.
    SROIDLL outside;
    ASSERT_EQ(outside.SetROIParameter(image, 2, 2, 4, 3), 1);
    // The record is changed after it was made, because the aim is to reach the checks in VyROI and
    // not those in SetROIParameter.
    outside.GetROIParameter()->OffsetX = 9;  // 9 + 4 > 12
    SROIDLL negative;
    ASSERT_EQ(negative.SetROIParameter(image, 2, 2, 4, 3), 1);
    negative.GetROIParameter()->OffsetY = -1;
    // At offset 0 with its own size the record fits inside itself, so a bounds check passes at
    // each step. The walk towards the root never meets a null parent and must be ended in another
    // way.
    SROIDLL cycle;  // its own parent, each level "inside" the next
    ASSERT_EQ(cycle.SetROIParameter(image, 2, 2, 4, 3), 1);
    *cycle.GetROIParameter() =
        _IMAGE_ROI_TAG{image.GetParameter()->Data, cycle.GetROIParameter(), 0, 0, 4, 3};

    struct Case {
        const char* name;
        tag_REC rect;
        const SROIDLL* region;
        int bpp;  // of the target
    };
    // The target is 9 x 9. The edge cases go over by one pixel: 6 + 4 = 10 across and 7 + 3 = 10
    // down.
    const Case cases[] = {
        {"rect one wider than the region", {1, 1, 5, 3}, &region, 8},
        {"rect one taller than the region", {1, 1, 4, 4}, &region, 8},
        {"rect one narrower than the region", {1, 1, 3, 3}, &region, 8},
        {"rect at negative x", {-1, 1, 4, 3}, &region, 8},
        {"rect past the right edge", {6, 1, 4, 3}, &region, 8},
        {"rect past the bottom edge", {1, 7, 4, 3}, &region, 8},
        {"no region record", {1, 1, 4, 3}, nullptr, 8},
        {"region outside its root", {1, 1, 4, 3}, &outside, 8},
        {"negative offset", {1, 1, 4, 3}, &negative, 8},
        {"cyclic record chain", {1, 1, 4, 3}, &cycle, 8},
        {"24-bit target", {1, 1, 4, 3}, &region, 24},
        {"32-bit target", {1, 1, 4, 3}, &region, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qCImage target(9, 9, static_cast<unsigned char>(c.bpp), 0);
        ASSERT_NE(target.Image, nullptr);
        Rows(target).setTo(cv::Scalar::all(200));
        // This older region must survive a refusal, just like the pixels.
        ASSERT_EQ(target.SetROI(4, 4, 2, 2), 1);
        const cv::Mat before = Rows(target).clone();
        // A default SROIDLL stands for the case without a record, since the parameter cannot be
        // null itself.
        VyROI(&target, c.region != nullptr ? *c.region : SROIDLL(), c.rect);
        EXPECT_TRUE(Equal(Rows(target), before));
        EXPECT_EQ(target.ROIActive, 1);
        EXPECT_TRUE(SameRect(target.GetROI(), tag_REC{4, 4, 2, 2})) << Str(target.GetROI());
    }

    // Rectangles of the region's size that SetROI refuses: the whole picture
    // and bands as wide or as high as the picture.
    struct Refused {
        const char* name;
        int width, height;  // of the target
        tag_REC rect;
    };
    // These rectangles fit the picture and match the 4 x 3 region, so only SetROI objects to them.
    // The pixels must therefore not be written before SetROI has agreed.
    const Refused refused[] = {
        {"whole picture", 4, 3, {0, 0, 4, 3}},
        {"full-width band", 4, 6, {0, 2, 4, 3}},
        {"full-height band", 7, 3, {2, 0, 4, 3}},
    };
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.name);
        qCImage target(c.width, c.height, 8, 0);
        ASSERT_NE(target.Image, nullptr);
        Rows(target).setTo(cv::Scalar(200));
        const cv::Mat before = Rows(target).clone();
        VyROI(&target, region, c.rect);
        EXPECT_TRUE(Equal(Rows(target), before));
        // No region was set beforehand, so a refused SetROI must not leave one behind in either
        // place.
        EXPECT_EQ(target.ROIActive, 0);
        EXPECT_EQ(target.Image->roi, nullptr);
    }

    qCImage blank;
    VyROI(&blank, region, tag_REC{0, 0, 4, 3});
    EXPECT_EQ(blank.Image, nullptr);
    // There is nothing left to inspect here; the call passes by returning.
    VyROI(nullptr, region, tag_REC{0, 0, 4, 3});
}

}  // namespace
