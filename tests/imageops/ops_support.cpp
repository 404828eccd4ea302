/*
 * Makes repeatable 8-bit test pictures, runs a library operation on them and compares the outcome
 * with an OpenCV oracle. CheckOracle is the centre: it draws the pixels with Input, wraps them
 * with MakeImage, calls the operation, and compares a copy of the result with what WithRegion
 * builds from the oracle. ForAllInputs repeats a check over channel counts and regions. Wherever
 * pixels are reached through an IplImage, a local header copy with its roi cleared is used,
 * because OpenCV would otherwise show just the region.
 */
#include "ops_support.h"

#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <sstream>

namespace opstest {

const std::vector<Roi>& Regions()
{
    // Both rectangles fit the 37 x 29 picture of Input. The first has pixels outside it on all
    // four sides; the second touches the top and left edges.
    static const std::vector<Roi> regions = {std::nullopt, cv::Rect(5, 4, 20, 15),
                                             cv::Rect(0, 0, 20, 15)};
    return regions;
}

std::string RoiName(const Roi& roi)
{
    if (!roi) return "whole";
    return "roi_" + std::to_string(roi->x) + "_" + std::to_string(roi->y) + "_" +
           std::to_string(roi->width) + "x" + std::to_string(roi->height);
}

// The fixed seed makes every call with the same channel count return identical pixels, so separate
// calls can be compared with each other.
cv::Mat Input(int channels)
{
    cv::Mat m(29, 37, CV_8UC(channels));
    cv::RNG rng(0x5eedf00dULL);
    for (int y = 0; y < m.rows; ++y) {
        unsigned char* row = m.ptr<unsigned char>(y);
        for (int x = 0; x < m.cols; ++x) {
            for (int c = 0; c < channels; ++c) {
                const int noise = rng.uniform(0, 80);
                const int ramp = 4 * x + 3 * y - 30 + 25 * c;
                // Hard edges at x 18 and y 15 and a bright line every ninth column lie over the
                // ramp. At x 22, y 15, channel 0 the ramp is 103 and the steps 60 - 40 + 35 = 55,
                // so noise of 0 to 79 gives 158 to 237. Near the corners sums can leave 0 to 255
                // and are clipped.
                const int steps = (x >= 18 ? 60 : 0) - (y >= 15 ? 40 : 0) + (x % 9 == 4 ? 35 : 0);
                row[x * channels + c] = cv::saturate_cast<unsigned char>(noise + ramp + steps);
            }
        }
    }
    return m;
}

std::unique_ptr<qCImage> MakeImage(const cv::Mat& pixels, const Roi& roi)
{
    auto image = std::make_unique<qCImage>(pixels.cols, pixels.rows,
                                           static_cast<unsigned char>(8 * pixels.channels()), 0);
    if (image->Image == nullptr) ADD_FAILURE() << "picture not made";
    // Copying the header copies the pointer to the pixels, not the pixels, so the write below
    // lands in the image itself.
    IplImage header = *image->Image;
    header.roi = nullptr;
    pixels.copyTo(cv::cvarrToMat(&header));
    if (roi && image->SetROI(roi->x, roi->y, roi->width, roi->height) != 1)
        ADD_FAILURE() << "region refused: " << RoiName(roi);
    return image;
}

// The result shares the image's memory: writes through it change the picture, and it must not
// outlive the image. The image must hold a picture.
cv::Mat WholeView(qCImage& image)
{
    IplImage header = *image.Image;
    header.roi = nullptr;
    return cv::cvarrToMat(&header);
}

// Returns an independent copy that outlives the image, or an empty Mat when there is no picture.
cv::Mat Pixels(const qCImage& image)
{
    if (image.Image == nullptr) return {};
    IplImage header = *image.Image;
    header.roi = nullptr;
    return cv::cvarrToMat(&header).clone();
}

Roi RegionOf(const qCImage& image)
{
    if (image.Image == nullptr || image.Image->roi == nullptr) return std::nullopt;
    const IplROI& r = *image.Image->roi;
    return cv::Rect(r.xOffset, r.yOffset, r.width, r.height);
}

cv::Mat WithRegion(const cv::Mat& src, const Roi& roi, const MatOp& op)
{
    if (!roi) return op(src);
    cv::Mat expected = src.clone();
    // The clone cuts the region off from its surroundings. On a plain sub-matrix OpenCV filters
    // would read the real neighbours outside the rectangle instead of applying the border rule at
    // its edge.
    op(src(*roi).clone()).copyTo(expected(*roi));
    return expected;
}

::testing::AssertionResult SameMat(const cv::Mat& actual, const cv::Mat& expected)
{
    // Must come first, since absdiff throws on arrays of different layout.
    if (actual.size() != expected.size() || actual.type() != expected.type())
        return ::testing::AssertionFailure()
               << "layout differs: actual " << actual.cols << "x" << actual.rows << " type "
               << actual.type() << ", expected " << expected.cols << "x" << expected.rows
               << " type " << expected.type();
    cv::Mat diff;
    // With one channel per column, countNonZero and minMaxLoc can take the data, and a column
    // splits back into pixel and channel: for 3 channels, column 22 is x 7, channel 1.
    cv::absdiff(actual.reshape(1), expected.reshape(1), diff);
    const int bad = cv::countNonZero(diff);
    if (bad == 0) return ::testing::AssertionSuccess();
    cv::Point where;
    cv::minMaxLoc(diff, nullptr, nullptr, nullptr, &where);
    const int cn = actual.channels();
    std::ostringstream msg;
    msg << bad << " values differ; largest at x " << where.x / cn << " y " << where.y << " channel "
        << where.x % cn << ": actual " << int(actual.reshape(1).at<unsigned char>(where))
        << ", expected " << int(expected.reshape(1).at<unsigned char>(where));
    return ::testing::AssertionFailure() << msg.str();
}

cv::Mat Grey(const cv::Mat& pixels)
{
    if (pixels.channels() == 1) return pixels.clone();
    cv::Mat grey;
    cv::cvtColor(pixels, grey, cv::COLOR_BGR2GRAY);
    return grey;
}

cv::Mat TwoLevels(int width, int height, int first, int second, int channels)
{
    cv::Mat m(height, width, CV_8UC(channels), cv::Scalar::all(second));
    // An odd width gives the extra column to the second level: width 9 has 4 columns of first and
    // 5 of second.
    m.colRange(0, width / 2).setTo(cv::Scalar::all(first));
    return m;
}

void CheckOracle(const Op& op, const MatOp& oracle, int channels, const Roi& roi)
{
    const cv::Mat input = Input(channels);
    auto src = MakeImage(input, roi);
    DstHolder dst;
    ASSERT_EQ(op(src.get(), dst.ptr), 1);
    EXPECT_EQ(qCImg_GetErrorCode(), 0);
    // Fatal, because the checks below dereference the result.
    ASSERT_NE(dst.ptr, nullptr);
    EXPECT_TRUE(SameMat(Pixels(*dst.ptr), WithRegion(input, roi, oracle)));
    EXPECT_EQ(RegionOf(*dst.ptr), roi);
    EXPECT_EQ(dst.ptr->ROIActive, roi ? 1 : 0);
    EXPECT_EQ(dst.ptr->BorderValid, 0);
    EXPECT_TRUE(SameMat(Pixels(*src), input)) << "the source changed";
    EXPECT_EQ(RegionOf(*src), roi);
}

// A fatal assertion inside body leaves just that call, so the remaining combinations still run,
// each with its own trace in the failure text.
void ForAllInputs(std::initializer_list<int> channelCounts,
                  const std::function<void(int channels, const Roi& roi)>& body)
{
    for (int channels : channelCounts) {
        for (const Roi& roi : Regions()) {
            SCOPED_TRACE(std::to_string(8 * channels) + "-bit input, " + RoiName(roi));
            body(channels, roi);
        }
    }
}

void CheckOracleOnAllInputs(const Op& op, const MatOp& oracle,
                            std::initializer_list<int> channelCounts)
{
    ForAllInputs(channelCounts,
                 [&](int channels, const Roi& roi) { CheckOracle(op, oracle, channels, roi); });
}

}  // namespace opstest
