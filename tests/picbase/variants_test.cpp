// The picture-file variants that Picbase decodes with its own code: run-length
// and OS/2 bitmaps, Sun rasters and PAM, and the TIFF files it refuses.
// Hand-built files are checked against hand-computed pixels and against
// ImageMagick's decoding of the same bytes; malformed files give no picture,
// through the shared entry point and through CxImage alike.

#include "CxImage.h"
#include "CxVariants.h"
#include "codec_support.h"
#include "magick_support.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using magick::Bytes;
using magick::PutLe16;
using magick::PutLe32;
using magick::PutBe32;

// ------------------------------------------------------------------ builders

Bytes B(std::initializer_list<int> values)
{
    Bytes bytes;
    for (int v : values)
        bytes.push_back(static_cast<unsigned char>(v));
    return bytes;
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Palette entries as B, G, R.
using Palette = std::vector<cv::Vec3b>;

// Grey palette entries 10 i + 5, so that an index and its grey differ.
Palette Greys(int count)
{
    Palette palette;
    for (int i = 0; i < count; ++i) {
        const auto v = static_cast<unsigned char>(10 * i + 5);
        palette.emplace_back(v, v, v);
    }
    return palette;
}

// A bitmap with a 40-byte header; `height` < 0 for rows stored top first.
// `coloursUsed` as written into the header (0: the full palette of the depth).
Bytes WindowsBmp(int width, int height, unsigned bits, unsigned compression, const Palette& palette,
                 const Bytes& pixels, std::uint32_t coloursUsed)
{
    const std::uint32_t offset = 14 + 40 + static_cast<std::uint32_t>(palette.size()) * 4;
    Bytes file = B({'B', 'M'});
    PutLe32(file, offset + static_cast<std::uint32_t>(pixels.size()));
    PutLe32(file, 0);
    PutLe32(file, offset);
    PutLe32(file, 40);
    PutLe32(file, static_cast<std::uint32_t>(width));
    PutLe32(file, static_cast<std::uint32_t>(height));
    PutLe16(file, 1);
    PutLe16(file, bits);
    PutLe32(file, compression);
    PutLe32(file, static_cast<std::uint32_t>(pixels.size()));
    PutLe32(file, 2835);
    PutLe32(file, 2835);
    PutLe32(file, coloursUsed);
    PutLe32(file, 0);
    for (const cv::Vec3b& c : palette)
        file = file + B({c[0], c[1], c[2], 0});
    return file + pixels;
}

Bytes Rle8(int width, int height, const Palette& palette, const Bytes& stream)
{
    return WindowsBmp(width, height, 8, 1, palette, stream, static_cast<std::uint32_t>(palette.size()));
}

Bytes Rle4(int width, int height, const Palette& palette, const Bytes& stream)
{
    return WindowsBmp(width, height, 4, 2, palette, stream, static_cast<std::uint32_t>(palette.size()));
}

// An OS/2 1.x bitmap: 12-byte header, 3-byte palette entries, rows bottom first.
Bytes Os2Bmp(int width, int height, unsigned bits, const Palette& palette, const Bytes& pixels)
{
    const std::uint32_t offset = 14 + 12 + static_cast<std::uint32_t>(palette.size()) * 3;
    Bytes file = B({'B', 'M'});
    PutLe32(file, offset + static_cast<std::uint32_t>(pixels.size()));
    PutLe32(file, 0);
    PutLe32(file, offset);
    PutLe32(file, 12);
    PutLe16(file, static_cast<unsigned>(width));
    PutLe16(file, static_cast<unsigned>(height));
    PutLe16(file, 1);
    PutLe16(file, bits);
    for (const cv::Vec3b& c : palette)
        file = file + B({c[0], c[1], c[2]});
    return file + pixels;
}

// A Sun raster; `map` is all red values, then all green, then all blue.
Bytes Ras(int width, int height, int depth, int type, int mapType, const Bytes& map, const Bytes& pixels)
{
    Bytes file;
    PutBe32(file, 0x59A66A95u);
    PutBe32(file, static_cast<std::uint32_t>(width));
    PutBe32(file, static_cast<std::uint32_t>(height));
    PutBe32(file, static_cast<std::uint32_t>(depth));
    PutBe32(file, static_cast<std::uint32_t>(pixels.size()));
    PutBe32(file, static_cast<std::uint32_t>(type));
    PutBe32(file, static_cast<std::uint32_t>(mapType));
    PutBe32(file, static_cast<std::uint32_t>(map.size()));
    return file + map + pixels;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

cv::Mat Grey(int rows, int cols, std::initializer_list<int> values)
{
    cv::Mat m(rows, cols, CV_8UC1);
    auto it = values.begin();
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            m.at<uchar>(y, x) = static_cast<uchar>(it == values.end() ? 0 : *it++);
    return m;
}

// Colour pixels given as (B, G, R) triples, row by row.
cv::Mat Colour(int rows, int cols, std::initializer_list<cv::Vec3b> values)
{
    cv::Mat m(rows, cols, CV_8UC3);
    auto it = values.begin();
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            m.at<cv::Vec3b>(y, x) = *it++;
    return m;
}

// ------------------------------------------------------------------ readers

bool Same(const cv::Mat& a, const cv::Mat& b)
{
    return !a.empty() && a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// The picture through the shared entry point; empty unless decoded.
cv::Mat Ours(const Bytes& file, picbase::OwnRead* result = nullptr)
{
    cv::Mat picture;
    const picbase::OwnRead r = picbase::ReadOwnVariant(file.data(), file.size(), picture);
    if (result != nullptr)
        *result = r;
    return r == picbase::OwnRead::Decoded ? picture : cv::Mat();
}

// The picture CxImage reads from the bytes written to a file (8-bit depths).
cv::Mat ThroughCxImage(const magick::Folder& folder, const Bytes& file, const std::string& name, unsigned format)
{
    const std::string path = folder.File(name);
    magick::WriteBytes(path, file);
    CxImage image(path.c_str(), format);
    return codectest::ToMat(image);
}

struct Valid {
    std::string name;
    Bytes file;
    cv::Mat expected;
    bool magickAgrees = true;  // ImageMagick decodes the same pixels
};

struct Malformed {
    std::string name;
    Bytes file;
    picbase::OwnRead result = picbase::OwnRead::Refused;  // TooLarge for a side of 10000 or more
};

// The file reader that CxImage and qCImage::Load share decides as the entry
// point by bytes on the variants of ours.
picbase::OwnRead ByPath(const magick::Folder& folder, const Bytes& file, cv::Mat& picture)
{
    const std::string path = folder.File("by-path");
    magick::WriteBytes(path, file);
    return picbase::ReadPictureFile(path.c_str(), CxFormat::Unknown, picture);
}

// Every valid file decodes to its pixels, by bytes, by path and through
// CxImage, and ImageMagick sees the same; every malformed one gives no
// picture.
void CheckVariants(const char* extension, unsigned format, const std::vector<Valid>& valid,
                   const std::vector<Malformed>& malformed)
{
    magick::Folder folder;
    ASSERT_TRUE(folder.ok());
    for (const Valid& c : valid) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(Same(Ours(c.file), c.expected)) << Ours(c.file);
        cv::Mat byPath;
        EXPECT_EQ(ByPath(folder, c.file, byPath), picbase::OwnRead::Decoded);
        EXPECT_TRUE(Same(byPath, c.expected));
        EXPECT_TRUE(Same(ThroughCxImage(folder, c.file, std::string("valid.") + extension, format), c.expected));
        if (c.magickAgrees) {
            magick::WriteBytes(folder.File(std::string("magick.") + extension), c.file);
            const cv::Mat seen = magick::Decode(folder.File(std::string("magick.") + extension));
            EXPECT_TRUE(Same(magick::Channels(seen, c.expected.channels()), c.expected)) << seen;
        }
    }
    for (const Malformed& c : malformed) {
        SCOPED_TRACE(c.name);
        picbase::OwnRead result = picbase::OwnRead::Decoded;
        EXPECT_TRUE(Ours(c.file, &result).empty());
        EXPECT_EQ(result, c.result);
        cv::Mat byPath;
        EXPECT_EQ(ByPath(folder, c.file, byPath), c.result);
        EXPECT_TRUE(ThroughCxImage(folder, c.file, std::string("malformed.") + extension, format).empty());
    }
}

// ------------------------------------------------------- run-length bitmaps

// 4 x 3, bottom row first: index 2, a delta of (2, 1), index 3, end of line,
// four of index 4, end of bitmap. Skipped pixels take entry 0 (grey 5).
const Bytes kDeltaStream = B({1, 2, 0, 2, 2, 1, 1, 3, 0, 0, 4, 4, 0, 1});

// Bytes of a bitmap up to and with its compression field.
constexpr std::size_t kCodingKnown = 34;

TEST(RunLengthBitmaps, DecodeAndRefuse)
{
    const Palette red_green = {cv::Vec3b(0, 0, 255), cv::Vec3b(0, 255, 0)};
    std::vector<Valid> valid = {
        {"delta, end of line, end of bitmap", Rle8(4, 3, Greys(16), kDeltaStream),
         Grey(3, 4, {45, 45, 45, 45, 5, 5, 5, 35, 25, 5, 5, 5})},
        {"the same stream top row first", Rle8(4, -3, Greys(16), kDeltaStream),
         Grey(3, 4, {25, 5, 5, 5, 5, 5, 5, 35, 45, 45, 45, 45})},
        // Runs alternate the two nibbles; the first run is clipped at the
        // row end; three literal nibbles take two bytes and no padding.
        {"4-bit runs and literals", Rle4(5, 3, Greys(16), B({7, 0x12, 0, 0, 0, 3, 0x34, 0x50, 0, 0, 5, 0x67, 0, 0, 0, 1})),
         Grey(3, 5, {65, 75, 65, 75, 65, 35, 45, 55, 5, 5, 15, 25, 15, 25, 15})},
        // Three literal bytes and one byte of padding; a run of 255 on a
        // 3-pixel row stops at the row end instead of filling later rows
        // (ImageMagick carries it on into the next row).
        {"odd literal and a run past the row", Rle8(3, 3, Greys(16), B({0, 3, 1, 2, 3, 0, 0, 0, 255, 7, 0, 0, 0, 1})),
         Grey(3, 3, {5, 5, 5, 75, 75, 75, 15, 25, 35}), false},
        // The way ImageMagick codes rows: whole groups of 4 pixels.
        {"rows coded past the width", Rle8(3, 2, Greys(16), B({4, 1, 0, 0, 2, 2, 2, 3, 0, 0, 0, 1})),
         Grey(2, 3, {25, 25, 35, 15, 15, 15})},
        {"data ends after the last row", Rle8(2, 2, Greys(16), B({2, 1, 0, 0, 2, 3, 0, 0})),
         Grey(2, 2, {35, 35, 15, 15})},
        {"delta to the row end", Rle8(2, 2, Greys(16), B({1, 1, 0, 2, 1, 0, 0, 0, 2, 2, 0, 1})),
         Grey(2, 2, {25, 25, 15, 5})},
        {"colour palette", Rle8(2, 1, red_green, B({1, 0, 1, 1, 0, 1})),
         Colour(1, 2, {cv::Vec3b(0, 0, 255), cv::Vec3b(0, 255, 0)})},
    };
    std::vector<Malformed> malformed = {
        {"data ends with rows left", Rle8(4, 3, Greys(16), B({1, 2, 0, 0}))},
        {"cut inside a literal", Rle8(4, 3, Greys(16), B({0, 5, 1, 2}))},
        {"cut inside a delta", Rle8(4, 3, Greys(16), B({0, 2, 1}))},
        {"delta past the right edge", Rle8(4, 3, Greys(16), B({1, 1, 0, 2, 4, 0, 0, 1}))},
        {"delta past the bottom", Rle8(4, 3, Greys(16), B({0, 2, 0, 4, 0, 1}))},
        {"run below the last row", Rle8(2, 2, Greys(16), B({0, 0, 0, 0, 1, 1, 0, 1}))},
        {"literal below the last row", Rle8(2, 2, Greys(16), B({0, 0, 0, 0, 0, 3, 1, 1, 1, 0, 0, 1}))},
        {"one end of line too many", Rle8(2, 2, Greys(16), B({0, 0, 0, 0, 0, 0, 0, 1}))},
        {"8-bit coding of a 4-bit picture", WindowsBmp(4, 3, 4, 1, Greys(16), kDeltaStream, 16)},
        {"4-bit coding of an 8-bit picture", WindowsBmp(4, 3, 8, 2, Greys(16), kDeltaStream, 16)},
        {"more colours than 4 bits hold", WindowsBmp(4, 3, 4, 2, Greys(17), kDeltaStream, 17)},
        {"palette runs into the pixels", WindowsBmp(4, 3, 8, 1, Greys(4), kDeltaStream, 5)},
        {"no width", Rle8(0, 3, Greys(16), kDeltaStream)},
        {"no height", Rle8(4, 0, Greys(16), kDeltaStream)},
        {"too large", Rle8(0x7FFFFFFF, 0x7FFFFFF, Greys(16), kDeltaStream), picbase::OwnRead::TooLarge},
    };
    // Every cut of a valid file that still shows its coding lies in the
    // header, the palette or before the end of the last row.
    const Bytes whole = Rle8(4, 3, Greys(16), kDeltaStream);
    for (std::size_t cut = kCodingKnown; cut < whole.size(); ++cut)
        malformed.push_back(
            {"cut at " + std::to_string(cut), Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut))});
    CheckVariants("bmp", CxFormat::Bmp, valid, malformed);
}

