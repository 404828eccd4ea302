// Reading a picture file without reading it whole: its header first, then
// the bytes the declared picture can need. Formats with a fixed layout are
// read up to the end of their data in the largest coding they allow (a file
// refused by its header costs its header); formats of chunks, segments or
// boxes are walked by their lengths, and the parts no decoder uses (text,
// profiles, thumbnails, later frames) are skipped without being read into
// memory. The decoders then run on the gathered bytes. Anything malformed
// simply ends the gathering: the decoder refuses what was gathered.

#include "CxCodecs.h"
#include "CxImage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace picbase::codec {

bool MemorySource::Read(std::uint64_t offset, std::size_t count, unsigned char* out)
{
    if (offset > size_ || count > size_ - offset)
        return false;
    if (count != 0)
        std::memcpy(out, data_ + offset, count);
    return true;
}

namespace {

// A window is refilled with this much when a read goes on where it ends, and
// with a page when a walk jumps over the parts it leaves out. Reads of a page
// or more that the window does not hold go straight to their place.
constexpr std::size_t kWindowBytes = std::size_t{64} << 10;
constexpr std::size_t kJumpBytes = std::size_t{4} << 10;

}  // namespace

FileSource::FileSource(const char* path) : path_(path)
{
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
        ::close(fd);
        return;
    }
    fd_ = fd;
    size_ = static_cast<std::uint64_t>(info.st_size);
}

FileSource::~FileSource()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool FileSource::ReadAll(std::uint64_t offset, std::size_t count, unsigned char* out)
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(fd_, out + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;  // the file shrank or cannot be read
        done += static_cast<std::size_t>(got);
    }
    return true;
}

bool FileSource::Read(std::uint64_t offset, std::size_t count, unsigned char* out)
{
    if (fd_ < 0 || offset > size_ || count > size_ - offset)
        return false;
    if (count == 0)
        return true;
    if (offset >= windowStart_ && offset - windowStart_ <= window_.size() &&
        count <= window_.size() - (offset - windowStart_)) {
        std::memcpy(out, window_.data() + (offset - windowStart_), count);
        return true;
    }
    if (count >= kJumpBytes)
        return ReadAll(offset, count, out);  // straight to its place: copied once
    const std::size_t fill = std::max(count, offset == windowStart_ + window_.size() ? kWindowBytes : kJumpBytes);
    window_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(fill, size_ - offset)));
    if (!ReadAll(offset, window_.size(), window_.data())) {
        window_.clear();
        return false;
    }
    windowStart_ = offset;
    std::memcpy(out, window_.data(), count);
    return true;
}

namespace {

// Appends the `count` bytes at `offset`; false when they cannot be read.
bool Append(Source& source, std::uint64_t offset, std::uint64_t count, Bytes& out)
{
    if (offset > source.Size() || count > source.Size() - offset)
        return false;
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(count));
    if (source.Read(offset, static_cast<std::size_t>(count), out.data() + at))
        return true;
    out.resize(at);
    return false;
}

bool Byte(Source& source, std::uint64_t offset, unsigned& value)
{
    unsigned char byte = 0;
    if (!source.Read(offset, 1, &byte))
        return false;
    value = byte;
    return true;
}

// The file's first `count` bytes (as far as it goes); the head alone for a
// count of 0, a header the decoder will refuse. The head is taken.
bool Prefix(Source& source, Bytes& head, std::uint64_t count, Bytes& out)
{
    count = count == 0 ? head.size() : std::min(count, source.Size());
    if (count < head.size()) {
        out.assign(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(count));
        return true;
    }
    out.swap(head);
    out.reserve(static_cast<std::size_t>(count));
    return Append(source, out.size(), count - out.size(), out);
}

