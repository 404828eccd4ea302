// qCImage: drawing into a device context and cutting rectangles out.

#include "qCImage.h"

#include "qPictureView.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

namespace {

constexpr int kMaxSide = 10000;        // cut sizes stay below this
constexpr double kMaxZoomedSide = 32767.0;  // a device bitmap side

using tessel::Whole;

struct IplDeleter {
    void operator()(IplImage* image) const noexcept { cvReleaseImage(&image); }
};
using IplPtr = std::unique_ptr<IplImage, IplDeleter>;

// A zero-filled width x height picture of `channels` 8-bit channels, rows
// padded as every qCImage picture.
IplPtr MakeZeroPicture(int width, int height, int channels)
{
    IplPtr made(cvCreateImage(cvSize(width, height), IPL_DEPTH_8U, channels));
    if (!made) throw std::bad_alloc();
    std::fill_n(made->imageData, made->imageSize, 0);
    return made;
}

// Gives `out` the picture `cut` (origin 0, no region), releasing what it held.
void Adopt(qCImage& out, IplPtr cut) noexcept
{
    if (out.Image != nullptr && out.Image->nSize == static_cast<int>(sizeof(IplImage)))
        cvReleaseImage(&out.Image);
    out.Image = cut.release();
    out.ROIActive = 0;
    out.BorderValid = 0;
    out.ErrorCode = qImageError::None;
}

// A failed cut leaves the out object blank.
void Blank(qCImage* out) noexcept
{
    if (out != nullptr && out->Image != nullptr) out->Release();
}

}  // namespace

int qCImage::Draw(HDC deviceContext, float zoomX, float zoomY)
{
    if (IsBlank()) {
        ErrorCode = qImageError::NoPicture;
        return 0;
    }
    if (deviceContext == nullptr) {
        ErrorCode = qImageError::OutOfRange;
        return 0;
    }
    // Computed in double: the product of a float and an int below 10000 is exact.
    const double zw = std::trunc(static_cast<double>(Image->width) * zoomX);
    const double zh = std::trunc(static_cast<double>(Image->height) * zoomY);
    if (!std::isfinite(zw) || !std::isfinite(zh) || zw < 1.0 || zh < 1.0 || zw > kMaxZoomedSide ||
        zh > kMaxZoomedSide) {
        ErrorCode = qImageError::DrawFailed;
        return 0;
    }
    const int width = static_cast<int>(zw);
    const int height = static_cast<int>(zh);
    bool drawn = false;
    {
        RegionLift lift(*this);
        try {
            const int bpp = 8 * Image->nChannels;
            const bool bottomUp = Image->origin == 1;
            if (width == Image->width && height == Image->height) {
                // Area interpolation at scale 1 is an exact copy: show the rows as they lie.
                deviceContext->Blit(0, 0, width, height, bpp, Image->widthStep, bottomUp,
                                    reinterpret_cast<const std::uint8_t*>(Image->imageData));
            } else {
                cv::Mat zoomed;
                cv::resize(Whole(Image), zoomed, cv::Size(width, height), 0.0, 0.0, cv::INTER_AREA);
                deviceContext->Blit(0, 0, width, height, bpp, static_cast<int>(zoomed.step[0]),
                                    bottomUp, zoomed.data);
            }
            drawn = true;
        } catch (...) {
            drawn = false;
        }
    }
    ErrorCode = drawn ? qImageError::None : qImageError::DrawFailed;
    return drawn ? 1 : 0;
}

int qCImage::GetROIImage(qCImage*& out)
{
    if (IsBlank()) {
        ErrorCode = qImageError::NoPicture;
        return 0;
    }
    try {
        if (out == nullptr) out = new qCImage();
        // Cut into a picture of its own first: out may be this object.
        const tag_REC rect = GetROI();
        IplPtr cut = MakeZeroPicture(rect.width, rect.height, Image->nChannels);
        Whole(Image)(cv::Rect(rect.x, rect.y, rect.width, rect.height)).copyTo(Whole(cut.get()));
        Adopt(*out, std::move(cut));
        ErrorCode = qImageError::None;
        return 1;
    } catch (...) {
        Blank(out);
        ErrorCode = qImageError::CreateRefused;
        return 0;
    }
}

int qCImage::GetROIImage(qCImage*& out, int x, int y, int width, int height, int border)
{
    if (IsBlank()) {
        ErrorCode = qImageError::NoPicture;
        return 0;
    }
    try {
        if (out == nullptr) out = new qCImage();
        if (width < 1 || width >= kMaxSide || height < 1 || height >= kMaxSide) {
            Blank(out);
            ErrorCode = qImageError::OutOfRange;
            return 0;
        }
        IplPtr cut = MakeZeroPicture(width, height, Image->nChannels);
        if (border > 0) {
            // Pixels beyond the picture read as 0: copy the part of the
            // rectangle that lies on the picture, whatever region is set.
            const long long x0 = std::max<long long>(x, 0);
            const long long y0 = std::max<long long>(y, 0);
            const long long x1 = std::min<long long>(static_cast<long long>(x) + width, Image->width);
            const long long y1 = std::min<long long>(static_cast<long long>(y) + height, Image->height);
            if (x0 < x1 && y0 < y1) {
                const cv::Rect from(static_cast<int>(x0), static_cast<int>(y0),
                                    static_cast<int>(x1 - x0), static_cast<int>(y1 - y0));
                const cv::Rect to(static_cast<int>(x0 - x), static_cast<int>(y0 - y), from.width,
                                  from.height);
                cv::Mat target = Whole(cut.get());
                Whole(Image)(from).copyTo(target(to));
            }
        } else {
            // The rectangle becomes this object's region and stays set.
            if (!SetROI(x, y, width, height)) {
                Blank(out);
                ErrorCode = qImageError::ROIRefused;
                return 0;
            }
            cv::Mat target = Whole(cut.get());
            Whole(Image)(cv::Rect(x, y, width, height)).copyTo(target);
        }
        Adopt(*out, std::move(cut));
        ErrorCode = qImageError::None;
        return 1;
    } catch (...) {
        Blank(out);
        ErrorCode = qImageError::CreateRefused;
        return 0;
    }
}
