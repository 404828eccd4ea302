/*
 * Holds one picture as a block of rows padded to 4 bytes and moves it between memory and files. A
 * blank picture, a file and a raw buffer all get their row size from RowStride, which also
 * enforces the size limit before anything is allocated for the block. Save views that block
 * through a cv::Mat without copying it, Encode builds the complete file in memory, and only then
 * is the path written. Exceptions are caught on the way and become an empty picture or a false
 * result.
 */
#include "CxImage.h"

#include "CxCodecs.h"
#include "vyFile.h"

#include <opencv2/imgcodecs.hpp>

#include <algorithm>

namespace picbase::codec {

bool WriteWholeFile(const char* path, const Bytes& bytes)
{
    return vy::ReplaceFile(path, bytes.data(), bytes.size());
}

}  // namespace picbase::codec

namespace {

using picbase::codec::Bytes;

// Bytes a row for width pixels of bpp bits, rounded up to 4 as a DIB row;
// 0 when the picture would exceed the codecs' limit.
std::size_t RowStride(unsigned width, unsigned height, unsigned bpp) noexcept
{
    if (width == 0 || height == 0 || (bpp != 8 && bpp != 24 && bpp != 32))
        return 0;
    // Computed in 64 bits, where no 32-bit width can overflow. Width 5 at 24 bits gives 15 bytes,
    // and (15 + 3) with the low two bits cleared is 16.
    const std::uint64_t stride = (std::uint64_t{width} * (bpp / 8) + 3) & ~std::uint64_t{3};
    // Dividing the limit avoids the product stride * height, which could overflow for huge sides;
    // callers may multiply the two once this has passed.
    if (stride > picbase::codec::kMaxPictureBytes / height)
        return 0;
    return static_cast<std::size_t>(stride);
}

// Encodes the picture by format number.
bool Encode(const cv::Mat& picture, unsigned format, Bytes& out)
{
    namespace codec = picbase::codec;
    const auto withOpenCv = [&](const char* extension, const cv::Mat& image, const std::vector<int>& options) {
        return cv::imencode(extension, image, out, options) && !out.empty();
    };
    switch (format) {
    case CxFormat::Bmp: return withOpenCv(".bmp", picture, {});
    // JPEG has no alpha channel, so a 32-bit picture is reduced to B, G, R first. At quality 95
    // the result is still lossy.
    case CxFormat::Jpg: return withOpenCv(".jpg", picture.channels() == 4 ? codec::ToBgr(picture) : picture, {cv::IMWRITE_JPEG_QUALITY, 95});
    case CxFormat::Png: return withOpenCv(".png", picture, {});
    case CxFormat::Tif: return withOpenCv(".tif", picture, {});
    case CxFormat::Ras: return codec::WriteRas(picture, out);
    case CxFormat::Pnm: return withOpenCv(".ppm", codec::ToBgr(picture), {});  // always binary P6
    case CxFormat::Gif: return codec::WriteGif(picture, out);
    case CxFormat::Jp2: return codec::WriteJpeg2000(codec::ToBgr(picture), true, out);
    case CxFormat::Jpc: return codec::WriteJpeg2000(codec::ToBgr(picture), false, out);
    case CxFormat::Tga: return codec::WriteTga(picture, out);
    case CxFormat::Pcx: return codec::WritePcx(picture, out);
    case CxFormat::Wbmp: return codec::WriteWbmp(picture, out);
    case CxFormat::Ico: return codec::WriteIco(picture, out);
    case CxFormat::Pgx: return codec::WritePgx(picture, out);
    default: return false;  // wmf/emf and unknown numbers: nothing can be written
    }
}

}  // namespace

CxImage::CxImage(unsigned /*type*/) {}

CxImage::CxImage(unsigned width, unsigned height, unsigned bpp, unsigned /*type*/)
{
    const std::size_t stride = RowStride(width, height, bpp);
    if (stride == 0)
        return;
    try {
        // The size fields are set only after this allocation, so a throw leaves them at 0 and the
        // picture empty. At 32 bits the alpha byte starts as 0 too.
        pixels_.assign(stride * height, 0);
    } catch (...) {
        return;
    }
    width_ = width;
    height_ = height;
    bpp_ = bpp;
    stride_ = static_cast<unsigned>(stride);
}

