// The blob text report: a hand-checked file of seven blobs with advanced
// records and a selection, the layouts of five blobs and of no blob, the same
// bytes under a comma-decimal locale, unsigned columns past 2^31, UTF-8 file
// names, and every failure.

#include "blob_test_support.h"

#include "../platform/write_support.h"

#include <opencv2/core.hpp>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <locale>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A fresh folder, removed with its contents at the end.
struct TempDir : blobtest::TempDir {
    TempDir() : blobtest::TempDir("vy-report") {}
};

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << "cannot read " << path;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---------------------------------------------------------------------------
// The seven-blob fixture: each blob has one grey level, 10, 20, ... 70.

const std::vector<std::vector<cv::Point>> kSevenBlobs = {
    {{1, 1}},                                  // a pixel
    {{4, 1}, {5, 1}, {6, 1}},                  // a row of three
    {{9, 1}, {9, 2}, {9, 3}},                  // a column of three
    {{12, 1}, {13, 1}, {12, 2}, {13, 2}},      // a 2 x 2 square
    {{16, 1}, {17, 2}, {18, 3}},               // a diagonal
    {{2, 5}, {1, 6}, {0, 7}},                  // an anti-diagonal
    {{6, 5}, {5, 6}, {6, 6}, {7, 6}, {6, 7}},  // a plus
};

struct Fixture {
    cv::Mat picture;
    cv::Mat grey;
};

Fixture MakeFixture(std::size_t blobs, int height)
{
    Fixture f{cv::Mat(height, 20, CV_8UC1, cv::Scalar(0)), cv::Mat(height, 20, CV_8UC1, cv::Scalar(200))};
    for (std::size_t i = 0; i < blobs; ++i)
        for (const cv::Point& p : kSevenBlobs[i]) {
            f.picture.at<unsigned char>(p) = 255;
            f.grey.at<unsigned char>(p) = static_cast<unsigned char>(10 * (i + 1));
        }
    return f;
}

// Holds the containers alive with the analyser.
struct Analysed {
    SImageDLL image;
    SImageDLL grey;
    BlobAnalysisDLL analyser;

    explicit Analysed(const Fixture& f) : image(blobtest::ToImage(f.picture)), grey(blobtest::ToImage(f.grey))
    {
        EXPECT_EQ(analyser.SC_BlobAnalysis(image, 2, grey.GetParameter()), 1);
    }
};

// The seven blobs with every advanced feature, and a selection of the blobs
// of at least four pixels (the square and the plus).
struct SevenWithSelection : Analysed {
    SevenWithSelection() : Analysed(MakeFixture(7, 8))
    {
        EXPECT_EQ(analyser.CalculateAdvancedFeature(grey.GetParameter(), BlobFeature::AllFeatures), 1);
        EXPECT_EQ(analyser.SelectBlobUsingFeature(BlobFeature::Area, 1, 4, 0), 1);
        EXPECT_EQ(analyser.GetSelectBlobParameter()->BlobCount, 2);
    }
};

// ---------------------------------------------------------------------------
// Expected text, written cell by cell: every cell is "| " + 12 columns + " ".

std::string Cells(std::string_view label, std::initializer_list<std::string_view> values)
{
    std::string line(label);
    for (std::string_view v : values) {
        line += "| ";
        line.append(12 - v.size(), ' ');
        line += v;
        line += ' ';
    }
    return line + "\r\n";
}

struct Row {
    std::string_view label;
    std::vector<std::string_view> values;  // one per blob of the table
};

std::string Table(std::initializer_list<std::string_view> indexes, const std::vector<Row>& rows, int rule)
{
    std::string text = Cells("   Feature - Blob   ", indexes) + std::string(rule, '-') + "\r\n";
    for (const Row& r : rows) {
        std::string line(r.label);
        for (std::string_view v : r.values) {
            line += "| ";
            line.append(12 - v.size(), ' ');
            line += v;
            line += ' ';
        }
        text += line + "\r\n";
    }
    return text;
}

