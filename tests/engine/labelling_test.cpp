// Partition, numbering and basic features of random pictures, checked against
// OpenCV's connected components (8-connected) renumbered by the raster
// position of each component's first pixel, and against exact 64-bit sums.
// Every picture is analysed with one OpenCV thread, the default number and an
// odd number, and the results must not differ.

#include "blob_test_support.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace {

using blobtest::ExpectedBlob;

enum class Pattern {
    Noise,  // independent pixels
    Blobs,  // smoothed noise cut at quantiles: large winding shapes, rings and holes
};

struct RandomCase {
    int width;
    int height;
    Pattern pattern;
    double density;  // share of the first level (the target level for char types other than 3)
    int charType;
    int levels;      // grey levels of a char type 3 picture
    int margin;      // > 0: analyse a window of a larger random picture through SROIDLL
};

std::string Describe(const RandomCase& c, int index)
{
    std::ostringstream s;
    s << "case " << index << ": " << c.width << "x" << c.height << " "
      << (c.pattern == Pattern::Noise ? "noise" : "blobs") << " density " << c.density
      << " char type " << c.charType;
    if (c.charType == 3)
        s << " levels " << c.levels;
    if (c.margin > 0)
        s << " window with margin " << c.margin;
    return s.str();
}

std::vector<RandomCase> Cases()
{
    std::vector<RandomCase> cases;
    // Widths around multiples of 64 catch faults in word-wise row scans.
    const cv::Size sizes[] = {{1, 1},   {37, 1},  {1, 37},   {260, 1},  {1, 260},
                              {2, 2},   {3, 3},   {7, 4},    {16, 16},  {33, 17},
                              {64, 9},  {65, 5},  {128, 4},  {63, 65},  {130, 97},
                              {260, 260}};
    const int charTypes[] = {1, 2, 3, 4, 5, 6};
    const double densities[] = {0.1, 0.5, 0.9};
    int n = 0;
    for (const cv::Size& size : sizes)
        for (int charType : charTypes)
            for (double density : densities)
                for (Pattern pattern : {Pattern::Noise, Pattern::Blobs}) {
                    const int levels = 2 + n % 3;
                    const int margin = (n / 2) % 2 == 0 ? 0 : 2;
                    cases.push_back({size.width, size.height, pattern, density, charType, levels, margin});
                    ++n;
                }

    // Larger pictures: several row stripes when OpenCV has more than one
    // thread, components crossing every stripe boundary, and windows whose
    // row stride differs from their width.
    const RandomCase large[] = {
        {700, 900, Pattern::Noise, 0.5, 2, 0, 0},
        {700, 900, Pattern::Noise, 0.45, 3, 2, 0},
        {700, 900, Pattern::Blobs, 0.5, 3, 3, 5},
        {700, 900, Pattern::Noise, 0.3, 5, 0, 3},
        {2000, 1000, Pattern::Blobs, 0.6, 1, 0, 0},
        {2000, 1000, Pattern::Noise, 0.6, 6, 0, 0},
        {40, 5000, Pattern::Noise, 0.45, 4, 0, 0},
        {5000, 40, Pattern::Noise, 0.5, 3, 2, 0},
        {1024, 390, Pattern::Noise, 0.9, 2, 0, 7},
        {333, 1601, Pattern::Blobs, 0.5, 3, 4, 1},
    };
    cases.insert(cases.end(), std::begin(large), std::end(large));
    return cases;
}

// Grey levels other than the target, close to it and far from it, so that a
// comparison that is not an exact equality shows.
std::vector<unsigned char> Decoys(int target)
{
    switch (target) {
    case 0: return {1, 128, 255};
    case 255: return {254, 0, 128};
    default: return {127, 129, 0, 255};
    }
}

// The q-quantile of the values of a CV_32F Mat.
float Quantile(const cv::Mat& values, double q)
{
    std::vector<float> v(values.begin<float>(), values.end<float>());
    const auto k = static_cast<std::ptrdiff_t>(std::min<double>(q * v.size(), v.size() - 1.0));
    std::nth_element(v.begin(), v.begin() + k, v.end());
    return v[static_cast<std::size_t>(k)];
}

