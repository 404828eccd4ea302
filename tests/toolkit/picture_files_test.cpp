// Picture files as other programs write and read them. qCImage::Save writes
// every extension it accepts from pictures with padded rows, and ImageMagick
// must read back the picture; files that ImageMagick writes in its common
// variants must give the same pixels through qCImage::Load and through
// Picbase's CxImage, the engine's reader.

#include "CxImage.h"
#include "picture_support.h"
#include "qCImage.h"

#include "../picbase/child_support.h"
#include "../picbase/codec_support.h"
#include "../picbase/magick_support.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using magick::Bytes;
using magick::Crc32;

bool Same(const cv::Mat& a, const cv::Mat& b)
{
    return !a.empty() && a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// The top-left pixels of a picture, for messages.
cv::Mat Corner(const cv::Mat& picture)
{
    return picture.empty() ? picture : picture(cv::Rect(0, 0, std::min(picture.cols, 5), std::min(picture.rows, 3)));
}

// Blocks of 4 x 4 pixels, dark (0..15) and bright (200..215), with a ramp
// inside each block: zeros for the bilevel formats, and edges that show any
// shift of a row. `smooth` gives plain blocks of 16 x 16 (40 and 200) for
// the lossy formats. Every channel differs, but the colour stays close to
// grey, which JPEG's halved colour resolution keeps.
cv::Mat Pattern(int width, int height, int channels, bool smooth = false)
{
    cv::Mat picture(height, width, CV_8UC(channels));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int ramp = (x + 3 * y) % 16;
            const int v = smooth ? ((x / 16 + y / 16) % 2 != 0 ? 200 : 40)
                                 : ((x / 4 + y / 4) % 2 != 0 ? 200 + ramp : ramp);
            const int values[4] = {v, v * 3 / 4 + 30, v / 2 + 60, 255 - (x + 2 * y) % 97};
            unsigned char* p = picture.ptr<unsigned char>(y) + x * channels;
            for (int c = 0; c < channels; ++c)
                p[c] = static_cast<unsigned char>(channels == 1 ? v : values[c]);
        }
    }
    return picture;
}

// ------------------------------------------------------------------- Save

enum class Check {
    Exact,     // the picture, alpha and all
    Colour,    // the colour channels exactly; the format keeps no alpha
    Lossy,     // the colour channels with a PSNR of at least 30 dB (JPEG)
    Bilevel,   // 0 stays black, every other grey is white
    Radiance,  // linear values as stored, within 2 levels (8-bit mantissas)
    Refused,   // Save fails with 119
};

struct SaveCase {
    const char* extension;
    int channels;
    Check check;
};

std::string SaveName(const testing::TestParamInfo<SaveCase>& info)
{
    return std::string(info.param.extension) + "_" + std::to_string(info.param.channels);
}

const SaveCase kSaveCases[] = {
    {"bmp", 1, Check::Exact},     {"bmp", 3, Check::Exact},     {"bmp", 4, Check::Exact},
    {"dib", 1, Check::Exact},     {"dib", 3, Check::Exact},     {"dib", 4, Check::Exact},
    {"jpg", 1, Check::Lossy},     {"jpg", 3, Check::Lossy},     {"jpg", 4, Check::Lossy},
    {"jpeg", 3, Check::Lossy},    {"jpe", 3, Check::Lossy},
    {"jp2", 1, Check::Exact},     {"jp2", 3, Check::Exact},     {"jp2", 4, Check::Exact},
    {"png", 1, Check::Exact},     {"png", 3, Check::Exact},     {"png", 4, Check::Exact},
    {"webp", 1, Check::Exact},    {"webp", 3, Check::Exact},    {"webp", 4, Check::Exact},
    {"pbm", 1, Check::Bilevel},   {"pbm", 3, Check::Refused},
    {"pgm", 1, Check::Exact},     {"pgm", 3, Check::Refused},
    {"ppm", 3, Check::Exact},     {"ppm", 1, Check::Refused},   {"ppm", 4, Check::Refused},
    {"pnm", 1, Check::Exact},     {"pnm", 3, Check::Exact},     {"pnm", 4, Check::Refused},
    {"pam", 1, Check::Exact},     {"pam", 3, Check::Exact},     {"pam", 4, Check::Exact},
    {"pfm", 1, Check::Exact},     {"pfm", 3, Check::Exact},     {"pfm", 4, Check::Refused},
    {"ras", 1, Check::Exact},     {"ras", 3, Check::Exact},     {"ras", 4, Check::Colour},
    {"sr", 1, Check::Exact},      {"sr", 3, Check::Exact},      {"sr", 4, Check::Colour},
    {"tif", 1, Check::Exact},     {"tif", 3, Check::Exact},     {"tif", 4, Check::Exact},
    {"tiff", 1, Check::Exact},    {"tiff", 3, Check::Exact},    {"tiff", 4, Check::Exact},
    {"hdr", 1, Check::Radiance},  {"hdr", 3, Check::Radiance},  {"hdr", 4, Check::Refused},
    {"pic", 3, Check::Radiance},
};

class SaveReadElsewhere : public testing::TestWithParam<SaveCase> {};