// --- PNG: the critical chunks and the transparency, in their order, up to
// IEND; the other ancillary chunks (text, profiles, animation) are left out.
// The stream lies at [begin, end) of the source.
bool GatherPng(Source& source, std::uint64_t begin, std::uint64_t end, Bytes& out)
{
    constexpr std::uint64_t kMostChunks = std::uint64_t{1} << 20;
    out.clear();
    if (end - begin < 8)
        return Append(source, begin, end - begin, out);
    if (!Append(source, begin, 8, out))
        return false;
    std::uint64_t pos = begin + 8;
    std::uint64_t budget = 0;  // set by the header
    for (std::uint64_t chunks = 0; chunks < kMostChunks && end - pos >= 12; ++chunks) {
        unsigned char chunk[8 + 13];
        if (!source.Read(pos, 8, chunk))
            return false;
        const std::uint64_t length = Be32(chunk);
        const unsigned char* type = chunk + 4;
        if (length > 0x7FFFFFFF || length > end - pos - 12)
            break;
        if (chunks == 0) {
            if (std::memcmp(type, "IHDR", 4) != 0 || length < 13 || length > kHeaderRoom)
                break;
            if (!source.Read(pos + 8, 13, chunk + 8))
                return false;
            if (!Append(source, pos, 12 + length, out))
                return false;
            const std::uint64_t width = Be32(chunk + 8), height = Be32(chunk + 12);
            if (CheckSides(width, height) != Verdict::Sound)
                break;  // refused by its header
            // Rows of samples, each with its filter byte (more of them when
            // interlaced), deflated: a few times that covers every coding.
            static const unsigned kChannels[7] = {1, 4, 3, 1, 2, 4, 4};  // by colour type
            const unsigned channels = chunk[17] < 7 ? kChannels[chunk[17]] : 4;
            const std::uint64_t depth = std::min<unsigned>(chunk[16], 16);
            const std::uint64_t raw = height * ((width * channels * depth + 7) / 8 + 8);
            budget = out.size() + kHeaderRoom + 4 * raw;
            // Room for the rest of the stream, as far as the picture can need it.
            out.reserve(static_cast<std::size_t>(std::min(budget, out.size() + (end - pos - 12 - length))));
            pos += 12 + length;
            continue;
        }
        const bool kept = (type[0] & 0x20) == 0 || std::memcmp(type, "tRNS", 4) == 0;  // critical, or transparency
        if (kept) {
            if (12 + length > budget - std::min(budget, std::uint64_t{out.size()}))
                break;
            if (!Append(source, pos, 12 + length, out))
                return false;
        }
        pos += 12 + length;
        if (std::memcmp(type, "IEND", 4) == 0)
            break;
    }
    return true;
}

