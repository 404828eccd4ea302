// qCCalib3D: four-point perspective calibration and warping.

#include "qCCalib3D.h"

#include "qPictureView.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <new>
#include <utility>

namespace {

constexpr int kMaxSide = 10000;  // sizes stay below this, as every picture's
// Negative on purpose: it fails Inside, so Calibration reports PointOutside while a point it needs
// is still missing.
constexpr qCalibPoint kUnsetPoint{-1, -1};

using Quad = std::array<qCalibPoint, 4>;

using tessel::Whole;
using tessel::HoldsPicture;

// The far edges count as inside. The default target needs this: with a sample as wide as the
// output, its right corners lie at x == width.
bool Inside(const Quad& points, int width, int height) noexcept
{
    return std::all_of(points.begin(), points.end(), [&](const qCalibPoint& p) {
        return p.x >= 0 && p.x <= width && p.y >= 0 && p.y <= height;
    });
}

// True when some three of the four points lie on one line (two coincident
// points included). Exact: the coordinates are below 2^16.
bool Degenerate(const Quad& p) noexcept
{
    // These are all four ways to pick three of four points.
    static constexpr int kTriples[4][3] = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};
    for (const auto& t : kTriples) {
        const qCalibPoint& a = p[t[0]];
        const qCalibPoint& b = p[t[1]];
        const qCalibPoint& c = p[t[2]];
        // Twice the signed area of the triangle a, b, c, which is zero when they are collinear:
        // (0,0), (10,10), (20,20) gives 10*20 - 10*20 = 0. Widening before the multiplication
        // matters, as a product of two 16-bit distances can exceed an int.
        const std::int64_t cross =
            static_cast<std::int64_t>(b.x - a.x) * (c.y - a.y) -
            static_cast<std::int64_t>(b.y - a.y) * (c.x - a.x);
        if (cross == 0) return true;
    }
    return false;
}

// Top-left, top-right, bottom-left, bottom-right: by y, then the two upper
// and the two lower points by x.
Quad Ordered(Quad p) noexcept
{
    // An exchange sort by y. For example (90,80), (10,12), (100,10), (5,90) becomes (100,10),
    // (10,12), (90,80), (5,90); the two x swaps then give (10,12), (100,10), (5,90), (90,80).
    for (int i = 0; i < 4; ++i)
        for (int j = i; j < 4; ++j)
            if (p[j].y < p[i].y) std::swap(p[i], p[j]);
    if (p[1].x < p[0].x) std::swap(p[0], p[1]);
    if (p[3].x < p[2].x) std::swap(p[2], p[3]);
    return p;
}

// Accepts 1 to 9999.
bool UsableSide(unsigned short side) noexcept { return side > 0 && side < kMaxSide; }

}  // namespace

// Result may be null after a failed allocation; the methods that use it test for that, and
// Calibration and GetUnwarpImage try again to create it.
qCCalib3D::qCCalib3D()
    : Result(new (std::nothrow) qCImage()), ErrorCode(0), Calibrated(0), SampleWidth(-1),
      SampleHeight(-1), ImageWidth(-1), ImageHeight(-1), Transform(cv::Matx33f::zeros()),
      PointIndex(0)
{
    std::fill(std::begin(SourcePoint), std::end(SourcePoint), kUnsetPoint);
    std::fill(std::begin(TargetPoint), std::end(TargetPoint), kUnsetPoint);
}

qCCalib3D::~qCCalib3D() { delete Result; }

// ---- points and sizes ----

int qCCalib3D::SetFourPoint(unsigned short x, unsigned short y, unsigned char ground) noexcept
{
    // One counter serves source and target points alike, so enter all four of one kind before the
    // other. A source, a target and a source in turn would land in slots 0, 1 and 2. After slot 3
    // it wraps to 0 and overwrites.
    const int slot = PointIndex >= 0 && PointIndex <= 3 ? PointIndex : 0;
    qCalibPoint& p = ground != 0 ? TargetPoint[slot] : SourcePoint[slot];
    p = {x, y};
    PointIndex = (slot + 1) % 4;
    // The stored matrix no longer fits the points, so the next Calibration must compute it again.
    Calibrated = 0;
    ErrorCode = qCalibError::None;
    return 1;
}

int qCCalib3D::SetFourPoint(unsigned short x, unsigned short y, unsigned char ground,
                            unsigned char index) noexcept
{
    // A rejected call changes nothing, ErrorCode included. Unlike the sequential overload, this
    // one refuses a zero coordinate, and it does not move PointIndex.
    if (x == 0 || y == 0 || index > 3) return 0;
    qCalibPoint& p = ground != 0 ? TargetPoint[index] : SourcePoint[index];
    p = {x, y};
    Calibrated = 0;
    ErrorCode = qCalibError::None;
    return 1;
}

