// CxImage: the picture in memory, every writer by format number checked with
// an independent decoder (OpenCV or ImageMagick) and hand-computed header
// bytes, read-back of every written file, refused writes that leave no file,
// and truncated or lying files that must give an empty picture.

#include "CxImage.h"
#include "codec_support.h"
#include "magick_support.h"

#include "../platform/write_support.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using magick::Bytes;

// ------------------------------------------------------------------ helpers

// The round-trip picture: odd width for stride errors, R != B for swaps.
cv::Mat TestPicture()
{
    // OpenCV takes rows before columns, so this is 53 wide and 37 high. The largest values are 4 *
    // 52 = 208, 6 * 36 = 216 and 2 * 88 = 176, so the remainders never wrap. Blue fixes x and
    // green fixes y: each of the 1961 pixels has a colour of its own, and a moved pixel cannot go
    // unnoticed.
    cv::Mat bgr(37, 53, CV_8UC3);
    for (int y = 0; y < bgr.rows; ++y)
        for (int x = 0; x < bgr.cols; ++x)
            bgr.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(4 * x % 256), static_cast<uchar>(6 * y % 256),
                                                static_cast<uchar>(2 * (x + y) % 256));
    return bgr;
}

cv::Mat Grey(const cv::Mat& bgr)
{
    cv::Mat grey;
    // The PGX and WBMP cases compare exactly with this result, so the grey that CxImage computes
    // has to round as OpenCV's does.
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    return grey;
}

// A CxImage holding the picture, first row on top.
std::unique_ptr<CxImage> FromMat(const cv::Mat& picture)
{
    auto image = std::make_unique<CxImage>(0);
    const unsigned bpp = static_cast<unsigned>(picture.channels() * 8);
    // The matrix's own step is passed as the row length, so padded rows work as well. A refusal is
    // reported by EXPECT, because this function returns a value, and the caller then gets an empty
    // image.
    EXPECT_TRUE(image->CreateFromArray(picture.data, static_cast<unsigned>(picture.cols),
                                       static_cast<unsigned>(picture.rows), bpp, static_cast<unsigned>(picture.step),
                                       true));
    return image;
}

