// Picture files read as far as their pictures need, through both readers of
// the kit (qCImage::Load and Picbase's CxImage): TIFF strips end with the
// picture whatever RowsPerStrip says, tiles are bounded by their bytes, and
// files far larger than the picture they declare, or declaring a picture far
// too large, are read in a child process whose memory growth and reads are
// measured.

#include "CxImage.h"
#include "picture_support.h"
#include "qCImage.h"

#include "../picbase/child_support.h"
#include "../picbase/codec_support.h"
#include "../picbase/magick_support.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using childtest::SparseFile;
using magick::Bytes;
using magick::PutLe16;
using magick::PutLe32;
using magick::PutBe32;
using magick::Crc32;

bool Same(const cv::Mat& a, const cv::Mat& b)
{
    return !a.empty() && a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// Grey levels that differ along both axes and wrap, so that a shifted row
// or strip shows.
cv::Mat GreyPattern(int width, int height)
{
    cv::Mat picture(height, width, CV_8UC1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.at<uchar>(y, x) = static_cast<uchar>((7 * x + 31 * y) % 251);
    return picture;
}

// ---------------------------------------------------------- TIFF by hand

constexpr unsigned kShort = 3, kLong = 4;

struct TiffEntry {
    unsigned tag;
    unsigned type;  // kShort or kLong
    std::vector<std::uint32_t> values;
};

// A little-endian TIFF: `data` from offset 8, then one directory of
// `entries` (in tag order) at `directoryAt`, or right after the data when 0,
// followed by the values that do not fit in their entries.
SparseFile Tiff(const Bytes& data, const std::vector<TiffEntry>& entries, std::uint32_t directoryAt = 0)
{
    SparseFile file;
    file.head = {'I', 'I', 42, 0};
    const std::uint32_t end = static_cast<std::uint32_t>(8 + data.size() + (data.size() & 1));
    const std::uint32_t at = directoryAt == 0 ? end : directoryAt;
    PutLe32(file.head, at);
    file.head.insert(file.head.end(), data.begin(), data.end());
    Bytes& directory = at == end ? file.head : file.tail;
    directory.resize(at == end ? end : 0, 0);
    file.tailAt = at;
    Bytes values;
    const std::uint32_t valuesAt = at + 2 + 12 * static_cast<std::uint32_t>(entries.size()) + 4;
    PutLe16(directory, static_cast<unsigned>(entries.size()));
    for (const TiffEntry& e : entries) {
        PutLe16(directory, e.tag);
        PutLe16(directory, e.type);
        PutLe32(directory, static_cast<std::uint32_t>(e.values.size()));
        Bytes bytes;
        for (const std::uint32_t v : e.values)
            e.type == kShort ? PutLe16(bytes, v) : PutLe32(bytes, v);
        if (bytes.size() <= 4) {
            bytes.resize(4, 0);
        } else {
            const std::uint32_t offset = valuesAt + static_cast<std::uint32_t>(values.size());
            values.insert(values.end(), bytes.begin(), bytes.end());
            bytes.clear();
            PutLe32(bytes, offset);
        }
        directory.insert(directory.end(), bytes.begin(), bytes.end());
    }
    PutLe32(directory, 0);  // no next directory
    directory.insert(directory.end(), values.begin(), values.end());
    file.size = at + (at == end ? directory.size() - end : directory.size());
    return file;
}

// PackBits: runs of 3 to 128 equal bytes as a repeat, the rest as literals
// of up to 128 bytes.
void PackBits(const unsigned char* row, std::size_t length, Bytes& out)
{
    std::size_t i = 0;
    while (i < length) {
        std::size_t run = 1;
        while (i + run < length && run < 128 && row[i + run] == row[i])
            ++run;
        if (run >= 3) {
            out.push_back(static_cast<unsigned char>(257 - run));
            out.push_back(row[i]);
            i += run;
            continue;
        }
        std::size_t literal = 0;
        while (i + literal < length && literal < 128 &&
               !(i + literal + 2 < length && row[i + literal] == row[i + literal + 1] &&
                 row[i + literal] == row[i + literal + 2]))
            ++literal;
        literal = std::max<std::size_t>(literal, 1);
        out.push_back(static_cast<unsigned char>(literal - 1));
        out.insert(out.end(), row + i, row + i + literal);
        i += literal;
    }
}

constexpr std::uint32_t kNone = 1, kPackBits = 32773;

// An 8-bit grey TIFF of `picture` in strips of `rows` rows, RowsPerStrip
// written as `rowsType` (none at all for 0): a strip that would pass the
// picture's last row holds the rows up to it. PackBits codes every row on
// its own.
SparseFile GreyTiff(const cv::Mat& picture, std::uint32_t rows, unsigned rowsType, std::uint32_t compression,
                    std::uint32_t directoryAt = 0)
{
    const std::uint32_t height = static_cast<std::uint32_t>(picture.rows);
    const std::uint32_t perStrip = rowsType == 0 || rows >= height ? height : rows;
    Bytes data;
    std::vector<std::uint32_t> offsets, counts;
    for (std::uint32_t y = 0; y < height; y += perStrip) {
        offsets.push_back(8 + static_cast<std::uint32_t>(data.size()));
        for (std::uint32_t row = y; row < std::min(height, y + perStrip); ++row) {
            const unsigned char* p = picture.ptr<unsigned char>(static_cast<int>(row));
            if (compression == kPackBits)
                PackBits(p, static_cast<std::size_t>(picture.cols), data);
            else
                data.insert(data.end(), p, p + picture.cols);
        }
        counts.push_back(8 + static_cast<std::uint32_t>(data.size()) - offsets.back());
    }
    std::vector<TiffEntry> entries = {
        {256, kShort, {static_cast<std::uint32_t>(picture.cols)}},
        {257, kShort, {height}},
        {258, kShort, {8}},
        {259, kShort, {compression}},
        {262, kShort, {1}},  // black is zero
        {273, kLong, offsets},
        {277, kShort, {1}},
    };
    if (rowsType != 0)
        entries.push_back({278, rowsType, {rows}});
    entries.push_back({279, kLong, counts});
    return Tiff(data, entries, directoryAt);
}

// The picture through both readers: Load's result and error code, and the
// picture each holds (empty when none).
struct BothReads {
    int loaded = -1;
    int code = -1;
    cv::Mat load, codec;
};

BothReads ReadBoth(const std::string& path, unsigned format)
{
    BothReads r;
    qCImage picture;
    r.loaded = picture.Load(path.c_str());
    r.code = picture.GetErrorCode();
    if (r.loaded == 1)
        r.load = Rows(picture).clone();
    CxImage image(path.c_str(), format);
    r.codec = codectest::ToMat(image);
    return r;
}

// RowsPerStrip larger than the picture, as 2^32 - 1 or missing, means one
// strip of the picture's height; in every coding (libtiff cuts a single
// uncompressed strip into small ones itself, a PackBits one it leaves
// whole). ImageMagick decodes each file to the same picture.
TEST(LoadTiff, RowsPerStripBeyondThePictureMeansOneStrip)
{
    magick::Folder folder;
    ASSERT_TRUE(folder.ok());
    const cv::Mat picture = GreyPattern(37, 23);
    const struct {
        const char* name;
        std::uint32_t rows;
        unsigned type;
    } cases[] = {
        {"1", 1, kShort},         {"5", 5, kShort},           {"height", 23, kShort},
        {"10000", 10000, kShort}, {"65535", 65535, kShort},   {"65536", 65536, kLong},
        {"2^31-1", 0x7FFFFFFF, kLong}, {"2^32-1", 0xFFFFFFFF, kLong}, {"missing", 0, 0},
    };
    for (const std::uint32_t compression : {kNone, kPackBits}) {
        for (const auto& c : cases) {
            const std::string path = folder.File(std::string(c.name) + "-" + std::to_string(compression) + ".tif");
            SCOPED_TRACE(path);
            ASSERT_TRUE(childtest::WriteSparse(path, GreyTiff(picture, c.rows, c.type, compression)));
            EXPECT_TRUE(Same(magick::Channels(magick::Decode(path), 1), picture));
            const BothReads read = ReadBoth(path, CxFormat::Tif);
            EXPECT_EQ(read.loaded, 1) << read.code;
            EXPECT_TRUE(Same(read.load, picture));
            EXPECT_TRUE(Same(read.codec, picture));
        }
    }
}

// An 8-bit grey TIFF of `picture` in one PackBits tile of side x side;
// beyond 2048 the tile's data is a few zeros, not the tile.
SparseFile TiledTiff(const cv::Mat& picture, std::uint32_t side)
{
    Bytes data;
    if (side <= 2048) {
        cv::Mat tile = cv::Mat::zeros(static_cast<int>(side), static_cast<int>(side), CV_8UC1);
        picture.copyTo(tile(cv::Rect(0, 0, picture.cols, picture.rows)));
        for (int y = 0; y < tile.rows; ++y)
            PackBits(tile.ptr<unsigned char>(y), side, data);
    } else {
        data.assign(64, 0);
    }
    return Tiff(data, {{256, kShort, {static_cast<std::uint32_t>(picture.cols)}},
                       {257, kShort, {static_cast<std::uint32_t>(picture.rows)}},
                       {258, kShort, {8}},
                       {259, kShort, {kPackBits}},
                       {262, kShort, {1}},
                       {277, kShort, {1}},
                       {322, kLong, {side}},
                       {323, kLong, {side}},
                       {324, kLong, {8}},
                       {325, kLong, {static_cast<std::uint32_t>(data.size())}}});
}

// A 10 x 10 picture in one tile: tiles of 256 x 256 (libtiff's usual size)
// and of 2048 x 2048 (buffers of 20 MB in OpenCV and libtiff) are read; one
// of 16384 x 16384, for which OpenCV would make a buffer of 1 GB, is refused
// as too large, by its directory alone (its data would not even decode).
TEST(LoadTiff, TilesAreBoundedByTheirBytes)
{
    magick::Folder folder;
    ASSERT_TRUE(folder.ok());
    const cv::Mat picture = GreyPattern(10, 10);
    for (const std::uint32_t side : {256u, 2048u}) {
        const std::string path = folder.File(std::to_string(side) + ".tif");
        SCOPED_TRACE(path);
        ASSERT_TRUE(childtest::WriteSparse(path, TiledTiff(picture, side)));
        EXPECT_TRUE(Same(magick::Channels(magick::Decode(path), 1), picture));
        const BothReads read = ReadBoth(path, CxFormat::Tif);
        EXPECT_EQ(read.loaded, 1) << read.code;
        EXPECT_TRUE(Same(read.load, picture));
        EXPECT_TRUE(Same(read.codec, picture));
    }

    const std::string huge = folder.File("huge.tif");
    ASSERT_TRUE(childtest::WriteSparse(huge, TiledTiff(picture, 16384)));
    const BothReads refused = ReadBoth(huge, CxFormat::Tif);
    EXPECT_EQ(refused.loaded, 0);
    EXPECT_EQ(refused.code, 110);
    EXPECT_TRUE(refused.codec.empty());
}

// ------------------------------------------------------- huge files

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

// The 33 bytes of a PNG up to its header chunk, declaring side x side.
Bytes PngHeader(std::uint32_t side)
{
    Bytes file = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    PutBe32(file, 13);
    const std::size_t type = file.size();
    file.insert(file.end(), {'I', 'H', 'D', 'R'});
    PutBe32(file, side);
    PutBe32(file, side);
    file.insert(file.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB
    PutBe32(file, Crc32(file.data() + type, 17));
    return file;
}

// A PNG with a private ancillary chunk of `length` bytes (a hole) after its
// header chunk.
SparseFile PngWithChunk(const Bytes& png, std::uint32_t length)
{
    SparseFile file;
    file.head.assign(png.begin(), png.begin() + 33);
    PutBe32(file.head, length);
    file.head.insert(file.head.end(), {'p', 'r', 'V', 't'});
    file.tailAt = file.head.size() + length + 4;  // the data and a CRC the decoder never sees
    file.tail.assign(png.begin() + 33, png.end());
    file.size = file.tailAt + file.tail.size();
    return file;
}

// A JPEG with four APP1 segments of 64 KB before its tables and frame, so
// that the frame lies beyond the first 64 KB.
Bytes JpegAfterAppSegments(const Bytes& jpeg)
{
    Bytes file(jpeg.begin(), jpeg.begin() + 2);
    for (int i = 0; i < 4; ++i) {
        file.insert(file.end(), {0xFF, 0xE1, 0xFF, 0xFF});
        file.resize(file.size() + 0xFFFF - 2, 0);
    }
    file.insert(file.end(), jpeg.begin() + 2, jpeg.end());
    return file;
}

// A PCX header of one plane row of 65535 bytes a line for a picture one
// pixel wide and 9900 rows high, in three planes.
Bytes WideLinePcx()
{
    Bytes header = {0x0A, 5, 1, 8};
    PutLe16(header, 0);     // Xmin, Ymin
    PutLe16(header, 0);
    PutLe16(header, 0);     // Xmax: one pixel wide
    PutLe16(header, 9899);  // Ymax
    PutLe16(header, 72);
    PutLe16(header, 72);
    header.resize(65, 0);
    header.push_back(3);       // planes
    PutLe16(header, 0xFFFF);   // bytes a line
    PutLe16(header, 1);
    header.resize(128, 0);
    return header;
}

// The file Picbase's CxImage writes of a B, G, R picture in a format.
Bytes Saved(const magick::Folder& folder, const cv::Mat& bgr, unsigned format)
{
    CxImage image;
    const std::string path = folder.File("saved");
    if (!image.CreateFromArray(bgr.data, static_cast<unsigned>(bgr.cols), static_cast<unsigned>(bgr.rows), 24,
                               static_cast<unsigned>(bgr.step), true) ||
        !image.Save(path.c_str(), format))
        return {};
    return magick::ReadBytes(path);
}

SparseFile Padded(const Bytes& bytes, std::uint64_t size)
{
    SparseFile file;
    file.head = bytes;
    file.size = size;
    return file;
}

// Each reader gets the header first, then what the declared picture can
// need: files that declare a picture too large are refused from the header,
// and no file is read much past its picture, however large it is. Measured
// in a child: its address space grows by less than 64 MB, and it reads less
// than 64 MB (quick, without timing it).
TEST(LoadSizeLimit, HugeFilesAreReadOnlyAsFarAsTheirPicturesNeed)
{
    magick::Folder folder;
    ASSERT_TRUE(folder.ok());
    cv::Mat colour(5, 7, CV_8UC3);
    cv::randu(colour, 0, 256);
    Bytes png, jpeg, bmp, webp;
    ASSERT_TRUE(cv::imencode(".png", colour, png));
    ASSERT_TRUE(cv::imencode(".jpg", GreyPattern(40, 24), jpeg));
    ASSERT_TRUE(cv::imencode(".bmp", colour, bmp));
    ASSERT_TRUE(cv::imencode(".webp", colour, webp, {cv::IMWRITE_WEBP_QUALITY, 101}));  // lossless
    const Bytes tga = Saved(folder, colour, CxFormat::Tga);
    const Bytes gif = Saved(folder, colour, CxFormat::Gif);
    const Bytes j2k = Saved(folder, colour, CxFormat::Jpc);
    ASSERT_FALSE(tga.empty() || gif.empty() || j2k.empty());
    const cv::Mat fromJpeg = cv::imdecode(jpeg, cv::IMREAD_UNCHANGED);
    const cv::Mat wide = GreyPattern(9000, 4);
    const cv::Mat small = GreyPattern(37, 23);

    const struct {
        const char* name;
        unsigned format;
        SparseFile file;
        cv::Mat expected;  // empty: refused, Load with `code`
        int code;
        bool mapped;       // libtiff maps the file into the address space
    } cases[] = {
        // Refused by the header: a picture far too large; lines far longer
        // than the picture (a buffer of 2 GB from the 61 MB of data).
        {"header.png", CxFormat::Png, Padded(PngHeader(20000), 3 * kGiB), cv::Mat(), 110, false},
        {"lines.pcx", CxFormat::Pcx, Padded(WideLinePcx(), 61'000'000), cv::Mat(), 113, false},
        // Pictures that end long before the file: by their data's length in
        // the header, or where the walk of their stream ends.
        {"padded.png", CxFormat::Png, Padded(png, 3 * kGiB), colour, 0, false},
        {"padded.bmp", CxFormat::Bmp, Padded(bmp, 3 * kGiB), colour, 0, false},
        {"padded.tga", CxFormat::Tga, Padded(tga, 3 * kGiB), colour, 0, false},
        {"padded.gif", CxFormat::Gif, Padded(gif, 3 * kGiB), colour, 0, false},
        {"padded.j2k", CxFormat::Jpc, Padded(j2k, 3 * kGiB), colour, 0, false},
        {"padded.webp", CxFormat::Unknown, Padded(webp, 3 * kGiB), colour, 0, false},
        // What lies before or around the picture's data is skipped unread: a
        // chunk of 2 GB, the frame beyond the first 64 KB, a TIFF directory
        // 3 GB into the file.
        {"chunk.png", CxFormat::Png, PngWithChunk(png, 0x7FFFFFFF), colour, 0, false},
        {"app.jpg", CxFormat::Jpg, Padded(JpegAfterAppSegments(jpeg), 3 * kGiB), fromJpeg, 0, false},
        {"directory.tif", CxFormat::Tif, GreyTiff(small, 23, kShort, kNone, static_cast<std::uint32_t>(3 * kGiB)),
         small, 0, true},
        // OpenCV's buffers: a strip of 65536 rows would take 2.4 GB; a tile
        // of 9984 x 9984 for a picture of 10 x 10, 500 MB.
        {"strip.tif", CxFormat::Tif, GreyTiff(wide, 65536, kLong, kPackBits), wide, 0, false},
        {"tile.tif", CxFormat::Tif, TiledTiff(GreyPattern(10, 10), 9984), cv::Mat(), 110, false},
    };
    constexpr long kBoundMb = 64;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.File(c.name);
        ASSERT_TRUE(childtest::WriteSparse(path, c.file));
        const auto load = childtest::RunInChild([&] {
            qCImage picture;
            const int loaded = picture.Load(path.c_str());
            if (loaded == 1 && !Same(Rows(picture), c.expected))
                return -2;
            return loaded * 1000 + picture.GetErrorCode();
        });
        EXPECT_EQ(load.result, c.expected.empty() ? c.code : 1000);
        const auto codec = childtest::RunInChild([&] {
            CxImage picture(path.c_str(), c.format);
            const cv::Mat got = codectest::ToMat(picture);
            return got.empty() ? 0 : Same(got, c.expected) ? 1 : -2;
        });
        EXPECT_EQ(codec.result, c.expected.empty() ? 0 : 1);
        for (const auto& run : {load, codec}) {
            EXPECT_GE(run.readMb, 0);
            EXPECT_LT(run.readMb, kBoundMb);
            if (!c.mapped) {
                EXPECT_GE(run.growthMb, 0);
                EXPECT_LT(run.growthMb, kBoundMb);
            }
        }
    }
}

}  // namespace
