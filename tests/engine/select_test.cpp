// Keeping the blobs of the selection whose feature passes a range test, and
// copy-on-write of sets shared between copies of an analyser.

#include "blob_test_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// Six blobs, numbered by their first pixel:
//   1 (1,1) 5x2   area 10 width 4   centre x 3     grey 40
//   2 (10,1) 8x1  area 8  width 7   centre x 13.5  grey 80
//   3 (20,1) 3x4  area 12 width 2   centre x 21    grey 120
//   4 (1,10) 12x3 area 36 width 11  centre x 6.5   grey 160
//   5 (30,10) dot area 1  width 0   centre x 30    grey 200
//   6 (20,20) 5x5 area 25 width 4   centre x 22    grey 240
class SixBlobs : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Listed in the order of their first pixels, row by row from the top, so rects[i] is the
        // blob at 0-based index i. The kept lists in the tests rely on this; a rectangle added in
        // the middle would shift the later indices.
        const cv::Rect rects[] = {{1, 1, 5, 2},   {10, 1, 8, 1}, {20, 1, 3, 4},
                                  {1, 10, 12, 3}, {30, 10, 1, 1}, {20, 20, 5, 5}};
        cv::Mat picture(30, 40, CV_8UC1, cv::Scalar(0));
        cv::Mat grey(30, 40, CV_8UC1, cv::Scalar(7));
        // Each blob gets a single grey level, so its grey average is known exactly: index 2 has 40
        // * 3 = 120. The background stays at 7, which no blob has.
        for (int i = 0; i < 6; ++i) {
            picture(rects[i]).setTo(255);
            grey(rects[i]).setTo(40 * (i + 1));
        }
        image_ = blobtest::ToImage(picture);
        grey_ = blobtest::ToImage(grey);
        ASSERT_EQ(analyser_.SC_BlobAnalysis(image_, 2, grey_.GetParameter()), 1);
        ASSERT_EQ(analyser_.GetBlobParameter()->BlobCount, 6);
        // A copy of the analysis set for the tests to compare against. It goes stale once advanced
        // features are calculated on analyser_, and a test that does so and still compares with it
        // must take it again.
        analysis_ = blobtest::CopyAnalysisSet(analyser_);
        // Pins the numbering before a test depends on it: index 3 is the 12 x 3 bar, and index 1
        // spans columns 10 to 17, so its centre is (10 + 17) / 2 = 13.5.
        ASSERT_EQ(analysis_.basic[3].Area, 36u);
        ASSERT_EQ(analysis_.basic[1].LimitCenterX, 13.5f);
    }

    SImageDLL image_;
    SImageDLL grey_;
    BlobAnalysisDLL analyser_;
    blobtest::SetCopy analysis_;
};

