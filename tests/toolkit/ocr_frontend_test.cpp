// qCOCR: character recognition of qCImage pictures through the engine. The
// expected results come from hand-placed shapes and from the same page
// prepared with OpenCV (grey conversion, crop) and read through the
// front-end or the engine.

#include "qCOCR.h"
#include "ocr_support.h"
#include "picture_support.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace ocrtest;

// Checks recognition through qCOCR, from building the template database to reading, reporting and
// cleaning up. Each test starts with a new temporary folder and an `ocr_` already loaded with two
// templates, a filled block read as A and an outline read as B. A picture first goes through
// qCBlob, then picture and blobs go together to `ocr_`, whose sorted results are compared with
// fixed values or with the reading of an equivalent picture. The front-end keeps an error state
// apart from that of its engine member OCRDLL, and several tests depend on telling the two apart.
static_assert(!std::is_copy_constructible_v<qCOCR>);
static_assert(!std::is_copy_assignable_v<qCOCR>);

// SetUp gives the database the same value as a literal 2, so templates and page blobs are both
// white shapes; change the two together.
constexpr unsigned char kWhite = 2;  // char type: blobs of grey 255

// Owns a uniquely named directory and deletes it with its contents on destruction, so files
// written by a test need no cleanup of their own.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "vy_qocr_XXXXXX").string();
        // mkdtemp overwrites the X's in the buffer with the name it created, so `path_` can be
        // taken from `pattern` only after the call.
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    // A copy would delete the directory while the other object still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir()
    {
        // The error_code overload reports a failed removal here instead of throwing out of the
        // destructor.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

std::string ReadBytes(const std::string& path)
{
    // Binary mode keeps line ends as stored, for exact comparison; a file that cannot be opened
    // gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class OcrFrontEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder has to exist before the templates are written, because cv::imwrite creates no
        // directories.
        folder_ = dir_ / "db";
        fs::create_directory(folder_);
        ASSERT_TRUE(cv::imwrite(folder_ + "/1_A.png", Shape(5, 9, true)));
        ASSERT_TRUE(cv::imwrite(folder_ + "/2_B.png", Shape(7, 9, false)));
        ASSERT_EQ(ocr_.SetDataBaseCharacterType(2), 1);
        ASSERT_EQ(ocr_.DistanceTransformDataBase(folder_), 1) << ocr_.GetErrorCode();
    }

    // Analyses the picture (or its region) and reads it.
    std::vector<Result> Read(qCImage* picture)
    {
        qCBlob blobs;
        // EXPECT rather than ASSERT, since a fatal assertion cannot return from a function with a
        // value; after a failure the reading goes on and returns whatever results `ocr_` holds.
        EXPECT_EQ(blobs.DoBlobAnalysis(picture, kWhite), 1) << blobs.GetErrorCode();
        EXPECT_EQ(ocr_.DistanceTransformRecognition(picture, blobs), 1) << ocr_.GetErrorCode();
        return Results(ocr_);
    }

    // Declared before `ocr_`, so the directory is destroyed after it.
    TempDir dir_;
    std::string folder_;
    qCOCR ocr_;
};

TEST_F(OcrFrontEnd, FreshObjectAndDatabaseForwarders)
{
    qCOCR fresh;
    EXPECT_EQ(fresh.ErrorCode, 0);
    EXPECT_EQ(fresh.GetErrorCode(), 106);  // its constructor cleaned empty results
    EXPECT_EQ(fresh.SetDataBaseCharacterType(3), 0);
    EXPECT_EQ(fresh.GetErrorCode(), VeyraError::BadCharacterType);
    ASSERT_EQ(fresh.SetDataBaseCharacterType(2), 1);
    // Loads the folder SetUp filled, this time by a wide path; its two pictures give the two
    // templates counted below.
    ASSERT_EQ(fresh.DistanceTransformDataBase(dir_.Path().wstring() + L"/db"), 1);
    EXPECT_EQ(fresh.OCRDLL.GetTemplateCount(), 2);

    EXPECT_EQ(fresh.CleanDataBaseBuffer(), 1);
    EXPECT_EQ(fresh.CleanDataBaseBuffer(), 0);
    EXPECT_EQ(fresh.GetErrorCode(), VeyraError::NoDataBaseToClean);
    auto page = MakePicture(Grey(BlockPage()));
    qCBlob blobs;
    ASSERT_EQ(blobs.DoBlobAnalysis(page.get(), kWhite), 1);
    // The blobs are valid here, so the emptied database is what makes the call fail.
    EXPECT_EQ(fresh.DistanceTransformRecognition(page.get(), blobs), 0);
    EXPECT_EQ(fresh.GetErrorCode(), VeyraError::NoDataBase);
}

