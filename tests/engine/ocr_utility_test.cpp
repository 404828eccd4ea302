// The character-map routines of ImageUtility: hand-computed scaling fixtures
// (including the saturated extrapolation and one-pixel sources), the chamfer
// map against cv::distanceTransform, the character box against
// cv::connectedComponentsWithStats, and the map distance against a direct sum.

#include "ImageUtility.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// The map is the character plus a two-pixel frame on each side: 16 + 4 = 20 columns by 34 + 4 = 38
// rows, or 760 entries. Index 759, used in the distance test, is therefore the last one.
constexpr int kW = ImageUtility::kCharWidth;   // 16
constexpr int kH = ImageUtility::kCharHeight;  // 34
constexpr int kMapW = ImageUtility::kMapWidth;
constexpr int kMapH = ImageUtility::kMapHeight;
constexpr int kMapSize = ImageUtility::kMapSize;

// The 0xA5 fill makes a destination byte that was not written show up in the caller's comparison.
// The check is EXPECT_TRUE because a function that returns a value cannot use the ASSERT macros;
// after a refusal the filled buffer is returned and the comparison fails as well.
Bytes Resize(const Bytes& source, int width, int height)
{
    const ImageUtility utility;
    Bytes out(kW * kH, 0xA5);
    EXPECT_TRUE(utility.ResizeBilinear(source.data(), width, height, out.data(), kW, kH));
    return out;
}

cv::Mat AsMat(const Bytes& bytes, int width, int height)
{
    // The cv::Mat constructor wants a non-const pointer but only wraps the bytes. The clone gives
    // the result its own pixels, so it may outlive the vector and writing to it leaves the vector
    // unchanged. The vector must hold at least width * height bytes.
    return cv::Mat(height, width, CV_8UC1, const_cast<unsigned char*>(bytes.data())).clone();
}

// ---------------------------------------------------------------------------

TEST(OcrUtilityPixels, BinarizeAndInvertInPlace)
{
    const ImageUtility utility;
    Bytes picture{0, 1, 127, 128, 129, 200, 255, 64};
    // The level itself belongs to the dark side: 128 becomes 0 and 129 becomes 255.
    ASSERT_TRUE(utility.Binarize(picture.data(), 4, 2, 128));
    EXPECT_EQ(picture, (Bytes{0, 0, 0, 0, 255, 255, 255, 0}));
    ASSERT_TRUE(utility.InvertGrey(picture.data(), 4, 2));
    EXPECT_EQ(picture, (Bytes{255, 255, 255, 255, 0, 0, 0, 255}));

    // Grey values tell a true complement, 255 - v, from a swap of two levels: 10 becomes 245.
    Bytes grey{0, 10, 245, 255};
    ASSERT_TRUE(utility.InvertGrey(grey.data(), 2, 2));
    EXPECT_EQ(grey, (Bytes{255, 245, 10, 0}));

    // A null picture, a zero width and a negative height are each refused through the return
    // value.
    EXPECT_FALSE(utility.Binarize(nullptr, 4, 2, 128));
    EXPECT_FALSE(utility.Binarize(picture.data(), 0, 2, 128));
    EXPECT_FALSE(utility.InvertGrey(picture.data(), 4, -1));
}

// ---------------------------------------------------------------------------
// Scaling

TEST(OcrUtilityResize, NarrowSourceSaturatesItsExtrapolation)
{
    // Columns (0, 255, 100): the last destination column extrapolates from
    // columns 1 and 2 to 255 + 1.8125 * (100 - 255) = -25.9, which must give 0.
    Bytes source;
    // The source already has the destination's height, so rows pass through unchanged and only the
    // horizontal scaling is under test.
    for (int y = 0; y < kH; ++y)
        source.insert(source.end(), {0, 255, 100});
    const Bytes out = Resize(source, 3, kH);
    // Column x samples 3x / 16 and the result is truncated. Column 1 gives 0.1875 * 255 = 47.8,
    // stored as 47; column 6 gives 255 - 0.125 * 155 = 235.6, stored as 235. Extrapolation begins
    // at column 11, which samples 2.0625, past the last source column.
    const Bytes expectedRow{0, 47, 95, 143, 191, 239, 235, 206, 177, 148, 119, 90, 61, 32, 3, 0};
    for (int y = 0; y < kH; ++y)
        EXPECT_EQ(Bytes(out.begin() + y * kW, out.begin() + (y + 1) * kW), expectedRow) << "row " << y;
}

