// Linear filters and edge operators: mean and Gaussian smoothing, six 3 x 3
// kernels, directional edges of both signs and their X + Y sums.

#include "PixmorphCommon.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <climits>

using namespace pixmorph;
using namespace pixmorph::detail;

namespace {

using Kernel3 = std::array<float, 9>;

constexpr float kNinth = 1.0f / 9.0f;

constexpr Kernel3 kLowPass1 = {kNinth, kNinth, kNinth, kNinth, kNinth,
                               kNinth, kNinth, kNinth, kNinth};
constexpr Kernel3 kLowPass2 = {0.125f, 0.125f, 0.125f, 0.125f, 0.0f,
                               0.125f, 0.125f, 0.125f, 0.125f};
constexpr Kernel3 kLowPass3 = {0.0625f, 0.125f,  0.0625f, 0.125f, 0.25f,
                               0.125f,  0.0625f, 0.125f,  0.0625f};
constexpr Kernel3 kHighPass1 = {0, -1, 0, -1, 5, -1, 0, -1, 0};
constexpr Kernel3 kHighPass2 = {-1, -1, -1, -1, 9, -1, -1, -1, -1};
constexpr Kernel3 kHighPass3 = {-0.125f, -0.125f, -0.125f, -0.125f, 2.0f,
                                -0.125f, -0.125f, -0.125f, -0.125f};

constexpr Kernel3 kGradientX = {0, 0, 0, -1, 0, 1, 0, 0, 0};
constexpr Kernel3 kGradientY = {0, -1, 0, 0, 0, 0, 0, 1, 0};
constexpr Kernel3 kPrewittX = {-1, 0, 1, -1, 0, 1, -1, 0, 1};
constexpr Kernel3 kPrewittY = {-1, -1, -1, 0, 0, 0, 1, 1, 1};
constexpr Kernel3 kSobelX = {-1, 0, 1, -2, 0, 2, -1, 0, 1};
constexpr Kernel3 kSobelY = {-1, -2, -1, 0, 0, 0, 1, 2, 1};

// Correlation with a 3 x 3 float kernel anchored at its centre, results
// saturated to the channel range.
void Correlate(const cv::Mat& in, cv::Mat& out, const Kernel3& k, float sign)
{
    cv::Matx33f kernel(k.data());
    kernel *= sign;
    cv::filter2D(in, out, -1, kernel, cv::Point(-1, -1), 0.0, cv::BORDER_REPLICATE);
}

// Both edge polarities: filter(K) and filter(-K), each clipped at 0, added.
void Edges(const cv::Mat& in, cv::Mat& out, const Kernel3& k)
{
    Correlate(in, out, k, 1.0f);
    cv::Mat negative;
    Correlate(in, negative, k, -1.0f);
    cv::add(out, negative, out);
}

int Kernel(qCImage* src, qCImage*& dst, const Kernel3& k) noexcept
{
    return FilterInto(src, dst, true, [&](const cv::Mat& in, cv::Mat& out, qCImage&) {
        Correlate(in, out, k, 1.0f);
    });
}

int Directional(qCImage* src, qCImage*& dst, const Kernel3& k) noexcept
{
    return FilterInto(src, dst, true,
                      [&](const cv::Mat& in, cv::Mat& out, qCImage&) { Edges(in, out, k); });
}

int Combined(qCImage* src, qCImage*& dst, const Kernel3& kx, const Kernel3& ky) noexcept
{
    return FilterInto(src, dst, true, [&](const cv::Mat& in, cv::Mat& out, qCImage&) {
        Edges(in, out, kx);
        cv::Mat y;
        Edges(in, y, ky);
        cv::add(out, y, out);
    });
}

// A window side 2 k + 1 that fits an int.
bool WindowFits(unsigned int k) noexcept { return k <= (static_cast<unsigned>(INT_MAX) - 1u) / 2u; }

// Half-sizes up to this are taken on regions of any size.
constexpr unsigned kSmallHalfSize = 64;

// Whether a smoothing window of half-size k can be used along a side of the
// region of `side` pixels. Once k reaches the side, the window covers the
// whole region from every pixel; a larger one only adds copies of the
// replicated border, while OpenCV's working memory grows with the window
// (a window side of 2^30 asks for gigabytes whatever the picture). So k may
// be the side or less, or up to kSmallHalfSize on small regions.
bool WindowUsable(unsigned int k, int side) noexcept
{
    return WindowFits(k) && k <= std::max(static_cast<unsigned>(std::max(side, 0)), kSmallHalfSize);
}

// Checks both half-sizes against the source's region (the whole picture
// without one).
auto WindowCheck(unsigned int kx, unsigned int ky)
{
    return [kx, ky](const qCImage& from) {
        const IplImage* image = from.Image;
        if (image == nullptr) return false;
        const bool region = image->roi != nullptr;
        const int width = region ? image->roi->width : image->width;
        const int height = region ? image->roi->height : image->height;
        return WindowUsable(kx, width) && WindowUsable(ky, height);
    };
}

cv::Size Window(unsigned int kx, unsigned int ky)
{
    return {static_cast<int>(2u * kx + 1u), static_cast<int>(2u * ky + 1u)};
}

}  // namespace

