// Renumbering the selection by a feature, with the tie order of the
// adjacent-swap bubble sort, and in reading order.

#include "blob_test_support.h"

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// The literal sort: for i from n-1 down to 1, for j from 0 to i-1, swap
// neighbours j and j+1 (keys and indices together) when key[j] >= key[j+1]
// ascending, key[j] <= key[j+1] descending. Returns new position -> old index.
template <class K>
std::vector<int> BubbleSort(std::vector<K> keys, bool ascending)
{
    const int n = static_cast<int>(keys.size());
    std::vector<int> p(n);
    for (int i = 0; i < n; ++i)
        p[i] = i;
    for (int i = n - 1; i >= 1; --i) {
        for (int j = 0; j <= i - 1; ++j) {
            const bool swap = ascending ? keys[j] >= keys[j + 1] : keys[j] <= keys[j + 1];
            if (swap) {
                std::swap(keys[j], keys[j + 1]);
                std::swap(p[j], p[j + 1]);
            }
        }
    }
    return p;
}

// One-row bars stacked top to bottom: blob b covers columns from[b]..to[b]
// of row 2b (so blobs are numbered in that order), and the grey source holds
// grey[b] on its pixels.
struct Bars {
    std::vector<int> from, to, grey;
    static constexpr int kWidth = 32;

    cv::Mat Picture() const
    {
        cv::Mat m(2 * static_cast<int>(from.size()), kWidth, CV_8UC1, cv::Scalar(0));
        for (std::size_t b = 0; b < from.size(); ++b)
            m.row(2 * static_cast<int>(b)).colRange(from[b], to[b] + 1).setTo(255);
        return m;
    }
    cv::Mat Grey() const
    {
        cv::Mat m(2 * static_cast<int>(from.size()), kWidth, CV_8UC1, cv::Scalar(0));
        for (std::size_t b = 0; b < from.size(); ++b)
            m.row(2 * static_cast<int>(b)).colRange(from[b], to[b] + 1).setTo(grey[b]);
        return m;
    }
};

// A key type: the feature sorted by, how to build a bar whose feature is a
// given value, and the range of values.
struct KeyKind {
    const char* name;
    int feature;
    int advancedCode;  // 0 for basic features
    int lowest, highest;
    double scale;      // the key is value * scale
    std::function<void(int value, std::mt19937& rng, int& from, int& to, int& grey)> build;
    std::function<double(const _BLOBBASICFEATURE_TAG&, const _BLOBADVANCEDFEATURE_TAG*)> read;
};

