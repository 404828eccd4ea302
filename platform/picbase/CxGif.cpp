// GIF through giflib: the first frame of a file through its colour map, and
// a single-frame writer with the picture's exact colours.

#include "CxCodecs.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace picbase::codec {
namespace {

// An LZW code takes at least two bits and stands for at most 4096 pixels.
constexpr std::uint64_t kMaxPixelsPerByte = 4 * 4096;

// Read cursor passed to giflib as its user data. It borrows the caller's bytes, and pos stays at
// or below size, so size minus pos is always the unread remainder.
struct MemoryInput {
    const unsigned char* data;
    std::size_t size;
    std::size_t pos;
};

// Input callback for DGifOpen. Near the end it copies what is left and returns that smaller count,
// which giflib takes as a failed read; with 4 bytes left, a request for 10 returns 4.
int ReadBytes(GifFileType* gif, GifByteType* buffer, int length)
{
    auto* in = static_cast<MemoryInput*>(gif->UserData);
    if (length <= 0)
        return 0;
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(length), in->size - in->pos);
    std::memcpy(buffer, in->data + in->pos, count);
    in->pos += count;
    return static_cast<int>(count);
}

// Output callback for EGifOpen, appending to the Bytes behind UserData. Growing the vector can
// throw, and an exception must not travel through giflib's C frames, so it becomes a count of 0,
// which giflib treats as a write error.
int WriteBytes(GifFileType* gif, const GifByteType* buffer, int length)
{
    auto* out = static_cast<Bytes*>(gif->UserData);
    if (length < 0)
        return 0;
    try {
        out->insert(out->end(), buffer, buffer + length);
    } catch (...) {
        return 0;
    }
    return length;
}

// Lets unique_ptr close the decoder on each early return of ReadGif. The close result is dropped
// because the picture is settled by then.
struct DecoderCloser {
    void operator()(GifFileType* gif) const noexcept
    {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

// Skips the data sub-blocks of the current image.
bool SkipImageData(GifFileType* gif)
{
    int codeSize = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(gif, &codeSize, &block) == GIF_ERROR)
        return false;
    // giflib hands back a null block at the zero-length sub-block that ends the data, so the loop
    // leaves the stream at the next record.
    while (block != nullptr)
        if (DGifGetCodeNext(gif, &block) == GIF_ERROR)
            return false;
    return true;
}

// Consumes an extension without interpreting it, so delays and transparent indices have no effect
// on the decoded picture. A null block marks the end, as in SkipImageData.
bool SkipExtension(GifFileType* gif)
{
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
        return false;
    while (block != nullptr)
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
            return false;
    return true;
}

}  // namespace

// Walks the records up to the trailer, decoding the first image and stepping over the rest. Damage
// after the first frame still refuses the file, and out is assigned only on success.
OwnRead ReadGif(const unsigned char* data, std::size_t size, cv::Mat& out)
{
    if (size < 6 || (std::memcmp(data, "GIF87a", 6) != 0 && std::memcmp(data, "GIF89a", 6) != 0))
        return OwnRead::Refused;
    MemoryInput input{data, size, 0};
    int error = 0;
    std::unique_ptr<GifFileType, DecoderCloser> gif(DGifOpen(&input, ReadBytes, &error));
    if (!gif)
        return OwnRead::Refused;

    // Doubles as the "first frame done" flag: it stays empty until an image has been decoded.
    cv::Mat picture;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR)
            return OwnRead::Refused;
        if (record == TERMINATE_RECORD_TYPE)
            break;
        if (record == EXTENSION_RECORD_TYPE) {
            if (!SkipExtension(gif.get()))
                return OwnRead::Refused;
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE)
            return OwnRead::Refused;
        if (DGifGetImageDesc(gif.get()) == GIF_ERROR)
            return OwnRead::Refused;
        if (!picture.empty()) {
            if (!SkipImageData(gif.get()))  // later frames are only checked
                return OwnRead::Refused;
            continue;
        }

        const GifImageDesc& desc = gif->Image;
        // A frame's own colour map takes precedence over the screen's shared one. Both belong to
        // the gif handle, so the pointer is used only within this pass of the loop.
        const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
        if (map == nullptr || map->Colors == nullptr || desc.Width <= 0 || desc.Height <= 0)
            return OwnRead::Refused;
        const std::uint64_t width = static_cast<std::uint64_t>(desc.Width);
        const std::uint64_t height = static_cast<std::uint64_t>(desc.Height);
        if (const Verdict sides = CheckSides(width, height); sides != Verdict::Sound)
            return Refusal(sides);
        // Bounds the allocation by the input still unread, before any pixel memory is taken. With
        // 10 bytes left the limit is 163840 pixels: 400 x 400 goes on, 500 x 500 is refused.
        if (width * height > (size - input.pos) * kMaxPixelsPerByte)
            return OwnRead::Refused;

        cv::Mat indices(desc.Height, desc.Width, CV_8UC1);
        if (desc.Interlace) {
            // Interlaced rows arrive in four passes. For 10 rows the order is 0, 8, then 4, then
            // 2, 6, then 1, 3, 5, 7, 9, so each decoded line goes straight to its final row.
            static const int kStart[4] = {0, 4, 2, 1};
            static const int kStep[4] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (int y = kStart[pass]; y < desc.Height; y += kStep[pass])
                    if (DGifGetLine(gif.get(), indices.ptr<GifPixelType>(y), desc.Width) == GIF_ERROR)
                        return OwnRead::Refused;
        } else {
            for (int y = 0; y < desc.Height; ++y)
                if (DGifGetLine(gif.get(), indices.ptr<GifPixelType>(y), desc.Width) == GIF_ERROR)
                    return OwnRead::Refused;
        }

        picture.create(desc.Height, desc.Width, CV_8UC3);
        for (int y = 0; y < desc.Height; ++y) {
            const unsigned char* index = indices.ptr<unsigned char>(y);
            unsigned char* bgr = picture.ptr<unsigned char>(y);
            for (int x = 0; x < desc.Width; ++x) {
                // A pixel can hold an index beyond a short colour map; with 4 colours, index 4
                // would read past the table.
                if (index[x] >= map->ColorCount)
                    return OwnRead::Refused;
                const GifColorType& colour = map->Colors[index[x]];
                bgr[3 * x] = colour.Blue;
                bgr[3 * x + 1] = colour.Green;
                bgr[3 * x + 2] = colour.Red;
            }
        }
    }
    if (picture.empty())
        return OwnRead::Refused;
    out = picture;
    return OwnRead::Decoded;
}

