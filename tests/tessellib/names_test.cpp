// UTF-16 CString file and folder names through qCImage, qCBlob and qCOCR,
// and qCOCR::CopyClass.

#include "qCBlob.h"
#include "qCImage.h"
#include "qCOCR.h"
#include "tessellib_support.h"
#include "../toolkit/ocr_support.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace ocrtest;
using namespace tessellibtest;

// Checks that a name handed over as UTF-16 reaches the same file as its UTF-8 spelling. Each test
// works in a private TempDir, which gives paths both as narrow strings and, through Name, as
// CStrings; files written through one form are looked up through the other. Contents turns a
// folder into a map of names and bytes, so tests can compare whole folders and show that a refused
// name left nothing behind. kLone supplies the part of a name that cannot be converted.
constexpr unsigned char kWhite = 2;  // char type: blobs of grey 255

// Returns an empty string for a file that cannot be opened, the same as for an empty file, so a
// caller has to check for existence separately.
std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every regular file below the folder: relative path -> bytes.
std::map<std::string, std::string> Contents(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    // Folders get no entry of their own, so an empty subfolder does not show in the map; a missing
    // folder throws.
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder)) {
        if (e.is_regular_file()) files[fs::relative(e.path(), folder).string()] = ReadBytes(e.path());
    }
    return files;
}

const std::u16string kLone(1, static_cast<char16_t>(0xD800));

// ---------------------------------------------------------------------------
// qCImage

TEST(CStringNames, ImageSaveAndLoadRoundTripUnderTheUtf8Name)
{
    TempDir dir;
    cv::Mat colour(7, 9, CV_8UC3);
    cv::RNG(5).fill(colour, cv::RNG::UNIFORM, 0, 256);
    auto picture = MakePicture(colour);
    ASSERT_TRUE(picture);

    ASSERT_EQ(picture->Save(dir.Name(u"bild_\u00E4.png")), 1) << picture->GetErrorCode();
    // U+00E4 is one UTF-16 unit but the two bytes C3 A4 in UTF-8, so this path exists only if Save
    // converted the name and did not just narrow it unit by unit.
    const std::string utf8 = dir / "bild_\xC3\xA4.png";
    ASSERT_TRUE(fs::exists(utf8));
    // PNG is lossless and IMREAD_UNCHANGED keeps the three channels, so the pixels must match
    // exactly.
    EXPECT_TRUE(Equal(cv::imread(utf8, cv::IMREAD_UNCHANGED), colour));  // an independent decoder

    qCImage loaded;
    ASSERT_EQ(loaded.Load(dir.Name(u"bild_\u00E4.png")), 1) << loaded.GetErrorCode();
    EXPECT_TRUE(Equal(Rows(loaded), colour));
}

TEST(CStringNames, ImageNameThatNamesNoFileIsRefused)
{
    struct Case {
        const char* name;
        std::u16string file;
    };
    // The explicit count of 7 keeps the zero unit inside the string; without it the name would
    // stop there and be a plain "a".
    const Case cases[] = {
        {"lone surrogate", u"x" + kLone + u".png"},
        {"zero unit inside", std::u16string(u"a\0b.png", 7)},
    };
    TempDir dir;
    auto picture = MakePicture(cv::Mat(4, 4, CV_8UC1, cv::Scalar(9)));
    ASSERT_TRUE(picture);
    // Written first so that the folder holds one known file; the counts below then show that no
    // shortened name was created either.
    ASSERT_EQ(picture->Save((dir / "ok.png").c_str()), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(picture->Save(dir.Name(c.file)), 0);
        EXPECT_EQ(picture->GetErrorCode(), 119);
        EXPECT_EQ(picture->Load(dir.Name(c.file)), 0);
        EXPECT_EQ(picture->GetErrorCode(), 113);
        EXPECT_EQ(Rows(*picture).at<unsigned char>(0, 0), 9);  // the picture stays
    }
    EXPECT_EQ(Contents(dir.Path()).size(), 1u);  // only ok.png

    // The wide form as well: 119 from Save for every path that does not convert.
    const std::wstring surrogate = dir.Path().wstring() + L"/x" + wchar_t(0xD800) + L".png";
    // 0x110000 is one past the last Unicode code point, 0x10FFFF.
    const std::wstring beyond = dir.Path().wstring() + L"/x" + wchar_t(0x110000) + L".png";
    for (const wchar_t* path : {surrogate.c_str(), beyond.c_str(), static_cast<const wchar_t*>(nullptr)}) {
        SCOPED_TRACE(path == nullptr ? "null" : "wide");
        EXPECT_EQ(picture->Save(path), 0);
        EXPECT_EQ(picture->GetErrorCode(), 119);
    }
    EXPECT_EQ(Contents(dir.Path()).size(), 1u);
}

// ---------------------------------------------------------------------------
// qCBlob: each CString operation writes what the engine's narrow form writes
// for the same analysis.

