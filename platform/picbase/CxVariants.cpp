// Choosing the reader of a file: the variants that Picbase decodes itself,
// then the reader the signature names. The entry points the toolkit shares
// with CxImage.

#include "CxCodecs.h"
#include "CxImage.h"

#include <opencv2/imgcodecs.hpp>

#include <climits>
#include <cstring>

namespace picbase::codec {

namespace {

// The first directory of a TIFF file, read with bounds checks.
class TiffDirectory {
public:
    TiffDirectory(const unsigned char* data, std::size_t size) : data_(data), size_(size)
    {
        if (size < 8)
            return;
        if (std::memcmp(data, "II*\0", 4) == 0)
            little_ = true;
        else if (std::memcmp(data, "MM\0*", 4) != 0)
            return;
        const std::uint64_t at = U32(data + 4);
        if (at > size || size - at < 2)
            return;
        const std::uint64_t count = U16(data + at);
        if (count * 12 > size - at - 2)
            return;
        entries_ = data + at + 2;
        count_ = static_cast<std::size_t>(count);
    }

    // The single value of a SHORT or LONG tag; `fallback` when the tag is
    // missing, of another type or holds another count of values.
    std::uint64_t Number(unsigned tag, std::uint64_t fallback) const
    {
        for (std::size_t i = 0; i < count_; ++i) {
            const unsigned char* entry = entries_ + i * 12;
            if (U16(entry) != tag)
                continue;
            if (U32(entry + 4) != 1)
                return fallback;
            switch (U16(entry + 2)) {
            case 3: return U16(entry + 8);
            case 4: return U32(entry + 8);
            default: return fallback;
            }
        }
        return fallback;
    }

    bool Readable() const noexcept { return entries_ != nullptr; }

    // Value `index` of a SHORT tag; `fallback` when the tag is missing, of
    // another type or out of the file.
    unsigned Short(unsigned tag, std::uint64_t index, unsigned fallback) const
    {
        for (std::size_t i = 0; i < count_; ++i) {
            const unsigned char* entry = entries_ + i * 12;
            if (U16(entry) != tag)
                continue;
            const std::uint64_t values = U32(entry + 4);
            if (U16(entry + 2) != 3 || index >= values)
                return fallback;
            if (values <= 2)
                return U16(entry + 8 + index * 2);
            const std::uint64_t at = U32(entry + 8) + index * 2;
            return at < size_ && size_ - at >= 2 ? U16(data_ + at) : fallback;
        }
        return fallback;
    }

private:
    unsigned U16(const unsigned char* p) const noexcept { return little_ ? Le16(p) : Be16(p); }
    std::uint32_t U32(const unsigned char* p) const noexcept { return little_ ? Le32(p) : Be32(p); }

