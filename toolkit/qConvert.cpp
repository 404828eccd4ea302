#include "qConvert.h"

#include "qPictureView.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <cstring>

namespace {

// Largest width or height a qCImage holds.
constexpr int kMaxSide = 9999;

// The rectangles qCImage::SetROI accepts: inside the picture, not empty, and
// narrower and lower than the picture.
bool RegionAccepted(const tag_REC& rect, int pictureWidth, int pictureHeight) noexcept
{
    return rect.x >= 0 && rect.y >= 0 && rect.width > 0 && rect.width < pictureWidth &&
           rect.height > 0 && rect.height < pictureHeight &&
           static_cast<std::int64_t>(rect.x) + rect.width <= pictureWidth &&
           static_cast<std::int64_t>(rect.y) + rect.height <= pictureHeight;
}

bool ValidPicture(const IplImage* image, bool greyOnly) noexcept
{
    if (image == nullptr || image->imageData == nullptr || image->depth != IPL_DEPTH_8U ||
        image->dataOrder != IPL_DATA_ORDER_PIXEL)
        return false;
    const int channels = image->nChannels;
    if (greyOnly ? channels != 1 : (channels != 1 && channels != 3 && channels != 4))
        return false;
    return image->width >= 1 && image->width <= kMaxSide && image->height >= 1 &&
           image->height <= kMaxSide &&
           static_cast<std::int64_t>(image->widthStep) >=
               static_cast<std::int64_t>(image->width) * channels;
}

// How VyConvert and VyROI take their target (see qConvert.h).
#ifdef TESSEL_SECOND_BUILD
using TargetImage = qCImage*&;
#else
using TargetImage = qCImage*;
#endif

}  // namespace

bool VyConvert(qCImage* source, SImageDLL* target)
{
    if (source == nullptr || target == nullptr)
        return false;
    try {
        if (source->IsBlank() || !ValidPicture(source->Image, false))
            return false;
        const IplImage& image = *source->Image;
        const cv::Mat whole = tessel::Whole(&image);
        const int width = image.width;
        const int height = image.height;

        // SetImageParameter keeps a packed copy of its own, so grey rows go
        // in directly; colour is turned grey once into a packed temporary.
        // The result is committed only when complete.
        SImageDLL converted;
        int stored = 0;
        if (image.nChannels == 1) {
            stored = converted.SetImageParameter(whole.data, width, height,
                                                 static_cast<int>(whole.step[0]));
        } else {
            cv::Mat packed(height, width, CV_8UC1);
            cv::cvtColor(whole, packed,
                         image.nChannels == 3 ? cv::COLOR_BGR2GRAY : cv::COLOR_BGRA2GRAY);
            stored = converted.SetImageParameter(packed.data, width, height);
        }
        if (stored != 1)
            return false;
        *target = converted;
        return true;
    } catch (...) {
        return false;
    }
}

bool VyConvert(SImageDLL source, TargetImage target)
{
    if (target == nullptr)
        return false;
    const _IMAGE_ROI_TAG* record = source.GetParameter();
    if (record == nullptr || record->Data == nullptr || record->Width < 1 ||
        record->Width > kMaxSide || record->Height < 1 || record->Height > kMaxSide)
        return false;
    const int width = record->Width;
    const int height = record->Height;
    try {
        // Create keeps a picture of the same size, depth and channel count
        // (written in place) and otherwise makes a new one; either way the
        // target ends with origin 0 and no region, and every byte of it is
        // written below.
        if (target->Create(width, height, 8, 0) != 1)
            return false;
        IplImage* image = target->Image;
        if (!ValidPicture(image, true) || image->width != width || image->height != height)
            return false;
        const std::size_t rowBytes = static_cast<std::size_t>(width);
        const std::size_t step = static_cast<std::size_t>(image->widthStep);
        auto* out = reinterpret_cast<unsigned char*>(image->imageData);
        if (step == rowBytes) {
            std::memcpy(out, record->Data, rowBytes * static_cast<std::size_t>(height));
        } else {
            const unsigned char* in = record->Data;
            for (int y = 0; y < height; ++y, in += rowBytes, out += step) {
                std::memcpy(out, in, rowBytes);
                std::memset(out + rowBytes, 0, step - rowBytes);  // row padding
            }
        }
        target->ROIActive = 0;
        target->BorderValid = 0;
        return true;
    } catch (...) {
        return false;
    }
}

void VyROI(TargetImage target, SROIDLL region, tag_REC rect)
{
    if (target == nullptr)
        return;
    try {
        IplImage* image = target->Image;
        if (!ValidPicture(image, true) || !RegionAccepted(rect, image->width, image->height))
            return;
        PicbaseView view;
        if (!ResolveRecord(region.GetROIParameter(), view) || view.width != rect.width ||
            view.height != rect.height)
            return;

        // Exactly the pixels of rect are replaced by the region's.
        cv::Mat whole = tessel::Whole(image);
        const unsigned char* in = view.origin;
        for (int y = 0; y < rect.height; ++y, in += view.stride)
            std::memcpy(whole.ptr<unsigned char>(rect.y + y) + rect.x, in,
                        static_cast<std::size_t>(rect.width));
        target->BorderValid = 0;
        target->SetROI(rect);
    } catch (...) {
    }
}
