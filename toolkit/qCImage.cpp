// qCImage: object, lifecycle, creation, files, copies, resizing, pixel access
// and the region-of-interest rules. Display and cuts live in
// qCImageDisplay.cpp.
//
// Every public operation catches whatever OpenCV or the allocator throws, puts
// the region back (RegionLift) and reports the failure through its result and
// ErrorCode.

#include "qCImage.h"

#include "CxVariants.h"
#include "ImageUtility.h"
#include "qPictureView.h"
#include "vyMessage.h"
#include "vyText.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace {

constexpr int kMaxSide = 10000;  // width and height stay below this

bool ValidSide(long long side) noexcept { return side >= 1 && side < kMaxSide; }

using tessel::Whole;

// Copies `from` into the pixel memory of `to`; the sizes and types must match
// (a silent reallocation would leave the IplImage untouched).
void CopyPixels(const cv::Mat& from, IplImage* to)
{
    cv::Mat view = Whole(to);
    CV_Assert(from.size() == view.size() && from.type() == view.type());
    from.copyTo(view);
}

// Releases a picture only when it carries a valid OpenCV image header.
void ReleasePicture(IplImage*& image) noexcept
{
    if (image == nullptr) return;
    if (image->nSize == static_cast<int>(sizeof(IplImage))) cvReleaseImage(&image);
    image = nullptr;
}

tag_REC RegionOf(const IplImage* image) noexcept
{
    if (image->roi != nullptr)
        return {image->roi->xOffset, image->roi->yOffset, image->roi->width, image->roi->height};
    return {0, 0, image->width, image->height};
}

// The bits per pixel of a picture of `channels` channels as Create takes
// them; 0 (refused by Create) for a channel count no picture can have.
unsigned char BitsFor(int channels) noexcept
{
    return channels >= 1 && channels <= 4 ? static_cast<unsigned char>(8 * channels) : 0;
}

// GetCopy and GetGrayCopy on a source known to hold a picture. The source's
// region and flags are read before this object is re-made, so a copy onto
// itself keeps its picture and its region. The source is only read: copying
// from the whole-picture view is what lifting its region would give.
int CopyFrom(qCImage& self, const qCImage& source, bool grey)
{
    const IplImage* src = source.Image;
    const bool hadRegion = src->roi != nullptr;
    const tag_REC rect = RegionOf(src);
    const unsigned char active = source.ROIActive;
    const int width = src->width;
    const int height = src->height;
    const int channels = src->nChannels;
    const bool same = &self == &source;

    // The pixels to copy, taken before Create may release the source (a grey
    // copy of a colour picture onto itself).
    cv::Mat from;
    if (grey && channels != 1) {
        if (channels != 3 && channels != 4) {
            self.ErrorCode = qImageError::SourceBlank;
            return 0;
        }
        cv::cvtColor(Whole(src), from, cv::COLOR_BGR2GRAY);
    } else if (!same) {
        from = Whole(src);
    }

    if (!self.Create(width, height, grey ? 8 : BitsFor(channels), 0)) return 0;  // 110
    // Onto itself with an unchanged layout, Create kept the pixels.
    if (!from.empty()) CopyPixels(from, self.Image);

    if (hadRegion) {
        self.SetROI(rect);
        self.ROIActive = active;
    }
    self.BorderValid = 0;
    self.ErrorCode = qImageError::None;
    return 1;
}

bool IsBlankConst(const qCImage& image) noexcept
{
    return image.Created != 1 || image.Image == nullptr;
}

// Reads the picture in `decoded` into 8-bit channels; false when the depth or
// channel count cannot be held.
bool ToEightBit(const cv::Mat& decoded, cv::Mat& out)
{
    const int channels = decoded.channels();
    if (channels != 1 && channels != 3 && channels != 4) return false;
    switch (decoded.depth()) {
    case CV_8U:
        out = decoded;
        return true;
    case CV_16U: {
        // High byte, truncated (convertTo would round).
        out.create(decoded.rows, decoded.cols, CV_8UC(channels));
        const int n = decoded.cols * channels;
        for (int y = 0; y < decoded.rows; ++y) {
            const std::uint16_t* s = decoded.ptr<std::uint16_t>(y);
            std::uint8_t* d = out.ptr<std::uint8_t>(y);
            for (int i = 0; i < n; ++i) d[i] = static_cast<std::uint8_t>(s[i] >> 8);
        }
        return true;
    }
    default:
        return false;
    }
}

}  // namespace

