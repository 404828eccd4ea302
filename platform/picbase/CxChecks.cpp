// Structure checks for the formats that OpenCV decodes, and the channel
// conversions shared by the encoders.

#include "CxCodecs.h"

#include <opencv2/imgproc.hpp>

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
bool CheckBmp(const unsigned char* data, std::size_t size)
{
    if (size < 54 || data[0] != 'B' || data[1] != 'M')
        return false;
    const std::uint64_t pixelOffset = Le32(data + 10);
    const std::uint64_t infoSize = Le32(data + 14);
    if (infoSize < 40)
        return false;
    const std::int64_t width = static_cast<std::int32_t>(Le32(data + 18));
    const std::int64_t height = static_cast<std::int32_t>(Le32(data + 22));
    const unsigned bitCount = Le16(data + 28);
    const std::uint32_t compression = Le32(data + 30);
    if (14 + infoSize > size || pixelOffset < 14 + infoSize || pixelOffset > size)
        return false;
    if (width <= 0 || height == 0)
        return false;
    const std::uint64_t rows = static_cast<std::uint64_t>(height < 0 ? -height : height);
    const std::uint64_t columns = static_cast<std::uint64_t>(width);
    if (!PlausibleSize(columns, rows, 4))
        return false;
    if (compression != 0 && compression != 3 && compression != 6)  // uncompressed, bit fields
        return false;
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
        return false;
    const std::uint64_t stride = (columns * bitCount + 31) / 32 * 4;
    return stride * rows <= size - pixelOffset;
}

bool CheckJpeg(const unsigned char* data, std::size_t size)
{
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return false;
    std::size_t pos = 2;
    for (;;) {
        if (pos >= size || data[pos] != 0xFF)
            return false;
        while (pos < size && data[pos] == 0xFF)
            ++pos;  // fill bytes
        if (pos >= size)
            return false;
        const unsigned marker = data[pos++];
        if (marker == 0xD9)
            return true;  // end of image
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;  // markers without a segment
        if (marker == 0x00 || marker == 0xD8)
            return false;
        if (size - pos < 2)
            return false;
        const std::size_t length = Be16(data + pos);
        if (length < 2 || length > size - pos)
            return false;
        pos += length;
        if (marker != 0xDA)
            continue;
        // Entropy-coded data runs to the next marker that is neither a
        // stuffed 0xFF 0x00 nor a restart marker.
        for (;;) {
            if (size - pos < 2)
                return false;
            if (data[pos] != 0xFF) {
                ++pos;
                continue;
            }
            const unsigned next = data[pos + 1];
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
                pos += 2;
                continue;
            }
            if (next == 0xFF) {
                ++pos;
                continue;
            }
            break;  // a marker starts at pos
        }
    }
}

bool CheckPng(const unsigned char* data, std::size_t size)
{
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (size < 8 || std::memcmp(data, kSignature, 8) != 0)
        return false;
    std::size_t pos = 8;
    bool first = true;
    while (size - pos >= 12) {
        const std::uint64_t length = Be32(data + pos);
        if (length > 0x7FFFFFFFu || length > size - pos - 12)
            return false;
        const unsigned char* type = data + pos + 4;
        if (first) {
            if (std::memcmp(type, "IHDR", 4) != 0 || length < 13)
                return false;
            const unsigned char* header = data + pos + 8;
            if (!PlausibleSize(Be32(header), Be32(header + 4), 1))
                return false;
            first = false;
        }
        if (std::memcmp(type, "IEND", 4) == 0)
            return true;
        pos += 12 + static_cast<std::size_t>(length);
    }
    return false;
}

