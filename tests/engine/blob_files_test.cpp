// Blob pictures: the colour label picture of a set, the grey cut-out of one
// blob, the cut-outs of every blob into a folder, file names and formats, the
// grey-plane copies, the order of the checks, write failures and blob records
// that do not describe a readable blob. Pictures are read back with
// ImageMagick, an independent decoder; expected labels come from OpenCV's
// connected components.

#include "blob_test_support.h"

#include "ImageUtility.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// These values go to SC_BlobAnalysis and, where expected labels are needed, to ExpectedBlobs as
// well. Both sides must get the same one, or they would split the picture by different rules and
// the comparison would mean nothing.
constexpr unsigned char kWhite = 2;     // char type: blobs of grey 255
constexpr unsigned char kAllGreys = 3;  // char type: blobs of equal grey
constexpr unsigned char kMid = 5;       // char type: blobs of grey 128

// A fresh folder, removed with its contents at the end.
struct TempDir : blobtest::TempDir {
    TempDir() : blobtest::TempDir("vy-blobfiles") {}
};

// A file that cannot be opened gives an empty string instead of an error. A caller that compares
// leading bytes then sees a plain mismatch, because substr(0, n) is valid on an empty string too.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The picture ImageMagick decodes from a file, as 8-bit BGR; empty when it
// cannot.
cv::Mat DecodeWithImageMagick(const std::string& path)
{
    // The single quotes keep names with a leading space, such as " 0.bmp", in one piece, so the
    // path itself must not hold a single quote. With -depth 8 every sample is one byte and the
    // maximum in the header is 255, which the parser below insists on. Messages are dropped, since
    // a failed decode already shows as output without a P6 header.
    const std::string command = "convert '" + path + "' -depth 8 ppm:- 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return {};
    std::string data;
    char chunk[65536];
    // Pixel data may hold any byte, zero included, so each chunk is appended with its length and
    // never treated as a C string. The loop ends when fread returns 0, at the end of the output or
    // on an error; the length check further down tells a cut-off picture from a whole one.
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        data.append(chunk, n);
    ::pclose(pipe);

    // P6 header: magic, width, height, maximum, each followed by white space.
    std::size_t at = 0;
    // Returns the next header word and leaves the position on the white space after it. Past the
    // end of the data it returns an empty string, which fails the P6 test, or becomes 0 through
    // atoi and fails the size test, so a short header needs no check of its own.
    auto token = [&]() -> std::string {
        // isspace is only defined for values of unsigned char and EOF, so a plain char holding a
        // byte above 127 has to be cast first.
        while (at < data.size() && std::isspace(static_cast<unsigned char>(data[at])))
            ++at;
        const std::size_t start = at;
        while (at < data.size() && !std::isspace(static_cast<unsigned char>(data[at])))
            ++at;
        return data.substr(start, at - start);
    };
    if (token() != "P6")
        return {};
    const int width = std::atoi(token().c_str());
    const int height = std::atoi(token().c_str());
    if (token() != "255" || width < 1 || height < 1)
        return {};
    // Exactly one white space byte stands between the maximum and the pixels. Skipping a run of
    // white space here would also swallow a first sample whose value happens to be 10 or 32 and
    // shift the whole picture.
    ++at;
    // The rest must be the pixels and nothing else: a 10 x 3 picture needs exactly 90 bytes. This
    // also guards the Mat below, which reads width * height * 3 bytes from the buffer without a
    // check of its own.
    if (data.size() - at != static_cast<std::size_t>(width) * height * 3)
        return {};
    // This Mat only borrows the bytes of the local string. The conversion below allocates new
    // memory for its result, so the returned picture stays valid after the string is gone.
    cv::Mat rgb(height, width, CV_8UC3, data.data() + at);
    cv::Mat bgr;
    cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
    return bgr;
}

// "" when two pictures are equal, else where they first differ.
std::string Difference(const cv::Mat& actual, const cv::Mat& expected)
{
    // A picture that could not be decoded arrives here empty and is reported as size 0x0.
    // Comparing the type as well matters because the loop below reads both pictures with one pixel
    // type.
    if (actual.size() != expected.size() || actual.type() != expected.type()) {
        return "size " + std::to_string(actual.cols) + "x" + std::to_string(actual.rows) +
               ", expected " + std::to_string(expected.cols) + "x" + std::to_string(expected.rows);
    }
    for (int y = 0; y < actual.rows; ++y) {
        for (int x = 0; x < actual.cols; ++x) {
            // Both pictures must be 8-bit with three channels, which is what
            // DecodeWithImageMagick, Colourise and Bgr return. The check above only shows that the
            // two types are equal, not that they are this one.
            const cv::Vec3b a = actual.at<cv::Vec3b>(y, x);
            const cv::Vec3b e = expected.at<cv::Vec3b>(y, x);
            if (a != e) {
                std::ostringstream out;
                out << "at (" << x << ", " << y << "): " << a << ", expected " << e;
                return out.str();
            }
        }
    }
    return "";
}

// The colour of label L as the label picture defines it.
cv::Vec3b LabelColour(int label)
{
    // The formula would give the background (171, 251, 71), so label 0 needs its own case to be
    // black.
    if (label == 0)
        return {0, 0, 0};
    // The channels are in BGR order. Label 1 gives 13 + 171 = 184, 368 % 255 = 113 and 290 % 255 =
    // 35. Because of the modulus, labels 255 apart share a colour. Within one run of 255 labels
    // the first channel never repeats, as 13 and 255 have no common factor. Only label 183 makes
    // that channel 0, and its second channel is 242, so no label comes out black.
    return {static_cast<unsigned char>((13 * label + 171) % 255),
            static_cast<unsigned char>((117 * label + 251) % 255),
            static_cast<unsigned char>((219 * label + 71) % 255)};
}

// The labels must be 32-bit integers (CV_32S), since they are read as int. Label 0 marks the
// background.
cv::Mat Colourise(const cv::Mat& labels)
{
    cv::Mat out(labels.size(), CV_8UC3);
    for (int y = 0; y < labels.rows; ++y)
        for (int x = 0; x < labels.cols; ++x)
            out.at<cv::Vec3b>(y, x) = LabelColour(labels.at<int>(y, x));
    return out;
}

// A grey cut-out: the grey replicated into three channels.
cv::Mat Bgr(const cv::Mat& grey)
{
    // The decoder hands back three channels for grey files too, so the expected picture needs the
    // same shape before Difference can compare them.
    cv::Mat out;
    cv::cvtColor(grey, out, cv::COLOR_GRAY2BGR);
    return out;
}

// The expected cut-out of one blob: its box plus 3 pixels on every side,
// filled with `fill`, with the blob's own pixels (mask) taken from `grey`.
cv::Mat ExpectedCutOut(const cv::Mat& grey, const cv::Mat& mask, cv::Rect box, int fill)
{
    // A 1 x 1 box gives a 7 x 7 picture. The fill is laid down first, so it remains in the border
    // and on every box pixel outside the mask, including pixels that belong to other blobs.
    cv::Mat out(box.height + 6, box.width + 6, CV_8UC1, cv::Scalar(fill));
    // The target is a view into `out` with the size and type of the source, so copyTo writes
    // through it and does not allocate a new matrix. The offset 3, 3 is the width of the border.
    grey(box).copyTo(out(cv::Rect(3, 3, box.width, box.height)), mask(box));
    return Bgr(out);
}

// A repeatable black and white picture: the same seed gives the same pixels. Each value is drawn
// evenly between 0 and 1, and the comparison turns those below `white` into 255 and the others
// into 0, so 0.3 makes about three pixels in ten white.
cv::Mat Noise(int width, int height, unsigned seed, double white)
{
    cv::Mat r(height, width, CV_32F);
    cv::RNG rng(seed);
    rng.fill(r, cv::RNG::UNIFORM, 0.0, 1.0);
    return r < white;
}