// ---- region lifting ----

qCImage::RegionLift::RegionLift(qCImage& image) noexcept : image_(image)
{
    if (image.Image == nullptr) return;
    rect_ = image.GetROI();
    active_ = image.ROIActive;
    image.ResetROI();
    lifted_ = true;
}

qCImage::RegionLift::~RegionLift() { Restore(); }

void qCImage::RegionLift::Restore() noexcept
{
    if (!lifted_) return;
    lifted_ = false;
    if (image_.Image == nullptr) return;
    // With no region the rectangle is the whole picture, which SetROI refuses:
    // the picture stays without a region.
    image_.SetROI(rect_);
    image_.ROIActive = active_;
    image_.ErrorCode = qImageError::None;
}

// ---- lifecycle ----

qCImage::qCImage()
    : BorderImage(nullptr), Created(1), ErrorCode(0), Image(nullptr), ROIActive(0), BorderValid(0)
{
}

qCImage::qCImage(int width, int height, unsigned char bitsPerPixel, unsigned int origin) : qCImage()
{
    Create(width, height, bitsPerPixel, origin);
}

qCImage::qCImage(qCImage& other) : qCImage()
{
    try {
        if (IsBlankConst(other)) return;
        const IplImage* src = other.Image;
        if (!Create(src->width, src->height, BitsFor(src->nChannels),
                    static_cast<unsigned>(src->origin)))
            return;
        CopyPixels(Whole(src), Image);
        ErrorCode = qImageError::None;
    } catch (...) {
        ReleasePicture(Image);
        ROIActive = 0;
        BorderValid = 0;
        ErrorCode = qImageError::CreateRefused;
    }
}

qCImage::~qCImage()
{
    ReleasePicture(Image);
    ReleasePicture(BorderImage);
}

qCImage* qCImage::operator=(qCImage* other)
{
    GetCopy(other);
    BorderValid = 0;
    return this;
}

qCImage& qCImage::operator=(const qCImage& other)
{
    try {
        if (IsBlankConst(other))
            ErrorCode = qImageError::SourceBlank;
        else
            CopyFrom(*this, other, false);
    } catch (...) {
        ErrorCode = qImageError::CreateRefused;
    }
    BorderValid = 0;
    return *this;
}

int qCImage::Create(int width, int height, unsigned char bitsPerPixel, unsigned int origin)
{
    try {
        ROIActive = 0;
        BorderValid = 0;
        if (Image != nullptr) cvResetImageROI(Image);

        // Width and height 0 are refused too: no operation can work on them.
        const bool accepted = (bitsPerPixel == 8 || bitsPerPixel == 24 || bitsPerPixel == 32) &&
                              static_cast<unsigned>(width) < kMaxSide &&
                              static_cast<unsigned>(height) < kMaxSide && width > 0 &&
                              height > 0 && origin <= 1;
        if (!accepted) {
            ErrorCode = qImageError::CreateRefused;
            return 0;
        }
        const int channels = bitsPerPixel / 8;
        if (Image == nullptr || Image->width != width || Image->height != height ||
            Image->nChannels != channels || Image->depth != IPL_DEPTH_8U) {
            // Made before the old one is released, so a failed allocation keeps it.
            IplImage* made = cvCreateImage(cvSize(width, height), IPL_DEPTH_8U, channels);
            if (made == nullptr) {
                ErrorCode = qImageError::CreateRefused;
                return 0;
            }
            ReleasePicture(Image);
            Image = made;
        }
        Image->origin = static_cast<int>(origin);
        ErrorCode = qImageError::None;
        return 1;
    } catch (...) {
        ErrorCode = qImageError::CreateRefused;
        return 0;
    }
}

bool qCImage::IsBlank()
{
    if (Created != 1) {
        ErrorCode = qImageError::NeverConstructed;
        return true;
    }
    ErrorCode = qImageError::None;
    return Image == nullptr;
}

int qCImage::Release()
{
    if (IsBlank()) {
        ErrorCode = qImageError::NoPicture;
        return 0;
    }
    ReleasePicture(Image);
    ReleasePicture(BorderImage);
    ROIActive = 0;
    BorderValid = 0;
    ErrorCode = qImageError::None;
    return 1;
}