TEST_F(OcrFrontEnd, GreyAndColourPicturesReadAlike)
{
    auto grey = MakePicture(Grey(BlockPage()));
    EXPECT_EQ(Read(grey.get()), kBlockResults);
    EXPECT_EQ(ocr_.GetErrorCode(), 0);

    // A coloured ground, a white patch and a near-white one: the picture
    // reads as its BGR2GRAY copy, where only the white patch is a third blob.
    cv::Mat colour = BlockPage(cv::Scalar(40, 120, 200));
    cv::rectangle(colour, cv::Rect(40, 5, 6, 12), cv::Scalar(255, 255, 255), cv::FILLED);
    // Its grey is 0.114 * 250 + 0.587 * 255 + 0.299 * 240, about 250, and the ground's is about
    // 135. Neither is 255, which leaves the block, the outline and the white patch.
    cv::rectangle(colour, cv::Rect(20, 5, 6, 12), cv::Scalar(250, 255, 240), cv::FILLED);
    auto colourPicture = MakePicture(colour);
    auto greyCopy = MakePicture(Grey(colour));
    const std::vector<Result> fromColour = Read(colourPicture.get());
    EXPECT_EQ(fromColour, Read(greyCopy.get()));
    EXPECT_EQ(fromColour.size(), 3u);
}

TEST_F(OcrFrontEnd, RegionOfInterestReadsTheCropInRegionCoordinates)
{
    cv::Mat page = BlockPage();
    // Covers x 20..44 and y 30..54, so the block at x 10..14 is outside. The outline's centre (30,
    // 41) becomes (10, 11) in the region.
    const cv::Rect region(20, 30, 25, 25);  // only the outline
    auto picture = MakePicture(Grey(page));
    ASSERT_EQ(picture->SetROI(region.x, region.y, region.width, region.height), 1);
    auto crop = MakePicture(Grey(page(region).clone()));

    const std::vector<Result> fromRegion = Read(picture.get());
    EXPECT_EQ(fromRegion, Read(crop.get()));
    EXPECT_EQ(fromRegion, (std::vector<Result>{{30 - region.x, 41 - region.y, L"B"}}));
    EXPECT_EQ(picture->ROIActive, 1);  // the picture keeps its region
}

TEST_F(OcrFrontEnd, SelectFormReadsTheSelection)
{
    auto page = MakePicture(Grey(BlockPage()));
    qCBlob blobs;
    ASSERT_EQ(blobs.DoBlobAnalysis(page.get(), kWhite), 1);
    EXPECT_EQ(ocr_.SelectDistanceTransformRecognition(page.get(), blobs), 0);
    EXPECT_EQ(ocr_.GetErrorCode(), VeyraError::BadArgument);  // no selection yet
    // The block has 5 * 9 = 45 pixels and the one-pixel outline 2 * (7 + 9) - 4 = 28, so the
    // limits 0 and 30 separate them and only B is expected.
    ASSERT_EQ(blobs.BlobAnalysisDLL.SelectBlobUsingFeature(BlobFeature::Area, 2, 0, 30), 1);
    ASSERT_EQ(ocr_.SelectDistanceTransformRecognition(page.get(), blobs), 1);
    EXPECT_EQ(Results(ocr_), std::vector<Result>{kBlockResults[1]});
}