// ---------------------------------------------------------------------------
// File names and formats

TEST(BlobFilesNames, ExtensionIsTheTextAfterTheLastDotOfTheWholePath)
{
    // A dot in a folder name counts when the file name has none, so "dir.v2/blob" has the
    // extension "v2/blob". That differs from "blob" and "blob.", which have an empty one. The
    // saving calls keep the two apart as well: an unknown extension gives 102, an empty one 101.
    const std::pair<std::string, std::string> cases[] = {
        {"out/blob.BMP", "BMP"}, {"a.tar.gz", "gz"},    {"dir.v2/blob", "v2/blob"},
        {"./blob", "/blob"},     {"blob", ""},          {"blob.", ""},
        {"", ""},                {".png", "png"},       {"\xC3\xA4.jpeg", "jpeg"},
    };
    const ImageUtility utility;
    for (const auto& [path, extension] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(utility.FileExtension(path), extension);
        // The text is widened byte by byte. The two bytes before ".jpeg" in the last case do not
        // become a proper wide letter that way, but only the ASCII text after the dot is compared.
        const std::wstring widePath(path.begin(), path.end());
        EXPECT_EQ(utility.FileExtension(widePath), std::wstring(extension.begin(), extension.end()));
    }
}

TEST(BlobFilesNames, FormatNumbersOfTheExtensionTable)
{
    // 0 means that no format matches. The lookup does not fold case, yet the label picture tests
    // save "a.BMP" with success, so lower-casing belongs to the saving calls and has to happen
    // before this lookup. Several spellings may share a number, as tif and tiff do.
    const std::pair<const char*, int> cases[] = {
        {"bmp", 1},  {"gif", 2},  {"jpg", 3},  {"jpeg", 3}, {"png", 4},  {"ico", 5},
        {"tif", 6},  {"tiff", 6}, {"tga", 7},  {"pcx", 8},  {"wbmp", 9}, {"wmf", 10},
        {"emf", 10}, {"jp2", 11}, {"j2k", 11}, {"jpc", 12}, {"j2c", 12}, {"pgx", 13},
        {"pnm", 14}, {"pgm", 14}, {"ppm", 14}, {"ras", 15},
        // exact comparison: case, dots, spaces and prefixes do not match
        {"BMP", 0},  {"Png", 0},  {".bmp", 0}, {"bmp ", 0}, {"jpe", 0},  {"bm", 0},
        {"bmpx", 0}, {"", 0},     {"txt", 0},
    };
    const ImageUtility utility;
    for (const auto& [extension, format] : cases) {
        SCOPED_TRACE(extension);
        EXPECT_EQ(utility.FormatFromExtension(std::string(extension)), format);
        const std::string narrow(extension);
        EXPECT_EQ(utility.FormatFromExtension(std::wstring(narrow.begin(), narrow.end())), format);
    }
    // A wide character whose low byte spells an ASCII letter is not that letter.
    EXPECT_EQ(utility.FormatFromExtension(std::wstring(L"bm") + static_cast<wchar_t>(0x170)), 0);
}

// ---------------------------------------------------------------------------
// Grey-plane copies, against OpenCV on rows with padding

TEST(BlobFilesGreyPlanes, CopiesMatchOpenCvAndStayInsideTheirRows)
{
    constexpr int kWidth = 13;
    constexpr int kHeight = 7;
    constexpr unsigned char kSentinel = 0xA5;
    const ImageUtility utility;
    cv::RNG rng(5);

    for (int bpp : {8, 24, 32}) {
        SCOPED_TRACE("bits per pixel " + std::to_string(bpp));
        const int channels = bpp / 8;
        // The row lengths come to 18, 44 and 57 bytes for 8, 24 and 32 bits. None of them equals
        // width times pixel size, so code that ignores the stride drifts by 5 bytes with every
        // row.
        const int stride = kWidth * channels + 5;  // rows padded with bytes that must not be read

        // Extract: the first byte of every pixel.
        cv::Mat rows(kHeight, stride, CV_8UC1);
        // The padding gets random bytes too, so a routine that reads it picks up values that do
        // not match the pixels.
        rng.fill(rows, cv::RNG::UNIFORM, 0, 256);
        // A view of the same bytes in which OpenCV knows the stride: at 24 bits it uses 39 of the
        // 44 bytes in each row and skips the other 5.
        const cv::Mat pixels(kHeight, kWidth, CV_8UC(channels), rows.data, stride);
        cv::Mat expected;
        cv::extractChannel(pixels, expected, 0);
        // The target plane is packed: the call takes only the stride of the source, and the rows
        // of the grey plane follow each other every kWidth bytes. The sentinel makes a byte that
        // was never written stand out from the random greys.
        cv::Mat plane(kHeight, kWidth, CV_8UC1, cv::Scalar(kSentinel));
        ASSERT_TRUE(utility.ExtractFirstChannel(rows.data, kWidth, kHeight, stride, plane.data, bpp));
        // The infinity norm is the largest difference of any one byte, so 0 means that the planes
        // are equal everywhere.
        EXPECT_EQ(cv::norm(plane, expected, cv::NORM_INF), 0);

        // Expand: each grey into every byte of its pixel; padding untouched.
        cv::Mat grey(kHeight, kWidth, CV_8UC1);
        rng.fill(grey, cv::RNG::UNIFORM, 0, 256);
        cv::Mat target(kHeight, stride, CV_8UC1, cv::Scalar(kSentinel));
        ASSERT_TRUE(utility.ExpandGreyPixels(grey.data, kWidth, kHeight, stride, target.data, bpp));
        // Every entry is a header on the same grey plane, so the merge repeats each grey once per
        // channel, the fourth one at 32 bits included.
        std::vector<cv::Mat> copies(static_cast<std::size_t>(channels), grey);
        cv::Mat merged;
        cv::merge(copies, merged);
        const cv::Mat written(kHeight, kWidth, CV_8UC(channels), target.data, stride);
        EXPECT_EQ(cv::norm(written.reshape(1), merged.reshape(1), cv::NORM_INF), 0);
        // The five columns after the last pixel, for example columns 39 to 43 at 24 bits. They
        // still have to hold the sentinel, which shows that no row was written past its pixels.
        const cv::Mat padding = target(cv::Rect(kWidth * channels, 0, 5, kHeight));
        EXPECT_EQ(cv::countNonZero(padding != kSentinel), 0);
    }

    // Copy: width bytes of every row.
    cv::Mat rows(kHeight, kWidth + 3, CV_8UC1);
    // The source rows are 16 bytes long and 13 of them are wanted. The target is packed again, so
    // the routine has to advance the two sides by different steps.
    rng.fill(rows, cv::RNG::UNIFORM, 0, 256);
    cv::Mat plane(kHeight, kWidth, CV_8UC1, cv::Scalar(kSentinel));
    ASSERT_TRUE(utility.CopyGreyRows(rows.data, kWidth + 3, kWidth, kHeight, plane.data));
    EXPECT_EQ(cv::norm(plane, rows(cv::Rect(0, 0, kWidth, kHeight)), cv::NORM_INF), 0);
}

