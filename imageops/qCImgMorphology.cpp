// Median filter and grey morphology with rectangular and elliptic elements.

#include "PixmorphCommon.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

using namespace pixmorph;
using namespace pixmorph::detail;

namespace {

enum class Shape { Box, Disk };

// An element of half-sizes (hx, hy). Beyond the picture's own extent a larger
// element changes nothing - with replicated borders it already covers every
// value a pixel can see - so the half-sizes are clamped to the full picture,
// which keeps the element's area far inside an int. A disk's radius is
// clamped to the diagonal plus a margin. A box applied n times is one box of
// n times the half-size (OpenCV merges the iterations into one such box), so
// its half-sizes are clamped to ceil((w - 1) / n) and ceil((h - 1) / n).
cv::Mat Element(Shape shape, unsigned int hx, unsigned int hy, unsigned char iterations,
                const qCImage& from)
{
    const int w = from.Image->width;
    const int h = from.Image->height;
    if (shape == Shape::Box) {
        const unsigned n = std::max<unsigned>(iterations, 1u);
        const auto reach = [n](int side) { return (static_cast<unsigned>(side - 1) + n - 1u) / n; };
        hx = std::min(hx, reach(w));
        hy = std::min(hy, reach(h));
    } else {
        const double diagonal = std::ceil(std::hypot(w - 1.0, h - 1.0)) + 2.0;
        const auto limit = static_cast<unsigned>(diagonal);
        hx = std::min(hx, limit);
        hy = hx;
    }
    const cv::Size size(static_cast<int>(2u * hx + 1u), static_cast<int>(2u * hy + 1u));
    return cv::getStructuringElement(shape == Shape::Box ? cv::MORPH_RECT : cv::MORPH_ELLIPSE,
                                     size);
}

int Morph(qCImage* src, qCImage*& dst, int op, Shape shape, unsigned int hx, unsigned int hy,
          unsigned char iterations, bool sourceFirst) noexcept
{
    // Iterations 0 is refused before the source is looked at, except where
    // the source comes first (OpenBox): then after the copy.
    if (!sourceFirst && iterations == 0) {
        SetCode(kOutOfRange);
        return 0;
    }
    return FilterInto(src, dst, iterations != 0,
                      [&](const cv::Mat& in, cv::Mat& out, qCImage& from) {
                          const cv::Mat element = Element(shape, hx, hy, iterations, from);
                          cv::morphologyEx(in, out, op, element, cv::Point(-1, -1), iterations,
                                           cv::BORDER_REPLICATE);
                      });
}

}  // namespace

int qCImg_Median(qCImage* src, qCImage*& dst, unsigned char size) noexcept
{
    if (size % 2 == 0) {
        SetCode(kOutOfRange);
        return 0;
    }
    return FilterInto(src, dst, true, [&](const cv::Mat& in, cv::Mat& out, qCImage&) {
        cv::medianBlur(in, out, size);
    });
}

int qCImg_ErodeBox(qCImage* src, qCImage*& dst, unsigned int hx, unsigned int hy,
                   unsigned char iterations) noexcept
{
    return Morph(src, dst, cv::MORPH_ERODE, Shape::Box, hx, hy, iterations, false);
}

int qCImg_DilateBox(qCImage* src, qCImage*& dst, unsigned int hx, unsigned int hy,
                    unsigned char iterations) noexcept
{
    return Morph(src, dst, cv::MORPH_DILATE, Shape::Box, hx, hy, iterations, false);
}

int qCImg_OpenBox(qCImage* src, qCImage*& dst, unsigned int hx, unsigned int hy,
                  unsigned char iterations) noexcept
{
    return Morph(src, dst, cv::MORPH_OPEN, Shape::Box, hx, hy, iterations, true);
}

int qCImg_CloseBox(qCImage* src, qCImage*& dst, unsigned int hx, unsigned int hy,
                   unsigned char iterations) noexcept
{
    return Morph(src, dst, cv::MORPH_CLOSE, Shape::Box, hx, hy, iterations, false);
}

int qCImg_MorphGradientBox(qCImage* src, qCImage*& dst, unsigned int hx, unsigned int hy,
                           unsigned char iterations) noexcept
{
    return Morph(src, dst, cv::MORPH_GRADIENT, Shape::Box, hx, hy, iterations, false);
}

int qCImg_ErodeDisk(qCImage* src, qCImage*& dst, unsigned int r, unsigned char iterations) noexcept
{
    return Morph(src, dst, cv::MORPH_ERODE, Shape::Disk, r, r, iterations, false);
}

int qCImg_DilateDisk(qCImage* src, qCImage*& dst, unsigned int r, unsigned char iterations) noexcept
{
    return Morph(src, dst, cv::MORPH_DILATE, Shape::Disk, r, r, iterations, false);
}

int qCImg_OpenDisk(qCImage* src, qCImage*& dst, unsigned int r, unsigned char iterations) noexcept
{
    return Morph(src, dst, cv::MORPH_OPEN, Shape::Disk, r, r, iterations, false);
}

int qCImg_CloseDisk(qCImage* src, qCImage*& dst, unsigned int r, unsigned char iterations) noexcept
{
    return Morph(src, dst, cv::MORPH_CLOSE, Shape::Disk, r, r, iterations, false);
}

int qCImg_MorphGradientDisk(qCImage* src, qCImage*& dst, unsigned int r,
                            unsigned char iterations) noexcept
{
    return Morph(src, dst, cv::MORPH_GRADIENT, Shape::Disk, r, r, iterations, false);
}
