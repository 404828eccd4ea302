#pragma once
// Helpers shared by the kit's tests: Mat headers over a picture's memory,
// pictures made from Mats, and the comparison and printing of tag_REC.

#include "qCImage.h"

#include <opencv2/core.hpp>

#include <cstddef>
#include <memory>
#include <ostream>

// tag_REC is a global type: its operators must be found by argument-dependent lookup.
inline bool operator==(const tag_REC& a, const tag_REC& b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

inline std::ostream& operator<<(std::ostream& os, const tag_REC& r)
{
    return os << "(" << r.x << "," << r.y << "," << r.width << "," << r.height << ")";
}

// Every row of the picture's memory as a Mat header (no copy), whatever
// region is set on it.
inline cv::Mat Rows(const qCImage& picture)
{
    const IplImage& image = *picture.Image;
    return cv::Mat(image.height, image.width, CV_8UC(image.nChannels), image.imageData,
                   static_cast<std::size_t>(image.widthStep));
}

// A picture holding a copy of `pixels` (8UC1, 8UC3 or 8UC4), origin 0, made
// with Create; null when Create fails.
inline std::unique_ptr<qCImage> MakePicture(const cv::Mat& pixels)
{
    auto picture = std::make_unique<qCImage>();
    const int bpp = 8 * pixels.channels();
    if (picture->Create(pixels.cols, pixels.rows, static_cast<unsigned char>(bpp), 0) != 1 ||
        picture->Image == nullptr)
        return nullptr;
    pixels.copyTo(Rows(*picture));
    return picture;
}

// The same picture made with the sized constructor.
inline std::unique_ptr<qCImage> Picture(const cv::Mat& pixels)
{
    auto image = std::make_unique<qCImage>(pixels.cols, pixels.rows,
                                           static_cast<unsigned char>(8 * pixels.channels()), 0);
    cv::Mat view = Rows(*image);
    pixels.copyTo(view);
    return image;
}