int qCImage::GetCameraImage(const char* buffer, int width, int height, unsigned char bitsPerPixel)
{
    try {
        if (buffer == nullptr) {
            ErrorCode = qImageError::OutOfRange;
            return 0;
        }
        if (!Create(width, height, bitsPerPixel, 0)) return 0;  // 110
        // The camera delivers packed rows; the picture's rows are padded.
        const size_t rowBytes = static_cast<size_t>(width) * (bitsPerPixel / 8);
        for (int y = 0; y < height; ++y)
            std::memcpy(Image->imageData + static_cast<size_t>(y) * Image->widthStep,
                        buffer + static_cast<size_t>(y) * rowBytes, rowBytes);
        BorderValid = 0;
        ErrorCode = qImageError::None;
        return 1;
    } catch (...) {
        ErrorCode = qImageError::CreateRefused;
        return 0;
    }
}

// ---- getters ----

int qCImage::GetBitsPerPixel()
{
    if (IsBlank()) {
        ErrorCode = qImageError::NoPicture;
        return 0;
    }
    return 8 * Image->nChannels;
}

int qCImage::GetBitsPerRow()
{
    if (IsBlank()) {
        ErrorCode = qImageError::NoPicture;
        return -1;
    }
    return Image->width * 8 * Image->nChannels;
}

int qCImage::GetSize()
{
    if (IsBlank()) {
        ErrorCode = qImageError::NoPicture;
        return -1;
    }
    return Image->width * Image->height;
}

int qCImage::GetWidth()
{
    if (Image == nullptr) {
        ErrorCode = qImageError::NoPicture;
        return -1;
    }
    return Image->width;
}

int qCImage::GetHeight()
{
    if (Image == nullptr) {
        ErrorCode = qImageError::NoPicture;
        return -1;
    }
    return Image->height;
}

int qCImage::GetPlanes()
{
    if (IsBlank()) {
        ErrorCode = qImageError::NoPicture;
        return -1;
    }
    return Image->nChannels;
}

int qCImage::SetOrigin(int origin)
{
    if (origin != 0 && origin != 1) {
        ErrorCode = qImageError::OutOfRange;
        return 0;
    }
    if (IsBlank()) {
        ErrorCode = qImageError::NoPicture;
        return 0;
    }
    Image->origin = origin;
    return 1;
}

int qCImage::GetOrigin()
{
    if (IsBlank()) {
        ErrorCode = qImageError::NoPicture;
        return -1;
    }
    return Image->origin;
}

unsigned char* qCImage::GetImagePtr()
{
    return Image == nullptr ? nullptr : reinterpret_cast<unsigned char*>(Image->imageData);
}

int qCImage::GetErrorCode() { return static_cast<int>(ErrorCode); }

// ---- copies ----

int qCImage::GetCopy(qCImage* source)
{
    try {
        if (source == nullptr || source->IsBlank()) {
            ErrorCode = qImageError::SourceBlank;
            return 0;
        }
        return CopyFrom(*this, *source, false);
    } catch (...) {
        ErrorCode = qImageError::CreateRefused;
        return 0;
    }
}

int qCImage::GetGrayCopy(qCImage* source)
{
    try {
        if (source == nullptr || source->IsBlank()) {
            ErrorCode = qImageError::SourceBlank;
            return 0;
        }
        return CopyFrom(*this, *source, true);
    } catch (...) {
        ErrorCode = qImageError::SourceBlank;
        return 0;
    }
}

// ---- resizing ----

int qCImage::SetSize(int width, int height)
{
    if (IsBlank()) {
        ErrorCode = qImageError::NoPicture;
        return 0;
    }
    if (!ValidSide(width) || !ValidSide(height)) {
        ErrorCode = qImageError::OutOfRange;
        return 0;
    }
    IplImage* made = nullptr;
    try {
        const tag_REC from = RegionOf(Image);
        made = cvCreateImage(cvSize(width, height), IPL_DEPTH_8U, Image->nChannels);
        if (made == nullptr) {
            ErrorCode = qImageError::OutOfRange;
            return 0;
        }
        cv::Mat target = Whole(made);
        cv::resize(Whole(Image)(cv::Rect(from.x, from.y, from.width, from.height)), target,
                   target.size(), 0.0, 0.0, cv::INTER_LINEAR);
        CV_Assert(target.data == reinterpret_cast<uchar*>(made->imageData));
    } catch (...) {
        ReleasePicture(made);
        ErrorCode = qImageError::OutOfRange;
        return 0;
    }
    ReleasePicture(Image);
    Image = made;
    ROIActive = 0;
    BorderValid = 0;
    ErrorCode = qImageError::None;
    return 1;
}