TEST(OcrUtilityResize, OnePixelColumnScalesLikeTheColumnRepeated)
{
    const Bytes column{0, 200, 200, 200, 0};
    // Row y samples 5y / 34. Row 1 gives 200 * 5 / 34 = 29.4, stored as 29. Rows 7 to 20 lie
    // between equal pixels and give the 14 entries of 200. Rows 21 to 27 fall towards 0, and from
    // row 28 the extrapolation is negative and saturates to 0.
    Bytes expectedColumn{0, 29, 58, 88, 117, 147, 176};
    expectedColumn.insert(expectedColumn.end(), 14, 200);
    expectedColumn.insert(expectedColumn.end(), {182, 152, 123, 94, 64, 35, 5});
    expectedColumn.insert(expectedColumn.end(), 6, 0);
    // This has to be a fatal check, because the loop below indexes expectedColumn by every
    // destination row.
    ASSERT_EQ(expectedColumn.size(), static_cast<std::size_t>(kH));

    const Bytes out = Resize(column, 1, 5);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            ASSERT_EQ(out[y * kW + x], expectedColumn[y]) << "(" << x << ", " << y << ")";

    // Pixels are stored row by row, so doubling a column means writing each value twice in
    // succession, not appending the whole column again.
    Bytes doubled;
    for (unsigned char v : column)
        doubled.insert(doubled.end(), {v, v});
    EXPECT_EQ(Resize(doubled, 2, 5), out);
}

TEST(OcrUtilityResize, OnePixelRowAndSinglePixelScaleLikeTheirDoubledSources)
{
    // Each degenerate source must scale exactly like the source with its only
    // row (or column) given twice, which the clamped grid handles normally.
    struct Case {
        const char* name;
        Bytes source;
        int width, height;
        Bytes doubled;
        int doubledWidth, doubledHeight;
    };
    // Doubling a row, unlike a column, appends the whole row a second time, since the second row
    // follows the first in memory.
    const std::vector<Case> cases = {
        {"5x1", {0, 200, 200, 200, 0}, 5, 1, {0, 200, 200, 200, 0, 0, 200, 200, 200, 0}, 5, 2},
        {"1x1", {173}, 1, 1, {173, 173, 173, 173}, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Resize(c.source, c.width, c.height), Resize(c.doubled, c.doubledWidth, c.doubledHeight));
    }
    // The single pixel is simply repeated.
    EXPECT_EQ(Resize(Bytes{173}, 1, 1), Bytes(kW * kH, 173));
}

TEST(OcrUtilityResize, NormalisedSizeIsIdentityAndTheGridStartsTopLeft)
{
    // The fixed seed gives the same picture on every run, so a failure can be reproduced. The
    // upper bound of uniform is exclusive, hence 256.
    cv::RNG rng(7);
    Bytes source(kW * kH);
    for (auto& v : source)
        v = static_cast<unsigned char>(rng.uniform(0, 256));
    // With equal sizes each sample falls exactly on a source pixel, so truncation must not cost
    // even one grey level.
    EXPECT_EQ(Resize(source, kW, kH), source);

    // The grid maps destination x to x * 2 / 16 with no half-pixel shift. Sampling at pixel
    // centres, as cv::resize does for linear scaling, would put column 1 at 1.5 / 8 - 0.5, left of
    // the first pixel, and could not give 20.
    const Bytes corner = Resize(Bytes{10, 90, 170, 250}, 2, 2);
    EXPECT_EQ(corner[0], 10);
    // Column 1 samples x = 1/8: 10 + 80 / 8 = 20; row 1 samples y = 1/17.
    EXPECT_EQ(corner[1], 20);
    // The exact value is 10 + 160 / 17 = 19.4; the integer division truncates it to 19, as the
    // scaling does.
    EXPECT_EQ(corner[kW], 10 + 160 / 17);

    const ImageUtility utility;
    Bytes out(kW * kH);
    EXPECT_FALSE(utility.ResizeBilinear(nullptr, 2, 2, out.data(), kW, kH));
    EXPECT_FALSE(utility.ResizeBilinear(source.data(), 0, 2, out.data(), kW, kH));
    EXPECT_FALSE(utility.ResizeBilinear(source.data(), 2, 2, out.data(), kW, 0));
}