TEST(BlobFilesGreyPlanes, UnusableArgumentsWriteNothing)
{
    const ImageUtility utility;
    // Source and target hold different bytes, so even one copied byte lowers the count of 0xA5
    // that is checked after each call. Both buffers are far larger than the 4 x 4 cases need.
    std::vector<unsigned char> source(64 * 64, 7);
    std::vector<unsigned char> target(64 * 64 * 4, 0xA5);
    unsigned char* s = source.data();
    unsigned char* t = target.data();
    struct Case {
        const char* name;
        std::function<bool()> call;
    };
    // The strides that are too short miss by exactly one byte: 4 pixels of 24 bits need 12 and get
    // 11, and 4 of 32 bits need 16 and get 15. In the last case 0x40000000 pixels of 4 bytes make
    // 2^32, which wraps to 0 in 32-bit arithmetic and would then seem to fit into a stride of 64.
    const Case cases[] = {
        {"extract, null source", [&] { return utility.ExtractFirstChannel(nullptr, 4, 4, 12, t, 24); }},
        {"extract, null target", [&] { return utility.ExtractFirstChannel(s, 4, 4, 12, nullptr, 24); }},
        {"extract, stride short of a row", [&] { return utility.ExtractFirstChannel(s, 4, 4, 11, t, 24); }},
        {"extract, 12 bits", [&] { return utility.ExtractFirstChannel(s, 4, 4, 12, t, 12); }},
        {"extract, 0 bits", [&] { return utility.ExtractFirstChannel(s, 4, 4, 12, t, 0); }},
        {"extract, no width", [&] { return utility.ExtractFirstChannel(s, 0, 4, 12, t, 24); }},
        {"extract, negative height", [&] { return utility.ExtractFirstChannel(s, 4, -1, 12, t, 24); }},
        {"copy, stride short of a row", [&] { return utility.CopyGreyRows(s, 3, 4, 4, t); }},
        {"copy, null target", [&] { return utility.CopyGreyRows(s, 4, 4, 4, nullptr); }},
        {"copy, no height", [&] { return utility.CopyGreyRows(s, 4, 4, 0, t); }},
        {"expand, stride short of a row", [&] { return utility.ExpandGreyPixels(s, 4, 4, 15, t, 32); }},
        {"expand, null grey", [&] { return utility.ExpandGreyPixels(nullptr, 4, 4, 16, t, 32); }},
        {"expand, negative bits", [&] { return utility.ExpandGreyPixels(s, 4, 4, 16, t, -8); }},
        {"expand, width past a 32-bit row",
         [&] { return utility.ExpandGreyPixels(s, 0x40000000, 1, 64, t, 32); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.call());
        EXPECT_EQ(std::count(target.begin(), target.end(), 0xA5), static_cast<long>(target.size()));
    }
}

// ---------------------------------------------------------------------------
// Label picture

TEST(BlobFilesLabelPicture, FirstLabelsHaveTheirColoursAndTheBackgroundIsBlack)
{
    // Three separate strokes in columns 0, 4 and 8, so scanning the first row from the left meets
    // them as labels 1, 2 and 3.
    const cv::Mat pixels = blobtest::Picture({
        "#...#...#.",
        "#...#...#.",
        "..........",
    });
    BlobAnalysisDLL a;
    // Both temporary images live until the end of this statement, so the parameter pointer holds
    // for the whole call. They are gone before the save below, which takes only a path: the label
    // picture has to come from what the analyser itself keeps.
    ASSERT_EQ(a.SC_BlobAnalysis(blobtest::ToImage(pixels), kWhite, blobtest::ToImage(pixels).GetParameter()), 1);
    TempDir dir;
    ASSERT_EQ(a.SaveBlobImage(dir.File("labels.bmp")), 1) << a.GetErrorCode();
    EXPECT_EQ(a.GetErrorCode(), 0);
    const cv::Mat decoded = DecodeWithImageMagick(dir.File("labels.bmp"));
    ASSERT_EQ(decoded.size(), cv::Size(10, 3));
    // The pixel is addressed by row, then column. The three colours are written out as numbers, so
    // they also check the formula in LabelColour: label 2 gives 26 + 171 = 197, 485 % 255 = 230
    // and 509 % 255 = 254.
    EXPECT_EQ(decoded.at<cv::Vec3b>(0, 0), cv::Vec3b(184, 113, 35));
    EXPECT_EQ(decoded.at<cv::Vec3b>(1, 4), cv::Vec3b(197, 230, 254));
    EXPECT_EQ(decoded.at<cv::Vec3b>(1, 8), cv::Vec3b(210, 92, 218));
    EXPECT_EQ(decoded.at<cv::Vec3b>(2, 0), cv::Vec3b(0, 0, 0));
    EXPECT_EQ(decoded.at<cv::Vec3b>(0, 9), cv::Vec3b(0, 0, 0));
}

// Hundreds of blobs of every shape: the whole picture is the colour formula
// applied to OpenCV's labels numbered by first raster pixel, so labels past
// 255 take the colours of the first ones again. Every row, including the
// last one, lands where it belongs, and the odd width catches row strides.
TEST(BlobFilesLabelPicture, WholePictureFollowsOpenCvLabels)
{
    // A row of 101 pixels takes 303 bytes, which a BMP file pads to 304, so a writer that leaves
    // out the padding slants the picture.
    const cv::Mat pixels = Noise(101, 67, 41, 0.3);
    BlobAnalysisDLL a;
    SImageDLL image = blobtest::ToImage(pixels);
    ASSERT_EQ(a.SC_BlobAnalysis(image, kWhite, image.GetParameter()), 1);
    const blobtest::Expected expected = blobtest::ExpectedBlobs(pixels, kWhite, pixels);
    // The two assertions guard the test itself. Without more than 255 blobs the colours would
    // never repeat, and the case described above would pass without being tried.
    ASSERT_GT(expected.blobs.size(), 300u);
    ASSERT_EQ(LabelColour(256), LabelColour(1));

    TempDir dir;
    // These three formats lose nothing, so the pixels can be compared exactly. The upper-case name
    // must work like a lower-case one.
    for (const char* name : {"labels.bmp", "labels.png", "labels.PPM"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(a.SaveBlobImage(dir.File(name)), 1) << a.GetErrorCode();
        EXPECT_EQ(Difference(DecodeWithImageMagick(dir.File(name)), Colourise(expected.labels)), "");
    }
}

// 300 one-column blobs: the label picture holds exactly 256 colours (255
// label colours and black), which a gif still holds exactly.
TEST(BlobFilesLabelPicture, GifHoldsEveryColourOfThreeHundredBlobs)
{
    // White columns at x = 0, 2, ... 598 with a black one after each give 300 blobs that do not
    // touch. Labels 256 to 300 reuse the first 45 colours. That leaves 255 label colours and
    // black, which is just what a gif palette of 256 entries can hold.
    cv::Mat pixels(2, 600, CV_8UC1, cv::Scalar(0));
    for (int x = 0; x < 600; x += 2)
        pixels.col(x).setTo(255);
    BlobAnalysisDLL a;
    SImageDLL image = blobtest::ToImage(pixels);
    ASSERT_EQ(a.SC_BlobAnalysis(image, kWhite, image.GetParameter()), 1);
    ASSERT_EQ(a.GetBlobParameter()->BlobCount, 300);
    const blobtest::Expected expected = blobtest::ExpectedBlobs(pixels, kWhite, pixels);

    TempDir dir;
    ASSERT_EQ(a.SaveBlobImage(dir.File("labels.gif")), 1) << a.GetErrorCode();
    EXPECT_EQ(Difference(DecodeWithImageMagick(dir.File("labels.gif")), Colourise(expected.labels)), "");
}

// The selection picture shows the selection's own numbering: dropping the
// small blobs renumbers the rest, so every colour differs from the analysis
// picture's.
TEST(BlobFilesLabelPicture, SelectionPictureShowsTheSelectionNumbering)
{
    // Six blobs with the areas 1, 4, 9, 1, 6 and 2 in raster order. The single pixels are labels 1
    // and 4, so dropping them moves every remaining blob to a lower number.
    const cv::Mat pixels = blobtest::Picture({
        "#..##..###.",
        "...##..###.",
        "#......###.",
        "..###......",
        "..###....##",
    });
    BlobAnalysisDLL a;
    SImageDLL image = blobtest::ToImage(pixels);
    ASSERT_EQ(a.SC_BlobAnalysis(image, kWhite, image.GetParameter()), 1);
    // Together with the values 1 and 2, this keeps the blobs whose area is at least 2.
    ASSERT_EQ(a.SelectBlobUsingFeature(BlobFeature::Area, 1, 2, 0), 1) << a.GetErrorCode();

    // Blobs of at least 2 pixels, numbered by their first raster pixel.
    const blobtest::Expected all = blobtest::ExpectedBlobs(pixels, kWhite, pixels);
    // Index is the old label, value the new one, with 0 for a dropped blob. Here the table becomes
    // 0, 0, 1, 2, 0, 3, 4. Entry 0 stays 0, so the background maps to itself and needs no test in
    // the loop below.
    std::vector<int> renumber(all.blobs.size() + 1, 0);
    int next = 0;
    for (std::size_t i = 0; i < all.blobs.size(); ++i)
        if (all.blobs[i].area >= 2)
            renumber[i + 1] = ++next;
    ASSERT_EQ(next, 4);
    cv::Mat selected(all.labels.size(), CV_32S);
    for (int y = 0; y < selected.rows; ++y)
        for (int x = 0; x < selected.cols; ++x)
            selected.at<int>(y, x) = renumber[static_cast<std::size_t>(all.labels.at<int>(y, x))];

    TempDir dir;
    ASSERT_EQ(a.SaveSelectBlobImage(dir.File("select.png")), 1) << a.GetErrorCode();
    // The full set is saved after the selection was made and must still show its own six labels,
    // so selecting may not renumber or drop anything in the analysis result.
    ASSERT_EQ(a.SaveBlobImage(dir.File("all.png")), 1) << a.GetErrorCode();
    EXPECT_EQ(Difference(DecodeWithImageMagick(dir.File("select.png")), Colourise(selected)), "");
    EXPECT_EQ(Difference(DecodeWithImageMagick(dir.File("all.png")), Colourise(all.labels)), "");
}

// The format follows the extension, lower-cased in ASCII; the file's leading
// bytes show which encoder wrote it.
TEST(BlobFilesLabelPicture, ExtensionPicksTheFormat)
{
    const cv::Mat pixels = blobtest::Picture({"#.#", "..#"});
    BlobAnalysisDLL a;
    SImageDLL image = blobtest::ToImage(pixels);
    ASSERT_EQ(a.SC_BlobAnalysis(image, kWhite, image.GetParameter()), 1);
    // Only leading bytes are compared, as jpeg does not keep exact pixels. The label picture has
    // colour, so the file named .pgm starts with P6 like a ppm. The wbmp and pgx headers also
    // carry the picture size, 3 by 2. The wbmp text is built with an explicit length because it
    // starts with zero bytes, where a plain literal would end at once.
    const std::pair<const char*, std::string> cases[] = {
        {"a.BMP", "BM"},
        {"a.Png", "\x89PNG"},
        {"a.JPEG", "\xFF\xD8"},
        {"a.pgm", "P6"},
        {"a.j2c", std::string("\xFF\x4F\xFF\x51", 4)},
        {"a.wbmp", std::string("\0\0\x03\x02", 4)},
        {"a.pgx", "PG ML + 8 3 2\n"},
        {"a.GIF", "GIF8"},
    };
    TempDir dir;
    for (const auto& [name, lead] : cases) {
        SCOPED_TRACE(name);
        ASSERT_EQ(a.SaveBlobImage(std::string(dir.File(name))), 1) << a.GetErrorCode();
        // A file shorter than the expected lead gives a shorter string and fails the comparison,
        // so it needs no separate length check.
        EXPECT_EQ(ReadAll(dir.File(name)).substr(0, lead.size()), lead);
    }
}

// ---------------------------------------------------------------------------
// Cut-outs

// A one-pixel blob of grey 128 gives a 7 x 7 cut-out: its grey in the middle,
// and around it 255 - 128 in mode 1 or, as 128 counts as bright, 0 in mode 2.
TEST(BlobFilesCutOut, OnePixelBlobInEveryFormAndMode)
{
    cv::Mat pixels(9, 12, CV_8UC1, cv::Scalar(0));
    pixels.at<unsigned char>(2, 3) = 128;  // blob 1
    pixels.at<unsigned char>(6, 9) = 128;  // blob 2, the last one
    BlobAnalysisDLL a;
    SImageDLL image = blobtest::ToImage(pixels);
    ASSERT_EQ(a.SC_BlobAnalysis(image, kMid, image.GetParameter()), 1);
    ASSERT_EQ(a.GetBlobParameter()->BlobCount, 2);

    struct Case {
        const char* name;
        std::function<int(const std::string&)> save;
        int fill;
    };
    // Positions are given as x, y while the pixels above are set by row, column, so (9, 6) is the
    // pixel at row 6, column 9. Indices count from 0, so index 1 and that position both name blob
    // 2. Mode 1 fills with 255 - 128 = 127.
    const Case cases[] = {
        {"by position, mode 1", [&](const std::string& p) { return a.SaveSingleBlob(image, 9, 6, p, 1); }, 127},
        {"by position, mode 2", [&](const std::string& p) { return a.SaveSingleBlob(image, 9, 6, p, 2); }, 0},
        {"by index, mode 1",
         [&](const std::string& p) { return a.SaveSingleBlob(image, static_cast<unsigned short>(1), p, 1); }, 127},
        {"by index, mode 2",
         [&](const std::string& p) { return a.SaveSingleBlob(image, static_cast<unsigned short>(1), p, 2); }, 0},
    };
    cv::Mat expected(7, 7, CV_8UC1);
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case writes to the same path, so from the second one on the save also has to
        // replace an existing file.
        const std::string path = dir.File("cut.bmp");
        ASSERT_EQ(c.save(path), 1) << a.GetErrorCode();
        EXPECT_EQ(a.GetErrorCode(), 0);
        expected.setTo(c.fill);
        // The single pixel sits behind the border of 3, at row 3, column 3 of the 7 x 7 picture.
        expected.at<unsigned char>(3, 3) = 128;
        EXPECT_EQ(Difference(DecodeWithImageMagick(path), Bgr(expected)), "");
    }
}

// A blob analysed in a region at (6, 4) of its image: the cut-out takes its
// greys from the image at the region's offset, keeps the pixels of its box
// that belong to other blobs at the fill, and finds the blob by its position
// in the image.
TEST(BlobFilesCutOut, BlobOfARegionTakesItsGreysFromTheImage)
{
    // Every pixel forms blobs of equal grey; blob "a" (60) is an L whose
    // box also holds pixels of grey 200 and 120.
    cv::Mat pixels(20, 24, CV_8UC1, cv::Scalar(200));
    const cv::Rect area(6, 4, 12, 10);
    // A view, not a copy: what is drawn into the region below changes the full picture, which is
    // the one handed to the analyser.
    cv::Mat region = pixels(area);
    region.setTo(200);
    // The upright stroke covers rows 3 to 6 of column 2, and the foot covers columns 2 to 5 of row
    // 6, so the L has 7 pixels in a box of 16. The pixel of grey 120 lies inside that box, as do
    // eight of grey 200, and all nine must come out as fill.
    region(cv::Rect(2, 3, 1, 4)).setTo(60);
    region(cv::Rect(2, 6, 4, 1)).setTo(60);
    region(cv::Rect(4, 4, 1, 1)).setTo(120);
    // This patch has the same grey as the L. A cut-out that forgot the region's offset would read
    // the image at the box's own coordinates, where (2, 3) is 60 but (2, 4) is already 200, so the
    // L would come out with wrong greys.
    pixels(cv::Rect(0, 0, 6, 4)).setTo(60);  // outside the region: not part of any blob

    SImageDLL image = blobtest::ToImage(pixels);
    SROIDLL roi;
    ASSERT_EQ(roi.SetROIParameter(image, area.x, area.y, area.width, area.height), 1);
    BlobAnalysisDLL a;
    ASSERT_EQ(a.SC_BlobAnalysis(roi, kAllGreys, roi.GetROIParameter()), 1);

    // The L's number and box from OpenCV, in region coordinates.
    const cv::Mat crop = pixels(area).clone();
    const blobtest::Expected expected = blobtest::ExpectedBlobs(crop, kAllGreys, crop);
    // Row 3, column 2 is the top pixel of the L. Its label is looked up because the number depends
    // on how the blobs of other greys are counted.
    const int label = expected.labels.at<int>(3, 2);
    const blobtest::ExpectedBlob& blob = expected.blobs[static_cast<std::size_t>(label - 1)];
    const cv::Rect box(blob.left, blob.top, blob.width, blob.height);
    // Guards the drawing above: if the L joined something else or lost a pixel, its box would
    // change and the cases below would test another shape.
    ASSERT_EQ(box, cv::Rect(2, 3, 4, 4));
    const cv::Mat mask = expected.labels == label;
    const auto index = static_cast<unsigned short>(label - 1);

    struct Case {
        const char* name;
        std::function<int(const std::string&)> save;
        int fill;
    };
    // The two positions are opposite ends of the L in image coordinates: (11, 10) is the tip of
    // the foot and (8, 7) the top. Mode 1 fills with 255 - 60 = 195. In mode 2 a grey of 60 counts
    // as dark, so the fill is 255, where the blob of 128 above gave 0.
    const Case cases[] = {
        {"by position in the image, mode 1",
         [&](const std::string& p) { return a.SaveSingleBlob(roi, area.x + 5, area.y + 6, p, 1); }, 255 - 60},
        {"by position in the image, mode 2 (dark blob)",
         [&](const std::string& p) { return a.SaveSingleBlob(roi, area.x + 2, area.y + 3, p, 2); }, 255},
        {"by index, mode 1", [&](const std::string& p) { return a.SaveSingleBlob(roi, index, p, 1); }, 255 - 60},
        {"by index, wide name, mode 2",
         [&](const std::string& p) {
             return a.SaveSingleBlob(roi, index, std::wstring(p.begin(), p.end()), 2);
         },
         255},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("cut.png");
        ASSERT_EQ(c.save(path), 1) << a.GetErrorCode();
        EXPECT_EQ(Difference(DecodeWithImageMagick(path), ExpectedCutOut(crop, mask, box, c.fill)), "");
    }
}

// ---------------------------------------------------------------------------
// Every blob into a folder

// Twelve blobs of different sizes: names " 0.bmp" to " 9.bmp", "10.bmp" and
// "11.bmp", and file n holds blob n.
TEST(BlobFilesSaveAll, TwelveBlobsGiveTwelveNumberedFiles)
{
    cv::Mat pixels(40, 60, CV_8UC1, cv::Scalar(0));
    // Each blob is at most 4 wide and they start 5 apart, so a black column always separates them.
    // The rows 1, 13 and 25 take turns, so the raster order is not the order of the loop: i = 0,
    // 3, 6, 9 come first, and " 1.bmp" holds the blob drawn at i = 3, which is 4 wide and 1 high.
    for (int i = 0; i < 12; ++i)
        pixels(cv::Rect(1 + 5 * i, 1 + (i % 3) * 12, 1 + i % 4, 1 + i / 4 + (i % 3))).setTo(255);
    BlobAnalysisDLL a;
    SImageDLL image = blobtest::ToImage(pixels);
    ASSERT_EQ(a.SC_BlobAnalysis(image, kWhite, image.GetParameter()), 1);
    const blobtest::Expected expected = blobtest::ExpectedBlobs(pixels, kWhite, pixels);
    ASSERT_EQ(a.GetBlobParameter()->BlobCount, 12);
    ASSERT_EQ(expected.blobs.size(), 12u);

    // A number below ten is padded to two characters with a space. The space comes before the
    // digits in byte order, so " 9.bmp" stands ahead of "10.bmp" in a sorted listing.
    const std::vector<std::string> names = {" 0.bmp", " 1.bmp", " 2.bmp", " 3.bmp",
                                            " 4.bmp", " 5.bmp", " 6.bmp", " 7.bmp",
                                            " 8.bmp", " 9.bmp", "10.bmp", "11.bmp"};
    TempDir dir;
    // An ASSERT inside this lambda leaves only the lambda. After a wrong listing the files are not
    // compared, but the remaining folders are still tried.
    auto check = [&](const fs::path& folder) {
        ASSERT_EQ(TempDir::EntriesOf(folder), names);
        for (std::size_t i = 0; i < names.size(); ++i) {
            SCOPED_TRACE(names[i]);
            const blobtest::ExpectedBlob& blob = expected.blobs[i];
            const cv::Rect box(blob.left, blob.top, blob.width, blob.height);
            // Labels count from 1 and files from 0, so file i holds label i + 1. The fill expected
            // below is 0, since white blobs count as bright in mode 2.
            const cv::Mat mask = expected.labels == static_cast<int>(i + 1);
            EXPECT_EQ(Difference(DecodeWithImageMagick((folder / names[i]).string()),
                                 ExpectedCutOut(pixels, mask, box, 0)),
                      "");
        }
    };

    {
        SCOPED_TRACE("narrow folder and extension");
        // The folder has to exist before the call, because saving into a missing one is refused
        // with 107. The extension is given in capitals, but the names come out in lower case, so
        // it is folded for the file name too and not only for choosing the format.
        fs::create_directory(dir.Path() / "out");
        ASSERT_EQ(a.SaveAllBlob(image, dir.File("out"), std::string("BMP"), 2), 1) << a.GetErrorCode();
        check(dir.Path() / "out");
    }
    {
        SCOPED_TRACE("wide folder, narrow extension");
        // These two bytes are the UTF-8 form of U+00E4, the letter in the wide name below. The
        // files only turn up here if the wide folder name is converted to UTF-8.
        fs::create_directory(dir.Path() / "\xC3\xA4");
        ASSERT_EQ(a.SaveAllBlob(image, dir.Wide(L"\u00E4"), std::string("bMp"), 2), 1) << a.GetErrorCode();
        check(dir.Path() / "\xC3\xA4");
    }
    {
        SCOPED_TRACE("wide folder and extension, trailing separator");
        fs::create_directory(dir.Path() / "\xE2\x82\xAC");
        ASSERT_EQ(a.SaveAllBlob(image, dir.Wide(L"\u20AC/"), std::wstring(L"Bmp"), 2), 1) << a.GetErrorCode();
        check(dir.Path() / "\xE2\x82\xAC");
    }
}

// The selection's blobs in the selection's order, from a region.
TEST(BlobFilesSaveAll, SelectionFromARegionInItsOwnOrder)
{
    cv::Mat pixels(30, 40, CV_8UC1, cv::Scalar(0));
    pixels(cv::Rect(12, 8, 3, 2)).setTo(255);   // area 6
    pixels(cv::Rect(20, 9, 1, 1)).setTo(255);   // area 1, dropped
    pixels(cv::Rect(25, 12, 2, 5)).setTo(255);  // area 10
    pixels(cv::Rect(13, 15, 4, 4)).setTo(255);  // area 16
    pixels(cv::Rect(2, 2, 3, 3)).setTo(255);    // outside the region
    SImageDLL image = blobtest::ToImage(pixels);
    SROIDLL roi;
    // The region covers columns 10 to 29 and rows 6 to 21, so four of the five blobs lie in it.
    // The one at (2, 2) must not be counted.
    ASSERT_EQ(roi.SetROIParameter(image, 10, 6, 20, 16), 1);
    BlobAnalysisDLL a;
    ASSERT_EQ(a.SC_BlobAnalysis(roi, kWhite, roi.GetROIParameter()), 1);
    ASSERT_EQ(a.GetBlobParameter()->BlobCount, 4);
    // The area limit of 2 drops the single pixel and leaves areas 6, 10 and 16. Sorting then turns
    // them into 16, 10, 6, and the files are numbered in that order and not by position.
    ASSERT_EQ(a.SelectBlobUsingFeature(BlobFeature::Area, 1, 2, 0), 1);
    ASSERT_EQ(a.SortBlobUsingFeature(BlobFeature::Area, 2), 1);  // largest first

    TempDir dir;
    ASSERT_EQ(a.SaveAllSelectBlob(roi, dir.Path().string(), std::string("png"), 1), 1) << a.GetErrorCode();
    ASSERT_EQ(dir.Entries(), (std::vector<std::string>{" 0.png", " 1.png", " 2.png"}));
    // Width comes first, each with 3 pixels of border on both sides: the blob of area 10 is 2 x 5
    // and gives 8 x 11. The three sizes all differ, so files in the wrong order cannot pass.
    const cv::Size sizes[] = {{4 + 6, 4 + 6}, {2 + 6, 5 + 6}, {3 + 6, 2 + 6}};
    for (int i = 0; i < 3; ++i) {
        const cv::Mat decoded = DecodeWithImageMagick(dir.File(" " + std::to_string(i) + ".png"));
        EXPECT_EQ(decoded.size(), sizes[i]) << i;
        cv::Mat expected(sizes[i], CV_8UC1, cv::Scalar(0));  // mode 1: 255 - 255
        expected(cv::Rect(3, 3, sizes[i].width - 6, sizes[i].height - 6)).setTo(255);
        EXPECT_EQ(Difference(decoded, Bgr(expected)), "") << i;
    }
}

// A file that cannot be written stops the run with 104: the files before it
// stay, none after it is made, and what stood in the way is left alone.
TEST(BlobFilesSaveAll, StopsAtTheFirstFileThatCannotBeWritten)
{
    cv::Mat pixels(5, 30, CV_8UC1, cv::Scalar(0));
    // White pixels at x = 1, 5, ... 29 make eight blobs, so there are four more files to come
    // after the one that fails.
    for (int x = 1; x < 30; x += 4)
        pixels.at<unsigned char>(2, x) = 255;
    BlobAnalysisDLL a;
    SImageDLL image = blobtest::ToImage(pixels);
    ASSERT_EQ(a.SC_BlobAnalysis(image, kWhite, image.GetParameter()), 1);
    ASSERT_EQ(a.GetBlobParameter()->BlobCount, 8);

    TempDir dir;
    // A folder under the name of the fourth file cannot be opened for writing, which makes the
    // failure happen in the middle of the run.
    fs::create_directory(dir.Path() / " 3.bmp");
    EXPECT_EQ(a.SaveAllBlob(image, dir.Path().string(), std::string("bmp"), 1), 0);
    EXPECT_EQ(a.GetErrorCode(), VeyraError::NothingToWorkOn);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{" 0.bmp", " 1.bmp", " 2.bmp", " 3.bmp"}));
    EXPECT_TRUE(fs::is_directory(dir.Path() / " 3.bmp"));
}

