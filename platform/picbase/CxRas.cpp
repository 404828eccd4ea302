// Sun raster files: 1, 8, 24 and 32 bits; old, standard, run-length (byte
// encoded) and RGB-order types; no colour map or an RGB one.
//
// A 1-bit picture without a colour map has 1 for black, 0 for white. An
// 8-bit picture without one holds grey levels. 24-bit pixels are B, G, R
// (R, G, B in the RGB-order type); 32-bit pixels carry a pad byte first,
// which some writers fill with alpha and which is dropped here. Pictures
// come out grey when their colours are all grey, else B, G, R.
//
// The writer writes the standard type: grey as 8 bits through a grey colour
// map, colour as 24 bits without alpha.

#include "CxCodecs.h"

#include <algorithm>
#include <array>

namespace picbase::codec {

namespace {

constexpr std::uint32_t kMagic = 0x59A66A95u;

enum : std::uint32_t { kOld = 0, kStandard = 1, kByteEncoded = 2, kRgbOrder = 3 };
enum : std::uint32_t { kNoMap = 0, kRgbMap = 1 };

// Expands the byte-encoded stream into `total` bytes: 0x80 0 is one 0x80,
// 0x80 n v is n + 1 copies of v, any other byte stands for itself. False
// when the data ends first.
bool ExpandRuns(const unsigned char* data, std::size_t size, std::size_t pos, std::size_t total,
                std::vector<unsigned char>& out)
{
    out.clear();  // grows with the data: at most 256 bytes for every 3 read
    while (out.size() < total) {
        if (pos >= size)
            return false;
        const unsigned char byte = data[pos++];
        if (byte != 0x80) {
            out.push_back(byte);
            continue;
        }
        if (pos >= size)
            return false;
        const std::size_t count = data[pos++];
        if (count == 0) {
            out.push_back(0x80);
            continue;
        }
        if (pos >= size)
            return false;
        const unsigned char value = data[pos++];
        out.insert(out.end(), std::min(count + 1, total - out.size()), value);
    }
    return true;
}

}  // namespace

std::uint64_t RasFileBytes(const unsigned char* head, std::size_t size)
{
    if (size < 32 || Be32(head) != kMagic)
        return 0;
    const std::uint64_t width = Be32(head + 4);
    const std::uint64_t height = Be32(head + 8);
    const std::uint32_t depth = Be32(head + 12);
    const std::uint32_t type = Be32(head + 20);
    const std::uint64_t mapLength = Be32(head + 28);
    if ((depth != 1 && depth != 8 && depth != 24 && depth != 32) || CheckSides(width, height) != Verdict::Sound)
        return 32;
    if (mapLength > kHeaderRoom)
        return 32 + kHeaderRoom;  // far more than a map of 256 colours: the pixels stay unread, the file refused
    // Byte-encoded data take at most two bytes a byte (a lone 0x80 is coded as two).
    const std::uint64_t total = (width * depth + 15) / 16 * 2 * height;
    return 32 + mapLength + (type == kByteEncoded ? 2 * total : total);
}

OwnRead ReadRas(const unsigned char* data, std::size_t size, cv::Mat& out)
{
    if (size < 32 || Be32(data) != kMagic)
        return OwnRead::Refused;
    const std::uint64_t width = Be32(data + 4);
    const std::uint64_t height = Be32(data + 8);
    const std::uint32_t depth = Be32(data + 12);
    const std::uint32_t type = Be32(data + 20);
    const std::uint32_t mapType = Be32(data + 24);
    const std::uint64_t mapLength = Be32(data + 28);
    if (depth != 1 && depth != 8 && depth != 24 && depth != 32)
        return OwnRead::Refused;
    if (type != kOld && type != kStandard && type != kByteEncoded && type != kRgbOrder)
        return OwnRead::Refused;
    if (mapType != kNoMap && mapType != kRgbMap)
        return OwnRead::Refused;
    if (const Verdict sides = CheckSides(width, height); sides != Verdict::Sound)
        return Refusal(sides);
    if (mapLength > size - 32)
        return OwnRead::Refused;

    // The colour map: all red values, then all green, then all blue.
    std::array<cv::Vec3b, 256> colours{};
    std::size_t entries = 0;
    bool grey = true;
    if (mapType == kRgbMap && depth <= 8) {
        entries = static_cast<std::size_t>(mapLength / 3);
        if (mapLength % 3 != 0 || entries == 0 || entries > 256)
            return OwnRead::Refused;
        const unsigned char* map = data + 32;
        for (std::size_t i = 0; i < entries; ++i) {
            colours[i] = cv::Vec3b(map[2 * entries + i], map[entries + i], map[i]);
            if (map[i] != map[entries + i] || map[i] != map[2 * entries + i])
                grey = false;
        }
    }

    const std::size_t rowBytes = static_cast<std::size_t>((width * depth + 15) / 16 * 2);
    const std::size_t total = rowBytes * static_cast<std::size_t>(height);
    const std::size_t start = 32 + static_cast<std::size_t>(mapLength);
    const unsigned char* pixels = nullptr;
    std::vector<unsigned char> expanded;
    if (type == kByteEncoded) {
        if (!ExpandRuns(data, size, start, total, expanded))
            return OwnRead::Refused;
        pixels = expanded.data();
    } else {
        if (total > size - start)
            return OwnRead::Refused;
        pixels = data + start;
    }

    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);
    if (depth >= 24) {
        const std::size_t step = depth / 8;
        const std::size_t skip = depth == 32 ? 1 : 0;  // the pad byte
        const bool rgb = type == kRgbOrder;
        cv::Mat picture(h, w, CV_8UC3);
        for (int y = 0; y < h; ++y) {
            const unsigned char* source = pixels + static_cast<std::size_t>(y) * rowBytes;
            cv::Vec3b* target = picture.ptr<cv::Vec3b>(y);
            for (int x = 0; x < w; ++x) {
                const unsigned char* p = source + static_cast<std::size_t>(x) * step + skip;
                target[x] = rgb ? cv::Vec3b(p[2], p[1], p[0]) : cv::Vec3b(p[0], p[1], p[2]);
            }
        }
        out = picture;
        return OwnRead::Decoded;
    }

