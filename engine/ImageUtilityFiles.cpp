// ImageUtility: file names and formats, blob cut-outs and grey-plane copies.

#include "ImageUtility.h"

#include "BlobSetOps.h"
#include "CxImage.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

// Extensions the codec knows, with their format numbers.
struct FormatName {
    std::string_view name;
    int format;
};
// Several names may share one format number, as jpg and jpeg do. All names are in lower case and
// without a dot, and the lookup compares them exactly, so a new entry must follow the same form.
constexpr FormatName kFormats[] = {
    {"bmp", CxFormat::Bmp},  {"gif", CxFormat::Gif},  {"jpg", CxFormat::Jpg},
    {"jpeg", CxFormat::Jpg}, {"png", CxFormat::Png},  {"ico", CxFormat::Ico},
    {"tif", CxFormat::Tif},  {"tiff", CxFormat::Tif}, {"tga", CxFormat::Tga},
    {"pcx", CxFormat::Pcx},  {"wbmp", CxFormat::Wbmp}, {"wmf", CxFormat::Wmf},
    {"emf", CxFormat::Wmf},  {"jp2", CxFormat::Jp2},  {"j2k", CxFormat::Jp2},
    {"jpc", CxFormat::Jpc},  {"j2c", CxFormat::Jpc},  {"pgx", CxFormat::Pgx},
    {"pnm", CxFormat::Pnm},  {"pgm", CxFormat::Pnm},  {"ppm", CxFormat::Pnm},
    {"ras", CxFormat::Ras},
};

// Searches the table from the top and returns the first entry that matches in length and in each
// character. Case counts: "jpg" is found, while "JPG" and ".jpg" give Unknown. The template serves
// narrow and wide text from the one narrow table by widening each table character.
template <class Char>
int LookUpFormat(std::basic_string_view<Char> extension) noexcept
{
    for (const FormatName& entry : kFormats) {
        // Equal lengths keep the index below inside both texts, and let an empty extension fall
        // through to Unknown.
        if (entry.name.size() != extension.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; i < extension.size() && same; ++i)
            same = extension[i] == static_cast<Char>(entry.name[i]);
        if (same)
            return entry.format;
    }
    return CxFormat::Unknown;
}

// Returns what follows the last dot of the whole path, without the dot: "a.tar.gz" gives "gz". No
// dot, or a dot at the end, gives an empty text. Folder names are not set apart, so "dir.x/file"
// gives "x/file".
template <class Char>
std::basic_string<Char> TextAfterLastDot(const std::basic_string<Char>& path) noexcept
{
    const std::size_t dot = path.rfind(static_cast<Char>('.'));
    if (dot == std::basic_string<Char>::npos)
        return {};
    // The copy may need memory. Since the function is noexcept, an escaping exception would end
    // the program, so a failed copy comes back as an empty text, just like a missing extension.
    try {
        return path.substr(dot + 1);
    } catch (...) {
        return {};
    }
}

// Shared check of the three plane copies below. The stride is in bytes and must hold a full row:
// 10 pixels of 24 bits need at least 30. It belongs to the source in two callers and to the
// destination in ExpandGreyPixels. Buffer lengths can't be checked here and remain the caller's
// duty.
bool ValidPlane(const void* source, const void* destination, int width, int height, int stride,
                int bitsPerPixel) noexcept
{
    if (source == nullptr || destination == nullptr || width < 1 || height < 1 ||
        bitsPerPixel < 8 || bitsPerPixel % 8 != 0)
        return false;
    // The product is taken in 64 bits so that a huge width can't overflow and pass. A zero or
    // negative stride fails here too.
    return static_cast<std::int64_t>(width) * (bitsPerPixel / 8) <= stride;
}

// A blob located in its set's label map and in the root image.
struct BlobPixels {
    const unsigned short* map = nullptr;  // map row 0
    std::ptrdiff_t mapStride = 0;
    const unsigned char* grey = nullptr;  // grey of map position (0, 0)
    std::ptrdiff_t greyStride = 0;
    // Both ends of the box are inclusive, and its coordinates count from the label map's corner,
    // not the root image's.
    veyra::detail::BlobBox box{};
    unsigned short label = 0;

    // Both row functions take a y of the label map, and the same x then indexes either row,
    // because grey already includes the set's origin.
    const unsigned short* MapRow(int y) const noexcept { return map + mapStride * y; }
    const unsigned char* GreyRow(int y) const noexcept { return grey + greyStride * y; }
};

