// Rotations about the picture's centre, keeping the size or growing to hold
// the whole rotated picture, with uncovered pixels black or repeating the
// edge.

#include "PixmorphCommon.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

using namespace pixmorph;
using namespace pixmorph::detail;

namespace {

constexpr double kPi = 3.14159265359;
constexpr double kMaxSide = 10000.0;  // a picture's width and height stay below this

double Radians(double degrees) { return degrees * kPi / 180.0; }

enum class Rotation { Black, BlackEnlarged, Edge, EdgeEnlarged };

// The size a picture of w x h needs to hold itself turned by the angle whose
// cosine and sine are c and s.
struct Extent {
    double width;
    double height;
};

Extent Enlarged(int w, int h, double c, double s)
{
    c = std::fabs(c);
    s = std::fabs(s);
    return {std::trunc(w * c + h * s), std::trunc(w * s + h * c)};
}

bool Fits(const Extent& e)
{
    return e.width >= 1.0 && e.width < kMaxSide && e.height >= 1.0 && e.height < kMaxSide;
}

int Rotate(qCImage* src, qCImage*& dst, float angle, Rotation kind) noexcept
{
    SetCode(kUnfinished);
    try {
        if (!HasPicture(src)) {
            SetCode(kNoSource);
            return 0;
        }
        std::unique_ptr<qCImage> keep;
        qCImage& from = Distinct(*src, dst, keep);
        RegionLift lift(from);  // the whole picture turns; the region comes back after
        qCImage& to = ProvideDst(dst);

        const double degrees = angle;
        const cv::Mat in = View(from);  // whole: the region is lifted
        const int w = in.cols;
        const int h = in.rows;
        if (!std::isfinite(degrees)) {
            CopyInto(to, from);
            SetCode(kOutOfRange);
            return 0;
        }

        cv::Matx23d m;
        Extent size{static_cast<double>(w), static_cast<double>(h)};
        int flags = cv::INTER_LINEAR;
        int border = cv::BORDER_CONSTANT;
        switch (kind) {
        case Rotation::Black:
            m = cv::getRotationMatrix2D(
                cv::Point2f(static_cast<float>(w * 0.5), static_cast<float>(h * 0.5)), degrees,
                1.0);
            break;
        case Rotation::BlackEnlarged: {
            // E = 360 - angle, with the angle first brought into [0, 360).
            double a = std::fmod(degrees, 360.0);
            if (a < 0.0) a += 360.0;
            const double e = 360.0 - a;
            const double b = Radians(e);
            const double c = std::cos(b);
            const double s = std::sin(b);
            size = Enlarged(w, h, c, s);
            if (!Fits(size)) break;
            // The offset that puts the turned picture's corner at the origin,
            // by the quadrant of E.
            double tx = 0.0;
            double ty = 0.0;
            if (e < 90.0) {
                tx = h * s;
            } else if (e < 180.0) {
                tx = size.width;
                ty = h * std::sin(Radians(e - 90.0));
            } else if (e < 270.0) {
                tx = w * std::cos(Radians(e - 180.0));
                ty = size.height;
            } else {
                ty = w * std::cos(Radians(e - 270.0));
            }
            m = cv::Matx23d(c, -s, tx, s, c, ty);
            break;
        }
        case Rotation::Edge:
        case Rotation::EdgeEnlarged: {
            // Each destination pixel, taken relative to the destination's
            // centre, is turned into the source about the source's centre.
            const double a = Radians(degrees);
            const double c = std::cos(a);
            const double s = std::sin(a);
            if (kind == Rotation::EdgeEnlarged) size = Enlarged(w, h, c, s);
            if (!Fits(size)) break;
            const double cx = (w - 1) * 0.5;
            const double cy = (h - 1) * 0.5;
            const double dx = (size.width - 1.0) * 0.5;
            const double dy = (size.height - 1.0) * 0.5;
            m = cv::Matx23d(c, -s, cx - (c * dx - s * dy), s, c, cy - (s * dx + c * dy));
            flags |= cv::WARP_INVERSE_MAP;
            border = cv::BORDER_REPLICATE;
            break;
        }
        }
        if (!Fits(size)) {
            CopyInto(to, from);
            SetCode(kOutOfRange);
            return 0;
        }

        // Every destination pixel is written, so the copy is only owed on
        // failure.
        PendingCopy pending(to, from);
        const auto bits = static_cast<unsigned char>(8 * in.channels());
        if (to.Create(static_cast<int>(size.width), static_cast<int>(size.height), bits, 0) != 1)
            Fail();
        cv::Mat out = View(to);
        const uchar* const target = out.data;
        cv::warpAffine(in, out, m, out.size(), flags, border, cv::Scalar::all(0));
        CV_Assert(out.data == target);
        pending.Done();
        to.BorderValid = 0;
        SetCode(kDone);
        return 1;
    } catch (...) {
        SetCode(kUnfinished);
        return 0;
    }
}

}  // namespace

int qCImg_Rotation1(qCImage* src, qCImage*& dst, float angle) noexcept
{
    return Rotate(src, dst, angle, Rotation::Black);
}

int qCImg_Rotation2(qCImage* src, qCImage*& dst, float angle) noexcept
{
    return Rotate(src, dst, angle, Rotation::BlackEnlarged);
}

int qCImg_Rotation3(qCImage* src, qCImage*& dst, float angle) noexcept
{
    return Rotate(src, dst, angle, Rotation::Edge);
}

int qCImg_Rotation4(qCImage* src, qCImage*& dst, float angle) noexcept
{
    return Rotate(src, dst, angle, Rotation::EdgeEnlarged);
}
