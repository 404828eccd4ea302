// Truevision TGA. Reads uncompressed and run-length coded true-colour (24 and
// 32 bits), grey (8 bits) and colour-mapped (8-bit indices into 24- or 32-bit
// entries) pictures in any origin. Writes 24-bit uncompressed, top row first.

#include "CxCodecs.h"

#include <algorithm>

namespace picbase::codec {

// Gives the bytes a reader needs to hold the whole picture, from the 18-byte header alone; 0 when
// even that is short. Uncompressed data give the exact end of the pixels, run-length data an upper
// bound.
std::uint64_t TgaFileBytes(const unsigned char* head, std::size_t size)
{
    if (size < 18)
        return 0;
    // Entry sizes round up to whole bytes, so a 15-bit entry counts as 2.
    const std::uint64_t mapBytes = head[1] == 1 ? std::uint64_t{Le16(head + 5)} * ((head[7] + 7u) / 8) : 0;
    const std::uint64_t header = 18 + head[0] + mapBytes;  // then the identification and the colour map
    const std::uint64_t width = Le16(head + 12), height = Le16(head + 14);
    const unsigned bits = head[16];
    // ReadTga refuses such a picture from its header, so no pixel bytes are asked for.
    if (CheckSides(width, height) != Verdict::Sound || bits % 8 != 0)
        return header;
    // A run-length file may give every pixel a packet of its own.
    const std::uint64_t pixelBytes = bits / 8 + (head[2] >= 9 ? 1 : 0);
    // A run-length file of 100 x 50 pixels at 24 bits, without identification or map, gives 18 +
    // 5000 * 4 = 20018.
    return header + width * height * pixelBytes;
}

// Works in two passes: the pixel values are unpacked in file order, then placed by origin and, if
// mapped, looked up. `out` is set only after both succeed.
OwnRead ReadTga(const unsigned char* data, std::size_t size, cv::Mat& out)
{
    if (size < 18)
        return OwnRead::Refused;
    const unsigned idLength = data[0];
    const unsigned mapType = data[1];
    const unsigned type = data[2];
    const unsigned mapFirst = Le16(data + 3);
    const unsigned mapLength = Le16(data + 5);
    const unsigned mapBits = data[7];
    const unsigned width = Le16(data + 12);
    const unsigned height = Le16(data + 14);
    const unsigned bits = data[16];
    const unsigned descriptor = data[17];

    const bool runLength = type >= 9;
    const unsigned kind = runLength ? type - 8 : type;  // 1 mapped, 2 true colour, 3 grey
    if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11)
        return OwnRead::Refused;
    // True-colour and grey files may carry a map too; it is stepped over. Set top descriptor bits
    // mean interleaved rows, which the placing loop below does not handle.
    if (mapType > 1 || (kind == 1 && mapType != 1) || (descriptor & 0xC0) != 0)
        return OwnRead::Refused;
    if (const Verdict sides = CheckSides(width, height); sides != Verdict::Sound)
        return Refusal(sides);

    unsigned channels = 0;
    switch (kind) {
    case 1:
        if (bits != 8 || (mapBits != 24 && mapBits != 32) || mapLength == 0)
            return OwnRead::Refused;
        // The picture takes its channels from the map entries, so 32-bit entries give four
        // channels.
        channels = mapBits / 8;
        break;
    case 2:
        if (bits != 24 && bits != 32)
            return OwnRead::Refused;
        channels = bits / 8;
        break;
    default:
        if (bits != 8)
            return OwnRead::Refused;
        channels = 1;
        break;
    }
    std::size_t mapBytes = 0;
    if (mapType == 1) {
        // Entries of 15 and 16 bits get here only with unmapped pictures, where just the length of
        // the map matters.
        if (mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32)
            return OwnRead::Refused;
        mapBytes = static_cast<std::size_t>(mapLength) * ((mapBits + 7) / 8);
    }
    const std::size_t mapStart = 18 + std::size_t{idLength};
    // The first test keeps the subtraction in the second from wrapping; together they ensure that
    // `pos` is at most `size`.
    if (mapStart > size || mapBytes > size - mapStart)
        return OwnRead::Refused;
    std::size_t pos = mapStart + mapBytes;

    const std::size_t pixelBytes = bits / 8;
    const std::uint64_t count = std::uint64_t{width} * height;
    const std::uint64_t available = size - pos;
    // Checked before the allocation, so a short file cannot ask for a huge buffer. A packet yields
    // at most 128 pixels: 10 bytes left can never fill more than 1280.
    if (runLength ? count > available * 128 : count * pixelBytes > available)
        return OwnRead::Refused;