std::vector<KeyKind> KeyKinds()
{
    std::vector<KeyKind> kinds;
    // uint32: the area is the bar's length.
    kinds.push_back({"Area", BlobFeature::Area, 0, 1, 12, 1.0,
                     [](int v, std::mt19937&, int& f, int& t, int& g) { f = 0, t = v - 1, g = 200; },
                     [](const _BLOBBASICFEATURE_TAG& b, const _BLOBADVANCEDFEATURE_TAG*) {
                         return static_cast<double>(b.Area);
                     }});
    // 16 bits: the width is the length less one.
    kinds.push_back({"LimitWidth", BlobFeature::LimitWidth, 0, 0, 11, 1.0,
                     [](int v, std::mt19937& rng, int& f, int& t, int& g) {
                         f = static_cast<int>(rng() % 8), t = f + v, g = 200;
                     },
                     [](const _BLOBBASICFEATURE_TAG& b, const _BLOBADVANCEDFEATURE_TAG*) {
                         return static_cast<double>(b.LimitWidth);
                     }});
    // float: half-integer box centres v / 2, bars of several lengths.
    kinds.push_back({"LimitCenterX", BlobFeature::LimitCenterX, 0, 0, 24, 0.5,
                     [](int v, std::mt19937& rng, int& f, int& t, int& g) {
                         const int r = static_cast<int>(rng() % 3);
                         f = v / 2 - std::min(r, v / 2);
                         t = (v + 1) / 2 + std::min(r, v / 2);
                         g = 200;
                     },
                     [](const _BLOBBASICFEATURE_TAG& b, const _BLOBADVANCEDFEATURE_TAG*) {
                         return static_cast<double>(b.LimitCenterX);
                     }});
    // unsigned byte: the grey of the whole bar.
    kinds.push_back({"PixelGrayMin", BlobFeature::PixelGrayMin, BlobFeature::PixelGrayMin, 0, 255,
                     1.0,
                     [](int v, std::mt19937& rng, int& f, int& t, int& g) {
                         f = 0, t = static_cast<int>(rng() % 6), g = v;
                     },
                     [](const _BLOBBASICFEATURE_TAG&, const _BLOBADVANCEDFEATURE_TAG* a) {
                         return static_cast<double>(a->PixelGrayMin);
                     }});
    // uint64: bars of three pixels, so the grey sum is three times the grey.
    kinds.push_back({"SumPixelGray", BlobFeature::SumPixelGray, BlobFeature::SumPixelGray, 0, 255,
                     3.0,
                     [](int v, std::mt19937& rng, int& f, int& t, int& g) {
                         f = static_cast<int>(rng() % 10), t = f + 2, g = v;
                     },
                     [](const _BLOBBASICFEATURE_TAG&, const _BLOBADVANCEDFEATURE_TAG* a) {
                         return static_cast<double>(a->SumPixelGray);
                     }});
    // float, advanced: the mean grey of a uniform bar.
    kinds.push_back({"PixelGrayAverage", BlobFeature::PixelGrayAverage,
                     BlobFeature::PixelGrayAverage, 0, 255, 1.0,
                     [](int v, std::mt19937& rng, int& f, int& t, int& g) {
                         f = static_cast<int>(rng() % 5), t = f + static_cast<int>(rng() % 9), g = v;
                     },
                     [](const _BLOBBASICFEATURE_TAG&, const _BLOBADVANCEDFEATURE_TAG* a) {
                         return static_cast<double>(a->PixelGrayAverage);
                     }});
    return kinds;
}

// Analyses the bars and leaves a selection of all of them (with the kind's
// advanced feature computed, when it has one).
void AnalyseBars(BlobAnalysisDLL& analyser, const Bars& bars, const KeyKind& kind, SImageDLL& image,
                 SImageDLL& grey)
{
    image = blobtest::ToImage(bars.Picture());
    grey = blobtest::ToImage(bars.Grey());
    ASSERT_EQ(analyser.SC_BlobAnalysis(image, 2, grey.GetParameter()), 1) << analyser.GetErrorCode();
    ASSERT_EQ(analyser.GetBlobParameter()->BlobCount, bars.from.size());
    if (kind.advancedCode != 0) {
        ASSERT_EQ(analyser.CalculateAdvancedFeature(grey.GetParameter(), kind.advancedCode), 1)
            << analyser.GetErrorCode();
    }
    // Area >= 0 keeps every blob and copies the flags into the selection.
    ASSERT_EQ(analyser.SelectBlobUsingFeature(BlobFeature::Area, 1, 0, 0), 1);
    ASSERT_EQ(analyser.GetErrorCode(), 0);
}

