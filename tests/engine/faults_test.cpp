// Pictures and arguments that break simple implementations: provisional
// labels beyond 16 bits, sums beyond float precision, the blob-count limit,
// and every argument check with the results it must keep.

#include "blob_test_support.h"

#include <opencv2/core/utility.hpp>

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

// 130 bands of three rows: dots on every even column, a full row, a gap.
// Each band starts 512 provisional labels before its full row joins them.
TEST(Faults, CombBandsNeedMoreThan16BitProvisionalLabels)
{
    // The loop below changes OpenCV's process-wide thread count. Since an ASSERT or the early
    // return can leave the test at any point, a destructor has to put it back.
    blobtest::DefaultThreadsOnExit restore;
    constexpr int W = 1024;
    // 130 bands with 512 dots each start 130 * 512 = 66560 provisional labels, more than the 65535
    // that 16 bits can number, although only 130 blobs remain in the end.
    constexpr int kBands = 130;
    cv::Mat picture(3 * kBands, W, CV_8UC1, cv::Scalar(0));
    for (int band = 0; band < kBands; ++band) {
        // Neighbouring dots have a black column between them, so a raster scan cannot join them
        // until it reaches the full row below. The third row of a band stays black and keeps it
        // apart from the next.
        for (int x = 0; x < W; x += 2)
            picture.at<unsigned char>(3 * band, x) = 255;
        picture.row(3 * band + 1).setTo(255);
    }
    const SImageDLL image = blobtest::ToImage(picture);
    const blobtest::Expected expected = blobtest::ExpectedBlobs(picture, 2, picture);
    // The independent partition is checked first, so a mistake in the drawing shows up here and
    // not as a failure of the analyser.
    ASSERT_EQ(expected.blobs.size(), static_cast<std::size_t>(kBands));

    // A negative count makes OpenCV use its default number of threads. Both runs must give the
    // same numbering, because the label map is compared value by value.
    for (int threads : {1, -1}) {
        SCOPED_TRACE(threads);
        cv::setNumThreads(threads);
        BlobAnalysisDLL analyser;
        ASSERT_EQ(analyser.SC_BlobAnalysis(image, 2, image.GetParameter()), 1)
            << analyser.GetErrorCode();
        const _BLOBANALYSIS_TAG* record = analyser.GetBlobParameter();
        ASSERT_EQ(record->BlobCount, kBands);
        EXPECT_EQ(blobtest::FirstDifference(blobtest::LabelMapView(*record), expected.labels), "");
        const _BLOBBASICFEATURE_TAG* f = analyser.GetBlobBasicFeature();
        for (int b = 0; b < kBands; ++b) {
            SCOPED_TRACE(b + 1);
            // 512 dots plus 1024 pixels of the full row make 1536. The limits are differences
            // between the outermost pixel coordinates, not pixel counts: 1023 - 0 across and (3b +
            // 1) - 3b = 1 down.
            EXPECT_EQ(f[b].Area, 1536u);
            EXPECT_EQ(f[b].LimitWidth, 1023);
            EXPECT_EQ(f[b].LimitHeight, 1);
            EXPECT_EQ(f[b].LeftTopY, static_cast<float>(3 * b));
            EXPECT_EQ(f[b].LeftBottomY, static_cast<float>(3 * b + 1));
            // One wrong blob usually means that many are wrong, so the test ends after the first
            // bad band and does not report up to 130 of them. This also skips the second thread
            // count.
            if (HasFailure())
                return;
        }
    }
}

// Sums of x over nine million pixels exceed float precision, and the grey sum
// (255 per pixel) exceeds 32 bits.
TEST(Faults, HugeBlobCentresAreExact)
{
    // Each row sums x to 2999 * 3000 / 2 = 4498500, so 3000 rows give 13495500000. Float holds
    // every integer only up to 2^24 = 16777216, so a running float sum would drift. The exact mean
    // is 13495500000 / 9000000 = 1499.5, which float can hold.
    constexpr int N = 3000;
    const cv::Mat picture(N, N, CV_8UC1, cv::Scalar(255));
    const SImageDLL image = blobtest::ToImage(picture);
    BlobAnalysisDLL analyser;
    ASSERT_EQ(analyser.SC_BlobAnalysis(image, 2, image.GetParameter()), 1) << analyser.GetErrorCode();
    const _BLOBANALYSIS_TAG* record = analyser.GetBlobParameter();
    ASSERT_EQ(record->BlobCount, 1);
    // The comparison yields a mask that is nonzero where a label differs from 1, so a count of 0
    // means that the whole map carries label 1.
    EXPECT_EQ(cv::countNonZero(blobtest::LabelMapView(*record) != 1), 0);
    const _BLOBBASICFEATURE_TAG& f = analyser.GetBlobBasicFeature()[0];
    EXPECT_EQ(f.Area, 9000000u);
    EXPECT_EQ(f.GravityCenterX, 1499.5f);
    EXPECT_EQ(f.GravityCenterY, 1499.5f);
    // The grey weight is 255 everywhere and cancels out, so the weighted centre must equal the
    // plain one exactly.
    EXPECT_EQ(f.CentroidCenterX, 1499.5f);
    EXPECT_EQ(f.CentroidCenterY, 1499.5f);
    EXPECT_EQ(f.LimitWidth, N - 1);
    EXPECT_EQ(f.LimitHeight, N - 1);
}

