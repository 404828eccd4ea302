#pragma once
// OpenCV-side pieces of the benchmark programs that time the image library:
// a qCImage's pixels seen by OpenCV without a copy, and OpenCV's thread
// count held for one benchmark.

#include "qCImage.h"

#include <opencv2/core.hpp>

#include <cstddef>

namespace vybench {

// The whole picture as an 8-bit cv::Mat over its own rows.
inline cv::Mat ViewOf(const qCImage& image)
{
    const IplImage* p = image.Image;
    return cv::Mat(p->height, p->width, CV_8UC(p->nChannels), p->imageData, static_cast<std::size_t>(p->widthStep));
}

// Sets OpenCV's thread count (-1: its default) and restores the previous
// count when it goes.
class Threads {
public:
    explicit Threads(int threads) : saved_(cv::getNumThreads()) { cv::setNumThreads(threads); }
    ~Threads() { cv::setNumThreads(saved_); }
    Threads(const Threads&) = delete;
    Threads& operator=(const Threads&) = delete;

private:
    int saved_;
};

}  // namespace vybench