bool SamePixels(const cv::Mat& a, const cv::Mat& b)
{
    // Size and type come first because cv::norm throws on pictures that do not match. NORM_INF is
    // the largest single difference, so 0 means identical. The empty matrix that imread gives for
    // an undecodable file fails on its size.
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

Bytes B(std::initializer_list<int> values)
{
    // Taking ints lets a table mix numbers, character literals and computed values without
    // narrowing errors; each value is cut to its low 8 bits.
    Bytes bytes;
    for (int v : values)
        bytes.push_back(static_cast<unsigned char>(v));
    return bytes;
}

// The bytes of the text without a closing zero: B("P6") is two bytes long.
Bytes B(const std::string& text) { return Bytes(text.begin(), text.end()); }

// ImageMagick as the independent decoder: the first picture as B, G, R.
cv::Mat DecodeWithMagick(const std::string& path)
{
    return magick::Channels(magick::Decode(path), 3);
}

cv::Mat Replicate(const cv::Mat& grey)
{
    // DecodeWithMagick asks for three channels also when the file is grey. SamePixels compares
    // types, so a grey expectation has to be spread over B, G and R first.
    cv::Mat bgr;
    cv::cvtColor(grey, bgr, cv::COLOR_GRAY2BGR);
    return bgr;
}

cv::Mat Threshold128(const cv::Mat& grey)
{
    cv::Mat bw;
    cv::threshold(grey, bw, 127, 255, cv::THRESH_BINARY);  // 255 where grey >= 128
    return bw;
}

// ------------------------------------------------------------ the picture

TEST(CxPicture, ConstructorsGiveBlackOrEmptyPictures)
{
    CxImage colour(53, 37, 24, 0);
    EXPECT_EQ(colour.GetBpp(), 24u);
    EXPECT_EQ(colour.GetWidth(), 53u);
    EXPECT_EQ(colour.GetHeight(), 37u);
    EXPECT_GE(colour.GetEffWidth(), 53u * 3);
    // The check stops after the 159 pixel bytes of a row: GetEffWidth may be larger, and what the
    // padding holds is left open.
    for (unsigned y = 0; y < 37; ++y) {
        const unsigned char* row = colour.GetBits(y);
        ASSERT_NE(row, nullptr);
        for (unsigned i = 0; i < 53 * 3; ++i)
            ASSERT_EQ(row[i], 0) << "y=" << y << " i=" << i;
    }
    // Rows lie in memory from the top down, GetEffWidth bytes apart. One row past the last gives
    // null instead of a pointer past the buffer.
    EXPECT_EQ(colour.GetBits(1) - colour.GetBits(0), static_cast<std::ptrdiff_t>(colour.GetEffWidth()));
    EXPECT_EQ(colour.GetBits(37), nullptr);

    // A zero side, two depths that cannot be held, and sides whose byte count, about 2^66, does
    // not fit in 64 bits. Each must give an empty picture and not a small buffer made from a
    // wrapped product.
    const struct {
        unsigned width, height, bpp;
    } empty[] = {{0, 5, 24}, {5, 0, 24}, {5, 5, 16}, {5, 5, 0}, {0xFFFFFFFFu, 0xFFFFFFFFu, 32}};
    for (const auto& c : empty) {
        CxImage image(c.width, c.height, c.bpp, 0);
        EXPECT_EQ(image.GetBpp(), 0u) << c.width << "x" << c.height << "x" << c.bpp;
        EXPECT_EQ(image.GetBits(0), nullptr);
    }
    CxImage none(0);
    EXPECT_EQ(none.GetBpp(), 0u);
    EXPECT_EQ(none.GetBits(0), nullptr);
    EXPECT_FALSE(none.Save("/nonexistent-folder/x.bmp", CxFormat::Bmp));
}

TEST(CxPicture, CreateFromArrayOrientationStrideAndDepths)
{
    // Rows of 5 pixels in a buffer 3 bytes wider than a row needs.
    for (const unsigned bpp : {8u, 24u, 32u}) {
        SCOPED_TRACE("bpp " + std::to_string(bpp));
        // At 24 bits a row needs 15 bytes and the next one starts after 18, so a reader that takes
        // rows as packed drifts by 3 bytes a row.
        const unsigned width = 5, height = 4, rowBytes = width * bpp / 8, bytesPerRow = rowBytes + 3;
        // The filler 0xEE is 238, while the largest pixel byte is 3 * 50 + 19 = 169, so padding
        // taken for a pixel always shows.
        Bytes buffer(bytesPerRow * height, 0xEE);
        for (unsigned y = 0; y < height; ++y)
            for (unsigned i = 0; i < rowBytes; ++i)
                buffer[y * bytesPerRow + i] = static_cast<unsigned char>(y * 50 + i);

        for (const bool flip : {true, false}) {
            CxImage image(0);
            ASSERT_TRUE(image.CreateFromArray(buffer.data(), width, height, bpp, bytesPerRow, flip));
            EXPECT_EQ(image.GetBpp(), bpp);
            EXPECT_EQ(image.GetWidth(), width);
            EXPECT_EQ(image.GetHeight(), height);
            EXPECT_GE(image.GetEffWidth(), rowBytes);
            for (unsigned y = 0; y < height; ++y) {
                // Without the flip the buffer is taken as bottom-up: image row 0 is buffer row 3,
                // and image row 3 is buffer row 0.
                const unsigned source = flip ? y : height - 1 - y;  // flip: first buffer row on top
                ASSERT_EQ(std::memcmp(image.GetBits(y), &buffer[source * bytesPerRow], rowBytes), 0)
                    << "flip=" << flip << " y=" << y;
            }
        }
    }

    // Refused arguments leave the picture as it was.
    CxImage image(0);
    // The accepted picture needs 2 rows of 6 bytes, so the buffer is large enough in each call
    // below and a refusal is due to the one argument that was changed.
    const Bytes pixels(64, 7);
    ASSERT_TRUE(image.CreateFromArray(pixels.data(), 2, 2, 24, 6, true));
    EXPECT_FALSE(image.CreateFromArray(nullptr, 2, 2, 24, 6, true));
    EXPECT_FALSE(image.CreateFromArray(pixels.data(), 0, 2, 24, 6, true));
    EXPECT_FALSE(image.CreateFromArray(pixels.data(), 2, 0, 24, 6, true));
    EXPECT_FALSE(image.CreateFromArray(pixels.data(), 2, 2, 16, 6, true));
    EXPECT_FALSE(image.CreateFromArray(pixels.data(), 2, 2, 24, 5, true));  // rows overlap
    EXPECT_EQ(image.GetBpp(), 24u);
    EXPECT_EQ(image.GetWidth(), 2u);
    // The last byte of the last row, to show that the pixels survived the refusals as well as the
    // size did.
    EXPECT_EQ(image.GetBits(1)[5], 7);
}

TEST(CxPicture, RowZeroIsTheTopRowOfTheSavedFile)
{
    magick::Folder folder;
    ASSERT_TRUE(folder.ok());
    const cv::Mat picture = TestPicture();
    auto image = FromMat(picture);
    // Checks the order in memory first, so that a failure of the decoded file below points to the
    // writer and not to FromMat.
    ASSERT_EQ(std::memcmp(image->GetBits(0), picture.ptr(0), 53 * 3), 0);
    const std::string path = folder.File("top.png");
    ASSERT_TRUE(image->Save(path.c_str(), CxFormat::Png));
    EXPECT_TRUE(SamePixels(cv::imread(path, cv::IMREAD_UNCHANGED), picture));
}

// ------------------------------------------------------- codec round trip

enum class Oracle {
    OpenCvExact,  // cv::imread gives the picture
    OpenCvPsnr,   // cv::imread gives it with PSNR >= 40
    MagickExact,  // ImageMagick gives the picture
    MagickWbmp,   // ImageMagick gives 255 where the grey is >= 128, else 0
    MagickGrey,   // ImageMagick gives the grey
    Refused,      // Save fails and leaves no file
};

// A stretch of the file that must match byte for byte, wherever the format fixes its content.
struct Span {
    std::size_t offset;
    Bytes bytes;
};

// One row of the table below. The extension only names the file and the test; the format number is
// what Save and the reading constructor are given, so one format may appear under several
// extensions.
struct RoundTrip {
    const char* extension;
    unsigned format;
    Oracle oracle;
    std::vector<Span> spans;  // bytes expected at fixed offsets
    std::size_t size;         // expected file size, 0 when it depends on compression
};

// The names have to be unique within the suite and made of letters, digits and underscores, or
// GoogleTest refuses them. A second row with the same extension would break that.
std::string CaseName(const testing::TestParamInfo<RoundTrip>& info) { return info.param.extension; }

const Bytes kJp2Signature = B({0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A});
// A bare JPEG 2000 codestream opens with its SOC and SIZ markers, FF4F and FF51. The jp2 and j2k
// rows expect the boxed file above instead.
const Bytes kJ2kSignature = B({0xFF, 0x4F, 0xFF, 0x51});
// 18-byte TGA header: no id, no map, type 2, origin 0,0, 53 x 37, 24 bits, top-left.
const Bytes kTgaHeader = B({0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 53, 0, 37, 0, 24, 0x20});
// PCX: 0A 05 01 08, window 0,0-52,36, 72 x 72 dpi; then 3 planes, 54 bytes a line, palette info 1.
const Bytes kPcxStart = B({0x0A, 5, 1, 8, 0, 0, 0, 0, 52, 0, 36, 0, 72, 0, 72, 0});
// Compared from offset 64: the number of planes is at 65 and the line length at 66, low byte
// first. The length is 54 because the 53 bytes of a plane's row are padded to an even number.
const Bytes kPcxPlanes = B({0, 3, 54, 0, 1, 0, 0, 0});
// ICO: one entry 53 x 37, 24 bits, 6256 bytes at 22; BITMAPINFOHEADER 40, 53, 74, 1 plane, 24 bits.
const Bytes kIcoStart = B({0, 0, 1, 0, 1, 0, 53, 37, 0, 0, 1, 0, 24, 0, 0x70, 0x18, 0, 0, 22, 0, 0, 0,
                           40, 0, 0, 0, 53, 0, 0, 0, 74, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0});

// The fixed sizes follow from the padding. An icon row is 159 bytes padded to 160, its mask row 53
// bits padded to 8 bytes, so the file has 6 + 16 + 40 + 5920 + 296 = 6278 bytes, and 6278 - 22 is
// the 6256 of its entry. A WBMP row packs 53 bits into 7 bytes, and the PGX header line is 16
// bytes long.
const RoundTrip kRoundTrips[] = {
    {"bmp", CxFormat::Bmp, Oracle::OpenCvExact, {{0, B("BM")}}, 0},
    {"jpg", CxFormat::Jpg, Oracle::OpenCvPsnr, {{0, B({0xFF, 0xD8, 0xFF})}}, 0},
    {"jpeg", CxFormat::Jpg, Oracle::OpenCvPsnr, {{0, B({0xFF, 0xD8, 0xFF})}}, 0},
    {"png", CxFormat::Png, Oracle::OpenCvExact, {{0, B({0x89, 'P', 'N', 'G'})}}, 0},
    {"tif", CxFormat::Tif, Oracle::OpenCvExact, {{0, B({'I', 'I', 42, 0})}}, 0},
    {"tiff", CxFormat::Tif, Oracle::OpenCvExact, {{0, B({'I', 'I', 42, 0})}}, 0},
    {"pnm", CxFormat::Pnm, Oracle::OpenCvExact, {{0, B("P6")}}, 0},
    {"ppm", CxFormat::Pnm, Oracle::OpenCvExact, {{0, B("P6")}}, 0},
    {"pgm", CxFormat::Pnm, Oracle::OpenCvExact, {{0, B("P6")}}, 0},  // colour, whatever the name says
    {"ras", CxFormat::Ras, Oracle::OpenCvExact, {{0, B({0x59, 0xA6, 0x6A, 0x95})}}, 0},
    {"jp2", CxFormat::Jp2, Oracle::OpenCvExact, {{0, kJp2Signature}}, 0},
    {"j2k", CxFormat::Jp2, Oracle::OpenCvExact, {{0, kJp2Signature}}, 0},
    {"jpc", CxFormat::Jpc, Oracle::OpenCvExact, {{0, kJ2kSignature}}, 0},
    {"j2c", CxFormat::Jpc, Oracle::OpenCvExact, {{0, kJ2kSignature}}, 0},
    {"tga", CxFormat::Tga, Oracle::MagickExact, {{0, kTgaHeader}}, 18 + 53 * 37 * 3},
    {"pcx", CxFormat::Pcx, Oracle::MagickExact, {{0, kPcxStart}, {64, kPcxPlanes}, {72, Bytes(56, 0)}}, 0},
    {"ico", CxFormat::Ico, Oracle::MagickExact, {{0, kIcoStart}}, 6 + 16 + 40 + 160 * 37 + 8 * 37},
    {"wbmp", CxFormat::Wbmp, Oracle::MagickWbmp, {{0, B({0, 0, 0x35, 0x25})}}, 4 + 7 * 37},
    {"pgx", CxFormat::Pgx, Oracle::MagickGrey, {{0, B("PG ML + 8 53 37\n")}}, 16 + 53 * 37},
    // The picture has 1961 colours, more than GIF holds (GIF's own case is below).
    {"gif", CxFormat::Gif, Oracle::Refused, {}, 0},
    {"wmf", CxFormat::Wmf, Oracle::Refused, {}, 0},
    {"emf", CxFormat::Wmf, Oracle::Refused, {}, 0},
};

// Holds no state: each case makes its own folder, so cases can run alone or in a different order.
class CodecRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(CodecRoundTrip, WritesByFormatNumberAndReadsBack)
{
    const RoundTrip& c = GetParam();
    magick::Folder folder;
    ASSERT_TRUE(folder.ok());
    const std::string path = folder.File(std::string("picture.") + c.extension);
    const cv::Mat picture = TestPicture();
    auto image = FromMat(picture);

    const bool saved = image->Save(path.c_str(), c.format);
    // A refused format ends here, since there is no file to read and the checks below need one.
    if (c.oracle == Oracle::Refused) {
        EXPECT_FALSE(saved);
        EXPECT_FALSE(fs::exists(path));
        return;
    }
    ASSERT_TRUE(saved);

    const Bytes file = magick::ReadBytes(path);
    for (const Span& span : c.spans) {
        // The length is checked with ASSERT, because the iterators built next would run past the
        // end of a shorter file.
        ASSERT_GE(file.size(), span.offset + span.bytes.size());
        EXPECT_EQ(Bytes(file.begin() + span.offset, file.begin() + span.offset + span.bytes.size()), span.bytes)
            << "bytes at " << span.offset;
    }
    if (c.size != 0) {
        EXPECT_EQ(file.size(), c.size);
    }

    // The independent decoder, and the picture CxImage is expected to read.
    cv::Mat expected;
    // Each branch checks the file with the outside decoder and sets what CxImage has to read back:
    // the picture itself, or its grey or black and white form where the format stores no more than
    // that.
    switch (c.oracle) {
    case Oracle::OpenCvExact:
        expected = picture;
        EXPECT_TRUE(SamePixels(cv::imread(path, cv::IMREAD_UNCHANGED), picture));
        break;
    case Oracle::OpenCvPsnr: {
        const cv::Mat decoded = cv::imread(path, cv::IMREAD_UNCHANGED);
        // cv::PSNR throws when the sizes differ, so a failed decode has to stop the case here.
        ASSERT_EQ(decoded.size(), picture.size());
        // 40 dB allows a mean squared error of 255 * 255 / 10000, about 6.5, or some 2.5 levels
        // per sample. Swapped channels or shifted rows land far below that.
        EXPECT_GE(cv::PSNR(decoded, picture), 40.0);
        expected = decoded;  // the same decoder behind CxImage
        break;
    }
    case Oracle::MagickExact:
        expected = picture;
        EXPECT_TRUE(SamePixels(DecodeWithMagick(path), picture));
        break;
    case Oracle::MagickWbmp:
        expected = Threshold128(Grey(picture));
        EXPECT_TRUE(SamePixels(DecodeWithMagick(path), Replicate(expected)));
        break;
    case Oracle::MagickGrey:
        expected = Grey(picture);
        EXPECT_TRUE(SamePixels(DecodeWithMagick(path), Replicate(expected)));
        break;
    case Oracle::Refused: break;
    }

    CxImage back(path.c_str(), c.format);
    // The depth follows from the expected matrix: 8 bits for WBMP and PGX, 24 for the other
    // formats that are written here.
    EXPECT_EQ(back.GetBpp(), static_cast<unsigned>(expected.channels() * 8));
    EXPECT_TRUE(SamePixels(codectest::ToMat(back), expected));
}

INSTANTIATE_TEST_SUITE_P(EveryExtension, CodecRoundTrip, testing::ValuesIn(kRoundTrips), CaseName);

// Every writer takes grey and BGRA pictures too; what comes back shows the
// same picture (colour formats replicate the grey or drop the alpha).
TEST(CodecDepths, GreyAndBgraPicturesInEveryFormat)
{
    magick::Folder folder;
    ASSERT_TRUE(folder.ok());
    const cv::Mat colour = TestPicture();
    const cv::Mat grey = Grey(colour);
    cv::Mat bgra;
    cv::cvtColor(colour, bgra, cv::COLOR_BGR2BGRA);
    // The alpha runs from 255 down to 255 - 52 - 36 = 167, so it never wraps, and a writer that
    // stored a constant alpha would be caught in the formats that keep it.
    for (int y = 0; y < bgra.rows; ++y)
        for (int x = 0; x < bgra.cols; ++x)
            bgra.at<cv::Vec4b>(y, x)[3] = static_cast<uchar>(255 - x - y);

    struct Format {
        const char* extension;
        unsigned format;
        bool lossless;
        bool keepsAlpha;
    };
    const Format formats[] = {{"bmp", CxFormat::Bmp, true, false}, {"jpg", CxFormat::Jpg, false, false},
                              {"png", CxFormat::Png, true, true},  {"tif", CxFormat::Tif, true, true},
                              {"ppm", CxFormat::Pnm, true, false}, {"ras", CxFormat::Ras, true, false},
                              {"jp2", CxFormat::Jp2, true, false}, {"j2c", CxFormat::Jpc, true, false},
                              {"tga", CxFormat::Tga, true, false}, {"pcx", CxFormat::Pcx, true, false},
                              {"ico", CxFormat::Ico, true, false}, {"pgx", CxFormat::Pgx, true, false},
                              {"wbmp", CxFormat::Wbmp, true, false}, {"gif", CxFormat::Gif, true, false}};
    // The cast adds const, because both addresses in the list must have the same type. The pass is
    // recognised below by comparing the pointer with &grey.
    for (const cv::Mat* source : {&grey, static_cast<const cv::Mat*>(&bgra)}) {
        for (const Format& f : formats) {
            const bool isGrey = source == &grey;
            SCOPED_TRACE(std::string(f.extension) + (isGrey ? " grey" : " bgra"));
            // The grey pass does include GIF, since a grey picture has at most 256 different
            // values.
            if (!isGrey && f.format == CxFormat::Gif)
                continue;  // too many colours
            // The prefix keeps the two passes apart: without it the second would write over the
            // files of the first.
            const std::string path = folder.File(std::string(isGrey ? "g." : "c.") + f.extension);
            auto image = FromMat(*source);
            ASSERT_TRUE(image->Save(path.c_str(), f.format));
            if (f.format == CxFormat::Pnm) {
                EXPECT_EQ(magick::ReadBytes(path)[1], '6');  // binary colour, also for grey pictures
            }
            CxImage back(path.c_str(), f.format);
            cv::Mat got = codectest::ToMat(back);
            ASSERT_FALSE(got.empty());

            cv::Mat want;
            // WBMP and PGX reduce whatever they are given, so their expectation comes from the
            // grey even in the BGRA pass. Elsewhere the alpha is expected back only from PNG and
            // TIFF.
            if (f.format == CxFormat::Wbmp)
                want = Threshold128(isGrey ? grey : Grey(colour));
            else if (f.format == CxFormat::Pgx)
                want = isGrey ? grey : Grey(colour);
            else if (isGrey)
                want = grey;
            else
                want = f.keepsAlpha ? bgra : colour;
            // Compare as grey when one side is grey and the other colour.
            if (want.channels() == 1 && got.channels() == 3) {
                // The three channels are compared before one of them is taken as the grey.
                // Converting to grey at once would average out a difference between them and hide
                // it.
                std::vector<cv::Mat> planes;
                cv::split(got, planes);
                EXPECT_TRUE(SamePixels(planes[0], planes[1]) && SamePixels(planes[0], planes[2]));
                got = planes[0];
            }
            // Stops on a channel mismatch that is left over, for example an alpha that was kept
            // unexpectedly, before cv::PSNR can throw on it.
            ASSERT_EQ(got.channels(), want.channels());
            if (f.lossless)
                EXPECT_TRUE(SamePixels(got, want));
            else
                EXPECT_GE(cv::PSNR(got, want), 40.0);
        }
    }
}

// PCX run-length coding by hand: runs become 0xC0 | n and the value, runs
// stop at 63, a lone value of 0xC0 or more needs a run of 1, the padding
// byte of an odd width is coded with its plane.
TEST(CodecPcx, RunLengthBytes)
{
    magick::Folder folder;
    ASSERT_TRUE(folder.ok());
    // In the first case R is 1 1 200 and a pad byte. The pair becomes C2 01. 200 is 0xC8, which
    // alone would read as a run of 8, so it is written as C1 C8; the pad stays a plain 0. In the
    // second case 64 equal pixels exceed one run: 63 go out as FF and the value, and the last one
    // is coded afresh. 0xBF is the highest value that can stand alone.
    const struct {
        cv::Mat picture;
        Bytes header;  // bytes 0..15 and 64..69
        Bytes data;
    } cases[] = {
        {(cv::Mat_<cv::Vec3b>(1, 3) << cv::Vec3b(0xC5, 2, 1), cv::Vec3b(3, 2, 1), cv::Vec3b(3, 2, 200)),
         B({0x0A, 5, 1, 8, 0, 0, 0, 0, 2, 0, 0, 0, 72, 0, 72, 0, 0, 3, 4, 0, 1, 0}),
         B({0xC2, 1, 0xC1, 200, 0,            // R: 1 1 200 pad
            0xC3, 2, 0,                       // G: 2 2 2 pad
            0xC1, 0xC5, 0xC2, 3, 0})},        // B: C5 3 3 pad
        {cv::Mat(1, 64, CV_8UC3, cv::Scalar(0xC0, 7, 0xBF)),
         B({0x0A, 5, 1, 8, 0, 0, 0, 0, 63, 0, 0, 0, 72, 0, 72, 0, 0, 3, 64, 0, 1, 0}),
         B({0xFF, 0xBF, 0xBF,                 // R: 63 + a lone 0xBF
            0xFF, 7, 7,                       // G: 63 + a lone 7
            0xFF, 0xC0, 0xC1, 0xC0})},        // B: 63 + a run of one 0xC0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture.cols);
        const std::string path = folder.File("rle" + std::to_string(c.picture.cols) + ".pcx");
        ASSERT_TRUE(FromMat(c.picture)->Save(path.c_str(), CxFormat::Pcx));
        const Bytes file = magick::ReadBytes(path);
        ASSERT_EQ(file.size(), 128 + c.data.size());
        // The expected header is stored without the gap: its first 16 bytes belong at offset 0,
        // the remaining 6 at offset 64.
        EXPECT_EQ(Bytes(file.begin(), file.begin() + 16), Bytes(c.header.begin(), c.header.begin() + 16));
        EXPECT_EQ(Bytes(file.begin() + 64, file.begin() + 70), Bytes(c.header.begin() + 16, c.header.end()));
        // What lies between and after the two stretches must be zero: 48 bytes from 16, and 58
        // bytes from 70 up to the pixel data at 128.
        EXPECT_EQ(Bytes(file.begin() + 16, file.begin() + 64), Bytes(48, 0));
        EXPECT_EQ(Bytes(file.begin() + 70, file.begin() + 128), Bytes(58, 0));
        EXPECT_EQ(Bytes(file.begin() + 128, file.end()), c.data);
        CxImage back(path.c_str(), CxFormat::Pcx);
        EXPECT_TRUE(SamePixels(codectest::ToMat(back), c.picture));
    }
}

// A PCX plane's line holds the picture's row and at most one byte that
// pads it to an even length: a 3-pixel row in lines of 3 and 4 bytes reads,
// in lines of 5 it is refused (such lines let a narrow picture ask for
// gigabytes).
TEST(CodecPcx, LinesHoldAtMostOneByteOfPadding)
{
    magick::Folder folder;
    ASSERT_TRUE(folder.ok());
    const cv::Mat picture = (cv::Mat_<cv::Vec3b>(1, 3) << cv::Vec3b(70, 40, 10), cv::Vec3b(80, 50, 20),
                             cv::Vec3b(90, 60, 30));
    for (const int lineBytes : {3, 4, 5}) {
        SCOPED_TRACE(lineBytes);
        // The window runs from 0 to 2 and from 0 to 0, both ends included, which makes 3 x 1
        // pixels.
        Bytes file = B({0x0A, 5, 1, 8, 0, 0, 0, 0, 2, 0, 0, 0, 72, 0, 72, 0});
        // Filling up to 65 makes the insert land where the plane count belongs, with the line
        // length at 66. The second resize completes the 128-byte header.
        file.resize(65, 0);
        file.insert(file.end(), {3, static_cast<unsigned char>(lineBytes), 0, 1, 0});  // planes, line bytes
        file.resize(128, 0);
        for (const int first : {10, 40, 70}) {  // R, G and B lines, literal bytes below 0xC0
            const Bytes line = B({first, first + 10, first + 20});
            file.insert(file.end(), line.begin(), line.end());
            // Adds 0, 1 or 2 padding bytes, so the data matches the declared length and the file
            // with 5 is refused for its padding, not for missing bytes.
            file.resize(file.size() + static_cast<std::size_t>(lineBytes - 3), 0);
        }
        const std::string path = folder.File("lines" + std::to_string(lineBytes) + ".pcx");
        magick::WriteBytes(path, file);
        CxImage back(path.c_str(), CxFormat::Pcx);
        if (lineBytes <= 4)
            EXPECT_TRUE(SamePixels(codectest::ToMat(back), picture));
        else
            EXPECT_EQ(back.GetBpp(), 0u);
    }
}

// WBMP sides as multi-byte integers: 7 bits a byte, most significant first,
// the high bit on every byte but the last.
TEST(CodecWbmp, MultiByteSides)
{
    magick::Folder folder;
    ASSERT_TRUE(folder.ok());
    // 300 is 2 * 128 + 44, hence 0x82 0x2C, and 16384 is 128 * 128, hence 0x81 0x80 0x00; 127 is
    // the largest side that fits one byte. The two zeros in front are the type and the fixed
    // header, the final 0x02 is the height.
    const struct {
        int width;
        Bytes header;
    } cases[] = {{127, B({0, 0, 0x7F, 0x02})},
                 {128, B({0, 0, 0x81, 0x00, 0x02})},
                 {300, B({0, 0, 0x82, 0x2C, 0x02})},
                 {16384, B({0, 0, 0x81, 0x80, 0x00, 0x02})}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        cv::Mat grey(2, c.width, CV_8UC1);
        for (int x = 0; x < c.width; ++x) {
            // 128 and 127 lie on either side of the threshold, so the top row tests the limit
            // itself. The other row uses a different period, so that exchanged rows or reversed
            // bits show.
            grey.at<uchar>(0, x) = static_cast<uchar>(x % 3 == 0 ? 128 : 127);
            grey.at<uchar>(1, x) = static_cast<uchar>(x % 7 == 0 ? 0 : 255);
        }
        const std::string path = folder.File("w" + std::to_string(c.width) + ".wbmp");
        ASSERT_TRUE(FromMat(grey)->Save(path.c_str(), CxFormat::Wbmp));
        const Bytes file = magick::ReadBytes(path);
        // Rows are packed to whole bytes: 300 pixels take 38, and 127 and 128 pixels both take 16.
        ASSERT_EQ(file.size(), c.header.size() + 2 * static_cast<std::size_t>((c.width + 7) / 8));
        EXPECT_EQ(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(c.header.size())), c.header);
        if (c.width <= 16000) {  // ImageMagick's default policy refuses wider pictures
            EXPECT_TRUE(SamePixels(DecodeWithMagick(path), Replicate(Threshold128(grey))));
        }
        CxImage back(path.c_str(), CxFormat::Wbmp);
        // The exact limit of the reader is not fixed by this test: of the widths used here, 300 is
        // read and 16384 is refused.
        if (c.width < 10000) {
            EXPECT_TRUE(SamePixels(codectest::ToMat(back), Threshold128(grey)));
        } else {
            EXPECT_EQ(back.GetBpp(), 0u);  // written, but beyond what the readers take
        }
    }
}

