#pragma once
// A device context that draws into a caller's 8-bit, 3-channel (BGR) cv::Mat.

#include "qDeviceContext.h"

#include <opencv2/core/mat.hpp>

class VYPLATFORM_API qRasterContext : public qDeviceContext {
public:
    // `canvas` must be CV_8UC3 and outlive the context.
    explicit qRasterContext(cv::Mat& canvas);

    void Line(int x1, int y1, int x2, int y2, const qPen& pen) override;
    void Arc(int cx, int cy, int r, float startDeg, float sweepDeg, const qPen& pen) override;
    void Rectangle(int left, int top, int right, int bottom, const qPen& pen) override;
    void Text(int x, int y, const std::string& utf8, int cellHeightPx, COLORREF colour) override;
    void Blit(int x, int y, int w, int h, int bpp, int stride, bool bottomUp,
              const std::uint8_t* pixels) override;

    cv::Mat& Canvas() noexcept { return canvas_; }

private:
    cv::Mat& canvas_;
};
