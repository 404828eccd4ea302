#pragma once
// Pictures, renderings and drawing reads shared by the gauge tests.

#include "MeasureCommon.h"
#include "qCImage.h"
#include "qRecordingContext.h"
#include "qShape.h"
#include "qWorld.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <ostream>
#include <span>
#include <vector>

namespace gauge_test {

inline constexpr int kDark = 30;
inline constexpr int kLight = 220;
inline constexpr double kPiD = 3.14159265358979323846;

struct Px {
    int x;
    int y;
    bool operator==(const Px&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Px& p)
{
    return out << "(" << p.x << ", " << p.y << ")";
}

// The whole picture as an OpenCV matrix (a view, region ignored).
inline cv::Mat View(const qCImage& image)
{
    const IplImage* p = image.Image;
    return cv::Mat(p->height, p->width, CV_8UC(p->nChannels), p->imageData, static_cast<size_t>(p->widthStep));
}

// A picture of 1, 3 or 4 channels holding `grey` in every colour channel
// (alpha 255).
inline std::unique_ptr<qCImage> FromGrey(const cv::Mat& grey, int channels)
{
    auto image = std::make_unique<qCImage>(grey.cols, grey.rows, static_cast<unsigned char>(8 * channels), 0);
    cv::Mat view = View(*image);
    if (channels == 1) {
        grey.copyTo(view);
    } else {
        std::vector<cv::Mat> planes(static_cast<std::size_t>(channels), grey);
        if (channels == 4) planes[3] = cv::Mat(grey.size(), CV_8UC1, cv::Scalar(255));
        cv::merge(planes, view);
    }
    return image;
}

inline cv::Mat GreyOf(int w, int h, const std::function<int(int, int)>& f)
{
    cv::Mat grey(h, w, CV_8UC1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) grey.at<uchar>(y, x) = static_cast<uchar>(f(x, y));
    return grey;
}

// Area-sampled renderings: drawn at 8 x 8 sub-pixels, then averaged. Pixel
// (x, y) is centred on the picture point (x, y): it covers [x - 0.5, x +
// 0.5), and sub-pixel s of the large picture is centred on (s + 0.5) / 8 -
// 0.5.
inline constexpr int kSuper = 8;
inline constexpr int kShift = 8;

inline cv::Point SuperPoint(double x, double y)
{
    return cv::Point(static_cast<int>(std::lround((x * kSuper + 3.5) * (1 << kShift))),
                     static_cast<int>(std::lround((y * kSuper + 3.5) * (1 << kShift))));
}

inline cv::Mat AreaSampled(const cv::Mat& super)
{
    cv::Mat out;
    cv::resize(super, out, cv::Size(super.cols / kSuper, super.rows / kSuper), 0, 0, cv::INTER_AREA);
    return out;
}

// A disc of grey `inside` on `outside`.
inline cv::Mat Disc(int w, int h, double cx, double cy, double r, int inside, int outside)
{
    cv::Mat super(h * kSuper, w * kSuper, CV_8UC1, cv::Scalar(outside));
    cv::circle(super, SuperPoint(cx, cy), static_cast<int>(std::lround(r * kSuper * (1 << kShift))), cv::Scalar(inside),
               cv::FILLED, cv::LINE_8, kShift);
    return AreaSampled(super);
}

// The corners of a rotated rectangle: centre, full sizes along its own
// axes, angle in degrees (clockwise on the screen, y down).
inline std::vector<cv::Point2d> RectangleCorners(double cx, double cy, double sx, double sy, double degrees)
{
    const double a = degrees * kPiD / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    std::vector<cv::Point2d> out;
    for (const auto& [u, v] : {std::pair{-1, -1}, std::pair{1, -1}, std::pair{1, 1}, std::pair{-1, 1}}) {
        const double lx = u * sx / 2.0, ly = v * sy / 2.0;
        out.emplace_back(cx + c * lx - s * ly, cy + s * lx + c * ly);
    }
    return out;
}

// A rotated rectangle of grey `inside` on `outside`.
inline cv::Mat RotatedRectangle(int w, int h, double cx, double cy, double sx, double sy, double degrees, int inside,
                                int outside)
{
    cv::Mat super(h * kSuper, w * kSuper, CV_8UC1, cv::Scalar(outside));
    std::vector<cv::Point> polygon;
    for (const cv::Point2d& p : RectangleCorners(cx, cy, sx, sy, degrees)) polygon.push_back(SuperPoint(p.x, p.y));
    cv::fillPoly(super, std::vector<std::vector<cv::Point>>{polygon}, cv::Scalar(inside), cv::LINE_8, kShift);
    return AreaSampled(super);
}

// ---------------------------------------------------------------- exact coverage
//
// Renderings whose edges are known exactly: each pixel (x, y), the square
// [x - 0.5, x + 0.5] x [y - 0.5, y + 0.5], gets the fraction of its area that
// lies inside the shape, computed in closed form (polygon clipping, the
// circle's area integral), then a grey level between `outside` and `inside`.

// Area of the part of a convex polygon inside the square of pixel (x, y):
// the polygon clipped by the square's four sides, then the shoelace sum.
inline double PixelCoverage(const std::vector<cv::Point2d>& polygon, int x, int y)
{
    std::vector<cv::Point2d> poly = polygon, next;
    const double lo[2] = {x - 0.5, y - 0.5};
    const double hi[2] = {x + 0.5, y + 0.5};
    for (int side = 0; side < 4 && !poly.empty(); ++side) {
        const int axis = side % 2;
        const bool upper = side >= 2;
        const double bound = upper ? hi[axis] : lo[axis];
        const auto in = [&](const cv::Point2d& p) {
            const double v = axis == 0 ? p.x : p.y;
            return upper ? v <= bound : v >= bound;
        };
        next.clear();
        for (std::size_t i = 0; i < poly.size(); ++i) {
            const cv::Point2d& a = poly[i];
            const cv::Point2d& b = poly[(i + 1) % poly.size()];
            if (in(a)) next.push_back(a);
            if (in(a) != in(b)) {
                const double va = axis == 0 ? a.x : a.y;
                const double vb = axis == 0 ? b.x : b.y;
                next.push_back(a + (b - a) * ((bound - va) / (vb - va)));
            }
        }
        poly.swap(next);
    }
    double twice = 0.0;
    for (std::size_t i = 0; i < poly.size(); ++i) {
        const cv::Point2d& a = poly[i];
        const cv::Point2d& b = poly[(i + 1) % poly.size()];
        twice += a.x * b.y - b.x * a.y;
    }
    return std::fabs(twice) / 2.0;
}

// Coverage (CV_64F) of each pixel by a convex polygon. Pixels farther than
// their half diagonal from every side are wholly inside or outside.
inline cv::Mat CoverConvex(int w, int h, const std::vector<cv::Point2d>& polygon)
{
    double orientation = 0.0;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const cv::Point2d& a = polygon[i];
        const cv::Point2d& b = polygon[(i + 1) % polygon.size()];
        orientation += a.x * b.y - b.x * a.y;
    }
    const double sense = orientation >= 0.0 ? 1.0 : -1.0;
    cv::Mat cover(h, w, CV_64F, cv::Scalar(0.0));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Signed distance of the pixel centre inside each side.
            double nearest = 1e300;
            for (std::size_t i = 0; i < polygon.size(); ++i) {
                const cv::Point2d& a = polygon[i];
                const cv::Point2d& b = polygon[(i + 1) % polygon.size()];
                const cv::Point2d d = b - a;
                const double inside = sense * (d.x * (y - a.y) - d.y * (x - a.x)) / std::hypot(d.x, d.y);
                nearest = std::min(nearest, inside);
            }
            if (nearest >= 0.75)
                cover.at<double>(y, x) = 1.0;
            else if (nearest > -0.75)
                cover.at<double>(y, x) = PixelCoverage(polygon, x, y);
        }
    return cover;
}