int qCImage::SetSize(float scaleX, float scaleY)
{
    if (IsBlank()) {
        ErrorCode = qImageError::NoPicture;
        return 0;
    }
    // The factors scale the source of the scaling: the region when one is set.
    const tag_REC from = RegionOf(Image);
    const double w = std::trunc(static_cast<double>(from.width) * scaleX);
    const double h = std::trunc(static_cast<double>(from.height) * scaleY);
    if (!std::isfinite(w) || !std::isfinite(h) || w < 1.0 || h < 1.0 || w >= kMaxSide ||
        h >= kMaxSide) {
        ErrorCode = qImageError::OutOfRange;
        return 0;
    }
    return SetSize(static_cast<int>(w), static_cast<int>(h));
}

// ---- pixel access ----

namespace {

constexpr int kGrey = -1;
constexpr int kBlue = 0;
constexpr int kGreen = 1;
constexpr int kRed = 2;

unsigned char* PixelAt(IplImage* image, int x, int y) noexcept
{
    return reinterpret_cast<unsigned char*>(image->imageData) +
           static_cast<size_t>(y) * image->widthStep + static_cast<size_t>(x) * image->nChannels;
}

}  // namespace

int qCImage::GetPixelGray(int x, int y) { return ReadPixel(x, y, kGrey); }
int qCImage::GetPixelRed(int x, int y) { return ReadPixel(x, y, kRed); }
int qCImage::GetPixelGreen(int x, int y) { return ReadPixel(x, y, kGreen); }
int qCImage::GetPixelBlue(int x, int y) { return ReadPixel(x, y, kBlue); }
int qCImage::SetPixelGray(int x, int y, int value) { return WritePixel(x, y, value, kGrey); }
int qCImage::SetPixelRed(int x, int y, int value) { return WritePixel(x, y, value, kRed); }
int qCImage::SetPixelGreen(int x, int y, int value) { return WritePixel(x, y, value, kGreen); }
int qCImage::SetPixelBlue(int x, int y, int value) { return WritePixel(x, y, value, kBlue); }

int qCImage::ReadPixel(int x, int y, int channel)
{
    if (IsBlank()) {
        ErrorCode = qImageError::NoPicture;
        return -1;
    }
    if (x < 0 || y < 0 || x >= Image->width || y >= Image->height) {
        ErrorCode = qImageError::OutOfRange;
        return -1;
    }
    int value = 0;
    {
        RegionLift lift(*this);
        const unsigned char* p = PixelAt(Image, x, y);
        if (Image->nChannels == 1)
            value = p[0];
        else if (channel == kGrey)
            value = (p[0] + p[1] + p[2]) / 3;
        else
            value = p[channel];
    }
    ErrorCode = qImageError::None;
    return value;
}

int qCImage::WritePixel(int x, int y, int value, int channel)
{
    if (IsBlank()) {
        ErrorCode = qImageError::NoPicture;
        return 0;
    }
    if (x < 0 || y < 0 || x >= Image->width || y >= Image->height || value < 0 || value > 255) {
        ErrorCode = qImageError::OutOfRange;
        return 0;
    }
    {
        RegionLift lift(*this);
        unsigned char* p = PixelAt(Image, x, y);
        const auto v = static_cast<unsigned char>(value);
        if (Image->nChannels == 1)
            p[0] = v;
        else if (channel == kGrey)
            p[0] = p[1] = p[2] = v;  // a fourth channel is kept
        else
            p[channel] = v;
    }
    BorderValid = 0;
    ErrorCode = qImageError::None;
    return 1;
}

// ---- files ----