// Filled white rectangles on black: blobs of areas 20, 64, 30 and 18.
cv::Mat FourBlobs()
{
    cv::Mat m(30, 40, CV_8UC1, cv::Scalar(0));
    // Rect takes x, y, width, height, while the Mat takes rows first. The positions used later
    // follow from this: (12, 5) lies in the 8 x 8 square, x 10 to 17 and y 3 to 10, and (3, 3) in
    // the 5 x 4 one, x 2 to 6 and y 2 to 5.
    m(cv::Rect(2, 2, 5, 4)).setTo(255);
    m(cv::Rect(10, 3, 8, 8)).setTo(255);
    m(cv::Rect(25, 15, 10, 3)).setTo(255);
    m(cv::Rect(3, 20, 2, 9)).setTo(255);
    return m;
}

// Runs one analysis and one selection on both sides, then a table of save calls, each side into
// its own folder; the folders must end up with the same names and bytes.
TEST(CStringNames, BlobFilesMatchTheEngineNarrowForms)
{
    const cv::Mat grey = FourBlobs();
    auto picture = MakePicture(grey);
    ASSERT_TRUE(picture);
    cv::Mat packed = grey.clone();
    SImageDLL image;
    ASSERT_EQ(image.SetImageParameter(packed.data, packed.cols, packed.rows), 1);

    qCBlob front;
    BlobAnalysisDLL engine;
    ASSERT_EQ(front.DoBlobAnalysis(picture.get(), kWhite), 1);
    ASSERT_EQ(engine.SC_BlobAnalysis(image, kWhite, image.GetParameter()), 1);
    ASSERT_EQ(front.SelectBlobUsingFeature(1, 3, 2, 30), engine.SelectBlobUsingFeature(1, 3, 2, 30));
    ASSERT_NE(front.GetSelectBlobParameter(), nullptr);
    ASSERT_EQ(front.GetBlobParameter()->BlobCount, 4);
    ASSERT_LT(front.GetSelectBlobParameter()->BlobCount, 4);  // the selection differs from the set

    TempDir f;
    TempDir e;
    for (const TempDir* d : {&f, &e}) {
        fs::create_directory(d->Path() / "all");
        fs::create_directory(d->Path() / "sel\xC3\xA4");
    }
    const unsigned short i0 = 0, i1 = 1;
    struct Step {
        const char* name;
        std::function<int()> front;
        std::function<int()> engine;
    };
    const Step steps[] = {
        {"report", [&] { return front.SaveTxt(f.Name(u"r\u00E4.txt")); },
         [&] { return engine.SaveTxt(e / "r\xC3\xA4.txt"); }},
        {"label picture", [&] { return front.SaveBlobImage(f.Name(u"all_\u00E4.bmp")); },
         [&] { return engine.SaveBlobImage(e / "all_\xC3\xA4.bmp"); }},
        {"selection picture", [&] { return front.SaveSelectBlobImage(f.Name(u"sel.png")); },
         [&] { return engine.SaveSelectBlobImage(e / "sel.png"); }},
        {"blob at a position", [&] { return front.SaveSingleBlob(picture.get(), 12, 5, f.Name(u"at.png"), 1); },
         [&] { return engine.SaveSingleBlob(image, 12, 5, e / "at.png", 1); }},
        {"blob by index", [&] { return front.SaveSingleBlob(picture.get(), i1, f.Name(u"i1.pgm"), 2); },
         [&] { return engine.SaveSingleBlob(image, i1, e / "i1.pgm", 2); }},
        {"selected blob at a position",
         [&] { return front.SaveSingleSelectBlob(picture.get(), 3, 3, f.Name(u"sat.png"), 2); },
         [&] { return engine.SaveSingleSelectBlob(image, 3, 3, e / "sat.png", 2); }},
        {"selected blob by index",
         [&] { return front.SaveSingleSelectBlob(picture.get(), i0, f.Name(u"s0.bmp"), 1); },
         [&] { return engine.SaveSingleSelectBlob(image, i0, e / "s0.bmp", 1); }},
        {"every blob", [&] { return front.SaveAllBlob(picture.get(), f.Name(u"all"), CString(u"Png"), 2); },
         [&] { return engine.SaveAllBlob(image, e / "all", std::string("Png"), 2); }},
        {"every selected blob",
         [&] { return front.SaveAllSelectBlob(picture.get(), f.Name(u"sel\u00E4"), CString(u"bmp"), 1); },
         [&] { return engine.SaveAllSelectBlob(image, e / "sel\xC3\xA4", std::string("bmp"), 1); }},
        {"name that does not convert", [&] { return front.SaveBlobImage(f.Name(kLone + u".bmp")); },
         [&] { return 0; }},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // The order in which EXPECT_EQ evaluates its arguments is unspecified, but the two calls
        // use separate analysers and folders, so either may run first.
        EXPECT_EQ(s.front(), s.engine());
    }
    const auto written = Contents(f.Path());
    // Seven steps write one file each into the top folder: r, all, sel, at, i1, sat and s0. Saving
    // every blob adds four more, and the rest is one file per selected blob. The refused name adds
    // nothing.
    EXPECT_EQ(written.size(), 7u + 4u + Contents(e.Path() / "sel\xC3\xA4").size());
    EXPECT_TRUE(written == Contents(e.Path()));
    // The index counts from 0 and is padded with a space, so 3 is the fourth blob; the extension
    // is lower case although "Png" was passed.
    EXPECT_EQ(written.count("all/ 3.png"), 1u);
    // The label picture is a readable picture of the analysed size.
    const cv::Mat labels = cv::imread(f / "all_\xC3\xA4.bmp", cv::IMREAD_UNCHANGED);
    EXPECT_EQ(labels.size(), grey.size());
}