// Rows of blobs [first, first + n) of a full row list.
std::vector<Row> Slice(const std::vector<Row>& rows, std::size_t first, std::size_t n)
{
    std::vector<Row> out;
    for (const Row& r : rows)
        out.push_back({r.label, std::vector<std::string_view>(r.values.begin() + first,
                                                               r.values.begin() + first + n)});
    return out;
}

// Hand-computed values of the seven blobs. Greys are uniform per blob, so the
// centroids equal the centres of gravity. SigmaX is the spread down the rows,
// SigmaY along them; a row of three spreads 2/3, a 2 x 2 square 1/4 each way
// (0.25 prints as 0.2), the diagonals 2/3 with SigmaXY +-2/3 and major axis
// 4/3, the plus 2/5 each way. Angles: pi/2 (1.6) without spread or for
// columns, 0 for rows, pi/4 (0.8) and 3pi/4 (2.4) for the diagonals.
const std::vector<Row> kSevenRows = {
    {" Area               ", {"1", "3", "3", "4", "3", "3", "5"}},
    {" LimitCenterX       ", {"1.0", "5.0", "9.0", "12.5", "17.0", "1.0", "6.0"}},
    {" LimitCenterY       ", {"1.0", "1.0", "2.0", "1.5", "2.0", "6.0", "6.0"}},
    {" LimitHeight        ", {"0", "0", "2", "1", "2", "2", "2"}},
    {" LimitWidth         ", {"0", "2", "0", "1", "2", "2", "2"}},
    {" GravityCenterX     ", {"1.0000", "5.0000", "9.0000", "12.5000", "17.0000", "1.0000", "6.0000"}},
    {" GravityCenterY     ", {"1.0000", "1.0000", "2.0000", "1.5000", "2.0000", "6.0000", "6.0000"}},
    {" CentroidCenterX    ", {"1.0000", "5.0000", "9.0000", "12.5000", "17.0000", "1.0000", "6.0000"}},
    {" CentroidCenterY    ", {"1.0000", "1.0000", "2.0000", "1.5000", "2.0000", "6.0000", "6.0000"}},
};

const std::vector<Row> kSevenAdvancedRows = {
    {" SigmaX             ", {"0.0", "0.0", "0.7", "0.2", "0.7", "0.7", "0.4"}},
    {" SigmaY             ", {"0.0", "0.7", "0.0", "0.2", "0.7", "0.7", "0.4"}},
    {" SigmaXY            ", {"0.0", "0.0", "0.0", "0.0", "0.7", "-0.7", "0.0"}},
    {" SigmaXX            ", {"0.0", "0.7", "0.7", "0.2", "1.3", "1.3", "0.4"}},
    {" SigmaYY            ", {"0.0", "0.0", "0.0", "0.2", "0.0", "0.0", "0.4"}},
    {" PixelGrayAverage   ", {"10.0", "20.0", "30.0", "40.0", "50.0", "60.0", "70.0"}},
    {" PixelGrayMin       ", {"10", "20", "30", "40", "50", "60", "70"}},
    {" PixelGrayMax       ", {"10", "20", "30", "40", "50", "60", "70"}},
    {" EllipseHeight      ", {"0.0", "0.0", "0.0", "2.0", "0.0", "0.0", "2.5"}},
    {" EllipseWidth       ", {"0.0", "3.3", "3.3", "2.0", "4.6", "4.6", "2.5"}},
    {" EllipseAngle       ", {"1.6", "0.0", "1.6", "1.6", "0.8", "2.4", "1.6"}},
    {" SumPixelGray       ", {"10", "60", "90", "160", "150", "180", "350"}},
    {" SumPixelGraySquare ", {"100", "1200", "2700", "6400", "7500", "10800", "24500"}},
};