// ------------------------------------------------------------------ GIF

// 600 x 2: every even column a blob (labels 1..300) in the label colour,
// every odd column black. The colours repeat with period 255, so the
// picture holds exactly 256 colours: the most a GIF can.
cv::Mat LabelColumns()
{
    cv::Mat bgr(2, 600, CV_8UC3, cv::Scalar::all(0));
    for (int x = 0; x < 600; x += 2) {
        const int label = x / 2 + 1;
        // Label 1 gives blue 184, green 113 and red 35, and label 256 gives the same again. 13 has
        // no factor in common with 255, so blue alone differs over 255 labels in a row. With the
        // black columns that makes 256 colours, as long as no label comes out black, which the
        // test checks by counting.
        const cv::Vec3b colour(static_cast<uchar>((13 * label + 171) % 255),
                               static_cast<uchar>((117 * label + 251) % 255),
                               static_cast<uchar>((219 * label + 71) % 255));
        bgr.at<cv::Vec3b>(0, x) = colour;
        bgr.at<cv::Vec3b>(1, x) = colour;
    }
    return bgr;
}

int CountColours(const cv::Mat& bgr)
{
    // One flag for each possible 24-bit colour, about 64 MB of ints, indexed by blue in the low
    // byte, then green, then red.
    std::vector<int> seen(1 << 24, 0);
    int count = 0;
    for (int y = 0; y < bgr.rows; ++y)
        for (int x = 0; x < bgr.cols; ++x) {
            const cv::Vec3b p = bgr.at<cv::Vec3b>(y, x);
            int& flag = seen[p[0] | (p[1] << 8) | (p[2] << 16)];
            // Has to come before the flag is set: a colour counts at its first pixel only.
            count += flag == 0;
            flag = 1;
        }
    return count;
}