// ---------------------------------------------------------------------------
// Padding and the chamfer map

Bytes PadAndMap(const Bytes& middle)
{
    // The middle must hold kW * kH bytes. Both buffers start as 0xA5, so a frame pixel left unset
    // by the padding is above the start level and would count as character, which changes the map.
    const ImageUtility utility;
    Bytes padded(kMapSize, 0xA5);
    Bytes map(kMapSize, 0xA5);
    EXPECT_TRUE(utility.PadTemplate(padded.data(), middle.data(), kMapW, kMapH));
    // The diagonal step comes before the orthogonal one. Both are plain integers, so swapping them
    // compiles without complaint.
    EXPECT_TRUE(utility.ChamferDistance(padded.data(), kMapW, kMapH, map.data(),
                                        ImageUtility::kDistanceStart, ImageUtility::kDistanceDiagonal,
                                        ImageUtility::kDistanceOrthogonal));
    return map;
}

TEST(OcrUtilityChamfer, PadTemplateFramesTheMiddleWithTwoPixelsOfZero)
{
    const ImageUtility utility;
    Bytes middle(kW * kH);
    // Values run from 1 to 250 and are never 0, so the non-zero count below equals the middle's
    // size only if the whole frame is 0. The period of 250 is no multiple of the row width, so a
    // picture shifted by a row does not match.
    for (std::size_t i = 0; i < middle.size(); ++i)
        middle[i] = static_cast<unsigned char>(1 + i % 250);
    Bytes padded(kMapSize, 0xA5);
    ASSERT_TRUE(utility.PadTemplate(padded.data(), middle.data(), kMapW, kMapH));
    const cv::Mat pad = AsMat(padded, kMapW, kMapH);
    EXPECT_EQ(cv::countNonZero(pad), kW * kH);
    EXPECT_EQ(cv::norm(pad(cv::Rect(2, 2, kW, kH)), AsMat(middle, kW, kH), cv::NORM_INF), 0.0);
    // Three columns cannot hold a two-pixel border on both sides.
    EXPECT_FALSE(utility.PadTemplate(padded.data(), middle.data(), 3, kMapH));
}

TEST(OcrUtilityChamfer, BlankAndFullMiddles)
{
    // Without a character pixel there is nothing to measure from, so every entry keeps the cap of
    // 255.
    EXPECT_EQ(PadAndMap(Bytes(kW * kH, 0)), Bytes(kMapSize, 255));

    const Bytes full = PadAndMap(Bytes(kW * kH, 255));
    for (int y = 0; y < kMapH; ++y)
        for (int x = 0; x < kMapW; ++x) {
            // The outermost rows and columns stay 255 however near a character pixel is; only the
            // ring inside them receives distances.
            const bool outer = x == 0 || y == 0 || x == kMapW - 1 || y == kMapH - 1;
            const bool ringX = x == 1 || x == kMapW - 2;
            const bool ringY = y == 1 || y == kMapH - 2;
            // A corner of the ring costs two orthogonal steps, 20 + 20 = 40, from the nearest
            // character pixel. The sides of the ring are one step away.
            const int expected = outer ? 255 : ringX && ringY ? 40 : ringX || ringY ? 20 : 0;
            ASSERT_EQ(full[y * kMapW + x], expected) << "(" << x << ", " << y << ")";
        }
}