// ---------------------------------------------------------------------------
// qCOCR

class OcrNames : public ::testing::Test {
protected:
    // Each stage needs the one before: the character pictures must exist before the database is
    // built from them, and recognition needs both the database and the blobs of the page. A fatal
    // failure here keeps the test body from running.
    void SetUp() override
    {
        const fs::path folder = dir_.Path() / "db_\xC3\xA4";
        fs::create_directory(folder);
        ASSERT_TRUE(cv::imwrite((folder / "1_A.png").string(), Shape(5, 9, true)));
        ASSERT_TRUE(cv::imwrite((folder / "2_B.png").string(), Shape(7, 9, false)));
        ASSERT_EQ(ocr_.SetDataBaseCharacterType(2), 1);
        ASSERT_EQ(ocr_.DistanceTransformDataBase(dir_.Name(u"db_\u00E4")), 1) << ocr_.GetErrorCode();

        page_ = MakePicture(Grey(BlockPage()));
        ASSERT_TRUE(page_);
        ASSERT_EQ(blobs_.DoBlobAnalysis(page_.get(), kWhite), 1);
        ASSERT_EQ(ocr_.DistanceTransformRecognition(page_.get(), blobs_), 1) << ocr_.GetErrorCode();
        ASSERT_EQ(Results(ocr_), kBlockResults);
    }

    TempDir dir_;
    qCOCR ocr_;
    qCBlob blobs_;
    std::unique_ptr<qCImage> page_;
};

TEST_F(OcrNames, ReportGoesToTheCStringPath)
{
    ASSERT_EQ(ocr_.SaveTxt(dir_.Name(u"report.txt")), 1) << ocr_.GetErrorCode();
    EXPECT_EQ(ReadBytes(dir_ / "report.txt"),
              "OCRDLL Data\n\nTotal of Character's Number : 2\n\n"
              " No.   0 , Center Address : X-axis =   12.0 Y-axis =   40.0 , OCR Result = A\n\n"
              " No.   1 , Center Address : X-axis =   30.0 Y-axis =   41.0 , OCR Result = B\n\n");

    EXPECT_EQ(ocr_.SaveTxt(dir_.Name(kLone + u".txt")), 0);
    EXPECT_EQ(Contents(dir_.Path()).size(), 3u);  // the two characters and report.txt
}

// Covers three copies: into a fresh object, onto itself and from an object without results.
TEST_F(OcrNames, CopyClassCopiesResultsAndLeavesTheSourceIntact)
{
    {
        qCOCR copy;
        EXPECT_EQ(copy.CopyClass(ocr_), 1);
        EXPECT_EQ(copy.GetRecognitionCount(), ocr_.GetRecognitionCount());
        EXPECT_EQ(Results(copy), kBlockResults);
        // Different addresses mean that the copy holds results of its own; with shared ones the
        // source would be left dangling once the copy is destroyed.
        EXPECT_NE(copy.GetSortResult(), ocr_.GetSortResult());
    }  // the copy frees its own results only
    EXPECT_EQ(Results(ocr_), kBlockResults);

    // Source and target are one object here, so a copy that cleared its target first would lose
    // the results.
    EXPECT_EQ(ocr_.CopyClass(ocr_), 1);
    EXPECT_EQ(Results(ocr_), kBlockResults);

    // From an object without results: 0 with 105, and the target is left
    // without results; the empty source stays empty.
    qCOCR empty;
    qCOCR target;
    // Filling the target first gives the later count of 0 a meaning, as a fresh object has nothing
    // to lose.
    ASSERT_EQ(target.CopyClass(ocr_), 1);
    EXPECT_EQ(target.CopyClass(empty), 0);
    EXPECT_EQ(target.GetErrorCode(), 105);
    EXPECT_EQ(target.GetRecognitionCount(), 0);
    EXPECT_EQ(empty.GetRecognitionCount(), 0);
    EXPECT_EQ(Results(ocr_), kBlockResults);
}

}  // namespace
