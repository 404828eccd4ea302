// Picture files as other programs write and read them. qCImage::Save writes
// every extension it accepts from pictures with padded rows, and ImageMagick
// must read back the picture; files that ImageMagick writes in its common
// variants must give the same pixels through qCImage::Load and through
// Picbase's CxImage, the engine's reader.

#include "CxImage.h"
#include "picture_support.h"
#include "qCImage.h"

#include "../picbase/codec_support.h"
#include "../picbase/magick_support.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using magick::Bytes;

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
// child) and a folder that does not exist: Save reports 119 and no file is
// left, neither a stub nor the file that was there before.
TEST_P(SaveFails, LeavesNoFile)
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
    magick::WriteBytes(old, {'k', 'e', 'e', 'p'});
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1000, 1000};
        setrlimit(RLIMIT_FSIZE, &limit);
        int failures = 0;
        for (const std::string& path : {fresh, old}) {
            failures <<= 2;
            if (picture->Save(path.c_str()) != 0 || picture->GetErrorCode() != 119)
                failures |= 1;
            if (access(path.c_str(), F_OK) == 0)
                failures |= 2;
        }
        _exit(failures);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "bits 8, 4: the fresh file, 2, 1: the old file; "
                                         "1 and 4: Save reported no failure, 2 and 8: a file stayed";
    EXPECT_FALSE(std::filesystem::exists(fresh));
    EXPECT_FALSE(std::filesystem::exists(old));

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
    const char* source;      // the PNG ImageMagick starts from
    const char* options;     // and what it is told
    const char* prefix;      // ImageMagick's coder, when not the extension's
    cv::Mat expected;        // empty: both readers refuse the file
    std::size_t offset;      // a header field that shows the variant made
    std::vector<unsigned char> field;
};

// Both readers of the kit read ImageMagick's files of every common variant
// to the same pixels, the pixels of the PNG they were made from.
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

    cv::Mat bgr;
    cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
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
        {"colour.ppm", "colour.png", "", "", colour, 0, {}},
        {"palette.png", "few.png", "", "PNG8:", few, 0, {}},
        // OpenCV would multiply the colours by the alpha: refused by both.
        {"alpha.tif", "bgra.png", "", "", cv::Mat(), 0, {}},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.File(c.name);
        ASSERT_TRUE(magick::Convert(folder.File(c.source), c.options, std::string(c.prefix) + path));
        const Bytes file = magick::ReadBytes(path);
        if (!c.field.empty()) {
            ASSERT_GE(file.size(), c.offset + c.field.size());
            EXPECT_EQ(Bytes(file.begin() + static_cast<std::ptrdiff_t>(c.offset),
                            file.begin() + static_cast<std::ptrdiff_t>(c.offset + c.field.size())),
                      c.field)
                << "ImageMagick made another variant";
        }
        const std::string extension = std::string(c.name).substr(std::string(c.name).rfind('.') + 1);
        const unsigned format = extension == "bmp"   ? CxFormat::Bmp
                                : extension == "ras" ? CxFormat::Ras
                                : extension == "tif" ? CxFormat::Tif
                                : extension == "png" ? CxFormat::Png
                                                     : CxFormat::Pnm;
        qCImage loaded;
        const int result = loaded.Load(path.c_str());
        const cv::Mat codec = CodecPicture(path, format);
        if (c.expected.empty()) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(loaded.GetErrorCode(), 113);
            EXPECT_TRUE(codec.empty());
            continue;
        }
        EXPECT_EQ(result, 1) << loaded.GetErrorCode();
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

}  // namespace