std::vector<Row> Join(std::vector<Row> a, const std::vector<Row>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The selection keeps blob 3 (the square) and blob 6 (the plus).
std::vector<Row> Pick(const std::vector<Row>& rows, std::size_t i, std::size_t j)
{
    std::vector<Row> out;
    for (const Row& r : rows)
        out.push_back({r.label, {r.values[i], r.values[j]}});
    return out;
}

std::string SevenGolden()
{
    const std::vector<Row> all = Join(kSevenRows, kSevenAdvancedRows);
    return std::string("BlobAnalysisDLL Data\r\n"
                       "\r\n"
                       "Image Size : 20 * 8\r\n"
                       "Blob Number : 7\r\n"
                       "Blob Basic and Advance Feature : \r\n") +
           Table({"0", "1", "2", "3", "4"}, Slice(all, 0, 5), 94) + "\r\n\r\n" +
           Table({"5", "6"}, Slice(all, 5, 2), 50) +
           "\r\n\r\n"
           "SelectBlob Number : 2\r\n"
           "SelectBlob Basic and Advance Feature : \r\n" +
           Table({"0", "1"}, Pick(all, 3, 6), 50);
}

// The labels of the basic rows alone, as a table with no blob shows them.
std::string EmptyBasicTable()
{
    std::string text = "   Feature - Blob   \r\n--------------------\r\n";
    for (const Row& r : kSevenRows)
        text += std::string(r.label) + "\r\n";
    return text;
}

// ---------------------------------------------------------------------------

TEST(Report, SevenBlobsWithAdvancedRecordsAndSelection)
{
    TempDir dir;
    SevenWithSelection s;
    ASSERT_EQ(s.analyser.SaveTxt(dir.File("report.txt")), 1) << s.analyser.GetErrorCode();
    EXPECT_EQ(s.analyser.GetErrorCode(), 0);
    const std::string text = ReadAll(dir.File("report.txt"));
    EXPECT_EQ(text, SevenGolden());

    // Two lines spelled out in full.
    EXPECT_NE(text.find("\r\n Area               |            1 |            3 |            3 |"
                        "            4 |            3 \r\n"),
              std::string::npos);
    EXPECT_NE(text.find("\r\n SigmaXY            |         -0.7 |          0.0 \r\n"), std::string::npos);
}

// Numbers never follow the process locale.
TEST(Report, SameBytesUnderACommaDecimalLocale)
{
    struct Restore {
        std::string c = std::setlocale(LC_ALL, nullptr);
        ~Restore()
        {
            std::locale::global(std::locale::classic());
            std::setlocale(LC_ALL, c.c_str());
        }
    } restore;
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
        << "locale de_DE.UTF-8 is missing: generate it with localedef -i de_DE -f UTF-8 de_DE.UTF-8";
    std::locale::global(std::locale("de_DE.UTF-8"));
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    ASSERT_STREQ(probe, "0,5") << "the locale is not in effect";

    TempDir dir;
    SevenWithSelection s;
    ASSERT_EQ(s.analyser.SaveTxt(dir.Wide(L"report.txt")), 1);
    EXPECT_EQ(ReadAll(dir.File("report.txt")), SevenGolden());
}

// Five blobs fill one block; the remainder table still follows, with its
// labels and no values. Without advanced records both end after the
// CentroidCenterY row.
TEST(Report, FiveBlobsWithoutAdvancedRecords)
{
    TempDir dir;
    Analysed a(MakeFixture(5, 5));
    ASSERT_EQ(a.analyser.GetBlobParameter()->BlobCount, 5);
    ASSERT_EQ(a.analyser.SaveTxt(dir.File("five.txt")), 1);
    const std::string expected = std::string("BlobAnalysisDLL Data\r\n"
                                             "\r\n"
                                             "Image Size : 20 * 5\r\n"
                                             "Blob Number : 5\r\n"
                                             "Blob Basic and Advance Feature : \r\n") +
                                 Table({"0", "1", "2", "3", "4"}, Slice(kSevenRows, 0, 5), 94) + "\r\n\r\n" +
                                 EmptyBasicTable();
    EXPECT_EQ(ReadAll(dir.File("five.txt")), expected);
}

// After too many blobs the analysis has BlobCount 0: empty tables.
TEST(Report, NoBlobAfterTooManyBlobs)
{
    cv::Mat dots(512, 512, CV_8UC1, cv::Scalar(0));
    for (int y = 0; y < 512; y += 2)
        for (int x = 0; x < 512; x += 2)
            dots.at<unsigned char>(y, x) = 255;
    dots.at<unsigned char>(510, 510) = 0;  // 65535 dots
    const SImageDLL image = blobtest::ToImage(dots);
    BlobAnalysisDLL a;
    ASSERT_EQ(a.SC_BlobAnalysis(image, 2, image.GetParameter()), 0);
    ASSERT_EQ(a.GetErrorCode(), VeyraError::TooManyBlobs);

    TempDir dir;
    ASSERT_EQ(a.SaveTxt(dir.File("none.txt")), 1) << a.GetErrorCode();
    EXPECT_EQ(ReadAll(dir.File("none.txt")), std::string("BlobAnalysisDLL Data\r\n"
                                                         "\r\n"
                                                         "Image Size : 512 * 512\r\n"
                                                         "Blob Number : 0\r\n"
                                                         "Blob Basic and Advance Feature : \r\n") +
                                                 EmptyBasicTable());
}

// Area and the grey sums are unsigned; the sums are 64-bit.
TEST(Report, UnsignedColumnsPastSigned32Bits)
{
    struct Case {
        int side;
        const char* area;
        const char* sum;
        const char* sumSquare;
    };
    const Case cases[] = {
        {258, "66564", "16973820", "4328324100"},
        {2902, "8421604", "2147509020", "547614800100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.side);
        cv::Mat square(c.side + 2, c.side + 2, CV_8UC1, cv::Scalar(0));
        square(cv::Rect(1, 1, c.side, c.side)).setTo(255);
        const SImageDLL image = blobtest::ToImage(square);
        BlobAnalysisDLL a;
        ASSERT_EQ(a.SC_BlobAnalysis(image, 2, image.GetParameter()), 1);
        ASSERT_EQ(a.CalculateAdvancedFeature(image.GetParameter(), BlobFeature::AllFeatures), 1);
        TempDir dir;
        ASSERT_EQ(a.SaveTxt(dir.File("big.txt")), 1);
        const std::string text = ReadAll(dir.File("big.txt"));
        EXPECT_NE(text.find(Cells(" Area               ", {c.area})), std::string::npos);
        EXPECT_NE(text.find(Cells(" SumPixelGray       ", {c.sum})), std::string::npos);
        EXPECT_NE(text.find(Cells(" SumPixelGraySquare ", {c.sumSquare})), std::string::npos);
    }
    // The 258 x 258 blob's sum of squares, spelled out.
    cv::Mat square(260, 260, CV_8UC1, cv::Scalar(0));
    square(cv::Rect(1, 1, 258, 258)).setTo(255);
    const SImageDLL image = blobtest::ToImage(square);
    BlobAnalysisDLL a;
    ASSERT_EQ(a.SC_BlobAnalysis(image, 2, image.GetParameter()), 1);
    ASSERT_EQ(a.CalculateAdvancedFeature(image.GetParameter(), BlobFeature::SumPixelGraySquare), 1);
    TempDir dir;
    ASSERT_EQ(a.SaveTxt(dir.File("big.txt")), 1);
    EXPECT_NE(ReadAll(dir.File("big.txt")).find("|   4328324100 \r\n"), std::string::npos);
}

// Wide names become UTF-8 names: "ö" and "€" are not cut to their low bytes,
// and U+022F is not cut to '/'.
TEST(Report, WideNamesBecomeUtf8)
{
    struct Case {
        std::wstring wide;
        std::string utf8;
        std::string lowBytes;
    };
    const Case cases[] = {
        {L"Bl\u00F6b_\u20AC.txt", "Bl\xC3\xB6" "b_\xE2\x82\xAC.txt", "Bl\xF6" "b_\xAC.txt"},
        {L"a\u022Fb.txt", "a\xC8\xAF" "b.txt", "a/b.txt"},
    };
    SevenWithSelection s;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        TempDir dir;
        fs::create_directory(dir.Path() / "a");  // where the low bytes of the second name lead
        ASSERT_EQ(s.analyser.SaveTxt(dir.Wide(c.wide)), 1) << s.analyser.GetErrorCode();
        EXPECT_EQ(ReadAll(dir.File(c.utf8)), SevenGolden());
        EXPECT_FALSE(fs::exists(dir.Path() / c.lowBytes));
    }
}

TEST(Report, FailuresWriteNothingOrReport104)
{
    TempDir dir;
    SevenWithSelection s;
    BlobAnalysisDLL& a = s.analyser;

    struct Case {
        const char* name;
        std::function<int()> call;
        int code;
    };
    std::wstring surrogate = dir.Wide(L"x.txt");
    surrogate[surrogate.size() - 5] = static_cast<wchar_t>(0xD800);
    std::string withNul = dir.File("y.txt");
    withNul.insert(withNul.size() - 4, 1, '\0');
    fs::create_directory(dir.Path() / "folder");
    // A device made elsewhere, never one of the system's.
    TempDir devices;
    const std::string device = writetest::MakeDevice(devices.Path().string());
    std::vector<Case> cases = {
        {"empty narrow path", [&] { return a.SaveTxt(std::string()); }, VeyraError::EmptyName},
        {"empty wide path", [&] { return a.SaveTxt(std::wstring()); }, VeyraError::EmptyName},
        {"unpaired surrogate", [&] { return a.SaveTxt(surrogate); }, VeyraError::EmptyName},
        {"NUL inside the name", [&] { return a.SaveTxt(withNul); }, VeyraError::EmptyName},
        {"missing folder", [&] { return a.SaveTxt(dir.File("nowhere/r.txt")); }, VeyraError::NothingToWorkOn},
        {"a folder", [&] { return a.SaveTxt(dir.File("folder")); }, VeyraError::NothingToWorkOn},
    };
    if (!device.empty()) {
        cases.push_back({"a device", [&] { return a.SaveTxt(device); }, VeyraError::NothingToWorkOn});
        cases.push_back({"a device, wide",
                         [&] { return a.SaveTxt(std::wstring(device.begin(), device.end())); },  // ASCII
                         VeyraError::NothingToWorkOn});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), 0);
        EXPECT_EQ(a.GetErrorCode(), c.code);
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"folder"});
        EXPECT_EQ(devices.Entries(), device.empty() ? std::vector<std::string>{} : std::vector<std::string>{"device"});
    }

    // No analysis: 104 from every form, before the path is looked at.
    BlobAnalysisDLL none;
    EXPECT_EQ(none.SaveTxt(dir.File("r.txt")), 0);
    EXPECT_EQ(none.GetErrorCode(), VeyraError::NothingToWorkOn);
    EXPECT_EQ(none.SaveTxt(std::wstring()), 0);
    EXPECT_EQ(none.GetErrorCode(), VeyraError::NothingToWorkOn);
    EXPECT_EQ(none.SaveTxt(), 0);
    EXPECT_EQ(none.GetErrorCode(), VeyraError::NothingToWorkOn);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"folder"});
}

