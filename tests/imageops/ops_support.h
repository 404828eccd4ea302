#pragma once
// Fixtures and oracles shared by the image-operation tests.

#include "PixmorphKit.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace opstest {

using Roi = std::optional<cv::Rect>;
using MatOp = std::function<cv::Mat(const cv::Mat&)>;

// The regions every oracle table runs with: none, one inside the picture and
// one touching its top-left corner.
const std::vector<Roi>& Regions();
std::string RoiName(const Roi& roi);

// Seeded noise plus a ramp plus steps, 37 x 29 (width not a multiple of 4),
// with 1, 3 or 4 channels; reaches 0 and 255.
cv::Mat Input(int channels);

// A picture holding a copy of `pixels`, with `roi` set when given.
std::unique_ptr<qCImage> MakeImage(const cv::Mat& pixels, const Roi& roi = std::nullopt);
// A header over the whole picture's pixels (writes reach the picture).
cv::Mat WholeView(qCImage& image);
// A copy of the whole picture, whatever region is set.
cv::Mat Pixels(const qCImage& image);
// The region set on the picture, if any.
Roi RegionOf(const qCImage& image);

// expected = src.clone(); op(src(roi).clone()).copyTo(expected(roi)); without
// a region, op(src).
cv::Mat WithRegion(const cv::Mat& src, const Roi& roi, const MatOp& op);

// Pixel-exact comparison with a readable message.
::testing::AssertionResult SameMat(const cv::Mat& actual, const cv::Mat& expected);

// OpenCV's grey of a 1, 3 or 4 channel picture (BGR2GRAY), or the picture.
cv::Mat Grey(const cv::Mat& pixels);

// A picture whose left half of the columns is `first` and the rest `second`
// (8-bit unless channels says otherwise).
cv::Mat TwoLevels(int width, int height, int first, int second, int channels = 1);

using Op = std::function<int(qCImage*, qCImage*&)>;

// Runs `op` on Input(channels) with `roi` into a new destination and checks
// the common pattern: result 1 and code 0, the destination equal to
// WithRegion(input, roi, oracle) and carrying the same region, the source's
// pixels and region unchanged.
void CheckOracle(const Op& op, const MatOp& oracle, int channels, const Roi& roi);

// CheckOracle for every region of Regions() at each channel count.
void CheckOracleOnAllInputs(const Op& op, const MatOp& oracle,
                            std::initializer_list<int> channelCounts = {1, 3, 4});

// Runs body for every region of Regions() at each channel count, traced.
void ForAllInputs(std::initializer_list<int> channelCounts,
                  const std::function<void(int channels, const Roi& roi)>& body);

// Owns a destination created by an operation.
struct DstHolder {
    qCImage* ptr = nullptr;
    DstHolder() = default;
    explicit DstHolder(qCImage* p) : ptr(p) {}
    ~DstHolder() { delete ptr; }
    DstHolder(const DstHolder&) = delete;
    DstHolder& operator=(const DstHolder&) = delete;
};

}  // namespace opstest