    const unsigned char* data_;
    std::size_t size_;
    bool little_ = false;
    const unsigned char* entries_ = nullptr;
    std::size_t count_ = 0;
};

bool StartsWith(const unsigned char* data, std::size_t size, const char* signature, std::size_t length) noexcept
{
    return size >= length && std::memcmp(data, signature, length) == 0;
}

enum class Variant { None, Bmp, Ras, Pam, Tiff };

// The variant of ours that a file's first bytes name, if any.
Variant VariantOf(const unsigned char* data, std::size_t size) noexcept
{
    if (IsBmpVariant(data, size))
        return Variant::Bmp;
    if (StartsWith(data, size, "\x59\xA6\x6A\x95", 4))
        return Variant::Ras;
    if (StartsWith(data, size, "P7\n", 3))
        return Variant::Pam;
    if (StartsWith(data, size, "II*\0", 4) || StartsWith(data, size, "MM\0*", 4))
        return Variant::Tiff;
    return Variant::None;
}

}  // namespace

OwnRead CheckTiffAlpha(const unsigned char* data, std::size_t size)
{
    const TiffDirectory directory(data, size);
    constexpr unsigned kBitsPerSample = 258, kPhotometric = 262, kSamplesPerPixel = 277, kExtraSamples = 338;
    constexpr unsigned kRgb = 2, kAssociatedAlpha = 1, kUnassociatedAlpha = 2;
    const unsigned extra = directory.Short(kExtraSamples, 0, 0);
    const bool alpha = directory.Short(kPhotometric, 0, 0) == kRgb &&
                       directory.Short(kSamplesPerPixel, 0, 1) >= 4 &&
                       directory.Short(kBitsPerSample, 0, 1) == 8 &&
                       (extra == kAssociatedAlpha || extra == kUnassociatedAlpha);
    return alpha ? OwnRead::Refused : OwnRead::NotOurs;
}

Verdict CheckTiff(const unsigned char* data, std::size_t size)
{
    const TiffDirectory directory(data, size);
    if (!directory.Readable())
        return Verdict::Malformed;
    constexpr unsigned kWidth = 256, kLength = 257, kRowsPerStrip = 278, kTileWidth = 322, kTileLength = 323;
    constexpr std::uint64_t kMissing = 0xFFFFFFFFu;  // also "one strip" for RowsPerStrip
    const std::uint64_t width = directory.Number(kWidth, 0);
    const std::uint64_t length = directory.Number(kLength, 0);
    if (const Verdict sides = CheckSides(width, length); sides != Verdict::Sound)
        return sides;
    // OpenCV allocates a strip or tile of the declared size, whatever the
    // picture's.
    const std::uint64_t rows = directory.Number(kRowsPerStrip, kMissing);
    const std::uint64_t tileWidth = directory.Number(kTileWidth, 0);
    const std::uint64_t tileLength = directory.Number(kTileLength, 0);
    if ((rows != kMissing && rows >= kMaxReadSide) || tileWidth >= kMaxReadSide || tileLength >= kMaxReadSide)
        return Verdict::TooLarge;
    return Verdict::Sound;
}

OwnRead ReadOwnVariant(const unsigned char* data, std::size_t size, cv::Mat& out)
{
    switch (VariantOf(data, size)) {
    case Variant::Bmp: return ReadBmpVariant(data, size, out);
    case Variant::Ras: return ReadRas(data, size, out);
    case Variant::Pam: return ReadPam(data, size, out);
    case Variant::Tiff: return CheckTiffAlpha(data, size);
    case Variant::None: break;
    }
    return OwnRead::NotOurs;
}

bool CheckOpenCvFormat(const unsigned char* data, std::size_t size, Verdict& verdict)
{
    if (StartsWith(data, size, "\x89PNG\r\n\x1a\n", 8))
        verdict = CheckPng(data, size);
    else if (StartsWith(data, size, "\xFF\xD8\xFF", 3))
        verdict = CheckJpeg(data, size);
    else if (StartsWith(data, size, "BM", 2))
        verdict = CheckBmp(data, size);
    else if (StartsWith(data, size, "II*\0", 4) || StartsWith(data, size, "MM\0*", 4))
        verdict = CheckTiff(data, size);
    else if (StartsWith(data, size, "\0\0\0\x0CjP  \r\n\x87\n", 12))
        verdict = CheckJp2(data, size);
    else if (StartsWith(data, size, "\xFF\x4F\xFF\x51", 4))
        verdict = CheckJ2k(data, size);
    else if (size >= 2 && data[0] == 'P' && data[1] >= '1' && data[1] <= '6')
        verdict = CheckPnm(data, size);
    else if (StartsWith(data, size, "RIFF", 4))
        verdict = CheckWebp(data, size);
    else
        return false;
    return true;
}

OwnRead ReadPicture(const unsigned char* data, std::size_t size, unsigned format, cv::Mat& out, const char* path)
{
    const OwnRead own = ReadOwnVariant(data, size, out);
    if (own != OwnRead::NotOurs)
        return own;
    if (StartsWith(data, size, "GIF87a", 6) || StartsWith(data, size, "GIF89a", 6))
        return ReadGif(data, size, out);
    if (StartsWith(data, size, "PG", 2))
        return ReadPgx(data, size, out);
    if (size >= 3 && data[0] == 0x0A && data[1] <= 5 && data[1] != 1 && data[2] == 1)
        return ReadPcx(data, size, out);
    if (StartsWith(data, size, "\0\0\1\0", 4))
        return ReadIco(data, size, out);
    Verdict verdict = Verdict::Malformed;
    if (!CheckOpenCvFormat(data, size, verdict)) {
        if (format == CxFormat::Tga)
            return ReadTga(data, size, out);
        if (format == CxFormat::Wbmp)
            return ReadWbmp(data, size, out);
        return OwnRead::Refused;  // no reader takes it
    }
    if (verdict != Verdict::Sound)
        return Refusal(verdict);
    // Decoded from the very bytes that were checked; but OpenCV 4.6 reads
    // tiled TIFF files only from a file.
    cv::Mat picture;
    if (path != nullptr && (StartsWith(data, size, "II*\0", 4) || StartsWith(data, size, "MM\0*", 4))) {
        picture = cv::imread(path, cv::IMREAD_UNCHANGED);
    } else {
        const cv::Mat encoded(1, static_cast<int>(size), CV_8UC1, const_cast<unsigned char*>(data));
        picture = cv::imdecode(encoded, cv::IMREAD_UNCHANGED);
    }
    if (picture.empty() || picture.dims != 2)
        return OwnRead::Refused;
    out = picture;
    return OwnRead::Decoded;
}

}  // namespace picbase::codec