cv::Mat MakePicture(const RandomCase& c, cv::Size size, cv::RNG& rng)
{
    cv::Mat u(size, CV_32FC1);
    rng.fill(u, cv::RNG::UNIFORM, 0.0, 1.0);
    const int bands = c.charType == 3 ? c.levels : 2;
    // Band b holds the values below thresholds[b]: the first band has the
    // share `density`, the others share the rest evenly.
    std::vector<float> thresholds;
    for (int b = 0; b + 1 < bands; ++b)
        thresholds.push_back(
            static_cast<float>(c.density + (1.0 - c.density) * b / std::max(1, bands - 1)));
    if (c.pattern == Pattern::Blobs) {
        cv::GaussianBlur(u, u, cv::Size(0, 0), 2.5, 2.5, cv::BORDER_REFLECT);
        for (float& t : thresholds)
            t = Quantile(u, t);
    }

    static const unsigned char kLevels[] = {0, 255, 128, 1};
    const int target = c.charType == 3 ? -1 : blobtest::TargetLevel(c.charType);
    const std::vector<unsigned char> decoys = target < 0 ? std::vector<unsigned char>{} : Decoys(target);
    cv::Mat picture(size, CV_8UC1);
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            const float value = u.at<float>(y, x);
            const int band = static_cast<int>(
                std::upper_bound(thresholds.begin(), thresholds.end(), value) - thresholds.begin());
            unsigned char grey;
            if (c.charType == 3)
                grey = kLevels[band];
            else if (band == 0)
                grey = static_cast<unsigned char>(target);
            else
                grey = decoys[static_cast<std::size_t>(rng.uniform(0, static_cast<int>(decoys.size())))];
            picture.at<unsigned char>(y, x) = grey;
        }
    }
    return picture;
}

// Unrelated grey values with many zeros, so that some blobs have no grey weight.
cv::Mat MakeGrey(cv::Size size, cv::RNG& rng)
{
    cv::Mat grey(size, CV_8UC1);
    rng.fill(grey, cv::RNG::UNIFORM, 0, 256);
    cv::Mat zeros(size, CV_32FC1);
    rng.fill(zeros, cv::RNG::UNIFORM, 0.0, 1.0);
    grey.setTo(0, zeros < 0.3f);
    return grey;
}

// One random input with what it is analysed through.
struct Input {
    cv::Mat picture;  // the analysed pixels (the window, when there is a margin)
    cv::Mat grey;     // grey source of the same size
    SImageDLL image;
    SImageDLL greyImage;
    SROIDLL region;
    SROIDLL greyRegion;
    bool windowed = false;
    cv::Point origin;

    int Analyse(BlobAnalysisDLL& analyser, unsigned char charType) const
    {
        if (windowed)
            return analyser.SC_BlobAnalysis(region, charType, greyRegion.GetROIParameter());
        return analyser.SC_BlobAnalysis(image, charType, greyImage.GetParameter());
    }
};

Input MakeInput(const RandomCase& c, int index)
{
    cv::RNG rng(0x5EED0000u + static_cast<unsigned>(index));
    Input in;
    const cv::Size size(c.width, c.height);
    if (c.margin == 0) {
        in.picture = MakePicture(c, size, rng);
        in.grey = MakeGrey(size, rng);
        in.image = blobtest::ToImage(in.picture);
        in.greyImage = blobtest::ToImage(in.grey);
        return in;
    }
    // The window sits off-centre inside a larger picture of the same kind, so
    // components run across the window's edges.
    const cv::Size outer(c.width + 2 * c.margin + 3, c.height + 2 * c.margin);
    const cv::Rect window(c.margin + 3, c.margin, c.width, c.height);
    const cv::Mat root = MakePicture(c, outer, rng);
    const cv::Mat greyRoot = MakeGrey(outer, rng);
    in.picture = root(window).clone();
    in.grey = greyRoot(window).clone();
    in.image = blobtest::ToImage(root);
    in.greyImage = blobtest::ToImage(greyRoot);
    EXPECT_EQ(in.region.SetROIParameter(in.image, window.x, window.y, window.width, window.height), 1);
    EXPECT_EQ(in.greyRegion.SetROIParameter(in.greyImage, window.x, window.y, window.width,
                                            window.height),
              1);
    in.windowed = true;
    in.origin = window.tl();
    return in;
}