// 60 * ((x + 2y) mod 4): every pixel differs from all eight neighbours.
cv::Mat AllNeighboursDiffer(int size)
{
    // Modulo 4, a step sideways changes the level index by 1, a step down by 2, and the two
    // diagonals by 3 and 1. None of these is 0, so no two touching pixels are equal. Row 0 reads
    // 0, 60, 120, 180 and row 1 reads 120, 180, 0, 60.
    cv::Mat picture(size, size, CV_8UC1);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            picture.at<unsigned char>(y, x) = static_cast<unsigned char>(60 * ((x + 2 * y) % 4));
    return picture;
}

// With char type 3 every pixel becomes a blob, so blob number and raster position determine each
// other and the whole result can be predicted without a second algorithm.
TEST(Faults, EveryPixelItsOwnBlob)
{
    // 200 * 200 = 40000 blobs stay under the blob-count limit but go past 32767, so a label
    // handled as a signed 16-bit value would turn negative here.
    constexpr int N = 200;
    const SImageDLL image = blobtest::ToImage(AllNeighboursDiffer(N));
    BlobAnalysisDLL analyser;
    ASSERT_EQ(analyser.SC_BlobAnalysis(image, 3, image.GetParameter()), 1) << analyser.GetErrorCode();
    const _BLOBANALYSIS_TAG* record = analyser.GetBlobParameter();
    ASSERT_EQ(record->BlobCount, N * N);
    const _BLOBBASICFEATURE_TAG* f = analyser.GetBlobBasicFeature();
    // The map has no padding between rows, so index i is the pixel at x = i % N, y = i / N. For
    // example, i = 201 is pixel (1, 1) and must carry label 202.
    for (int i = 0; i < N * N; ++i) {
        ASSERT_EQ(record->LabelMap[i], i + 1) << "pixel " << i;
        ASSERT_EQ(f[i].Area, 1u) << "blob " << i + 1;
        ASSERT_EQ(f[i].LeftTopX, static_cast<float>(i % N)) << "blob " << i + 1;
        ASSERT_EQ(f[i].LeftTopY, static_cast<float>(i / N)) << "blob " << i + 1;
    }
}

// Isolated 255 pixels on the even coordinates of a 512x512 picture, less the
// last `removed` of them in raster order.
cv::Mat Dots(int removed)
{
    // Dots two pixels apart never touch, not even diagonally, so each one is a blob. The even
    // coordinates 0 to 510 give 256 per axis.
    cv::Mat picture(512, 512, CV_8UC1, cv::Scalar(0));
    // Both loops test this countdown, so drawing stops in the middle of a row as soon as enough
    // dots are set. The dots left out are the last ones, which leaves the numbers of the others as
    // they were.
    int left = 256 * 256 - removed;
    for (int y = 0; y < 512 && left > 0; y += 2)
        for (int x = 0; x < 512 && left > 0; x += 2, --left)
            picture.at<unsigned char>(y, x) = 255;
    return picture;
}

