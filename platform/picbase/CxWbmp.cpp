// Wireless bitmap, type 0: one bit a pixel, 1 = white, rows of whole bytes
// with the leftmost pixel in the most significant bit. Read as 8-bit grey
// (0 or 255); written from the grey picture with the threshold 128.

#include "CxCodecs.h"

namespace picbase::codec {
namespace {

// A multi-byte integer: 7 bits a byte, most significant first, the high bit
// set on every byte but the last.
bool ReadNumber(const unsigned char* data, std::size_t size, std::size_t& pos, std::uint64_t& value)
{
    value = 0;
    for (int i = 0; i < 5; ++i) {
        if (pos >= size)
            return false;
        const unsigned char byte = data[pos++];
        value = (value << 7) | (byte & 0x7F);
        if ((byte & 0x80) == 0)
            return true;
    }
    return false;  // longer than 32 bits
}

void PutNumber(Bytes& out, std::uint64_t value)
{
    unsigned char groups[10];
    int count = 0;
    do {
        groups[count++] = static_cast<unsigned char>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (count > 1)
        out.push_back(static_cast<unsigned char>(groups[--count] | 0x80));
    out.push_back(groups[0]);
}

// The header up to the first row: false for another type or a header that
// does not end.
bool ReadHeader(const unsigned char* data, std::size_t size, std::size_t& pos, std::uint64_t& width,
                std::uint64_t& height)
{
    std::uint64_t type = 0;
    pos = 0;
    if (!ReadNumber(data, size, pos, type) || type != 0)
        return false;
    if (pos >= size || data[pos++] != 0)  // fixed header without extension headers
        return false;
    return ReadNumber(data, size, pos, width) && ReadNumber(data, size, pos, height);
}

}  // namespace

std::uint64_t WbmpFileBytes(const unsigned char* head, std::size_t size)
{
    std::size_t pos = 0;
    std::uint64_t width = 0, height = 0;
    if (!ReadHeader(head, size, pos, width, height))
        return 0;
    if (CheckSides(width, height) != Verdict::Sound)
        return pos;
    return pos + (width + 7) / 8 * height;
}

OwnRead ReadWbmp(const unsigned char* data, std::size_t size, cv::Mat& out)
{
    std::size_t pos = 0;
    std::uint64_t width = 0, height = 0;
    if (!ReadHeader(data, size, pos, width, height))
        return OwnRead::Refused;
    if (const Verdict sides = CheckSides(width, height); sides != Verdict::Sound)
        return Refusal(sides);
    const std::uint64_t rowBytes = (width + 7) / 8;
    if (rowBytes * height > size - pos)
        return OwnRead::Refused;

    cv::Mat picture(static_cast<int>(height), static_cast<int>(width), CV_8UC1);
    for (std::uint64_t y = 0; y < height; ++y) {
        const unsigned char* bits = data + pos + y * rowBytes;
        unsigned char* line = picture.ptr<unsigned char>(static_cast<int>(y));
        for (std::uint64_t x = 0; x < width; ++x)
            line[x] = (bits[x / 8] & (0x80 >> (x % 8))) ? 255 : 0;
    }
    out = picture;
    return OwnRead::Decoded;
}

bool WriteWbmp(const cv::Mat& image, Bytes& out)
{
    const cv::Mat grey = ToGrey(image);
    if (grey.cols <= 0 || grey.rows <= 0)
        return false;
    const std::size_t width = static_cast<std::size_t>(grey.cols);
    const std::size_t rowBytes = (width + 7) / 8;
    Bytes file;
    file.reserve(16 + rowBytes * static_cast<std::size_t>(grey.rows));
    file.push_back(0);  // type 0
    file.push_back(0);  // fixed header
    PutNumber(file, width);
    PutNumber(file, static_cast<std::uint64_t>(grey.rows));
    for (int y = 0; y < grey.rows; ++y) {
        const unsigned char* line = grey.ptr<unsigned char>(y);
        const std::size_t start = file.size();
        file.resize(start + rowBytes, 0);
        for (std::size_t x = 0; x < width; ++x)
            if (line[x] >= 128)
                file[start + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
    }
    out.swap(file);
    return true;
}

}  // namespace picbase::codec