bool CheckJ2k(const unsigned char* data, std::size_t size)
{
    if (size < 4 || Be16(data) != 0xFF4F || Be16(data + 2) != 0xFF51)
        return false;
    std::size_t pos = 2;
    bool sawSiz = false;
    bool sawTilePart = false;
    for (;;) {
        if (size - pos < 2 || data[pos] != 0xFF)
            return false;
        const unsigned marker = data[pos + 1];
        const std::size_t markerStart = pos;
        pos += 2;
        if (marker == 0xD9)
            return sawTilePart;  // end of code-stream
        if (marker >= 0x30 && marker <= 0x3F)
            continue;  // markers without a segment
        if (size - pos < 2)
            return false;
        const std::size_t length = Be16(data + pos);
        if (length < 2 || length > size - pos)
            return false;
        if (marker == 0x51) {  // image and tile size
            if (length < 41)
                return false;
            const unsigned char* siz = data + pos + 4;
            const std::uint32_t xEnd = Be32(siz), yEnd = Be32(siz + 4);
            const std::uint32_t xStart = Be32(siz + 8), yStart = Be32(siz + 12);
            const unsigned components = Be16(data + pos + 36);
            if (xEnd <= xStart || yEnd <= yStart || components == 0 || length < 38 + 3u * components)
                return false;
            if (!PlausibleSize(xEnd - xStart, yEnd - yStart, 1))
                return false;
            sawSiz = true;
        }
        if (marker == 0x90) {  // start of a tile-part
            if (!sawSiz || length != 10)
                return false;
            const std::uint64_t partLength = Be32(data + pos + 4);
            sawTilePart = true;
            if (partLength == 0) {
                // The last tile-part runs up to the end-of-code-stream marker.
                return size - markerStart >= 14 && Be16(data + size - 2) == 0xFFD9;
            }
            if (partLength < 14 || partLength > size - markerStart)
                return false;
            pos = markerStart + static_cast<std::size_t>(partLength);
            continue;
        }
        pos += length;
    }
}

bool CheckJp2(const unsigned char* data, std::size_t size)
{
    static const unsigned char kSignature[12] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    if (size < 12 || std::memcmp(data, kSignature, 12) != 0)
        return false;
    std::size_t pos = 0;
    while (size - pos >= 8) {
        std::uint64_t length = Be32(data + pos);
        std::size_t headerLength = 8;
        if (length == 1) {
            if (size - pos < 16)
                return false;
            length = (std::uint64_t{Be32(data + pos + 8)} << 32) | Be32(data + pos + 12);
            headerLength = 16;
        } else if (length == 0) {
            length = size - pos;  // the last box runs to the end of the file
        }
        if (length < headerLength || length > size - pos)
            return false;
        if (std::memcmp(data + pos + 4, "jp2c", 4) == 0)
            return CheckJ2k(data + pos + headerLength, static_cast<std::size_t>(length) - headerLength);
        pos += static_cast<std::size_t>(length);
    }
    return false;
}

namespace {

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

}  // namespace

bool CheckPnm(const unsigned char* data, std::size_t size)
{
    if (size < 3 || data[0] != 'P' || data[1] < '1' || data[1] > '6' || !PnmSpace(data[2]))
        return false;
    const int kind = data[1] - '0';
    std::size_t pos = 2;
    std::uint64_t width = 0, height = 0, maxValue = 1;
    if (!PnmNumber(data, size, pos, width) || !PnmNumber(data, size, pos, height))
        return false;
    if (kind != 1 && kind != 4 && (!PnmNumber(data, size, pos, maxValue) || maxValue == 0 || maxValue > 65535))
        return false;
    if (pos >= size || !PnmSpace(data[pos]))
        return false;
    ++pos;  // the single white-space character before the samples
    const std::uint64_t channels = (kind == 3 || kind == 6) ? 3 : 1;
    if (!PlausibleSize(width, height, channels * 2))
        return false;
    const std::uint64_t available = size - pos;
    const std::uint64_t samples = width * height * channels;
    switch (kind) {
    case 4: return (width + 7) / 8 * height <= available;
    case 5:
    case 6: return samples * (maxValue > 255 ? 2 : 1) <= available;
    default: return samples <= available;  // text samples take at least a byte each
    }
}

}  // namespace picbase::codec
