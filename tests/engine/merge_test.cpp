// Editing the working set: removing blobs, the merge list, merging listed
// blobs, merging by size and joining character fragments.

#include "blob_test_support.h"

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace {

// Paints filled rectangles, each given as x, y, width and height, in white on black. Rectangles
// that overlap become one blob, which is how the L of the MergeChar fixtures is built. A rectangle
// that leaves the picture makes OpenCV throw, since picture(r) takes a sub-view.
cv::Mat Rects(cv::Size size, std::initializer_list<cv::Rect> rects)
{
    cv::Mat picture(size, CV_8UC1, cv::Scalar(0));
    for (const cv::Rect& r : rects)
        picture(r).setTo(255);
    return picture;
}

// Checks that every label 1..BlobCount of the selection has pixels, none
// lies above, and each record's area, box and centre are those of its pixels.
void ExpectRecordsMatchMap(const BlobAnalysisDLL& analyser)
{
    const _BLOBANALYSIS_TAG* record = analyser.GetSelectBlobParameter();
    // A failed ASSERT leaves only this helper, not the test that called it, so the caller goes on
    // after a null record or a label without pixels.
    ASSERT_NE(record, nullptr);
    const cv::Mat map = blobtest::LabelMapView(*record);
    double highest = 0;
    cv::minMaxLoc(map, nullptr, &highest);
    // Together with the area check in the loop this proves that the labels run from 1 to BlobCount
    // without a gap: nothing lies above the count and each label below it has pixels.
    EXPECT_EQ(highest, record->BlobCount);
    const _BLOBBASICFEATURE_TAG* basic = analyser.GetSelectBlobBasicFeature();
    for (int l = 1; l <= record->BlobCount; ++l) {
        SCOPED_TRACE(l);
        const cv::Mat mask = map == l;
        const int area = cv::countNonZero(mask);
        ASSERT_GT(area, 0) << "label without pixels";
        // The box of the pixel list (the mask form of boundingRect misreads
        // some masks of one column).
        std::vector<cv::Point> pixels;
        cv::findNonZero(mask, pixels);
        const cv::Rect box = cv::boundingRect(pixels);
        // With the binary flag every mask pixel weighs 1 instead of 255, so m00 is the pixel count
        // and m10 / m00 the mean x.
        const cv::Moments m = cv::moments(mask, true);
        const _BLOBBASICFEATURE_TAG& b = basic[l - 1];
        EXPECT_EQ(b.Area, static_cast<unsigned>(area));
        EXPECT_EQ(b.LeftTopX, box.x);
        EXPECT_EQ(b.LeftTopY, box.y);
        // The record's right and bottom edges are inclusive, while a cv::Rect ends one past its
        // last pixel: x 10 with width 3 gives 12.
        EXPECT_EQ(b.RightBottomX, box.x + box.width - 1);
        EXPECT_EQ(b.RightBottomY, box.y + box.height - 1);
        EXPECT_NEAR(b.GravityCenterX, m.m10 / m.m00, 1e-4);
        EXPECT_NEAR(b.GravityCenterY, m.m01 / m.m00, 1e-4);
    }
}

// The selection's map equals `expected` (old labels of `before` through
// `table`, old label -> new label).
void ExpectMapThrough(const blobtest::SetCopy& before, const BlobAnalysisDLL& analyser,
                      const std::vector<int>& table)
{
    // The table is indexed by old label, so it needs an entry 0 for the background and one for
    // each old blob, BlobCount + 1 in all. A shorter table would be read past its end. Several old
    // labels may share a new one, which is how a merge is written down.
    cv::Mat expected(before.map.size(), CV_32S);
    for (int y = 0; y < expected.rows; ++y)
        for (int x = 0; x < expected.cols; ++x)
            expected.at<int>(y, x) = table[before.map.at<unsigned short>(y, x)];
    ASSERT_NE(analyser.GetSelectBlobParameter(), nullptr);
    EXPECT_EQ(blobtest::FirstDifference(blobtest::LabelMapView(*analyser.GetSelectBlobParameter()), expected),
              "");
}

// Five blobs in raster order:
//   1 (1,1) 4x3, 2 (10,1) 3x6, 3 (20,2) 6x2, 4 (2,10) 5x5, 5 (15,12) 8x3.
class FiveBlobs : public ::testing::Test {
protected:
    // Builds the picture, a grey source of the same size and an analysis of both before each test.
    // The checks of the blob count stop a test from running on fewer blobs than its fixed indices
    // and labels assume. The areas are 12, 18, 12, 25 and 24 in label order.
    void SetUp() override
    {
        picture_ = Rects({30, 20}, {{1, 1, 4, 3}, {10, 1, 3, 6}, {20, 2, 6, 2}, {2, 10, 5, 5}, {15, 12, 8, 3}});
        grey_ = picture_.clone();
        // The upper bound is exclusive, so the greys are 1 to 255. No pixel is 0, so a blob's grey
        // sum, the divisor of its grey centre, can't be zero. The fixed seed repeats the same
        // picture on each run.
        cv::RNG(5).fill(grey_, cv::RNG::UNIFORM, 1, 256);
        image_ = blobtest::ToImage(picture_);
        greyImage_ = blobtest::ToImage(grey_);
        ASSERT_EQ(analyser_.SC_BlobAnalysis(image_, 2, greyImage_.GetParameter()), 1);
        ASSERT_EQ(analyser_.GetBlobParameter()->BlobCount, 5);
    }
    _IMAGE_ROI_TAG* Grey() const { return greyImage_.GetParameter(); }

    cv::Mat picture_, grey_;
    SImageDLL image_, greyImage_;
    BlobAnalysisDLL analyser_;
};

// ---- removal ----

TEST_F(FiveBlobs, RemovalMovesTheLastBlobIntoThePlace)
{
    // Advanced features with hulls are computed first, so that the removals below must move hull
    // data along with the basic records.
    ASSERT_EQ(analyser_.CalculateAdvancedFeature(Grey(), 24), 1);
    const blobtest::SetCopy analysis = blobtest::CopyAnalysisSet(analyser_);
    ASSERT_TRUE(analysis.hasHulls);
    struct Case {
        const char* name;
        // Label 2 is written as -1 - 2 = -3 and decoded below as -1 - (-3) = 2. Starting at -1
        // keeps the positions negative and so apart from index 0, which is a valid removal.
        std::vector<int> removals;  // indices, or -1 - label for a removal at that label's first pixel
        std::vector<int> remaining; // old 0-based blobs in their final order
    };
    // Trace of the third case: 0 1 2 3 4 loses its first entry and blob 4 moves there, giving 4 1
    // 2 3. Removing the first again moves blob 3 there, giving 3 1 2. Removing the last entry
    // moves nothing.
    const Case cases[] = {
        {"index 1 of 5", {1}, {0, 4, 2, 3}},
        {"the last", {4}, {0, 1, 2, 3}},
        {"the first, then the new first", {0, 0}, {3, 1, 2}},
        {"by position", {-1 - 2}, {0, 4, 2, 3}},
        {"down to label 3 of 3", {4, 3, 2}, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case edits its own copy, because a removal leaves a selection that the next case
        // would otherwise start from.
        BlobAnalysisDLL analyser = analyser_;
        for (int r : c.removals) {
            if (r >= 0) {
                ASSERT_EQ(analyser.SingleBlobFree(static_cast<unsigned short>(r)), 1);
            } else {
                const int label = -1 - r;
                // The corner of the box stands in for a pixel of the blob. That holds here because
                // the blobs are filled rectangles; for other shapes the corner may be background.
                const _BLOBBASICFEATURE_TAG& b = analysis.basic[label - 1];
                ASSERT_EQ(analyser.SingleBlobFree(static_cast<int>(b.LeftTopX), static_cast<int>(b.LeftTopY)), 1);
            }
            ASSERT_EQ(analyser.GetErrorCode(), 0);
        }
        blobtest::ExpectSelectionInOrder(analysis, analyser, c.remaining);
        blobtest::ExpectSameSet(analysis, blobtest::CopyAnalysisSet(analyser));
    }
}

TEST_F(FiveBlobs, RemovingTheOnlyBlobClearsTheSelection)
{
    // Only the fourth blob reaches an area of 25, so the selection shrinks to one and the next
    // removal empties it.
    ASSERT_EQ(analyser_.SelectBlobUsingFeature(BlobFeature::Area, 1, 25, 0), 1);
    ASSERT_EQ(analyser_.GetSelectBlobParameter()->BlobCount, 1);
    EXPECT_EQ(analyser_.SingleBlobFree(static_cast<unsigned short>(0)), 1);
    // Taking out the last blob returns 1 and still sets code 108, so a nonzero code does not
    // always mean that the call was refused.
    EXPECT_EQ(analyser_.GetErrorCode(), 108);
    EXPECT_EQ(analyser_.GetSelectBlobParameter(), nullptr);
    EXPECT_EQ(analyser_.GetSelectBlobBasicFeature(), nullptr);
    // The next edit starts again from the analysis set.
    EXPECT_EQ(analyser_.SingleBlobFree(static_cast<unsigned short>(4)), 1);
    // Index 4 exists only in the analysis set of five, so its success shows that the emptied
    // selection is not what the edit worked on. Four blobs are left.
    EXPECT_EQ(analyser_.GetErrorCode(), 0);
    EXPECT_EQ(analyser_.GetSelectBlobParameter()->BlobCount, 4);
}

// Random removals on noise, with hulls, against the rule "the last blob takes
// the removed one's place" (the sanitizer build shows that nothing leaks).
TEST(Removal, RandomSequencesWithHulls)
{
    cv::Mat noise(48, 48, CV_8UC1);
    cv::RNG(31).fill(noise, cv::RNG::UNIFORM, 0, 256);
    // The comparison yields a mask of 0 and 255, so about a third of the pixels are white and form
    // many small irregular blobs.
    const SImageDLL image = blobtest::ToImage(noise < 90);
    const SImageDLL grey = blobtest::ToImage(noise);
    BlobAnalysisDLL analysed;
    ASSERT_EQ(analysed.SC_BlobAnalysis(image, 2, grey.GetParameter()), 1);
    ASSERT_EQ(analysed.CalculateAdvancedFeature(grey.GetParameter(), 24), 1);
    const blobtest::SetCopy analysis = blobtest::CopyAnalysisSet(analysed);
    ASSERT_GT(analysis.tag.BlobCount, 30);
    std::mt19937 rng(8);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        BlobAnalysisDLL analyser = analysed;
        std::vector<int> order(analysis.tag.BlobCount);
        for (int i = 0; i < analysis.tag.BlobCount; ++i)
            order[i] = i;
        // The count runs from 1 to size - 1, so at least one blob stays. Removing all of them
        // would clear the selection, and there would be nothing left to compare.
        const int removals = 1 + static_cast<int>(rng() % (order.size() - 1));
        for (int r = 0; r < removals; ++r) {
            const auto k = static_cast<unsigned short>(rng() % order.size());
            ASSERT_EQ(analyser.SingleBlobFree(k), 1);
            // Repeats the removal rule on plain indices. When k is already the last entry the
            // assignment changes nothing and pop_back does the removal.
            order[k] = order.back();
            order.pop_back();
        }
        blobtest::ExpectSelectionInOrder(analysis, analyser, order);
    }
}

TEST(Removal, PositionsAreRootCoordinatesOfARegion)
{
    const cv::Mat picture = Rects({40, 30}, {{6, 8, 3, 3}, {20, 20, 4, 2}, {0, 0, 2, 2}});
    const SImageDLL image = blobtest::ToImage(picture);
    SROIDLL region;
    // The region covers x 5 to 34 and y 7 to 26. The blob at (0, 0) lies outside, so two of the
    // three are analysed.
    ASSERT_EQ(region.SetROIParameter(image, 5, 7, 30, 20), 1);  // holds the first two
    // The grey source is cut to the region's 30 x 20, not the image's 40 x 30. The clone gives it
    // its own rows without the gaps of a sub-view.
    const SImageDLL grey = blobtest::ToImage(picture(cv::Rect(5, 7, 30, 20)).clone());
    BlobAnalysisDLL analyser;
    ASSERT_EQ(analyser.SC_BlobAnalysis(region, 2, grey.GetParameter()), 1);
    ASSERT_EQ(analyser.GetBlobParameter()->BlobCount, 2);
    const blobtest::SetCopy analysis = blobtest::CopyAnalysisSet(analyser);

    struct Case {
        int x, y, code;
    };
    // The rows separate two refusals: 105 for a position outside the region and 10106 for one
    // inside that holds no blob. (34, 26) is the last pixel inside and (35, 8) the first column
    // outside, so an edge test that is off by one changes the code.
    const Case refused[] = {
        {-1, 8, 105}, {7, -1, 105},  // negative
        {4, 8, 105},  {7, 6, 105},   // left of and above the region
        {35, 8, 105}, {7, 27, 105},  // right of and below it
        {0, 0, 105},                 // a blob of the image outside the region
        {5, 7, 10106}, {34, 26, 10106},  // background at the region's corners
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(analyser.SingleBlobFree(c.x, c.y), 0);
        EXPECT_EQ(analyser.GetErrorCode(), c.code);
        // Listing a position goes through the same checks as removing at one, with the same codes.
        // Neither refusal may create a selection.
        EXPECT_EQ(analyser.AddMergeList(c.x, c.y), 0);
        EXPECT_EQ(analyser.GetErrorCode(), c.code);
        EXPECT_EQ(analyser.GetSelectBlobParameter(), nullptr);
    }
    // Two blobs have the indices 0 and 1, so 2 is the first that does not exist.
    EXPECT_EQ(analyser.SingleBlobFree(static_cast<unsigned short>(2)), 0);
    EXPECT_EQ(analyser.GetErrorCode(), 10106);

    // (8, 10) is the first blob's bottom-right pixel: map (3, 3).
    ASSERT_EQ(analyser.SingleBlobFree(8, 10), 1);
    blobtest::ExpectSelectionInOrder(analysis, analyser, {1});
    // (23, 21) is the bottom-right pixel of the second blob. After the removal that blob is index
    // 0, so listing index 0 next is refused as a duplicate. This shows that positions are looked
    // up in the edited map and that both forms list the same label.
    EXPECT_EQ(analyser.AddMergeList(23, 21), 1) << analyser.GetErrorCode();
    EXPECT_EQ(analyser.AddMergeList(static_cast<unsigned short>(0)), 0);
    EXPECT_EQ(analyser.GetErrorCode(), 10112);

    BlobAnalysisDLL empty;
    // Each of the four ways to name a blob reports 104 when there has been no analysis.
    for (int step = 0; step < 4; ++step) {
        const int returned = step == 0   ? empty.SingleBlobFree(3, 3)
                             : step == 1 ? empty.AddMergeList(3, 3)
                             : step == 2 ? empty.SingleBlobFree(static_cast<unsigned short>(0))
                                         : empty.AddMergeList(static_cast<unsigned short>(0));
        EXPECT_EQ(returned, 0);
        EXPECT_EQ(empty.GetErrorCode(), 104);
    }
    EXPECT_EQ(empty.SingleBlobFree(-1, 3), 0);
    EXPECT_EQ(empty.GetErrorCode(), 105);  // a negative position comes first
}

// ---- the merge list and Merge ----

TEST_F(FiveBlobs, MergeListedBlobs)
{
    const blobtest::SetCopy analysis = blobtest::CopyAnalysisSet(analyser_);
    // A blob counts as listed whether it was named by index or by position, so both repeats below
    // give 10112. Index 5 is one past the last of five blobs and gives 10106. None of these
    // refusals touches the list, which still holds one entry.
    EXPECT_EQ(analyser_.AddMergeList(static_cast<unsigned short>(1)), 1);
    EXPECT_EQ(analyser_.AddMergeList(static_cast<unsigned short>(1)), 0);
    EXPECT_EQ(analyser_.GetErrorCode(), 10112);
    EXPECT_EQ(analyser_.AddMergeList(11, 6), 0);  // a pixel of blob 2
    EXPECT_EQ(analyser_.GetErrorCode(), 10112);
    EXPECT_EQ(analyser_.AddMergeList(static_cast<unsigned short>(5)), 0);
    EXPECT_EQ(analyser_.GetErrorCode(), 10106);
    // One listed blob is too few, and the list stays.
    EXPECT_EQ(analyser_.Merge(Grey()), 0);
    EXPECT_EQ(analyser_.GetErrorCode(), 10113);
    EXPECT_EQ(analyser_.GetSelectBlobParameter(), nullptr);
    EXPECT_EQ(analyser_.AddMergeList(3, 11), 1);  // blob 4
    ASSERT_EQ(analyser_.Merge(Grey()), 1) << analyser_.GetErrorCode();
    EXPECT_EQ(analyser_.GetErrorCode(), 0);

    // 1 = old 2 and 4; 2, 3, 4 = old 1, 3, 5.
    ExpectMapThrough(analysis, analyser_, {0, 2, 1, 3, 1, 4});
    const _BLOBBASICFEATURE_TAG* basic = analyser_.GetSelectBlobBasicFeature();
    // The blobs that were not listed keep their records unchanged and only move to new places,
    // behind the merged blob and in their old order.
    EXPECT_TRUE(blobtest::SameBasic(basic[1], analysis.basic[0]));
    EXPECT_TRUE(blobtest::SameBasic(basic[2], analysis.basic[2]));
    EXPECT_TRUE(blobtest::SameBasic(basic[3], analysis.basic[4]));
    EXPECT_EQ(basic[0].Area, 18u + 25u);
    ExpectRecordsMatchMap(analyser_);
    // A merged blob's grey centre comes from the grey source.
    const cv::Mat mask = blobtest::LabelMapView(*analyser_.GetSelectBlobParameter()) == 1;
    // Dividing the mask by 255 turns it into 0 and 1, so the product keeps the grey values inside
    // the blob and clears the rest. The moments are then weighted by grey, unlike the plain pixel
    // centre that ExpectRecordsMatchMap compares.
    const cv::Moments g = cv::moments(grey_.mul(mask / 255));
    EXPECT_NEAR(basic[0].CentroidCenterX, g.m10 / g.m00, 1e-4);
    EXPECT_NEAR(basic[0].CentroidCenterY, g.m01 / g.m00, 1e-4);
    // There was no selection with advanced features before this merge, so the merged set has
    // neither records nor flags.
    EXPECT_EQ(analyser_.GetSelectBlobAdvancedFeature(), nullptr);
    EXPECT_EQ(analyser_.GetSelectBlobAdvancedFeatureIsRun(), nullptr);
    blobtest::ExpectSameSet(analysis, blobtest::CopyAnalysisSet(analyser_));

    // The list was emptied: blob 2 of the new selection can be listed again.
    EXPECT_EQ(analyser_.AddMergeList(static_cast<unsigned short>(0)), 1);
    // The refusal for too few entries shows that the two blobs merged before are no longer
    // counted.
    EXPECT_EQ(analyser_.Merge(Grey()), 0);
    EXPECT_EQ(analyser_.GetErrorCode(), 10113);
    // Listing the same index again would give 10112 if the entry were still there, so the success
    // after this call proves that the list was cleared.
    EXPECT_EQ(analyser_.CleanMergeList(), 1);
    EXPECT_EQ(analyser_.GetErrorCode(), 0);
    EXPECT_EQ(analyser_.AddMergeList(static_cast<unsigned short>(0)), 1);
}

TEST_F(FiveBlobs, MergeChecks)
{
    const SImageDLL wider = blobtest::ToImage(cv::Mat(20, 31, CV_8UC1, cv::Scalar(9)));
    const SImageDLL taller = blobtest::ToImage(cv::Mat(21, 30, CV_8UC1, cv::Scalar(9)));
    // The size is the right 30 x 20 and only the pointers are null, so the refusal must come from
    // the missing data and not from a size mismatch.
    _IMAGE_ROI_TAG noData{nullptr, nullptr, 0, 0, 30, 20};
    const blobtest::SetCopy analysis = blobtest::CopyAnalysisSet(analyser_);

    EXPECT_EQ(analyser_.Merge(nullptr), 0);
    EXPECT_EQ(analyser_.GetErrorCode(), 105);  // before too few listed
    EXPECT_EQ(analyser_.Merge(&noData), 0);
    EXPECT_EQ(analyser_.GetErrorCode(), 105);
    // Two listed blobs are needed to get past the check for too few, otherwise the size checks
    // below would not be reached.
    ASSERT_EQ(analyser_.AddMergeList(static_cast<unsigned short>(0)), 1);
    ASSERT_EQ(analyser_.AddMergeList(static_cast<unsigned short>(3)), 1);
    EXPECT_EQ(analyser_.Merge(wider.GetParameter()), 0);
    EXPECT_EQ(analyser_.GetErrorCode(), 10105);
    EXPECT_EQ(analyser_.Merge(taller.GetParameter()), 0);
    EXPECT_EQ(analyser_.GetErrorCode(), 10105);

    // Labels 1 and 4 are listed; two removals leave three blobs, so label 4
    // no longer exists. The list is refused and kept.
    ASSERT_EQ(analyser_.SingleBlobFree(static_cast<unsigned short>(4)), 1);
    ASSERT_EQ(analyser_.SingleBlobFree(static_cast<unsigned short>(3)), 1);
    // The copy is taken after the removals, so that the two refused merges can be shown to leave
    // the edited selection as it was.
    const blobtest::SetCopy selection = blobtest::CopySelectionSet(analyser_);
    EXPECT_EQ(analyser_.Merge(Grey()), 0);
    EXPECT_EQ(analyser_.GetErrorCode(), 10106);
    EXPECT_EQ(analyser_.Merge(wider.GetParameter()), 0);
    EXPECT_EQ(analyser_.GetErrorCode(), 10106);  // before the size
    blobtest::ExpectSameSet(selection, blobtest::CopySelectionSet(analyser_));
    // On the analysis set again the same list merges blobs 1 and 4.
    ASSERT_EQ(analyser_.CleanSelectBuffer(), 1);
    // Neither the refused merges nor the return to the analysis set emptied the list, so no blob
    // is listed again here.
    ASSERT_EQ(analyser_.Merge(Grey()), 1) << analyser_.GetErrorCode();
    ExpectMapThrough(analysis, analyser_, {0, 1, 2, 3, 1, 4});
    blobtest::ExpectSameSet(analysis, blobtest::CopyAnalysisSet(analyser_));

    BlobAnalysisDLL empty;
    // With no analysis, 104 is reported even for a null grey source. AutoMerge has the opposite
    // order and checks its arguments first.
    EXPECT_EQ(empty.Merge(nullptr), 0);
    EXPECT_EQ(empty.GetErrorCode(), 104);
}

// Features computed for the selection are computed again for the merged set;
// the analysis set's are not carried.
TEST_F(FiveBlobs, MergesCarryTheSelectionsFeatures)
{
    ASSERT_EQ(analyser_.CalculateAdvancedFeature(Grey(), 13), 1);
    ASSERT_EQ(analyser_.CalculateAdvancedFeature(Grey(), 15), 1);

    // The copy has features on the analysis set but no selection, so its merge has nothing to
    // carry. The original goes on below with a selection.
    BlobAnalysisDLL fromAnalysis = analyser_;
    ASSERT_EQ(fromAnalysis.AutoMerge(Grey(), 30, 20), 1);
    EXPECT_EQ(fromAnalysis.GetSelectBlobAdvancedFeatureIsRun(), nullptr);
    EXPECT_EQ(fromAnalysis.GetSelectBlobAdvancedFeature(), nullptr);

    // The limits 0 and 0 keep all five blobs. The point of the call is to create a selection,
    // which takes the computed features along and passes them to the merge.
    ASSERT_EQ(analyser_.SelectBlobUsingFeature(BlobFeature::Area, 1, 0, 0), 1);
    ASSERT_EQ(analyser_.AddMergeList(static_cast<unsigned short>(1)), 1);
    ASSERT_EQ(analyser_.AddMergeList(static_cast<unsigned short>(3)), 1);
    ASSERT_EQ(analyser_.Merge(Grey()), 1);
    const unsigned short* flags = analyser_.GetSelectBlobAdvancedFeatureIsRun();
    ASSERT_NE(flags, nullptr);
    // Entry i stands for feature 10 + i and holds that number once it has been computed, otherwise
    // 0. Asking for 13 and 15 leaves 10 to 13 and 15 set, so entry 4, for feature 14, stays 0.
    const std::vector<unsigned short> expectedFlags = {10, 11, 12, 13, 0, 15, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<unsigned short>(flags, flags + 14), expectedFlags);
    EXPECT_EQ(analyser_.GetSelectBlobConvexHull(), nullptr);
    const _BLOBADVANCEDFEATURE_TAG* advanced = analyser_.GetSelectBlobAdvancedFeature();
    ASSERT_NE(advanced, nullptr);
    const cv::Mat map = blobtest::LabelMapView(*analyser_.GetSelectBlobParameter());
    for (int l = 1; l <= 4; ++l) {
        SCOPED_TRACE(l);
        const cv::Mat mask = map == l;
        const cv::Moments m = cv::moments(mask, true);
        const _BLOBADVANCEDFEATURE_TAG& a = advanced[l - 1];
        // SigmaX is compared with mu02, the spread along y, and SigmaY with mu20, the spread along
        // x. Pairing them by their names would fail on blobs that are not square. The tolerance is
        // relative for large values, and the added 1 keeps it above zero when the moment is zero.
        EXPECT_NEAR(a.SigmaX, m.mu02 / m.m00, 1e-6 * (1 + m.mu02 / m.m00));
        EXPECT_NEAR(a.SigmaY, m.mu20 / m.m00, 1e-6 * (1 + m.mu20 / m.m00));
        EXPECT_NEAR(a.SigmaXY, m.mu11 / m.m00, 1e-6 * (1 + std::abs(m.mu11 / m.m00)));
        const double sum = cv::sum(grey_.mul(mask / 255))[0];
        EXPECT_FLOAT_EQ(a.PixelGrayAverage, static_cast<float>(sum / m.m00));
        // Features that were not carried stay zero.
        EXPECT_EQ(a.SigmaYY, 0.0f);
        EXPECT_EQ(a.PixelGrayMin, 0);
        EXPECT_EQ(a.SumPixelGray, 0u);
        EXPECT_EQ(a.EllipseAngle, 0.0f);
    }

    // Hulls are carried when the selection has them.
    ASSERT_EQ(analyser_.CalculateSelectBlobAdvancedFeature(Grey(), 23), 1);
    // The limits are the whole picture's 30 x 20, so all four remaining blobs fall into one group.
    ASSERT_EQ(analyser_.AutoMerge(Grey(), 30, 20), 1);
    ASSERT_EQ(analyser_.GetSelectBlobParameter()->BlobCount, 1);
    flags = analyser_.GetSelectBlobAdvancedFeatureIsRun();
    ASSERT_NE(flags, nullptr);
    // By the same numbering, entry 13 belongs to feature 23 and entry 5 to feature 15. Both the
    // newly computed feature and the one carried by the earlier merge must survive this second
    // one.
    EXPECT_EQ(flags[13], 23);
    EXPECT_EQ(flags[5], 15);
    const _CONVEXHULL_TAG* hulls = analyser_.GetSelectBlobConvexHull();
    ASSERT_NE(hulls, nullptr);
    EXPECT_GE(hulls->HullCount[0], 4);
    EXPECT_EQ(hulls->HullX[0][0], 12);  // the right end of the top row, (12, 1)
    EXPECT_EQ(hulls->HullY[0][0], 1);
}

// A merge computes only the features it carries: on a map too wide for hulls
// a mix of moments and grey values is carried without a hull pass.
TEST(MergeCarry, NoHullPassOnAMapTooWideForHulls)
{
    const cv::Mat picture = Rects({32769, 2}, {{0, 0, 2, 2}, {32760, 0, 3, 1}});
    const SImageDLL image = blobtest::ToImage(picture);
    BlobAnalysisDLL analyser;
    ASSERT_EQ(analyser.SC_BlobAnalysis(image, 2, image.GetParameter()), 1);
    ASSERT_EQ(analyser.GetBlobParameter()->BlobCount, 2);
    ASSERT_EQ(analyser.CalculateAdvancedFeature(image.GetParameter(), 13), 1);
    ASSERT_EQ(analyser.CalculateAdvancedFeature(image.GetParameter(), 15), 1);
    // Creates the selection whose features the merge carries; merging straight from the analysis
    // set would carry none.
    ASSERT_EQ(analyser.SelectBlobUsingFeature(BlobFeature::Area, 1, 0, 0), 1);
    ASSERT_EQ(analyser.AddMergeList(static_cast<unsigned short>(0)), 1);
    ASSERT_EQ(analyser.AddMergeList(static_cast<unsigned short>(1)), 1);
    ASSERT_EQ(analyser.Merge(image.GetParameter()), 1);
    ASSERT_EQ(analyser.GetSelectBlobParameter()->BlobCount, 1);
    const unsigned short* flags = analyser.GetSelectBlobAdvancedFeatureIsRun();
    ASSERT_NE(flags, nullptr);
    const std::vector<unsigned short> expectedFlags = {10, 11, 12, 13, 0, 15, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<unsigned short>(flags, flags + 14), expectedFlags);
    EXPECT_EQ(analyser.GetSelectBlobConvexHull(), nullptr);
    const _BLOBADVANCEDFEATURE_TAG* advanced = analyser.GetSelectBlobAdvancedFeature();
    ASSERT_NE(advanced, nullptr);
    // Seven white pixels: four at x 0..1 and three at x 32760..32762, all grey 255.
    const cv::Moments m = cv::moments(picture, true);
    // The two groups lie about 32,760 columns apart, so the variance is near 2.6e8. A fixed small
    // tolerance would be finer than a float can hold at that size, hence a purely relative one.
    EXPECT_NEAR(advanced[0].SigmaY, m.mu20 / m.m00, 1e-6 * (m.mu20 / m.m00));
    EXPECT_FLOAT_EQ(advanced[0].PixelGrayAverage, 255.0f);
    // The average needs the grey sum, yet the sum is a feature of its own that was not asked for,
    // so its field stays zero.
    EXPECT_EQ(advanced[0].SumPixelGray, 0u);
}

// ---- AutoMerge ----

// First-fit grouping as written: the groups' boxes from the basic records.
std::vector<int> LiteralAutoMerge(const std::vector<_BLOBBASICFEATURE_TAG>& basic, int W, int H)
{
    // All four edges are inclusive.
    struct Box {
        int x0, x1, y0, y1;
    };
    std::vector<Box> groups;
    // Indexed by label with entry 0 for the background, so the result can be passed to
    // ExpectMapThrough as its table.
    std::vector<int> groupOf(basic.size() + 1, 0);
    for (std::size_t b = 0; b < basic.size(); ++b) {
        const Box box{static_cast<int>(basic[b].LeftBottomX), static_cast<int>(basic[b].RightBottomX),
                      static_cast<int>(basic[b].LeftTopY), static_cast<int>(basic[b].LeftBottomY)};
        bool placed = false;
        // The search starts at the oldest group for each blob and stops at the first that fits,
        // even if a later one would fit more tightly. The result therefore depends on the order of
        // the blobs.
        for (std::size_t g = 0; g < groups.size() && !placed; ++g) {
            const Box joint{std::min(groups[g].x0, box.x0), std::max(groups[g].x1, box.x1),
                            std::min(groups[g].y0, box.y0), std::max(groups[g].y1, box.y1)};
            // The + 1 turns inclusive edges into a size: columns 5 to 16 are 12 wide and fit W =
            // 12 but not 11.
            if (joint.x1 - joint.x0 + 1 <= W && joint.y1 - joint.y0 + 1 <= H) {
                groups[g] = joint;
                groupOf[b + 1] = static_cast<int>(g + 1);
                placed = true;
            }
        }
        // A blob larger than W x H also gets here and opens a group. No other blob can join it,
        // because a joint box is never smaller than its parts.
        if (!placed) {
            groups.push_back(box);
            groupOf[b + 1] = static_cast<int>(groups.size());
        }
    }
    return groupOf;
}

TEST(AutoMerge, Fixtures)
{
    // Three strokes of one character, joint box 12 x 30, inside a larger picture.
    const cv::Mat strokes = Rects({40, 50}, {{5, 5, 2, 30}, {15, 5, 2, 30}, {8, 19, 6, 2}});
    const SImageDLL image = blobtest::ToImage(strokes);
    BlobAnalysisDLL analyser;
    ASSERT_EQ(analyser.SC_BlobAnalysis(image, 2, image.GetParameter()), 1);
    ASSERT_EQ(analyser.GetBlobParameter()->BlobCount, 3);
    struct Case {
        int W, H, blobs;
    };
    // At 11 x 30 the second stroke would make the box 12 wide and opens its own group, while the
    // bar joins the first stroke with columns 5 to 13, 9 wide, which leaves two blobs. At 12 x 29
    // each upright is already 30 high, so nothing joins and three remain.
    const Case cases[] = {{14, 32, 1}, {12, 30, 1}, {11, 30, 2}, {12, 29, 3}, {1, 1, 3}, {40, 50, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.W << "x" << c.H);
        // AutoMerge leaves its result as the selection, so a shared analyser would make each case
        // start from the merged blobs of the one before.
        BlobAnalysisDLL copy = analyser;
        ASSERT_EQ(copy.AutoMerge(image.GetParameter(), c.W, c.H), 1);
        EXPECT_EQ(copy.GetSelectBlobParameter()->BlobCount, c.blobs);
        ExpectRecordsMatchMap(copy);
    }
}

TEST(AutoMerge, FirstFitOnRandomPictures)
{
    std::mt19937 rng(12);
    for (int round = 0; round < 150; ++round) {
        SCOPED_TRACE(round);
        const int width = 20 + static_cast<int>(rng() % 100);
        const int height = 20 + static_cast<int>(rng() % 100);
        cv::Mat noise(height, width, CV_8UC1);
        cv::RNG(round).fill(noise, cv::RNG::UNIFORM, 0, 256);
        const SImageDLL image = blobtest::ToImage(noise < 60 + static_cast<int>(rng() % 60));
        const SImageDLL grey = blobtest::ToImage(noise);
        BlobAnalysisDLL analyser;
        ASSERT_EQ(analyser.SC_BlobAnalysis(image, 2, grey.GetParameter()), 1);
        // Limits above the grey source's size are refused with 105, so both are kept within the
        // picture. The cap of 25 keeps many groups apart.
        const int W = 1 + static_cast<int>(rng() % std::min(width, 25));
        const int H = 1 + static_cast<int>(rng() % std::min(height, 25));
        const blobtest::SetCopy analysis = blobtest::CopyAnalysisSet(analyser);
        ASSERT_EQ(analyser.AutoMerge(grey.GetParameter(), W, H), 1);
        const std::vector<int> groupOf = LiteralAutoMerge(analysis.basic, W, H);
        // Groups are numbered in the order in which they open, so the highest number is also their
        // count.
        EXPECT_EQ(analyser.GetSelectBlobParameter()->BlobCount, *std::max_element(groupOf.begin(), groupOf.end()));
        ExpectMapThrough(analysis, analyser, groupOf);
        ExpectRecordsMatchMap(analyser);
        // Stops at the first bad round, so that one fault does not repeat its messages for up to
        // 150 pictures.
        if (HasFailure())
            return;
    }
}

TEST_F(FiveBlobs, AutoMergeChecks)
{
    const SImageDLL wider = blobtest::ToImage(cv::Mat(20, 31, CV_8UC1, cv::Scalar(9)));
    const SImageDLL small = blobtest::ToImage(cv::Mat(10, 10, CV_8UC1, cv::Scalar(9)));
    struct Case {
        const char* name;
        _IMAGE_ROI_TAG* grey;
        int W, H, code;
    };
    // The limits are measured against the grey source that was passed in, before its size is
    // compared with the map. So 10 x 10 passes for the small source and goes on to 10105, while 31
    // columns against a source of 30 already stop at 105.
    const Case cases[] = {
        {"no grey", nullptr, 5, 5, 105},
        {"width 0", Grey(), 0, 5, 105},
        {"height 0", Grey(), 5, 0, 105},
        {"wider than the grey", Grey(), 31, 5, 105},
        {"higher than the grey", Grey(), 5, 21, 105},
        {"fits a small grey of the wrong size", small.GetParameter(), 10, 10, 10105},
        {"wrong size", wider.GetParameter(), 30, 20, 10105},
    };
    const blobtest::SetCopy analysis = blobtest::CopyAnalysisSet(analyser_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(analyser_.AutoMerge(c.grey, c.W, c.H), 0);
        EXPECT_EQ(analyser_.GetErrorCode(), c.code);
        EXPECT_EQ(analyser_.GetSelectBlobParameter(), nullptr);
        blobtest::ExpectSameSet(analysis, blobtest::CopyAnalysisSet(analyser_));
    }
    BlobAnalysisDLL empty;
    // Compare Merge and MergeChar, which report the missing analysis before they look at their
    // arguments.
    EXPECT_EQ(empty.AutoMerge(Grey(), 0, 5), 0);
    EXPECT_EQ(empty.GetErrorCode(), 105);  // the arguments come first
    EXPECT_EQ(empty.AutoMerge(Grey(), 5, 5), 0);
    EXPECT_EQ(empty.GetErrorCode(), 104);
}

// ---- MergeChar ----

// The joining rules as written, painting box by box into 32-bit labels,
// then the labels that kept pixels renumbered 1..k in increasing order.
cv::Mat LiteralMergeChar(const blobtest::SetCopy& set)
{
    const std::vector<_BLOBBASICFEATURE_TAG>& f = set.basic;
    const int n = static_cast<int>(f.size());
    auto minX = [&](int b) { return static_cast<int>(f[b].LeftBottomX); };
    auto maxX = [&](int b) { return static_cast<int>(f[b].RightBottomX); };
    auto minY = [&](int b) { return static_cast<int>(f[b].LeftTopY); };
    auto maxY = [&](int b) { return static_cast<int>(f[b].LeftBottomY); };
    cv::Mat labels(set.map.size(), CV_32S, cv::Scalar(0));
    // Scans the box but writes only the pixels that carry the blob's own label, since boxes of
    // different blobs may overlap. A later call overwrites the earlier label of the same blob.
    auto paint = [&](int b, std::int64_t label) {
        for (int y = minY(b); y <= maxY(b); ++y)
            for (int x = minX(b); x <= maxX(b); ++x)
                if (set.map.at<unsigned short>(y, x) == b + 1)
                    labels.at<int>(y, x) = static_cast<int>(label);
    };
    // A blob marked here is no longer taken as a fragment of its own, but it can still be a
    // target: the inner loop does not look at this mark.
    std::vector<bool> done(n, false);
    std::int64_t count = 0;
    for (int i = 0; i < n; ++i) {
        if (done[i])
            continue;
        // The next free number. It and count rise together on each join, so g stays count + 1
        // throughout.
        std::int64_t g = count + 1;
        bool joined = false;
        for (int j = 0; j < n; ++j) {
            if (j == i)
                continue;
            // Probes the row that lies half the target's height below the fragment's bottom. A
            // fragment far above its target probes a row that is still above it and does not join.
            const int y = maxY(i) + f[j].LimitHeight / 2;
            // The fragment must have less than a third of the target's area, and the probed row
            // and the fragment's centre column must lie strictly inside the target's box. A target
            // one column wide can therefore never be joined, as its minX equals its maxX.
            if (f[i].Area < f[j].Area / 3 && minY(j) < y && y < maxY(j) &&
                minX(j) < f[i].LimitCenterX && f[i].LimitCenterX < maxX(j)) {
                // Both blobs move to the new number. If the fragment joins a further target, it
                // leaves this one behind and ends with the last. If another fragment joins the
                // same target later, the target moves on and the first fragment keeps the old
                // number alone.
                paint(j, g);
                paint(i, g);
                done[j] = true;
                ++count;
                ++g;
                joined = true;
            }
        }
        // Only a blob that joined nothing gets a number of its own. A later fragment may still
        // take it along to another number.
        if (!joined) {
            ++count;
            paint(i, count);
            done[i] = true;
        }
    }
    // Repainting can leave a number without pixels, so the numbers in use are collected from the
    // map and not taken from count. Each is then replaced by its rank: 2 and 5 become 1 and 2.
    std::vector<int> used;
    for (int y = 0; y < labels.rows; ++y)
        for (int x = 0; x < labels.cols; ++x)
            if (labels.at<int>(y, x) != 0)
                used.push_back(labels.at<int>(y, x));
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());
    for (int y = 0; y < labels.rows; ++y)
        for (int x = 0; x < labels.cols; ++x)
            if (labels.at<int>(y, x) != 0)
                labels.at<int>(y, x) =
                    static_cast<int>(std::lower_bound(used.begin(), used.end(), labels.at<int>(y, x)) - used.begin()) + 1;
    return labels;
}