// Files cut before their header names the coding are left to the other
// readers, which refuse them too.
TEST(RunLengthBitmaps, ShortFilesGiveNoPicture)
{
    const Bytes whole = Rle8(4, 3, Greys(16), kDeltaStream);
    magick::Folder folder;
    ASSERT_TRUE(folder.ok());
    for (std::size_t cut = 0; cut < kCodingKnown; ++cut) {
        SCOPED_TRACE(cut);
        const Bytes file(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        picbase::OwnRead result = picbase::OwnRead::Decoded;
        EXPECT_TRUE(Ours(file, &result).empty());
        EXPECT_EQ(result, picbase::OwnRead::NotOurs);
        cv::Mat picture;
        EXPECT_EQ(ByPath(folder, file, picture), picbase::OwnRead::Refused);
        EXPECT_TRUE(ThroughCxImage(folder, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)),
                                   "short.bmp", CxFormat::Bmp)
                        .empty());
    }
}

// ------------------------------------------------------------ OS/2 bitmaps

TEST(Os2Bitmaps, KeepTheirColour)
{
    // 24 bits, 2 x 2, rows bottom first and padded to 4 bytes.
    const Bytes trueColour = B({10, 70, 130, 20, 80, 140, 0, 0, 30, 90, 150, 40, 100, 160, 0, 0});
    const Palette four = {cv::Vec3b(0, 0, 0), cv::Vec3b(255, 0, 0), cv::Vec3b(0, 255, 0), cv::Vec3b(0, 0, 255)};
    // OS/2 palettes have every entry of the depth.
    const auto full = [&](unsigned bits) {
        Palette palette = four;
        palette.resize(std::size_t{1} << bits, cv::Vec3b(9, 9, 9));
        return palette;
    };
    const Palette blackWhite = {cv::Vec3b(0, 0, 0), cv::Vec3b(255, 255, 255)};
    std::vector<Valid> valid = {
        {"24 bits", Os2Bmp(2, 2, 24, {}, trueColour),
         Colour(2, 2, {cv::Vec3b(30, 90, 150), cv::Vec3b(40, 100, 160), cv::Vec3b(10, 70, 130), cv::Vec3b(20, 80, 140)})},
        // 8-bit indices 3 1 2 (bottom row) and 0 3 3 (top row), rows padded to 4.
        {"8 bits", Os2Bmp(3, 2, 8, full(8), B({3, 1, 2, 0, 0, 3, 3, 0})),
         Colour(2, 3, {four[0], four[3], four[3], four[3], four[1], four[2]})},
        {"4 bits", Os2Bmp(3, 1, 4, full(4), B({0x12, 0x30, 0, 0})), Colour(1, 3, {four[1], four[2], four[3]})},
        // A palette shorter than the depth's is taken as far as it goes.
        {"8 bits, short palette", Os2Bmp(3, 1, 8, four, B({3, 2, 1, 0})), Colour(1, 3, {four[3], four[2], four[1]}),
         false},
        {"1 bit, black and white", Os2Bmp(10, 1, 1, blackWhite, B({0xA5, 0x80, 0, 0})),
         Grey(1, 10, {255, 0, 255, 0, 0, 255, 0, 255, 255, 0})},
    };
    std::vector<Malformed> malformed = {
        {"pixels cut short", Os2Bmp(2, 2, 24, {}, Bytes(trueColour.begin(), trueColour.end() - 1))},
        {"16 bits", Os2Bmp(2, 2, 16, {}, trueColour)},
        {"no palette", Os2Bmp(2, 2, 8, {}, trueColour)},
        {"no width", Os2Bmp(0, 2, 24, {}, trueColour)},
    };
    CheckVariants("bmp", CxFormat::Bmp, valid, malformed);
}