// Pins both sides of the limit: 65534 blobs are accepted and 65535 are refused, even though 65535
// itself would still fit in an unsigned 16-bit label.
TEST(Faults, BlobCountLimit)
{
    struct Case {
        int removed;
        int blobs;
        bool fits;
    };
    const Case cases[] = {{0, 65536, false}, {1, 65535, false}, {2, 65534, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blobs);
        const SImageDLL image = blobtest::ToImage(Dots(c.removed));
        BlobAnalysisDLL analyser;
        const int returned = analyser.SC_BlobAnalysis(image, 2, image.GetParameter());
        if (!c.fits) {
            // A refused count gives 0 and code 10102. No blob records can be read after that, so
            // the case ends here.
            EXPECT_EQ(returned, 0);
            EXPECT_EQ(analyser.GetErrorCode(), 10102);
            continue;
        }
        ASSERT_EQ(returned, 1) << analyser.GetErrorCode();
        const _BLOBANALYSIS_TAG* record = analyser.GetBlobParameter();
        ASSERT_EQ(record->BlobCount, 65534);
        const _BLOBBASICFEATURE_TAG* f = analyser.GetBlobBasicFeature();
        int n = 0;
        for (int y = 0; y < 512; ++y) {
            for (int x = 0; x < 512; ++x) {
                const unsigned short label = record->LabelMap[y * 512 + x];
                // The condition n < 65534 excludes the two dots that were left out, which sit at
                // even coordinates after all the others. The running count n is then the label
                // expected at each dot.
                const bool dot = x % 2 == 0 && y % 2 == 0 && n < 65534;
                if (!dot) {
                    ASSERT_EQ(label, 0) << "x=" << x << " y=" << y;
                    continue;
                }
                ++n;
                ASSERT_EQ(label, n) << "x=" << x << " y=" << y;
                ASSERT_EQ(f[n - 1].Area, 1u);
                ASSERT_EQ(f[n - 1].GravityCenterX, static_cast<float>(x));
                ASSERT_EQ(f[n - 1].GravityCenterY, static_cast<float>(y));
            }
        }
        // Row 510 is the 256th row of dots and starts at blob index 255 * 256 = 65280. Index 65533
        // is 253 dots further on, at x = 2 * 253 = 506.
        EXPECT_EQ(f[65533].LeftTopX, 506.0f);  // (508, 510) and (510, 510) were removed
        EXPECT_EQ(f[65533].LeftTopY, 510.0f);
    }
}

// An analyser that holds the results of an earlier, successful analysis.
class AnalysedBefore : public ::testing::Test {
protected:
    // Leaves three separate blobs in the analyser, one of them on the very last pixel, and records
    // them. Each test then starts from results that a failing call could damage.
    void SetUp() override
    {
        cv::Mat earlier(17, 23, CV_8UC1, cv::Scalar(0));
        earlier(cv::Rect(1, 1, 4, 3)).setTo(255);
        earlier(cv::Rect(10, 5, 7, 9)).setTo(255);
        earlier.at<unsigned char>(16, 22) = 255;
        earlierImage_ = blobtest::ToImage(earlier);
        ASSERT_EQ(analyser_.SC_BlobAnalysis(earlierImage_, 2, earlierImage_.GetParameter()), 1);
        ASSERT_EQ(analyser_.GetBlobParameter()->BlobCount, 3);
        // The snapshot holds the getters' pointers as well as the values, so results that were
        // rebuilt with equal contents in other memory also count as changed.
        before_ = blobtest::Take(analyser_);
    }

    // The call failed with `code` and left the earlier results as they were.
    void ExpectFailureKeepingResults(int returned, int code)
    {
        // The analysis runs while the arguments are evaluated, before this body starts, so the
        // error code read below belongs to that call as long as nothing else uses the analyser in
        // between.
        EXPECT_EQ(returned, 0);
        EXPECT_EQ(analyser_.GetErrorCode(), code);
        blobtest::ExpectUnchanged(before_, analyser_);
    }

    // Takes width before height, while cv::Mat takes rows first, hence the swap below. With the
    // default value 255 and char type 2 the whole picture is one blob.
    static SImageDLL Blank(int width, int height, int value = 255)
    {
        return blobtest::ToImage(cv::Mat(height, width, CV_8UC1, cv::Scalar(value)));
    }

    SImageDLL earlierImage_;
    BlobAnalysisDLL analyser_;
    // Describes the analysis made in SetUp only. A successful analysis makes it stale, so tests
    // that compare with it put their accepted call last.
    blobtest::Snapshot before_;
};

