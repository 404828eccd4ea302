// ZSoft PCX, version 5 with run-length coding. Reads 8-bit pictures with the
// 256-colour palette at the end of the file and 24-bit pictures stored as
// three planes (R, G, B) a row. Writes the 24-bit three-plane form.

#include "CxCodecs.h"

#include <algorithm>

namespace picbase::codec {
namespace {

constexpr std::size_t kHeaderBytes = 128;
constexpr std::size_t kPaletteBytes = 1 + 256 * 3;  // 0x0C, then R, G, B a colour

// Run-length codes one plane row: runs of 1 to 63 equal bytes become
// 0xC0 | length and the byte; a single byte below 0xC0 stands for itself.
void EncodeRow(const unsigned char* row, std::size_t length, Bytes& out)
{
    std::size_t i = 0;
    while (i < length) {
        const unsigned char value = row[i];
        std::size_t run = 1;
        while (i + run < length && run < 63 && row[i + run] == value)
            ++run;
        if (run == 1 && value < 0xC0) {
            out.push_back(value);
        } else {
            out.push_back(static_cast<unsigned char>(0xC0 | run));
            out.push_back(value);
        }
        i += run;
    }
}

struct Header {
    unsigned width = 0;
    unsigned height = 0;
    unsigned planes = 0;
    std::size_t lineBytes = 0;  // of each plane's row
};

// The header's picture: Sound, or the verdict on a header that cannot give
// one. A plane's row holds the picture's row and at most a byte that pads it
// to an even length.
Verdict ReadHeader(const unsigned char* data, std::size_t size, Header& header)
{
    if (size < kHeaderBytes || data[0] != 0x0A || data[2] != 1)
        return Verdict::Malformed;
    const unsigned bits = data[3];
    const unsigned xMin = Le16(data + 4), yMin = Le16(data + 6);
    const unsigned xMax = Le16(data + 8), yMax = Le16(data + 10);
    header.planes = data[65];
    header.lineBytes = Le16(data + 66);
    if (bits != 8 || (header.planes != 1 && header.planes != 3) || xMax < xMin || yMax < yMin)
        return Verdict::Malformed;
    header.width = xMax - xMin + 1;
    header.height = yMax - yMin + 1;
    if (const Verdict sides = CheckSides(header.width, header.height); sides != Verdict::Sound)
        return sides;
    if (header.lineBytes < header.width || header.lineBytes > std::size_t{header.width} + 1)
        return Verdict::Malformed;
    return Verdict::Sound;
}

}  // namespace

std::uint64_t PcxFileBytes(const unsigned char* head, std::size_t size)
{
    Header header;
    if (size < kHeaderBytes)
        return 0;
    if (ReadHeader(head, size, header) != Verdict::Sound)
        return kHeaderBytes;
    // Run-length coding takes at most two bytes a byte.
    const std::uint64_t planeBytes = std::uint64_t{header.lineBytes} * header.planes * header.height;
    return kHeaderBytes + 2 * planeBytes + (header.planes == 1 ? kPaletteBytes : 0);
}

OwnRead ReadPcx(const unsigned char* data, std::size_t size, cv::Mat& out)
{
    Header header;
    if (const Verdict verdict = ReadHeader(data, size, header); verdict != Verdict::Sound)
        return Refusal(verdict);
    const unsigned width = header.width, height = header.height, planes = header.planes;
    const std::size_t lineBytes = header.lineBytes;

    std::size_t end = size;
    const unsigned char* palette = nullptr;
    if (planes == 1) {
        if (size < kHeaderBytes + kPaletteBytes || data[size - kPaletteBytes] != 0x0C)
            return OwnRead::Refused;
        end = size - kPaletteBytes;
        palette = data + end + 1;
    }
    // Two bytes expand to at most 63.
    const std::uint64_t total = std::uint64_t{lineBytes} * planes * height;
    if (total > (end - kHeaderBytes) * std::uint64_t{32})
        return OwnRead::Refused;

    std::vector<unsigned char> plain(static_cast<std::size_t>(total));
    std::size_t pos = kHeaderBytes;
    std::size_t done = 0;
    while (done < plain.size()) {
        if (pos >= end)
            return OwnRead::Refused;
        const unsigned char code = data[pos++];
        if (code >= 0xC0) {
            if (pos >= end)
                return OwnRead::Refused;
            const std::size_t run = std::min<std::size_t>(code & 0x3F, plain.size() - done);
            std::fill_n(plain.begin() + static_cast<std::ptrdiff_t>(done), run, data[pos++]);
            done += run;
        } else {
            plain[done++] = code;
        }
    }

    cv::Mat picture(static_cast<int>(height), static_cast<int>(width), CV_8UC3);
    for (unsigned y = 0; y < height; ++y) {
        const unsigned char* line = plain.data() + static_cast<std::size_t>(y) * lineBytes * planes;
        unsigned char* bgr = picture.ptr<unsigned char>(static_cast<int>(y));
        for (unsigned x = 0; x < width; ++x) {
            if (planes == 3) {
                bgr[3 * x] = line[2 * lineBytes + x];
                bgr[3 * x + 1] = line[lineBytes + x];
                bgr[3 * x + 2] = line[x];
            } else {
                const unsigned char* colour = palette + 3 * std::size_t{line[x]};
                bgr[3 * x] = colour[2];
                bgr[3 * x + 1] = colour[1];
                bgr[3 * x + 2] = colour[0];
            }
        }
    }
    out = picture;
    return OwnRead::Decoded;
}

bool WritePcx(const cv::Mat& image, Bytes& out)
{
    const cv::Mat bgr = ToBgr(image);
    const std::size_t width = static_cast<std::size_t>(bgr.cols);
    const std::size_t lineBytes = (width + 1) & ~std::size_t{1};
    if (bgr.cols <= 0 || bgr.rows <= 0 || lineBytes > 0xFFFF || bgr.rows > 0x10000)
        return false;

    Bytes file;
    file.reserve(kHeaderBytes + lineBytes * 3 * static_cast<std::size_t>(bgr.rows));
    file.insert(file.end(), {0x0A, 5, 1, 8});  // PCX 5, run-length, 8 bits a plane
    PutLe16(file, 0);                           // Xmin, Ymin
    PutLe16(file, 0);
    PutLe16(file, static_cast<unsigned>(width - 1));
    PutLe16(file, static_cast<unsigned>(bgr.rows - 1));
    PutLe16(file, 72);  // dots per inch
    PutLe16(file, 72);
    file.resize(file.size() + 48 + 1, 0);  // 16-colour map, reserved
    file.push_back(3);                     // planes
    PutLe16(file, static_cast<unsigned>(lineBytes));
    PutLe16(file, 1);  // colour palette
    file.resize(kHeaderBytes, 0);

    std::vector<unsigned char> plane(lineBytes, 0);  // the padding byte stays 0
    for (int y = 0; y < bgr.rows; ++y) {
        const unsigned char* row = bgr.ptr<unsigned char>(y);
        for (int channel = 2; channel >= 0; --channel) {  // R, G, B
            for (std::size_t x = 0; x < width; ++x)
                plane[x] = row[3 * x + static_cast<std::size_t>(channel)];
            EncodeRow(plane.data(), lineBytes, file);
        }
    }
    out.swap(file);
    return true;
}

}  // namespace picbase::codec