// Widths whose rows are padded in memory (5 and 131 pixels of 1 or 3 bytes),
// and a single pixel.
TEST_P(SaveReadElsewhere, PaddedRowsComeOutRight)
{
    const SaveCase& c = GetParam();
    magick::Folder folder;
    ASSERT_TRUE(folder.ok());
    const cv::Size sizes[] = {{5, 3}, {131, 97}, {1, 1}};
    for (const cv::Size size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        const cv::Mat pixels = Pattern(size.width, size.height, c.channels, c.check == Check::Lossy);
        const auto picture = Picture(pixels);
        ASSERT_NE(picture, nullptr);
        const IplImage& image = *picture->Image;
        if (c.channels != 4 && size.width > 1) {
            ASSERT_GT(image.widthStep, image.width * c.channels);  // the rows are padded
        }

        const std::string path = folder.File(std::to_string(size.width) + "." + c.extension);
        const int saved = picture->Save(path.c_str());
        if (c.check == Check::Refused) {
            EXPECT_EQ(saved, 0);
            EXPECT_EQ(picture->GetErrorCode(), 119);
            EXPECT_FALSE(std::filesystem::exists(path));
            // A file already there is left as it was.
            magick::WriteBytes(path, {'k', 'e', 'e', 'p'});
            EXPECT_EQ(picture->Save(path.c_str()), 0);
            EXPECT_EQ(magick::ReadBytes(path), Bytes({'k', 'e', 'e', 'p'}));
            continue;
        }
        ASSERT_EQ(saved, 1);
        EXPECT_EQ(picture->GetErrorCode(), 0);

        const cv::Mat seen = magick::Decode(path, c.check == Check::Radiance ? "-set colorspace sRGB" : "");
        ASSERT_FALSE(seen.empty()) << "ImageMagick cannot read " << path;
        const int colours = c.channels == 1 ? 1 : 3;
        cv::Mat wanted = pixels;
        if (c.channels == 4 && c.check != Check::Exact)
            cv::cvtColor(pixels, wanted, cv::COLOR_BGRA2BGR);
        const cv::Mat got = magick::Channels(seen, wanted.channels());
        switch (c.check) {
        case Check::Exact:
        case Check::Colour: EXPECT_TRUE(Same(got, wanted)) << Corner(got); break;
        case Check::Lossy: EXPECT_GE(cv::PSNR(got, wanted), 30.0); break;
        case Check::Bilevel: {
            cv::Mat bilevel;
            cv::threshold(pixels, bilevel, 0, 255, cv::THRESH_BINARY);
            EXPECT_TRUE(Same(got, bilevel));
            break;
        }
        case Check::Radiance:
            ASSERT_EQ(got.channels(), colours);
            EXPECT_LE(cv::norm(got, wanted, cv::NORM_INF), 2.0);
            break;
        case Check::Refused: break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryExtension, SaveReadElsewhere, testing::ValuesIn(kSaveCases), SaveName);

// Every extension Save accepts, with a picture of a kind the format holds.
struct FailCase {
    const char* extension;
    int channels;
};

const FailCase kFailCases[] = {
    {"bmp", 3}, {"dib", 3}, {"jpg", 3}, {"jpeg", 3}, {"jpe", 3}, {"jp2", 3}, {"png", 3},
    {"webp", 3}, {"pbm", 1}, {"pgm", 1}, {"ppm", 3}, {"pnm", 3}, {"pam", 3}, {"pfm", 3},
    {"ras", 3}, {"sr", 3}, {"tif", 3}, {"tiff", 3}, {"hdr", 3}, {"pic", 3},
};

class SaveFails : public testing::TestWithParam<FailCase> {};

// A write that fails part way (files may grow to 1000 bytes only, in a
// child) and a folder that does not exist: Save reports 119, no new file is
// left, and a file that was there before keeps its bytes.
TEST_P(SaveFails, KeepsTheOldFile)
{
    const FailCase& c = GetParam();
    magick::Folder folder;
    ASSERT_TRUE(folder.ok());
    cv::Mat noise(97, 131, CV_8UC(c.channels));
    cv::RNG(7).fill(noise, cv::RNG::UNIFORM, 0, 256);  // compresses to well over 1000 bytes
    const auto picture = Picture(noise);
    ASSERT_NE(picture, nullptr);

    const std::string fresh = folder.File(std::string("fresh.") + c.extension);
    const std::string old = folder.File(std::string("old.") + c.extension);
    const Bytes keep = {'k', 'e', 'e', 'p'};
    magick::WriteBytes(old, keep);
    const int status = codectest::ExitStatusWithFileLimit(1000, [&] {
        int failures = 0;
        if (picture->Save(fresh.c_str()) != 0 || picture->GetErrorCode() != 119)
            failures |= 1;
        if (access(fresh.c_str(), F_OK) == 0)
            failures |= 2;
        if (picture->Save(old.c_str()) != 0 || picture->GetErrorCode() != 119)
            failures |= 4;
        if (magick::ReadBytes(old) != keep)
            failures |= 8;
        return failures;
    });
    EXPECT_EQ(status, 0) << "1, 4: Save reported no failure (fresh, old file); 2: a fresh file stayed; "
                            "8: the old file changed";
    EXPECT_FALSE(std::filesystem::exists(fresh));
    EXPECT_EQ(magick::ReadBytes(old), keep);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), std::filesystem::directory_iterator()),
              1);

    const std::string missing = folder.File(std::string("missing/x.") + c.extension);
    EXPECT_EQ(picture->Save(missing.c_str()), 0);
    EXPECT_EQ(picture->GetErrorCode(), 119);
    EXPECT_FALSE(std::filesystem::exists(folder.File("missing")));
}

