// The bitmap variants decoded here rather than by OpenCV: run-length coded
// 8-bit and 4-bit pictures (either row order) and OS/2 1.x pictures (12-byte
// header, 1, 4, 8 or 24 bits). Every other bitmap is left to OpenCV.
//
// Run-length streams: a run past the end of its row is clipped there (writers
// that code whole groups of pixels run past the width); skipped pixels take
// palette entry 0. A stream that places a pixel below the last row, moves
// past the picture with a delta or ends before every row is done gives no
// picture.

#include "CxCodecs.h"

#include <algorithm>
#include <array>

namespace picbase::codec {

namespace {

struct Palette {
    std::array<cv::Vec3b, 256> colours{};  // B, G, R; entries past the file's count stay black
    bool grey = true;
};

// Reads `count` entries of `entryBytes` bytes (B, G, R first) at `at`.
Palette ReadPalette(const unsigned char* at, unsigned count, unsigned entryBytes)
{
    Palette palette;
    for (unsigned i = 0; i < count; ++i) {
        const unsigned char* e = at + std::size_t{i} * entryBytes;
        palette.colours[i] = cv::Vec3b(e[0], e[1], e[2]);
        if (e[0] != e[1] || e[1] != e[2])
            palette.grey = false;
    }
    return palette;
}

// The picture of palette indices, `topDown` when the first stored row is the
// top row.
void Paint(const std::vector<unsigned char>& indices, unsigned width, unsigned height, bool topDown,
           const Palette& palette, cv::Mat& out)
{
    cv::Mat picture(static_cast<int>(height), static_cast<int>(width), palette.grey ? CV_8UC1 : CV_8UC3);
    for (unsigned row = 0; row < height; ++row) {
        const unsigned y = topDown ? row : height - 1 - row;
        const unsigned char* index = indices.data() + std::size_t{row} * width;
        if (palette.grey) {
            unsigned char* target = picture.ptr<unsigned char>(static_cast<int>(y));
            for (unsigned x = 0; x < width; ++x)
                target[x] = palette.colours[index[x]][0];
        } else {
            cv::Vec3b* target = picture.ptr<cv::Vec3b>(static_cast<int>(y));
            for (unsigned x = 0; x < width; ++x)
                target[x] = palette.colours[index[x]];
        }
    }
    out = picture;
}

// Decodes a run-length stream of `bits` (8 or 4) bits a pixel into palette
// indices (a width x height buffer of zeros), first stored row first; with
// no buffer it only checks the stream. False for a malformed stream.
bool DecodeRunLength(const unsigned char* data, std::size_t size, std::size_t pos, unsigned width, unsigned height,
                     unsigned bits, unsigned char* indices)
{
    unsigned x = 0;  // never more than width: pixels past the row end are dropped
    unsigned y = 0;  // never more than height
    const auto put = [&](unsigned char index) {
        if (x < width) {
            if (indices != nullptr)
                indices[std::size_t{y} * width + x] = index;
            ++x;
        }
    };
    for (;;) {
        if (size - pos < 2)
            return y == height;  // the data may end once every row is done
        const unsigned count = data[pos];
        const unsigned code = data[pos + 1];
        pos += 2;
        if (count > 0) {  // a run of one value (8 bits) or of two alternating values (4 bits)
            if (y >= height)
                return false;
            for (unsigned k = 0; k < count && x < width; ++k)
                put(bits == 8 ? static_cast<unsigned char>(code)
                              : static_cast<unsigned char>(k % 2 == 0 ? code >> 4 : code & 0x0F));
            continue;
        }
        if (code == 0) {  // end of line
            x = 0;
            if (++y > height)
                return false;
        } else if (code == 1) {  // end of bitmap
            return true;
        } else if (code == 2) {  // delta: move right and to later rows
            if (size - pos < 2)
                return false;
            const unsigned dx = data[pos];
            const unsigned dy = data[pos + 1];
            pos += 2;
            if (dx > width - x || dy > height - y)
                return false;
            x += dx;
            y += dy;
        } else {  // `code` literal indices, padded to a 16-bit boundary
            const std::size_t bytes = bits == 8 ? code : (code + 1) / 2;
            const std::size_t padded = (bytes + 1) & ~std::size_t{1};
            if (padded > size - pos || y >= height)
                return false;
            for (unsigned k = 0; k < code && x < width; ++k) {
                const unsigned char byte = data[pos + (bits == 8 ? k : k / 2)];
                put(bits == 8 ? byte : static_cast<unsigned char>(k % 2 == 0 ? byte >> 4 : byte & 0x0F));
            }
            pos += padded;
        }
    }
}

// Uncompressed rows of 1, 4 or 8 bits into palette indices, first stored row first.
void UnpackIndices(const unsigned char* pixels, std::size_t stride, unsigned width, unsigned height, unsigned bits,
                   std::vector<unsigned char>& indices)
{
    indices.resize(std::size_t{width} * height);
    const unsigned perByte = 8 / bits;
    const unsigned mask = (1u << bits) - 1;
    for (unsigned row = 0; row < height; ++row) {
        const unsigned char* source = pixels + row * stride;
        unsigned char* target = indices.data() + std::size_t{row} * width;
        for (unsigned x = 0; x < width; ++x) {
            const unsigned shift = 8 - bits * (x % perByte + 1);
            target[x] = static_cast<unsigned char>((source[x / perByte] >> shift) & mask);
        }
    }
}

}  // namespace

bool IsBmpVariant(const unsigned char* data, std::size_t size) noexcept
{
    if (size < 18 || data[0] != 'B' || data[1] != 'M')
        return false;
    const std::uint32_t infoSize = Le32(data + 14);
    if (infoSize == 12)
        return true;  // OS/2 1.x
    if (infoSize < 40 || size < 34)
        return false;
    const std::uint32_t compression = Le32(data + 30);
    return compression == 1 || compression == 2;  // run-length, 8 and 4 bits
}

std::uint64_t BmpFileBytes(const unsigned char* head, std::size_t size)
{
    if (size < 26 || head[0] != 'B' || head[1] != 'M')
        return 0;
    const bool os2 = Le32(head + 14) == 12;
    if (!os2 && size < 34)
        return 0;
    const std::int64_t width = os2 ? Le16(head + 18) : static_cast<std::int32_t>(Le32(head + 18));
    const std::int64_t height = os2 ? Le16(head + 20) : static_cast<std::int32_t>(Le32(head + 22));
    const unsigned bits = Le16(head + (os2 ? 24 : 28));
    const std::uint32_t compression = os2 ? 0 : Le32(head + 30);
    const std::uint64_t rows = static_cast<std::uint64_t>(height < 0 ? -height : height);
    if (width < 0 || CheckSides(static_cast<std::uint64_t>(width), rows) != Verdict::Sound)
        return kHeaderRoom;
    const std::uint64_t columns = static_cast<std::uint64_t>(width);
    // Run-length codes take at most four bytes a pixel (a delta of one
    // pixel), and an end of line a row.
    if (compression == 1 || compression == 2)
        return kHeaderRoom + 4 * columns * rows + 2 * rows + 2;
    const bool known = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    return kHeaderRoom + (columns * (known ? bits : 32) + 31) / 32 * 4 * rows;
}

OwnRead ReadBmpVariant(const unsigned char* data, std::size_t size, cv::Mat& out)
{
    if (!IsBmpVariant(data, size))
        return OwnRead::NotOurs;
    const std::uint64_t infoSize = Le32(data + 14);
    const bool os2 = infoSize == 12;
    const std::uint32_t compression = os2 ? 0 : Le32(data + 30);

    // From here on the file is ours: anything wrong gives no picture.
    if (14 + infoSize > size)
        return OwnRead::Refused;
    const std::uint64_t pixelOffset = Le32(data + 10);
    if (pixelOffset < 14 + infoSize || pixelOffset > size)
        return OwnRead::Refused;
    std::int64_t width = 0;
    std::int64_t height = 0;
    unsigned bits = 0;
    std::uint64_t coloursUsed = 0;
    if (os2) {
        width = Le16(data + 18);
        height = Le16(data + 20);
        bits = Le16(data + 24);
        if (bits != 1 && bits != 4 && bits != 8 && bits != 24)
            return OwnRead::Refused;
    } else {
        width = static_cast<std::int32_t>(Le32(data + 18));
        height = static_cast<std::int32_t>(Le32(data + 22));
        bits = Le16(data + 28);
        if (bits != (compression == 1 ? 8u : 4u))
            return OwnRead::Refused;
        coloursUsed = Le32(data + 46);  // within the 40-byte header checked above
    }
    const bool topDown = height < 0;
    const std::uint64_t rows = static_cast<std::uint64_t>(topDown ? -height : height);
    if (width < 0)
        return OwnRead::Refused;
    if (const Verdict sides = CheckSides(static_cast<std::uint64_t>(width), rows); sides != Verdict::Sound)
        return Refusal(sides);
    const unsigned w = static_cast<unsigned>(width);
    const unsigned h = static_cast<unsigned>(rows);

    if (bits == 24) {  // OS/2 true colour: B, G, R rows, bottom row first
        const std::size_t stride = (std::size_t{w} * 24 + 31) / 32 * 4;
        if (stride * h > size - pixelOffset)
            return OwnRead::Refused;
        cv::Mat picture(static_cast<int>(h), static_cast<int>(w), CV_8UC3);
        for (unsigned row = 0; row < h; ++row) {
            const unsigned char* source = data + pixelOffset + row * stride;
            std::copy(source, source + std::size_t{w} * 3, picture.ptr<unsigned char>(static_cast<int>(h - 1 - row)));
        }
        out = picture;
        return OwnRead::Decoded;
    }

    // The palette lies between the header and the pixels; a count that does
    // not fit there is refused, OS/2's implied full palette may be shorter.
    const unsigned entryBytes = os2 ? 3 : 4;
    const std::uint64_t paletteStart = 14 + infoSize;
    const std::uint64_t room = (pixelOffset - paletteStart) / entryBytes;
    const std::uint64_t full = std::uint64_t{1} << bits;
    std::uint64_t count = full;
    if (os2) {
        count = std::min(full, room);
    } else if (coloursUsed != 0) {
        if (coloursUsed > full || coloursUsed > room)
            return OwnRead::Refused;
        count = coloursUsed;
    } else if (count > room) {
        return OwnRead::Refused;
    }
    if (count == 0)
        return OwnRead::Refused;
    const Palette palette = ReadPalette(data + paletteStart, static_cast<unsigned>(count), entryBytes);

    std::vector<unsigned char> indices;
    if (os2) {
        const std::size_t stride = (std::size_t{w} * bits + 31) / 32 * 4;
        if (stride * h > size - pixelOffset)
            return OwnRead::Refused;
        UnpackIndices(data + pixelOffset, stride, w, h, bits, indices);
    } else {
        // The stream is checked before the picture is made: a malformed file
        // costs no memory.
        const std::size_t start = static_cast<std::size_t>(pixelOffset);
        if (!DecodeRunLength(data, size, start, w, h, bits, nullptr))
            return OwnRead::Refused;
        indices.assign(std::size_t{w} * h, 0);
        DecodeRunLength(data, size, start, w, h, bits, indices.data());
    }
    Paint(indices, w, h, topDown, palette, out);
    return OwnRead::Decoded;
}

}  // namespace picbase::codec