TEST(CodecGif, TwoHundredFiftySixColoursComeBackExact)
{
    magick::Folder folder;
    ASSERT_TRUE(folder.ok());
    const cv::Mat picture = LabelColumns();
    ASSERT_EQ(CountColours(picture), 256);
    const std::string path = folder.File("labels.gif");
    ASSERT_TRUE(FromMat(picture)->Save(path.c_str(), CxFormat::Gif));
    const Bytes file = magick::ReadBytes(path);
    // 13 bytes are the 6-byte signature and the 7-byte screen descriptor, so the packed byte at
    // offset 10 can be read.
    ASSERT_GE(file.size(), 13u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), B("GIF8"));
    // Bit 7 says that the table is present. The low three bits hold n for a table of 2^(n + 1)
    // entries, so 7 means 256. The mask leaves the other bits open.
    EXPECT_EQ(file[10] & 0x87, 0x87);  // global colour table of 2^8 entries
    EXPECT_TRUE(SamePixels(DecodeWithMagick(path), picture));
    CxImage back(path.c_str(), CxFormat::Gif);
    // The palette is resolved on reading: the picture comes back as 24-bit colour, not as 8-bit
    // indices.
    EXPECT_EQ(back.GetBpp(), 24u);
    EXPECT_TRUE(SamePixels(codectest::ToMat(back), picture));
}

