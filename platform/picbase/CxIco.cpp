// Windows icon. Reads the largest picture of the directory: a BMP payload of
// 8 (palette), 24 or 32 bits, or a PNG payload through OpenCV. Writes one
// 24-bit BMP picture with an all-zero (opaque) AND mask, sides up to 256.

#include "CxCodecs.h"

#include <opencv2/imgcodecs.hpp>

#include <algorithm>

namespace picbase::codec {
namespace {

constexpr std::size_t kDirectoryBytes = 6;
constexpr std::size_t kEntryBytes = 16;
constexpr std::size_t kInfoBytes = 40;

// Decodes a BMP payload that starts directly at its info header, with no file header in front.
// Palette and colour rows follow the header in that order; the AND mask after them is neither read
// nor required.
OwnRead ReadBmpPayload(const unsigned char* data, std::size_t size, cv::Mat& out)
{
    if (size < kInfoBytes)
        return OwnRead::Refused;
    const std::uint32_t infoSize = Le32(data);
    const std::int32_t width = static_cast<std::int32_t>(Le32(data + 4));
    const std::int32_t doubledHeight = static_cast<std::int32_t>(Le32(data + 8));
    const unsigned bits = Le16(data + 14);
    const std::uint32_t compression = Le32(data + 16);
    const std::uint32_t coloursUsed = Le32(data + 32);
    // Bounding infoSize by size keeps the later size - pos from wrapping. Headers longer than 40
    // bytes are accepted, and their extra bytes are skipped through pos.
    if (infoSize < kInfoBytes || infoSize > size || compression != 0)
        return OwnRead::Refused;
    // The height counts the colour rows and the AND mask rows.
    if (width <= 0 || doubledHeight <= 0 || doubledHeight % 2 != 0)
        return OwnRead::Refused;
    if (bits != 8 && bits != 24 && bits != 32)
        return OwnRead::Refused;
    const std::uint64_t columns = static_cast<std::uint64_t>(width);
    // A stored height of 64 means 32 colour rows plus 32 mask rows, so half of it is the picture's
    // height.
    const std::uint64_t rows = static_cast<std::uint64_t>(doubledHeight / 2);
    if (const Verdict sides = CheckSides(columns, rows); sides != Verdict::Sound)
        return Refusal(sides);

    std::size_t pos = infoSize;
    const unsigned char* palette = nullptr;
    std::uint64_t paletteCount = 0;
    if (bits == 8) {
        // A count of zero stands for the full 256 colours. Entries take 4 bytes, so the full table
        // needs 1024 bytes before the pixels.
        paletteCount = coloursUsed == 0 ? 256 : coloursUsed;
        if (paletteCount > 256 || paletteCount * 4 > size - pos)
            return OwnRead::Refused;
        palette = data + pos;
        pos += static_cast<std::size_t>(paletteCount) * 4;
    }
    // Rows are padded to a multiple of 4 bytes. At 5 columns and 24 bits: (120 + 31) / 32 * 4 = 16
    // bytes for 15 bytes of pixels.
    const std::uint64_t stride = (columns * bits + 31) / 32 * 4;
    if (stride * rows > size - pos)
        return OwnRead::Refused;

    // 32-bit pixels keep their fourth byte as a fourth channel; 8-bit and 24-bit pictures come out
    // with three.
    const int channels = bits == 32 ? 4 : 3;
    cv::Mat picture(static_cast<int>(rows), static_cast<int>(columns), CV_8UC(channels));
    for (std::uint64_t row = 0; row < rows; ++row) {  // bottom row first
        const unsigned char* src = data + pos + row * stride;
        // Flips the picture upright: with 4 rows, stored row 0 lands in row 3 and stored row 3 in
        // row 0.
        unsigned char* dst = picture.ptr<unsigned char>(static_cast<int>(rows - 1 - row));
        for (std::uint64_t x = 0; x < columns; ++x) {
            if (bits == 8) {
                // The palette may be shorter than 256, so an index is checked against the real
                // count; with 16 colours, index 16 is refused.
                if (src[x] >= paletteCount)
                    return OwnRead::Refused;
                const unsigned char* colour = palette + 4 * std::size_t{src[x]};  // B, G, R, 0
                dst[3 * x] = colour[0];
                dst[3 * x + 1] = colour[1];
                dst[3 * x + 2] = colour[2];
            } else {
                for (int c = 0; c < channels; ++c)
                    dst[channels * x + static_cast<std::uint64_t>(c)] = src[channels * x + static_cast<std::uint64_t>(c)];
            }
        }
    }
    out = picture;
    return OwnRead::Decoded;
}

}  // namespace

// Picks by the sides in the directory, larger area first, then more bits; on a full tie the
// earlier entry stays. From 16x16 at 32 bits, 32x32 at 8 and 32x32 at 32 it returns 2. The caller
// must supply count * 16 readable bytes and a count above zero, since an empty list also returns
// 0.
std::size_t BestIconEntry(const unsigned char* entries, std::size_t count) noexcept
{
    std::size_t best = 0;
    unsigned bestArea = 0, bestBits = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* entry = entries + i * kEntryBytes;
        // A side is stored in one byte, so 0 stands for 256.
        const unsigned width = entry[0] == 0 ? 256 : entry[0];
        const unsigned height = entry[1] == 0 ? 256 : entry[1];
        const unsigned bits = Le16(entry + 6);
        if (i == 0 || width * height > bestArea || (width * height == bestArea && bits > bestBits)) {
            best = i;
            bestArea = width * height;
            bestBits = bits;
        }
    }
    return best;
}

