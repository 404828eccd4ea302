#pragma once
// Four-point perspective calibration: maps the quadrilateral given by four
// source points of a picture onto an upright rectangle and warps pictures
// with that transform.
//
// The targets are either four points given by the caller (ground points), or
// a rectangle of the sample size centred in an output of the image size. The
// transform is computed once, by the first successful Calibration after the
// points or sizes changed; later calls warp new pictures with it, without
// checking points, until a point or size setter, CleanBuffer or a new object
// clears the calibrated state.
//
// Warping is bilinear with a constant border of 255, so the output outside
// the source quadrilateral is white; pixels next to the source's edge blend
// with that white and come out grey.
//
// None of the operations throws.

#include "TesselKitExport.h"
#include "qCImage.h"

#include <opencv2/core/matx.hpp>

// A calibration point in whole-picture pixels; -1 when unset.
struct qCalibPoint {
    int x;
    int y;
};

// Error codes of qCCalib3D (toolkit numbering).
namespace qCalibError {
enum : int {
    None = 0,
    CannotMake = 110,      // the result picture could not be made
    PictureBlank = 144,    // picture missing or blank
    PointOutside = 148,    // a point lies outside the picture or the output
    NoResult = 149,        // calibrated but no warped result held
    NotCalibrated = 150,   // no transform yet
    Degenerate = 156,      // the four points do not span a quadrilateral
};
}  // namespace qCalibError

class TESSELKIT_API qCCalib3D {
public:
    // Fields, in this order.
    qCImage* Result;             // the warped picture; owned
    int ErrorCode;               // code of the last failure, 0 after success
    unsigned char Calibrated;    // 1 once a transform is held for the current points and sizes
    int SampleWidth;             // target rectangle; -1 unset
    int SampleHeight;
    int ImageWidth;              // warped output; -1 unset
    int ImageHeight;
    qCalibPoint SourcePoint[4];  // quadrilateral in the picture
    qCalibPoint TargetPoint[4];  // where the source points go in the output
    cv::Matx33f Transform;       // source -> output; zero when none
    int PointIndex;              // slot of the next three-argument SetFourPoint, 0..3

    qCCalib3D();
    ~qCCalib3D();
    qCCalib3D(const qCCalib3D&) = delete;
    qCCalib3D& operator=(const qCCalib3D&) = delete;

    // Stores (x, y) as a target point (ground non-zero) or a source point at
    // this object's PointIndex, then advances it (3 wraps to 0). Clears
    // Calibrated. Returns 1.
    int SetFourPoint(unsigned short x, unsigned short y, unsigned char ground) noexcept;
    // Stores the point at `index`; x = 0, y = 0 or index > 3: 0, nothing changed.
    int SetFourPoint(unsigned short x, unsigned short y, unsigned char ground,
                     unsigned char index) noexcept;

    // Either value 0 or 10000 and above: 0, nothing changed. A pair that
    // differs from the stored one clears Calibrated.
    int SetSampleSize(unsigned short width, unsigned short height) noexcept;
    int SetImageSize(unsigned short width, unsigned short height) noexcept;

    // The stored values, -1 when unset. A successful Calibration stores the
    // sizes it used (unset or oversized values defaulted from the picture).
    int GetImageWidth() noexcept;
    int GetImageHeight() noexcept;
    int GetSampleWidth() noexcept;
    int GetSampleHeight() noexcept;

    // Zero transform, result released, Calibrated 0, every point and size
    // unset, PointIndex 0. Returns 1.
    int CleanBuffer() noexcept;
    // Unset points; Calibrated is kept. CleanPoint also resets PointIndex.
    int CleanPoint() noexcept;
    int CleanSourcePoint() noexcept;
    int CleanGroundPoint() noexcept;

    // Warps the whole picture into Result (image size, the picture's channel
    // count), computing the transform first when not calibrated:
    //   144 null or blank picture;
    //   148 a source point outside 0..picture size, or a target outside
    //       0..image size (bounds inclusive, unset points fail);
    //   156 three of the four source or target points collinear or
    //       coincident, or no finite invertible transform;
    //   110 the result picture cannot be made.
    // Without ground points the source points are ordered top-left,
    // top-right, bottom-left, bottom-right (by y, then by x within each
    // pair) and the targets become the centred sample rectangle. A failed
    // call changes nothing.
    int Calibration(qCImage* picture, bool useGround) noexcept;

    // Copies the result into out (a null out gets a new qCImage that the
    // caller owns). Not calibrated: out blank, 150. Calibrated without a
    // result: a zero picture of the image size, 149.
    int GetUnwarpImage(qCImage*& out) noexcept;

    int GetErrorCode() noexcept;
};