namespace {

// The code of a load that finds nothing to decode before trying: libTesselKit
// reports a missing file, libTesselLib only ever an undecodable path.
#ifdef TESSEL_SECOND_BUILD
constexpr unsigned kLoadNoFile = qImageError::Undecodable;
#else
constexpr unsigned kLoadNoFile = qImageError::NoFile;
#endif

// Wide paths are converted strictly; a path that does not convert names no file.
bool NarrowPath(const wchar_t* path, std::string& narrow) noexcept
{
    try {
        return path != nullptr && vy::WideToUtf8(std::wstring_view(path), narrow);
    } catch (...) {
        return false;
    }
}

#ifdef TESSEL_SECOND_BUILD
// As NarrowPath for UTF-16 paths; a zero unit inside would cut the name short.
bool NarrowPath(const CString& path, std::string& narrow) noexcept
{
    try {
        return vy::Utf16ToUtf8(std::u16string_view(path.GetString(), path.GetLength()), narrow) &&
               narrow.find('\0') == std::string::npos;
    } catch (...) {
        return false;
    }
}
#endif

// The lower-cased text after the last '.' of the file name.
std::string Extension(const char* path)
{
    const std::string name = std::filesystem::path(path).filename().string();
    const std::size_t dot = name.rfind('.');
    std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return extension;
}

// Writes the rows in the format the extension names. Every file is encoded
// in memory first and written by Picbase through a new file renamed over the
// old one, so a failed save leaves the old file as it was: an encoder that
// fails opens nothing, and a write that fails part way removes the new file.
// OpenCV encodes most formats. Picbase writes PAM (OpenCV writes its colour
// samples in the wrong order), JPEG 2000 (OpenCV cannot below 32 pixels a
// side), and Sun raster, PFM and Radiance HDR, whose OpenCV encoders write
// only to files and do not notice a failed write.
bool WritePicture(const char* path, const cv::Mat& rows)
{
    const std::string extension = Extension(path);
    const struct {
        const char* extension;
        picbase::Writer writer;
    } kOwn[] = {{"pam", picbase::Writer::Pam},       {"jp2", picbase::Writer::Jpeg2000},
                {"ras", picbase::Writer::SunRaster}, {"sr", picbase::Writer::SunRaster},
                {"pfm", picbase::Writer::Pfm},       {"hdr", picbase::Writer::Radiance},
                {"pic", picbase::Writer::Radiance}};
    for (const auto& own : kOwn)
        if (extension == own.extension)
            return picbase::WritePictureFile(path, own.writer, rows);
    // OpenCV's encoders of these write to memory; others it has (EXR) would
    // go through a temporary file.
    static const char* const kOpenCv[] = {"bmp", "dib", "jpg", "jpeg", "jpe",  "png", "webp",
                                          "pbm", "pgm", "ppm", "pnm",  "tif", "tiff"};
    if (std::find(std::begin(kOpenCv), std::end(kOpenCv), extension) == std::end(kOpenCv))
        return false;
    std::vector<unsigned char> bytes;
    if (!cv::imencode("." + extension, rows, bytes) || bytes.empty())
        return false;
    return picbase::WriteFileBytes(path, bytes);
}

}  // namespace

int qCImage::Load(const char* path)
{
    if (path == nullptr) {
        ErrorCode = kLoadNoFile;
        return 0;
    }
#ifndef TESSEL_SECOND_BUILD
    {
        bool exists = false;
        try {
            std::error_code ec;
            exists = std::filesystem::exists(std::filesystem::path(path), ec) && !ec;
        } catch (...) {
            exists = false;
        }
        if (!exists) {
            ErrorCode = qImageError::NoFile;
            return 0;
        }
    }
#endif
    // Everything is checked before the held picture is touched, so a failed
    // load keeps the picture and its region. Picbase's reader, the engine's,
    // decodes the file: both give the same picture and refuse the same files.
    cv::Mat decoded;
    picbase::OwnRead read = picbase::OwnRead::Refused;
    try {
        // The extension names the format of the files without a signature
        // (TGA, WBMP), as for the engine's pictures.
        read = picbase::ReadPictureFile(path, ImageUtility().FormatFromExtension(Extension(path)), decoded);
    } catch (...) {
        read = picbase::OwnRead::Refused;
    }
    if (read == picbase::OwnRead::TooLarge) {
        ErrorCode = qImageError::CreateRefused;
        return 0;
    }
    if (read != picbase::OwnRead::Decoded)
        decoded.release();
    try {
        cv::Mat pixels;
        if (decoded.empty() || decoded.dims != 2 || !ToEightBit(decoded, pixels)) {
            ErrorCode = qImageError::Undecodable;
            return 0;
        }
        if (!ValidSide(pixels.cols) || !ValidSide(pixels.rows)) {
            ErrorCode = qImageError::CreateRefused;
            return 0;
        }
        if (!Create(pixels.cols, pixels.rows, static_cast<unsigned char>(8 * pixels.channels()), 0))
            return 0;  // 110
        CopyPixels(pixels, Image);
        ROIActive = 0;
        BorderValid = 0;
        ErrorCode = qImageError::None;
        return 1;
    } catch (...) {
        ErrorCode = qImageError::CreateRefused;
        return 0;
    }
}

