// Merged blob sets at every thread count: a merged blob's features are
// summed over row stripes on OpenCV's threads, and a merged blob crosses
// every stripe boundary.

#include "blob_test_support.h"

#include "BlobAnalysisDLL.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>

namespace {

constexpr int kSide = 1024;
constexpr int kPitch = 16;
constexpr int kSquare = 8;
constexpr int kGrid = kSide / kPitch;  // 64 x 64 squares
constexpr int kMergedColumns = 4;

// White, with a black square of 8 x 8 pixels every 16 pixels.
cv::Mat Squares()
{
    cv::Mat picture(kSide, kSide, CV_8UC1, cv::Scalar(255));
    for (int row = 0; row < kGrid; ++row)
        for (int col = 0; col < kGrid; ++col)
            picture(cv::Rect(col * kPitch, row * kPitch, kSquare, kSquare)).setTo(0);
    return picture;
}

TEST(MergedSets, EachMergedBlobIsTheSumOfItsPiecesAtAnyThreadCount)
{
    blobtest::DefaultThreadsOnExit restore;
    const SImageDLL image = blobtest::ToImage(Squares());
    cv::Mat greyPixels(kSide, kSide, CV_8UC1);
    cv::RNG(77).fill(greyPixels, cv::RNG::UNIFORM, 1, 256);
    const SImageDLL grey = blobtest::ToImage(greyPixels);

    for (const int threads : {1, 2, 3, 7, 16, -1}) {
        SCOPED_TRACE(testing::Message() << "threads " << threads);
        cv::setNumThreads(threads);
        BlobAnalysisDLL analyser;
        ASSERT_EQ(analyser.SC_BlobAnalysis(image, 1, grey.GetParameter()), 1) << analyser.GetErrorCode();
        ASSERT_EQ(analyser.GetBlobParameter()->BlobCount, kGrid * kGrid);
        const _BLOBBASICFEATURE_TAG* pieces = analyser.GetBlobBasicFeature();
        for (int b = 0; b < kGrid * kGrid; ++b)
            ASSERT_EQ(pieces[b].Area, static_cast<unsigned>(kSquare * kSquare)) << "piece " << b + 1;

        for (int col = 0; col < kMergedColumns; ++col) {
            ASSERT_EQ(analyser.CleanMergeList(), 1);
            for (int row = 0; row < kGrid; ++row)
                ASSERT_EQ(analyser.AddMergeList(col * kPitch + 2, row * kPitch + 2), 1)
                    << col << "," << row << ": " << analyser.GetErrorCode();
            ASSERT_EQ(analyser.Merge(grey.GetParameter()), 1) << analyser.GetErrorCode();
        }

        const _BLOBANALYSIS_TAG* record = analyser.GetSelectBlobParameter();
        ASSERT_NE(record, nullptr);
        ASSERT_EQ(record->BlobCount, kGrid * kGrid - kMergedColumns * (kGrid - 1));
        const cv::Mat map = blobtest::LabelMapView(*record);
        const _BLOBBASICFEATURE_TAG* blobs = analyser.GetSelectBlobBasicFeature();
        for (int col = 0; col < kMergedColumns; ++col) {
            SCOPED_TRACE(testing::Message() << "column " << col);
            const int label = map.at<unsigned short>(2, col * kPitch + 2);
            ASSERT_GT(label, 0);
            for (int row = 1; row < kGrid; ++row)
                ASSERT_EQ(map.at<unsigned short>(row * kPitch + 2, col * kPitch + 2), label) << "row " << row;
            // 64 pieces of 64 pixels; the column's box and centre in closed form.
            const _BLOBBASICFEATURE_TAG& b = blobs[label - 1];
            EXPECT_EQ(b.Area, static_cast<unsigned>(kGrid * kSquare * kSquare));
            EXPECT_EQ(b.LeftTopX, col * kPitch);
            EXPECT_EQ(b.LeftTopY, 0);
            EXPECT_EQ(b.RightBottomX, col * kPitch + kSquare - 1);
            EXPECT_EQ(b.RightBottomY, (kGrid - 1) * kPitch + kSquare - 1);
            EXPECT_EQ(b.GravityCenterX, col * kPitch + (kSquare - 1) / 2.0f);
            EXPECT_EQ(b.GravityCenterY, ((kGrid - 1) * kPitch + kSquare - 1) / 2.0f);
            // The grey-weighted centre from OpenCV's moments of the column.
            const cv::Mat column = greyPixels.mul(map == label, 1.0 / 255);
            const cv::Moments m = cv::moments(column);
            EXPECT_NEAR(b.CentroidCenterX, m.m10 / m.m00, 1e-3);
            EXPECT_NEAR(b.CentroidCenterY, m.m01 / m.m00, 1e-3);
        }
        std::uint64_t total = 0;
        for (int b = 0; b < record->BlobCount; ++b)
            total += blobs[b].Area;
        EXPECT_EQ(total, std::uint64_t{kGrid} * kGrid * kSquare * kSquare);  // 262,144
    }
}

}  // namespace