int qCCalib3D::SetSampleSize(unsigned short width, unsigned short height) noexcept
{
    if (!UsableSide(width) || !UsableSide(height)) return 0;
    // Setting the same size again keeps the calibration; a different one moves the default target
    // corners, so the matrix has to be recomputed.
    if (SampleWidth != width || SampleHeight != height) Calibrated = 0;
    SampleWidth = width;
    SampleHeight = height;
    ErrorCode = qCalibError::None;
    return 1;
}

int qCCalib3D::SetImageSize(unsigned short width, unsigned short height) noexcept
{
    if (!UsableSide(width) || !UsableSide(height)) return 0;
    if (ImageWidth != width || ImageHeight != height) Calibrated = 0;
    ImageWidth = width;
    ImageHeight = height;
    ErrorCode = qCalibError::None;
    return 1;
}

// The sizes read -1 until they are set or a successful Calibration stores the ones it used.
int qCCalib3D::GetImageWidth() noexcept { return ImageWidth; }
int qCCalib3D::GetImageHeight() noexcept { return ImageHeight; }
int qCCalib3D::GetSampleWidth() noexcept { return SampleWidth; }
int qCCalib3D::GetSampleHeight() noexcept { return SampleHeight; }
int qCCalib3D::GetErrorCode() noexcept { return ErrorCode; }

int qCCalib3D::CleanBuffer() noexcept
{
    Transform = cv::Matx33f::zeros();
    if (Result != nullptr && Result->Image != nullptr) Result->Release();
    Calibrated = 0;
    SampleWidth = SampleHeight = ImageWidth = ImageHeight = -1;
    std::fill(std::begin(SourcePoint), std::end(SourcePoint), kUnsetPoint);
    std::fill(std::begin(TargetPoint), std::end(TargetPoint), kUnsetPoint);
    PointIndex = 0;
    ErrorCode = qCalibError::None;
    return 1;
}

int qCCalib3D::CleanPoint() noexcept
{
    // Calibrated and Transform stay, so a finished calibration can go on warping pictures after
    // its points are cleared.
    std::fill(std::begin(SourcePoint), std::end(SourcePoint), kUnsetPoint);
    std::fill(std::begin(TargetPoint), std::end(TargetPoint), kUnsetPoint);
    PointIndex = 0;
    ErrorCode = qCalibError::None;
    return 1;
}

int qCCalib3D::CleanSourcePoint() noexcept
{
    std::fill(std::begin(SourcePoint), std::end(SourcePoint), kUnsetPoint);
    ErrorCode = qCalibError::None;
    return 1;
}

int qCCalib3D::CleanGroundPoint() noexcept
{
    std::fill(std::begin(TargetPoint), std::end(TargetPoint), kUnsetPoint);
    ErrorCode = qCalibError::None;
    return 1;
}

// ---- calibration ----