    // Indexed pixels: through the map when there is one, else 1-bit black on
    // white or 8-bit grey.
    const bool mapped = entries > 0;
    if (!mapped) {
        entries = 256;
        for (unsigned i = 0; i < 256; ++i) {
            const unsigned char level = depth == 1 ? (i == 0 ? 255 : 0) : static_cast<unsigned char>(i);
            colours[i] = cv::Vec3b(level, level, level);
        }
    }
    cv::Mat picture(h, w, grey ? CV_8UC1 : CV_8UC3);
    for (int y = 0; y < h; ++y) {
        const unsigned char* source = pixels + static_cast<std::size_t>(y) * rowBytes;
        for (int x = 0; x < w; ++x) {
            const unsigned index =
                depth == 8 ? source[x] : (source[x / 8] >> (7 - x % 8)) & 1u;
            const cv::Vec3b colour = index < entries ? colours[index] : cv::Vec3b(0, 0, 0);
            if (grey)
                picture.ptr<unsigned char>(y)[x] = colour[0];
            else
                picture.ptr<cv::Vec3b>(y)[x] = colour;
        }
    }
    out = picture;
    return OwnRead::Decoded;
}

bool WriteRas(const cv::Mat& image, Bytes& out)
{
    const int channels = image.channels();
    if (image.depth() != CV_8U || (channels != 1 && channels != 3 && channels != 4) || image.empty())
        return false;
    // Grey: 8 bits through a grey map, as OpenCV writes it; colour: 24 bits, B, G, R.
    const bool grey = channels == 1;
    const cv::Mat pixels = grey ? image : ToBgr(image);
    const std::size_t width = static_cast<std::size_t>(pixels.cols);
    const std::size_t rowBytes = width * (grey ? 1 : 3);
    const std::size_t stride = (rowBytes + 1) & ~std::size_t{1};  // rows padded to 16 bits
    const std::size_t mapLength = grey ? 3 * 256 : 0;
    const std::uint64_t length = std::uint64_t{stride} * static_cast<std::uint64_t>(pixels.rows);
    if (length > 0xFFFFFFFFu)
        return false;
    Bytes file;
    file.reserve(32 + mapLength + static_cast<std::size_t>(length));
    PutBe32(file, kMagic);
    PutBe32(file, static_cast<std::uint32_t>(pixels.cols));
    PutBe32(file, static_cast<std::uint32_t>(pixels.rows));
    PutBe32(file, grey ? 8 : 24);
    PutBe32(file, static_cast<std::uint32_t>(length));
    PutBe32(file, kStandard);
    PutBe32(file, grey ? kRgbMap : kNoMap);
    PutBe32(file, static_cast<std::uint32_t>(mapLength));
    if (grey)
        for (int plane = 0; plane < 3; ++plane)
            for (unsigned i = 0; i < 256; ++i)
                file.push_back(static_cast<unsigned char>(i));
    for (int y = 0; y < pixels.rows; ++y) {
        const unsigned char* row = pixels.ptr<unsigned char>(y);
        file.insert(file.end(), row, row + rowBytes);
        file.resize(file.size() + stride - rowBytes, 0);
    }
    out.swap(file);
    return true;
}

}  // namespace picbase::codec
