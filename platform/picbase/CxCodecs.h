#pragma once
// Internal to Picbase: the picture codecs behind CxImage and the shared
// reader. Decoders take the whole file in memory and give a CV_8UC1, CV_8UC3
// (B, G, R) or CV_8UC4 (B, G, R, A) picture, top row first (a PAM file of
// more than 8 bits gives 16-bit channels); encoders take an 8-bit picture
// and give the whole file. A decoder returns Refused for bytes it does not
// accept (another variant, a truncated file, a header that promises more
// bytes than the file holds) and TooLarge for a declared side of
// kMaxReadSide or more, before it allocates anything of the picture's size;
// it never reads outside [data, data + size). Both may throw std::bad_alloc
// or cv::Exception; their callers catch them.

#include "CxVariants.h"

#include <opencv2/core.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace picbase::codec {

using Bytes = std::vector<unsigned char>;

// Largest picture CxImage builds in memory, in bytes of pixel data.
constexpr std::uint64_t kMaxPictureBytes = std::uint64_t{1} << 31;

// A structure check's verdict on a file.
enum class Verdict {
    Sound,      // the decoder may have it
    Malformed,  // no picture
    TooLarge,   // declares a side of kMaxReadSide or more: no picture, nothing allocated for it
};

// Malformed for a side of 0, TooLarge for a side of kMaxReadSide or more.
inline Verdict CheckSides(std::uint64_t width, std::uint64_t height) noexcept
{
    if (width == 0 || height == 0)
        return Verdict::Malformed;
    return width < kMaxReadSide && height < kMaxReadSide ? Verdict::Sound : Verdict::TooLarge;
}

// The reader's result for a verdict other than Sound.
inline OwnRead Refusal(Verdict verdict) noexcept
{
    return verdict == Verdict::TooLarge ? OwnRead::TooLarge : OwnRead::Refused;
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
inline void PutBe32(Bytes& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>((v >> shift) & 0xFF));
}

// The picture as 3-channel B, G, R (grey replicated, alpha dropped); shares
// the pixels when it already is.
cv::Mat ToBgr(const cv::Mat& image);
// The picture as one grey channel (cv::COLOR_BGR2GRAY weights for colour).
cv::Mat ToGrey(const cv::Mat& image);

// --- Structure checks run before OpenCV decodes a file: every length and
// size in the headers must fit in the file, the stream must be complete (the
// decoders behind OpenCV otherwise accept some truncated files), and the
// declared sides must stay below kMaxReadSide.
Verdict CheckBmp(const unsigned char* data, std::size_t size);
Verdict CheckJpeg(const unsigned char* data, std::size_t size);
Verdict CheckPng(const unsigned char* data, std::size_t size);
Verdict CheckJp2(const unsigned char* data, std::size_t size);   // JPEG 2000 container
Verdict CheckJ2k(const unsigned char* data, std::size_t size);   // bare JPEG 2000 code-stream
Verdict CheckPnm(const unsigned char* data, std::size_t size);   // P1..P6
Verdict CheckWebp(const unsigned char* data, std::size_t size);
// The sides of the first directory's picture and of its strips or tiles
// (libtiff checks the offsets against the file).
Verdict CheckTiff(const unsigned char* data, std::size_t size);

// --- Decoders of our own.
OwnRead ReadGif(const unsigned char* data, std::size_t size, cv::Mat& out);   // first frame
OwnRead ReadTga(const unsigned char* data, std::size_t size, cv::Mat& out);
OwnRead ReadPcx(const unsigned char* data, std::size_t size, cv::Mat& out);
OwnRead ReadWbmp(const unsigned char* data, std::size_t size, cv::Mat& out);
OwnRead ReadIco(const unsigned char* data, std::size_t size, cv::Mat& out);   // largest entry
OwnRead ReadPgx(const unsigned char* data, std::size_t size, cv::Mat& out);
OwnRead ReadRas(const unsigned char* data, std::size_t size, cv::Mat& out);   // Sun raster
OwnRead ReadPam(const unsigned char* data, std::size_t size, cv::Mat& out);   // P7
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

// The structure check that the signature of a format OpenCV decodes names;
// false (and `verdict` untouched) for a file without such a signature.
bool CheckOpenCvFormat(const unsigned char* data, std::size_t size, Verdict& verdict);

// --- The shared reader: the variants of our own first, then the reader the
// signature names (OpenCV after the structure check of its format); TGA and
// WBMP, which have no signature, by the format number. Decoded, Refused or
// TooLarge. `path`, when given, names the file the bytes were read from
// (OpenCV reads tiled TIFF files only from a file).
OwnRead ReadPicture(const unsigned char* data, std::size_t size, unsigned format, cv::Mat& out,
                    const char* path = nullptr);

// --- Encoders of our own. `out` receives the whole file.
bool WriteGif(const cv::Mat& image, Bytes& out);
// Grey gives one component, B, G, R the components R, G, B, and B, G, R, A
// a fourth for the alpha.
bool WriteJpeg2000(const cv::Mat& image, bool container, Bytes& out);
bool WriteTga(const cv::Mat& image, Bytes& out);
bool WritePcx(const cv::Mat& image, Bytes& out);
bool WriteWbmp(const cv::Mat& image, Bytes& out);
bool WriteIco(const cv::Mat& image, Bytes& out);
bool WritePgx(const cv::Mat& image, Bytes& out);
bool WritePam(const cv::Mat& image, Bytes& out);
bool WriteRas(const cv::Mat& image, Bytes& out);        // grey through a grey map, or 24-bit colour
bool WritePfm(const cv::Mat& image, Bytes& out);        // grey or colour, level / 255
bool WriteRadiance(const cv::Mat& image, Bytes& out);   // grey or colour, level / 255

// --- Whole files (UTF-8 paths).
// The content of a regular file, or its first `limit` bytes; false when it
// cannot be read. Opened without blocking, so that a named pipe fails instead
// of waiting.
bool ReadWholeFile(const char* path, Bytes& bytes, std::size_t limit = SIZE_MAX);
// Replaces the whole file (vy::ReplaceFile): on any failure the old file is
// left as it was and no new file is left; a target that is not a regular file
// is refused without being opened.
bool WriteWholeFile(const char* path, const Bytes& bytes);

}  // namespace picbase::codec
