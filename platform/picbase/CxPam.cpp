// PAM (P7): a header of keyword lines up to ENDHDR, then the samples of every
// pixel in turn, one byte each up to MAXVAL 255, two (most significant first)
// above. Depths 1 (grey), 2 (grey and alpha), 3 (R, G, B) and 4 (R, G, B,
// alpha) are read, whatever TUPLTYPE names them; samples are scaled to the
// full 8-bit (or, above MAXVAL 255, 16-bit) range. Grey and alpha comes out
// as B, G, R, A with the grey in each colour.
// The writer writes 8-bit grey, RGB and RGB_ALPHA pictures.

#include "CxCodecs.h"

#include <cstring>
#include <string>

namespace picbase::codec {

namespace {

bool Space(unsigned char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The next header line, without its line feed; false at the end of the data.
bool NextLine(const unsigned char* data, std::size_t size, std::size_t& pos, std::string& line)
{
    const void* end = pos < size ? std::memchr(data + pos, '\n', size - pos) : nullptr;
    if (end == nullptr)
        return false;
    const std::size_t stop = static_cast<std::size_t>(static_cast<const unsigned char*>(end) - data);
    line.assign(reinterpret_cast<const char*>(data + pos), stop - pos);
    pos = stop + 1;
    return true;
}

// A decimal number after the keyword, alone on its line.
bool Number(const std::string& line, std::size_t at, std::uint64_t& value)
{
    while (at < line.size() && Space(static_cast<unsigned char>(line[at])))
        ++at;
    if (at == line.size())
        return false;
    value = 0;
    for (; at < line.size() && line[at] >= '0' && line[at] <= '9'; ++at) {
        value = value * 10 + static_cast<unsigned>(line[at] - '0');
        if (value > 0xFFFFFFFFu)
            return false;
    }
    while (at < line.size() && Space(static_cast<unsigned char>(line[at])))
        ++at;
    return at == line.size();
}

struct Header {
    std::uint64_t width = 0, height = 0, depth = 0, maxValue = 0;
};

// The header up to ENDHDR's line: false for a header that does not end or
// holds a line that is not one of its fields.
bool ReadHeader(const unsigned char* data, std::size_t size, std::size_t& pos, Header& header)
{
    if (size < 3 || data[0] != 'P' || data[1] != '7' || data[2] != '\n')
        return false;
    pos = 3;
    std::uint64_t& width = header.width;
    std::uint64_t& height = header.height;
    std::uint64_t& depth = header.depth;
    std::uint64_t& maxValue = header.maxValue;
    bool ended = false;
    std::string line;
    while (!ended) {
        if (!NextLine(data, size, pos, line))
            return false;
        std::size_t at = 0;
        while (at < line.size() && Space(static_cast<unsigned char>(line[at])))
            ++at;
        if (at == line.size() || line[at] == '#')
            continue;  // blank line or comment
        std::size_t end = at;
        while (end < line.size() && !Space(static_cast<unsigned char>(line[end])))
            ++end;
        const std::string keyword = line.substr(at, end - at);
        bool ok = true;
        if (keyword == "WIDTH")
            ok = Number(line, end, width);
        else if (keyword == "HEIGHT")
            ok = Number(line, end, height);
        else if (keyword == "DEPTH")
            ok = Number(line, end, depth);
        else if (keyword == "MAXVAL")
            ok = Number(line, end, maxValue);
        else if (keyword == "ENDHDR")
            ended = true;
        else if (keyword != "TUPLTYPE")
            ok = false;
        if (!ok)
            return false;
    }
    return true;
}

// Bytes a sample.
std::uint64_t SampleBytes(const Header& header) noexcept { return header.maxValue > 255 ? 2 : 1; }

bool Supported(const Header& header) noexcept
{
    return header.depth >= 1 && header.depth <= 4 && header.maxValue >= 1 && header.maxValue <= 65535;
}

}  // namespace

std::uint64_t PamFileBytes(const unsigned char* head, std::size_t size)
{
    std::size_t pos = 0;
    Header header;
    if (!ReadHeader(head, size, pos, header))
        return 0;
    if (!Supported(header) || CheckSides(header.width, header.height) != Verdict::Sound)
        return pos;
    return pos + header.width * header.height * header.depth * SampleBytes(header);
}

OwnRead ReadPam(const unsigned char* data, std::size_t size, cv::Mat& out)
{
    std::size_t pos = 0;
    Header header;
    if (!ReadHeader(data, size, pos, header) || !Supported(header))
        return OwnRead::Refused;
    const std::uint64_t width = header.width, height = header.height, depth = header.depth;
    const std::uint64_t maxValue = header.maxValue;
    if (const Verdict sides = CheckSides(width, height); sides != Verdict::Sound)
        return Refusal(sides);
    const std::uint64_t sampleBytes = SampleBytes(header);
    const std::uint64_t samples = width * height * depth;
    if (samples * sampleBytes > size - pos)
        return OwnRead::Refused;

    const bool wide = maxValue > 255;
    const std::uint32_t full = wide ? 65535 : 255;
    const unsigned channels = depth == 1 ? 1 : depth == 3 ? 3 : 4;
    cv::Mat picture(static_cast<int>(height), static_cast<int>(width), wide ? CV_16UC(channels) : CV_8UC(channels));
    const unsigned char* p = data + pos;
    const auto next = [&]() -> std::uint32_t {
        std::uint32_t v = wide ? Be16(p) : *p;
        p += sampleBytes;
        if (v > maxValue)
            v = static_cast<std::uint32_t>(maxValue);
        return maxValue == full ? v : static_cast<std::uint32_t>((v * full + maxValue / 2) / maxValue);
    };
    // Each pixel's samples in file order, placed at the B, G, R, A channel they belong to.
    static const unsigned kTarget[5][4] = {{}, {0}, {0, 3}, {2, 1, 0}, {2, 1, 0, 3}};
    const unsigned* target = kTarget[depth];
    for (int y = 0; y < picture.rows; ++y) {
        for (int x = 0; x < picture.cols; ++x) {
            std::uint32_t pixel[4] = {0, 0, 0, full};
            for (unsigned s = 0; s < depth; ++s)
                pixel[target[s]] = next();
            if (depth == 2)
                pixel[1] = pixel[2] = pixel[0];
            for (unsigned c = 0; c < channels; ++c) {
                if (wide)
                    picture.ptr<std::uint16_t>(y)[x * channels + c] = static_cast<std::uint16_t>(pixel[c]);
                else
                    picture.ptr<unsigned char>(y)[x * channels + c] = static_cast<unsigned char>(pixel[c]);
            }
        }
    }
    out = picture;
    return OwnRead::Decoded;
}

bool WritePam(const cv::Mat& image, Bytes& out)
{
    const int channels = image.channels();
    if (image.depth() != CV_8U || (channels != 1 && channels != 3 && channels != 4) || image.empty())
        return false;
    const char* tuple = channels == 1 ? "GRAYSCALE" : channels == 3 ? "RGB" : "RGB_ALPHA";
    const std::string header = "P7\nWIDTH " + std::to_string(image.cols) + "\nHEIGHT " + std::to_string(image.rows) +
                               "\nDEPTH " + std::to_string(channels) + "\nMAXVAL 255\nTUPLTYPE " + tuple +
                               "\nENDHDR\n";
    out.assign(header.begin(), header.end());
    out.reserve(out.size() + image.total() * static_cast<std::size_t>(channels));
    for (int y = 0; y < image.rows; ++y) {
        const unsigned char* row = image.ptr<unsigned char>(y);
        for (int x = 0; x < image.cols; ++x) {
            const unsigned char* p = row + static_cast<std::size_t>(x) * channels;
            if (channels == 1) {
                out.push_back(p[0]);
                continue;
            }
            out.push_back(p[2]);
            out.push_back(p[1]);
            out.push_back(p[0]);
            if (channels == 4)
                out.push_back(p[3]);
        }
    }
    return true;
}

}  // namespace picbase::codec