int qCImage::Load(const wchar_t* path)
{
    std::string narrow;
    if (!NarrowPath(path, narrow)) {
        ErrorCode = kLoadNoFile;
        return 0;
    }
    return Load(narrow.c_str());
}

int qCImage::Save(const char* path)
{
    if (Image == nullptr) {
        GetROI();  // reports the missing picture
        ErrorCode = qImageError::NoPicture;
        return 0;
    }
    bool written = false;
    {
        RegionLift lift(*this);
        try {
            if (path != nullptr) {
                // Top row first: a bottom-left picture is written the way
                // Draw shows it. The writers take padded rows as they lie.
                const cv::Mat whole = Whole(Image);
                cv::Mat rows;
                if (Image->origin == 1)
                    cv::flip(whole, rows, 0);
                else
                    rows = whole;
                written = WritePicture(path, rows);
            }
        } catch (...) {
            // Unknown or missing extension, or an encoder failure.
            written = false;
        }
    }
    if (!written) {
        ErrorCode = qImageError::WriteFailed;
        return 0;
    }
    ErrorCode = qImageError::None;
    return 1;
}

int qCImage::Save(const wchar_t* path)
{
    std::string narrow;
    if (!NarrowPath(path, narrow)) {
        ErrorCode = qImageError::WriteFailed;  // as every failed save
        return 0;
    }
    return Save(narrow.c_str());
}

#ifdef TESSEL_SECOND_BUILD

int qCImage::Load(const CString& path)
{
    std::string narrow;
    if (!NarrowPath(path, narrow)) {
        ErrorCode = qImageError::Undecodable;
        return 0;
    }
    return Load(narrow.c_str());
}

int qCImage::Save(const CString& path)
{
    std::string narrow;
    if (!NarrowPath(path, narrow)) {
        ErrorCode = qImageError::WriteFailed;
        return 0;
    }
    return Save(narrow.c_str());
}

#endif

// ---- region of interest ----

int qCImage::SetROI(tag_REC rect) { return SetROI(rect.x, rect.y, rect.width, rect.height); }

int qCImage::SetROI(int x, int y, int width, int height)
{
    if (IsBlank()) {
        ErrorCode = qImageError::NoPicture;
        ROIActive = 0;
        return 0;
    }
    try {
        const long long W = Image->width;
        const long long H = Image->height;
        // The whole picture and any band as wide or as high as it are refused.
        const bool accepted = x >= 0 && y >= 0 && width > 0 && width < W && height > 0 &&
                              height < H && static_cast<long long>(x) + width <= W &&
                              static_cast<long long>(y) + height <= H;
        cvResetImageROI(Image);
        if (!accepted) {
            ROIActive = 0;
            ErrorCode = qImageError::ROIRefused;
            return 0;
        }
        cvSetImageROI(Image, cvRect(x, y, width, height));
        ROIActive = 1;
        ErrorCode = qImageError::None;
        return 1;
    } catch (...) {
        cvResetImageROI(Image);
        ROIActive = 0;
        ErrorCode = qImageError::ROIRefused;
        return 0;
    }
}

int qCImage::ResetROI()
{
    if (IsBlank()) {
        ErrorCode = qImageError::NoPicture;
        ROIActive = 0;
        return 0;
    }
    cvResetImageROI(Image);
#ifndef TESSEL_SECOND_BUILD
    const tag_REC whole = GetROI();
    if (whole.width != Image->width || whole.height != Image->height)
        vy::ShowMessage("WARNING", "ROI Error", vy::MessageIcon::Warning);
#endif
    ROIActive = 0;
    ErrorCode = qImageError::None;
    return 1;
}

tag_REC qCImage::GetROI()
{
    if (Image == nullptr) {
        ErrorCode = qImageError::NoPicture;
#ifndef TESSEL_SECOND_BUILD
        vy::ShowMessage("WARNING", "ERROR_QCIMAGE_IS_NULL", vy::MessageIcon::Warning);
#endif
        return {0, 0, 0, 0};
    }
    ErrorCode = qImageError::None;
    return RegionOf(Image);
}