// Checks everything the pixel loops of the callers rely on, then fills out. The contents of out
// may be used only after a true result.
bool LocateBlob(const _BLOBANALYSIS_TAG* set, const _BLOBBASICFEATURE_TAG* basic, int index,
                const _IMAGE_ROI_TAG* root, BlobPixels& out) noexcept
{
    if (set == nullptr || basic == nullptr || root == nullptr || set->LabelMap == nullptr ||
        root->Data == nullptr)
        return false;
    // The index is checked before basic[index] is read further down.
    if (set->Width < 1 || set->Height < 1 || index < 0 || index >= set->BlobCount)
        return false;
    // Only an image without parent or offset is accepted, because the code below takes Data as
    // pixel (0, 0) and Width as the distance between rows.
    if (root->Parent != nullptr || root->OffsetX != 0 || root->OffsetY != 0 || root->Width < 1 ||
        root->Height < 1)
        return false;
    // The whole label map must lie inside the root image. An origin of 600 with a map width of 100
    // reaches 700 and is refused for a root 640 wide. The sums are in 64 bits so they can't wrap.
    if (set->OriginX < 0 || set->OriginY < 0 ||
        static_cast<std::int64_t>(set->OriginX) + set->Width > root->Width ||
        static_cast<std::int64_t>(set->OriginY) + set->Height > root->Height)
        return false;
    if (!veyra::detail::ReadBlobBox(basic[index], set->Width, set->Height, out.box))
        return false;
    out.map = set->LabelMap;
    out.mapStride = set->Width;
    out.greyStride = root->Width;
    // With origin (10, 5) and a root 640 wide, map position (0, 0) is byte 5 * 640 + 10 = 3210.
    out.grey = root->Data + static_cast<std::ptrdiff_t>(set->OriginY) * root->Width + set->OriginX;
    // Labels in the map start at 1 for blob index 0.
    out.label = static_cast<unsigned short>(index + 1);
    return true;
}

}  // namespace

std::string ImageUtility::FileExtension(const std::string& path) const noexcept
{
    return TextAfterLastDot(path);
}

std::wstring ImageUtility::FileExtension(const std::wstring& path) const noexcept
{
    return TextAfterLastDot(path);
}

int ImageUtility::FormatFromExtension(const std::string& extension) const noexcept
{
    return LookUpFormat<char>(extension);
}

int ImageUtility::FormatFromExtension(const std::wstring& extension) const noexcept
{
    return LookUpFormat<wchar_t>(extension);
}

// Scans the box row by row from its top left and returns the grey of the first pixel with the
// blob's label. Greys are 0 to 255, so -1 stays free for bad input or a blob with no pixel in its
// box.
int ImageUtility::BlobFirstGray(const _BLOBANALYSIS_TAG* set, const _BLOBBASICFEATURE_TAG* basic,
                                int index, const _IMAGE_ROI_TAG* root) const noexcept
{
    BlobPixels blob;
    if (!LocateBlob(set, basic, index, root, blob))
        return -1;
    for (int y = blob.box.minY; y <= blob.box.maxY; ++y) {
        const unsigned short* labels = blob.MapRow(y);
        for (int x = blob.box.minX; x <= blob.box.maxX; ++x)
            if (labels[x] == blob.label)
                return blob.GreyRow(y)[x];
    }
    return -1;
}

int ImageUtility::BlobPolarity(const _BLOBANALYSIS_TAG* set, const _BLOBBASICFEATURE_TAG* basic,
                               int index, const _IMAGE_ROI_TAG* root) const noexcept
{
    BlobPixels blob;
    if (!LocateBlob(set, basic, index, root, blob))
        return -1;
    // Integer sums: "mean >= 128" is then exact for blobs of any size.
    std::uint64_t sum = 0;
    std::uint64_t count = 0;
    for (int y = blob.box.minY; y <= blob.box.maxY; ++y) {
        const unsigned short* labels = blob.MapRow(y);
        const unsigned char* grey = blob.GreyRow(y);
        for (int x = blob.box.minX; x <= blob.box.maxX; ++x) {
            // The box can also cover background and parts of other blobs; only the label tells
            // which pixels belong to this one.
            if (labels[x] == blob.label) {
                sum += grey[x];
                ++count;
            }
        }
    }
    // Without this test an empty blob would compare 0 >= 0 and be reported as 255.
    if (count == 0)
        return -1;
    // Comparing with 128 * count avoids a rounding division. Greys 127 and 128 sum to 255, below
    // 256, and give 0; adding a 129 makes 384 against 384 and gives 255.
    return sum >= 128 * count ? 255 : 0;
}