// Leaving the outer frame out of the map lengthens no distance: a shortest city-block path can
// stay within the rectangle spanned by its two ends, and neither end lies on the frame.
TEST(OcrUtilityChamfer, RandomPadsMatchTwentyTimesTheCityBlockDistance)
{
    cv::RNG rng(2024);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        // Sparse characters so that distances up to the cap occur; grey
        // values around the start level (100) test its comparison.
        Bytes middle(kW * kH);
        // Every fourth round expects only 544 * 0.003 = 1.6 character pixels. Twelve steps still
        // fit as 240, while thirteen would be 260 and are capped at 255.
        const double density = round % 4 == 0 ? 0.003 : 0.04;
        // Character pixels take 101 to 255 and background 0 to 100, so a comparison that admits
        // 100 itself would fail here.
        for (auto& v : middle)
            v = static_cast<unsigned char>(rng.uniform(0.0, 1.0) < density ? rng.uniform(101, 256)
                                                                            : rng.uniform(0, 101));
        const Bytes map = PadAndMap(middle);

        cv::Mat padded(kMapH, kMapW, CV_8UC1, cv::Scalar(0));
        AsMat(middle, kW, kH).copyTo(padded(cv::Rect(2, 2, kW, kH)));
        cv::Mat far = padded <= 100;  // 255 = background: distance to the nearest 0 pixel
        cv::Mat distance;
        // For DIST_L1 the 3 x 3 mask gives exact distances, so the results are whole numbers and
        // can be compared without a tolerance.
        cv::distanceTransform(far, distance, cv::DIST_L1, 3);
        for (int y = 0; y < kMapH; ++y)
            for (int x = 0; x < kMapW; ++x) {
                const bool frame = x == 0 || y == 0 || x == kMapW - 1 || y == kMapH - 1;
                const double scaled = 20.0 * static_cast<double>(distance.at<float>(y, x));
                const int expected = frame ? 255 : static_cast<int>(std::min(255.0, scaled));
                ASSERT_EQ(map[y * kMapW + x], expected) << "(" << x << ", " << y << ")";
            }
    }
}

TEST(OcrUtilityChamfer, DiagonalStepIsUsedWhenItIsShorter)
{
    // One character pixel in the middle of a 5 x 5 picture, steps 10 and 14:
    // the inner ring holds 10 beside it and 14 diagonally; the frame stays.
    const ImageUtility utility;
    Bytes source(25, 0);
    // Index 12 is row 2, column 2 of the five-pixel rows.
    source[12] = 255;
    Bytes map(25);
    // The diagonal step of 14 beats two orthogonal steps, 10 + 10 = 20. With the steps used for
    // characters it never does, so this case is what exercises the diagonal.
    ASSERT_TRUE(utility.ChamferDistance(source.data(), 5, 5, map.data(), 100, 14, 10));
    const Bytes expected{255, 255, 255, 255, 255,  //
                         255, 14,  10,  14,  255,  //
                         255, 10,  0,   10,  255,  //
                         255, 14,  10,  14,  255,  //
                         255, 255, 255, 255, 255};
    EXPECT_EQ(map, expected);
    EXPECT_FALSE(utility.ChamferDistance(source.data(), 5, 5, map.data(), 100, -1, 10));
}

