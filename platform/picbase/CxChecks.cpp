// Structure checks for the formats that OpenCV decodes (the TIFF check is
// with the other TIFF code, in CxVariants.cpp), and the channel conversions
// shared by the encoders.

#include "CxCodecs.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstring>

namespace picbase::codec {

cv::Mat ToBgr(const cv::Mat& image)
{
    if (image.channels() == 3)
        return image;
    cv::Mat bgr;
    cv::cvtColor(image, bgr, image.channels() == 1 ? cv::COLOR_GRAY2BGR : cv::COLOR_BGRA2BGR);
    return bgr;
}

cv::Mat ToGrey(const cv::Mat& image)
{
    if (image.channels() == 1)
        return image;
    cv::Mat grey;
    cv::cvtColor(image, grey, image.channels() == 3 ? cv::COLOR_BGR2GRAY : cv::COLOR_BGRA2GRAY);
    return grey;
}

// Uncompressed and bit-field bitmaps with a Windows header; run-length and
// OS/2 bitmaps never reach OpenCV (CxBmp.cpp).
Verdict CheckBmp(const unsigned char* data, std::size_t size)
{
    if (size < 54 || data[0] != 'B' || data[1] != 'M')
        return Verdict::Malformed;
    const std::uint64_t pixelOffset = Le32(data + 10);
    const std::uint64_t infoSize = Le32(data + 14);
    if (infoSize < 40)
        return Verdict::Malformed;
    const std::int64_t width = static_cast<std::int32_t>(Le32(data + 18));
    const std::int64_t height = static_cast<std::int32_t>(Le32(data + 22));
    const unsigned bitCount = Le16(data + 28);
    const std::uint32_t compression = Le32(data + 30);
    if (14 + infoSize > size || pixelOffset < 14 + infoSize || pixelOffset > size)
        return Verdict::Malformed;
    if (width < 0)
        return Verdict::Malformed;
    const std::uint64_t rows = static_cast<std::uint64_t>(height < 0 ? -height : height);
    const std::uint64_t columns = static_cast<std::uint64_t>(width);
    if (const Verdict sides = CheckSides(columns, rows); sides != Verdict::Sound)
        return sides;
    if (compression != 0 && compression != 3 && compression != 6)  // uncompressed, bit fields
        return Verdict::Malformed;
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
        return Verdict::Malformed;
    const std::uint64_t stride = (columns * bitCount + 31) / 32 * 4;
    return stride * rows <= size - pixelOffset ? Verdict::Sound : Verdict::Malformed;
}

Verdict CheckJpeg(const unsigned char* data, std::size_t size)
{
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return Verdict::Malformed;
    std::size_t pos = 2;
    bool sawFrame = false;
    for (;;) {
        if (pos >= size || data[pos] != 0xFF)
            return Verdict::Malformed;
        while (pos < size && data[pos] == 0xFF)
            ++pos;  // fill bytes
        if (pos >= size)
            return Verdict::Malformed;
        const unsigned marker = data[pos++];
        if (marker == 0xD9)
            return sawFrame ? Verdict::Sound : Verdict::Malformed;  // end of image
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;  // markers without a segment
        if (marker == 0x00 || marker == 0xD8)
            return Verdict::Malformed;
        if (size - pos < 2)
            return Verdict::Malformed;
        const std::size_t length = Be16(data + pos);
        if (length < 2 || length > size - pos)
            return Verdict::Malformed;
        if (JpegStartOfFrame(marker) && !sawFrame) {
            // Length, precision, height, width: the picture the decoder makes.
            if (length < 8)
                return Verdict::Malformed;
            if (const Verdict sides = CheckSides(Be16(data + pos + 5), Be16(data + pos + 3)); sides != Verdict::Sound)
                return sides;
            sawFrame = true;
        }
        if (marker == 0xDA && !sawFrame)
            return Verdict::Malformed;  // scan data before the frame header
        pos += length;
        if (marker != 0xDA)
            continue;
        // Entropy-coded data runs to the next marker that is neither a
        // stuffed 0xFF 0x00 nor a restart marker.
        bool found = false;
        pos = JpegEntropyEnd(data, pos, size, found);
        if (!found)
            return Verdict::Malformed;
    }
}

Verdict CheckPng(const unsigned char* data, std::size_t size)
{
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (size < 8 || std::memcmp(data, kSignature, 8) != 0)
        return Verdict::Malformed;
    std::size_t pos = 8;
    bool first = true;
    while (size - pos >= 12) {
        const std::uint64_t length = Be32(data + pos);
        if (length > 0x7FFFFFFFu || length > size - pos - 12)
            return Verdict::Malformed;
        const unsigned char* type = data + pos + 4;
        if (first) {
            if (std::memcmp(type, "IHDR", 4) != 0 || length < 13)
                return Verdict::Malformed;
            const unsigned char* header = data + pos + 8;
            if (const Verdict sides = CheckSides(Be32(header), Be32(header + 4)); sides != Verdict::Sound)
                return sides;
            first = false;
        }
        if (std::memcmp(type, "IEND", 4) == 0)
            return Verdict::Sound;
        pos += 12 + static_cast<std::size_t>(length);
    }
    return Verdict::Malformed;
}

Verdict CheckJ2k(const unsigned char* data, std::size_t size)
{
    if (size < 4 || Be16(data) != 0xFF4F || Be16(data + 2) != 0xFF51)
        return Verdict::Malformed;
    std::size_t pos = 2;
    bool sawSiz = false;
    bool sawTilePart = false;
    for (;;) {
        if (size - pos < 2 || data[pos] != 0xFF)
            return Verdict::Malformed;
        const unsigned marker = data[pos + 1];
        const std::size_t markerStart = pos;
        pos += 2;
        if (marker == 0xD9)
            return sawTilePart ? Verdict::Sound : Verdict::Malformed;  // end of code-stream
        if (marker >= 0x30 && marker <= 0x3F)
            continue;  // markers without a segment
        if (size - pos < 2)
            return Verdict::Malformed;
        const std::size_t length = Be16(data + pos);
        if (length < 2 || length > size - pos)
            return Verdict::Malformed;
        if (marker == 0x51) {  // image and tile size
            if (length < 41)
                return Verdict::Malformed;
            const unsigned char* siz = data + pos + 4;
            const std::uint32_t xEnd = Be32(siz), yEnd = Be32(siz + 4);
            const std::uint32_t xStart = Be32(siz + 8), yStart = Be32(siz + 12);
            const unsigned components = Be16(data + pos + 36);
            // OpenCV gives 1, 3 or 4 channels; OpenJPEG would allocate every component.
            if (xEnd <= xStart || yEnd <= yStart || components == 0 || components > 4 ||
                length < 38 + 3u * components)
                return Verdict::Malformed;
            if (const Verdict sides = CheckSides(xEnd - xStart, yEnd - yStart); sides != Verdict::Sound)
                return sides;
            sawSiz = true;
        }
        if (marker == 0x90) {  // start of a tile-part
            if (!sawSiz || length != 10)
                return Verdict::Malformed;
            const std::uint64_t partLength = Be32(data + pos + 4);
            sawTilePart = true;
            if (partLength == 0) {
                // The last tile-part runs up to the end-of-code-stream marker.
                return size - markerStart >= 14 && Be16(data + size - 2) == 0xFFD9 ? Verdict::Sound
                                                                                    : Verdict::Malformed;
            }
            if (partLength < 14 || partLength > size - markerStart)
                return Verdict::Malformed;
            pos = markerStart + static_cast<std::size_t>(partLength);
            continue;
        }
        pos += length;
    }
}

Verdict CheckJp2(const unsigned char* data, std::size_t size)
{
    static const unsigned char kSignature[12] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    if (size < 12 || std::memcmp(data, kSignature, 12) != 0)
        return Verdict::Malformed;
    std::size_t pos = 0;
    while (size - pos >= 8) {
        std::uint64_t length = Be32(data + pos);
        std::size_t headerLength = 8;
        if (length == 1) {
            if (size - pos < 16)
                return Verdict::Malformed;
            length = (std::uint64_t{Be32(data + pos + 8)} << 32) | Be32(data + pos + 12);
            headerLength = 16;
        } else if (length == 0) {
            length = size - pos;  // the last box runs to the end of the file
        }
        if (length < headerLength || length > size - pos)
            return Verdict::Malformed;
        if (std::memcmp(data + pos + 4, "jp2c", 4) == 0)
            return CheckJ2k(data + pos + headerLength, static_cast<std::size_t>(length) - headerLength);
        pos += static_cast<std::size_t>(length);
    }
    return Verdict::Malformed;
}

namespace {

// The sides of a WebP file's first chunk (lossy, lossless or the extended
// canvas): Malformed when it is none of them or is cut short before its sides.
Verdict WebpSides(const unsigned char* data, std::size_t size, std::uint64_t& width, std::uint64_t& height)
{
    if (size < 20 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WEBP", 4) != 0)
        return Verdict::Malformed;
    const unsigned char* chunk = data + 20;
    const std::size_t available = size - 20;
    if (std::memcmp(data + 12, "VP8 ", 4) == 0) {
        // Frame tag (a key frame), start code, then 14-bit sides and 2-bit scales.
        if (available < 10 || (chunk[0] & 1) != 0 || chunk[3] != 0x9D || chunk[4] != 0x01 || chunk[5] != 0x2A)
            return Verdict::Malformed;
        width = Le16(chunk + 6) & 0x3FFF;
        height = Le16(chunk + 8) & 0x3FFF;
    } else if (std::memcmp(data + 12, "VP8L", 4) == 0) {
        // Signature byte, then width - 1 and height - 1 in 14 bits each.
        if (available < 5 || chunk[0] != 0x2F)
            return Verdict::Malformed;
        const std::uint32_t bits = Le32(chunk + 1);
        width = (bits & 0x3FFF) + 1;
        height = ((bits >> 14) & 0x3FFF) + 1;
    } else if (std::memcmp(data + 12, "VP8X", 4) == 0) {
        // Flags and reserved bytes, then canvas width - 1 and height - 1 in 24 bits each.
        if (available < 10)
            return Verdict::Malformed;
        width = (Le32(chunk + 4) & 0xFFFFFF) + 1;
        height = (Le32(chunk + 6) >> 8) + 1;
    } else {
        return Verdict::Malformed;
    }
    return CheckSides(width, height);
}

// The frame header WebpSides reads.
constexpr std::size_t kWebpHeader = 30;

}  // namespace

// RIFF "WEBP" with one of the three first chunks that give the picture's
// size; the sides are checked before the lengths.
Verdict CheckWebp(const unsigned char* data, std::size_t size)
{
    std::uint64_t width = 0, height = 0;
    if (const Verdict sides = WebpSides(data, size, width, height); sides != Verdict::Sound)
        return sides;
    const std::uint64_t riffLength = Le32(data + 4);
    const std::uint64_t chunkLength = Le32(data + 16);
    if (riffLength + 8 > size || riffLength < 12 || chunkLength > riffLength - 12)
        return Verdict::Malformed;
    const std::uint64_t needed = std::memcmp(data + 12, "VP8L", 4) == 0 ? 5 : 10;  // what WebpSides read
    return chunkLength >= needed ? Verdict::Sound : Verdict::Malformed;
}

std::uint64_t WebpFileBytes(const unsigned char* head, std::size_t size)
{
    std::uint64_t width = 0, height = 0;
    const Verdict sides = WebpSides(head, size, width, height);
    if (sides == Verdict::Malformed)
        return size < kWebpHeader ? 0 : kWebpHeader;
    if (sides == Verdict::TooLarge)
        return kWebpHeader;
    // Lossy and lossless data stay well below four bytes a sample; the rest
    // is room for the chunks of metadata.
    const std::uint64_t riff = std::uint64_t{Le32(head + 4)} + 8;
    return std::max(kWebpHeader, std::min(riff, kMetadataRoom + 16 * width * height));
}

namespace {

struct PnmInfo {
    int kind = 0;  // 1..6
    std::uint64_t width = 0, height = 0, maxValue = 1;
    std::size_t samplesAt = 0;
};

bool PnmSpace(unsigned char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Skips white space and comments, then reads a decimal number.
bool PnmNumber(const unsigned char* data, std::size_t size, std::size_t& pos, std::uint64_t& value)
{
    for (;;) {
        while (pos < size && PnmSpace(data[pos]))
            ++pos;
        if (pos < size && data[pos] == '#') {
            while (pos < size && data[pos] != '\n' && data[pos] != '\r')
                ++pos;
            continue;
        }
        break;
    }
    if (pos >= size || data[pos] < '0' || data[pos] > '9')
        return false;
    value = 0;
    while (pos < size && data[pos] >= '0' && data[pos] <= '9') {
        value = value * 10 + (data[pos] - '0');
        if (value > 0xFFFFFFFFu)
            return false;
        ++pos;
    }
    return true;
}

// The header of a P1..P6 file up to the white-space character before the
// samples: false for a header that is not complete.
bool PnmHeader(const unsigned char* data, std::size_t size, PnmInfo& info)
{
    if (size < 3 || data[0] != 'P' || data[1] < '1' || data[1] > '6' || !PnmSpace(data[2]))
        return false;
    info.kind = data[1] - '0';
    std::size_t pos = 2;
    info.maxValue = 1;
    if (!PnmNumber(data, size, pos, info.width) || !PnmNumber(data, size, pos, info.height))
        return false;
    if (info.kind != 1 && info.kind != 4 &&
        (!PnmNumber(data, size, pos, info.maxValue) || info.maxValue == 0 || info.maxValue > 65535))
        return false;
    if (pos >= size || !PnmSpace(data[pos]))
        return false;
    info.samplesAt = pos + 1;  // after the single white-space character
    return true;
}

// Bytes of the samples: binary ones exactly, text ones at least a byte each.
std::uint64_t PnmSampleBytes(const PnmInfo& info)
{
    const std::uint64_t channels = (info.kind == 3 || info.kind == 6) ? 3 : 1;
    const std::uint64_t samples = info.width * info.height * channels;
    if (info.kind == 4)
        return (info.width + 7) / 8 * info.height;
    if (info.kind == 5 || info.kind == 6)
        return samples * (info.maxValue > 255 ? 2 : 1);
    return samples;
}

}  // namespace

Verdict CheckPnm(const unsigned char* data, std::size_t size)
{
    PnmInfo info;
    if (!PnmHeader(data, size, info))
        return Verdict::Malformed;
    if (const Verdict sides = CheckSides(info.width, info.height); sides != Verdict::Sound)
        return sides;
    return PnmSampleBytes(info) <= size - info.samplesAt ? Verdict::Sound : Verdict::Malformed;
}

std::uint64_t PnmFileBytes(const unsigned char* head, std::size_t size)
{
    PnmInfo info;
    if (!PnmHeader(head, size, info))
        return 0;
    if (CheckSides(info.width, info.height) != Verdict::Sound)
        return info.samplesAt;
    // Text samples: up to five digits and a separator, with room for
    // comments and longer white space.
    const bool text = info.kind >= 1 && info.kind <= 3;
    return info.samplesAt + (text ? 8 * PnmSampleBytes(info) + kHeaderRoom : PnmSampleBytes(info));
}

}  // namespace picbase::codec