TEST(MergeChar, Fixtures)
{
    struct Case {
        const char* name;
        cv::Mat picture;
        int blobs;
        std::vector<unsigned> areas;
    };
    // The areas are listed in final label order. In the third case the L has 123 + 63 - 9 = 177
    // pixels, as its two bars share a 3 x 3 corner, and the dot adds 4 for 181. In the last case
    // the upper dot probes row 2 + 7 = 9, above the stem's first row 12, and the other dot's
    // centre lies right of the stem's columns.
    const Case cases[] = {
        // The dot of an i (3 x 3, bottom 7) over its stem (3 x 15, rows 10-24):
        // 7 + 14 / 2 = 14 lies inside the stem's rows.
        {"i", Rects({30, 30}, {{10, 5, 3, 3}, {10, 10, 3, 15}}), 1, {54}},
        {"two similar blobs", Rects({30, 30}, {{2, 2, 5, 5}, {10, 2, 5, 6}}), 2, {25, 30}},
        // An L (bar 3 x 41 and foot 21 x 3) with a 2 x 2 dot over its foot:
        // the L is labelled alone first, then joins the dot; its first label
        // must not stay behind without pixels.
        {"L and dot", Rects({30, 45}, {{0, 0, 3, 41}, {0, 38, 21, 3}, {10, 5, 2, 2}}), 1, {181}},
        // A dot too far above the stem, and one beside it.
        {"dots that do not join", Rects({30, 40}, {{10, 0, 3, 3}, {10, 12, 3, 15}, {20, 15, 2, 2}}), 3, {9, 45, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SImageDLL image = blobtest::ToImage(c.picture);
        BlobAnalysisDLL analyser;
        ASSERT_EQ(analyser.SC_BlobAnalysis(image, 2, image.GetParameter()), 1);
        const blobtest::SetCopy analysis = blobtest::CopyAnalysisSet(analyser);
        ASSERT_EQ(analyser.MergeChar(image.GetParameter()), 1) << analyser.GetErrorCode();
        EXPECT_EQ(analyser.GetErrorCode(), 0);
        ASSERT_EQ(analyser.GetSelectBlobParameter()->BlobCount, c.blobs);
        for (int b = 0; b < c.blobs; ++b)
            EXPECT_EQ(analyser.GetSelectBlobBasicFeature()[b].Area, c.areas[b]) << b;
        ExpectRecordsMatchMap(analyser);
        blobtest::ExpectSameSet(analysis, blobtest::CopyAnalysisSet(analyser));
    }
}

// Random strokes and fragments, with fragments that join several targets and
// targets that several fragments join, against the rules as written.
TEST(MergeChar, MatchesTheRulesOnRandomPictures)
{
    std::mt19937 rng(5);
    int joinedSome = 0;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        const int width = 40 + static_cast<int>(rng() % 120);
        cv::Mat picture(60 + static_cast<int>(rng() % 60), width, CV_8UC1, cv::Scalar(0));
        const int strokes = 1 + static_cast<int>(rng() % 12);
        for (int s = 0; s < strokes; ++s) {
            // Every third round allows strokes up to 39 wide and the others up to 8, which varies
            // how many fragments fit over one target. The picture is at least 40 wide, so width -
            // w below stays positive and the remainder is defined.
            const int w = 1 + static_cast<int>(rng() % (round % 3 == 0 ? 39 : 8));
            const int h = 5 + static_cast<int>(rng() % 30);
            const int x = static_cast<int>(rng() % (width - w));
            const int y = static_cast<int>(rng() % (picture.rows - h));
            picture(cv::Rect(x, y, w, h)).setTo(255);
        }
        const int dots = static_cast<int>(rng() % 40);
        for (int d = 0; d < dots; ++d) {
            const int s = 1 + static_cast<int>(rng() % 3);
            picture(cv::Rect(static_cast<int>(rng() % (width - s)), static_cast<int>(rng() % (picture.rows - s)), s, s))
                .setTo(255);
        }
        const SImageDLL image = blobtest::ToImage(picture);
        BlobAnalysisDLL analyser;
        ASSERT_EQ(analyser.SC_BlobAnalysis(image, 2, image.GetParameter()), 1);
        // Half the rounds work on a selection in another order.
        if (round % 2 == 1) {
            // Sorting creates a selection with its labels in order of area. The joins depend on
            // the order in which blobs are visited, so this reaches results that raster order
            // would not.
            ASSERT_EQ(analyser.SortBlobUsingFeature(BlobFeature::Area, 2), 1);
        }
        // The copy must be the set that MergeChar will work on, the selection if there is one and
        // otherwise the analysis set, and it must be taken before the call replaces the selection.
        const blobtest::SetCopy working = round % 2 == 1 ? blobtest::CopySelectionSet(analyser)
                                                          : blobtest::CopyAnalysisSet(analyser);
        ASSERT_EQ(analyser.MergeChar(image.GetParameter()), 1);
        const cv::Mat expected = LiteralMergeChar(working);
        const _BLOBANALYSIS_TAG* result = analyser.GetSelectBlobParameter();
        double highest = 0;
        cv::minMaxLoc(expected, nullptr, &highest);
        // The reference labels were renumbered without gaps, so their maximum is the number of
        // blobs.
        EXPECT_EQ(result->BlobCount, static_cast<int>(highest));
        EXPECT_EQ(blobtest::FirstDifference(blobtest::LabelMapView(*result), expected), "");
        ExpectRecordsMatchMap(analyser);
        // Counts the rounds in which joining really lowered the number of blobs.
        if (result->BlobCount < working.tag.BlobCount)
            ++joinedSome;
        if (HasFailure())
            return;
    }
    // Guards the test itself: if the random pictures rarely led to a join, the comparison would
    // pass without exercising the rules.
    EXPECT_GT(joinedSome, 100);
}

TEST_F(FiveBlobs, MergeCharChecks)
{
    const SImageDLL wider = blobtest::ToImage(cv::Mat(20, 31, CV_8UC1, cv::Scalar(9)));
    // As in MergeChecks, the size is right and the data is missing, which keeps this refusal apart
    // from the size mismatch below.
    _IMAGE_ROI_TAG noData{nullptr, nullptr, 0, 0, 30, 20};
    EXPECT_EQ(analyser_.MergeChar(nullptr), 0);
    EXPECT_EQ(analyser_.GetErrorCode(), 105);
    EXPECT_EQ(analyser_.MergeChar(&noData), 0);
    EXPECT_EQ(analyser_.GetErrorCode(), 105);
    EXPECT_EQ(analyser_.MergeChar(wider.GetParameter()), 0);
    EXPECT_EQ(analyser_.GetErrorCode(), 10105);
    EXPECT_EQ(analyser_.GetSelectBlobParameter(), nullptr);
    BlobAnalysisDLL empty;
    // The missing analysis is reported ahead of the null grey source.
    EXPECT_EQ(empty.MergeChar(nullptr), 0);
    EXPECT_EQ(empty.GetErrorCode(), 104);
}

// ---- an analysis that kept no blob ----

// 65,535 dots: the analysis keeps its record with BlobCount 0.
TEST(BlobCountZero, EveryOperationRefuses)
{
    cv::Mat picture(512, 512, CV_8UC1, cv::Scalar(0));
    // Every second row and column gives 256 x 256 = 65,536 places, one more than needed, so the
    // place at (510, 510) stays black. The dots have a black pixel between them in all directions
    // and can't touch.
    int left = 65535;
    for (int y = 0; y < 512 && left > 0; y += 2)
        for (int x = 0; x < 512 && left > 0; x += 2, --left)
            picture.at<unsigned char>(y, x) = 255;
    const SImageDLL image = blobtest::ToImage(picture);
    BlobAnalysisDLL analyser;
    // The analysis fails, yet its record must exist afterwards, because the next checks and every
    // case below read it.
    ASSERT_EQ(analyser.SC_BlobAnalysis(image, 2, image.GetParameter()), 0);
    ASSERT_EQ(analyser.GetErrorCode(), 10102);
    ASSERT_EQ(analyser.GetBlobParameter()->BlobCount, 0);
    _IMAGE_ROI_TAG* grey = image.GetParameter();

    struct Case {
        // The calls differ in name and arguments, so each is wrapped in a function without
        // parameters. They capture the analyser by reference and run on the same object, which
        // works because each of them must leave it unchanged.
        const char* name;
        std::function<int()> run;
        int code;
    };
    // Operations on the whole set report 10103. Those that name a blob report 10106, also at (0,
    // 0), where the picture has a dot but the map holds no label. Merge fails earlier for its own
    // reason, as nothing could be listed.
    const Case cases[] = {
        {"select", [&] { return analyser.SelectBlobUsingFeature(1, 1, 0, 0); }, 10103},
        {"select mode 4", [&] { return analyser.SelectBlobUsingFeature(2, 4, 0, 1); }, 10103},
        {"sort ascending", [&] { return analyser.SortBlobUsingFeature(1, 1); }, 10103},
        {"sort descending", [&] { return analyser.SortBlobUsingFeature(3, 2); }, 10103},
        {"reading order", [&] { return analyser.SortBlobUsingFeature(1, 3); }, 10103},
        {"AutoMerge", [&] { return analyser.AutoMerge(grey, 10, 10); }, 10103},
        {"MergeChar", [&] { return analyser.MergeChar(grey); }, 10103},
        {"remove", [&] { return analyser.SingleBlobFree(static_cast<unsigned short>(0)); }, 10106},
        {"remove at", [&] { return analyser.SingleBlobFree(0, 0); }, 10106},
        {"list", [&] { return analyser.AddMergeList(static_cast<unsigned short>(0)); }, 10106},
        {"list at", [&] { return analyser.AddMergeList(0, 0); }, 10106},
        {"merge", [&] { return analyser.Merge(grey); }, 10113},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A refusal must return 0, set the expected code, create no selection and leave the empty
        // record in place for the next case.
        EXPECT_EQ(c.run(), 0);
        EXPECT_EQ(analyser.GetErrorCode(), c.code);
        EXPECT_EQ(analyser.GetSelectBlobParameter(), nullptr);
        EXPECT_EQ(analyser.GetBlobParameter()->BlobCount, 0);
    }
}

}  // namespace