TEST(OcrUtilityChamfer, StepsOfAnySizeLowerOnlyWhatTheyReach)
{
    // The 5 x 5 picture with one character pixel: no entry exceeds 255, so a
    // step of 255 or more lowers nothing; with one step out of reach the
    // other alone gives the ring (beside the pixel one orthogonal step or, by
    // parity, nothing; diagonally one diagonal step or two orthogonal ones).
    const ImageUtility utility;
    Bytes source(25, 0);
    source[12] = 255;
    const auto ring = [](int beside, int diagonal) {
        // The entries are built as int because int parameters in a braced list of unsigned char
        // would be a narrowing conversion. Each value passed in must lie within 0 to 255, or the
        // copy below changes it.
        const std::vector<int> entries{255, 255,      255,    255,      255,  //
                                       255, diagonal, beside, diagonal, 255,  //
                                       255, beside,   0,      beside,   255,  //
                                       255, diagonal, beside, diagonal, 255,  //
                                       255, 255,      255,    255,      255};
        return Bytes(entries.begin(), entries.end());
    };
    struct Case {
        const char* name;
        int diagonal;
        int orthogonal;
        Bytes expected;
    };
    // Adding INT_MAX to any non-zero entry does not fit an int, so the steps must be bounded
    // before they are added. In the last case 254 still lowers the neighbours beside the pixel,
    // but two such steps make 508 and leave the diagonal ones at 255.
    const std::vector<Case> cases = {
        {"both INT_MAX", INT_MAX, INT_MAX, ring(255, 255)},
        {"both 255", 255, 255, ring(255, 255)},
        {"diagonal INT_MAX", INT_MAX, 10, ring(10, 20)},
        {"orthogonal INT_MAX", 14, INT_MAX, ring(255, 14)},
        {"orthogonal 254, diagonal INT_MAX - 1", INT_MAX - 1, 254, ring(254, 255)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes map(25, 0xA5);
        ASSERT_TRUE(utility.ChamferDistance(source.data(), 5, 5, map.data(), 100, c.diagonal, c.orthogonal));
        EXPECT_EQ(map, c.expected);
    }
}

// ---------------------------------------------------------------------------
// Map distance

TEST(OcrUtilityDistance, HandComputedPairAndItsSymmetry)
{
    const ImageUtility utility;
    // Both backgrounds are non-zero, so a position counts only where one map is 0; it then adds
    // the other map's value. The three such positions add 7 + 30 + 255 = 292, and the distance is
    // half of that, 146.
    Bytes a(kMapSize, 200);
    Bytes b(kMapSize, 90);
    a[0] = 0;    // b there: 7
    b[0] = 7;
    b[1] = 0;    // a there: 30
    a[1] = 30;
    b[759] = 0;  // a there: 255, in the last, partial block of the map
    a[759] = 255;
    a[758] = 0;  // both zero: adds nothing
    b[758] = 0;
    EXPECT_DOUBLE_EQ(utility.TemplateDistance(a.data(), b.data()), 0.5 * (7 + 30 + 255));
    EXPECT_DOUBLE_EQ(utility.TemplateDistance(b.data(), a.data()), 0.5 * (7 + 30 + 255));
    EXPECT_DOUBLE_EQ(utility.TemplateDistance(a.data(), a.data()), 0.0);
    // A real distance is never negative, so -1 cannot be mistaken for one.
    EXPECT_DOUBLE_EQ(utility.TemplateDistance(nullptr, a.data()), -1.0);
}

TEST(OcrUtilityDistance, RandomMapsMatchTheDirectSumAndTheLimitStopsEarly)
{
    const ImageUtility utility;
    cv::RNG rng(99);
    for (int round = 0; round < 200; ++round) {
        Bytes a(kMapSize);
        Bytes b(kMapSize);
        for (int i = 0; i < kMapSize; ++i) {
            // About three entries in ten are 0 and the rest are at least 1, so positions with
            // neither, one or both maps at 0 all occur.
            a[i] = rng.uniform(0.0, 1.0) < 0.3 ? 0 : static_cast<unsigned char>(rng.uniform(1, 256));
            b[i] = rng.uniform(0.0, 1.0) < 0.3 ? 0 : static_cast<unsigned char>(rng.uniform(1, 256));
        }
        // Each position adds at most 255, so the sum is at most 760 * 255 = 193,800. It fits an
        // int, the limit of INT_MAX is never reached, and direct + 1 below cannot overflow.
        long long direct = 0;
        for (int i = 0; i < kMapSize; ++i)
            direct += (a[i] == 0 ? b[i] : 0) + (b[i] == 0 ? a[i] : 0);
        ASSERT_EQ(utility.TemplateDistanceSum(a.data(), b.data(), INT_MAX), direct);
        ASSERT_EQ(utility.TemplateDistance(a.data(), b.data()), 0.5 * static_cast<double>(direct));
        // A limit above the sum changes nothing; one at or below it gives a
        // value that still reaches it.
        ASSERT_EQ(utility.TemplateDistanceSum(a.data(), b.data(), static_cast<int>(direct) + 1), direct);
        const int limit = static_cast<int>(direct / 3);
        // No term is negative, so a partial sum can only be too small. An early stop therefore
        // returns something between the limit and the full sum, and callers may rely on it only as
        // having reached the limit.
        const int stopped = utility.TemplateDistanceSum(a.data(), b.data(), limit);
        ASSERT_GE(stopped, limit);
        ASSERT_LE(stopped, direct);
    }
}

// ---------------------------------------------------------------------------
// Character box

struct OracleBox {
    // The starting bounds are replaced by the first counted pixel. They differ from what
    // CharBoundingBox reports for an empty picture, so they mean nothing while count is 0.
    long long count = 0, sumX = 0, sumY = 0;
    int minX = INT_MAX, maxX = -1, minY = INT_MAX, maxY = -1;
};

// Union of the 8-connected groups of `value` with more than minimumSize
// pixels, over rows 1.. and columns 1..width-2.
OracleBox ExpectedBox(const cv::Mat& picture, unsigned char value, int minimumSize)
{
    // The picture must be at least 3 wide and 2 high, or this area is empty. Cropping before
    // labelling matters: two groups that touch only through row 0 or a side column stay separate
    // and are measured against the minimum one by one.
    const cv::Rect area(1, 1, picture.cols - 2, picture.rows - 1);
    const cv::Mat mask = picture(area) == value;
    cv::Mat labels, stats, centroids;
    cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S);
    OracleBox box;
    for (int y = 0; y < labels.rows; ++y)
        for (int x = 0; x < labels.cols; ++x) {
            const int label = labels.at<int>(y, x);
            // Label 0 is the background of the mask. A group of exactly minimumSize pixels is
            // dropped.
            if (label == 0 || stats.at<int>(label, cv::CC_STAT_AREA) <= minimumSize)
                continue;
            ++box.count;
            // Adding 1 turns a position in the cropped area back into a picture coordinate.
            box.sumX += x + 1;
            box.sumY += y + 1;
            box.minX = std::min(box.minX, x + 1);
            box.maxX = std::max(box.maxX, x + 1);
            box.minY = std::min(box.minY, y + 1);
            box.maxY = std::max(box.maxY, y + 1);
        }
    return box;
}