TEST(CodecGif, PaletteIsPaddedToAPowerOfTwo)
{
    magick::Folder folder;
    ASSERT_TRUE(folder.ok());
    // 1, 2, 3, 5 and 17 colours need tables of 2, 2, 4, 8 and 32 entries.
    const struct {
        int colours;
        int tableBits;
    } cases[] = {{1, 1}, {2, 1}, {3, 2}, {5, 3}, {17, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.colours);
        cv::Mat picture(3, 20, CV_8UC3);
        // Only blue varies, and 20 columns are enough for the largest case: with 17 colours it
        // goes from 0 to 160 in steps of 10.
        for (int x = 0; x < 20; ++x)
            for (int y = 0; y < 3; ++y)
                picture.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(x % c.colours * 10), 200, 7);
        const std::string path = folder.File("p" + std::to_string(c.colours) + ".gif");
        ASSERT_TRUE(FromMat(picture)->Save(path.c_str(), CxFormat::Gif));
        const Bytes file = magick::ReadBytes(path);
        ASSERT_GE(file.size(), 13u);
        // The field holds one less than the number of bits: 17 colours need 32 entries, so 5 bits,
        // stored as 4. A single colour still gets the smallest table, 2 entries, stored as 0.
        EXPECT_EQ(file[10] & 0x07, c.tableBits - 1);
        EXPECT_TRUE(SamePixels(DecodeWithMagick(path), picture));
        CxImage back(path.c_str(), CxFormat::Gif);
        EXPECT_TRUE(SamePixels(codectest::ToMat(back), picture));
    }
}

TEST(CodecGif, MoreThan256ColoursFailsAndLeavesTheOldFile)
{
    magick::Folder folder;
    ASSERT_TRUE(folder.ok());
    cv::Mat picture = LabelColumns();
    // Column 1 is one of 300 black columns, so black stays in the picture and the new colour is
    // added to the 256 instead of replacing one.
    picture.at<cv::Vec3b>(1, 1) = cv::Vec3b(1, 2, 3);  // a 257th colour
    ASSERT_EQ(CountColours(picture), 257);
    const std::string fresh = folder.File("fresh.gif");
    EXPECT_FALSE(FromMat(picture)->Save(fresh.c_str(), CxFormat::Gif));
    EXPECT_FALSE(fs::exists(fresh));
    const std::string old = folder.File("old.gif");
    // The old content shows whether a refused save has opened and emptied the target before it
    // noticed the excess of colours.
    magick::WriteBytes(old, B("keep"));
    EXPECT_FALSE(FromMat(picture)->Save(old.c_str(), CxFormat::Gif));
    EXPECT_EQ(magick::ReadBytes(old), B("keep"));
}

// ------------------------------------------------------------- refusals