// --- JPEG: every segment but the application data no decoder uses (APP1 to
// APP13, APP15) and comments, and the entropy-coded data of every scan, up
// to the end of the picture.
bool GatherJpeg(Source& source, Bytes& out)
{
    constexpr std::uint64_t kMostMarkers = std::uint64_t{1} << 16;
    const std::uint64_t size = source.Size();
    out.clear();
    if (!Append(source, 0, std::min<std::uint64_t>(size, 2), out))
        return false;
    std::uint64_t pos = 2;
    std::uint64_t budget = kHeaderRoom;  // tables before the frame
    bool sawFrame = false;
    for (std::uint64_t markers = 0; markers < kMostMarkers; ++markers) {
        // 0xFF, fill bytes, the marker.
        unsigned byte = 0;
        if (pos >= size || !Byte(source, pos, byte) || byte != 0xFF)
            return true;
        std::uint64_t at = pos + 1;
        while (at < size && at - pos <= kHeaderRoom && Byte(source, at, byte) && byte == 0xFF)
            ++at;
        if (at >= size || byte == 0xFF)
            return true;
        const unsigned marker = byte;
        ++at;
        if (marker == 0xD9 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            out.push_back(0xFF);  // end of image, or a marker without a segment
            out.push_back(static_cast<unsigned char>(marker));
            pos = at;
            if (marker == 0xD9)
                return true;
            continue;
        }
        if (marker == 0x00 || marker == 0xD8)
            return true;
        unsigned char field[2];
        if (size - at < 2 || !source.Read(at, 2, field))
            return true;
        const std::uint64_t length = Be16(field);
        if (length < 2 || length > size - at)
            return true;
        const bool unused = (marker >= 0xE1 && marker <= 0xED) || marker == 0xEF || marker == 0xFE;
        if (!unused) {
            if (out.size() + 2 + length > budget)
                return true;
            out.push_back(0xFF);
            out.push_back(static_cast<unsigned char>(marker));
            if (!Append(source, at, length, out))
                return false;
            if (JpegStartOfFrame(marker) && !sawFrame) {
                // Length, precision, height, width, components.
                if (length < 8)
                    return true;
                const unsigned char* frame = out.data() + out.size() - length;
                const std::uint64_t height = Be16(frame + 3), width = Be16(frame + 5);
                if (CheckSides(width, height) != Verdict::Sound)
                    return true;  // refused by its frame header
                // Every coding of a sample (Huffman or arithmetic, stuffed
                // bytes, successive scans) stays well below 16 bytes.
                const std::uint64_t components = std::clamp<std::uint64_t>(frame[7], 1, 4);
                budget = out.size() + kHeaderRoom + 16 * width * height * components;
                sawFrame = true;
            }
        }
        pos = at + length;
        if (marker != 0xDA)
            continue;
        if (!sawFrame)
            return true;
        // Entropy-coded data run to the next marker that is neither a
        // stuffed 0xFF 0x00 nor a restart marker; read in pieces.
        const std::uint64_t dataAt = pos;
        const std::size_t first = out.size();
        // Room for the rest of the file, as far as the picture can need it.
        out.reserve(static_cast<std::size_t>(std::min(budget, out.size() + (size - pos))));
        std::size_t k = first;
        for (;;) {
            bool found = false;
            k = JpegEntropyEnd(out.data(), k, out.size(), found);
            if (found)
                break;
            const std::uint64_t next = dataAt + (out.size() - first);
            const std::uint64_t room = budget - std::min(budget, std::uint64_t{out.size()});
            const std::uint64_t piece = std::min({std::uint64_t{kWindowBytes}, size - next, room});
            if (piece == 0)
                return true;  // cut short, or beyond any picture of these sides
            if (!Append(source, next, piece, out))
                return false;
        }
        pos = dataAt + (k - first);  // the marker
        out.resize(k);
    }
    return true;
}

// --- GIF: the header, the global colour map and the first picture with its
// data. Extensions and later pictures are walked as the decoder would, but
// left out; past 256 MB of them the walk stops, and the first picture is
// taken as it is.
constexpr std::uint64_t kMostWalked = std::uint64_t{256} << 20;

// Skips data sub-blocks up to their terminator; false when they are cut
// short or `walked` passes the limit.
bool SkipBlocks(Source& source, std::uint64_t& pos, std::uint64_t& walked)
{
    const std::uint64_t size = source.Size();
    for (;;) {
        unsigned length = 0;
        if (pos >= size || !Byte(source, pos, length))
            return false;
        pos += 1 + std::uint64_t{length};
        walked += 1 + std::uint64_t{length};
        if (length == 0)
            return true;
        if (pos > size || walked > kMostWalked)
            return false;
    }
}

// Copies data sub-blocks up to their terminator.
bool CopyBlocks(Source& source, std::uint64_t& pos, std::uint64_t budget, Bytes& out)
{
    const std::uint64_t size = source.Size();
    for (;;) {
        unsigned length = 0;
        if (pos >= size || !Byte(source, pos, length) || out.size() + 1 + length > budget)
            return false;
        if (!Append(source, pos, 1 + std::uint64_t{length}, out))
            return false;
        pos += 1 + std::uint64_t{length};
        if (length == 0)
            return true;
    }
}