// -------------------------------------------------------------- Sun rasters

TEST(SunRasters, EveryDepthAndType)
{
    // Grey map: index i is 255 - 40 i; colour map of two entries.
    const Bytes greyMap = B({255, 215, 175, 255, 215, 175, 255, 215, 175});
    const Bytes colourMap = B({255, 0, 0, 255, 0, 0});  // red, green; blue all 0
    std::vector<Valid> valid = {
        // 1 is black without a map: row 0 is eight black then eight white.
        {"1 bit without a map", Ras(16, 2, 1, 1, 0, {}, B({0xFF, 0x00, 0x0F, 0xF0})),
         Grey(2, 16, {0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255,
                      255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255})},
        {"1 bit, rows padded to 16 bits", Ras(3, 2, 1, 1, 0, {}, B({0xA0, 0xFF, 0x40, 0x00})),
         Grey(2, 3, {0, 255, 0, 255, 0, 255})},
        // Through a map the bit is the index (ImageMagick inverts it there too).
        {"1 bit through a colour map", Ras(2, 1, 1, 1, 1, colourMap, B({0x40, 0})),
         Colour(1, 2, {cv::Vec3b(0, 0, 255), cv::Vec3b(0, 255, 0)}), false},
        {"8 bits without a map", Ras(3, 1, 8, 1, 0, {}, B({0, 128, 255, 0})), Grey(1, 3, {0, 128, 255})},
        {"8 bits through a grey map", Ras(3, 1, 8, 1, 1, greyMap, B({2, 0, 1, 0})), Grey(1, 3, {175, 255, 215})},
        {"8 bits through a colour map", Ras(2, 1, 8, 1, 1, colourMap, B({1, 0})),
         Colour(1, 2, {cv::Vec3b(0, 255, 0), cv::Vec3b(0, 0, 255)})},
        // Past the map is black (ImageMagick refuses such files).
        {"8 bits past the map", Ras(2, 1, 8, 1, 1, colourMap, B({2, 0})),
         Colour(1, 2, {cv::Vec3b(0, 0, 0), cv::Vec3b(0, 0, 255)}), false},
        {"24 bits, B G R", Ras(3, 1, 24, 1, 0, {}, B({1, 2, 3, 4, 5, 6, 7, 8, 9, 0})),
         Colour(1, 3, {cv::Vec3b(1, 2, 3), cv::Vec3b(4, 5, 6), cv::Vec3b(7, 8, 9)})},
        {"24 bits, R G B", Ras(3, 1, 24, 3, 0, {}, B({1, 2, 3, 4, 5, 6, 7, 8, 9, 0})),
         Colour(1, 3, {cv::Vec3b(3, 2, 1), cv::Vec3b(6, 5, 4), cv::Vec3b(9, 8, 7)})},
        // The old type is the standard one (ImageMagick refuses it).
        {"old type", Ras(1, 1, 24, 0, 0, {}, B({1, 2, 3, 0})), Colour(1, 1, {cv::Vec3b(1, 2, 3)}), false},
        {"32 bits, pad then B G R", Ras(2, 1, 32, 1, 0, {}, B({255, 1, 2, 3, 255, 4, 5, 6})),
         Colour(1, 2, {cv::Vec3b(1, 2, 3), cv::Vec3b(4, 5, 6)})},
        {"32 bits, pad then R G B", Ras(2, 1, 32, 3, 0, {}, B({255, 1, 2, 3, 255, 4, 5, 6})),
         Colour(1, 2, {cv::Vec3b(3, 2, 1), cv::Vec3b(6, 5, 4)})},
        // 0x80 0 is a lone 0x80; 0x80 n v is n + 1 of v, here across the
        // row end.
        {"run-length", Ras(4, 2, 8, 2, 0, {}, B({0x80, 0, 0x80, 4, 9, 7, 6})), Grey(2, 4, {128, 9, 9, 9, 9, 9, 7, 6})},
        // Rows of 3 pixels carry one byte of padding, coded like the pixels
        // (ImageMagick loses the last bytes of such files).
        {"run-length, odd width", Ras(3, 2, 8, 2, 0, {}, B({0x80, 0, 0x80, 4, 9, 7, 0})),
         Grey(2, 3, {128, 9, 9, 9, 9, 7}), false},
        {"run-length, 24 bits", Ras(2, 1, 24, 2, 0, {}, B({0x80, 5, 50})),
         Colour(1, 2, {cv::Vec3b(50, 50, 50), cv::Vec3b(50, 50, 50)})},
    };
    std::vector<Malformed> malformed = {
        {"plain pixels cut short", Ras(3, 2, 8, 1, 0, {}, B({1, 2, 3, 0, 4, 5}))},
        {"runs cut short", Ras(3, 2, 8, 2, 0, {}, B({0x80, 3, 9}))},
        {"lone 0x80 at the end", Ras(3, 2, 8, 2, 0, {}, B({1, 2, 3, 0, 4, 0x80}))},
        {"map not in three planes", Ras(2, 1, 8, 1, 1, B({1, 2, 3, 4}), B({0, 1}))},
        {"map of 257 colours", Ras(2, 1, 8, 1, 1, Bytes(3 * 257, 7), B({0, 1}))},
        {"map longer than the file", [] {
             Bytes file = Ras(2, 1, 8, 1, 1, {}, B({0, 1}));
             file[31] = 60;  // the map length
             return file;
         }()},
        {"4 bits", Ras(4, 1, 4, 1, 0, {}, B({0x12, 0x34}))},
        {"TIFF-wrapped type", Ras(1, 1, 24, 4, 0, {}, B({1, 2, 3, 0}))},
        {"raw map", Ras(1, 1, 8, 1, 2, B({1, 2, 3}), B({0, 0}))},
        {"no width", Ras(0, 1, 8, 1, 0, {}, B({0, 0}))},
        {"too large", Ras(65536, 65536, 8, 1, 0, {}, B({0, 0})), picbase::OwnRead::TooLarge},
        {"header cut short", [] {
             Bytes file = Ras(1, 1, 8, 1, 0, {}, {});
             file.resize(31);
             return file;
         }()},
    };
    CheckVariants("ras", CxFormat::Ras, valid, malformed);
}