INSTANTIATE_TEST_SUITE_P(EveryExtension, SaveFails, testing::ValuesIn(kFailCases),
                         [](const testing::TestParamInfo<FailCase>& info) { return std::string(info.param.extension); });

// The reproducer of the sheared PAM file: pixel (x, y) = 10 y + x.
TEST(SavePam, FivePixelRows)
{
    magick::Folder folder;
    ASSERT_TRUE(folder.ok());
    qCImage picture(5, 3, 8, 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            ASSERT_EQ(picture.SetPixelGray(x, y, 10 * y + x), 1);
    const std::string path = folder.File("p.pam");
    ASSERT_EQ(picture.Save(path.c_str()), 1);
    const cv::Mat expected = (cv::Mat_<unsigned char>(3, 5) << 0, 1, 2, 3, 4, 10, 11, 12, 13, 14, 20, 21, 22, 23, 24);
    EXPECT_TRUE(Same(magick::Channels(magick::Decode(path), 1), expected));

    // Read back by both of our readers too.
    qCImage back;
    ASSERT_EQ(back.Load(path.c_str()), 1);
    EXPECT_TRUE(Same(Rows(back), expected));
    CxImage codec(path.c_str(), CxFormat::Pnm);
    ASSERT_EQ(codec.GetBpp(), 8u);
    EXPECT_TRUE(Same(codectest::ToMat(codec), expected));
}

// ------------------------------------------------------------------- Load

// The picture CxImage holds, row 0 on top; empty when it holds none.
cv::Mat CodecPicture(const std::string& path, unsigned format)
{
    CxImage image(path.c_str(), format);
    return codectest::ToMat(image);
}

cv::Mat Replicated(const cv::Mat& grey)
{
    cv::Mat bgr;
    cv::cvtColor(grey, bgr, cv::COLOR_GRAY2BGR);
    return bgr;
}

struct LoadCase {
    const char* name;        // the file, its extension naming the format
    const char* source;      // the PNG ImageMagick starts from; null for a file made by hand
    const char* options;     // and what it is told
    const char* prefix;      // ImageMagick's coder, when not the extension's
    cv::Mat expected;        // empty: both readers refuse the file
    std::size_t offset;      // a header field that shows the variant made
    std::vector<unsigned char> field;
    bool lossy = false;      // the readers agree with each other exactly, with `expected` to 30 dB
};

// The format number the engine gives an extension (ImageUtility's table);
// CxImage follows the signature where the format has one.
unsigned FormatOf(const std::string& extension)
{
    const struct {
        const char* extension;
        unsigned format;
    } kFormats[] = {{"bmp", CxFormat::Bmp}, {"gif", CxFormat::Gif},   {"jpg", CxFormat::Jpg},  {"png", CxFormat::Png},
                    {"ico", CxFormat::Ico}, {"tif", CxFormat::Tif},   {"tga", CxFormat::Tga},  {"pcx", CxFormat::Pcx},
                    {"wbmp", CxFormat::Wbmp}, {"jp2", CxFormat::Jp2}, {"j2k", CxFormat::Jp2},  {"jpc", CxFormat::Jpc},
                    {"pgx", CxFormat::Pgx}, {"pnm", CxFormat::Pnm},   {"pgm", CxFormat::Pnm},  {"ppm", CxFormat::Pnm},
                    {"ras", CxFormat::Ras}};
    for (const auto& f : kFormats)
        if (extension == f.extension)
            return f.format;
    return CxFormat::Unknown;  // pam, pbm, webp: read by their signature
}

std::string ExtensionOf(const std::string& name) { return name.substr(name.rfind('.') + 1); }

// Both readers of the kit read ImageMagick's files of every format and
// common variant to the same pixels, the pixels of the PNG they were made
// from.
TEST(LoadMagickFiles, BothReadersGiveThePixels)
{
    magick::Folder folder;
    ASSERT_TRUE(folder.ok());
    cv::Mat colour(37, 53, CV_8UC3), few(37, 53, CV_8UC3), bgra(37, 53, CV_8UC4), greyAlpha(37, 53, CV_8UC4);
    cv::Mat bilevel(37, 53, CV_8UC1);
    for (int y = 0; y < 37; ++y) {
        for (int x = 0; x < 53; ++x) {
            colour.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(4 * x), static_cast<uchar>(6 * y),
                                                   static_cast<uchar>(2 * (x + y)));
            few.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>((x + y) % 6 * 40), 90, static_cast<uchar>(x % 5 * 30));
            bgra.at<cv::Vec4b>(y, x) = cv::Vec4b(static_cast<uchar>(4 * x), static_cast<uchar>(6 * y),
                                                 static_cast<uchar>(2 * (x + y)), static_cast<uchar>(100 + x + y));
            const auto g = static_cast<uchar>(3 * x + 2 * y);
            greyAlpha.at<cv::Vec4b>(y, x) = cv::Vec4b(g, g, g, static_cast<uchar>(250 - 2 * x));
            bilevel.at<uchar>(y, x) = (x / 3 + y / 2) % 2 != 0 ? 255 : 0;
        }
    }
    cv::Mat grey;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    // The 3 x 3 grey picture of (x, y) = 37 x + 11 y.
    const cv::Mat small = (cv::Mat_<unsigned char>(3, 3) << 0, 37, 74, 11, 48, 85, 22, 59, 96);
    const struct {
        const char* name;
        const cv::Mat* pixels;
    } sources[] = {{"colour.png", &colour}, {"few.png", &few},   {"bgra.png", &bgra}, {"grey-alpha.png", &greyAlpha},
                   {"bilevel.png", &bilevel}, {"grey.png", &grey}, {"small.png", &small}};
    for (const auto& s : sources)
        ASSERT_TRUE(cv::imwrite(folder.File(s.name), *s.pixels));

    cv::Mat bgr, opaque;
    cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
    cv::cvtColor(colour, opaque, cv::COLOR_BGR2BGRA);  // alpha 255
    const Bytes rle8 = {1, 0, 0, 0};  // compression field at 30: run-length, 8 bits
    const Bytes os2 = {12, 0, 0, 0};  // header size at 14: OS/2
    const Bytes rgbOrder = {0, 0, 0, 3};  // Sun raster type at 20
    const LoadCase cases[] = {
        {"small.bmp", "small.png", "-type Grayscale -compress RLE", "", small, 30, rle8},
        {"grey.bmp", "grey.png", "", "", grey, 30, rle8},  // what `convert x.png x.bmp` makes of grey
        {"palette.bmp", "few.png", "-type Palette -compress RLE", "", few, 30, rle8},
        {"os2-colour.bmp", "colour.png", "", "BMP2:", colour, 14, os2},
        {"os2-palette.bmp", "few.png", "-type Palette", "BMP2:", few, 14, os2},
        {"os2-grey.bmp", "grey.png", "-type Grayscale", "BMP2:", grey, 14, os2},
        {"os2-bilevel.bmp", "bilevel.png", "-type Bilevel", "BMP2:", bilevel, 14, os2},
        {"colour.ras", "colour.png", "", "", colour, 20, rgbOrder},
        {"grey.ras", "grey.png", "", "", Replicated(grey), 20, rgbOrder},
        {"alpha.ras", "bgra.png", "", "", bgr, 20, rgbOrder},
        {"palette.ras", "few.png", "-type Palette", "", few, 0, {}},
        {"grey.pam", "grey.png", "", "", Replicated(grey), 0, {}},  // written as RGB
        {"colour.pam", "colour.png", "", "", colour, 0, {}},
        {"alpha.pam", "bgra.png", "", "", bgra, 0, {}},
        {"grey-alpha.pam", "grey-alpha.png", "-type GrayscaleAlpha", "", greyAlpha, 0, {}},
        {"bilevel.pam", "bilevel.png", "-depth 1", "", Replicated(bilevel), 0, {}},  // samples of 0 and 1
        // Read by OpenCV, as before.
        {"plain-palette.bmp", "few.png", "-type Palette -compress None", "", few, 30, {0, 0, 0, 0}},
        {"colour.bmp", "colour.png", "", "", colour, 0, {}},
        {"grey.tif", "grey.png", "", "", grey, 0, {}},
        {"opaque.tif", "bgra.png", "-alpha off", "", bgr, 0, {}},
        {"tiled.tif", "colour.png", "-define tiff:tile-geometry=16x16", "", colour, 0, {}},
        // Tiles larger than the picture; strips of more rows than the
        // picture has; several pages (the first is read).
        {"big-tiles.tif", "colour.png", "-define tiff:tile-geometry=256x256", "", colour, 0, {}},
        {"one-strip.tif", "grey.png", "-define tiff:rows-per-strip=65535", "", grey, 0, {}},
        {"lzw-strip.tif", "colour.png", "-compress LZW -define tiff:rows-per-strip=65535", "", colour, 0, {}},
        {"zip.tif", "colour.png", "-compress Zip", "", colour, 0, {}},
        {"pages.tif", "colour.png", "-duplicate 2", "", colour, 0, {}},
        {"colour.ppm", "colour.png", "", "", colour, 0, {}},
        {"palette.png", "few.png", "", "PNG8:", few, 0, {}},
        // Text and time chunks, which the reader leaves out; Adam7.
        {"comment.png", "colour.png", "-set comment 'a comment'", "", colour, 0, {}},
        {"interlaced.png", "colour.png", "-interlace PNG", "", colour, 0, {}},
        {"bilevel.pbm", "bilevel.png", "", "", bilevel, 0, {}},
        {"colour.jpg", "colour.png", "", "", colour, 0, {}, true},
        {"grey.jpg", "grey.png", "", "", grey, 0, {}, true},
        {"progressive.jpg", "colour.png", "-interlace Plane -set comment 'a comment'", "", colour, 0, {}, true},
        {"lossless.webp", "colour.png", "-define webp:lossless=true", "", colour, 0, {}},
        {"alpha.webp", "bgra.png", "-define webp:lossless=true", "", bgra, 0, {}},
        {"lossy.webp", "colour.png", "", "", colour, 0, {}, true},
        {"colour.jp2", "colour.png", "", "", colour, 0, {}},
        {"grey.jp2", "grey.png", "", "", grey, 0, {}},
        {"colour.j2k", "colour.png", "", "J2K:", colour, 0, {0xFF, 0x4F, 0xFF, 0x51}},  // a bare code-stream
        // The formats OpenCV cannot decode, by Picbase's own readers.
        // ImageMagick writes the rows of a TGA top first whatever its header
        // says, unless it is told the origin.
        {"colour.tga", "colour.png", "-orient top-left", "", colour, 2, {2}},  // image type at 2
        {"rle.tga", "colour.png", "-orient top-left -compress RLE", "", colour, 2, {10}},
        {"grey.tga", "grey.png", "-orient top-left -type Grayscale", "", grey, 2, {3}},
        {"palette.tga", "few.png", "-orient top-left -type Palette", "", few, 2, {1}},
        {"alpha.tga", "bgra.png", "-orient top-left", "", bgra, 16, {32}},  // bits a pixel at 16
        {"colour.pcx", "colour.png", "", "", colour, 65, {3}},  // planes at 65
        {"palette.pcx", "few.png", "-type Palette", "", few, 65, {1}},
        {"bilevel.wbmp", "bilevel.png", "", "", bilevel, 0, {}},
        {"colour.ico", "colour.png", "", "", opaque, 0, {}},
        {"alpha.ico", "bgra.png", "", "", bgra, 0, {}},
        {"palette.gif", "few.png", "", "", few, 0, {}},
        {"interlaced.gif", "few.png", "-interlace GIF", "", few, 0, {}},
        {"frames.gif", "few.png", "-duplicate 2 -set comment 'a comment'", "", few, 0, {}},  // the first frame
        {"grey.pgx", nullptr, "", "", grey, 0, {}},  // made by hand below
        // OpenCV would multiply the colours by the alpha: refused by both.
        {"alpha.tif", "bgra.png", "", "", cv::Mat(), 0, {}},
    };
    // ImageMagick 6 writes a byte too many on every PGX row; the file is
    // the 16-byte header and the grey levels.
    const std::string pgxHeader = "PG ML + 8 53 37\n";
    Bytes pgx(pgxHeader.begin(), pgxHeader.end());
    pgx.insert(pgx.end(), grey.datastart, grey.dataend);
    magick::WriteBytes(folder.File("grey.pgx"), pgx);
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.File(c.name);
        if (c.source != nullptr) {
            ASSERT_TRUE(magick::Convert(folder.File(c.source), c.options, std::string(c.prefix) + path));
        }
        const Bytes file = magick::ReadBytes(path);
        if (!c.field.empty()) {
            ASSERT_GE(file.size(), c.offset + c.field.size());
            EXPECT_EQ(Bytes(file.begin() + static_cast<std::ptrdiff_t>(c.offset),
                            file.begin() + static_cast<std::ptrdiff_t>(c.offset + c.field.size())),
                      c.field)
                << "ImageMagick made another variant";
        }
        qCImage loaded;
        const int result = loaded.Load(path.c_str());
        const cv::Mat codec = CodecPicture(path, FormatOf(ExtensionOf(c.name)));
        if (c.expected.empty()) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(loaded.GetErrorCode(), 113);
            EXPECT_TRUE(codec.empty());
            continue;
        }
        EXPECT_EQ(result, 1) << loaded.GetErrorCode();
        if (c.lossy) {
            ASSERT_EQ(result, 1);
            EXPECT_TRUE(Same(Rows(loaded), codec));
            ASSERT_EQ(codec.type(), c.expected.type());
            EXPECT_GE(cv::PSNR(codec, c.expected), 30.0);
            continue;
        }
        if (result == 1) {
            EXPECT_TRUE(Same(Rows(loaded), c.expected)) << Corner(Rows(loaded));
        }
        EXPECT_TRUE(Same(codec, c.expected)) << Corner(codec);
    }
}