bool GatherGif(Source& source, Bytes& out)
{
    const std::uint64_t size = source.Size();
    out.clear();
    if (size < 13)
        return Append(source, 0, size, out);
    if (!Append(source, 0, 13, out))
        return false;
    std::uint64_t pos = 13;
    const unsigned flags = out[10];
    if ((flags & 0x80) != 0) {  // the global colour map
        const std::uint64_t map = std::uint64_t{3} << ((flags & 7) + 1);
        if (map > size - pos)
            return true;
        if (!Append(source, pos, map, out))
            return false;
        pos += map;
    }
    bool first = true;
    std::uint64_t walked = 0;
    for (;;) {
        if (walked > kMostWalked) {
            if (!first)
                out.push_back(0x3B);  // the trailer after the first picture
            return true;
        }
        unsigned record = 0;
        if (pos >= size || !Byte(source, pos++, record))
            return true;
        if (record == 0x3B) {  // trailer
            out.push_back(0x3B);
            return true;
        }
        if (record == 0x21) {  // extension: a label, then sub-blocks
            ++pos;
            walked += 2;
            if (!SkipBlocks(source, pos, walked) && walked <= kMostWalked)
                return true;
            continue;
        }
        if (record != 0x2C)
            return true;
        // Image descriptor: position, sides, flags; a local colour map; the
        // LZW code size, then the data.
        unsigned char descriptor[9];
        if (size - pos < 10 || !source.Read(pos, 9, descriptor))
            return true;
        const std::uint64_t map = (descriptor[8] & 0x80) != 0 ? std::uint64_t{3} << ((descriptor[8] & 7) + 1) : 0;
        if (map >= size - pos - 9)
            return true;
        if (first) {
            out.push_back(0x2C);
            if (!Append(source, pos, 9 + map + 1, out))
                return false;
            pos += 9 + map + 1;
            const std::uint64_t width = Le16(descriptor + 4), height = Le16(descriptor + 6);
            if (CheckSides(width, height) != Verdict::Sound)
                return true;  // refused by its descriptor
            // An LZW code of at most 12 bits a pixel, a clear code as often.
            if (!CopyBlocks(source, pos, out.size() + kHeaderRoom + 4 * width * height, out))
                return true;
            first = false;
            continue;
        }
        pos += 9 + map;
        unsigned codeSize = 0;
        if (!Byte(source, pos++, codeSize) || codeSize >= 12)
            return true;
        walked += 11 + map;
        if (!SkipBlocks(source, pos, walked) && walked <= kMostWalked)
            return true;
    }
}

// --- Icon: the directory, checked against the whole file, then only the
// entry the decoder takes, with its payload (a bitmap up to its pixels, or a
// PNG stream as above).
bool GatherIco(Source& source, Bytes& head, Bytes& out)
{
    constexpr std::size_t kDirectory = 6, kEntry = 16;
    const std::uint64_t size = source.Size();
    if (head.size() < kDirectory)
        return Prefix(source, head, head.size(), out);
    const std::size_t count = Le16(head.data() + 4);
    Bytes directory;
    if (!Prefix(source, head, kDirectory + kEntry * count, directory))
        return false;
    if (count == 0 || directory.size() < kDirectory + kEntry * count) {
        out.swap(directory);
        return true;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* entry = directory.data() + kDirectory + i * kEntry;
        const std::uint64_t length = Le32(entry + 8), offset = Le32(entry + 12);
        if (offset > size || length > size - offset || length == 0) {
            out.swap(directory);  // the decoder refuses the entry
            return true;
        }
    }
    const unsigned char* entry = directory.data() + kDirectory + BestIconEntry(directory.data() + kDirectory, count) * kEntry;
    const std::uint64_t length = Le32(entry + 8), offset = Le32(entry + 12);

    Bytes payload;
    unsigned char start[40] = {};
    const std::size_t seen = static_cast<std::size_t>(std::min<std::uint64_t>(length, sizeof start));
    if (!source.Read(offset, seen, start))
        return false;
    if (seen >= 8 && std::memcmp(start, "\x89PNG\r\n\x1a\n", 8) == 0) {
        if (!GatherPng(source, offset, offset + length, payload))
            return false;
    } else {
        // A bitmap header, then the palette and rows bottom first (the
        // decoder does not read the mask).
        std::uint64_t need = kHeaderRoom;
        if (seen == sizeof start) {
            const std::int64_t width = static_cast<std::int32_t>(Le32(start + 4));
            const std::int64_t doubled = static_cast<std::int32_t>(Le32(start + 8));
            const unsigned bits = Le16(start + 14);
            const std::uint64_t stride = (static_cast<std::uint64_t>(std::max<std::int64_t>(width, 0)) *
                                              (bits == 8 || bits == 24 ? bits : 32) + 31) / 32 * 4;
            if (width > 0 && doubled > 0 &&
                CheckSides(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(doubled / 2)) == Verdict::Sound)
                need += stride * static_cast<std::uint64_t>(doubled / 2);
        }
        if (!Append(source, offset, std::min(length, need), payload))
            return false;
    }
    out.assign(directory.begin(), directory.begin() + static_cast<std::ptrdiff_t>(kDirectory));
    out[4] = 1;  // one entry: the one taken
    out[5] = 0;
    out.insert(out.end(), entry, entry + 8);
    PutLe32(out, static_cast<std::uint32_t>(payload.size()));
    PutLe32(out, static_cast<std::uint32_t>(kDirectory + kEntry));
    out.insert(out.end(), payload.begin(), payload.end());
    return true;
}