// What one analysis left, copied out of the analyser.
struct Result {
    int returned = -1;
    int error = -1;
    bool hasRecord = false;
    _BLOBANALYSIS_TAG tag{};
    cv::Mat map;
    std::vector<_BLOBBASICFEATURE_TAG> basic;
};

Result AnalyseWith(const Input& in, unsigned char charType, int threads)
{
    cv::setNumThreads(threads);
    BlobAnalysisDLL analyser;
    Result r;
    r.returned = in.Analyse(analyser, charType);
    r.error = analyser.GetErrorCode();
    const _BLOBANALYSIS_TAG* record = analyser.GetBlobParameter();
    r.hasRecord = record != nullptr;
    if (record != nullptr) {
        r.tag = *record;
        r.map = blobtest::LabelMapView(*record).clone();
        if (const _BLOBBASICFEATURE_TAG* basic = analyser.GetBlobBasicFeature())
            r.basic.assign(basic, basic + record->BlobCount);
    }
    if (r.returned == 1) {
        EXPECT_EQ(analyser.GetCharType(), charType);
        EXPECT_TRUE(std::isfinite(analyser.GetBlobAnalysisTime()));
        EXPECT_GE(analyser.GetBlobAnalysisTime(), 0.0);
    } else {
        EXPECT_EQ(analyser.GetBlobAnalysisTime(), 0.0);
    }
    return r;
}

constexpr int kThreadCounts[] = {1, -1, 3};

std::string ThreadName(int threads)
{
    return threads < 0 ? std::string("default threads") : std::to_string(threads) + " thread(s)";
}

TEST(Labelling, PartitionAndNumberingMatchOpenCvForAnyThreadCount)
{
    blobtest::DefaultThreadsOnExit restore;
    const std::vector<RandomCase> cases = Cases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const RandomCase& c = cases[i];
        SCOPED_TRACE(Describe(c, static_cast<int>(i)));
        const Input in = MakeInput(c, static_cast<int>(i));
        const blobtest::Expected expected = blobtest::ExpectedBlobs(in.picture, c.charType, in.grey);
        const auto count = static_cast<int>(expected.blobs.size());
        ASSERT_LE(count, 65534) << "choose another density: the case must succeed";

        Result first;
        for (int threads : kThreadCounts) {
            SCOPED_TRACE(ThreadName(threads));
            const Result r = AnalyseWith(in, static_cast<unsigned char>(c.charType), threads);
            if (count == 0) {
                EXPECT_EQ(r.returned, 0);
                EXPECT_EQ(r.error, 10103);
                EXPECT_FALSE(r.hasRecord);
                continue;
            }
            ASSERT_EQ(r.returned, 1) << "error " << r.error;
            EXPECT_EQ(r.error, 0);
            ASSERT_TRUE(r.hasRecord);
            EXPECT_EQ(r.tag.BlobCount, count);
            EXPECT_EQ(r.tag.Reserved, 0);
            EXPECT_EQ(r.tag.Width, c.width);
            EXPECT_EQ(r.tag.Height, c.height);
            EXPECT_EQ(r.tag.OriginX, in.origin.x);
            EXPECT_EQ(r.tag.OriginY, in.origin.y);
            EXPECT_EQ(blobtest::FirstDifference(r.map, expected.labels), "");
            ASSERT_EQ(r.basic.size(), static_cast<std::size_t>(count));

            if (threads == kThreadCounts[0]) {
                first = r;
                continue;
            }
            // Bit-identical to the single-thread run.
            EXPECT_EQ(blobtest::FirstDifference(r.map, first.map), "");
            for (int b = 0; b < count; ++b)
                ASSERT_TRUE(blobtest::SameBasic(r.basic[b], first.basic[b]))
                    << "basic record of blob " << b + 1 << " differs from the single-thread run";
        }
        if (HasFatalFailure())
            return;
    }
}

