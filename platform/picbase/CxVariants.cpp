// Choosing the reader of a file: the variants that Picbase decodes itself,
// then the reader the signature names. The entry points the toolkit shares
// with CxImage.

#include "CxCodecs.h"
#include "CxImage.h"

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <climits>
#include <cstring>

namespace picbase::codec {

namespace {

constexpr unsigned kWidth = 256, kLength = 257, kBitsPerSample = 258, kPhotometric = 262;
constexpr unsigned kSamplesPerPixel = 277, kRowsPerStrip = 278, kTileWidth = 322, kTileLength = 323;
constexpr unsigned kExtraSamples = 338;
constexpr std::uint64_t kMissing = 0xFFFFFFFFu;  // also "one strip" for RowsPerStrip

// The first directory of a TIFF file, read from its source by offset: the
// entries, and on request the values stored outside them.
class TiffDirectory {
public:
    explicit TiffDirectory(Source& source) : source_(source)
    {
        unsigned char header[8];
        if (!source.Read(0, 8, header))
            return;
        if (std::memcmp(header, "II*\0", 4) == 0)
            little_ = true;
        else if (std::memcmp(header, "MM\0*", 4) != 0)
            return;
        const std::uint64_t at = U32(header + 4);
        unsigned char count[2];
        if (!source.Read(at, 2, count))
            return;
        std::vector<unsigned char> entries(std::size_t{U16(count)} * 12);
        if (!source.Read(at + 2, entries.size(), entries.data()))
            return;
        entries_.swap(entries);
        at_ = at;
        readable_ = true;
    }

    bool Readable() const noexcept { return readable_; }

    // Bytes of a value of an integer type (BYTE, SHORT, LONG and their
    // signed forms); 0 for any other type.
    static std::size_t IntegerBytes(unsigned type) noexcept
    {
        return type == 1 || type == 6 ? 1 : type == 3 || type == 8 ? 2 : type == 4 || type == 9 ? 4 : 0;
    }

    // Value `index` of an integer tag (BYTE, SHORT or LONG, or a signed one
    // that is not negative, as libtiff takes them); `fallback` when the tag
    // is missing, of another type or its value lies out of the file.
    std::uint64_t Value(unsigned tag, std::uint64_t index, std::uint64_t fallback) const
    {
        const unsigned char* entry = Find(tag);
        if (entry == nullptr)
            return fallback;
        const unsigned type = U16(entry + 2);
        const std::uint64_t values = U32(entry + 4);
        const bool isSigned = type == 6 || type == 8 || type == 9;
        const std::size_t bytes = IntegerBytes(type);
        if (bytes == 0 || index >= values)
            return fallback;
        unsigned char value[4];
        if (values * bytes <= 4)
            std::memcpy(value, entry + 8 + index * bytes, bytes);
        else if (!source_.Read(U32(entry + 8) + index * bytes, bytes, value))
            return fallback;
        const std::uint64_t number = bytes == 1 ? value[0] : bytes == 2 ? U16(value) : U32(value);
        const bool negative = isSigned && (number >> (8 * bytes - 1)) != 0;
        return negative ? fallback : number;
    }

    // The value of an integer tag of a single value; `fallback` otherwise.
    std::uint64_t Number(unsigned tag, std::uint64_t fallback) const
    {
        const unsigned char* entry = Find(tag);
        return entry != nullptr && U32(entry + 4) == 1 ? Value(tag, 0, fallback) : fallback;
    }

    // Bytes of the values stored outside the entries, which libtiff reads
    // into memory whatever the tag.
    std::uint64_t ValueBytes() const noexcept
    {
        // BYTE, ASCII, SHORT, LONG, RATIONAL, SBYTE, UNDEFINED, SSHORT, SLONG,
        // SRATIONAL, FLOAT, DOUBLE, IFD; unknown types are skipped.
        static const unsigned kTypeBytes[14] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
        std::uint64_t total = 0;
        for (std::size_t at = 0; at < entries_.size(); at += 12) {
            const unsigned type = U16(entries_.data() + at + 2);
            const std::uint64_t bytes = type < 14 ? kTypeBytes[type] * std::uint64_t{U32(entries_.data() + at + 4)} : 0;
            if (bytes > 4)
                total += bytes;
        }
        return total;
    }