// A run-length bitmap cut in the middle of its pixels cannot be decoded by
// either reader, and a failed Load keeps the picture it had.
TEST(LoadMagickFiles, CutRunLengthBitmapIsRefused)
{
    magick::Folder folder;
    ASSERT_TRUE(folder.ok());
    ASSERT_TRUE(cv::imwrite(folder.File("grey.png"), Pattern(53, 37, 1)));
    ASSERT_TRUE(magick::Convert(folder.File("grey.png"), "-type Grayscale -compress RLE", folder.File("whole.bmp")));
    const Bytes whole = magick::ReadBytes(folder.File("whole.bmp"));
    ASSERT_GT(whole.size(), 1100u + 200u);  // 1078 bytes of header and palette, then the runs
    magick::WriteBytes(folder.File("cut.bmp"), Bytes(whole.begin(), whole.end() - 200));

    const cv::Mat old = Pattern(7, 5, 3);
    const auto picture = Picture(old);
    EXPECT_EQ(picture->Load(folder.File("cut.bmp").c_str()), 0);
    EXPECT_EQ(picture->GetErrorCode(), 113);
    EXPECT_TRUE(Same(Rows(*picture), old));
    EXPECT_TRUE(CodecPicture(folder.File("cut.bmp"), CxFormat::Bmp).empty());
}