// "" when the record matches the expected blob, else what differs.
std::string BasicMismatch(const _BLOBBASICFEATURE_TAG& f, const ExpectedBlob& e)
{
    std::ostringstream s;
    auto check = [&s](const char* name, double actual, double expected) {
        if (actual != expected)
            s << name << " " << actual << " instead of " << expected << "; ";
    };
    const int minX = e.left;
    const int minY = e.top;
    const int maxX = e.left + e.width - 1;
    const int maxY = e.top + e.height - 1;
    check("Area", f.Area, e.area);
    check("LimitWidth", f.LimitWidth, e.width - 1);
    check("LimitHeight", f.LimitHeight, e.height - 1);
    check("LimitCenterX", f.LimitCenterX, static_cast<float>((minX + maxX) * 0.5));
    check("LimitCenterY", f.LimitCenterY, static_cast<float>((minY + maxY) * 0.5));
    check("GravityCenterX", f.GravityCenterX, static_cast<float>(e.centroid.x));
    check("GravityCenterY", f.GravityCenterY, static_cast<float>(e.centroid.y));
    const float cx = e.sumG == 0 ? -1.0f
                                 : static_cast<float>(static_cast<double>(e.sumXG) /
                                                      static_cast<double>(e.sumG));
    const float cy = e.sumG == 0 ? -1.0f
                                 : static_cast<float>(static_cast<double>(e.sumYG) /
                                                      static_cast<double>(e.sumG));
    check("CentroidCenterX", f.CentroidCenterX, cx);
    check("CentroidCenterY", f.CentroidCenterY, cy);
    check("LeftBottomX", f.LeftBottomX, minX);
    check("LeftBottomY", f.LeftBottomY, maxY);
    check("LeftTopX", f.LeftTopX, minX);
    check("LeftTopY", f.LeftTopY, minY);
    check("RightBottomX", f.RightBottomX, maxX);
    check("RightBottomY", f.RightBottomY, maxY);
    check("RightTopX", f.RightTopX, maxX);
    check("RightTopY", f.RightTopY, minY);
    return s.str();
}

// "" when every record matches its expected blob, else the first mismatch.
std::string FirstBasicMismatch(const _BLOBBASICFEATURE_TAG* basic, const blobtest::Expected& expected)
{
    for (std::size_t b = 0; b < expected.blobs.size(); ++b) {
        const std::string mismatch = BasicMismatch(basic[b], expected.blobs[b]);
        if (!mismatch.empty())
            return "blob " + std::to_string(b + 1) + ": " + mismatch;
    }
    return "";
}

