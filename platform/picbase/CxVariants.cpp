// Choosing the variants that Picbase decodes itself, and the entry points the
// toolkit shares with CxImage.

#include "CxCodecs.h"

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

OwnRead ReadOwnVariant(const unsigned char* data, std::size_t size, cv::Mat& out)
{
    const auto decoded = [&](bool ok) { return ok ? OwnRead::Decoded : OwnRead::Refused; };
    switch (VariantOf(data, size)) {
    case Variant::Bmp: return ReadBmpVariant(data, size, out);
    case Variant::Ras: return decoded(ReadRas(data, size, out));
    case Variant::Pam: return decoded(ReadPam(data, size, out));
    case Variant::Tiff: return CheckTiffAlpha(data, size);
    case Variant::None: break;
    }
    return OwnRead::NotOurs;
}

bool MayBeOwnVariant(const unsigned char* head, std::size_t size)
{
    return VariantOf(head, size) != Variant::None;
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

OwnRead ReadOwnVariant(const char* path, cv::Mat& picture) noexcept
{
    try {
        // Only a file that may be ours is read whole.
        codec::Bytes bytes;
        if (path == nullptr || !codec::ReadWholeFile(path, bytes, codec::kVariantHead) ||
            !codec::MayBeOwnVariant(bytes.data(), bytes.size()))
            return OwnRead::NotOurs;
        if (!codec::ReadWholeFile(path, bytes))
            return OwnRead::NotOurs;
        return ReadOwnVariant(bytes.data(), bytes.size(), picture);
    } catch (...) {
        return OwnRead::NotOurs;  // the file could not be held in memory
    }
}

bool WritePamFile(const char* path, const cv::Mat& picture) noexcept
{
    try {
        codec::Bytes bytes;
        return path != nullptr && *path != '\0' && codec::WritePam(picture, bytes) &&
               codec::WriteWholeFile(path, bytes);
    } catch (...) {
        return false;
    }
}

}  // namespace picbase