TEST(SortByFeature, MatchesTheLiteralBubbleSortOnRandomKeys)
{
    std::mt19937 rng(20240611);
    int arrays = 0;
    for (const KeyKind& kind : KeyKinds()) {
        for (int order : {1, 2}) {
            SCOPED_TRACE(::testing::Message() << kind.name << (order == 1 ? " ascending" : " descending"));
            for (int round = 0; round < 250; ++round) {
                const int n = round % 10 == 9 ? 41 + static_cast<int>(rng() % 1960)
                                              : 1 + static_cast<int>(rng() % 40);
                // 1 to 6 distinct values, each blob takes one of them.
                std::vector<int> pool;
                const int distinct = 1 + static_cast<int>(rng() % 6);
                while (static_cast<int>(pool.size()) < distinct) {
                    const int v = kind.lowest + static_cast<int>(rng() % (kind.highest - kind.lowest + 1));
                    if (std::find(pool.begin(), pool.end(), v) == pool.end())
                        pool.push_back(v);
                }
                Bars bars;
                std::vector<double> keys(n);
                for (int b = 0; b < n; ++b) {
                    const int v = pool[rng() % pool.size()];
                    int f = 0, t = 0, g = 0;
                    kind.build(v, rng, f, t, g);
                    bars.from.push_back(f);
                    bars.to.push_back(t);
                    bars.grey.push_back(g);
                    keys[b] = v * kind.scale;
                }

                BlobAnalysisDLL analyser;
                SImageDLL image, grey;
                AnalyseBars(analyser, bars, kind, image, grey);
                if (HasFatalFailure())
                    return;
                const blobtest::SetCopy before = blobtest::CopySelectionSet(analyser);
                for (int b = 0; b < n; ++b) {
                    const _BLOBADVANCEDFEATURE_TAG* a = before.hasAdvanced ? &before.advanced[b] : nullptr;
                    ASSERT_EQ(kind.read(before.basic[b], a), keys[b]) << "bar " << b << " was built wrong";
                }

                ASSERT_EQ(analyser.SortBlobUsingFeature(kind.feature, order), 1);
                ASSERT_EQ(analyser.GetErrorCode(), 0);
                blobtest::ExpectSelectionInOrder(before, analyser, BubbleSort(keys, order == 1));
                if (HasFailure()) {
                    ADD_FAILURE() << "n = " << n << ", round " << round;
                    return;
                }
                ++arrays;
            }
        }
    }
    EXPECT_EQ(arrays, 3000);
}