// One analyser over a sequence of pictures with equal pixel counts (so that
// an earlier label map could be recycled), some transposed, with every kind
// of outcome in between. Blob counts rise and fall, so the memory of earlier
// basic records is reused, grown and given back.
TEST(Labelling, OneAnalyserOverManyPicturesOfEqualPixelCount)
{
    blobtest::DefaultThreadsOnExit restore;
    const RandomCase sequence[] = {
        {64, 48, Pattern::Noise, 0.5, 3, 4, 0},   // every pixel labelled
        {64, 48, Pattern::Noise, 0.1, 2, 0, 0},
        {48, 64, Pattern::Blobs, 0.9, 1, 0, 0},
        {64, 48, Pattern::Noise, 0.5, 5, 0, 2},
        {48, 64, Pattern::Noise, 0.0, 6, 0, 0},   // no blob
        {48, 64, Pattern::Noise, 0.3, 4, 0, 0},
        {700, 900, Pattern::Noise, 0.9, 3, 2, 0},
        {900, 700, Pattern::Noise, 0.2, 2, 0, 0},
        {700, 900, Pattern::Blobs, 0.3, 6, 0, 0},
    };
    for (int threads : {1, -1}) {
        SCOPED_TRACE(ThreadName(threads));
        cv::setNumThreads(threads);
        BlobAnalysisDLL analyser;
        int index = 0;
        for (const RandomCase& c : sequence) {
            SCOPED_TRACE(Describe(c, index));
            const Input in = MakeInput(c, 1000 + index++);
            const blobtest::Expected expected =
                blobtest::ExpectedBlobs(in.picture, c.charType, in.grey);
            const int returned = in.Analyse(analyser, static_cast<unsigned char>(c.charType));
            if (expected.blobs.empty()) {
                EXPECT_EQ(returned, 0);
                EXPECT_EQ(analyser.GetErrorCode(), 10103);
                EXPECT_EQ(analyser.GetBlobParameter(), nullptr);
                continue;
            }
            ASSERT_EQ(returned, 1) << analyser.GetErrorCode();
            const _BLOBANALYSIS_TAG* record = analyser.GetBlobParameter();
            ASSERT_EQ(record->BlobCount, expected.blobs.size());
            EXPECT_EQ(record->Width, c.width);
            EXPECT_EQ(record->Height, c.height);
            EXPECT_EQ(blobtest::FirstDifference(blobtest::LabelMapView(*record), expected.labels), "");
            EXPECT_EQ(FirstBasicMismatch(analyser.GetBlobBasicFeature(), expected), "");
        }
    }
}

TEST(BasicFeatures, MatchOpenCvStatisticsAndExactGreySums)
{
    blobtest::DefaultThreadsOnExit restore;
    const std::vector<RandomCase> cases = Cases();
    int weightless = 0;  // blobs whose grey sum is 0: the -1 path must be exercised
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const RandomCase& c = cases[i];
        SCOPED_TRACE(Describe(c, static_cast<int>(i)));
        const Input in = MakeInput(c, static_cast<int>(i));
        const blobtest::Expected expected = blobtest::ExpectedBlobs(in.picture, c.charType, in.grey);
        if (expected.blobs.empty())
            continue;
        const Result r = AnalyseWith(in, static_cast<unsigned char>(c.charType), -1);
        ASSERT_EQ(r.returned, 1) << "error " << r.error;
        // Features are compared blob by blob only when the numbering agrees.
        ASSERT_EQ(blobtest::FirstDifference(r.map, expected.labels), "");
        ASSERT_EQ(r.basic.size(), expected.blobs.size());
        for (const ExpectedBlob& blob : expected.blobs)
            weightless += blob.sumG == 0;
        EXPECT_EQ(FirstBasicMismatch(r.basic.data(), expected), "");
    }
    EXPECT_GT(weightless, 0);
}

// Analyses `picture` (character type 2, grey levels from `grey`) with each
// of `threadCounts`: every run must succeed with the blob count and label map
// of OpenCV's labelling, and then pass `check` on the analyser.
void ExpectLabelledAtEveryThreadCount(
    const cv::Mat& picture, const cv::Mat& grey, std::initializer_list<int> threadCounts,
    const std::function<void(BlobAnalysisDLL& analyser, const blobtest::Expected& expected)>& check)
{
    blobtest::DefaultThreadsOnExit restore;
    const SImageDLL image = blobtest::ToImage(picture);
    const SImageDLL greyImage = blobtest::ToImage(grey);
    const blobtest::Expected expected = blobtest::ExpectedBlobs(picture, 2, grey);
    ASSERT_LE(expected.blobs.size(), 65534u);

    for (int threads : threadCounts) {
        SCOPED_TRACE(ThreadName(threads));
        cv::setNumThreads(threads);
        BlobAnalysisDLL analyser;
        ASSERT_EQ(analyser.SC_BlobAnalysis(image, 2, greyImage.GetParameter()), 1)
            << analyser.GetErrorCode();
        const _BLOBANALYSIS_TAG* record = analyser.GetBlobParameter();
        ASSERT_EQ(record->BlobCount, expected.blobs.size());
        EXPECT_EQ(blobtest::FirstDifference(blobtest::LabelMapView(*record), expected.labels), "");
        check(analyser, expected);
    }
}

