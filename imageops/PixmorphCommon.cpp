#include "PixmorphCommon.h"

#include <opencv2/core/core_c.h>

#include <new>

namespace pixmorph::detail {
namespace {

// The library's error code, one per thread (as errno): 0 when the thread
// starts, then the code of the most recent operation on that thread that set
// one.
thread_local int g_errorCode = kDone;

struct Unfinished {};

}  // namespace

void SetCode(int code) noexcept { g_errorCode = code; }

void Fail() { throw Unfinished{}; }

bool HasPicture(qCImage* image) noexcept
{
    // IsBlank also recognises an object that was never constructed.
    return image != nullptr && !image->IsBlank();
}

bool HasRegion(const qCImage& image) noexcept
{
    return image.Image != nullptr && image.Image->roi != nullptr;
}

cv::Mat View(qCImage& image)
{
    if (image.Image == nullptr) Fail();
    // cvarrToMat starts the matrix at the region: the region is all it sees.
    cv::Mat view = cv::cvarrToMat(image.Image);
    CV_Assert(view.depth() == CV_8U &&
              (view.channels() == 1 || view.channels() == 3 || view.channels() == 4));
    return view;
}

cv::Mat Whole(qCImage& image)
{
    if (image.Image == nullptr) Fail();
    IplImage header = *image.Image;
    header.roi = nullptr;
    cv::Mat whole = cv::cvarrToMat(&header);
    CV_Assert(whole.depth() == CV_8U &&
              (whole.channels() == 1 || whole.channels() == 3 || whole.channels() == 4));
    return whole;
}

void RequireSameLayout(const cv::Mat& a, const cv::Mat& b)
{
    CV_Assert(a.size() == b.size() && a.type() == b.type());
}

qCImage& ProvideDst(qCImage*& dst)
{
    // Only a null pointer gets a new object; a blank one is reused.
    if (dst == nullptr) dst = new qCImage();
    return *dst;
}

qCImage& Distinct(qCImage& src, const qCImage* dst, std::unique_ptr<qCImage>& keep)
{
    if (&src != dst) return src;
    keep = std::make_unique<qCImage>();
    CopyInto(*keep, src);
    return *keep;
}

void CopyInto(qCImage& dst, qCImage& src)
{
    if (dst.GetCopy(&src) != 1) Fail();
}

void ShapeLike(qCImage& dst, qCImage& src)
{
    const IplImage* image = src.Image;
    if (image == nullptr) Fail();
    // Create keeps a picture of the same layout, so a reused destination
    // costs nothing here.
    if (dst.Create(image->width, image->height, static_cast<unsigned char>(8 * image->nChannels),
                   0) != 1)
        Fail();
    dst.BorderValid = 0;
}

PendingCopy::~PendingCopy()
{
    if (armed_) dst_.GetCopy(&src_);  // GetCopy reports, never throws
}

RegionLift::RegionLift(qCImage& image) : image_(image)
{
    if (!HasRegion(image)) return;
    rect_ = image.GetROI();
    active_ = image.ROIActive;
    image.ResetROI();
    lifted_ = true;
}

RegionLift::~RegionLift()
{
    if (!lifted_ || image_.Image == nullptr) return;
    image_.SetROI(rect_);
    image_.ROIActive = active_;
    image_.ErrorCode = 0;
}

}  // namespace pixmorph::detail

int qCImg_GetErrorCode() noexcept { return pixmorph::detail::g_errorCode; }