// Cuts the blob out into a packed grey buffer with a plain background, expands that to 24 bits and
// lets the codec write it. False covers refused input, lack of memory and a failed save alike.
bool ImageUtility::SaveBlobCrop(unsigned char value, const std::string& path, int format,
                                const _BLOBANALYSIS_TAG* set, const _BLOBBASICFEATURE_TAG* basic,
                                int index, const _IMAGE_ROI_TAG* root) const noexcept
{
    constexpr int kMargin = 3;
    // A name with a NUL in it would name another file.
    if (path.empty() || path.find('\0') != std::string::npos || format < static_cast<int>(CxFormat::Bmp) ||
        format > static_cast<int>(CxFormat::Ras))
        return false;
    BlobPixels blob;
    if (!LocateBlob(set, basic, index, root, blob))
        return false;
    const std::int64_t boxWidth = static_cast<std::int64_t>(blob.box.maxX) - blob.box.minX + 1;
    const std::int64_t boxHeight = static_cast<std::int64_t>(blob.box.maxY) - blob.box.minY + 1;
    // The margin is added on both sides: a box from 5 to 14 is 10 wide and becomes 16.
    const std::int64_t width = boxWidth + 2 * kMargin;
    const std::int64_t height = boxHeight + 2 * kMargin;
    // Three bytes per pixel must fit an int, since ExpandGreyPixels takes its sizes and stride as
    // int.
    if (3 * width > INT_MAX || height > INT_MAX)
        return false;
    try {
        const auto w = static_cast<std::size_t>(width);
        // The background is the complement of value, so 255 gives black. Pixels in the box that
        // carry another label keep this background as well.
        std::vector<unsigned char> grey(w * static_cast<std::size_t>(height),
                                        static_cast<unsigned char>(255 - value));
        for (int y = blob.box.minY; y <= blob.box.maxY; ++y) {
            const unsigned short* labels = blob.MapRow(y);
            const unsigned char* source = blob.GreyRow(y);
            // Points at the crop's column for minX, so the loop subtracts minX from x. Row minY
            // lands on crop row 3, below the margin.
            unsigned char* out =
                grey.data() + w * static_cast<std::size_t>(kMargin + y - blob.box.minY) + kMargin;
            for (int x = blob.box.minX; x <= blob.box.maxX; ++x)
                if (labels[x] == blob.label)
                    out[x - blob.box.minX] = source[x];
        }
        CxImage picture(static_cast<unsigned>(width), static_cast<unsigned>(height), 24, 0);
        unsigned char* bits = picture.GetBits(0);
        // The stride comes from the picture because CxImage pads rows to four bytes: 17 pixels
        // take 51 bytes, but the row is 52 long.
        if (bits == nullptr || picture.GetBpp() != 24 || picture.GetEffWidth() > INT_MAX ||
            !ExpandGreyPixels(grey.data(), static_cast<int>(width), static_cast<int>(height),
                              static_cast<int>(picture.GetEffWidth()), bits, 24))
            return false;
        return picture.Save(path.c_str(), static_cast<unsigned>(format));
    } catch (...) {
        return false;
    }
}

// Keeps the first byte of each pixel and writes rows without gaps, so destination needs width *
// height bytes. At 32 bits, source bytes 0, 4, 8 and so on are taken.
bool ImageUtility::ExtractFirstChannel(const unsigned char* source, int width, int height,
                                       int stride, unsigned char* destination,
                                       int bitsPerPixel) const noexcept
{
    if (!ValidPlane(source, destination, width, height, stride, bitsPerPixel))
        return false;
    const std::size_t step = static_cast<std::size_t>(bitsPerPixel / 8);
    const auto w = static_cast<std::size_t>(width);
    for (int y = 0; y < height; ++y) {
        const unsigned char* in = source + static_cast<std::ptrdiff_t>(stride) * y;
        unsigned char* out = destination + w * static_cast<std::size_t>(y);
        // One-byte pixels can be copied a row at a time; memcpy requires that source and
        // destination don't overlap.
        if (step == 1) {
            std::memcpy(out, in, w);
            continue;
        }
        for (std::size_t x = 0; x < w; ++x)
            out[x] = in[x * step];
    }
    return true;
}

// Closes the gaps between rows: with stride 12 and width 10, row 2 moves from byte 24 to byte 20.
bool ImageUtility::CopyGreyRows(const unsigned char* source, int stride, int width, int height,
                                unsigned char* destination) const noexcept
{
    if (!ValidPlane(source, destination, width, height, stride, 8))
        return false;
    const auto w = static_cast<std::size_t>(width);
    for (int y = 0; y < height; ++y)
        std::memcpy(destination + w * static_cast<std::size_t>(y),
                    source + static_cast<std::ptrdiff_t>(stride) * y, w);
    return true;
}

// The reverse direction of ExtractFirstChannel: the grey rows are packed and the stride is the
// destination's. Bytes between the end of a row's pixels and the next row are left as they were.
bool ImageUtility::ExpandGreyPixels(const unsigned char* grey, int width, int height, int stride,
                                    unsigned char* destination, int bitsPerPixel) const noexcept
{
    if (!ValidPlane(grey, destination, width, height, stride, bitsPerPixel))
        return false;
    const std::size_t step = static_cast<std::size_t>(bitsPerPixel / 8);
    const auto w = static_cast<std::size_t>(width);
    for (int y = 0; y < height; ++y) {
        const unsigned char* in = grey + w * static_cast<std::size_t>(y);
        unsigned char* out = destination + static_cast<std::ptrdiff_t>(stride) * y;
        if (step == 1) {
            std::memcpy(out, in, w);
            continue;
        }
        if (step == 3) {
            for (std::size_t x = 0; x < w; ++x)
                out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = in[x];
            continue;
        }
        // Other depths set all bytes of the pixel to the grey, including the fourth one at 32
        // bits.
        for (std::size_t x = 0; x < w; ++x)
            std::memset(out + x * step, in[x], step);
    }
    return true;
}