// Exceeding the blob limit is not treated like a bad argument. The earlier results are replaced by
// a record of the new size with count 0 and a cleared map, without any blob features.
TEST_F(AnalysedBefore, TooManyBlobsLeavesEmptyRecord)
{
    struct Case {
        const char* name;
        cv::Mat picture;
        unsigned char charType;
    };
    // Both pictures reach 65536 blobs, one as isolated dots of a single level, the other as 256 *
    // 256 pixels that each form a blob under char type 3.
    const Case cases[] = {
        {"65536 dots", Dots(0), 2},
        {"256x256 all neighbours differ", AllNeighboursDiffer(256), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Just before, a picture of the same size labelled every pixel.
        const SImageDLL full = Blank(c.picture.cols, c.picture.rows);
        // This fills a map of exactly the needed size with label 1. If the next call reused that
        // memory without clearing it, the zero count below would fail.
        ASSERT_EQ(analyser_.SC_BlobAnalysis(full, 2, full.GetParameter()), 1);
        const SImageDLL image = blobtest::ToImage(c.picture);
        EXPECT_EQ(analyser_.SC_BlobAnalysis(image, c.charType, image.GetParameter()), 0);
        EXPECT_EQ(analyser_.GetErrorCode(), 10102);
        const _BLOBANALYSIS_TAG* record = analyser_.GetBlobParameter();
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->BlobCount, 0);
        EXPECT_EQ(record->Width, c.picture.cols);
        EXPECT_EQ(record->Height, c.picture.rows);
        ASSERT_NE(record->LabelMap, nullptr);
        EXPECT_EQ(cv::countNonZero(blobtest::LabelMapView(*record)), 0);
        EXPECT_EQ(analyser_.GetBlobBasicFeature(), nullptr);
        EXPECT_EQ(analyser_.GetSelectBlobParameter(), nullptr);
        EXPECT_EQ(analyser_.GetSelectBlobBasicFeature(), nullptr);
        EXPECT_EQ(analyser_.GetBlobAnalysisTime(), 0.0);
    }
}

// A valid picture without a target pixel is a third outcome beside the kept results and the empty
// record: code 10103, and the earlier results are gone, so each result getter gives null.
TEST_F(AnalysedBefore, NoBlobEmptiesTheObject)
{
    const SImageDLL black = Blank(30, 20, 0);
    EXPECT_EQ(analyser_.SC_BlobAnalysis(black, 2, black.GetParameter()), 0);
    EXPECT_EQ(analyser_.GetErrorCode(), 10103);
    EXPECT_EQ(analyser_.GetBlobAnalysisTime(), 0.0);
    blobtest::ExpectNoResults(analyser_);
}

TEST_F(AnalysedBefore, GreySourceOfOtherSizeKeepsResults)
{
    constexpr int W = 40;
    constexpr int H = 30;
    const SImageDLL image = Blank(W, H);
    // Each axis is off by one in both directions, so a larger grey source is refused just like a
    // smaller one. The swapped size 30x40 has the same 1200 pixels as 40x30, so comparing pixel
    // counts alone would let it pass.
    const cv::Size greySizes[] = {{W + 1, H}, {W - 1, H}, {W, H + 1}, {W, H - 1}, {H, W}, {1, 1}};
    for (const cv::Size& size : greySizes) {
        SCOPED_TRACE(::testing::Message() << size.width << "x" << size.height);
        const SImageDLL grey = Blank(size.width, size.height);
        ExpectFailureKeepingResults(analyser_.SC_BlobAnalysis(image, 2, grey.GetParameter()), 10105);
    }

    // A region's grey source must have the region's size, not the image's.
    SROIDLL region;
    ASSERT_EQ(region.SetROIParameter(image, 3, 4, 20, 10), 1);
    ExpectFailureKeepingResults(analyser_.SC_BlobAnalysis(region, 2, image.GetParameter()), 10105);
    SROIDLL greyRegion;
    // The width matches and the height is one row more, 11 against 10, so both dimensions have to
    // be compared for regions too.
    ASSERT_EQ(greyRegion.SetROIParameter(image, 0, 0, 20, 11), 1);
    ExpectFailureKeepingResults(analyser_.SC_BlobAnalysis(region, 2, greyRegion.GetROIParameter()),
                                10105);
}