// The half-plane to the left of the directed line through p at `degrees`
// (left on the screen, y down: the side the direction turns to when turned
// by -90 degrees), as the part of a box around the picture.
inline cv::Mat CoverHalfPlane(int w, int h, cv::Point2d p, double degrees)
{
    const double a = degrees * kPiD / 180.0;
    const cv::Point2d u(std::cos(a), std::sin(a));
    const std::vector<cv::Point2d> box = {{-2.0, -2.0}, {w + 1.0, -2.0}, {w + 1.0, h + 1.0}, {-2.0, h + 1.0}};
    // Left of u (y down): the cross product u x (q - p) is negative.
    const auto side = [&](const cv::Point2d& q) { return u.x * (q.y - p.y) - u.y * (q.x - p.x); };
    std::vector<cv::Point2d> polygon;
    for (std::size_t i = 0; i < box.size(); ++i) {
        const cv::Point2d& s = box[i];
        const cv::Point2d& e = box[(i + 1) % box.size()];
        const double fs = side(s), fe = side(e);
        if (fs <= 0.0) polygon.push_back(s);
        if ((fs <= 0.0) != (fe <= 0.0)) polygon.push_back(s + (e - s) * (fs / (fs - fe)));
    }
    return CoverConvex(w, h, polygon);
}

