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

using namespace blobtest::squares;
constexpr int kMergedColumns = 4;

TEST(MergedSets, EachMergedBlobIsTheSumOfItsPiecesAtAnyThreadCount)
{
    // The thread count set in the loop applies to the whole process. A guard object does its work
    // even when an ASSERT leaves the test early.
    blobtest::DefaultThreadsOnExit restore;
    const SImageDLL image = blobtest::ToImage(blobtest::SquareGrid());
    cv::Mat greyPixels(kSide, kSide, CV_8UC1);
    cv::RNG(77).fill(greyPixels, cv::RNG::UNIFORM, 1, 256);
    const SImageDLL grey = blobtest::ToImage(greyPixels);

    // A negative count makes OpenCV go back to its default number of threads.
    for (const int threads : {1, 2, 3, 7, 16, -1}) {
        SCOPED_TRACE(testing::Message() << "threads " << threads);
        cv::setNumThreads(threads);
        // A new analyser for each thread count means that no merge carries over from the pass
        // before.
        BlobAnalysisDLL analyser;
        ASSERT_EQ(analyser.SC_BlobAnalysis(image, 1, grey.GetParameter()), 1) << analyser.GetErrorCode();
        ASSERT_EQ(analyser.GetBlobParameter()->BlobCount, kPerSide * kPerSide);
        const _BLOBBASICFEATURE_TAG* pieces = analyser.GetBlobBasicFeature();
        for (int b = 0; b < kPerSide * kPerSide; ++b)
            ASSERT_EQ(pieces[b].Area, static_cast<unsigned>(kSquare * kSquare)) << "piece " << b + 1;

        for (int col = 0; col < kMergedColumns; ++col)
            ASSERT_TRUE(blobtest::MergeSquareColumn(analyser, col, grey.GetParameter()))
                << "column " << col << ": " << analyser.GetErrorCode();

        const _BLOBANALYSIS_TAG* record = analyser.GetSelectBlobParameter();
        ASSERT_NE(record, nullptr);
        // Each merge turns the 64 pieces of a column into one blob, so 4096 - 4 * 63 = 3844
        // remain.
        ASSERT_EQ(record->BlobCount, kPerSide * kPerSide - kMergedColumns * (kPerSide - 1));
        const cv::Mat map = blobtest::LabelMapView(*record);
        const _BLOBBASICFEATURE_TAG* blobs = analyser.GetSelectBlobBasicFeature();
        for (int col = 0; col < kMergedColumns; ++col) {
            // 64 pieces of 64 pixels; the column's box and centre in closed form.
            const int label = blobtest::ExpectMergedSquareColumn(map, blobs, col);
            ASSERT_GT(label, 0);
            // Labels start at 1 and the feature array at 0.
            const _BLOBBASICFEATURE_TAG& b = blobs[label - 1];
            // The grey-weighted centre from OpenCV's moments of the column.
            const cv::Mat column = greyPixels.mul(map == label, 1.0 / 255);
            const cv::Moments m = cv::moments(column);
            EXPECT_NEAR(b.CentroidCenterX, m.m10 / m.m00, 1e-3);
            EXPECT_NEAR(b.CentroidCenterY, m.m01 / m.m00, 1e-3);
        }
        std::uint64_t total = 0;
        // The four merged blobs hold 4096 pixels each and the 3840 single pieces 64 each, 16,384 +
        // 245,760 in all, so a pixel lost or counted twice changes the total.
        for (int b = 0; b < record->BlobCount; ++b)
            total += blobs[b].Area;
        EXPECT_EQ(total, std::uint64_t{kPerSide} * kPerSide * kSquare * kSquare);  // 262,144
    }
}

}  // namespace
