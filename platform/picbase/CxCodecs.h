#pragma once
// Internal to Picbase: the picture codecs behind CxImage and the shared
// reader. Decoders take a file's bytes in memory and give a CV_8UC1, CV_8UC3
// (B, G, R) or CV_8UC4 (B, G, R, A) picture, top row first (a PAM file of
// more than 8 bits gives 16-bit channels); encoders take an 8-bit picture
// and give the whole file. A decoder returns Refused for bytes it does not
// accept (another variant, a truncated file, a header that promises more
// bytes than the file holds) and TooLarge for a declared side of
// kMaxReadSide or more, before it allocates anything of the picture's size;
// it never reads outside [data, data + size). Both may throw std::bad_alloc
// or cv::Exception; their callers catch them.
//
// Files are not read whole: the shared reader reads the header, then only
// the bytes the declared picture can need (CxGather.cpp), and the decoders
// run on those.

#include "CxVariants.h"

#include <opencv2/core.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace picbase::codec {

using Bytes = std::vector<unsigned char>;

// Largest picture CxImage builds in memory, in bytes of pixel data.
constexpr std::uint64_t kMaxPictureBytes = std::uint64_t{1} << 31;

// The first bytes of a file, read before anything else: every header the
// readers parse lies within them, and they leave room for the gaps and
// palettes some formats put between the header and the pixels.
constexpr std::size_t kHeaderRoom = std::size_t{64} << 10;
// What a file may hold besides its pixels in the parts the decoders read
// whole (chunks, boxes and tags that cannot be left out).
constexpr std::uint64_t kMetadataRoom = std::uint64_t{16} << 20;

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

// JPEG start-of-frame markers: every 0xC0..0xCF but the tables (C4, CC)
// and JPG (C8).
inline bool JpegStartOfFrame(unsigned marker) noexcept
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Where a JPEG scan's entropy-coded data from `pos` ends: at the first 0xFF
// that starts a marker other than a restart (a stuffed 0xFF 0x00 and fill
// bytes go on), with `found` true. When none starts in [pos, size), `found`
// is false and the result is where to look again once more bytes follow (a
// last 0xFF may begin one).
inline std::size_t JpegEntropyEnd(const unsigned char* data, std::size_t pos, std::size_t size, bool& found) noexcept
{
    found = false;
    while (size - pos >= 2) {
        const void* mark = std::memchr(data + pos, 0xFF, size - 1 - pos);
        if (mark == nullptr)
            return size - 1;
        pos = static_cast<std::size_t>(static_cast<const unsigned char*>(mark) - data);
        const unsigned next = data[pos + 1];
        if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
            pos += 2;
        } else if (next == 0xFF) {
            ++pos;
        } else {
            found = true;
            return pos;
        }
    }
    return pos;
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

// --- Decoders of our own.
OwnRead ReadGif(const unsigned char* data, std::size_t size, cv::Mat& out);   // first frame
OwnRead ReadTga(const unsigned char* data, std::size_t size, cv::Mat& out);
OwnRead ReadPcx(const unsigned char* data, std::size_t size, cv::Mat& out);
OwnRead ReadWbmp(const unsigned char* data, std::size_t size, cv::Mat& out);
OwnRead ReadIco(const unsigned char* data, std::size_t size, cv::Mat& out);   // largest entry
OwnRead ReadPgx(const unsigned char* data, std::size_t size, cv::Mat& out);
OwnRead ReadRas(const unsigned char* data, std::size_t size, cv::Mat& out);   // Sun raster
OwnRead ReadPam(const unsigned char* data, std::size_t size, cv::Mat& out);   // P7
// The directory entry ReadIco decodes: the largest picture, between equal
// sides the deeper one, then the first; `entries` holds `count` 16-byte
// entries.
std::size_t BestIconEntry(const unsigned char* entries, std::size_t count) noexcept;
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

// The kinds of file the reader takes.
enum class FileKind { None, Bmp, Ras, Pam, Tiff, Gif, Pgx, Pcx, Ico, Png, Jpeg, Jp2, J2k, Pnm, Webp, Tga, Wbmp };
// The kind a file's first bytes name by their signature; TGA and WBMP, which
// have none, when `format` (a CxFormat number) names them; None otherwise.
// The one table of signatures: the gathering of a file's bytes and the
// choice of its decoder both follow it.
FileKind KindOf(const unsigned char* data, std::size_t size, unsigned format) noexcept;

