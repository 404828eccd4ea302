// Merged sets hold blobs made of pieces with empty rows between them. Their
// features are summed in row stripes on OpenCV's pool, so a blob may have
// pieces in several stripes without a pixel on either side of a stripe
// boundary. Every merge must give the same records at every thread count,
// and every record must hold all of its blob's pixels.

#include "blob_test_support.h"

#include <opencv2/core/utility.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace blobtest::squares;
using blobtest::SquareGrid;

// White, with 64 black "characters" of two pieces in 64-row bands: a 2 px
// wide stroke fills band k but its last row (126 px), and a 14 px wide block
// fills band k + 1 (896 px), centred under the stroke; k = c mod 15 for
// column c. Joining the stroke to the block needs 126 < 896 / 3, and the
// stroke's bottom row plus half the block's height (64 k + 62 + 63 / 2) to
// lie inside the block's rows (64 k + 64, 64 k + 127). A 1024-row map cut
// into stripes of 64 rows puts the two pieces of every character in two
// stripes, each piece filling its stripe.
constexpr int kCharacters = 64;
constexpr int kBand = 64;
constexpr int kStrokeArea = 2 * (kBand - 1);
constexpr int kBlockArea = 14 * kBand;

int BandOf(int character)
{
    return character % 15;
}

cv::Mat StrokesOverBlocks()
{
    cv::Mat picture(kSide, kSide, CV_8UC1, cv::Scalar(255));
    for (int c = 0; c < kCharacters; ++c) {
        const int x = 16 * c;
        const int top = kBand * BandOf(c);
        picture(cv::Rect(x + 6, top, 2, kBand - 1)).setTo(0);
        picture(cv::Rect(x, top + kBand, 14, kBand)).setTo(0);
    }
    return picture;
}

cv::Mat NoiseGrey()
{
    cv::Mat grey(kSide, kSide, CV_8UC1);
    cv::RNG(77).fill(grey, cv::RNG::UNIFORM, 0, 256);
    return grey;
}

// One way of merging: the picture, the merge run on a fresh analysis of its
// black blobs, and what the merged set must hold.
struct MergeCase {
    const char* name;
    std::function<cv::Mat()> picture;
    std::function<bool(BlobAnalysisDLL&, _IMAGE_ROI_TAG*)> merge;
    int blobs;             // in the merged set
    std::uint64_t pixels;  // of all its blobs together
    // Checks particular blobs of the merged set, given its map and records.
    std::function<void(const cv::Mat&, const _BLOBBASICFEATURE_TAG*)> check;
};

void PrintTo(const MergeCase& c, std::ostream* out)
{
    *out << c.name;
}

// Each of the first four columns of squares merged into one blob, one
// column after the other through positions in the current set. From the
// second merge on, the selection has every advanced feature computed, so
// each merge computes them again on its new map.
bool MergeFourColumns(BlobAnalysisDLL& analyser, _IMAGE_ROI_TAG* grey)
{
    for (int col = 0; col < 4; ++col) {
        if (!blobtest::MergeSquareColumn(analyser, col, grey))
            return false;
        if (col == 0 &&
            analyser.CalculateSelectBlobAdvancedFeature(grey, BlobFeature::AllFeatures) != 1)
            return false;
    }
    return true;
}

// Each merged column is the 64 squares of one column: 4096 px, its box and
// its centre in closed form.
void CheckMergedColumns(const cv::Mat& map, const _BLOBBASICFEATURE_TAG* basic)
{
    for (int col = 0; col < 4; ++col)
        blobtest::ExpectMergedSquareColumn(map, basic, col);
}

// Every character is one blob of its stroke and block.
void CheckCharacters(const cv::Mat& map, const _BLOBBASICFEATURE_TAG* basic)
{
    for (int c = 0; c < kCharacters; ++c) {
        SCOPED_TRACE(::testing::Message() << "character " << c);
        const int top = kBand * BandOf(c);
        const int label = map.at<unsigned short>(top + kBand, 16 * c);
        ASSERT_GT(label, 0);
        EXPECT_EQ(map.at<unsigned short>(top, 16 * c + 6), label);
        EXPECT_EQ(basic[label - 1].Area, static_cast<unsigned>(kStrokeArea + kBlockArea));
        EXPECT_EQ(basic[label - 1].LeftTopY, static_cast<float>(top));
        EXPECT_EQ(basic[label - 1].RightBottomY, static_cast<float>(top + 2 * kBand - 1));
    }
}

const std::uint64_t kSquarePixels =
    static_cast<std::uint64_t>(kPerSide) * kPerSide * kSquare * kSquare;

const MergeCase kCases[] = {
    {"MergeOfFourColumns", SquareGrid, MergeFourColumns,
     kPerSide * kPerSide - 4 * kPerSide + 4, kSquarePixels,
     CheckMergedColumns},
    // Boxes of at most 40 x 40 take three squares a side (0..39).
    {"AutoMerge40x40", SquareGrid,
     [](BlobAnalysisDLL& a, _IMAGE_ROI_TAG* grey) { return a.AutoMerge(grey, 40, 40) == 1; },
     22 * 22, kSquarePixels, nullptr},
    {"MergeChar", StrokesOverBlocks,
     [](BlobAnalysisDLL& a, _IMAGE_ROI_TAG* grey) { return a.MergeChar(grey) == 1; },
     kCharacters, static_cast<std::uint64_t>(kCharacters) * (kStrokeArea + kBlockArea),
     CheckCharacters},
};