TEST(CodecRefusals, VectorAndUnknownFormatsTouchNothing)
{
    magick::Folder folder;
    ASSERT_TRUE(folder.ok());
    auto image = FromMat(TestPicture());
    // The braces turn the named formats into unsigned, since the values of the list must share one
    // type. Each number is tried on a new name and on an existing file: neither may a file appear
    // nor the old one change.
    for (const unsigned format : {unsigned{CxFormat::Wmf}, unsigned{CxFormat::Unknown}, 16u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(format);
        const std::string fresh = folder.File("fresh" + std::to_string(format));
        EXPECT_FALSE(image->Save(fresh.c_str(), format));
        EXPECT_FALSE(fs::exists(fresh));
        const std::string old = folder.File("old" + std::to_string(format));
        magick::WriteBytes(old, B("keep"));
        EXPECT_FALSE(image->Save(old.c_str(), format));
        EXPECT_EQ(magick::ReadBytes(old), B("keep"));
    }
    EXPECT_FALSE(image->Save(nullptr, CxFormat::Bmp));
    EXPECT_FALSE(image->Save("", CxFormat::Bmp));
}

TEST(CodecRefusals, IconSidesUpTo256)
{
    magick::Folder folder;
    ASSERT_TRUE(folder.ok());
    cv::Mat wide(3, 256, CV_8UC3);
    // The upper bound of randu is excluded, so the bytes run from 0 to 255.
    cv::randu(wide, 0, 256);
    const std::string path = folder.File("wide.ico");
    ASSERT_TRUE(FromMat(wide)->Save(path.c_str(), CxFormat::Ico));
    const Bytes file = magick::ReadBytes(path);
    ASSERT_GE(file.size(), 8u);
    // The entry follows the 6-byte icon header and has one byte for each side, so 256 does not fit
    // and 0 stands for it.
    EXPECT_EQ(file[6], 0);  // 256 is written as 0
    EXPECT_EQ(file[7], 3);
    EXPECT_TRUE(SamePixels(DecodeWithMagick(path), wide));
    CxImage back(path.c_str(), CxFormat::Ico);
    EXPECT_TRUE(SamePixels(codectest::ToMat(back), wide));

    // cv::Size takes the width first. One side at a time is over the limit, so a check of just one
    // of them would fail here.
    for (const cv::Size size : {cv::Size(257, 3), cv::Size(3, 257)}) {
        const std::string big = folder.File("big" + std::to_string(size.width) + ".ico");
        EXPECT_FALSE(FromMat(cv::Mat(size, CV_8UC3, cv::Scalar::all(9)))->Save(big.c_str(), CxFormat::Ico));
        EXPECT_FALSE(fs::exists(big));
    }
}

TEST(CodecRefusals, FailedWritesReportFalse)
{
    magick::Folder folder;
    ASSERT_TRUE(folder.ok());
    auto image = FromMat(TestPicture());
    // Save does not create a missing folder, neither for the file nor as a side effect of failing.
    EXPECT_FALSE(image->Save(folder.File("missing/x.bmp").c_str(), CxFormat::Bmp));
    EXPECT_FALSE(fs::exists(folder.File("missing")));
    // A folder in place of the file.
    fs::create_directory(folder.File("dir.bmp"));
    EXPECT_FALSE(image->Save(folder.File("dir.bmp").c_str(), CxFormat::Bmp));
    EXPECT_TRUE(fs::is_directory(folder.File("dir.bmp")));
    // A device (made here, never one of the system's) is not a regular
    // file: refused, and left alone.
    const std::string device = writetest::MakeDevice(folder.Path());
    // Skipped when there is no device to try: making a device node needs rights that an ordinary
    // user does not have.
    if (!device.empty()) {
        EXPECT_FALSE(image->Save(device.c_str(), CxFormat::Tga));
        EXPECT_TRUE(fs::is_character_file(device));
    }
}

// A new file that fails part way is not left behind (the old file's fate is
// in the table of failed writes).
TEST(CodecRefusals, WriteFailingPartWayLeavesNoFile)
{
    magick::Folder folder;
    ASSERT_TRUE(folder.ok());
    const std::string path = folder.File("partial.tga");
    auto image = FromMat(TestPicture());  // a 5901-byte TGA
    // Files may grow to 1000 bytes, so the write stops part way.
    const int status = codectest::ExitStatusWithFileLimit(1000, [&] {
        // A failed GoogleTest check in the child would not reach the parent, so the outcome
        // travels as the exit status. 0 means that Save failed and no file was left; the helper
        // gives -1 if the child did not exit normally.
        const bool saved = image->Save(path.c_str(), CxFormat::Tga);
        return saved ? 1 : access(path.c_str(), F_OK) == 0 ? 2 : 0;
    });
    EXPECT_EQ(status, 0) << "1: Save reported success, 2: a partial file stayed";
    EXPECT_FALSE(fs::exists(path));
}

// ------------------------------------------------------- reader choice

TEST(CodecReaders, SignatureDecidesWhereTheFormatHasOne)
{
    magick::Folder folder;
    ASSERT_TRUE(folder.ok());
    const cv::Mat picture = TestPicture();
    auto image = FromMat(picture);

    // PNG bytes under a name and number that say TGA: the signature wins.
    const std::string png = folder.File("really-png.tga");
    ASSERT_TRUE(image->Save(png.c_str(), CxFormat::Png));
    // Confirms that the writer went by the format number and not by the .tga in the name;
    // otherwise the read below would prove nothing about signatures.
    EXPECT_EQ(magick::ReadBytes(png)[1], 'P');
    CxImage fromPng(png.c_str(), CxFormat::Tga);
    EXPECT_TRUE(SamePixels(codectest::ToMat(fromPng), picture));

    // TGA and WBMP have no signature: the format number chooses their reader.
    const std::string tga = folder.File("really-tga.png");
    ASSERT_TRUE(image->Save(tga.c_str(), CxFormat::Tga));
    CxImage asTga(tga.c_str(), CxFormat::Tga);
    EXPECT_TRUE(SamePixels(codectest::ToMat(asTga), picture));
    // As PNG or Unknown the bytes offer no signature to go by. Taken as WBMP, the TGA header 0 0 2
    // 0 reads as type 0, width 2 and height 0, which is no picture.
    for (const unsigned format : {unsigned{CxFormat::Png}, unsigned{CxFormat::Wbmp}, unsigned{CxFormat::Unknown}}) {
        CxImage other(tga.c_str(), format);
        EXPECT_EQ(other.GetBpp(), 0u) << format;
    }

    CxImage missing(folder.File("none.bmp").c_str(), CxFormat::Bmp);
    EXPECT_EQ(missing.GetBpp(), 0u);
    CxImage directory(folder.File("").c_str(), CxFormat::Bmp);
    EXPECT_EQ(directory.GetBpp(), 0u);
    CxImage null(nullptr, CxFormat::Bmp);
    EXPECT_EQ(null.GetBpp(), 0u);

    // A named pipe with no one at the other end neither blocks nor decodes.
    const std::string pipe = folder.File("pipe.bmp");
    // A blocking open of a pipe for reading waits until a writer comes, so a reader that opened it
    // that way would hang the test instead of failing it.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    CxImage fromPipe(pipe.c_str(), CxFormat::Bmp);
    EXPECT_EQ(fromPipe.GetBpp(), 0u);
    // Saving must not wait for a reader either, nor put a regular file in the place of the pipe.
    EXPECT_FALSE(image->Save(pipe.c_str(), CxFormat::Bmp));
    EXPECT_TRUE(fs::is_fifo(pipe));
}

// Variants that other programs write, of the formats we decode ourselves:
// ImageMagick makes them from a PNG whose pixels are the expected picture.
TEST(CodecReaders, VariantsWrittenByImageMagick)
{
    magick::Folder folder;
    ASSERT_TRUE(folder.ok());
    const cv::Mat colour = TestPicture();
    const cv::Mat grey = Grey(colour);
    cv::Mat few(37, 53, CV_8UC3);  // 30 colours, for the 8-bit palette forms
    // Blue takes 6 values and red 5, with green constant, which gives the 30 colours.
    for (int y = 0; y < few.rows; ++y)
        for (int x = 0; x < few.cols; ++x)
            few.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>((x + y) % 6 * 40), 90, static_cast<uchar>(x % 5 * 30));
    cv::Mat bgra;
    cv::cvtColor(colour, bgra, cv::COLOR_BGR2BGRA);
    // The alpha runs from 100 to 100 + 52 + 36 = 188: it never wraps, and it is neither fully
    // clear nor fully opaque, so a dropped or constant alpha shows.
    for (int y = 0; y < bgra.rows; ++y)
        for (int x = 0; x < bgra.cols; ++x)
            bgra.at<cv::Vec4b>(y, x)[3] = static_cast<uchar>(100 + x + y);
    // The sources are written by OpenCV, so a mistake in CxImage's own writers cannot cancel one
    // in its readers.
    ASSERT_TRUE(cv::imwrite(folder.File("colour.png"), colour));
    ASSERT_TRUE(cv::imwrite(folder.File("grey.png"), grey));
    ASSERT_TRUE(cv::imwrite(folder.File("few.png"), few));
    ASSERT_TRUE(cv::imwrite(folder.File("bgra.png"), bgra));

    // Each row points to the matrix that its source PNG was written from, so the source and the
    // expectation have to be changed together.
    const struct {
        const char* name;
        const char* source;
        const char* options;
        unsigned format;
        const cv::Mat* expected;
    } cases[] = {
        // ImageMagick keeps its rows in memory order whatever origin it
        // declares, so only its top-left files are unambiguous.
        {"rle.tga", "colour.png", "-orient top-left -compress RLE", CxFormat::Tga, &colour},
        {"grey.tga", "grey.png", "-orient top-left -type Grayscale", CxFormat::Tga, &grey},
        {"greyrle.tga", "grey.png", "-orient top-left -type Grayscale -compress RLE", CxFormat::Tga, &grey},
        {"mapped.tga", "few.png", "-orient top-left -type Palette", CxFormat::Tga, &few},
        {"alpha.tga", "bgra.png", "-orient top-left -type TrueColorAlpha", CxFormat::Tga, &bgra},
        {"palette.pcx", "few.png", "-type Palette", CxFormat::Pcx, &few},
        {"colour.pcx", "colour.png", "-type TrueColor", CxFormat::Pcx, &colour},
        {"palette.ico", "few.png", "-type Palette", CxFormat::Ico, &few},
        {"alpha.ico", "bgra.png", "", CxFormat::Ico, &bgra},
        {"interlaced.gif", "few.png", "-interlace GIF", CxFormat::Gif, &few},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = folder.File(c.name);
        ASSERT_TRUE(magick::Convert(folder.File(c.source), c.options, target));
        CxImage back(target.c_str(), c.format);
        cv::Mat got = codectest::ToMat(back);
        ASSERT_FALSE(got.empty()) << "bpp " << back.GetBpp();
        if (c.expected->channels() == 1 && got.channels() == 3)
            cv::cvtColor(got, got, cv::COLOR_BGR2GRAY);  // grey kept as equal channels
        EXPECT_TRUE(SamePixels(got, *c.expected));
    }
}