// --- JPEG 2000: a code-stream at [begin, end), the main header, then every
// tile-part by its length up to the end of the code-stream (a last
// tile-part without a length runs to `end`).
bool GatherJ2k(Source& source, std::uint64_t begin, std::uint64_t end, Bytes& out)
{
    constexpr std::uint64_t kMostMarkers = std::uint64_t{1} << 20;
    out.clear();
    if (end - begin < 4)
        return Append(source, begin, end - begin, out);
    if (!Append(source, begin, 2, out))
        return false;
    std::uint64_t pos = begin + 2;
    std::uint64_t budget = kHeaderRoom;  // up to the picture's size
    for (std::uint64_t markers = 0; markers < kMostMarkers; ++markers) {
        unsigned char field[8];
        if (end - pos < 2 || !source.Read(pos, 2, field) || field[0] != 0xFF)
            return true;
        const unsigned marker = field[1];
        const std::uint64_t start = pos;
        pos += 2;
        if (marker == 0xD9 || (marker >= 0x30 && marker <= 0x3F)) {  // the end, or a marker without a segment
            out.insert(out.end(), field, field + 2);
            if (marker == 0xD9)
                return true;
            continue;
        }
        if (end - pos < 2 || !source.Read(pos, 2, field + 2))
            return true;
        const std::uint64_t length = Be16(field + 2);
        if (length < 2 || length > end - pos)
            return true;
        std::uint64_t part = 2 + length;
        if (marker == 0x90 && length == 10) {  // a tile-part, by its length
            if (!source.Read(pos + 4, 4, field + 4))
                return false;
            const std::uint64_t partLength = Be32(field + 4);
            part = partLength == 0 ? end - start : partLength;
            if (part < 14 || part > end - start)
                return true;
        }
        if (part > budget - std::min(budget, std::uint64_t{out.size()}))
            return true;
        if (!Append(source, start, part, out))
            return false;
        if (marker == 0x51 && length >= 41) {  // image and tile size
            const unsigned char* siz = out.data() + out.size() - part + 6;
            const std::uint64_t xEnd = Be32(siz), yEnd = Be32(siz + 4), xStart = Be32(siz + 8), yStart = Be32(siz + 12);
            if (xEnd <= xStart || yEnd <= yStart ||
                CheckSides(xEnd - xStart, yEnd - yStart) != Verdict::Sound)
                return true;  // refused by its header
            // Up to 16-bit samples of four components, each coded in at
            // most about its own size.
            budget = out.size() + kHeaderRoom + 4 * 2 * 4 * (xEnd - xStart) * (yEnd - yStart);
        }
        pos = start + part;
        if (pos == end)
            return true;
    }
    return true;
}