// Checks each record of the merged set against its pixels: its area is the
// sum of its pieces' areas in the analysis set and the count of its label
// in the map, and its grey sum that of the grey source under its label.
void CheckAgainstPieces(const BlobAnalysisDLL& analyser, const cv::Mat& grey, std::uint64_t pixels)
{
    const _BLOBANALYSIS_TAG* pieces = analyser.GetBlobParameter();
    const _BLOBANALYSIS_TAG* merged = analyser.GetSelectBlobParameter();
    const cv::Mat pieceMap = blobtest::LabelMapView(*pieces);
    const cv::Mat map = blobtest::LabelMapView(*merged);
    const _BLOBBASICFEATURE_TAG* pieceBasic = analyser.GetBlobBasicFeature();
    const _BLOBBASICFEATURE_TAG* basic = analyser.GetSelectBlobBasicFeature();
    const _BLOBADVANCEDFEATURE_TAG* advanced = analyser.GetSelectBlobAdvancedFeature();

    const int n = merged->BlobCount;
    std::vector<int> blobOfPiece(pieces->BlobCount + 1, 0);
    std::vector<std::uint64_t> fromPieces(n + 1, 0), counted(n + 1, 0), greySum(n + 1, 0);
    for (int y = 0; y < map.rows; ++y) {
        for (int x = 0; x < map.cols; ++x) {
            const int label = map.at<unsigned short>(y, x);
            const int piece = pieceMap.at<unsigned short>(y, x);
            ASSERT_EQ(label == 0, piece == 0) << "at " << x << "," << y;
            if (label == 0)
                continue;
            ASSERT_LE(label, n);
            ++counted[label];
            greySum[label] += grey.at<unsigned char>(y, x);
            if (blobOfPiece[piece] == 0) {
                blobOfPiece[piece] = label;
                fromPieces[label] += pieceBasic[piece - 1].Area;
            }
            ASSERT_EQ(blobOfPiece[piece], label) << "piece " << piece << " split";
        }
    }
    std::uint64_t total = 0;
    for (int l = 1; l <= n; ++l) {
        ASSERT_EQ(basic[l - 1].Area, fromPieces[l]) << "blob " << l;
        ASSERT_EQ(basic[l - 1].Area, counted[l]) << "blob " << l;
        ASSERT_EQ(advanced[l - 1].SumPixelGray, greySum[l]) << "blob " << l;
        total += basic[l - 1].Area;
    }
    EXPECT_EQ(total, pixels);
}

class MergeThreads : public ::testing::TestWithParam<MergeCase> {};

// The merged set, its advanced features and hulls at 1, 2, 3, 7, 16 threads
// and the default count: complete records, and the same at every count.
TEST_P(MergeThreads, SameRecordsAtEveryThreadCount)
{
    const MergeCase& c = GetParam();
    blobtest::DefaultThreadsOnExit restore;
    const cv::Mat grey = NoiseGrey();
    const SImageDLL greyImage = blobtest::ToImage(grey);
    const SImageDLL image = blobtest::ToImage(c.picture());
    blobtest::SetCopy oneThreadMerged;
    blobtest::SetCopy oneThread;
    for (int threads : {1, 2, 3, 7, 16, -1}) {
        SCOPED_TRACE(::testing::Message() << "threads " << threads);
        cv::setNumThreads(threads);
        BlobAnalysisDLL analyser;
        ASSERT_EQ(analyser.SC_BlobAnalysis(image, 1, greyImage.GetParameter()), 1);
        ASSERT_TRUE(c.merge(analyser, greyImage.GetParameter())) << analyser.GetErrorCode();
        ASSERT_EQ(analyser.GetSelectBlobParameter()->BlobCount, c.blobs);
        const blobtest::SetCopy merged = blobtest::CopySelectionSet(analyser);
        ASSERT_EQ(analyser.CalculateSelectBlobAdvancedFeature(greyImage.GetParameter(),
                                                              BlobFeature::AllFeatures),
                  1)
            << analyser.GetErrorCode();

        CheckAgainstPieces(analyser, grey, c.pixels);
        if (c.check)
            c.check(blobtest::LabelMapView(*analyser.GetSelectBlobParameter()),
                    analyser.GetSelectBlobBasicFeature());
        const blobtest::SetCopy set = blobtest::CopySelectionSet(analyser);
        ASSERT_TRUE(set.hasHulls);
        // Features a merge carried over are those computed afresh.
        if (merged.hasAdvanced)
            blobtest::ExpectSameSet(merged, set);
        if (threads == 1) {
            oneThreadMerged = merged;
            oneThread = set;
        } else {
            blobtest::ExpectSameSet(oneThreadMerged, merged);
            blobtest::ExpectSameSet(oneThread, set);
        }
        if (HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(Merges, MergeThreads, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<MergeCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