// --- How many bytes from the start of a file its decoder can read, from the
// header in `head` (the file's first `size` bytes): the header (with the
// room kHeaderRoom gives a bitmap before its pixels) and the picture's data
// in the largest coding the format allows. Only the header for a picture the
// decoder refuses by its header (a side out of range, a depth it does not
// take); 0 when the header is not complete or not of the format. The
// decoders look no further: bytes beyond are never read.
std::uint64_t BmpFileBytes(const unsigned char* head, std::size_t size);   // every bitmap
std::uint64_t TgaFileBytes(const unsigned char* head, std::size_t size);
std::uint64_t PcxFileBytes(const unsigned char* head, std::size_t size);   // palette included
std::uint64_t WbmpFileBytes(const unsigned char* head, std::size_t size);
std::uint64_t PgxFileBytes(const unsigned char* head, std::size_t size);
std::uint64_t RasFileBytes(const unsigned char* head, std::size_t size);
std::uint64_t PamFileBytes(const unsigned char* head, std::size_t size);
std::uint64_t PnmFileBytes(const unsigned char* head, std::size_t size);   // P1..P6
std::uint64_t WebpFileBytes(const unsigned char* head, std::size_t size);  // the RIFF, up to a bound

// --- Where a file's bytes come from: the file itself, read by offset, or
// bytes in memory.
class Source {
public:
    virtual ~Source() = default;
    std::uint64_t Size() const noexcept { return size_; }
    // Copies the `count` bytes at `offset` to `out`; false unless they all
    // lie in the source and could be read.
    virtual bool Read(std::uint64_t offset, std::size_t count, unsigned char* out) = 0;
    // A path (UTF-8) of a file with these bytes, for the decoders that read
    // only from a file (OpenCV's tiled TIFF); null when there is none.
    virtual const char* Path() { return nullptr; }

protected:
    std::uint64_t size_ = 0;
};

// Bytes in memory, not copied: they must outlive the source.
class MemorySource : public Source {
public:
    MemorySource(const unsigned char* data, std::size_t size) noexcept : data_(data)
    {
        size_ = data == nullptr ? 0 : size;
    }
    bool Read(std::uint64_t offset, std::size_t count, unsigned char* out) override;

private:
    const unsigned char* data_;
};

// A regular file, opened without blocking, so that a named pipe fails at
// once instead of waiting. Reads go through a small window, so that walking
// a file's chunks in order costs few system calls.
class FileSource : public Source {
public:
    explicit FileSource(const char* path);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    // False when the path is not a regular file that could be opened.
    bool Open() const noexcept { return fd_ >= 0; }
    bool Read(std::uint64_t offset, std::size_t count, unsigned char* out) override;
    const char* Path() override { return path_; }

private:
    bool ReadAll(std::uint64_t offset, std::size_t count, unsigned char* out);

    int fd_ = -1;
    const char* path_;
    std::vector<unsigned char> window_;
    std::uint64_t windowStart_ = 0;
};

// --- The shared reader: the variants of our own first, then the reader the
// signature names (OpenCV after the structure check of its format); TGA and
// WBMP, which have no signature, by the format number. Decoded, Refused or
// TooLarge. It reads the header, then only the bytes the declared picture
// can need, leaving out the chunks, segments and frames no decoder uses; a
// picture refused by its header costs the header only.
OwnRead ReadPicture(Source& source, unsigned format, cv::Mat& out);
// The decoders on bytes that hold all a decoder reads of the file.
OwnRead DecodeBytes(const unsigned char* data, std::size_t size, unsigned format, cv::Mat& out);
// A TIFF file: the checks on its first directory, then OpenCV from the
// source's file, or from memory when RowsPerStrip, larger than the picture,
// is first set to the picture's height.
OwnRead ReadTiff(Source& source, cv::Mat& out);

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
// Replaces the whole file (vy::ReplaceFile): on any failure the old file is
// left as it was and no new file is left; a target that is not a regular file
// is refused without being opened.
bool WriteWholeFile(const char* path, const Bytes& bytes);

}  // namespace picbase::codec