// ---------------------------------------------------------------------- PAM

TEST(PamFiles, EveryDepthAndScale)
{
    const std::string head = "P7\nWIDTH 2\nHEIGHT 1\n";
    cv::Mat greyAlpha(1, 2, CV_8UC4);
    greyAlpha.at<cv::Vec4b>(0, 0) = cv::Vec4b(10, 10, 10, 200);
    greyAlpha.at<cv::Vec4b>(0, 1) = cv::Vec4b(250, 250, 250, 0);
    cv::Mat rgba(1, 2, CV_8UC4);
    rgba.at<cv::Vec4b>(0, 0) = cv::Vec4b(3, 2, 1, 4);
    rgba.at<cv::Vec4b>(0, 1) = cv::Vec4b(7, 6, 5, 8);
    std::vector<Valid> valid = {
        {"grey", Text(head + "DEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n") + B({7, 250}), Grey(1, 2, {7, 250})},
        // 0..15 scaled to 0..255, rounded: 7 -> 119.
        {"grey of 4 bits", Text(head + "DEPTH 1\nMAXVAL 15\nTUPLTYPE GRAYSCALE\nENDHDR\n") + B({7, 15}),
         Grey(1, 2, {119, 255})},
        {"black and white", Text(head + "DEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n") + B({0, 1}),
         Grey(1, 2, {0, 255})},
        // ImageMagick 6 takes no comment lines in a PAM header.
        {"comments, blank lines, no tuple type",
         Text("P7\n# made by hand\nWIDTH 2\n\n  HEIGHT 1  \nDEPTH 1\nMAXVAL 255\nENDHDR\n") + B({1, 2}),
         Grey(1, 2, {1, 2}), false},
        {"RGB", Text(head + "DEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n") + B({1, 2, 3, 4, 5, 6}),
         Colour(1, 2, {cv::Vec3b(3, 2, 1), cv::Vec3b(6, 5, 4)})},
        {"RGB and alpha", Text(head + "DEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n") + B({1, 2, 3, 4, 5, 6, 7, 8}),
         rgba},
        {"grey and alpha", Text(head + "DEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n") + B({10, 200, 250, 0}),
         greyAlpha},
    };
    std::vector<Malformed> malformed = {
        {"no end of header", Text(head + "DEPTH 1\nMAXVAL 255\n") + B({7, 250})},
        {"depth 5", Text(head + "DEPTH 5\nMAXVAL 255\nENDHDR\n") + Bytes(10, 1)},
        {"depth 0", Text(head + "DEPTH 0\nMAXVAL 255\nENDHDR\n") + Bytes(10, 1)},
        {"maxval 0", Text(head + "DEPTH 1\nMAXVAL 0\nENDHDR\n") + Bytes(2, 0)},
        {"maxval 65536", Text(head + "DEPTH 1\nMAXVAL 65536\nENDHDR\n") + Bytes(4, 0)},
        {"no width", Text("P7\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR\n") + Bytes(2, 0)},
        {"unknown keyword", Text(head + "DEPTH 1\nMAXVAL 255\nCOLOURS 3\nENDHDR\n") + Bytes(2, 0)},
        {"number with a tail", Text("P7\nWIDTH 2x\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR\n") + Bytes(2, 0)},
        {"samples cut short", Text(head + "DEPTH 3\nMAXVAL 255\nENDHDR\n") + B({1, 2, 3, 4, 5})},
        {"16-bit samples cut short", Text(head + "DEPTH 1\nMAXVAL 65535\nENDHDR\n") + B({1, 2, 3})},
        {"too large", Text("P7\nWIDTH 4000000000\nHEIGHT 4000000000\nDEPTH 1\nMAXVAL 255\nENDHDR\n") + B({1}),
         picbase::OwnRead::TooLarge},
    };
    CheckVariants("pam", CxFormat::Pnm, valid, malformed);
}