namespace {

struct EncoderCloser {
    void operator()(GifFileType* gif) const noexcept
    {
        int error = 0;
        EGifCloseFile(gif, &error);
    }
};

struct MapFree {
    void operator()(ColorMapObject* map) const noexcept { GifFreeMapObject(map); }
};

}  // namespace

bool WriteGif(const cv::Mat& image, Bytes& out)
{
    const cv::Mat bgr = ToBgr(image);
    if (bgr.cols <= 0 || bgr.rows <= 0 || bgr.cols > 0xFFFF || bgr.rows > 0xFFFF)
        return false;

    // The exact palette, in order of first appearance.
    std::unordered_map<std::uint32_t, unsigned char> indexOf;
    // Room for more than the 256 entries the map can reach, so it does not rehash while filling.
    indexOf.reserve(512);
    GifColorType colours[256] = {};
    int colourCount = 0;
    cv::Mat indices(bgr.rows, bgr.cols, CV_8UC1);
    // Real keys use 24 bits, so this start value matches none of them and the first pixel always
    // goes through the lookup.
    std::uint32_t lastKey = 0xFFFFFFFFu;  // neighbours often share a colour
    unsigned char lastIndex = 0;
    for (int y = 0; y < bgr.rows; ++y) {
        const unsigned char* p = bgr.ptr<unsigned char>(y);
        unsigned char* index = indices.ptr<unsigned char>(y);
        for (int x = 0; x < bgr.cols; ++x, p += 3) {
            // Packs blue into the low byte, then green, then red: B 10, G 20, R 30 gives 0x1E140A.
            const std::uint32_t key = p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16);
            if (key != lastKey) {
                auto found = indexOf.find(key);
                if (found == indexOf.end()) {
                    if (colourCount == 256)
                        return false;  // GIF holds at most 256 colours
                    // The slot is filled before colourCount is raised below, so the stored index
                    // and the palette position agree. GifColorType takes red first, hence the
                    // reversed bytes.
                    colours[colourCount] = GifColorType{p[2], p[1], p[0]};
                    found = indexOf.emplace(key, static_cast<unsigned char>(colourCount++)).first;
                }
                lastKey = key;
                lastIndex = found->second;
            }
            index[x] = lastIndex;
        }
    }
    // giflib wants a map size that is a power of two. Five colours give 3 bits and 8 entries, the
    // spare ones staying black from the zeroed array; a single colour still gets 2 entries.
    int bits = 1;
    while ((1 << bits) < colourCount)
        ++bits;
    std::unique_ptr<ColorMapObject, MapFree> map(GifMakeMapObject(1 << bits, colours));
    if (!map)
        return false;

    // Declared before the encoder handle so that it is destroyed after it: on an early return the
    // closer may still write through WriteBytes into this buffer.
    Bytes encoded;
    int error = 0;
    std::unique_ptr<GifFileType, EncoderCloser> gif(EGifOpen(&encoded, WriteBytes, &error));
    if (!gif)
        return false;
    if (EGifPutScreenDesc(gif.get(), bgr.cols, bgr.rows, 8, 0, map.get()) == GIF_ERROR)
        return false;
    // The null map makes the frame use the screen's colour map, set just above. The screen
    // descriptor has to be written first, then the image descriptor, then the lines.
    if (EGifPutImageDesc(gif.get(), 0, 0, bgr.cols, bgr.rows, false, nullptr) == GIF_ERROR)
        return false;
    for (int y = 0; y < bgr.rows; ++y)
        if (EGifPutLine(gif.get(), indices.ptr<GifPixelType>(y), bgr.cols) == GIF_ERROR)
            return false;
    // Closed by hand because the final write can fail and the deleter would hide that. release()
    // gives up ownership first, so the handle is not closed twice.
    const int closed = EGifCloseFile(gif.release(), &error);  // writes the trailer and frees
    if (closed == GIF_ERROR)
        return false;
    // The caller's buffer changes only here, once the whole file has been written.
    out.swap(encoded);
    return true;
}

}  // namespace picbase::codec