TEST_F(OcrFrontEnd, BlankPictureIsRefusedAndTheResultsStay)
{
    auto page = MakePicture(Grey(BlockPage()));
    ASSERT_EQ(Read(page.get()), kBlockResults);
    // Comparing this pointer later shows that a refusal leaves the result buffer itself in place,
    // not just equal contents.
    const PRecognition* before = ocr_.GetSortResult();
    qCBlob blobs;
    ASSERT_EQ(blobs.DoBlobAnalysis(page.get(), kWhite), 1);

    qCImage blank;
    // The cast gives both list elements the type qCImage*, which the loop needs to deduce its
    // list.
    for (qCImage* picture : {static_cast<qCImage*>(nullptr), &blank}) {
        SCOPED_TRACE(picture == nullptr ? "null" : "blank");
        EXPECT_EQ(ocr_.DistanceTransformRecognition(picture, blobs), 0);
        EXPECT_EQ(ocr_.SelectDistanceTransformRecognition(picture, blobs), 0);
        EXPECT_EQ(ocr_.ErrorCode, 144);
        EXPECT_EQ(ocr_.GetErrorCode(), 144);
        EXPECT_EQ(ocr_.OCRDLL.GetErrorCode(), 0);  // the engine was not called
        // Getters read the old results and do not end the refusal.
        EXPECT_EQ(ocr_.GetSortResult(), before);
        EXPECT_EQ(Results(ocr_), kBlockResults);
        EXPECT_GE(ocr_.GetOCRTime(), 0.0);
        EXPECT_EQ(ocr_.GetErrorCode(), 144);
    }

    // A forwarded operation ends the refusal; the public member keeps 144.
    EXPECT_EQ(ocr_.SaveTxt(dir_ / "after.txt"), 1);
    EXPECT_EQ(ocr_.GetErrorCode(), 0);
    EXPECT_EQ(ocr_.ErrorCode, 144);

    // So does a recognition that reaches the engine, with the engine's code.
    qCBlob never;
    // Brings the refusal back first, so that the next call is what replaces 144.
    ASSERT_EQ(ocr_.DistanceTransformRecognition(&blank, blobs), 0);
    // `never` has had no analysis, so the picture passes the front-end's check and the engine
    // reports the bad argument.
    EXPECT_EQ(ocr_.DistanceTransformRecognition(page.get(), never), 0);
    EXPECT_EQ(ocr_.GetErrorCode(), VeyraError::BadArgument);
    EXPECT_EQ(Results(ocr_), kBlockResults);
}

TEST_F(OcrFrontEnd, ReportAndCleanForwarders)
{
    auto page = MakePicture(Grey(BlockPage()));
    ASSERT_EQ(Read(page.get()), kBlockResults);
    const std::string expected =
        "OCRDLL Data\n\nTotal of Character's Number : 2\n\n"
        " No.   0 , Center Address : X-axis =   12.0 Y-axis =   40.0 , OCR Result = A\n\n"
        " No.   1 , Center Address : X-axis =   30.0 Y-axis =   41.0 , OCR Result = B\n\n";
    ASSERT_EQ(ocr_.SaveTxt(dir_ / "named.txt"), 1);
    EXPECT_EQ(ReadBytes(dir_ / "named.txt"), expected);

    const fs::path previous = fs::current_path();
    fs::current_path(dir_.Path());
    const int written = ocr_.SaveTxt();
    // The working directory belongs to the whole process. It is restored before the assertion,
    // which could otherwise leave the test with the process inside a directory about to be
    // deleted.
    fs::current_path(previous);
    ASSERT_EQ(written, 1);
    EXPECT_EQ(ReadBytes(dir_ / "OCRDLL.txt"), expected);

    EXPECT_EQ(ocr_.CleanBuffer(), 1);
    EXPECT_EQ(ocr_.GetSortResult(), nullptr);
    EXPECT_EQ(ocr_.GetRecognitionCount(), 0);
    // With the results gone, saving and cleaning again both fail, each with its own code.
    EXPECT_EQ(ocr_.SaveTxt(dir_ / "none.txt"), 0);
    EXPECT_EQ(ocr_.GetErrorCode(), VeyraError::NothingToWorkOn);
    EXPECT_EQ(ocr_.CleanBuffer(), 0);
    EXPECT_EQ(ocr_.GetErrorCode(), VeyraError::NoRecognition);
}

}  // namespace