// Samples wider than 8 bits are described by their real bit count only.
TEST(CodecReaders, SixteenBitFilesReportTheirBitCount)
{
    magick::Folder folder;
    ASSERT_TRUE(folder.ok());
    const struct {
        int type;
        unsigned bpp;
    } cases[] = {{CV_16UC1, 16}, {CV_16UC3, 48}, {CV_16UC4, 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bpp);
        const std::string path = folder.File("deep" + std::to_string(c.bpp) + ".png");
        // 40000 does not fit in 8 bits, so the samples really need their 16.
        ASSERT_TRUE(cv::imwrite(path, cv::Mat(5, 7, c.type, cv::Scalar::all(40000))));
        CxImage image(path.c_str(), CxFormat::Png);
        EXPECT_EQ(image.GetBpp(), c.bpp);
        EXPECT_EQ(image.GetWidth(), 7u);
        EXPECT_EQ(image.GetHeight(), 5u);
        // A depth other than 0 does not mean that there are pixels: for these files the sizes are
        // known but no row can be had and Save refuses. Code that reads rows has to test GetBits
        // as well.
        EXPECT_EQ(image.GetBits(0), nullptr);
        EXPECT_FALSE(image.Save(folder.File("copy.png").c_str(), CxFormat::Png));
    }
}

// The four TGA origins: the descriptor says where the first stored pixel
// lies, so rewriting rows or columns in the other order must give the same
// picture.
TEST(CodecReaders, TgaOrigins)
{
    magick::Folder folder;
    ASSERT_TRUE(folder.ok());
    const cv::Mat picture = TestPicture();
    const std::string topLeft = folder.File("top-left.tga");
    ASSERT_TRUE(FromMat(picture)->Save(topLeft.c_str(), CxFormat::Tga));
    const Bytes file = magick::ReadBytes(topLeft);
    ASSERT_EQ(file.size(), 18u + 53 * 37 * 3);

    // In the descriptor 0x20 set means that the first row is the top one, and 0x10 set means that
    // the first column is the right one. With 0x00 the file starts at the bottom left.
    const struct {
        int descriptor;
        bool rowsReversed, columnsReversed;
    } origins[] = {{0x20, false, false}, {0x00, true, false}, {0x30, false, true}, {0x10, true, true}};
    for (const auto& o : origins) {
        SCOPED_TRACE(o.descriptor);
        Bytes stored(file.begin(), file.begin() + 18);
        stored[17] = static_cast<unsigned char>(o.descriptor);
        // Builds the pixels in the order in which the file stores them, taking each from the
        // top-left file.
        for (int row = 0; row < 37; ++row) {
            const int y = o.rowsReversed ? 36 - row : row;
            for (int column = 0; column < 53; ++column) {
                const int x = o.columnsReversed ? 52 - column : column;
                // For descriptor 0x10 the first stored pixel is x 52, y 36, found at 18 + (36 * 53
                // + 52) * 3 = 5898, the last three bytes of the 5901-byte file.
                const auto pixel = file.begin() + 18 + (y * 53 + x) * 3;
                stored.insert(stored.end(), pixel, pixel + 3);
            }
        }
        const std::string path = folder.File("origin" + std::to_string(o.descriptor) + ".tga");
        magick::WriteBytes(path, stored);
        CxImage back(path.c_str(), CxFormat::Tga);
        EXPECT_TRUE(SamePixels(codectest::ToMat(back), picture));
    }
}

TEST(CodecReaders, IconPicksTheLargestEntryWithPngPayload)
{
    magick::Folder folder;
    ASSERT_TRUE(folder.ok());
    // Entry 1: a 2 x 2 24-bit BMP; entry 2: a 4 x 3 PNG.
    cv::Mat large(3, 4, CV_8UC3);
    cv::randu(large, 0, 256);
    std::vector<unsigned char> png;
    ASSERT_TRUE(cv::imencode(".png", large, png));
    // The height is given as 4 for 2 rows, because an icon's bitmap header counts the colour rows
    // and the mask rows together.
    Bytes bmp = B({40, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 1, 0, 24, 0});
    bmp.resize(40, 0);
    // Two pixels are 6 bytes, padded to 8 a row, and a mask row takes 4, so the bitmap has 40 + 16
    // + 8 = 64 bytes. It is a complete picture, and a reader that took the first entry would give
    // 2 x 2 and fail the comparison.
    bmp.resize(40 + 8 * 2 + 4 * 2, 0x55);  // two padded rows and the mask
    // The data starts behind the 6-byte header and two entries of 16 bytes, at 38; the PNG follows
    // the 64 bytes of the bitmap, at 102.
    const std::uint32_t bmpAt = 6 + 2 * 16, pngAt = bmpAt + static_cast<std::uint32_t>(bmp.size());
    // Icon fields are stored low byte first: 102 becomes 102 0 0 0.
    const auto le32 = [](std::uint32_t v) {
        return B({static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>((v >> 16) & 0xFF),
                  static_cast<int>(v >> 24)});
    };
    Bytes file = B({0, 0, 1, 0, 2, 0});
    for (const auto& entry : {std::make_tuple(2, 2, bmp.size(), bmpAt), std::make_tuple(4, 3, png.size(), pngAt)}) {
        // Both entries declare 32 bits, so the depth gives no reason to prefer one: the size has
        // to decide.
        const Bytes head = B({std::get<0>(entry), std::get<1>(entry), 0, 0, 1, 0, 32, 0});
        file.insert(file.end(), head.begin(), head.end());
        const Bytes length = le32(static_cast<std::uint32_t>(std::get<2>(entry)));
        const Bytes offset = le32(std::get<3>(entry));
        file.insert(file.end(), length.begin(), length.end());
        file.insert(file.end(), offset.begin(), offset.end());
    }
    file.insert(file.end(), bmp.begin(), bmp.end());
    file.insert(file.end(), png.begin(), png.end());
    const std::string path = folder.File("two.ico");
    magick::WriteBytes(path, file);
    CxImage back(path.c_str(), CxFormat::Ico);
    EXPECT_TRUE(SamePixels(codectest::ToMat(back), large));
}

// ------------------------------------------- truncated and lying files

struct Damage {
    const char* extension;
    unsigned format;
    bool grey;  // saved from the grey picture (GIF needs <= 256 colours)
};

const Damage kDamages[] = {
    {"bmp", CxFormat::Bmp, false}, {"jpg", CxFormat::Jpg, false},  {"png", CxFormat::Png, false},
    {"tif", CxFormat::Tif, false}, {"ppm", CxFormat::Pnm, false},  {"ras", CxFormat::Ras, false},
    {"jp2", CxFormat::Jp2, false}, {"j2c", CxFormat::Jpc, false},  {"gif", CxFormat::Gif, true},
    {"tga", CxFormat::Tga, false}, {"pcx", CxFormat::Pcx, false},  {"wbmp", CxFormat::Wbmp, false},
    {"ico", CxFormat::Ico, false}, {"pgx", CxFormat::Pgx, false},
};