// GIF transparency and the 1-bit mask of icons are not kept: both readers
// give the colours. ImageMagick shows that the files are transparent there.
TEST(LoadMagickFiles, GifTransparencyAndIconMasksAreNotKept)
{
    magick::Folder folder;
    ASSERT_TRUE(folder.ok());
    // 2 x 1, palette red and green, index 1 transparent; LZW codes clear, 0,
    // 1, end in 3 bits each.
    const Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0x80, 0, 0,  // screen, 2-entry palette
                       0xFF, 0, 0, 0, 0xFF, 0,                                 // red, green
                       0x21, 0xF9, 4, 1, 0, 0, 1, 0,                           // transparent index 1
                       0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0,                        // the picture, 2 x 1
                       2, 2, 0x44, 0x0A, 0, 0x3B};
    const std::string gifPath = folder.File("transparent.gif");
    magick::WriteBytes(gifPath, gif);
    const cv::Mat redGreen = (cv::Mat_<cv::Vec3b>(1, 2) << cv::Vec3b(0, 0, 255), cv::Vec3b(0, 255, 0));

    // 4 x 2 colour icon by Picbase's writer, then the mask of its bottom row set.
    cv::Mat colour(2, 4, CV_8UC3);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            colour.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(40 * x), static_cast<uchar>(100 * y), 200);
    const std::string icoPath = folder.File("masked.ico");
    CxImage writer;
    ASSERT_TRUE(writer.CreateFromArray(colour.data, 4, 2, 24, static_cast<unsigned>(colour.step), true));
    ASSERT_TRUE(writer.Save(icoPath.c_str(), CxFormat::Ico));
    Bytes ico = magick::ReadBytes(icoPath);
    const std::size_t maskStart = 6 + 16 + 40 + 2 * 12;  // rows of 12 bytes, bottom row first
    ASSERT_EQ(ico.size(), maskStart + 2 * 4);
    ico[maskStart] = 0xF0;  // the 4 pixels of the bottom row
    magick::WriteBytes(icoPath, ico);

    const struct {
        const std::string& path;
        unsigned format;
        const cv::Mat& expected;
        cv::Point transparent;
    } cases[] = {{gifPath, CxFormat::Gif, redGreen, {1, 0}}, {icoPath, CxFormat::Ico, colour, {2, 1}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const cv::Mat seen = magick::Decode(c.path);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.at<cv::Vec4b>(c.transparent)[3], 0);
        qCImage loaded;
        ASSERT_EQ(loaded.Load(c.path.c_str()), 1);
        EXPECT_TRUE(Same(Rows(loaded), c.expected)) << Rows(loaded);
        EXPECT_TRUE(Same(CodecPicture(c.path, c.format), c.expected));
    }
}