    // The file offset of a tag's value field (its value when it fits there),
    // and its type; false when the tag is missing.
    bool ValueField(unsigned tag, std::uint64_t& offset, unsigned& type) const
    {
        const unsigned char* entry = Find(tag);
        if (entry == nullptr)
            return false;
        offset = at_ + 2 + static_cast<std::uint64_t>(entry - entries_.data()) + 8;
        type = U16(entry + 2);
        return true;
    }

    bool Little() const noexcept { return little_; }

private:
    const unsigned char* Find(unsigned tag) const
    {
        for (std::size_t at = 0; at < entries_.size(); at += 12)
            if (U16(entries_.data() + at) == tag)
                return entries_.data() + at;
        return nullptr;
    }
    unsigned U16(const unsigned char* p) const noexcept { return little_ ? Le16(p) : Be16(p); }
    std::uint32_t U32(const unsigned char* p) const noexcept { return little_ ? Le32(p) : Be32(p); }

    Source& source_;
    bool little_ = false;
    bool readable_ = false;
    std::uint64_t at_ = 0;
    std::vector<unsigned char> entries_;
};

OwnRead CheckTiffAlpha(const TiffDirectory& directory)
{
    constexpr unsigned kRgb = 2, kAssociatedAlpha = 1, kUnassociatedAlpha = 2;
    const unsigned extra = directory.Value(kExtraSamples, 0, 0);
    const bool alpha = directory.Value(kPhotometric, 0, 0) == kRgb &&
                       directory.Value(kSamplesPerPixel, 0, 1) >= 4 &&
                       directory.Value(kBitsPerSample, 0, 1) == 8 &&
                       (extra == kAssociatedAlpha || extra == kUnassociatedAlpha);
    return alpha ? OwnRead::Refused : OwnRead::NotOurs;
}

// Bytes of a pixel's samples (at most four of 64 bits are counted).
std::uint64_t SampleBytesPerPixel(const TiffDirectory& directory)
{
    const std::uint64_t samples = std::min<std::uint64_t>(directory.Value(kSamplesPerPixel, 0, 1), 4);
    const std::uint64_t bits = std::min<std::uint64_t>(directory.Value(kBitsPerSample, 0, 1), 64);
    return samples * ((bits + 7) / 8);
}

// Bytes a pixel takes in OpenCV's buffer of a strip or tile (32-bit RGBA for
// 8-bit samples, the samples themselves above) and in libtiff's, at most.
std::uint64_t BufferBytesPerPixel(const TiffDirectory& directory) { return 4 + SampleBytesPerPixel(directory); }

Verdict CheckTiff(const TiffDirectory& directory)
{
    if (!directory.Readable())
        return Verdict::Malformed;
    const std::uint64_t width = directory.Number(kWidth, 0);
    const std::uint64_t length = directory.Number(kLength, 0);
    if (const Verdict sides = CheckSides(width, length); sides != Verdict::Sound)
        return sides;
    // OpenCV allocates a whole tile, whatever the picture's size: a tile may
    // take as many bytes as the picture with its sides rounded up to whole
    // tiles of 16, or 64 MB. (Strips end with the picture; ReadTiff sees that
    // OpenCV knows.)
    const std::uint64_t tileWidth = directory.Number(kTileWidth, 0);
    const std::uint64_t tileLength = directory.Number(kTileLength, 0);
    if (tileWidth == 0 && tileLength == 0)
        return Verdict::Sound;
    constexpr std::uint64_t kLargestTileSide = std::uint64_t{1} << 24;  // OpenCV's own limit
    constexpr std::uint64_t kTileRoom = std::uint64_t{64} << 20;
    if (tileWidth > kLargestTileSide || tileLength > kLargestTileSide)
        return Verdict::TooLarge;
    const std::uint64_t pixelBytes = BufferBytesPerPixel(directory);
    const std::uint64_t picture = (width + 15) / 16 * 16 * ((length + 15) / 16 * 16) * pixelBytes;
    return tileWidth * tileLength * pixelBytes <= std::max(kTileRoom, picture) ? Verdict::Sound : Verdict::TooLarge;
}

bool StartsWith(const unsigned char* data, std::size_t size, const char* signature, std::size_t length) noexcept
{
    return size >= length && std::memcmp(data, signature, length) == 0;
}

cv::Mat FromMemory(const unsigned char* data, std::size_t size)
{
    const cv::Mat encoded(1, static_cast<int>(size), CV_8UC1, const_cast<unsigned char*>(data));
    return cv::imdecode(encoded, cv::IMREAD_UNCHANGED);
}

OwnRead Decoded(const cv::Mat& picture, cv::Mat& out)
{
    if (picture.empty() || picture.dims != 2)
        return OwnRead::Refused;
    out = picture;
    return OwnRead::Decoded;
}

}  // namespace

OwnRead CheckTiffAlpha(const unsigned char* data, std::size_t size)
{
    MemorySource source(data, size);
    return CheckTiffAlpha(TiffDirectory(source));
}

OwnRead ReadTiff(Source& source, cv::Mat& out)
{
    const TiffDirectory directory(source);
    if (CheckTiffAlpha(directory) == OwnRead::Refused)
        return OwnRead::Refused;
    if (const Verdict verdict = CheckTiff(directory); verdict != Verdict::Sound)
        return Refusal(verdict);
    // libtiff reads the values of every tag into memory.
    constexpr std::uint64_t kValueRoom = std::uint64_t{256} << 20;
    if (directory.ValueBytes() > kValueRoom)
        return OwnRead::Refused;

    // RowsPerStrip larger than the picture means a single strip; but OpenCV
    // makes its strip buffer of RowsPerStrip rows (and refuses 2^24 rows or
    // more), unless libtiff has cut an uncompressed strip into smaller ones.
    // Such a file is read from memory with RowsPerStrip set to the height.
    const std::uint64_t length = directory.Number(kLength, 0);
    const std::uint64_t rows = directory.Number(kRowsPerStrip, kMissing);
    const bool tiled = directory.Number(kTileWidth, 0) != 0 || directory.Number(kTileLength, 0) != 0;
    const bool oneStrip = !tiled && rows != kMissing && rows > length;
    if (!oneStrip && source.Path() != nullptr)
        return Decoded(cv::imread(source.Path(), cv::IMREAD_UNCHANGED), out);  // OpenCV reads tiles only from a file

    // In memory: the picture's samples in any coding TIFF has, and room for
    // the rest.
    const std::uint64_t raw = directory.Number(kWidth, 0) * length * SampleBytesPerPixel(directory);
    if (source.Size() > kMetadataRoom + 16 * raw || source.Size() > static_cast<std::uint64_t>(INT_MAX))
        return OwnRead::Refused;
    Bytes bytes(static_cast<std::size_t>(source.Size()));
    if (!source.Read(0, bytes.size(), bytes.data()))
        return OwnRead::Refused;
    std::uint64_t field = 0;
    unsigned type = 0;
    if (oneStrip && directory.ValueField(kRowsPerStrip, field, type)) {
        // The field lies in the directory, which the source held.
        unsigned char* value = bytes.data() + field;
        const std::uint32_t height = static_cast<std::uint32_t>(length);
        std::memset(value, 0, 4);
        // The height in the tag's own integer type (RowsPerStrip was read as
        // one, and the height is below it, so it fits).
        const int fieldBytes = static_cast<int>(TiffDirectory::IntegerBytes(type));
        for (int i = 0; i < fieldBytes; ++i) {
            const int shift = directory.Little() ? 8 * i : 8 * (fieldBytes - 1 - i);
            value[i] = static_cast<unsigned char>((height >> shift) & 0xFF);
        }
    }
    return Decoded(FromMemory(bytes.data(), bytes.size()), out);
}

FileKind KindOf(const unsigned char* data, std::size_t size, unsigned format) noexcept
{
    if (StartsWith(data, size, "BM", 2))
        return FileKind::Bmp;
    if (StartsWith(data, size, "\x59\xA6\x6A\x95", 4))
        return FileKind::Ras;
    if (StartsWith(data, size, "P7\n", 3))
        return FileKind::Pam;
    if (StartsWith(data, size, "II*\0", 4) || StartsWith(data, size, "MM\0*", 4))
        return FileKind::Tiff;
    if (StartsWith(data, size, "GIF87a", 6) || StartsWith(data, size, "GIF89a", 6))
        return FileKind::Gif;
    if (StartsWith(data, size, "PG", 2))
        return FileKind::Pgx;
    if (size >= 3 && data[0] == 0x0A && data[1] <= 5 && data[1] != 1 && data[2] == 1)
        return FileKind::Pcx;
    if (StartsWith(data, size, "\0\0\1\0", 4))
        return FileKind::Ico;
    if (StartsWith(data, size, "\x89PNG\r\n\x1a\n", 8))
        return FileKind::Png;
    if (StartsWith(data, size, "\xFF\xD8\xFF", 3))
        return FileKind::Jpeg;
    if (StartsWith(data, size, "\0\0\0\x0CjP  \r\n\x87\n", 12))
        return FileKind::Jp2;
    if (StartsWith(data, size, "\xFF\x4F\xFF\x51", 4))
        return FileKind::J2k;
    if (size >= 2 && data[0] == 'P' && data[1] >= '1' && data[1] <= '6')
        return FileKind::Pnm;
    if (StartsWith(data, size, "RIFF", 4))
        return FileKind::Webp;
    if (format == CxFormat::Tga)
        return FileKind::Tga;
    if (format == CxFormat::Wbmp)
        return FileKind::Wbmp;
    return FileKind::None;
}

OwnRead ReadOwnVariant(const unsigned char* data, std::size_t size, cv::Mat& out)
{
    switch (KindOf(data, size, CxFormat::Unknown)) {
    case FileKind::Bmp: return IsBmpVariant(data, size) ? ReadBmpVariant(data, size, out) : OwnRead::NotOurs;
    case FileKind::Ras: return ReadRas(data, size, out);
    case FileKind::Pam: return ReadPam(data, size, out);
    case FileKind::Tiff: return CheckTiffAlpha(data, size);
    default: return OwnRead::NotOurs;
    }
}

namespace {

// OpenCV's decoder on the very bytes its structure check passed.
OwnRead WithOpenCv(Verdict verdict, const unsigned char* data, std::size_t size, cv::Mat& out)
{
    if (verdict != Verdict::Sound)
        return Refusal(verdict);
    if (size > static_cast<std::size_t>(INT_MAX))
        return OwnRead::Refused;  // more than OpenCV takes in one buffer
    return Decoded(FromMemory(data, size), out);
}

}  // namespace

OwnRead DecodeBytes(const unsigned char* data, std::size_t size, unsigned format, cv::Mat& out)
{
    switch (KindOf(data, size, format)) {
    case FileKind::Bmp:
        return IsBmpVariant(data, size) ? ReadBmpVariant(data, size, out)
                                        : WithOpenCv(CheckBmp(data, size), data, size, out);
    case FileKind::Ras: return ReadRas(data, size, out);
    case FileKind::Pam: return ReadPam(data, size, out);
    case FileKind::Tiff: {
        MemorySource source(data, size);
        return ReadTiff(source, out);
    }
    case FileKind::Gif: return ReadGif(data, size, out);
    case FileKind::Pgx: return ReadPgx(data, size, out);
    case FileKind::Pcx: return ReadPcx(data, size, out);
    case FileKind::Ico: return ReadIco(data, size, out);
    case FileKind::Png: return WithOpenCv(CheckPng(data, size), data, size, out);
    case FileKind::Jpeg: return WithOpenCv(CheckJpeg(data, size), data, size, out);
    case FileKind::Jp2: return WithOpenCv(CheckJp2(data, size), data, size, out);
    case FileKind::J2k: return WithOpenCv(CheckJ2k(data, size), data, size, out);
    case FileKind::Pnm: return WithOpenCv(CheckPnm(data, size), data, size, out);
    case FileKind::Webp: return WithOpenCv(CheckWebp(data, size), data, size, out);
    case FileKind::Tga: return ReadTga(data, size, out);
    case FileKind::Wbmp: return ReadWbmp(data, size, out);
    case FileKind::None: break;
    }
    return OwnRead::Refused;  // no reader takes it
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
        if (path == nullptr || *path == '\0')
            return OwnRead::Refused;
        codec::FileSource file(path);
        if (!file.Open())
            return OwnRead::Refused;
        cv::Mat decoded;
        const OwnRead result = codec::ReadPicture(file, format, decoded);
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