// ---------------------------------------------------------------------------
// Failures

// Writes the codec refuses give 104 and leave no file.
TEST(BlobFilesFailures, WritesThatFailGive104AndNoFile)
{
    const cv::Mat small = blobtest::Picture({"#..", "..#"});
    // At 300 x 200 the picture exceeds the 256 pixels that an ico entry can describe, so the
    // format is known but the writing has to fail.
    cv::Mat wide(200, 300, CV_8UC1, cv::Scalar(0));
    wide(cv::Rect(10, 10, 5, 5)).setTo(255);
    SImageDLL smallImage = blobtest::ToImage(small);
    SImageDLL wideImage = blobtest::ToImage(wide);
    BlobAnalysisDLL a;
    BlobAnalysisDLL b;
    ASSERT_EQ(a.SC_BlobAnalysis(smallImage, kWhite, smallImage.GetParameter()), 1);
    ASSERT_EQ(b.SC_BlobAnalysis(wideImage, kWhite, wideImage.GetParameter()), 1);
    // Keeps both blobs. The selection has to exist, because saving without one also reports 104,
    // and the selection cases would then pass without reaching the codec.
    ASSERT_EQ(a.SelectBlobUsingFeature(BlobFeature::Area, 1, 1, 0), 1);

    TempDir dir;
    std::wstring surrogate = dir.Wide(L"x.bmp");
    // Replaces the x of "x.bmp", five characters from the end, with half of a surrogate pair.
    // Alone it stands for no character and has no UTF-8 form, while the extension stays good, so
    // the call gets past the extension checks.
    surrogate[surrogate.size() - 5] = static_cast<wchar_t>(0xD800);
    std::string withNul = dir.File("y.bmp");
    // The zero byte goes in before the y. A C interface would stop reading there and see only the
    // folder part of the path, though the string still ends in a known extension.
    withNul.insert(withNul.size() - 5, 1, '\0');
    const unsigned short first = 0;
    struct Case {
        const char* name;
        BlobAnalysisDLL& analyser;
        std::function<int()> call;
    };
    const Case cases[] = {
        {"label picture into a missing folder", a, [&] { return a.SaveBlobImage(dir.File("none/x.bmp")); }},
        {"label picture as emf", a, [&] { return a.SaveBlobImage(dir.File("x.emf")); }},
        {"selection picture as wmf", a, [&] { return a.SaveSelectBlobImage(dir.Wide(L"x.WMF")); }},
        {"300 x 200 label picture as ico", b, [&] { return b.SaveBlobImage(dir.File("x.ico")); }},
        {"name with a lone surrogate", a, [&] { return a.SaveBlobImage(surrogate); }},
        {"name with a NUL", a, [&] { return a.SaveBlobImage(withNul); }},
        {"cut-out into a missing folder", a,
         [&] { return a.SaveSingleBlob(smallImage, first, dir.File("none/x.bmp"), 1); }},
        {"cut-out as emf", a, [&] { return a.SaveSingleSelectBlob(smallImage, 0, 0, dir.File("x.emf"), 1); }},
        {"every cut-out as wmf", a,
         [&] { return a.SaveAllBlob(smallImage, dir.Path().string(), std::string("wmf"), 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The snapshot is taken anew for each case from the analyser that the case uses, so a
        // change is blamed on the call that made it.
        const blobtest::Snapshot before = blobtest::Take(c.analyser);
        EXPECT_EQ(c.call(), 0);
        EXPECT_EQ(c.analyser.GetErrorCode(), VeyraError::NothingToWorkOn);
        // This also shows that a missing folder is not created on the way and that no half-written
        // file is left behind.
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{});
        blobtest::ExpectUnchanged(before, c.analyser);
    }
}

// Each check in its turn: an argument list that fails two checks reports the
// earlier one. Nothing is written and the sets stay as they were.
TEST(BlobFilesFailures, ChecksRunInTheirOrder)
{
    cv::Mat pixels(10, 14, CV_8UC1, cv::Scalar(0));
    pixels(cv::Rect(3, 2, 3, 3)).setTo(255);
    pixels(cv::Rect(9, 5, 2, 2)).setTo(255);
    SImageDLL image = blobtest::ToImage(pixels);
    // One row shorter than the analysed picture, with the same width and origin, so only the
    // height can give the mismatch away.
    SImageDLL shorter = blobtest::ToImage(pixels(cv::Rect(0, 0, 14, 9)));
    // A region that covers the whole image has the same origin and size as the analysed picture
    // and is accepted in place of it, as the successful save at the end of the test shows.
    SROIDLL whole;
    ASSERT_EQ(whole.SetROIParameter(image, 0, 0, 14, 10), 1);
    SImageDLL bigger = blobtest::ToImage(cv::Mat(12, 16, CV_8UC1, cv::Scalar(0)));
    SROIDLL shifted;  // the analysed size at another origin
    ASSERT_EQ(shifted.SetROIParameter(bigger, 1, 0, 14, 10), 1);
    const SImageDLL empty;
    const SROIDLL unset;

    BlobAnalysisDLL a;
    ASSERT_EQ(a.SC_BlobAnalysis(image, kWhite, image.GetParameter()), 1);
    ASSERT_EQ(a.GetBlobParameter()->BlobCount, 2);
    BlobAnalysisDLL none;

    TempDir dir;
    const std::string ok = dir.File("x.bmp");
    const std::string folder = dir.Path().string();
    const std::string missing = dir.File("missing");
    const unsigned short i0 = 0;
    // Two blobs have the indices 0 and 1, so 2 is the first one past the end.
    const unsigned short i2 = 2;
    using E = std::string;
    // Where a case name says "before", the arguments fail both checks and the code belongs to the
    // one that runs first. Changing the order of the checks in the saving calls therefore breaks
    // these rows even if each check still works alone.
    struct Case {
        const char* name;
        BlobAnalysisDLL& analyser;
        std::function<int()> call;
        int code;
    };
    // By position: empty path, negative position, image, analysis, extension, geometry, position
    // outside, background, mode. By index the blob is checked before the extension, so index 2
    // with a name lacking an extension gives 10106 and not 101. For a folder: empty name or image,
    // analysis, missing folder, extension, geometry, mode. Code 105 covers several causes, so it
    // does not tell a negative position from an absent image.
    const Case cases[] = {
        // whole-set pictures
        {"label, empty path before no analysis", none, [&] { return none.SaveBlobImage(E()); }, 100},
        {"label, no analysis", none, [&] { return none.SaveBlobImage(ok); }, 104},
        {"label, no extension", a, [&] { return a.SaveBlobImage(dir.File("x")); }, 101},
        {"label, dot at the end", a, [&] { return a.SaveBlobImage(dir.File("x.")); }, 101},
        {"label, unknown extension", a, [&] { return a.SaveBlobImage(dir.File("x.xyz")); }, 102},
        {"label, dot in a folder name", a, [&] { return a.SaveBlobImage(E("dir.v2/blob")); }, 102},
        {"label, dot folder", a, [&] { return a.SaveBlobImage(E("./blob")); }, 102},
        {"selection, empty path", none, [&] { return none.SaveSelectBlobImage(std::wstring()); }, 105},
        {"selection, none made", a, [&] { return a.SaveSelectBlobImage(ok); }, 104},
        // one blob by position
        {"at, empty path before a negative x", a, [&] { return a.SaveSingleBlob(image, -1, 0, E(), 1); }, 100},
        {"at, negative y before no image", a, [&] { return a.SaveSingleBlob(empty, 0, -1, ok, 1); }, 105},
        {"at, no image before no analysis", none, [&] { return none.SaveSingleBlob(empty, 3, 2, ok, 1); }, 105},
        {"at, unset region", a, [&] { return a.SaveSingleBlob(unset, 3, 2, ok, 1); }, 105},
        {"at, no analysis before no extension", none,
         [&] { return none.SaveSingleBlob(image, 3, 2, dir.File("x"), 1); }, 104},
        {"at, no selection", a, [&] { return a.SaveSingleSelectBlob(image, 3, 2, ok, 1); }, 104},
        {"at, no extension before geometry", a, [&] { return a.SaveSingleBlob(shorter, 3, 2, dir.File("x"), 1); }, 101},
        {"at, unknown extension before geometry", a,
         [&] { return a.SaveSingleBlob(shorter, 3, 2, dir.File("x.txt"), 1); }, 102},
        {"at, other height before outside", a, [&] { return a.SaveSingleBlob(shorter, 99, 2, ok, 1); }, 10105},
        {"at, other origin", a, [&] { return a.SaveSingleBlob(shifted, 4, 2, ok, 1); }, 10105},
        {"at, outside before a bad mode", a, [&] { return a.SaveSingleBlob(image, 14, 2, ok, 7); }, 105},
        {"at, background before a bad mode", a, [&] { return a.SaveSingleBlob(image, 0, 0, ok, 7); }, 10106},
        {"at, mode 0", a, [&] { return a.SaveSingleBlob(whole, 3, 2, ok, 0); }, 10107},
        {"at, mode 3", a, [&] { return a.SaveSingleBlob(image, 10, 6, ok, 3); }, 10107},
        // one blob by index
        {"index, empty path", none, [&] { return none.SaveSingleBlob(empty, i0, E(), 1); }, 100},
        {"index, no image", none, [&] { return none.SaveSingleBlob(empty, i0, ok, 1); }, 105},
        {"index, no analysis", none, [&] { return none.SaveSingleBlob(image, i0, ok, 1); }, 104},
        {"index, past the last before no extension", a,
         [&] { return a.SaveSingleBlob(image, i2, dir.File("x"), 1); }, 10106},
        {"index, no extension", a, [&] { return a.SaveSingleBlob(image, i0, dir.File("x"), 1); }, 101},
        {"index, unknown extension before geometry", a,
         [&] { return a.SaveSingleBlob(shorter, i0, dir.File("x.bmpx"), 1); }, 102},
        {"index, other origin before a bad mode", a, [&] { return a.SaveSingleBlob(shifted, i0, ok, 9); }, 10105},
        {"index, bad mode", a, [&] { return a.SaveSingleBlob(image, i0, ok, 9); }, 10107},
        // every blob
        {"all, empty folder before no image", none,
         [&] { return none.SaveAllBlob(empty, E(), E("bmp"), 1); }, 105},
        {"all, empty wide folder", a, [&] { return a.SaveAllBlob(image, std::wstring(), E("bmp"), 1); }, 105},
        {"all, no image", a, [&] { return a.SaveAllBlob(empty, folder, E("bmp"), 1); }, 105},
        {"all, no analysis before a missing folder", none,
         [&] { return none.SaveAllBlob(image, missing, E("bmp"), 1); }, 104},
        {"all, no selection", a, [&] { return a.SaveAllSelectBlob(image, folder, E("bmp"), 1); }, 104},
        {"all, missing folder before no extension", a, [&] { return a.SaveAllBlob(image, missing, E(), 1); }, 107},
        {"all, a file as folder", a, [&] { return a.SaveAllBlob(image, E("/dev/null"), E("bmp"), 1); }, 107},
        {"all, no extension", a, [&] { return a.SaveAllBlob(image, folder, E(), 1); }, 101},
        {"all, unknown extension before geometry", a, [&] { return a.SaveAllBlob(shorter, folder, E("xyz"), 1); }, 102},
        {"all, extension with its dot", a, [&] { return a.SaveAllBlob(image, folder, E(".bmp"), 1); }, 102},
        {"all, other height before a bad mode", a, [&] { return a.SaveAllBlob(shorter, folder, E("bmp"), 5); }, 10105},
        {"all, bad mode", a, [&] { return a.SaveAllBlob(whole, folder, E("bmp"), 5); }, 10107},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const blobtest::Snapshot before = blobtest::Take(c.analyser);
        EXPECT_EQ(c.call(), 0);
        EXPECT_EQ(c.analyser.GetErrorCode(), c.code);
        // The folder is shared by all cases and has to stay empty throughout, so one stray file
        // would make every later case fail as well.
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{});
        blobtest::ExpectUnchanged(before, c.analyser);
    }

    // The same arguments that pass every check write the file.
    EXPECT_EQ(a.SaveSingleBlob(whole, 10, 6, ok, 1), 1);
    // The success has to clear the code that the last refused call left behind.
    EXPECT_EQ(a.GetErrorCode(), 0);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"x.bmp"});
}

