#pragma once
// The pixels a CxImage holds, as an OpenCV matrix, for the tests that read
// picture files through Picbase.

#include "CxImage.h"

#include <opencv2/core.hpp>

#include <cstring>

namespace codectest {

// A copy of the picture a CxImage holds (8-bit depths), row 0 on top; empty
// when it holds no picture or one of another depth.
inline cv::Mat ToMat(CxImage& image)
{
    const unsigned bpp = image.GetBpp();
    if (bpp != 8 && bpp != 24 && bpp != 32)
        return {};
    cv::Mat out(static_cast<int>(image.GetHeight()), static_cast<int>(image.GetWidth()), CV_8UC(bpp / 8));
    for (int y = 0; y < out.rows; ++y) {
        const unsigned char* row = image.GetBits(static_cast<unsigned>(y));
        if (row == nullptr)
            return {};
        std::memcpy(out.ptr(y), row, out.cols * out.elemSize());
    }
    return out;
}

}  // namespace codectest