// Checks the directory, chooses one entry and decodes its payload as PNG or BMP according to its
// first bytes. The sides of the result come from the payload and are not compared with the
// directory.
OwnRead ReadIco(const unsigned char* data, std::size_t size, cv::Mat& out)
{
    if (size < kDirectoryBytes || Le16(data) != 0 || Le16(data + 2) != 1)
        return OwnRead::Refused;
    const std::size_t count = Le16(data + 4);
    if (count == 0 || count * kEntryBytes > size - kDirectoryBytes)
        return OwnRead::Refused;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* entry = data + kDirectoryBytes + i * kEntryBytes;
        const std::uint64_t length = Le32(entry + 8), offset = Le32(entry + 12);
        // Comparing length with size - offset avoids a sum that could overflow. Checking all
        // entries here means the chosen one needs no further bounds check, though one bad entry
        // refuses the whole icon.
        if (offset > size || length > size - offset || length == 0)
            return OwnRead::Refused;
    }
    const unsigned char* best = data + kDirectoryBytes + BestIconEntry(data + kDirectoryBytes, count) * kEntryBytes;
    const unsigned char* payload = data + Le32(best + 12);
    const std::size_t length = Le32(best + 8);

    static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (length >= 8 && std::equal(kPng, kPng + 8, payload)) {
        // The PNG is checked before OpenCV sees it, so a refusal costs no decoding.
        if (const Verdict check = CheckPng(payload, length); check != Verdict::Sound)
            return Refusal(check);
        // Wraps the payload as a one-row matrix without copying it. The const_cast is there
        // because the constructor takes a mutable pointer; imdecode only reads.
        const cv::Mat encoded(1, static_cast<int>(length), CV_8UC1, const_cast<unsigned char*>(payload));
        cv::Mat picture = cv::imdecode(encoded, cv::IMREAD_UNCHANGED);
        // IMREAD_UNCHANGED keeps the file's own depth and channels, so 16-bit and two-channel
        // results have to be turned away here. An empty matrix means decoding failed.
        if (picture.empty() || picture.depth() != CV_8U || picture.channels() == 2)
            return OwnRead::Refused;
        out = picture;
        return OwnRead::Decoded;
    }
    return ReadBmpPayload(payload, length, out);
}

bool WriteIco(const cv::Mat& image, Bytes& out)
{
    const cv::Mat bgr = ToBgr(image);
    if (bgr.cols <= 0 || bgr.rows <= 0 || bgr.cols > 256 || bgr.rows > 256)
        return false;  // directory entries hold sides up to 256
    const std::size_t width = static_cast<std::size_t>(bgr.cols);
    const std::size_t height = static_cast<std::size_t>(bgr.rows);
    // Both strides round up to 4 bytes, as the BMP layout requires. At width 5, colour rows take
    // 16 bytes and mask rows 4, so a 5 x 5 icon has a payload of 40 + 20 * 5 = 140 bytes.
    const std::size_t stride = (width * 3 + 3) & ~std::size_t{3};
    const std::size_t maskStride = ((width + 7) / 8 + 3) & ~std::size_t{3};
    const std::size_t payloadBytes = kInfoBytes + (stride + maskStride) * height;

    Bytes file;
    file.reserve(kDirectoryBytes + kEntryBytes + payloadBytes);
    file.insert(file.end(), {0, 0, 1, 0, 1, 0});  // icon, one entry
    file.push_back(static_cast<unsigned char>(width & 0xFF));  // 256 is written as 0
    file.push_back(static_cast<unsigned char>(height & 0xFF));
    file.push_back(0);  // no palette
    file.push_back(0);
    PutLe16(file, 1);   // planes
    PutLe16(file, 24);  // bits a pixel
    // This size is written before the payload exists, so it must equal what is appended below:
    // header, padded colour rows and mask.
    PutLe32(file, static_cast<std::uint32_t>(payloadBytes));
    // The payload starts right after the single entry, at offset 22.
    PutLe32(file, static_cast<std::uint32_t>(kDirectoryBytes + kEntryBytes));

    PutLe32(file, kInfoBytes);
    PutLe32(file, static_cast<std::uint32_t>(width));
    PutLe32(file, static_cast<std::uint32_t>(2 * height));  // colour rows and mask rows
    PutLe16(file, 1);
    PutLe16(file, 24);
    // The fields above fill 16 of the header's 40 bytes, and these 24 complete it.
    file.resize(file.size() + 24, 0);  // uncompressed; size, resolution and colour counts 0

    for (std::size_t row = 0; row < height; ++row) {  // bottom row first
        const unsigned char* line = bgr.ptr<unsigned char>(static_cast<int>(height - 1 - row));
        file.insert(file.end(), line, line + 3 * width);
        // Pads the row to stride with 0 to 3 zero bytes; at width 5 that is one byte.
        file.resize(file.size() + stride - 3 * width, 0);
    }
    file.resize(file.size() + maskStride * height, 0);  // every pixel opaque
    out.swap(file);
    return true;
}

}  // namespace picbase::codec