// The boxes before the code-stream whole (signature, file type, header,
// metadata up to a bound), then the code-stream as above in a box of its
// gathered length.
bool GatherJp2(Source& source, Bytes& out)
{
    constexpr std::uint64_t kMostBoxes = std::uint64_t{1} << 16;
    const std::uint64_t size = source.Size();
    out.clear();
    std::uint64_t pos = 0;
    for (std::uint64_t boxes = 0; boxes < kMostBoxes && size - pos >= 8; ++boxes) {
        unsigned char box[16];
        if (!source.Read(pos, 8, box))
            return false;
        std::uint64_t length = Be32(box);
        std::uint64_t header = 8;
        if (length == 1) {
            if (size - pos < 16 || !source.Read(pos + 8, 8, box + 8))
                return true;
            length = (std::uint64_t{Be32(box + 8)} << 32) | Be32(box + 12);
            header = 16;
        } else if (length == 0) {
            length = size - pos;  // the last box runs to the end of the file
        }
        if (length < header || length > size - pos)
            return true;
        if (std::memcmp(box + 4, "jp2c", 4) == 0) {
            Bytes stream;
            if (!GatherJ2k(source, pos + header, pos + length, stream))
                return false;
            PutBe32(out, static_cast<std::uint32_t>(std::min<std::uint64_t>(8 + stream.size(), 0xFFFFFFFFu)));
            out.insert(out.end(), box + 4, box + 8);
            out.insert(out.end(), stream.begin(), stream.end());
            return true;
        }
        if (out.size() + length > kMetadataRoom)
            return true;
        if (!Append(source, pos, length, out))
            return false;
        pos += length;
    }
    return true;
}

// The bytes the decoders read of a file of this kind with this head (which
// is taken), in `out`; false when the file cannot be read or has no reader.
bool Gather(Source& source, FileKind kind, Bytes& head, Bytes& out)
{
    const unsigned char* h = head.data();
    const std::size_t n = head.size();
    const std::uint64_t size = source.Size();
    switch (kind) {
    case FileKind::Bmp: return Prefix(source, head, BmpFileBytes(h, n), out);
    case FileKind::Ras: return Prefix(source, head, RasFileBytes(h, n), out);
    case FileKind::Pam: return Prefix(source, head, PamFileBytes(h, n), out);
    case FileKind::Gif: return GatherGif(source, out);
    case FileKind::Pgx: return Prefix(source, head, PgxFileBytes(h, n), out);
    case FileKind::Pcx: {
        // The palette of a one-plane file is its last 769 bytes: a longer
        // file than its picture can fill has it elsewhere.
        const std::uint64_t need = PcxFileBytes(h, n);
        if (n > 65 && h[65] == 1 && need > 128 && size > need)
            return false;
        return Prefix(source, head, need, out);
    }
    case FileKind::Ico: return GatherIco(source, head, out);
    case FileKind::Png: return GatherPng(source, 0, size, out);
    case FileKind::Jpeg: return GatherJpeg(source, out);
    case FileKind::Jp2: return GatherJp2(source, out);
    case FileKind::J2k: return GatherJ2k(source, 0, size, out);
    case FileKind::Pnm: return Prefix(source, head, PnmFileBytes(h, n), out);
    case FileKind::Webp: return Prefix(source, head, WebpFileBytes(h, n), out);
    case FileKind::Tga: return Prefix(source, head, TgaFileBytes(h, n), out);
    case FileKind::Wbmp: return Prefix(source, head, WbmpFileBytes(h, n), out);
    case FileKind::Tiff:  // read by offset (ReadTiff)
    case FileKind::None: break;
    }
    return false;  // no reader takes it
}

}  // namespace

OwnRead ReadPicture(Source& source, unsigned format, cv::Mat& out)
{
    Bytes head(static_cast<std::size_t>(std::min<std::uint64_t>(source.Size(), kHeaderRoom)));
    if (!source.Read(0, head.size(), head.data()))
        return OwnRead::Refused;
    const FileKind kind = KindOf(head.data(), head.size(), format);
    if (kind == FileKind::Tiff)
        return ReadTiff(source, out);
    Bytes bytes;
    if (!Gather(source, kind, head, bytes))
        return OwnRead::Refused;
    bytes.shrink_to_fit();  // the decoders' reads end where the bytes do
    return DecodeBytes(bytes.data(), bytes.size(), format, out);
}

}  // namespace picbase::codec
