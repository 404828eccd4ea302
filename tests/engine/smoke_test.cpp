/*
 * Analyses a drawn picture of two separate filled shapes and checks the blob count and the first
 * blob's features.
 */
#include "BlobAnalysisDLL.h"
#include <opencv2/imgproc.hpp>
#include <gtest/gtest.h>
// The rectangle fills columns 10 to 59, so its centre is 34.5 and LimitWidth is 59 - 10 = 49, not
// 50.
TEST(Smoke, Square) {
  cv::Mat img(300, 400, CV_8U, cv::Scalar(0));
  cv::rectangle(img, cv::Rect(10, 20, 50, 40), cv::Scalar(255), cv::FILLED);
  cv::circle(img, cv::Point(200, 150), 30, cv::Scalar(255), cv::FILLED);
  SImageDLL im; ASSERT_EQ(im.SetImageParameter(img.data, img.cols, img.rows), 1);
  BlobAnalysisDLL b;
  ASSERT_EQ(b.SC_BlobAnalysis(im, 2, im.GetParameter()), 1) << b.GetErrorCode();
  ASSERT_EQ(b.GetBlobParameter()->BlobCount, 2);
  auto* f = b.GetBlobBasicFeature();
  EXPECT_EQ(f[0].Area, 2000u);
  EXPECT_FLOAT_EQ(f[0].GravityCenterX, 34.5f);
  EXPECT_EQ(f[0].LimitWidth, 49);
}
