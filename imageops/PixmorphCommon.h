#pragma once
// Pieces shared by the image operations: the library's error code, views of
// a qCImage's pixels, the destination rules and the failure funnel.

#include "PixmorphKit.h"

#include <opencv2/core.hpp>

#include <memory>
#include <utility>

namespace pixmorph::detail {

void SetCode(int code) noexcept;

// Ends an operation from deep inside: caught at the interface, where it
// becomes 0 with code 143 like any other exception.
[[noreturn]] void Fail();

// Non-null, constructed and holding a picture.
bool HasPicture(qCImage* image) noexcept;

// Whether a region of interest is set on the picture.
bool HasRegion(const qCImage& image) noexcept;

// Header over the picture's region of interest (the whole picture without
// one). The region is isolated: OpenCV sees its edge as the picture's edge
// and reads nothing outside it. Throws unless the picture has 8-bit channels.
cv::Mat View(qCImage& image);

// Header over the whole picture, whatever region is set.
cv::Mat Whole(qCImage& image);

// Throws unless two views have the same size and type, so that OpenCV writes
// into the output view instead of silently allocating a new matrix.
void RequireSameLayout(const cv::Mat& a, const cv::Mat& b);

// The object *dst points to; a new blank qCImage for a null pointer.
qCImage& ProvideDst(qCImage*& dst);

// `src` itself, or, when it is also the destination, a private copy with its
// pixels and region (owned by `keep`): the operation then never reads what it
// has already written.
qCImage& Distinct(qCImage& src, const qCImage* dst, std::unique_ptr<qCImage>& keep);

// dst := copy of src with src's region (qCImage::GetCopy); throws on failure.
void CopyInto(qCImage& dst, qCImage& src);

// Gives dst src's size and channel count (origin 0, no region) without
// copying pixels. For an operation that then writes every pixel of dst.
void ShapeLike(qCImage& dst, qCImage& src);

// Puts the copy of src into dst when the operation leaves before Done(): a
// failure after the (skipped) copy must still leave dst as the copy.
class PendingCopy {
public:
    PendingCopy(qCImage& dst, qCImage& src) noexcept : dst_(dst), src_(src) {}
    ~PendingCopy();
    PendingCopy(const PendingCopy&) = delete;
    PendingCopy& operator=(const PendingCopy&) = delete;
    void Done() noexcept { armed_ = false; }

private:
    qCImage& dst_;
    qCImage& src_;
    bool armed_ = true;
};

// Lifts an image's region of interest and sets the same rectangle again when
// it goes out of scope, on every path.
class RegionLift {
public:
    explicit RegionLift(qCImage& image);
    ~RegionLift();
    RegionLift(const RegionLift&) = delete;
    RegionLift& operator=(const RegionLift&) = delete;

private:
    qCImage& image_;
    tag_REC rect_{0, 0, 0, 0};
    unsigned char active_ = 0;
    bool lifted_ = false;
};

// The pattern of the filters, the median and the morphology: code 143, the
// source check (144), the destination, the copy of the source, then
// `op(in, out, from)` from the source's region into the destination's. When
// `paramsOk(from)` is false the operation stops after the copy with 146.
// Without a region the copy is skipped, since op writes every pixel.
template <class Check, class Op>
int FilterIntoChecked(qCImage* src, qCImage*& dst, Check&& paramsOk, Op&& op) noexcept
{
    SetCode(kUnfinished);
    try {
        if (!HasPicture(src)) {
            SetCode(kNoSource);
            return 0;
        }
        std::unique_ptr<qCImage> keep;
        qCImage& from = Distinct(*src, dst, keep);
        qCImage& to = ProvideDst(dst);
        if (!std::forward<Check>(paramsOk)(static_cast<const qCImage&>(from))) {
            CopyInto(to, from);
            SetCode(kOutOfRange);
            return 0;
        }
        if (HasRegion(from)) {
            CopyInto(to, from);
        } else {
            ShapeLike(to, from);
        }
        PendingCopy pending(to, from);
        const cv::Mat in = View(from);
        cv::Mat out = View(to);
        RequireSameLayout(in, out);
        std::forward<Op>(op)(in, out, from);
        pending.Done();
        to.BorderValid = 0;
        SetCode(kDone);
        return 1;
    } catch (...) {
        SetCode(kUnfinished);
        return 0;
    }
}

// FilterIntoChecked with parameters judged without the source.
template <class Op> int FilterInto(qCImage* src, qCImage*& dst, bool paramsOk, Op&& op) noexcept
{
    return FilterIntoChecked(
        src, dst, [paramsOk](const qCImage&) { return paramsOk; }, std::forward<Op>(op));
}

}  // namespace pixmorph::detail
