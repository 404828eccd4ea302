// Histogram, histogram equalisation and the colour-plane extractions.

#include "PixmorphCommon.h"

#include <opencv2/imgproc.hpp>

#include <array>
#include <cstdint>
#include <vector>

using namespace pixmorph;
using namespace pixmorph::detail;

namespace {

// Measures and splits channels: a 256-level histogram, equalisation of each channel, and
// extraction of one 8-bit plane from a colour picture. The seven plane functions all go through
// ExtractPlane, which differs between them only in the Plane value. Work runs on OpenCV views into
// the pictures' own pixels, limited to the source's region, so results land in the destination
// without a copy back.
enum class Plane { Grey, Red, Green, Blue, Hue, Saturation, Value };

// The code is not set on entry, so each way out sets its own.
int ExtractPlane(qCImage* src, qCImage*& dst, Plane plane) noexcept
{
    try {
        if (!HasPicture(src)) {
            SetCode(kNoSource);
            return 0;
        }
        std::unique_ptr<qCImage> keep;
        qCImage& from = Distinct(*src, dst, keep);
        qCImage& to = ProvideDst(dst);
        // Made before the channel check so that a refused grey source still leaves its copy; on
        // success Create replaces it.
        CopyInto(to, from);
        if (from.Image->nChannels == 1) {
            SetCode(kGreySource);
            return 0;
        }

        // The plane is 8-bit at the source's full size, 0 outside the
        // source's region; only the region is converted.
        const cv::Mat in = View(from);
        const bool region = HasRegion(from);
        const tag_REC rect = from.GetROI();
        if (to.Create(from.Image->width, from.Image->height, 8, 0) != 1) Fail();
        // Clears the pixels outside the region as well, which the conversion below never reaches.
        Whole(to).setTo(0);
        if (region && to.SetROI(rect) != 1) Fail();
        cv::Mat out = View(to);
        CV_Assert(out.size() == in.size());
        // OpenCV reallocates an output of the wrong size or type, which would leave the plane
        // outside the picture; the address is compared again after the switch.
        const uchar* const target = out.data;

        switch (plane) {
        case Plane::Grey:
            cv::cvtColor(in, out, cv::COLOR_BGR2GRAY);
            break;
        case Plane::Red:
            // Channels lie in the order blue, green, red, hence index 2.
            cv::extractChannel(in, out, 2);
            break;
        case Plane::Green:
            cv::extractChannel(in, out, 1);
            break;
        case Plane::Blue:
            cv::extractChannel(in, out, 0);
            break;
        case Plane::Hue:
        case Plane::Saturation:
        case Plane::Value: {
            cv::Mat hsv;
            // B 50, G 100, R 200 gives hue 10 (20 degrees halved), saturation 191 and value 200.
            cv::cvtColor(in, hsv, cv::COLOR_BGR2HSV);
            const int index = plane == Plane::Hue ? 0 : (plane == Plane::Saturation ? 1 : 2);
            cv::extractChannel(hsv, out, index);
            break;
        }
        }
        CV_Assert(out.data == target);
        to.BorderValid = 0;
        SetCode(kDone);
        return 1;
    } catch (...) {
        SetCode(kUnfinished);
        return 0;
    }
}

}  // namespace

// On an early return the arrays keep what they held; otherwise their 256 entries are overwritten,
// not added to.
void qCImg_Histogram(qCImage* src, int* h0, int* h1, int* h2) noexcept
{
    try {
        if (!HasPicture(src) || (h0 == nullptr && h1 == nullptr && h2 == nullptr)) return;
        const cv::Mat in = View(*src);
        const int channels = in.channels();
        const int planes = channels == 1 ? 1 : 3;  // a fourth channel is not counted
        std::array<std::array<std::uint64_t, 256>, 3> counts{};
        for (int y = 0; y < in.rows; ++y) {
            const unsigned char* p = in.ptr<unsigned char>(y);
            // The step is the full pixel, so with four channels p moves 4 bytes and the first
            // three are counted.
            for (int x = 0; x < in.cols; ++x, p += channels)
                for (int c = 0; c < planes; ++c) ++counts[c][p[c]];
        }
        int* const arrays[3] = {h0, h1, h2};
        for (int i = 0; i < 3; ++i) {
            if (arrays[i] == nullptr) continue;
            // A grey source fills only counts[0], so h2 alone still receives valid counts.
            const auto& from = counts[channels == 1 ? 0 : i];
            for (int v = 0; v < 256; ++v) arrays[i][v] = static_cast<int>(from[v]);
        }
    } catch (...) {
    }
}

void qCImg_Equalize(qCImage* src, qCImage*& dst) noexcept
{
    try {
        if (!HasPicture(src)) return;
        std::unique_ptr<qCImage> keep;
        qCImage& from = Distinct(*src, dst, keep);
        qCImage& to = ProvideDst(dst);
        // With a region, the pixels outside it must come from the source, so a full copy is needed
        // first.
        if (HasRegion(from))
            CopyInto(to, from);
        else
            ShapeLike(to, from);  // every pixel is written below
        PendingCopy pending(to, from);
        const cv::Mat in = View(from);
        cv::Mat out = View(to);
        RequireSameLayout(in, out);
        const uchar* const target = out.data;
        if (in.channels() == 1) {
            // Values 10, 10, 20, 30, 40 become 0, 0, 85, 170, 255.
            cv::equalizeHist(in, out);
        } else {
            // Planes of the region's size, each equalised on its own.
            std::vector<cv::Mat> planes;
            cv::split(in, planes);
            // equalizeHist takes one channel only; a fourth channel is equalised too, and colours
            // can shift.
            for (cv::Mat& plane : planes) cv::equalizeHist(plane, plane);
            cv::merge(planes, out);
        }
        CV_Assert(out.data == target);
        // Reached only once all pixels are written, so the fallback copy is no longer owed.
        pending.Done();
        to.BorderValid = 0;
    } catch (...) {
    }
}

int qCImg_RGB2GRAY(qCImage* src, qCImage*& dst) noexcept
{
    return ExtractPlane(src, dst, Plane::Grey);
}
int qCImg_RGB2Red(qCImage* src, qCImage*& dst) noexcept
{
    return ExtractPlane(src, dst, Plane::Red);
}
int qCImg_RGB2Green(qCImage* src, qCImage*& dst) noexcept
{
    return ExtractPlane(src, dst, Plane::Green);
}
int qCImg_RGB2Blue(qCImage* src, qCImage*& dst) noexcept
{
    return ExtractPlane(src, dst, Plane::Blue);
}
int qCImg_RGB2HSI_H(qCImage* src, qCImage*& dst) noexcept
{
    return ExtractPlane(src, dst, Plane::Hue);
}
int qCImg_RGB2HSI_S(qCImage* src, qCImage*& dst) noexcept
{
    return ExtractPlane(src, dst, Plane::Saturation);
}
int qCImg_RGB2HSI_I(qCImage* src, qCImage*& dst) noexcept
{
    return ExtractPlane(src, dst, Plane::Value);
}