// Coverage (CV_64F) of each pixel by the disc of centre (cx, cy) and radius
// r: the integral over the pixel's columns of the chord inside its rows, in
// closed form on each stretch where the chord's ends are either the circle
// or the pixel's bounds.
inline cv::Mat CoverDisc(int w, int h, double cx, double cy, double r)
{
    // Primitive of sqrt(r^2 - u^2), u clamped to [-r, r].
    const auto primitive = [r](double u) {
        u = std::clamp(u, -r, r);
        return 0.5 * (u * std::sqrt(std::max(0.0, r * r - u * u)) + r * r * std::asin(u / r));
    };
    const auto chord = [r](double u) { return std::fabs(u) >= r ? 0.0 : std::sqrt(r * r - u * u); };
    cv::Mat cover(h, w, CV_64F, cv::Scalar(0.0));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double dx = x - cx, dy = y - cy, centre = std::hypot(dx, dy);
            if (centre <= r - 0.75) {
                cover.at<double>(y, x) = 1.0;
                continue;
            }
            if (centre >= r + 0.75) continue;
            const double a0 = x - 0.5 - cx, a1 = x + 0.5 - cx;
            const double b0 = y - 0.5 - cy, b1 = y + 0.5 - cy;
            std::vector<double> cuts = {a0, a1, -r, r};
            for (const double b : {b0, b1})
                if (std::fabs(b) < r) {
                    const double u = std::sqrt(r * r - b * b);
                    cuts.push_back(u);
                    cuts.push_back(-u);
                }
            std::sort(cuts.begin(), cuts.end());
            double area = 0.0;
            for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
                const double p = std::max(cuts[i], a0), q = std::min(cuts[i + 1], a1);
                if (!(q > p)) continue;
                const double m = chord((p + q) / 2.0);
                const bool topIsCircle = m < b1, bottomIsCircle = -m > b0;
                const double top = std::min(b1, m), bottom = std::max(b0, -m);
                if (!(top > bottom)) continue;
                const double arc = primitive(q) - primitive(p);
                area += (topIsCircle ? arc : b1 * (q - p)) - (bottomIsCircle ? -arc : b0 * (q - p));
            }
            cover.at<double>(y, x) = area;
        }
    return cover;
}

// Grey levels outside + (inside - outside) x coverage, blurred with a
// Gaussian of the given sigma first when it is positive, rounded to 8 bits.
inline cv::Mat Shade(const cv::Mat& cover, int inside, int outside, double blurSigma = 0.0)
{
    cv::Mat level = cover * static_cast<double>(inside - outside) + static_cast<double>(outside);
    if (blurSigma > 0.0) cv::GaussianBlur(level, level, cv::Size(), blurSigma, blurSigma, cv::BORDER_REPLICATE);
    cv::Mat out;
    level.convertTo(out, CV_8U);
    return out;
}

// Grey levels with colour noise on top, as a BGR picture.
inline cv::Mat Noisy(const cv::Mat& grey, int spread, unsigned seed)
{
    cv::Mat bgr(grey.size(), CV_8UC3);
    cv::RNG rng(seed);
    for (int y = 0; y < grey.rows; ++y)
        for (int x = 0; x < grey.cols; ++x)
            for (int c = 0; c < 3; ++c)
                bgr.at<cv::Vec3b>(y, x)[c] =
                    cv::saturate_cast<uchar>(grey.at<uchar>(y, x) + rng.uniform(-spread, spread + 1));
    return bgr;
}

// Runs `check` on the 3- and 4-channel versions of a picture, each without
// and with the region `roi` set; a region set must be left as it was.
inline void ForEveryColourLayout(const std::function<std::unique_ptr<qCImage>(int channels)>& picture,
                                 const tag_REC& roi, const std::function<void(qCImage& image)>& check)
{
    for (const int channels : {3, 4}) {
        for (const bool region : {false, true}) {
            SCOPED_TRACE(testing::Message() << channels << " channels, region " << region);
            const std::unique_ptr<qCImage> image = picture(channels);
            if (region) {
                ASSERT_EQ(image->SetROI(roi.x, roi.y, roi.width, roi.height), 1);
            }
            check(*image);
            if (region) {
                const tag_REC r = image->GetROI();
                EXPECT_EQ((std::vector<int>{r.x, r.y, r.width, r.height}),
                          (std::vector<int>{roi.x, roi.y, roi.width, roi.height}));
                EXPECT_EQ(image->ROIActive, 1);
            }
        }
    }
}

// ---------------------------------------------------------------- settings