TEST_F(SixBlobs, OneSelection)
{
    struct Case {
        // The name doubles as the trace message when a case fails. Mode 1 keeps values from low
        // up, mode 2 values up to high, mode 3 the closed range and mode 4 what lies strictly
        // outside it.
        const char* name;
        int feature, mode, low, high;
        std::vector<int> kept;  // old 0-based indices; empty: nothing kept
    };
    // Several cases fail if the wrong type is used. The widths are 4, 7, 2, 11, 0, 4, so outside
    // [-1, 3] drops 2 and 0; with -1 read as 4294967295 every width would lie below the range and
    // stay. The last case puts centres 3 and 30 exactly on the limits, which count as inside, so
    // nothing is left.
    const Case cases[] = {
        {"Area >= 10", BlobFeature::Area, 1, 10, 0, {0, 2, 3, 5}},
        {"Area <= 8 (low ignored)", BlobFeature::Area, 2, 99, 8, {1, 4}},
        {"Area in [10, 25]", BlobFeature::Area, 3, 10, 25, {0, 2, 5}},
        {"Area outside [10, 25]", BlobFeature::Area, 4, 10, 25, {1, 3, 4}},
        // Limits of unsigned features read as uint32: -1 is 4294967295.
        {"Area >= -1", BlobFeature::Area, 1, -1, 0, {}},
        {"Area <= -1", BlobFeature::Area, 2, 0, -1, {0, 1, 2, 3, 4, 5}},
        {"Area in [-1, 5]", BlobFeature::Area, 3, -1, 5, {}},
        // Extents compare as int.
        {"LimitWidth >= -1", BlobFeature::LimitWidth, 1, -1, 0, {0, 1, 2, 3, 4, 5}},
        {"LimitWidth outside [-1, 3]", BlobFeature::LimitWidth, 4, -1, 3, {0, 1, 3, 5}},
        {"LimitHeight in [1, 3]", BlobFeature::LimitHeight, 3, 1, 3, {0, 2, 3}},
        // Floats compare with the limit as a float.
        {"LimitCenterX in [13, 14]", BlobFeature::LimitCenterX, 3, 13, 14, {1}},
        {"LimitCenterX <= 6", BlobFeature::LimitCenterX, 2, 0, 6, {0}},
        {"GravityCenterY >= 2", BlobFeature::GravityCenterY, 1, 2, 0, {2, 3, 4, 5}},
        {"CentroidCenterX outside [3, 30]", BlobFeature::CentroidCenterX, 4, 3, 30, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Selections narrow the one before, so each case works on its own copy and analyser_ stays
        // without a selection.
        BlobAnalysisDLL analyser = analyser_;
        EXPECT_EQ(analyser.SelectBlobUsingFeature(c.feature, c.mode, c.low, c.high), 1);
        // Keeping nothing still returns 1. Only the code 108 and the null getters tell it apart
        // from a selection that kept something.
        if (c.kept.empty()) {
            EXPECT_EQ(analyser.GetErrorCode(), 108);
            EXPECT_EQ(analyser.GetSelectBlobParameter(), nullptr);
            EXPECT_EQ(analyser.GetSelectBlobBasicFeature(), nullptr);
        } else {
            EXPECT_EQ(analyser.GetErrorCode(), 0);
            blobtest::ExpectSelectionInOrder(analysis_, analyser, c.kept);
        }
        // Selecting must leave the analysis set as it was, whether or not a blob passed.
        blobtest::ExpectSameSet(analysis_, blobtest::CopyAnalysisSet(analyser));
    }
}

TEST_F(SixBlobs, SelectionsNarrowAndAnEmptyOneStartsAgain)
{
    ASSERT_EQ(analyser_.SelectBlobUsingFeature(BlobFeature::Area, 1, 10, 0), 1);
    // Taken before the next call narrows the selection, because the kept positions below count
    // within this set and not within the analysis.
    const blobtest::SetCopy first = blobtest::CopySelectionSet(analyser_);
    ASSERT_EQ(analyser_.SelectBlobUsingFeature(BlobFeature::LimitWidth, 2, 0, 5), 1);
    EXPECT_EQ(analyser_.GetErrorCode(), 0);
    // The first selection holds analysis blobs 0, 2, 3, 5 with widths 4, 2, 11, 4. A width of at
    // most 5 keeps positions 0, 1, 3 of it, which are blobs 0, 2, 5 of the analysis, so the same
    // result is checked against both sets.
    blobtest::ExpectSelectionInOrder(first, analyser_, {0, 1, 3});
    blobtest::ExpectSelectionInOrder(analysis_, analyser_, {0, 2, 5});

    // Nothing passes: the selection is removed...
    EXPECT_EQ(analyser_.SelectBlobUsingFeature(BlobFeature::Area, 1, 1000, 0), 1);
    EXPECT_EQ(analyser_.GetErrorCode(), 108);
    EXPECT_EQ(analyser_.GetSelectBlobParameter(), nullptr);
    // ...so the next selection works on every blob again.
    EXPECT_EQ(analyser_.SelectBlobUsingFeature(BlobFeature::Area, 2, 0, 8), 1);
    blobtest::ExpectSelectionInOrder(analysis_, analyser_, {1, 4});
}

TEST_F(SixBlobs, FailuresChangeNothing)
{
    struct Case {
        int feature, mode, low, high, code;
    };
    // Some rows break two rules at once to fix the order of the checks: 0/0 has a bad feature and
    // a bad mode and gives 10108, and 1/9/5/5 has a bad mode and equal limits and gives 10109.
    // Modes 3 and 4 need low < high, so equal limits fail too, while 15/1/0/0 gets past the limits
    // and stops at the missing flag.
    const Case cases[] = {
        {0, 1, 0, 0, 10108},  {23, 1, 0, 0, 10108}, {0, 0, 5, 5, 10108},  // the feature first
        {1, 0, 0, 0, 10109},  {1, 5, 0, 0, 10109},  {1, 9, 5, 5, 10109},  // then the mode
        {1, 3, 5, 5, 10114},  {1, 4, 6, 5, 10114},  {1, 3, INT_MAX, INT_MIN, 10114},
        {15, 3, 5, 5, 10114},                                              // then the limits
        {15, 1, 0, 0, 10111}, {10, 2, 0, 0, 10111}, {22, 4, 0, 1, 10111},  // then the flags
    };
    // Runs the whole table in the current state of analyser_. It reads analysis_ by reference, so
    // a refreshed copy is picked up by the next run.
    auto run = [&](const char* state) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << state << ": " << c.feature << "/" << c.mode << "/"
                                              << c.low << "/" << c.high);
            const blobtest::SetCopy selection = blobtest::CopySelectionSet(analyser_);
            EXPECT_EQ(analyser_.SelectBlobUsingFeature(c.feature, c.mode, c.low, c.high), 0);
            EXPECT_EQ(analyser_.GetErrorCode(), c.code);
            blobtest::ExpectSameSet(selection, blobtest::CopySelectionSet(analyser_));
            blobtest::ExpectSameSet(analysis_, blobtest::CopyAnalysisSet(analyser_));
        }
    };
    run("no selection");
    // Flags of the analysis set do not count until a selection copies them.
    ASSERT_EQ(analyser_.CalculateAdvancedFeature(grey_.GetParameter(), 15), 1);
    // The analysis set now carries an advanced record and a flag, so the old copy would no longer
    // match.
    analysis_ = blobtest::CopyAnalysisSet(analyser_);
    run("analysis flags");
    // Sorting without a selection builds one from the analysis set and takes its flags along.
    // Feature 15 is then accepted, while 16, which was never calculated, still gives 10111.
    ASSERT_EQ(analyser_.SortBlobUsingFeature(BlobFeature::Area, 1), 1);
    EXPECT_EQ(analyser_.SelectBlobUsingFeature(15, 1, 0, 0), 1) << analyser_.GetErrorCode();
    EXPECT_EQ(analyser_.SelectBlobUsingFeature(16, 1, 0, 0), 0);
    EXPECT_EQ(analyser_.GetErrorCode(), 10111);

    BlobAnalysisDLL empty;
    EXPECT_EQ(empty.SelectBlobUsingFeature(1, 1, 0, 0), 0);
    EXPECT_EQ(empty.GetErrorCode(), 104);
    // Both the feature and the mode are bad here, yet the answer is 104: the missing analysis is
    // noticed before the arguments.
    EXPECT_EQ(empty.SelectBlobUsingFeature(0, 0, 5, 5), 0);
    EXPECT_EQ(empty.GetErrorCode(), 104);
    blobtest::ExpectNoResults(empty);
}

