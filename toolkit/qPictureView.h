#pragma once
// Used inside the kit: cv::Mat headers over a picture's memory and the test
// for a picture the OpenCV-based operations can read.

#include "qCImage.h"

#include <opencv2/core/mat.hpp>

#include <cstddef>

namespace tessel {

// A header over every row of the picture, whatever region is set on it.
inline cv::Mat Whole(const IplImage* image)
{
    return cv::Mat(image->height, image->width, CV_8UC(image->nChannels), image->imageData,
                   static_cast<std::size_t>(image->widthStep));
}

// The picture was constructed and holds a non-empty 8-bit image of 1, 3 or 4
// channels.
inline bool HoldsPicture(const qCImage* image) noexcept
{
    return image != nullptr && image->Created == 1 && image->Image != nullptr &&
           image->Image->depth == IPL_DEPTH_8U &&
           (image->Image->nChannels == 1 || image->Image->nChannels == 3 ||
            image->Image->nChannels == 4) &&
           image->Image->width > 0 && image->Image->height > 0;
}

}  // namespace tessel