    // The pixel values in file order.
    std::vector<unsigned char> values(static_cast<std::size_t>(count) * pixelBytes);
    if (!runLength) {
        std::copy(data + pos, data + pos + values.size(), values.begin());
    } else {
        std::size_t done = 0;
        while (done < values.size()) {
            if (pos >= size)
                return OwnRead::Refused;
            const unsigned header = data[pos++];
            // The low seven bits hold the run less one: 0x83 repeats one pixel 4 times, 0x03 is
            // followed by 4 separate pixels.
            const std::size_t run = (header & 0x7F) + 1;
            // The last packet is cut at the end of the picture. Packets may cross row ends, as the
            // values lie in one flat buffer.
            const std::size_t runBytes = std::min(run * pixelBytes, values.size() - done);
            if (header & 0x80) {
                if (size - pos < pixelBytes)
                    return OwnRead::Refused;
                for (std::size_t i = 0; i < runBytes; ++i)
                    values[done + i] = data[pos + i % pixelBytes];
                pos += pixelBytes;
            } else {
                // The whole packet must be present, even when only part of it is copied.
                if (size - pos < run * pixelBytes)
                    return OwnRead::Refused;
                std::copy(data + pos, data + pos + runBytes, values.begin() + static_cast<std::ptrdiff_t>(done));
                pos += run * pixelBytes;
            }
            done += runBytes;
        }
    }

    cv::Mat picture(static_cast<int>(height), static_cast<int>(width), CV_8UC(static_cast<int>(channels)));
    const bool topFirst = (descriptor & 0x20) != 0;
    const bool rightFirst = (descriptor & 0x10) != 0;
    const unsigned char* map = data + mapStart;
    const std::size_t entryBytes = (mapBits + 7) / 8;
    for (unsigned row = 0; row < height; ++row) {
        // With a bottom origin and a height of 4, file row 0 lands in picture row 3.
        const unsigned y = topFirst ? row : height - 1 - row;
        unsigned char* line = picture.ptr<unsigned char>(static_cast<int>(y));
        const unsigned char* src = values.data() + static_cast<std::size_t>(row) * width * pixelBytes;
        for (unsigned column = 0; column < width; ++column) {
            const unsigned x = rightFirst ? width - 1 - column : column;
            unsigned char* dst = line + static_cast<std::size_t>(x) * channels;
            const unsigned char* value = src + static_cast<std::size_t>(column) * pixelBytes;
            if (kind == 1) {
                // Indices count from `mapFirst`: with 16 and a length of 32, values 16 to 47 are
                // valid and 20 takes entry 4. The first comparison keeps the subtraction from
                // wrapping.
                if (*value < mapFirst || *value - mapFirst >= mapLength)
                    return OwnRead::Refused;
                const unsigned char* entry = map + (*value - mapFirst) * entryBytes;
                for (unsigned c = 0; c < channels; ++c)
                    dst[c] = entry[c];
            } else {
                for (unsigned c = 0; c < channels; ++c)
                    dst[c] = value[c];
            }
        }
    }
    out = picture;
    return OwnRead::Decoded;
}

// Leaves `out` untouched on failure; an alpha channel is not written.
bool WriteTga(const cv::Mat& image, Bytes& out)
{
    const cv::Mat bgr = ToBgr(image);
    // The header stores each side in 16 bits.
    if (bgr.cols <= 0 || bgr.rows <= 0 || bgr.cols > 0xFFFF || bgr.rows > 0xFFFF)
        return false;
    const std::size_t rowBytes = static_cast<std::size_t>(bgr.cols) * 3;
    Bytes file;
    file.reserve(18 + rowBytes * static_cast<std::size_t>(bgr.rows));
    file.insert(file.end(), {0, 0, 2, 0, 0, 0, 0, 0});  // no id, no colour map, true colour
    PutLe16(file, 0);  // origin
    PutLe16(file, 0);
    PutLe16(file, static_cast<unsigned>(bgr.cols));
    PutLe16(file, static_cast<unsigned>(bgr.rows));
    file.push_back(24);
    // Matches the row order of the matrix, so the rows below go out without flipping.
    file.push_back(0x20);  // top-left origin
    for (int y = 0; y < bgr.rows; ++y) {
        // Copied row by row because a matrix may have gaps between its rows, while the file has
        // none.
        const unsigned char* row = bgr.ptr<unsigned char>(y);
        file.insert(file.end(), row, row + rowBytes);
    }
    out.swap(file);
    return true;
}

}  // namespace picbase::codec