// Advanced records, flags and hulls copied into the selection stay with
// their blobs through further selections.
TEST_F(SixBlobs, AdvancedRecordsStayAligned)
{
    ASSERT_EQ(analyser_.CalculateAdvancedFeature(grey_.GetParameter(), 15), 1);
    ASSERT_EQ(analyser_.SelectBlobUsingFeature(BlobFeature::Area, 1, 10, 0), 1);
    const blobtest::SetCopy byArea = blobtest::CopySelectionSet(analyser_);
    ASSERT_TRUE(byArea.hasAdvanced);
    // Position 1 of the selection is analysis blob 2, the 3 x 4 rectangle with grey 120, because
    // blob 1 with area 8 was dropped.
    ASSERT_EQ(byArea.advanced[1].PixelGrayAverage, 120.0f);
    // Greys 40, 120, 160, 240 remain; [100, 200] keeps the second and third.
    ASSERT_EQ(analyser_.SelectBlobUsingFeature(BlobFeature::PixelGrayAverage, 3, 100, 200), 1);
    EXPECT_EQ(analyser_.GetErrorCode(), 0);
    blobtest::ExpectSelectionInOrder(byArea, analyser_, {1, 2});
    // The two checks read the same position in separate arrays: grey 160 and area 36 both belong
    // to the 12 x 3 bar. If only one array were compacted, they would name different blobs.
    EXPECT_EQ(analyser_.GetSelectBlobAdvancedFeature()[1].PixelGrayAverage, 160.0f);
    EXPECT_EQ(analyser_.GetSelectBlobBasicFeature()[1].Area, 36u);

    // All features with hulls; the ellipse angle compares with whole numbers.
    BlobAnalysisDLL all = analyser_;
    // The copy still holds the narrowed selection. Without dropping it, the next selection would
    // start from those two blobs and would not take over the records calculated for the analysis
    // set.
    ASSERT_EQ(all.CleanSelectBuffer(), 1);
    ASSERT_EQ(all.CalculateAdvancedFeature(grey_.GetParameter(), 24), 1);
    // An area of at least 2 drops only the single dot and leaves five blobs.
    ASSERT_EQ(all.SelectBlobUsingFeature(BlobFeature::Area, 1, 2, 0), 1);
    const blobtest::SetCopy before = blobtest::CopySelectionSet(all);
    ASSERT_TRUE(before.hasHulls);
    std::vector<int> kept;
    for (int i = 0; i < before.tag.BlobCount; ++i)
        if (before.advanced[i].EllipseAngle >= 1.0f && before.advanced[i].EllipseAngle <= 2.0f)
            kept.push_back(i);
    // Guards against an empty test: the range must keep some blobs and drop others. The wide
    // rectangles have angle 0, while the 3 x 4 one has pi/2, about 1.57, and lies within [1, 2].
    ASSERT_FALSE(kept.empty());
    ASSERT_LT(kept.size(), before.basic.size());
    ASSERT_EQ(all.SelectBlobUsingFeature(BlobFeature::EllipseAngle, 3, 1, 2), 1);
    blobtest::ExpectSelectionInOrder(before, all, kept);
}