// A picture with several row stripes for every thread count above one: an X
// of two one-pixel diagonals over the whole picture (up-left and up-right
// links only, joined in the middle) beside one-pixel blobs in every fourth
// column of every eighth row.
TEST(Labelling, DiagonalCrossThroughEveryStripe)
{
    constexpr int W = 1000;
    constexpr int H = 1000;
    cv::Mat picture(H, W, CV_8UC1, cv::Scalar(0));
    for (int y = 0; y < H; ++y) {
        picture.at<unsigned char>(y, y) = 255;
        picture.at<unsigned char>(y, W - 1 - y) = 255;
    }
    for (int y = 3; y < H; y += 8)
        for (int x = 0; x < W; x += 4)
            if (std::abs(x - y) > 2 && std::abs(x - (W - 1 - y)) > 2)
                picture.at<unsigned char>(y, x) = 255;
    const cv::Mat grey(H, W, CV_8UC1, cv::Scalar(1));
    ExpectLabelledAtEveryThreadCount(picture, grey, {1, -1, 2, 7, 16},
                                     [&](BlobAnalysisDLL& analyser, const blobtest::Expected&) {
                                         // The cross starts at (0, 0).
                                         const _BLOBBASICFEATURE_TAG& cross = analyser.GetBlobBasicFeature()[0];
                                         EXPECT_EQ(cross.Area, static_cast<unsigned>(2 * H));
                                         EXPECT_EQ(cross.LimitHeight, H - 1);
                                         EXPECT_EQ(cross.LimitWidth, W - 1);
                                         EXPECT_EQ(cross.GravityCenterX, (W - 1) * 0.5f);
                                     });
}

// Two small shapes whose blobs are numbered in another order than the 2x2
// blocks that start them: in each, the first block holds only a lower-row
// pixel of the blob numbered second. Tiled at every row parity over a
// picture of many row stripes, with lines that run through several stripes
// and start above or inside them, and checked for every thread count.
TEST(Labelling, FirstPixelOrderDiffersFromBlockOrderInEveryStripe)
{
    const cv::Mat tiles[] = {
        // A dot, then a U whose left arm starts one row lower.
        blobtest::Picture({"..#.#", "#...#", "#...#", "#####"}),
        // A column, then a zigzag starting in the second row.
        blobtest::Picture({"...#", "#..#", ".#.#", "#..#"}),
    };
    constexpr int W = 1024;
    constexpr int H = 1024;
    cv::Mat picture(H, W, CV_8UC1, cv::Scalar(0));
    int n = 0;
    for (int y = 0; y + 4 <= H; y += 7) {  // an odd pitch gives every row parity
        for (int x = 0; x + 5 <= W - 24; x += 6) {
            const cv::Mat& tile = tiles[n++ % 2];
            tile.copyTo(picture(cv::Rect(x, y, tile.cols, tile.rows)));
        }
    }
    picture(cv::Rect(W - 20, 0, 1, H)).setTo(255);
    picture(cv::Rect(W - 12, 301, 1, 600)).setTo(255);
    picture(cv::Rect(W - 6, 2, 1, 800)).setTo(255);
    cv::Mat grey(H, W, CV_8UC1);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            grey.at<unsigned char>(y, x) = static_cast<unsigned char>((7 * x + 13 * y) % 256);
    ExpectLabelledAtEveryThreadCount(picture, grey, {1, 2, 3, 7, 16, -1},
                                     [](BlobAnalysisDLL& analyser, const blobtest::Expected& expected) {
                                         EXPECT_EQ(FirstBasicMismatch(analyser.GetBlobBasicFeature(), expected), "");
                                     });
}

}  // namespace