// Damaged files that CxImage refuses are refused by Load too (113, the old
// picture kept), although OpenCV alone would decode some of them. The first
// is a 7 x 41 bilevel bitmap whose info header claims 127 bytes, which
// ImageMagick refuses as well.
TEST(LoadMagickFiles, DamagedFilesAreRefusedByBoth)
{
    magick::Folder folder;
    ASSERT_TRUE(folder.ok());
    const std::string bilevel = folder.File("b1.bmp");
    ASSERT_EQ(std::system(("convert -size 7x41 pattern:gray50 -type bilevel bmp3:" + magick::Quoted(bilevel) +
                           " 2>/dev/null").c_str()),
              0);
    ASSERT_TRUE(cv::imwrite(folder.File("colour.png"), Pattern(53, 37, 3)));
    for (const char* name : {"colour.bmp", "colour.jpg", "colour.ppm", "colour.png"})
        ASSERT_TRUE(magick::Convert(folder.File("colour.png"), "", folder.File(name)));
    const auto patched = [](Bytes bytes, std::size_t at, unsigned char value) {
        bytes.at(at) = value;
        return bytes;
    };
    const auto cut = [](Bytes bytes, std::size_t count) {
        bytes.resize(bytes.size() - count);
        return bytes;
    };
    const Bytes b1 = magick::ReadBytes(bilevel);
    const Bytes bmp = magick::ReadBytes(folder.File("colour.bmp"));
    const Bytes jpg = magick::ReadBytes(folder.File("colour.jpg"));
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"header-127.bmp", patched(b1, 14, 0x7F)},
        {"pixels-past-the-end.bmp", patched(bmp, 13, 0x7F)},  // pixel offset 0x7F000000 and more
        {"cut.bmp", cut(bmp, 10)},
        {"cut.jpg", cut(jpg, jpg.size() / 2)},
        {"cut.ppm", cut(magick::ReadBytes(folder.File("colour.ppm")), 10)},
        {"cut.png", cut(magick::ReadBytes(folder.File("colour.png")), 12)},  // no end chunk
    };
    const cv::Mat old = Pattern(7, 5, 3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.File(c.name);
        magick::WriteBytes(path, c.file);
        const auto picture = Picture(old);
        EXPECT_EQ(picture->Load(path.c_str()), 0);
        EXPECT_EQ(picture->GetErrorCode(), 113);
        EXPECT_TRUE(Same(Rows(*picture), old));
        EXPECT_TRUE(CodecPicture(path, FormatOf(ExtensionOf(c.name))).empty());
    }
    EXPECT_TRUE(magick::Decode(folder.File("header-127.bmp")).empty());
    // The file as ImageMagick wrote it reads.
    qCImage whole;
    ASSERT_EQ(whole.Load(bilevel.c_str()), 1);
    EXPECT_EQ(whole.GetWidth(), 7);
    EXPECT_EQ(whole.GetHeight(), 41);
}