CxImage::CxImage(const char* path, unsigned format)
{
    if (path == nullptr || *path == '\0')
        return;
    try {
        cv::Mat picture;
        // A cv::Mat with more than two dimensions has rows and cols of -1, so dims is checked
        // before they are cast to unsigned.
        if (picbase::ReadPictureFile(path, format, picture) != picbase::OwnRead::Decoded || picture.empty() ||
            picture.dims != 2)
            return;
        const unsigned width = static_cast<unsigned>(picture.cols);
        const unsigned height = static_cast<unsigned>(picture.rows);
        const int channels = picture.channels();
        if (picture.depth() != CV_8U || channels == 2) {
            // Other depths are described but not held.
            width_ = width;
            height_ = height;
            // elemSize covers all channels: 16-bit B, G, R gives 6 * 8 = 48. stride_ stays 0 and
            // pixels_ empty, so GetBits returns null and Save returns false for such a picture.
            bpp_ = static_cast<unsigned>(picture.elemSize() * 8);
            return;
        }
        const unsigned bpp = static_cast<unsigned>(channels * 8);
        const std::size_t stride = RowStride(width, height, bpp);
        if (stride == 0)
            return;
        std::vector<unsigned char> pixels(stride * height, 0);
        const std::size_t rowBytes = std::size_t{width} * static_cast<std::size_t>(channels);
        // Copied row by row because the Mat's row spacing need not equal the padded stride; the
        // padding bytes keep their 0.
        for (unsigned y = 0; y < height; ++y) {
            const unsigned char* row = picture.ptr<unsigned char>(static_cast<int>(y));
            std::copy(row, row + rowBytes, pixels.begin() + static_cast<std::ptrdiff_t>(y * stride));
        }
        pixels_.swap(pixels);
        width_ = width;
        height_ = height;
        bpp_ = bpp;
        stride_ = static_cast<unsigned>(stride);
    } catch (...) {
        pixels_.clear();
        width_ = height_ = bpp_ = stride_ = 0;
    }
}

CxImage::~CxImage() = default;

unsigned char* CxImage::GetBits(unsigned row)
{
    // The first test also covers pictures that are only described, whose height_ is not 0 although
    // no rows are held.
    if (pixels_.empty() || row >= height_)
        return nullptr;
    // The pointer leads into pixels_, so it dangles once a later CreateFromArray succeeds and
    // replaces the block.
    return pixels_.data() + std::size_t{row} * stride_;
}

unsigned CxImage::GetEffWidth() const noexcept { return stride_; }
unsigned CxImage::GetWidth() const noexcept { return width_; }
unsigned CxImage::GetHeight() const noexcept { return height_; }
unsigned CxImage::GetBpp() const noexcept { return bpp_; }

bool CxImage::CreateFromArray(const unsigned char* bits, unsigned width, unsigned height, unsigned bpp,
                              unsigned bytesPerRow, bool flip)
{
    const std::size_t stride = RowStride(width, height, bpp);
    const std::size_t rowBytes = std::size_t{width} * (bpp / 8);
    // A source row may be longer than its pixels, as with padding, but not shorter, or the copy
    // would run into the next row.
    if (bits == nullptr || stride == 0 || bytesPerRow < rowBytes)
        return false;
    try {
        // Filling a separate block keeps the old picture intact on failure, and lets bits point
        // into this object's own rows.
        std::vector<unsigned char> pixels(stride * height, 0);
        for (unsigned y = 0; y < height; ++y) {
            // With flip the first buffer row is the top row.
            const unsigned source = flip ? y : height - 1 - y;
            // Without flip and with height 3, y = 0 reads source row 2 and y = 2 reads row 0.
            const unsigned char* row = bits + std::size_t{source} * bytesPerRow;
            std::copy(row, row + rowBytes, pixels.begin() + static_cast<std::ptrdiff_t>(y * stride));
        }
        pixels_.swap(pixels);
    } catch (...) {
        return false;
    }
    width_ = width;
    height_ = height;
    bpp_ = bpp;
    stride_ = static_cast<unsigned>(stride);
    return true;
}

bool CxImage::Save(const char* path, unsigned format)
{
    if (format == CxFormat::Wmf)
        return false;  // vector formats: no writer, nothing is opened
    if (path == nullptr || *path == '\0' || pixels_.empty())
        return false;
    try {
        // The Mat borrows pixels_ and must not outlive this call. Passing stride_ as its step
        // makes the encoders skip the padding at the end of each row.
        const cv::Mat picture(static_cast<int>(height_), static_cast<int>(width_), CV_8UC(static_cast<int>(bpp_ / 8)),
                              pixels_.data(), stride_);
        Bytes encoded;
        if (!Encode(picture, format, encoded))
            return false;
        return picbase::codec::WriteWholeFile(path, encoded);
    } catch (...) {
        return false;
    }
}