// The operator's program's edge settings: a sample every 5 pixels, the
// closest edge of either polarity that passes threshold 20 and amplitude 10
// at any area; the gauge active. Position, tolerance and averaging band are
// each test's own.
template <class Gauge>
void OperatorSettings(Gauge& g)
{
    g.SetSamplingStep(5.0f);
    g.SetTransitionType(GGE_EITHER);
    g.SetTransitionChoice(GGE_CLOSEST);
    g.SetThreshold(20);
    g.SetMinAmplitude(10);
    g.SetMinArea(0);
    g.SetActive(1);
}

// ---------------------------------------------------------------- drawing

inline std::vector<qRecordingContext::Call> Draw(qShape& shape, int mode)
{
    qRecordingContext dc;
    shape.Draw(&dc, static_cast<INS_DRAWING_MODES>(mode));
    return dc.Calls();
}

inline std::vector<int> Args(const qRecordingContext::Call& c, int n = 4)
{
    return std::vector<int>(c.args, c.args + n);
}

// The centres of the crosses of a drawing: each cross is two lines, the
// first from (x + 4, y - 4) to (x - 4, y + 4).
inline std::vector<Px> Crosses(const std::vector<qRecordingContext::Call>& calls)
{
    std::vector<Px> out;
    for (std::size_t i = 0; i + 1 < calls.size(); i += 2) out.push_back({calls[i].args[0] - 4, calls[i].args[1] + 4});
    return out;
}

inline std::vector<Px> Crosses(qShape& shape, int mode = 7)
{
    return Crosses(Draw(shape, mode));
}

inline std::vector<cv::Point2f> Points(const std::vector<Px>& pixels)
{
    std::vector<cv::Point2f> out;
    for (const Px& p : pixels) out.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
    return out;
}

// ---------------------------------------------------------------- oracle

// The chain of the sampler's public routines on a whole-picture grey copy:
// the edge point chosen along `segment`, if any.
struct WholePicture {
    explicit WholePicture(const cv::Mat& bgr) { cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY); }
    cv::Mat grey;

    bool EdgePoint(const qLine& segment, unsigned thickness, int rectangular, GGE_TRANSITION_TYPE type,
                   GGE_TRANSITION_CHOICE choice, unsigned index, int threshold, unsigned minArea, unsigned minAmplitude,
                   Px* edge)
    {
        IplImage whole = cvIplImage(grey);
        qVectorTemplate<qPixel_F32> profile, derivative;
        int skipped = 0;
        const int m = SampleProfile(&whole, segment, &profile, thickness, rectangular, &skipped);
        ProfileDerivative(profile, &derivative);
        qVectorTemplate<qPeak> peaks;
        if (type <= GGE_EITHER)
            DetectEdges(&derivative, threshold, minArea, minAmplitude, &peaks, type);
        else
            DetectPeaks(&profile, threshold, minArea, minAmplitude, &peaks, type);
        qPeak chosen;
        if (!ChooseTransition(choice, &peaks, index, static_cast<unsigned>(m), &chosen,
                              static_cast<unsigned>(skipped)) ||
            chosen.length == 0)
            return false;
        const qPoint e = profile[static_cast<unsigned>(chosen.centre)].position;
        *edge = {static_cast<int>(e.x), static_cast<int>(e.y)};
        return true;
    }
};

// ---------------------------------------------------------------- interaction

// A cursor position, and the hit test's result and stored handle there.
struct HitCase {
    int x, y;
    int result;
    INS_HANDLES handle;
};

// Hit-tests `shape` at each case's cursor: the result, the handle stored,
// and the shared hit shape (this shape after a hit, unchanged otherwise).
inline void ExpectHits(qShape& shape, std::span<const HitCase> cases)
{
    for (const HitCase& c : cases) {
        qShape::SetCursor(c.x, c.y);
        qShape* before = qShape::GetHitShape();
        EXPECT_EQ(shape.HitTest(), c.result) << c.x << "," << c.y;
        EXPECT_EQ(shape.GetHitHandle(), c.handle) << c.x << "," << c.y;
        EXPECT_EQ(qShape::GetHitShape(), c.result == 1 ? &shape : before) << c.x << "," << c.y;
    }
}

// Restores the world zoom when it goes out of scope.
class ZoomGuard {
public:
    ZoomGuard() : zx_(VyWorld.GetZoomX()), zy_(VyWorld.GetZoomY()) {}
    ~ZoomGuard() { VyWorld.SetZoom(zx_, zy_); }
    ZoomGuard(const ZoomGuard&) = delete;
    ZoomGuard& operator=(const ZoomGuard&) = delete;

private:
    float zx_;
    float zy_;
};

}  // namespace gauge_test
