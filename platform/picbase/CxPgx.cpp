// PGX, the JPEG 2000 test format: a text header "PG ML + 8 <width> <height>"
// and a line feed, then one unsigned byte a pixel. Only 8-bit unsigned
// pictures are read; the writer stores the grey picture.

#include "CxCodecs.h"

#include <algorithm>
#include <string>

namespace picbase::codec {
namespace {

bool HeaderSpace(unsigned char c) noexcept { return c == ' ' || c == '\t'; }

bool ReadNumber(const unsigned char* data, std::size_t size, std::size_t& pos, std::uint64_t& value)
{
    while (pos < size && HeaderSpace(data[pos]))
        ++pos;
    if (pos >= size || data[pos] < '0' || data[pos] > '9')
        return false;
    value = 0;
    while (pos < size && data[pos] >= '0' && data[pos] <= '9') {
        value = value * 10 + (data[pos++] - '0');
        if (value > 0xFFFFFFFFu)
            return false;
    }
    return true;
}

// The header of an 8-bit unsigned picture, up to the first sample: false
// for another format, depth or sign.
bool ReadHeader(const unsigned char* data, std::size_t size, std::size_t& pos, std::uint64_t& width,
                std::uint64_t& height)
{
    if (size < 3 || data[0] != 'P' || data[1] != 'G' || !HeaderSpace(data[2]))
        return false;
    pos = 2;
    while (pos < size && HeaderSpace(data[pos]))
        ++pos;
    // Byte order (irrelevant for 8 bits): ML or LM.
    if (size - pos < 2 || !((data[pos] == 'M' && data[pos + 1] == 'L') || (data[pos] == 'L' && data[pos + 1] == 'M')))
        return false;
    pos += 2;
    bool sawSpace = false;
    while (pos < size && (HeaderSpace(data[pos]) || data[pos] == '+' || data[pos] == '-')) {
        if (data[pos] == '-')
            return false;  // signed samples
        sawSpace = sawSpace || HeaderSpace(data[pos]);
        ++pos;
    }
    std::uint64_t depth = 0;
    if (!sawSpace || !ReadNumber(data, size, pos, depth) || depth != 8)
        return false;
    if (!ReadNumber(data, size, pos, width) || !ReadNumber(data, size, pos, height))
        return false;
    if (pos >= size || (data[pos] != '\n' && data[pos] != '\r' && !HeaderSpace(data[pos])))
        return false;
    ++pos;  // the one character that ends the header
    return true;
}

}  // namespace

std::uint64_t PgxFileBytes(const unsigned char* head, std::size_t size)
{
    std::size_t pos = 0;
    std::uint64_t width = 0, height = 0;
    if (!ReadHeader(head, size, pos, width, height))
        return 0;
    return CheckSides(width, height) == Verdict::Sound ? pos + width * height : pos;
}

OwnRead ReadPgx(const unsigned char* data, std::size_t size, cv::Mat& out)
{
    std::size_t pos = 0;
    std::uint64_t width = 0, height = 0;
    if (!ReadHeader(data, size, pos, width, height))
        return OwnRead::Refused;
    if (const Verdict sides = CheckSides(width, height); sides != Verdict::Sound)
        return Refusal(sides);
    if (width * height > size - pos)
        return OwnRead::Refused;

    cv::Mat picture(static_cast<int>(height), static_cast<int>(width), CV_8UC1);
    for (std::uint64_t y = 0; y < height; ++y)
        std::copy(data + pos + y * width, data + pos + (y + 1) * width, picture.ptr<unsigned char>(static_cast<int>(y)));
    out = picture;
    return OwnRead::Decoded;
}

bool WritePgx(const cv::Mat& image, Bytes& out)
{
    const cv::Mat grey = ToGrey(image);
    if (grey.cols <= 0 || grey.rows <= 0)
        return false;
    const std::string header = "PG ML + 8 " + std::to_string(grey.cols) + " " + std::to_string(grey.rows) + "\n";
    const std::size_t width = static_cast<std::size_t>(grey.cols);
    Bytes file;
    file.reserve(header.size() + width * static_cast<std::size_t>(grey.rows));
    file.insert(file.end(), header.begin(), header.end());
    for (int y = 0; y < grey.rows; ++y) {
        const unsigned char* line = grey.ptr<unsigned char>(y);
        file.insert(file.end(), line, line + width);
    }
    out.swap(file);
    return true;
}

}  // namespace picbase::codec