void ExpectBox(const CharBox& box, const OracleBox& expected, int width, int height)
{
    // An empty result has its minimum bounds at the picture's size and its maximum bounds at 0, an
    // inverted box. The means are left unchecked in this case.
    if (expected.count == 0) {
        EXPECT_EQ(box.Found, 0);
        EXPECT_EQ(box.Count, 0);
        EXPECT_EQ(box.MinX, width);
        EXPECT_EQ(box.MinY, height);
        EXPECT_EQ(box.MaxX, 0);
        EXPECT_EQ(box.MaxY, 0);
        return;
    }
    EXPECT_EQ(box.Found, 1);
    EXPECT_EQ(box.Count, expected.count);
    EXPECT_EQ(box.MinX, expected.minX);
    EXPECT_EQ(box.MaxX, expected.maxX);
    EXPECT_EQ(box.MinY, expected.minY);
    EXPECT_EQ(box.MaxY, expected.maxY);
    // The means are truncated: columns 2 to 257, equally filled, average 129.5 and give 129.
    EXPECT_EQ(box.MeanX, expected.sumX / expected.count);
    EXPECT_EQ(box.MeanY, expected.sumY / expected.count);
}

TEST(OcrUtilityBox, RandomPicturesMatchConnectedComponents)
{
    const ImageUtility utility;
    cv::RNG rng(5);
    for (int round = 0; round < 60; ++round) {
        // The lower bounds are the smallest picture with anything left inside the excluded row and
        // columns. The upper bounds are exclusive, so widths end at 47 and heights at 39.
        const int width = rng.uniform(3, 48);
        const int height = rng.uniform(2, 40);
        cv::Mat picture(height, width, CV_8UC1);
        const double density = rng.uniform(0.05, 0.5);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const double r = rng.uniform(0.0, 1.0);
                // About a tenth of the pixels are 128, which matches neither value searched for,
                // so the search must compare for equality and not against a level.
                picture.at<unsigned char>(y, x) = r < density ? 255 : r < density + 0.1 ? 128 : 0;
            }
        for (const int minimumSize : {0, 1, 3, 8}) {
            for (const unsigned char value : {static_cast<unsigned char>(255), static_cast<unsigned char>(0)}) {
                SCOPED_TRACE(::testing::Message() << "round " << round << " " << width << "x" << height
                                                  << " minimum " << minimumSize << " value " << int(value));
                CharBox box{};
                // The return value is 1 even when no group is large enough; only Found tells
                // whether there is a box.
                ASSERT_EQ(utility.CharBoundingBox(picture.data, width, height, &box, minimumSize, value), 1);
                ExpectBox(box, ExpectedBox(picture, value, minimumSize), width, height);
            }
        }
    }
}