// The cases worked by hand: keys as built, the order, and the old blobs
// (1-based) in their new order.
TEST(SortByFeature, HandWorkedTies)
{
    struct Case {
        const char* name;
        int feature;
        std::vector<int> from, to;
        int order;
        std::vector<int> expected;
    };
    const Case cases[] = {
        // Areas 5, 3, 5: the two fives swap.
        {"areas 5 3 5 ascending", BlobFeature::Area, {0, 0, 0}, {4, 2, 4}, 1, {2, 3, 1}},
        // Areas 1, 1, 2: the equal pair keeps its order.
        {"areas 1 1 2 ascending", BlobFeature::Area, {0, 0, 0}, {0, 0, 1}, 1, {1, 2, 3}},
        {"areas 5 3 5 descending", BlobFeature::Area, {0, 0, 0}, {4, 2, 4}, 2, {3, 1, 2}},
        {"centres 10 and 20 descending", BlobFeature::LimitCenterX, {9, 19}, {11, 21}, 2, {2, 1}},
        {"centres 10 and 20 ascending", BlobFeature::LimitCenterX, {9, 19}, {11, 21}, 1, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bars bars{c.from, c.to, std::vector<int>(c.from.size(), 255)};
        BlobAnalysisDLL analyser;
        const SImageDLL image = blobtest::ToImage(bars.Picture());
        ASSERT_EQ(analyser.SC_BlobAnalysis(image, 2, image.GetParameter()), 1);
        const blobtest::SetCopy before = blobtest::CopyAnalysisSet(analyser);
        ASSERT_EQ(analyser.SortBlobUsingFeature(c.feature, c.order), 1);
        std::vector<int> order;
        for (int old : c.expected)
            order.push_back(old - 1);
        blobtest::ExpectSelectionInOrder(before, analyser, order);
    }
}

// A ring (blob 1) around a dot (blob 2), sorted by area: the dot becomes 1 and
// the ring 2, although the dot lies inside the ring's box.
TEST(SortByFeature, NestedBoxesAreRenumberedExactly)
{
    cv::Mat picture(9, 9, CV_8UC1, cv::Scalar(0));
    cv::rectangle(picture, cv::Rect(0, 0, 9, 9), cv::Scalar(255), 1);
    picture.at<unsigned char>(4, 4) = 255;
    const SImageDLL image = blobtest::ToImage(picture);
    BlobAnalysisDLL analyser;
    ASSERT_EQ(analyser.SC_BlobAnalysis(image, 2, image.GetParameter()), 1);
    ASSERT_EQ(analyser.GetBlobParameter()->BlobCount, 2);
    const blobtest::SetCopy before = blobtest::CopyAnalysisSet(analyser);

    ASSERT_EQ(analyser.SortBlobUsingFeature(BlobFeature::Area, 1), 1);
    const _BLOBANALYSIS_TAG* selection = analyser.GetSelectBlobParameter();
    ASSERT_NE(selection, nullptr);
    EXPECT_EQ(selection->LabelMap[4 * 9 + 4], 1);
    EXPECT_EQ(selection->LabelMap[0], 2);
    EXPECT_EQ(cv::countNonZero(blobtest::LabelMapView(*selection) == 2), 32);
    blobtest::ExpectSelectionInOrder(before, analyser, {1, 0});
    // The analysis set is not touched.
    blobtest::ExpectSameSet(before, blobtest::CopyAnalysisSet(analyser));
}

// Advanced records and hulls move with their blobs, for a feature sort and
// the reading order, on a picture whose boxes overlap.
TEST(SortByFeature, AdvancedRecordsAndHullsFollow)
{
    cv::Mat picture(80, 90, CV_8UC1, cv::Scalar(0));
    cv::RNG rng(77);
    for (int i = 0; i < 25; ++i) {
        const cv::Point centre(rng.uniform(5, 85), rng.uniform(5, 75));
        cv::ellipse(picture, centre, cv::Size(rng.uniform(1, 12), rng.uniform(1, 6)),
                    rng.uniform(0.0, 180.0), 0, 360, cv::Scalar(255), rng.uniform(-1, 2));
    }
    cv::Mat grey(picture.size(), CV_8UC1);
    rng.fill(grey, cv::RNG::UNIFORM, 0, 256);
    const SImageDLL image = blobtest::ToImage(picture);
    const SImageDLL greyImage = blobtest::ToImage(grey);
    BlobAnalysisDLL analyser;
    ASSERT_EQ(analyser.SC_BlobAnalysis(image, 2, greyImage.GetParameter()), 1);
    ASSERT_GT(analyser.GetBlobParameter()->BlobCount, 5);
    ASSERT_EQ(analyser.CalculateAdvancedFeature(greyImage.GetParameter(), 24), 1);
    ASSERT_EQ(analyser.SelectBlobUsingFeature(BlobFeature::Area, 1, 0, 0), 1);

    const blobtest::SetCopy selected = blobtest::CopySelectionSet(analyser);
    ASSERT_TRUE(selected.hasHulls);
    std::vector<float> angles;
    for (const _BLOBADVANCEDFEATURE_TAG& a : selected.advanced)
        angles.push_back(a.EllipseAngle);
    ASSERT_EQ(analyser.SortBlobUsingFeature(BlobFeature::EllipseAngle, 2), 1);
    blobtest::ExpectSelectionInOrder(selected, analyser, BubbleSort(angles, false));

    const blobtest::SetCopy sorted = blobtest::CopySelectionSet(analyser);
    ASSERT_EQ(analyser.SortBlobUsingFeature(BlobFeature::SumPixelGraySquare, 3), 1);
    const blobtest::SetCopy reading = blobtest::CopySelectionSet(analyser);
    // Every blob keeps its records and hull; only the numbering changes.
    std::vector<int> order;
    for (const _BLOBBASICFEATURE_TAG& b : reading.basic) {
        const auto it = std::find_if(sorted.basic.begin(), sorted.basic.end(),
                                     [&](const _BLOBBASICFEATURE_TAG& s) { return blobtest::SameBasic(s, b); });
        ASSERT_NE(it, sorted.basic.end());
        order.push_back(static_cast<int>(it - sorted.basic.begin()));
    }
    blobtest::ExpectSelectionInOrder(sorted, analyser, order);
}

// ---- reading order ----

struct ReadingCase {
    const char* name;
    std::vector<cv::Rect> blobs;
    int preSortFeature;  // 0: none; else a descending sort by this feature first
    std::vector<cv::Point2f> expectedCentres;  // LimitCenterX, LimitCenterY in the new order
};

TEST(SortReadingOrder, Fixtures)
{
    const ReadingCase cases[] = {
        // Height 20 gives the tolerance 21; the lines lie 50 apart.
        {"two lines of three",
         {{10, 20, 3, 21}, {30, 20, 3, 21}, {50, 20, 3, 21}, {10, 70, 3, 21}, {30, 70, 3, 21},
          {50, 70, 3, 21}},
         BlobFeature::LimitCenterX,
         {{11, 30}, {31, 30}, {51, 30}, {11, 80}, {31, 80}, {51, 80}}},
        // Mean LimitHeight 2 gives the tolerance max(3, 6) = 6: the blob at
        // y = 16 joins the row of y = 10 but not that of y = 23 (tolerance 3
        // or 7 would give other orders).
        {"small blobs use tolerance 6",
         {{20, 9, 3, 3}, {10, 15, 3, 3}, {0, 22, 3, 3}},
         0,
         {{11, 16}, {21, 10}, {1, 23}}},
        // The seed (least x, y = 12) is reached after r drifted to 22, so it
        // is left for the next round, whose row sorts after (equal seed y).
        {"the seed joins only when reached",
         {{0, 11, 3, 3}, {40, 15, 3, 3}, {20, 21, 3, 3}},
         BlobFeature::LimitCenterX,
         {{21, 22}, {41, 16}, {1, 12}}},
    };
    for (const ReadingCase& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat picture(100, 60, CV_8UC1, cv::Scalar(0));
        for (const cv::Rect& r : c.blobs)
            picture(r).setTo(255);
        const SImageDLL image = blobtest::ToImage(picture);
        BlobAnalysisDLL analyser;
        ASSERT_EQ(analyser.SC_BlobAnalysis(image, 2, image.GetParameter()), 1);
        ASSERT_EQ(analyser.GetBlobParameter()->BlobCount, c.blobs.size());
        if (c.preSortFeature != 0) {
            ASSERT_EQ(analyser.SortBlobUsingFeature(c.preSortFeature, 2), 1);
        } else {
            ASSERT_EQ(analyser.SelectBlobUsingFeature(BlobFeature::Area, 1, 0, 0), 1);
        }
        const blobtest::SetCopy before = blobtest::CopySelectionSet(analyser);

        ASSERT_EQ(analyser.SortBlobUsingFeature(BlobFeature::Area, 3), 1);
        EXPECT_EQ(analyser.GetErrorCode(), 0);
        std::vector<int> order;
        for (const cv::Point2f& centre : c.expectedCentres) {
            const auto it = std::find_if(before.basic.begin(), before.basic.end(),
                                         [&](const _BLOBBASICFEATURE_TAG& b) {
                                             return b.LimitCenterX == centre.x && b.LimitCenterY == centre.y;
                                         });
            ASSERT_NE(it, before.basic.end());
            order.push_back(static_cast<int>(it - before.basic.begin()));
        }
        blobtest::ExpectSelectionInOrder(before, analyser, order);
    }
}

// 300 dots, 10 px apart in one column, need 300 rows: numbered from the top.
TEST(SortReadingOrder, NoRowLimit)
{
    constexpr int kDots = 300;
    cv::Mat picture(10 * kDots + 10, 11, CV_8UC1, cv::Scalar(0));
    for (int k = 0; k < kDots; ++k)
        picture.at<unsigned char>(5 + 10 * k, 5) = 255;
    const SImageDLL image = blobtest::ToImage(picture);
    BlobAnalysisDLL analyser;
    ASSERT_EQ(analyser.SC_BlobAnalysis(image, 2, image.GetParameter()), 1);
    ASSERT_EQ(analyser.SortBlobUsingFeature(BlobFeature::LimitCenterY, 2), 1);
    const blobtest::SetCopy before = blobtest::CopySelectionSet(analyser);
    ASSERT_EQ(before.basic[0].LimitCenterY, 5.0f + 10 * (kDots - 1));

    ASSERT_EQ(analyser.SortBlobUsingFeature(BlobFeature::Area, 3), 1);
    EXPECT_EQ(analyser.GetErrorCode(), 0);
    std::vector<int> order;
    for (int k = 0; k < kDots; ++k)
        order.push_back(kDots - 1 - k);
    blobtest::ExpectSelectionInOrder(before, analyser, order);
}

// ---- checks ----

class SortChecks : public ::testing::Test {
protected:
    void SetUp() override
    {
        cv::Mat picture(20, 30, CV_8UC1, cv::Scalar(0));
        picture(cv::Rect(1, 1, 4, 3)).setTo(255);
        picture(cv::Rect(10, 5, 7, 9)).setTo(255);
        picture.at<unsigned char>(19, 29) = 255;
        image_ = blobtest::ToImage(picture);
        ASSERT_EQ(analyser_.SC_BlobAnalysis(image_, 2, image_.GetParameter()), 1);
    }
    SImageDLL image_;
    BlobAnalysisDLL analyser_;
};

TEST_F(SortChecks, FailuresChangeNothing)
{
    ASSERT_EQ(analyser_.CalculateAdvancedFeature(image_.GetParameter(), 15), 1);
    const blobtest::SetCopy analysis = blobtest::CopyAnalysisSet(analyser_);
    struct Case {
        int feature, order, code;
    };
    const Case cases[] = {
        {0, 1, 10108}, {23, 1, 10108}, {-1, 3, 10108}, {0, 0, 10108},  // the feature first
        {1, 0, 10110}, {1, 4, 10110}, {15, 4, 10110},                    // then the order
        // The analysis set has code 15, but there is no selection with flags.
        {15, 1, 10111}, {15, 3, 10111}, {10, 2, 10111},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.feature << "/" << c.order);
        EXPECT_EQ(analyser_.SortBlobUsingFeature(c.feature, c.order), 0);
        EXPECT_EQ(analyser_.GetErrorCode(), c.code);
        EXPECT_EQ(analyser_.GetSelectBlobParameter(), nullptr);
        blobtest::ExpectSameSet(analysis, blobtest::CopyAnalysisSet(analyser_));
    }

    // With a selection that has the flags, the advanced sort works...
    ASSERT_EQ(analyser_.SelectBlobUsingFeature(BlobFeature::Area, 1, 0, 0), 1);
    EXPECT_EQ(analyser_.SortBlobUsingFeature(15, 1), 1);
    EXPECT_EQ(analyser_.GetErrorCode(), 0);
    // ...but not by a feature that was not computed; the selection stays.
    const blobtest::SetCopy selection = blobtest::CopySelectionSet(analyser_);
    EXPECT_EQ(analyser_.SortBlobUsingFeature(16, 3), 0);
    EXPECT_EQ(analyser_.GetErrorCode(), 10111);
    blobtest::ExpectSameSet(selection, blobtest::CopySelectionSet(analyser_));

    BlobAnalysisDLL empty;
    EXPECT_EQ(empty.SortBlobUsingFeature(1, 1), 0);
    EXPECT_EQ(empty.GetErrorCode(), 104);
    blobtest::ExpectNoResults(empty);
}

TEST_F(SortChecks, SortingMakesTheSelection)
{
    const blobtest::Snapshot analysis = blobtest::Take(analyser_);
    ASSERT_EQ(analyser_.GetSelectBlobParameter(), nullptr);
    ASSERT_EQ(analyser_.SortBlobUsingFeature(BlobFeature::Area, 2), 1);
    const _BLOBANALYSIS_TAG* selection = analyser_.GetSelectBlobParameter();
    ASSERT_NE(selection, nullptr);
    EXPECT_NE(selection->LabelMap, analysis.map);
    EXPECT_EQ(selection->BlobCount, 3);
    EXPECT_EQ(analyser_.GetSelectBlobBasicFeature()[0].Area, 63u);
    EXPECT_EQ(analyser_.GetSelectBlobBasicFeature()[2].Area, 1u);
    EXPECT_EQ(analyser_.GetSelectBlobAdvancedFeature(), nullptr);
    EXPECT_EQ(analyser_.GetSelectBlobConvexHull(), nullptr);
    blobtest::ExpectUnchanged(analysis, analyser_);
}

}  // namespace