TEST_F(AnalysedBefore, WindowsOutsideTheImageKeepResults)
{
    constexpr int W = 40;
    constexpr int H = 30;
    const SImageDLL image = Blank(W, H);
    const SImageDLL grey5 = Blank(5, 5);
    struct Window {
        int x, y, width, height;
    };
    // Each window breaks a bound, several by a single pixel: 35 + 6 = 41 exceeds 40 columns and 26
    // + 5 = 31 exceeds 30 rows. With x = INT_MAX, adding the width overflows int, so a plain sum
    // cannot be relied on to detect it.
    const Window bad[] = {{-1, 0, 5, 5}, {0, 0, W + 1, 1}, {W - 5, 0, 6, 5}, {0, 0, 0, 5},
                          {0, H - 4, 5, 5}, {INT_MAX, 0, 5, 5}};
    for (const Window& w : bad) {
        SCOPED_TRACE(::testing::Message() << w.x << "," << w.y << "," << w.width << "," << w.height);
        SROIDLL region;
        // The region is new in every pass, so after the refusal it has no earlier valid window to
        // fall back on, and analysing it must give 105.
        EXPECT_EQ(region.SetROIParameter(image, w.x, w.y, w.width, w.height), 0);
        ExpectFailureKeepingResults(analyser_.SC_BlobAnalysis(region, 2, grey5.GetParameter()), 105);
    }

    SROIDLL corner;
    // This window touches the right and bottom edges exactly, 35 + 5 = 40 and 25 + 5 = 30, and
    // must be accepted. It comes last because it replaces the results that the snapshot describes.
    ASSERT_EQ(corner.SetROIParameter(image, W - 5, H - 5, 5, 5), 1);
    ASSERT_EQ(analyser_.SC_BlobAnalysis(corner, 2, grey5.GetParameter()), 1);
    const _BLOBANALYSIS_TAG* record = analyser_.GetBlobParameter();
    EXPECT_EQ(record->OriginX, W - 5);
    EXPECT_EQ(record->OriginY, H - 5);
    EXPECT_EQ(record->BlobCount, 1);
    EXPECT_EQ(analyser_.GetBlobBasicFeature()[0].Area, 25u);
}