namespace picbase {

OwnRead ReadOwnVariant(const unsigned char* data, std::size_t size, cv::Mat& picture) noexcept
{
    try {
        cv::Mat decoded;
        const OwnRead result = data == nullptr ? OwnRead::NotOurs : codec::ReadOwnVariant(data, size, decoded);
        if (result == OwnRead::Decoded)
            picture = decoded;
        return result;
    } catch (...) {
        return OwnRead::Refused;  // out of memory for a picture of ours
    }
}

OwnRead ReadPictureFile(const char* path, unsigned format, cv::Mat& picture) noexcept
{
    try {
        codec::Bytes bytes;
        if (path == nullptr || *path == '\0' || !codec::ReadWholeFile(path, bytes))
            return OwnRead::Refused;
        if (bytes.size() > static_cast<std::size_t>(INT_MAX))
            return OwnRead::Refused;  // more than OpenCV takes in one buffer
        cv::Mat decoded;
        const OwnRead result = codec::ReadPicture(bytes.data(), bytes.size(), format, decoded, path);
        if (result == OwnRead::Decoded)
            picture = decoded;
        return result;
    } catch (...) {
        return OwnRead::Refused;  // out of memory, or OpenCV refusing the picture
    }
}

bool WritePictureFile(const char* path, Writer writer, const cv::Mat& picture) noexcept
{
    try {
        if (path == nullptr || *path == '\0' || picture.dims != 2 || picture.depth() != CV_8U)
            return false;
        codec::Bytes bytes;
        bool encoded = false;
        switch (writer) {
        case Writer::Pam: encoded = codec::WritePam(picture, bytes); break;
        case Writer::Jpeg2000: encoded = codec::WriteJpeg2000(picture, true, bytes); break;
        case Writer::SunRaster: encoded = codec::WriteRas(picture, bytes); break;
        case Writer::Pfm: encoded = codec::WritePfm(picture, bytes); break;
        case Writer::Radiance: encoded = codec::WriteRadiance(picture, bytes); break;
        }
        return encoded && codec::WriteWholeFile(path, bytes);
    } catch (...) {
        return false;
    }
}

bool WriteFileBytes(const char* path, const std::vector<unsigned char>& bytes) noexcept
{
    try {
        return path != nullptr && *path != '\0' && codec::WriteWholeFile(path, bytes);
    } catch (...) {
        return false;
    }
}

}  // namespace picbase