int qCImg_ConvUniform(qCImage* src, qCImage*& dst, unsigned int kx, unsigned int ky) noexcept
{
    return FilterIntoChecked(src, dst, WindowCheck(kx, ky), [&](const cv::Mat& in, cv::Mat& out, qCImage&) {
        cv::blur(in, out, Window(kx, ky), cv::Point(-1, -1), cv::BORDER_REPLICATE);
    });
}

int qCImg_ConvGaussian(qCImage* src, qCImage*& dst, unsigned int kx, unsigned int ky) noexcept
{
    return FilterIntoChecked(src, dst, WindowCheck(kx, ky), [&](const cv::Mat& in, cv::Mat& out, qCImage&) {
        cv::GaussianBlur(in, out, Window(kx, ky), 0.0, 0.0, cv::BORDER_REPLICATE);
    });
}

int qCImg_ConvLowPass1(qCImage* src, qCImage*& dst) noexcept { return Kernel(src, dst, kLowPass1); }
int qCImg_ConvLowPass2(qCImage* src, qCImage*& dst) noexcept { return Kernel(src, dst, kLowPass2); }
int qCImg_ConvLowPass3(qCImage* src, qCImage*& dst) noexcept { return Kernel(src, dst, kLowPass3); }
int qCImg_ConvHighPass1(qCImage* src, qCImage*& dst) noexcept
{
    return Kernel(src, dst, kHighPass1);
}
int qCImg_ConvHighPass2(qCImage* src, qCImage*& dst) noexcept
{
    return Kernel(src, dst, kHighPass2);
}
int qCImg_ConvHighPass3(qCImage* src, qCImage*& dst) noexcept
{
    return Kernel(src, dst, kHighPass3);
}

int qCImg_ConvGradientX(qCImage* src, qCImage*& dst) noexcept
{
    return Directional(src, dst, kGradientX);
}
int qCImg_ConvGradientY(qCImage* src, qCImage*& dst) noexcept
{
    return Directional(src, dst, kGradientY);
}
int qCImg_ConvPrewittX(qCImage* src, qCImage*& dst) noexcept
{
    return Directional(src, dst, kPrewittX);
}
int qCImg_ConvPrewittY(qCImage* src, qCImage*& dst) noexcept
{
    return Directional(src, dst, kPrewittY);
}
int qCImg_ConvSobelX(qCImage* src, qCImage*& dst) noexcept
{
    return Directional(src, dst, kSobelX);
}
int qCImg_ConvSobelY(qCImage* src, qCImage*& dst) noexcept
{
    return Directional(src, dst, kSobelY);
}

int qCImg_ConvGradient(qCImage* src, qCImage*& dst) noexcept
{
    return Combined(src, dst, kGradientX, kGradientY);
}

int qCImg_ConvPrewitt(qCImage* src, qCImage*& dst) noexcept
{
    return Combined(src, dst, kPrewittX, kPrewittY);
}

int qCImg_ConvSobel(qCImage* src, qCImage*& dst) noexcept
{
    return Combined(src, dst, kSobelX, kSobelY);
}