// Samples above 8 bits keep 16 bits (scaled to the full range); CxImage
// describes such pictures without holding them, as it does deep PNG files.
TEST(PamFiles, DeepSamples)
{
    const Bytes file = Text("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 1023\nENDHDR\n") + B({0x03, 0xFF, 0x01, 0x00});
    const cv::Mat picture = Ours(file);
    ASSERT_EQ(picture.type(), CV_16UC1);
    EXPECT_EQ(picture.at<std::uint16_t>(0, 0), 65535);
    EXPECT_EQ(picture.at<std::uint16_t>(0, 1), 16400);  // 256 * 65535 / 1023, rounded

    magick::Folder folder;
    ASSERT_TRUE(folder.ok());
    magick::WriteBytes(folder.File("deep.pam"), file);
    CxImage image(folder.File("deep.pam").c_str(), CxFormat::Pnm);
    EXPECT_EQ(image.GetBpp(), 16u);
    EXPECT_EQ(image.GetWidth(), 2u);
    EXPECT_EQ(image.GetBits(0), nullptr);
}

// ---------------------------------------------------------------- TIFF alpha

// OpenCV hands back the colours of an 8-bit RGB TIFF with alpha multiplied
// by the alpha, so such files are refused; without declared alpha, and at 16
// bits, they stay OpenCV's.
TEST(TiffAlpha, DeclaredAlphaIsRefused)
{
    magick::Folder folder;
    ASSERT_TRUE(folder.ok());
    cv::Mat bgra(5, 7, CV_8UC4);
    for (int y = 0; y < bgra.rows; ++y)
        for (int x = 0; x < bgra.cols; ++x)
            bgra.at<cv::Vec4b>(y, x) = cv::Vec4b(static_cast<uchar>(30 * x), 90, static_cast<uchar>(40 * y),
                                                  static_cast<uchar>(60 + 20 * x));
    ASSERT_TRUE(cv::imwrite(folder.File("source.png"), bgra));
    const struct {
        const char* name;
        const char* options;
        bool refused;
    } cases[] = {
        {"unassociated.tif", "", true},
        {"associated.tif", "-define tiff:alpha=associated", true},
        {"unspecified.tif", "-define tiff:alpha=unspecified", false},
        {"deep.tif", "-depth 16", false},
        {"opaque.tif", "-alpha off", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.File(c.name);
        ASSERT_TRUE(magick::Convert(folder.File("source.png"), c.options, path));
        const Bytes file = magick::ReadBytes(path);
        picbase::OwnRead result = picbase::OwnRead::Decoded;
        Ours(file, &result);
        EXPECT_EQ(result, c.refused ? picbase::OwnRead::Refused : picbase::OwnRead::NotOurs);
        cv::Mat byPath;
        EXPECT_EQ(picbase::ReadPictureFile(path.c_str(), CxFormat::Tif, byPath),
                  c.refused ? picbase::OwnRead::Refused : picbase::OwnRead::Decoded);
        CxImage image(path.c_str(), CxFormat::Tif);
        EXPECT_EQ(image.GetBpp() == 0, c.refused) << image.GetBpp();
        if (std::string(c.name) == "unspecified.tif") {
            // Read by OpenCV, with the colours as stored.
            ASSERT_EQ(image.GetBpp(), 32u);
            EXPECT_TRUE(Same(codectest::ToMat(image), bgra));
        }
    }
}

// A TIFF directory that lies about its entries is left to libtiff.
TEST(TiffAlpha, BrokenDirectoriesAreNotOurs)
{
    const Bytes cases[] = {
        B({'I', 'I', 42, 0}),
        B({'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0x7F}),
        B({'M', 'M', 0, 42, 0, 0, 0, 8, 0x7F, 0xFF}),
        // One entry: ExtraSamples with 3 values at an offset past the end.
        B({'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x52, 0x01, 3, 0, 3, 0, 0, 0, 0xF0, 0xFF, 0, 0}),
    };
    for (const Bytes& file : cases) {
        picbase::OwnRead result = picbase::OwnRead::Decoded;
        Ours(file, &result);
        EXPECT_EQ(result, picbase::OwnRead::NotOurs);
    }
}

}  // namespace