// An existing empty folder is a folder to write into.
TEST(BlobFilesFailures, EmptyFolderIsFound)
{
    const cv::Mat pixels = blobtest::Picture({"#.#"});
    SImageDLL image = blobtest::ToImage(pixels);
    BlobAnalysisDLL a;
    ASSERT_EQ(a.SC_BlobAnalysis(image, kWhite, image.GetParameter()), 1);
    TempDir dir;
    // The folder must really be empty at this point: a test for its existence that looks for
    // entries would take it for a missing one and report 107.
    ASSERT_EQ(dir.Entries(), std::vector<std::string>{});
    EXPECT_EQ(a.SaveAllBlob(image, dir.Path().string(), std::string("tga"), 1), 1) << a.GetErrorCode();
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{" 0.tga", " 1.tga"}));
}

// Blob records edited so that their box is not a box of the map are refused
// with 10106 before any pixel is read or any file is made, also by the
// save-all forms when only one blob is bad.
TEST(BlobFilesFailures, RecordsWhoseBoxIsNotInsideTheMapAreRefused)
{
    // The map is 7 x 3, so columns run from 0 to 6 and rows from 0 to 2. Blob 1 is the 2 x 2
    // square, and blob 2 the stroke in column 6, rows 0 and 1.
    const cv::Mat pixels = blobtest::Picture({
        "##....#",
        "##....#",
        ".......",
    });
    struct Edit {
        const char* name;
        void (*apply)(_BLOBBASICFEATURE_TAG&);
    };
    // The box limits are inclusive, so a right edge of 7 is the first one outside. Every
    // comparison with a NaN is false, which means that a check asking only whether a value is too
    // large or too small would let it through. The values are floats and need checking before they
    // are turned into integers, where NaN and infinity have no defined result.
    const Edit edits[] = {
        {"right edge past the map", [](_BLOBBASICFEATURE_TAG& b) { b.RightBottomX = 7.0f; }},
        {"bottom far past the map", [](_BLOBBASICFEATURE_TAG& b) { b.LeftBottomY = 1e9f; }},
        {"negative top", [](_BLOBBASICFEATURE_TAG& b) { b.LeftTopY = -1.0f; }},
        {"left after right", [](_BLOBBASICFEATURE_TAG& b) { b.LeftBottomX = 6.0f; b.RightBottomX = 5.0f; }},
        {"not a number", [](_BLOBBASICFEATURE_TAG& b) { b.LeftBottomX = std::numeric_limits<float>::quiet_NaN(); }},
        {"infinite", [](_BLOBBASICFEATURE_TAG& b) { b.RightBottomX = std::numeric_limits<float>::infinity(); }},
        {"area 0 with a box past 65535",
         [](_BLOBBASICFEATURE_TAG& b) { b.Area = 0; b.LeftBottomY = 70000.0f; }},
    };
    SImageDLL image = blobtest::ToImage(pixels);
    const unsigned short second = 1;
    TempDir dir;
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.name);
        // A fresh analysis for each edit gives intact records again, so the edits do not pile up.
        BlobAnalysisDLL a;
        ASSERT_EQ(a.SC_BlobAnalysis(image, kWhite, image.GetParameter()), 1);
        ASSERT_EQ(a.GetBlobParameter()->BlobCount, 2);
        // The edit is made in the analyser's own records through the returned pointer. Index 1 is
        // the second blob, and blob 1 stays as it was.
        e.apply(a.GetBlobBasicFeature()[1]);

        // Blob 2 is reached by its index, by each of its two pixels (6, 1) and (6, 0), and through
        // the save-all form, with both modes covered for each way.
        const std::function<int()> calls[] = {
            [&] { return a.SaveSingleBlob(image, second, dir.File("x.bmp"), 1); },
            [&] { return a.SaveSingleBlob(image, second, dir.File("x.bmp"), 2); },
            [&] { return a.SaveSingleBlob(image, 6, 1, dir.File("x.bmp"), 1); },
            [&] { return a.SaveSingleBlob(image, 6, 0, dir.File("x.bmp"), 2); },
            [&] { return a.SaveAllBlob(image, dir.Path().string(), std::string("bmp"), 1); },
            [&] { return a.SaveAllBlob(image, dir.Path().string(), std::string("bmp"), 2); },
        };
        for (std::size_t k = 0; k < std::size(calls); ++k) {
            SCOPED_TRACE("call " + std::to_string(k));
            EXPECT_EQ(calls[k](), 0);
            EXPECT_EQ(a.GetErrorCode(), VeyraError::NoSuchBlob);
            // Blob 1 is intact and its file would come first, so an empty folder after a save-all
            // call means that all records are checked before the first write. A failing write is
            // different: there the earlier files stay.
            EXPECT_EQ(dir.Entries(), std::vector<std::string>{});
        }
        // The untouched blob is still written.
        EXPECT_EQ(a.SaveSingleBlob(image, static_cast<unsigned short>(0), dir.File("x.bmp"), 1), 1);
        // The next edit expects an empty folder again, so the file has to go.
        fs::remove(dir.Path() / "x.bmp");
    }
}

