#pragma once
// Internal to Picbase: the picture codecs behind CxImage. Decoders take the
// whole file in memory and give a CV_8UC1, CV_8UC3 (B, G, R) or CV_8UC4
// (B, G, R, A) picture, top row first (a PAM file of more than 8 bits gives
// 16-bit channels); encoders take an 8-bit picture and give
// the whole file. A decoder returns false for bytes it does not accept
// (another variant, a truncated file, a header that promises more bytes than
// the file holds) and never reads outside [data, data + size). Both may throw
// std::bad_alloc or cv::Exception; CxImage catches them.

#include "CxVariants.h"

#include <opencv2/core.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace picbase::codec {

using Bytes = std::vector<unsigned char>;

// Largest picture the codecs build or accept, in bytes of pixel data.
constexpr std::uint64_t kMaxPictureBytes = std::uint64_t{1} << 31;

// True when a width x height picture of `channels` bytes a pixel is not
// empty and stays within kMaxPictureBytes.
inline bool PlausibleSize(std::uint64_t width, std::uint64_t height, std::uint64_t channels) noexcept
{
    if (width == 0 || height == 0 || channels == 0)
        return false;
    if (width > kMaxPictureBytes || height > kMaxPictureBytes)
        return false;
    return width * height <= kMaxPictureBytes / channels;
}

inline unsigned Le16(const unsigned char* p) noexcept { return p[0] | (unsigned{p[1]} << 8); }
inline std::uint32_t Le32(const unsigned char* p) noexcept
{
    return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}
inline unsigned Be16(const unsigned char* p) noexcept { return (unsigned{p[0]} << 8) | p[1]; }
inline std::uint32_t Be32(const unsigned char* p) noexcept
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
inline void PutLe16(Bytes& out, unsigned v)
{
    out.push_back(static_cast<unsigned char>(v & 0xFF));
    out.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}
inline void PutLe32(Bytes& out, std::uint32_t v)
{
    PutLe16(out, v & 0xFFFF);
    PutLe16(out, v >> 16);
}

// The picture as 3-channel B, G, R (grey replicated, alpha dropped); shares
// the pixels when it already is.
cv::Mat ToBgr(const cv::Mat& image);
// The picture as one grey channel (cv::COLOR_BGR2GRAY weights for colour).
cv::Mat ToGrey(const cv::Mat& image);

// --- Structure checks run before OpenCV decodes a file: every length and
// size in the headers must fit in the file, and the stream must be complete
// (the decoders behind OpenCV otherwise accept some truncated files).
bool CheckBmp(const unsigned char* data, std::size_t size);
bool CheckJpeg(const unsigned char* data, std::size_t size);
bool CheckPng(const unsigned char* data, std::size_t size);
bool CheckJp2(const unsigned char* data, std::size_t size);   // JPEG 2000 container
bool CheckJ2k(const unsigned char* data, std::size_t size);   // bare JPEG 2000 code-stream
bool CheckPnm(const unsigned char* data, std::size_t size);   // P1..P6

// --- Decoders of our own.
bool ReadGif(const unsigned char* data, std::size_t size, cv::Mat& out);   // first frame
bool ReadTga(const unsigned char* data, std::size_t size, cv::Mat& out);
bool ReadPcx(const unsigned char* data, std::size_t size, cv::Mat& out);
bool ReadWbmp(const unsigned char* data, std::size_t size, cv::Mat& out);
bool ReadIco(const unsigned char* data, std::size_t size, cv::Mat& out);   // largest entry
bool ReadPgx(const unsigned char* data, std::size_t size, cv::Mat& out);
bool ReadRas(const unsigned char* data, std::size_t size, cv::Mat& out);   // Sun raster
bool ReadPam(const unsigned char* data, std::size_t size, cv::Mat& out);   // P7
// True when a bitmap's first bytes (18 for an OS/2 header, 34 for a Windows
// one) show a run-length or OS/2 bitmap.
bool IsBmpVariant(const unsigned char* data, std::size_t size) noexcept;
// Run-length and OS/2 bitmaps; other bitmaps are NotOurs.
OwnRead ReadBmpVariant(const unsigned char* data, std::size_t size, cv::Mat& out);
// Refused for an 8-bit RGB TIFF whose extra sample is alpha (OpenCV hands
// its colours back multiplied by the alpha), else NotOurs.
OwnRead CheckTiffAlpha(const unsigned char* data, std::size_t size);
// Every variant above by its signature.
OwnRead ReadOwnVariant(const unsigned char* data, std::size_t size, cv::Mat& out);
// Bytes from the start of a file that tell whether it may be one of ours.
constexpr std::size_t kVariantHead = 34;
// False when the file whose first bytes (kVariantHead, or the whole file when
// shorter) these are is certainly not one of the variants above.
bool MayBeOwnVariant(const unsigned char* head, std::size_t size);

// --- Encoders of our own. `out` receives the whole file.
bool WriteGif(const cv::Mat& image, Bytes& out);
bool WriteJpeg2000(const cv::Mat& image, bool container, Bytes& out);
bool WriteTga(const cv::Mat& image, Bytes& out);
bool WritePcx(const cv::Mat& image, Bytes& out);
bool WriteWbmp(const cv::Mat& image, Bytes& out);
bool WriteIco(const cv::Mat& image, Bytes& out);
bool WritePgx(const cv::Mat& image, Bytes& out);
bool WritePam(const cv::Mat& image, Bytes& out);

// --- Whole files (UTF-8 paths).
// The content of a regular file, or its first `limit` bytes; false when it
// cannot be read. Opened without blocking, so that a named pipe fails instead
// of waiting.
bool ReadWholeFile(const char* path, Bytes& bytes, std::size_t limit = SIZE_MAX);
// Writes the whole file; on any failure a regular file made or truncated here
// is removed again (other kinds of file are never removed).
bool WriteWholeFile(const char* path, const Bytes& bytes);

}  // namespace picbase::codec