TEST(OcrUtilityBox, RowZeroAndSideColumnsNeverCountTheLastRowDoes)
{
    const ImageUtility utility;
    cv::Mat picture(6, 7, CV_8UC1, cv::Scalar(0));
    picture.row(0).setTo(255);
    picture.col(0).setTo(255);
    picture.col(6).setTo(255);
    CharBox box{};
    ASSERT_EQ(utility.CharBoundingBox(picture.data, 7, 6, &box, 0, 255), 1);
    ExpectBox(box, OracleBox{}, 7, 6);

    picture.at<unsigned char>(5, 3) = 255;  // last row, inner column
    // The box still holds the empty result of the previous call, so this call must reset every
    // field itself. Its bounds would otherwise mix with the old ones.
    ASSERT_EQ(utility.CharBoundingBox(picture.data, 7, 6, &box, 0, 255), 1);
    EXPECT_EQ(box.Found, 1);
    EXPECT_EQ(box.Count, 1);
    EXPECT_EQ(box.MinX, 3);
    EXPECT_EQ(box.MaxY, 5);

    // A null picture or a null box returns -1, distinct from the 1 of a search that ran and found
    // nothing.
    EXPECT_EQ(utility.CharBoundingBox(nullptr, 7, 6, &box, 0, 255), -1);
    EXPECT_EQ(utility.CharBoundingBox(picture.data, 7, 6, nullptr, 0, 255), -1);
}

TEST(OcrUtilityBox, CountsAboveSixteenBits)
{
    // 65,536 pixels in one group: a 16-bit count would wrap to 0.
    const ImageUtility utility;
    cv::Mat picture(260, 260, CV_8UC1, cv::Scalar(0));
    picture(cv::Rect(2, 2, 256, 256)).setTo(255);
    struct Case {
        int minimumSize;
        bool kept;
    };
    // A group must exceed the minimum: 65,536 pixels pass 65,535 but not 65,536. The last case
    // also needs a minimum that is not cut to 16 bits.
    for (const Case c : {Case{0, true}, Case{65535, true}, Case{65536, false}}) {
        SCOPED_TRACE(c.minimumSize);
        CharBox box{};
        ASSERT_EQ(utility.CharBoundingBox(picture.data, 260, 260, &box, c.minimumSize, 255), 1);
        if (!c.kept) {
            EXPECT_EQ(box.Found, 0);
            continue;
        }
        EXPECT_EQ(box.Count, 65536);
        EXPECT_EQ(box.Found, 1);
        EXPECT_EQ(box.MinX, 2);
        EXPECT_EQ(box.MinY, 2);
        EXPECT_EQ(box.MaxX, 257);
        EXPECT_EQ(box.MaxY, 257);
        EXPECT_EQ(box.MeanX, 129);
        EXPECT_EQ(box.MeanY, 129);
    }
}

// ---------------------------------------------------------------------------
// The whole normalisation