// The routines themselves refuse what the operations never pass them.
TEST(BlobFilesFailures, BlobRoutinesRefuseUnusableArguments)
{
    const cv::Mat pixels = blobtest::Picture({"#..", "..#"});
    SImageDLL image = blobtest::ToImage(pixels);
    BlobAnalysisDLL a;
    ASSERT_EQ(a.SC_BlobAnalysis(image, kWhite, image.GetParameter()), 1);
    const _BLOBANALYSIS_TAG* set = a.GetBlobParameter();
    const _BLOBBASICFEATURE_TAG* basic = a.GetBlobBasicFeature();
    const _IMAGE_ROI_TAG* root = image.GetParameter();
    SROIDLL roi;
    // This region has the origin and size of the image and is still refused below, so the routines
    // look at whether they get the root itself, not only at its measures.
    ASSERT_EQ(roi.SetROIParameter(image, 0, 0, 3, 2), 1);
    // Works on a copy, so the analyser's own record keeps its origin. With an origin of 1 the area
    // of width 3 would reach one column past the root, which is 3 wide.
    _BLOBANALYSIS_TAG shifted = *set;  // an area that does not fit in the root
    shifted.OriginX = 1;

    const ImageUtility u;
    // With usable arguments both routines give 255 for a white blob. Failure is -1, which lies
    // outside the grey range of 0 to 255 and cannot be taken for a result.
    EXPECT_EQ(u.BlobFirstGray(set, basic, 1, root), 255);
    EXPECT_EQ(u.BlobPolarity(set, basic, 1, root), 255);
    TempDir dir;
    const std::string path = dir.File("x.bmp");
    struct Case {
        const char* name;
        const _BLOBANALYSIS_TAG* set;
        const _BLOBBASICFEATURE_TAG* basic;
        int index;
        const _IMAGE_ROI_TAG* root;
    };
    const Case cases[] = {
        {"null set", nullptr, basic, 0, root},
        {"null records", set, nullptr, 0, root},
        {"null root", set, basic, 0, nullptr},
        {"negative index", set, basic, -1, root},
        {"index past the count", set, basic, 2, root},
        {"a region instead of the root", set, basic, 0, roi.GetROIParameter()},
        {"area outside the root", &shifted, basic, 0, root},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(u.BlobFirstGray(c.set, c.basic, c.index, c.root), -1);
        EXPECT_EQ(u.BlobPolarity(c.set, c.basic, c.index, c.root), -1);
        EXPECT_FALSE(u.SaveBlobCrop(0, path, 1, c.set, c.basic, c.index, c.root));
    }
    // Known formats run from 1 to 15, so 0 and 16 are the nearest values on either side.
    EXPECT_FALSE(u.SaveBlobCrop(0, path, 0, set, basic, 0, root));
    EXPECT_FALSE(u.SaveBlobCrop(0, path, 16, set, basic, 0, root));
    EXPECT_FALSE(u.SaveBlobCrop(0, std::string(), 1, set, basic, 0, root));
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{});
    // The same arguments with a known format and a path do write the file, so the refusals above
    // come from the one thing changed in each. It has to run last, as it ends the empty state of
    // the folder.
    EXPECT_TRUE(u.SaveBlobCrop(0, path, 1, set, basic, 0, root));
}

}  // namespace