// The extensions serve as test names here too, so each may appear only once in the table.
std::string DamageName(const testing::TestParamInfo<Damage>& info) { return info.param.extension; }

class CodecTruncated : public testing::TestWithParam<Damage> {};

TEST_P(CodecTruncated, GivesAnEmptyPicture)
{
    const Damage& d = GetParam();
    magick::Folder folder;
    ASSERT_TRUE(folder.ok());
    const std::string whole = folder.File(std::string("whole.") + d.extension);
    const cv::Mat picture = d.grey ? Grey(TestPicture()) : TestPicture();
    ASSERT_TRUE(FromMat(picture)->Save(whole.c_str(), d.format));
    const Bytes file = magick::ReadBytes(whole);
    {
        // The whole file has to be readable; otherwise the empty results below would say nothing
        // about the cuts.
        CxImage intact(whole.c_str(), d.format);
        ASSERT_NE(intact.GetBpp(), 0u);
    }
    // The small cuts fall in or close to the headers, 17 being one byte short of a TGA header. The
    // last two check that even one or two missing bytes at the end are noticed, not filled in.
    const std::size_t cuts[] = {0, 1, 2, 8, 17, 40, file.size() / 2, file.size() - 2, file.size() - 1};
    for (const std::size_t cut : cuts) {
        const std::string path = folder.File("cut" + std::to_string(cut) + "." + d.extension);
        magick::WriteBytes(path, Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut)));
        CxImage image(path.c_str(), d.format);
        EXPECT_EQ(image.GetBpp(), 0u) << "cut at " << cut << " of " << file.size();
        EXPECT_EQ(image.GetBits(0), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, CodecTruncated, testing::ValuesIn(kDamages), DamageName);

// Headers that promise more pixels than the file holds.
TEST(CodecLyingHeaders, GiveAnEmptyPicture)
{
    magick::Folder folder;
    ASSERT_TRUE(folder.ok());
    auto image = FromMat(TestPicture());
    // Writes a valid file and returns its bytes. The failure is only reported, since a lambda that
    // returns a value cannot use ASSERT.
    const auto saved = [&](const char* name, unsigned format) {
        const std::string path = folder.File(name);
        EXPECT_TRUE(image->Save(path.c_str(), format));
        return magick::ReadBytes(path);
    };
    // Takes the file by value, so one valid original serves several cases. It overwrites in place
    // and does not grow the file, so the offset and the new bytes have to lie within it.
    const auto patch = [](Bytes file, std::size_t offset, const Bytes& bytes) {
        std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(offset));
        return file;
    };
    const Bytes tga = saved("ok.tga", CxFormat::Tga);
    const Bytes pcx = saved("ok.pcx", CxFormat::Pcx);
    const Bytes wbmp = saved("ok.wbmp", CxFormat::Wbmp);
    const Bytes ico = saved("ok.ico", CxFormat::Ico);
    const Bytes pgx = saved("ok.pgx", CxFormat::Pgx);
    const Bytes bmp = saved("ok.bmp", CxFormat::Bmp);
    const Bytes ppm = saved("ok.ppm", CxFormat::Pnm);
    const Bytes j2c = saved("ok.j2c", CxFormat::Jpc);
    // The new header has the same 16 bytes as the old one but promises 38 rows, and the pixels of
    // 37 follow.
    Bytes pgxLong = B("PG ML + 8 53 38\n");
    pgxLong.insert(pgxLong.end(), pgx.begin() + 16, pgx.end());
    Bytes ppmLong = B("P6\n53 38\n255\n");
    // The pixels are taken from the end of the file, the last 5883 bytes, so the length of the
    // header that the writer made does not matter.
    ppmLong.insert(ppmLong.end(), ppm.end() - 53 * 37 * 3, ppm.end());
    // 60000 x 60000 pixels of 3 bytes would be 10.8 GB, from a file of about 6 KB.
    Bytes ppmHuge = B("P6\n60000 60000\n255\n");
    ppmHuge.insert(ppmHuge.end(), ppm.end() - 53 * 37 * 3, ppm.end());
    // The first tile-part's length (Psot) sits 6 bytes after its SOT marker.
    std::size_t sot = 0;
    // The search starts behind the two bytes of the SOC marker and stops at the first FF 90, so a
    // later tile-part is not taken. As a match cannot be at 0, 0 is free to mean that none was
    // found.
    for (std::size_t i = 2; i + 1 < j2c.size(); ++i)
        if (j2c[i] == 0xFF && j2c[i + 1] == 0x90) {
            sot = i;
            break;
        }
    ASSERT_NE(sot, 0u);

    // In the TGA rows, 14 and 12 are the height and the width. An id length of 200 moves the
    // pixels back, so the last 200 bytes are missing; the colour map claims 65535 entries of 3
    // bytes. In PCX, offset 8 makes the window 65534 x 65536, and 66 sets the line length to
    // 65534. WBMP gets 38 rows, or a width whose high bits carry it on into the bytes that follow.
    const struct {
        const char* name;
        unsigned format;
        // For ICO, 14 raises the entry's length from 6256 to 6257, one byte past the end of the
        // file; 18 moves its data to 0x7FFFFFF0; 4 claims 65535 entries, about 1 MB of directory;
        // 26 is the width in the bitmap header. For BMP, 22 is the height, 18 the width and 10 the
        // place where the pixels start.
        Bytes bytes;
    } cases[] = {
        {"tall.tga", CxFormat::Tga, patch(tga, 14, B({38, 0}))},
        {"wide.tga", CxFormat::Tga, patch(tga, 12, B({0xFF, 0xFF}))},
        {"idlong.tga", CxFormat::Tga, patch(tga, 0, B({200}))},
        {"mapless.tga", CxFormat::Tga, patch(tga, 1, B({1, 1, 0, 0, 0xFF, 0xFF, 24}))},
        {"wide.pcx", CxFormat::Pcx, patch(pcx, 8, B({0xFD, 0xFF, 0xFF, 0xFF}))},
        {"line.pcx", CxFormat::Pcx, patch(pcx, 66, B({0xFE, 0xFF}))},
        {"tall.wbmp", CxFormat::Wbmp, patch(wbmp, 3, B({0x26}))},
        {"huge.wbmp", CxFormat::Wbmp, patch(wbmp, 2, B({0x8F, 0xFF}))},
        {"entry.ico", CxFormat::Ico, patch(ico, 14, B({0x71, 0x18}))},
        {"offset.ico", CxFormat::Ico, patch(ico, 18, B({0xF0, 0xFF, 0xFF, 0x7F}))},
        {"count.ico", CxFormat::Ico, patch(ico, 4, B({0xFF, 0xFF}))},
        {"dib.ico", CxFormat::Ico, patch(ico, 26, B({0xFF, 0xFF, 0xFF, 0x7F}))},
        {"tall.pgx", CxFormat::Pgx, pgxLong},
        {"tall.bmp", CxFormat::Bmp, patch(bmp, 22, B({38}))},
        {"wide.bmp", CxFormat::Bmp, patch(bmp, 18, B({0xFF, 0xFF, 0xFF, 0x7F}))},
        {"offset.bmp", CxFormat::Bmp, patch(bmp, 10, B({0xFF, 0xFF, 0, 0}))},
        {"tall.ppm", CxFormat::Pnm, ppmLong},
        {"huge.ppm", CxFormat::Pnm, ppmHuge},
        {"psot.j2c", CxFormat::Jpc, patch(j2c, sot + 6, B({0x7F, 0xFF, 0xFF, 0xFF}))},
    };
    for (const auto& c : cases) {
        const std::string path = folder.File(c.name);
        magick::WriteBytes(path, c.bytes);
        // The constructor has no result to return, so a refused file shows as depth 0 and no rows,
        // the same state as an empty picture.
        CxImage read(path.c_str(), c.format);
        EXPECT_EQ(read.GetBpp(), 0u) << c.name;
        EXPECT_EQ(read.GetBits(0), nullptr) << c.name;
    }
}

}  // namespace