// Grey chains whose levels do not nest, over a 40x30 buffer; the last
// record is always 5x5, the analysed picture's size.
TEST_F(AnalysedBefore, UnusableGreyChainsKeepResults)
{
    // The picture has the leaf's size, so a size mismatch cannot be the reason for a refusal. The
    // expected code is 105, not 10105.
    const SImageDLL image = Blank(5, 5);
    std::vector<unsigned char> buffer(40 * 30, 200);
    struct Case {
        const char* name;
        int rootX, rootY;
        cv::Rect child;
        cv::Point leaf;
        bool nullData;
    };
    // Each case breaks one rule. A record must fit inside its direct parent, not just inside the
    // root: a leaf at x = 8 ends at 8 + 5 = 13, beyond its 10-pixel parent, though well within the
    // 40 columns of the root.
    const Case cases[] = {
        {"child wider than the room right of it", 0, 0, {5, 0, 36, 10}, {0, 0}, false},
        {"child wider than the root", 0, 0, {0, 0, 41, 10}, {0, 0}, false},
        {"child taller than the room below it", 0, 0, {0, 25, 10, 6}, {0, 0}, false},
        {"child at negative x", 0, 0, {-1, 0, 10, 10}, {0, 0}, false},
        {"child at negative y", 0, 0, {0, -1, 10, 10}, {0, 0}, false},
        {"leaf right of its parent but inside the root", 0, 0, {0, 0, 10, 10}, {8, 0}, false},
        {"leaf below its parent but inside the root", 0, 0, {0, 0, 10, 10}, {0, 6}, false},
        {"leaf at negative x", 0, 0, {0, 0, 10, 10}, {-1, 0}, false},
        {"root with x offset", 1, 0, {0, 0, 10, 10}, {0, 0}, false},
        {"root with y offset", 0, 2, {0, 0, 10, 10}, {0, 0}, false},
        {"child offset plus width wraps", 0, 0, {INT_MAX, 0, 10, 10}, {0, 0}, false},
        {"leaf offset plus height wraps", 0, 0, {0, 0, 10, 10}, {0, INT_MAX - 2}, false},
        {"leaf with null data", 0, 0, {0, 0, 10, 10}, {0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The records point to each other by address, so all three must stay alive until the
        // analysis returns. They are built anew for each case.
        _IMAGE_ROI_TAG root{buffer.data(), nullptr, c.rootX, c.rootY, 40, 30};
        _IMAGE_ROI_TAG child{buffer.data(), &root, c.child.x, c.child.y, c.child.width,
                             c.child.height};
        _IMAGE_ROI_TAG leaf{c.nullData ? nullptr : buffer.data(), &child, c.leaf.x, c.leaf.y, 5, 5};
        ExpectFailureKeepingResults(analyser_.SC_BlobAnalysis(image, 2, &leaf), 105);
    }

    // The same chain, nested, is accepted.
    _IMAGE_ROI_TAG root{buffer.data(), nullptr, 0, 0, 40, 30};
    // Every level touches its parent's far edges: 30 + 10 = 40 and 20 + 10 = 30 in the root, then
    // 5 + 5 = 10 in the child. An exact fit must therefore pass.
    _IMAGE_ROI_TAG child{buffer.data(), &root, 30, 20, 10, 10};
    _IMAGE_ROI_TAG leaf{buffer.data(), &child, 5, 5, 5, 5};
    EXPECT_EQ(analyser_.SC_BlobAnalysis(image, 2, &leaf), 1) << analyser_.GetErrorCode();
}

TEST_F(AnalysedBefore, MissingContainersKeepResults)
{
    const SImageDLL image = Blank(5, 5);
    ExpectFailureKeepingResults(analyser_.SC_BlobAnalysis(image, 2, nullptr), 105);
    ExpectFailureKeepingResults(analyser_.SC_BlobAnalysis(SImageDLL(), 2, image.GetParameter()), 105);
    ExpectFailureKeepingResults(analyser_.SC_BlobAnalysis(SROIDLL(), 2, image.GetParameter()), 105);

    std::vector<unsigned char> buffer(25, 255);
    // The size matches the picture, which leaves the null data pointer as the only reason to
    // refuse.
    _IMAGE_ROI_TAG noData{nullptr, nullptr, 0, 0, 5, 5};
    ExpectFailureKeepingResults(
        analyser_.SC_BlobAnalysis(image, 2, &noData), 105);

    // The image's own record spoiled in place: no data, or a root with offsets.
    _IMAGE_ROI_TAG* record = image.GetParameter();
    // A separate grey source keeps its own valid data while the image's record is spoiled, so the
    // refusal can only come from the picture side.
    _IMAGE_ROI_TAG grey{buffer.data(), nullptr, 0, 0, 5, 5};
    unsigned char* const data = record->Data;
    record->Data = nullptr;
    ExpectFailureKeepingResults(analyser_.SC_BlobAnalysis(image, 2, &grey), 105);
    // The data pointer is restored before the offset is spoiled, so that each call meets a single
    // defect. The accepted call at the end shows that nothing else was wrong.
    record->Data = data;
    record->OffsetX = 1;
    ExpectFailureKeepingResults(analyser_.SC_BlobAnalysis(image, 2, &grey), 105);
    record->OffsetX = 0;
    EXPECT_EQ(analyser_.SC_BlobAnalysis(image, 2, &grey), 1);
}

TEST_F(AnalysedBefore, CharTypesWithoutGreyLevelKeepResults)
{
    const SImageDLL image = Blank(6, 4);
    SROIDLL region;
    ASSERT_EQ(region.SetROIParameter(image, 1, 1, 4, 2), 1);
    const SImageDLL regionGrey = Blank(4, 2);
    // Valid char types are 1 to 6. The list takes the neighbours 0 and 7 on either side and goes
    // up to 255, the largest value the parameter can hold.
    for (int code : {0, 7, 8, 100, 254, 255}) {
        SCOPED_TRACE(code);
        const auto c = static_cast<unsigned char>(code);
        ExpectFailureKeepingResults(analyser_.SC_BlobAnalysis(image, c, image.GetParameter()), 10101);
        ExpectFailureKeepingResults(analyser_.SC_BlobAnalysis(region, c, regionGrey.GetParameter()),
                                    10101);
    }
}

// Each call carries two defects at once, and the code it returns shows which check runs first:
// usable containers (105), then char type (10101), then grey size (10105).
TEST_F(AnalysedBefore, ChecksComeInOrder)
{
    const SImageDLL image = Blank(6, 4);
    const SImageDLL otherSize = Blank(7, 4);
    // An unusable container outranks a char type without level...
    ExpectFailureKeepingResults(analyser_.SC_BlobAnalysis(SImageDLL(), 0, image.GetParameter()), 105);
    ExpectFailureKeepingResults(analyser_.SC_BlobAnalysis(image, 7, nullptr), 105);
    // ...which outranks a grey source of another size.
    ExpectFailureKeepingResults(analyser_.SC_BlobAnalysis(image, 0, otherSize.GetParameter()), 10101);
    // An unusable grey source outranks a size mismatch.
    _IMAGE_ROI_TAG noData{nullptr, nullptr, 0, 0, 7, 4};
    // This record has no data and is also 7 pixels wide against the picture's 6. Code 105 shows
    // that its usability is judged before its size.
    ExpectFailureKeepingResults(
        analyser_.SC_BlobAnalysis(image, 2, &noData), 105);
}

}  // namespace