// Grey sums beyond 32 bits compare as uint64 against limits read as uint32;
// the grey extremes compare as int.
TEST(SelectGreyFeatures, TypedComparisons)
{
    // The picture is its own grey image, so each blob pixel has grey 255. The large square sums
    // 66564 * 65025 = 4,328,324,100, just past 2^32; a side of 257 would still fit in 32 bits. The
    // small one has a grey sum of 100 * 255 = 25500.
    cv::Mat picture(300, 300, CV_8UC1, cv::Scalar(0));
    picture(cv::Rect(0, 0, 258, 258)).setTo(255);  // sum of squares 4,328,324,100
    picture(cv::Rect(270, 270, 10, 10)).setTo(255);
    const SImageDLL image = blobtest::ToImage(picture);
    BlobAnalysisDLL analyser;
    ASSERT_EQ(analyser.SC_BlobAnalysis(image, 2, image.GetParameter()), 1);
    ASSERT_EQ(analyser.CalculateAdvancedFeature(image.GetParameter(), 24), 1);
    // Keeps both blobs, since no area is below 0. The call is needed to bring the advanced records
    // and their flags into a selection, where the grey features are looked up.
    ASSERT_EQ(analyser.SelectBlobUsingFeature(BlobFeature::Area, 1, 0, 0), 1);
    const blobtest::SetCopy all = blobtest::CopySelectionSet(analyser);
    ASSERT_EQ(all.advanced[0].SumPixelGraySquare, 4328324100u);

    struct Case {
        const char* name;
        int feature, mode, low, high;
        std::vector<int> kept;
    };
    // Cut to 32 bits, the large sum of squares would be 33,356,804 and would swap sides in the
    // first two cases. PixelGrayMax <= -1 keeps nothing because 255 is compared with -1 as int;
    // read as uint32, the limit would keep both blobs.
    const Case cases[] = {
        {"SumPixelGraySquare >= 4294967295", BlobFeature::SumPixelGraySquare, 1, -1, 0, {0}},
        {"SumPixelGraySquare <= 4294967295", BlobFeature::SumPixelGraySquare, 2, 0, -1, {1}},
        {"SumPixelGray <= 4294967295", BlobFeature::SumPixelGray, 2, 0, -1, {0, 1}},
        {"SumPixelGray >= 25500", BlobFeature::SumPixelGray, 1, 25500, 0, {0, 1}},
        {"SumPixelGray >= 25501", BlobFeature::SumPixelGray, 1, 25501, 0, {0}},
        {"PixelGrayMin >= -1", BlobFeature::PixelGrayMin, 1, -1, 0, {0, 1}},
        {"PixelGrayMax <= -1", BlobFeature::PixelGrayMax, 2, 0, -1, {}},
        {"PixelGrayMax in [254, 256]", BlobFeature::PixelGrayMax, 3, 254, 256, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlobAnalysisDLL copy = analyser;
        EXPECT_EQ(copy.SelectBlobUsingFeature(c.feature, c.mode, c.low, c.high), 1);
        if (c.kept.empty()) {
            EXPECT_EQ(copy.GetErrorCode(), 108);
            EXPECT_EQ(copy.GetSelectBlobParameter(), nullptr);
        } else {
            EXPECT_EQ(copy.GetErrorCode(), 0);
            blobtest::ExpectSelectionInOrder(all, copy, c.kept);
        }
    }
}

// Chains of random selections on noise, whose boxes overlap and nest,
// against the range test written out here.
TEST(SelectRandom, ChainsOnNoise)
{
    // Fixed seeds give the same noise and the same chains on each run, so the chain and step in a
    // failure message can be reproduced.
    std::mt19937 rng(4242);
    cv::Mat noise(64, 64, CV_8UC1);
    cv::RNG cvRng(99);
    cvRng.fill(noise, cv::RNG::UNIFORM, 0, 256);
    const cv::Mat picture = noise < 100;
    const SImageDLL image = blobtest::ToImage(picture);
    BlobAnalysisDLL analysed;
    ASSERT_EQ(analysed.SC_BlobAnalysis(image, 2, image.GetParameter()), 1);
    ASSERT_GT(analysed.GetBlobParameter()->BlobCount, 50);

    // Only the basic features, which need no advanced flag, so a selection here cannot fail with
    // 10111.
    const int features[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    for (int chain = 0; chain < 200; ++chain) {
        BlobAnalysisDLL analyser = analysed;
        // The set that the next selection works on: the analysis set at first, then the previous
        // selection.
        blobtest::SetCopy before = blobtest::CopyAnalysisSet(analyser);
        for (int step = 0; step < 3 && before.present; ++step) {
            const int feature = features[rng() % 9];
            const int mode = 1 + static_cast<int>(rng() % 4);
            // Limits run from -3 to 66. The negative ones exercise the different readings: -1 is
            // 4294967295 for the area but stays -1 for the extents.
            int low = static_cast<int>(rng() % 70) - 3;
            int high = static_cast<int>(rng() % 70) - 3;
            // Modes 3 and 4 refuse low >= high. The swap orders the limits and the increment
            // separates equal ones: 9 and 4 become 4 and 10, and 5 and 5 become 5 and 6.
            if (mode >= 3 && low >= high)
                std::swap(low, high), ++high;
            SCOPED_TRACE(::testing::Message() << "chain " << chain << " step " << step << ": "
                                              << feature << "/" << mode << "/" << low << "/" << high);
            std::vector<int> kept;
            for (int i = 0; i < before.tag.BlobCount; ++i) {
                const _BLOBBASICFEATURE_TAG& b = before.basic[i];
                // The limits start as floats, for the centres; the area and the two extents
                // replace them with their own types. A long double holds each of these uint32, int
                // and float values exactly, so one comparison below serves all features.
                long double v = 0, lo = static_cast<float>(low), hi = static_cast<float>(high);
                switch (feature) {
                case 1: v = b.Area, lo = static_cast<std::uint32_t>(low), hi = static_cast<std::uint32_t>(high); break;
                case 2: v = b.LimitCenterX; break;
                case 3: v = b.LimitCenterY; break;
                case 4: v = b.LimitHeight, lo = low, hi = high; break;
                case 5: v = b.LimitWidth, lo = low, hi = high; break;
                case 6: v = b.GravityCenterX; break;
                case 7: v = b.GravityCenterY; break;
                case 8: v = b.CentroidCenterX; break;
                default: v = b.CentroidCenterY; break;
                }
                const bool pass = mode == 1   ? v >= lo
                                  : mode == 2 ? v <= hi
                                  : mode == 3 ? lo <= v && v <= hi
                                              : v < lo || v > hi;
                if (pass)
                    kept.push_back(i);
            }
            ASSERT_EQ(analyser.SelectBlobUsingFeature(feature, mode, low, high), 1);
            // An empty result ends the chain, as the selection is gone and a further call would
            // start again from all blobs.
            if (kept.empty()) {
                ASSERT_EQ(analyser.GetErrorCode(), 108);
                ASSERT_EQ(analyser.GetSelectBlobParameter(), nullptr);
                break;
            }
            ASSERT_EQ(analyser.GetErrorCode(), 0);
            blobtest::ExpectSelectionInOrder(before, analyser, kept);
            // A fatal failure inside the helper leaves only the helper, so the test has to stop
            // itself here.
            if (HasFatalFailure())
                return;
            before = blobtest::CopySelectionSet(analyser);
        }
    }
}

// ---- copy-on-write ----

struct SelectionPointers {
    // Raw addresses inside an analyser's selection, not copies. They may be compared only while
    // some analyser still owns that storage.
    const _BLOBANALYSIS_TAG* record;
    const unsigned short* map;
    const _BLOBBASICFEATURE_TAG* basic;
    const _BLOBADVANCEDFEATURE_TAG* advanced;
    const unsigned short* flags;
    const _CONVEXHULL_TAG* hulls;
    // The coordinates of the first hull, or null without hulls. Comparing it as well as the hull
    // array shows whether the points behind the array moved.
    const short* firstHullX;
};

// Needs an analyser with a selection, since the record is dereferenced for its label map.
SelectionPointers PointersOf(const BlobAnalysisDLL& a)
{
    const _CONVEXHULL_TAG* hulls = a.GetSelectBlobConvexHull();
    return {a.GetSelectBlobParameter(), a.GetSelectBlobParameter()->LabelMap,
            a.GetSelectBlobBasicFeature(), a.GetSelectBlobAdvancedFeature(),
            a.GetSelectBlobAdvancedFeatureIsRun(), hulls, hulls ? hulls->HullX[0] : nullptr};
}

// Compares addresses only. Paired with a comparison of contents, it shows that a set was neither
// moved nor written to in place.
void ExpectSamePointers(const SelectionPointers& p, const BlobAnalysisDLL& a)
{
    const SelectionPointers q = PointersOf(a);
    EXPECT_EQ(q.record, p.record);
    EXPECT_EQ(q.map, p.map);
    EXPECT_EQ(q.basic, p.basic);
    EXPECT_EQ(q.advanced, p.advanced);
    EXPECT_EQ(q.flags, p.flags);
    EXPECT_EQ(q.hulls, p.hulls);
    EXPECT_EQ(q.firstHullX, p.firstHullX);
}

TEST_F(SixBlobs, CopiesKeepTheirSetsWhenOneChangesIt)
{
    // Feature 24 fills the records, flags and hulls, so each address in SelectionPointers has
    // something to point at.
    ASSERT_EQ(analyser_.CalculateAdvancedFeature(grey_.GetParameter(), 24), 1);
    ASSERT_EQ(analyser_.SelectBlobUsingFeature(BlobFeature::Area, 1, 0, 0), 1);
    const BlobAnalysisDLL copy = analyser_;
    BlobAnalysisDLL assigned;
    // Default-constructed first and then assigned, so that sharing through the assignment operator
    // is tested as well as through the copy constructor.
    assigned = analyser_;
    const blobtest::Snapshot analysis = blobtest::Take(copy);
    const blobtest::SetCopy selection = blobtest::CopySelectionSet(copy);
    const SelectionPointers pointers = PointersOf(copy);

    // Each operation changes the selection in place for the analyser...
    struct Step {
        const char* name;
        std::function<int(BlobAnalysisDLL&)> run;
    };
    // The steps run in turn on the same analyser and each must change the label map. The first
    // leaves areas 10, 12, 36, 25, which are in neither rising nor falling order, so the sort has
    // to relabel. The last needs the 5 x 5 square from (20, 20) to be still there, as (21, 21)
    // lies in it.
    const Step steps[] = {
        {"select", [](BlobAnalysisDLL& a) { return a.SelectBlobUsingFeature(BlobFeature::Area, 1, 9, 0); }},
        {"sort", [](BlobAnalysisDLL& a) { return a.SortBlobUsingFeature(BlobFeature::Area, 1); }},
        {"reading order", [](BlobAnalysisDLL& a) { return a.SortBlobUsingFeature(BlobFeature::Area, 3); }},
        {"remove", [](BlobAnalysisDLL& a) { return a.SingleBlobFree(static_cast<unsigned short>(0)); }},
        {"remove at", [](BlobAnalysisDLL& a) { return a.SingleBlobFree(21, 21); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // A copy that shares the selection as it is just before the step.
        const BlobAnalysisDLL recent = analyser_;
        const blobtest::SetCopy mine = blobtest::CopySelectionSet(analyser_);
        const SelectionPointers minePointers = PointersOf(analyser_);
        ASSERT_EQ(step.run(analyser_), 1);
        ASSERT_EQ(analyser_.GetErrorCode(), 0);
        // A step that left the map alone would let the checks on the copies pass without proving
        // anything.
        ASSERT_GT(cv::countNonZero(blobtest::CopySelectionSet(analyser_).map != mine.map), 0)
            << "the step changed nothing";
        // ...and the copies keep what they shared.
        for (const BlobAnalysisDLL* other : {&copy, static_cast<const BlobAnalysisDLL*>(&assigned)}) {
            ExpectSamePointers(pointers, *other);
            blobtest::ExpectSameSet(selection, blobtest::CopySelectionSet(*other));
            blobtest::ExpectUnchanged(analysis, *other);
        }
        ExpectSamePointers(minePointers, recent);
        blobtest::ExpectSameSet(mine, blobtest::CopySelectionSet(recent));
        blobtest::ExpectUnchanged(analysis, recent);
    }
    // Five changes to the selection must not have reached the analyser's own analysis set.
    blobtest::ExpectSameContents(analysis, analyser_);

    // The copy changing its own selection leaves the analyser's alone.
    const blobtest::SetCopy mine = blobtest::CopySelectionSet(analyser_);
    // Shares its selection with copy, so the sort has to leave both copy and the already changed
    // analyser_ as they were.
    BlobAnalysisDLL second = copy;
    ASSERT_EQ(second.SortBlobUsingFeature(BlobFeature::Area, 2), 1);
    blobtest::ExpectSameSet(mine, blobtest::CopySelectionSet(analyser_));
    blobtest::ExpectSameSet(selection, blobtest::CopySelectionSet(copy));
}

}  // namespace