// An existing file is replaced, not appended to or partly overwritten.
TEST(Report, ReplacesAnExistingFile)
{
    TempDir dir;
    {
        std::ofstream old(dir.File("r.txt"), std::ios::binary);
        old << std::string(100000, 'x');
    }
    SevenWithSelection s;
    ASSERT_EQ(s.analyser.SaveTxt(dir.File("r.txt")), 1);
    EXPECT_EQ(ReadAll(dir.File("r.txt")), SevenGolden());
}

// The form without a path writes "BlobAnalysisDLL.txt" in the working folder
// and reports any failure as 104.
TEST(Report, DefaultNameInWorkingFolder)
{
    TempDir dir;
    const fs::path previous = fs::current_path();
    fs::current_path(dir.Path());
    struct Back {
        fs::path to;
        ~Back() { fs::current_path(to); }
    } back{previous};

    SevenWithSelection s;
    ASSERT_EQ(s.analyser.SaveTxt(), 1) << s.analyser.GetErrorCode();
    EXPECT_EQ(ReadAll(dir.File("BlobAnalysisDLL.txt")), SevenGolden());

    fs::remove(dir.File("BlobAnalysisDLL.txt"));
    fs::create_directory(dir.File("BlobAnalysisDLL.txt"));
    EXPECT_EQ(s.analyser.SaveTxt(), 0);
    EXPECT_EQ(s.analyser.GetErrorCode(), VeyraError::NothingToWorkOn);
}

}  // namespace