int qCCalib3D::Calibration(qCImage* picture, bool useGround) noexcept
{
    if (!HoldsPicture(picture)) {
        ErrorCode = qCalibError::PictureBlank;
        return 0;
    }
    try {
        const IplImage* image = picture->Image;
        const int W = image->width;
        const int H = image->height;

        // Output and sample sizes in effect: unset ones come from the picture,
        // a sample larger than the output is the output.
        const int iw = ImageWidth < 1 ? W : ImageWidth;
        // Each side is settled on its own. With a 640 x 480 picture, no output size and a sample
        // of 800 x 300, the output is 640 x 480 and the sample 640 x 300.
        const int ih = ImageHeight < 1 ? H : ImageHeight;
        const int sw = SampleWidth < 1 || SampleWidth > iw ? iw : SampleWidth;
        const int sh = SampleHeight < 1 || SampleHeight > ih ? ih : SampleHeight;

        Quad source;
        Quad target;
        std::copy(std::begin(SourcePoint), std::end(SourcePoint), source.begin());
        std::copy(std::begin(TargetPoint), std::end(TargetPoint), target.begin());
        // Points and matrix are worked on as copies and stored only after the warp has succeeded,
        // so a failed call leaves the members as they were set.
        cv::Matx33f transform = Transform;

        // Once calibrated, further pictures are warped with the stored matrix; the points are not
        // checked again and useGround has no effect.
        if (!Calibrated) {
            if (!Inside(source, W, H)) {
                ErrorCode = qCalibError::PointOutside;
                return 0;
            }
            if (!useGround) {
                // Ordering the source makes each point pair with the same corner of the target
                // built below. With useGround the pairs are matched by slot, so the caller's order
                // counts.
                source = Ordered(source);
                // Centres the sample in the output: 400 x 300 in 640 x 480 gives ox = 120 and oy =
                // 90, so the corners span 120 to 520 and 90 to 390.
                const int ox = (iw - sw) / 2;
                const int oy = (ih - sh) / 2;
                target = {{{ox, oy}, {ox + sw, oy}, {ox, oy + sh}, {ox + sw, oy + sh}}};
            }
            if (!Inside(target, iw, ih)) {
                ErrorCode = qCalibError::PointOutside;
                return 0;
            }
            // Three points on a line do not determine a usable perspective transform.
            if (Degenerate(source) || Degenerate(target)) {
                ErrorCode = qCalibError::Degenerate;
                return 0;
            }
            cv::Point2f from[4];
            cv::Point2f to[4];
            for (int i = 0; i < 4; ++i) {
                from[i] = cv::Point2f(static_cast<float>(source[i].x), static_cast<float>(source[i].y));
                to[i] = cv::Point2f(static_cast<float>(target[i].x), static_cast<float>(target[i].y));
            }
            cv::Mat computed = cv::getPerspectiveTransform(from, to);
            // getPerspectiveTransform returns doubles, while the Matx33f below reads nine floats
            // from the raw pointer.
            computed.convertTo(computed, CV_32F);
            transform = cv::Matx33f(computed.ptr<float>());
            const double det = cv::determinant(cv::Mat(transform));
            bool finite = std::isfinite(det);
            for (int i = 0; i < 9; ++i) finite = finite && std::isfinite(transform.val[i]);
            // warpPerspective inverts the matrix, so a singular or non-finite one is refused here.
            if (!finite || det == 0.0) {
                ErrorCode = qCalibError::Degenerate;
                return 0;
            }
        }

        cv::Mat warped;
        // Output pixels that map outside the picture become white. Warping into a separate Mat
        // keeps the previous Result intact if this throws.
        cv::warpPerspective(Whole(image), warped, cv::Mat(transform), cv::Size(iw, ih),
                            cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(255));

        if (Result == nullptr) Result = new qCImage();
        if (Result->Create(iw, ih, static_cast<unsigned char>(8 * image->nChannels), 0) != 1) {
            ErrorCode = qCalibError::CannotMake;
            return 0;
        }
        // Size and type already match, so copyTo fills Result's own pixels rather than allocating
        // a new buffer.
        warped.copyTo(Whole(Result->Image));
        Result->BorderValid = 0;

        // Stores the sizes in effect, so later pictures of another size still give this output
        // size until it is changed or CleanBuffer resets it.
        ImageWidth = iw;
        ImageHeight = ih;
        SampleWidth = sw;
        SampleHeight = sh;
        std::copy(source.begin(), source.end(), std::begin(SourcePoint));
        std::copy(target.begin(), target.end(), std::begin(TargetPoint));
        Transform = transform;
        Calibrated = 1;
        ErrorCode = qCalibError::None;
        return 1;
    } catch (...) {
        // The method is noexcept, so exceptions from OpenCV or new must end here as an error code.
        ErrorCode = qCalibError::CannotMake;
        return 0;
    }
}

int qCCalib3D::GetUnwarpImage(qCImage*& out) noexcept
{
    try {
        // A picture created here is handed over through the reference; this class keeps no pointer
        // to it, so the caller has to delete it.
        if (out == nullptr) out = new qCImage();
        if (!Calibrated) {
            // Empties the caller's picture so that an old image is not taken for a result.
            if (out->Image != nullptr) out->Release();
            ErrorCode = qCalibError::NotCalibrated;
            return 0;
        }
        if (Result == nullptr) Result = new qCImage();
        if (Result->Image != nullptr) {
            if (out->GetCopy(Result) != 1) {
                if (out->Image != nullptr) out->Release();
                ErrorCode = qCalibError::CannotMake;
                return 0;
            }
            ErrorCode = qCalibError::None;
            return 1;
        }
        // Calibrated without a result: a zero picture of the image size.
        const int w = ImageWidth > 0 ? ImageWidth : 1;
        const int h = ImageHeight > 0 ? ImageHeight : 1;
        if (Result->Create(w, h, 8, 0) == 1) {
            cvZero(Result->Image);
            out->GetCopy(Result);
        } else if (out->Image != nullptr) {
            out->Release();
        }
        // The zero picture still counts as a failure: the caller gets 0 and NoResult along with
        // it.
        ErrorCode = qCalibError::NoResult;
        return 0;
    } catch (...) {
        if (out != nullptr && out->Image != nullptr) out->Release();
        ErrorCode = qCalibError::CannotMake;
        return 0;
    }
}