// ------------------------------------------------------- the size limit

// A bitmap of width x height at 8 bits, run-length coded, with a colour
// palette: one pixel of index 0x11, then the end of the bitmap (1082 bytes);
// the pixels skipped take entry 0.
Bytes RunLengthBitmap(std::uint32_t width, std::uint32_t height)
{
    Bytes file = {'B', 'M'};
    const auto le32 = [&file](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file.push_back(static_cast<unsigned char>((v >> (8 * i)) & 0xFF));
    };
    le32(1082);
    le32(0);
    le32(1078);  // pixel offset
    le32(40);    // info header
    le32(width);
    le32(height);
    file.insert(file.end(), {1, 0, 8, 0});  // 1 plane, 8 bits
    le32(1);                                // run-length, 8 bits
    le32(4);
    le32(2835);
    le32(2835);
    le32(256);
    le32(0);
    for (int i = 0; i < 256; ++i)
        file.insert(file.end(), {static_cast<unsigned char>(i), static_cast<unsigned char>(255 - i), 0, 0});
    file.insert(file.end(), {0x01, 0x11, 0x00, 0x01});
    return file;
}

// Pictures read from files stay below 10000 on each side. Files of 9999 x 8
// both readers take alike; of 10000 x 8 and 8 x 10000 both refuse, Load with
// 110, as for a picture it cannot make. ImageMagick writes the files, but
// for GIF, WBMP and run-length bitmaps, which it takes seconds to write at
// these sizes: those come from CxImage's writers and, for the bitmap, by
// hand.
TEST(LoadSizeLimit, EveryFormatStopsAt10000)
{
    magick::Folder folder;
    ASSERT_TRUE(folder.ok());
    const auto magick = [](const char* prefix, const char* options) {
        return [=](const std::string& path, cv::Size size) {
            const std::string command = "convert -size " + std::to_string(size.width) + "x" +
                                        std::to_string(size.height) + " pattern:gray50 -depth 8 " + options + " " +
                                        magick::Quoted(prefix + path) + " 2>/dev/null";
            return std::system(command.c_str()) == 0;
        };
    };
    const auto codec = [](unsigned format) {
        return [=](const std::string& path, cv::Size size) {
            cv::Mat grey(size, CV_8UC1);
            for (int y = 0; y < grey.rows; ++y)
                for (int x = 0; x < grey.cols; ++x)
                    grey.at<uchar>(y, x) = (x + y) % 2 != 0 ? 255 : 0;
            CxImage image;
            return image.CreateFromArray(grey.data, static_cast<unsigned>(grey.cols), static_cast<unsigned>(grey.rows),
                                         8, static_cast<unsigned>(grey.step), true) &&
                   image.Save(path.c_str(), format);
        };
    };
    const auto runLength = [](const std::string& path, cv::Size size) {
        Bytes file = RunLengthBitmap(static_cast<std::uint32_t>(size.width), static_cast<std::uint32_t>(size.height));
        magick::WriteBytes(path, file);
        return true;
    };
    const struct {
        const char* name;
        std::function<bool(const std::string&, cv::Size)> make;
    } formats[] = {
        {"plain.bmp", magick("BMP3:", "-type TrueColor")},
        {"os2.bmp", magick("BMP2:", "-type TrueColor")},
        {"rle.bmp", runLength},
        {"bilevel.gif", codec(CxFormat::Gif)},
        {"grey.jpg", magick("", "")},
        {"grey.png", magick("", "")},
        {"grey.tif", magick("", "")},
        {"tiled.tif", magick("", "-define tiff:tile-geometry=16x16")},
        {"grey.tga", magick("", "")},
        {"colour.pcx", magick("", "")},
        {"bilevel.wbmp", codec(CxFormat::Wbmp)},
        {"grey.jp2", magick("", "")},
        {"grey.j2k", magick("J2K:", "")},
        {"grey.pgx", magick("", "")},
        {"grey.pgm", magick("", "")},
        {"grey.pam", magick("", "")},
        {"grey.ras", magick("", "")},
        {"lossless.webp", magick("", "-define webp:lossless=true")},
    };
    const cv::Size sizes[] = {{9999, 8}, {10000, 8}, {8, 10000}};
    for (const auto& f : formats) {
        for (const cv::Size size : sizes) {
            const std::string path =
                folder.File(std::to_string(size.width) + "x" + std::to_string(size.height) + "-" + f.name);
            SCOPED_TRACE(path);
            ASSERT_TRUE(f.make(path, size));
            qCImage loaded;
            const int result = loaded.Load(path.c_str());
            const cv::Mat codec = CodecPicture(path, FormatOf(ExtensionOf(f.name)));
            if (size.width < 10000 && size.height < 10000) {
                ASSERT_EQ(result, 1) << loaded.GetErrorCode();
                EXPECT_EQ(cv::Size(loaded.GetWidth(), loaded.GetHeight()), size);
                EXPECT_TRUE(Same(Rows(loaded), codec));
            } else {
                EXPECT_EQ(result, 0);
                EXPECT_EQ(loaded.GetErrorCode(), 110);
                EXPECT_TRUE(codec.empty());
            }
        }
    }
}