TEST(OcrUtilityNormalise, TakesTheFirstByteOfEachPixelAndChecksItsBox)
{
    const ImageUtility utility;
    cv::Mat grey(30, 21, CV_8UC1, cv::Scalar(0));
    // LINE_8 draws without smoothing, so the picture holds only 0 and 255 and the search for 255
    // finds the whole ring. It lies clear of row 0 and the side columns, which the search ignores.
    cv::circle(grey, {10, 14}, 7, cv::Scalar(255), 2, cv::LINE_8);
    CharBox box{};
    ASSERT_EQ(utility.CharBoundingBox(grey.data, grey.cols, grey.rows, &box, 0, 255), 1);
    ASSERT_EQ(box.Found, 1);

    // The same picture as the first channel of 24-bit pixels whose other
    // channels hold the inverse, with padded rows.
    cv::Mat colour(grey.rows, grey.cols, CV_8UC3);
    cv::Mat inverse = 255 - grey;
    cv::merge(std::vector<cv::Mat>{grey, inverse, inverse}, colour);
    // Each row takes 21 * 3 = 63 bytes plus 5 of filler. Deriving the row length from the width
    // instead of the stride would drift by 5 bytes a row.
    cv::Mat wide(grey.rows, grey.cols * 3 + 5, CV_8UC1, cv::Scalar(77));
    colour.reshape(1, grey.rows).copyTo(wide(cv::Rect(0, 0, grey.cols * 3, grey.rows)));

    Bytes fromGrey(kMapSize);
    Bytes fromColour(kMapSize);
    // The second argument is the row length in bytes, not pixels: 21 here and 68 for the wide
    // picture. The height is not passed, so the caller must make sure that MaxY lies inside the
    // picture.
    ASSERT_TRUE(utility.NormaliseCharacter(grey.data, grey.cols, box, fromGrey.data(), 8));
    ASSERT_TRUE(utility.NormaliseCharacter(wide.data, wide.cols, box, fromColour.data(), 24));
    EXPECT_EQ(fromGrey, fromColour);

    // The map of the crop, built step by step.
    cv::Mat crop = grey(cv::Rect(box.MinX, box.MinY, box.MaxX - box.MinX + 1, box.MaxY - box.MinY + 1)).clone();
    Bytes scaled(kW * kH);
    Bytes padded(kMapSize);
    Bytes map(kMapSize);
    ASSERT_TRUE(utility.ResizeBilinear(crop.data, crop.cols, crop.rows, scaled.data(), kW, kH));
    ASSERT_TRUE(utility.PadTemplate(padded.data(), scaled.data(), kMapW, kMapH));
    // The literal level and steps tie the normalisation to fixed numbers. A diagonal of 120 never
    // beats two orthogonal steps of 20, so these maps hold city-block distances.
    ASSERT_TRUE(utility.ChamferDistance(padded.data(), kMapW, kMapH, map.data(), 100, 120, 20));
    EXPECT_EQ(fromGrey, map);

    // Refusals leave the map alone.
    struct Refusal {
        const char* name;
        CharBox box;
        int stride;
        int bitsPerPixel;
    };
    CharBox inverted = box;
    std::swap(inverted.MinX, inverted.MaxX);
    CharBox negative = box;
    negative.MinY = -1;
    // Bounds at INT_MAX: one past the last column, or the number of rows,
    // does not fit an int.
    CharBox lastColumn = box;
    lastColumn.MaxX = INT_MAX;
    CharBox allRows = box;
    allRows.MinY = 0;
    allRows.MaxY = INT_MAX;
    // With 8-bit pixels a box ending in column MaxX needs MaxX + 1 bytes per row, so a stride of
    // MaxX is one too short. For column INT_MAX that sum overflows an int, and with 32-bit pixels
    // the byte offset does so far earlier.
    const std::vector<Refusal> refusals = {
        {"inverted box", inverted, grey.cols, 8},
        {"negative box", negative, grey.cols, 8},
        {"box wider than the stride", box, box.MaxX, 8},
        {"box ending in column INT_MAX", lastColumn, grey.cols, 8},
        {"box ending in column INT_MAX, stride INT_MAX", lastColumn, INT_MAX, 8},
        {"box ending in column INT_MAX, 32-bit pixels", lastColumn, grey.cols, 32},
        {"box of INT_MAX + 1 rows", allRows, grey.cols, 8},
        {"depth not in bytes", box, grey.cols, 12},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        // The refusal has to come before the first write, so the whole buffer is compared and not
        // only the return value.
        Bytes untouched(kMapSize, 0xA5);
        EXPECT_FALSE(utility.NormaliseCharacter(grey.data, r.stride, r.box, untouched.data(), r.bitsPerPixel));
        EXPECT_EQ(untouched, Bytes(kMapSize, 0xA5));
    }
}

}  // namespace