// An icon entry whose bitmap declares 10000 x 1 (no pixels follow).
TEST(LoadSizeLimit, IconPayload)
{
    magick::Folder folder;
    ASSERT_TRUE(folder.ok());
    Bytes file = {0, 0, 1, 0, 1, 0,                                 // icon, one entry
                  0, 1, 0, 0, 1, 0, 24, 0, 40, 0, 0, 0, 22, 0, 0, 0,  // 256 x 1, 24 bits, 40 bytes at 22
                  40, 0, 0, 0, 0x10, 0x27, 0, 0, 2, 0, 0, 0,         // header size, width 10000, 2 rows
                  1, 0, 24, 0};                                     // (colour and mask), 1 plane, 24 bits
    file.resize(22 + 40, 0);
    const std::string path = folder.File("wide.ico");
    magick::WriteBytes(path, file);
    qCImage loaded;
    EXPECT_EQ(loaded.Load(path.c_str()), 0);
    EXPECT_EQ(loaded.GetErrorCode(), 110);
    EXPECT_TRUE(CodecPicture(path, CxFormat::Ico).empty());
}

using childtest::ChildRun;
using childtest::RunInChild;

// A 1 x 1 PNG whose header is changed to say `side` x `side` (with its
// checksum): the file ends long before such a picture.
Bytes PngBomb(std::uint32_t side)
{
    Bytes file;
    EXPECT_TRUE(cv::imencode(".png", cv::Mat(1, 1, CV_8UC3, cv::Scalar(1, 2, 3)), file));
    // Signature (8), then the IHDR chunk: length, "IHDR", width, height at 16 and 20.
    for (int i = 0; i < 4; ++i) {
        file[16 + i] = static_cast<unsigned char>(side >> (24 - 8 * i));
        file[20 + i] = static_cast<unsigned char>(side >> (24 - 8 * i));
    }
    const std::uint32_t crc = Crc32(file.data() + 12, 4 + 13);
    for (int i = 0; i < 4; ++i)
        file[29 + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
    return file;
}

// A 16 x 16 JPEG whose frame header is changed to say `side` x `side`.
Bytes JpegBomb(std::uint32_t side)
{
    Bytes file;
    EXPECT_TRUE(cv::imencode(".jpg", cv::Mat(16, 16, CV_8UC3, cv::Scalar(1, 2, 3)), file));
    for (std::size_t i = 2; i + 8 < file.size(); ++i) {
        if (file[i] == 0xFF && file[i + 1] == 0xC0) {  // length, precision, height, width
            file[i + 5] = file[i + 7] = static_cast<unsigned char>(side >> 8);
            file[i + 6] = file[i + 8] = static_cast<unsigned char>(side & 0xFF);
            return file;
        }
    }
    ADD_FAILURE() << "no frame header";
    return file;
}

// Tiny files that declare huge pictures are refused before anything of
// their size is allocated, by both readers.
TEST(LoadSizeLimit, TinyFilesDeclaringHugePicturesCostNoMemory)
{
    magick::Folder folder;
    ASSERT_TRUE(folder.ok());
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"rle-12000.bmp", RunLengthBitmap(12000, 12000)},
        {"rle-20000.bmp", RunLengthBitmap(20000, 20000)},
        {"12000.png", PngBomb(12000)},
        {"12000.jpg", JpegBomb(12000)},
    };
    constexpr long kBoundMb = 64;  // a 12000 x 12000 picture of one byte a pixel is 137 MB
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.File(c.name);
        magick::WriteBytes(path, c.file);
        const ChildRun load = RunInChild([&] {
            qCImage picture;
            return picture.Load(path.c_str()) * 1000 + picture.GetErrorCode();
        });
        EXPECT_EQ(load.result, 110);
        EXPECT_GE(load.growthMb, 0);
        EXPECT_LT(load.growthMb, kBoundMb);
        const ChildRun codec = RunInChild([&] {
            CxImage picture(path.c_str(), FormatOf(ExtensionOf(c.name)));
            return static_cast<int>(picture.GetBpp());
        });
        EXPECT_EQ(codec.result, 0);
        EXPECT_GE(codec.growthMb, 0);
        EXPECT_LT(codec.growthMb, kBoundMb);
    }
    EXPECT_EQ(RunLengthBitmap(12000, 12000).size(), 1082u);
}

}  // namespace
