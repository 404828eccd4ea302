// The character recogniser: learning databases from folders of pictures
// written through the codec, recognition of blob analyses (checks, reading
// order, shared storage), the text report byte for byte, and an end-to-end
// read of text drawn with OpenCV's Hershey font, checked against OpenCV's
// connected components.

#include "OCRDLL.h"

#include "CxImage.h"
#include "blob_test_support.h"

#include "../platform/write_support.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using blobtest::ToImage;

// Number of bytes that TemplateMaps copies from a template's DistanceMap. The length is given
// explicitly, so zero bytes inside a map do not end the copy early.
constexpr int kMapSize = 760;

// A private folder, removed with its contents at the end of the scope.
class TempDir {
public:
    // mkdtemp overwrites the six X's in place, so the pattern has to be a writable string. path_
    // is set after the call has succeeded; when the constructor throws, the destructor does not
    // run, so nothing gets removed.
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "vy_ocr_XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    // Two objects holding the same path would both remove it, the first while the other still uses
    // the folder, so copying is ruled out.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir()
    {
        // The error_code overload reports a failed removal instead of throwing, which would end
        // the program if it left a destructor.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    // Creates the folder and returns its name, and is content with one that already exists. The
    // division operator above just composes a name, which is how tests name paths that must not
    // exist.
    std::string Sub(const std::string& name) const
    {
        fs::create_directories(path_ / name);
        return (path_ / name).string();
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

// Writes an 8-bit picture of 1, 3 or 4 channels through the codec.
void WritePicture(const std::string& path, const cv::Mat& picture, unsigned format)
{
    // A fatal assertion in a helper returns from the helper and not from the test calling it; the
    // test then goes on without the file and fails at a later check. The bit count comes from the
    // channels: 1, 3 and 4 give 8, 24 and 32.
    ASSERT_EQ(picture.depth(), CV_8U);
    CxImage image;
    ASSERT_TRUE(image.CreateFromArray(picture.data, static_cast<unsigned>(picture.cols),
                                      static_cast<unsigned>(picture.rows),
                                      static_cast<unsigned>(picture.channels() * 8),
                                      static_cast<unsigned>(picture.step[0]), true));
    ASSERT_TRUE(image.Save(path.c_str(), format)) << path;
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    // Binary mode keeps the bytes as given. The stream closes when the function returns, so the
    // file is complete before the caller uses it.
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A character of OpenCV's simplex font (scale 1, thickness 2, 8-connected
// lines), 255 on 0, cropped to its box plus a margin of 2 pixels.
cv::Mat Glyph(char c)
{
    // The canvas is larger than the glyph so that the box plus its margin stays inside it; a
    // rectangle reaching outside would make OpenCV throw. A character that draws nothing, such as
    // a space, has an empty box and cannot be used. The clone gives the crop its own rows without
    // gaps between them.
    cv::Mat canvas(80, 80, CV_8UC1, cv::Scalar(0));
    cv::putText(canvas, std::string(1, c), {20, 55}, cv::FONT_HERSHEY_SIMPLEX, 1.0, cv::Scalar(255), 2,
                cv::LINE_8);
    const cv::Rect box = cv::boundingRect(canvas);
    return canvas(cv::Rect(box.x - 2, box.y - 2, box.width + 4, box.height + 4)).clone();
}

// A w x h block of 255 (filled) or its one-pixel outline, with a margin of 2.
cv::Mat Shape(int w, int h, bool filled)
{
    // The margin adds 2 pixels on every side: a 5 x 9 block gives a picture 9 wide and 13 high.
    // Filled, it has 5 * 9 = 45 lit pixels, while the 7 x 9 outline has 2 * 7 + 2 * 7 = 28. The
    // selection test relies on this difference.
    cv::Mat picture(h + 4, w + 4, CV_8UC1, cv::Scalar(0));
    cv::rectangle(picture, cv::Rect(2, 2, w, h), cv::Scalar(255), filled ? cv::FILLED : 1, cv::LINE_8);
    return picture;
}

// The two-template database of the report fixture: A a filled 5 x 9 block,
// B a 7 x 9 outline.
std::string WriteBlockDataBase(const TempDir& dir)
{
    // The number in front fixes the template order, and the part after the underscore becomes the
    // label.
    const std::string folder = dir.Sub("blocks");
    WritePicture(folder + "/1_A.png", Shape(5, 9, true), CxFormat::Png);
    WritePicture(folder + "/2_B.png", Shape(7, 9, false), CxFormat::Png);
    return folder;
}

// A page holding the block at x 10..14, y 36..44 and the outline at x 27..33,
// y 37..45.
cv::Mat BlockPage()
{
    cv::Mat page(60, 50, CV_8UC1, cv::Scalar(0));
    cv::rectangle(page, cv::Rect(10, 36, 5, 9), cv::Scalar(255), cv::FILLED, cv::LINE_8);
    cv::rectangle(page, cv::Rect(27, 37, 7, 9), cv::Scalar(255), 1, cv::LINE_8);
    return page;
}

// The polarity has to be set before learning, as a fresh object refuses to learn without one. The
// checks are non-fatal because fatal ones need a void function, so a failed learn still returns an
// object and the test calling this has to notice it.
OCRDLL Learned(const std::string& folder, unsigned char polarity = 2)
{
    OCRDLL ocr;
    EXPECT_EQ(ocr.SetDataBaseCharacterType(polarity), 1);
    EXPECT_EQ(ocr.DistanceTransformDataBase(folder), 1) << "code " << ocr.GetErrorCode();
    return ocr;
}

// The picture serves both as the image to analyse and as the grey source. The character type
// defaults to 2, the same value Learned uses, so pages and templates are both bright on dark.
BlobAnalysisDLL Analysed(const SImageDLL& image, unsigned char charType = 2)
{
    BlobAnalysisDLL blobs;
    EXPECT_EQ(blobs.SC_BlobAnalysis(image, charType, image.GetParameter()), 1)
        << "code " << blobs.GetErrorCode();
    return blobs;
}

// A copy of one recognition that owns its text, so it can still be compared after the recogniser
// has dropped or replaced its results. Equality covers both coordinates and the text.
struct Result {
    int x, y;
    std::wstring text;
    bool operator==(const Result&) const = default;
};

// GoogleTest prints a failed comparison through this operator. Characters outside ASCII appear as
// a question mark, so two different ones can look alike in a message although the comparison
// itself saw the difference.
std::ostream& operator<<(std::ostream& out, const Result& r)
{
    std::string narrow;
    for (wchar_t c : r.text)
        narrow += c < 128 ? static_cast<char>(c) : '?';
    return out << "(" << r.x << ", " << r.y << ", \"" << narrow << "\")";
}

// Copies the results in reading order. Without results the pointer is null and the vector stays
// empty, so a cleaned recogniser compares equal to an empty list.
std::vector<Result> Results(const OCRDLL& ocr)
{
    std::vector<Result> out;
    const PRecognition* results = ocr.GetSortResult();
    for (int i = 0; results != nullptr && i < ocr.GetRecognitionCount(); ++i)
        out.push_back({results[i].CenterX, results[i].CenterY, results[i].Text});
    return out;
}

// Joins the texts in reading order with nothing between them, so spaces and line breaks of a page
// do not appear: two lines "AB" and "C" give "ABC".
std::wstring Text(const OCRDLL& ocr)
{
    std::wstring text;
    for (const Result& r : Results(ocr))
        text += r.text;
    return text;
}

// Copies the maps by value, so databases of different objects can be compared, including one
// learned later over the same object. Comparing the vectors also compares the template counts.
std::vector<std::string> TemplateMaps(const OCRDLL& ocr)
{
    std::vector<std::string> maps;
    for (int i = 0; i < ocr.GetTemplateCount(); ++i)
        maps.emplace_back(reinterpret_cast<const char*>(ocr.GetTemplates()[i].DistanceMap), kMapSize);
    return maps;
}

std::vector<std::wstring> TemplateLabels(const OCRDLL& ocr)
{
    std::vector<std::wstring> labels;
    for (int i = 0; i < ocr.GetTemplateCount(); ++i)
        labels.emplace_back(ocr.GetTemplates()[i].Label);
    return labels;
}

// ---------------------------------------------------------------------------
// Database

TEST(OcrDatabase, LabelFromTitle)
{
    // The label is what follows the first underscore: "a_b_c" gives "b_c" and "__" gives "_". A
    // title without an underscore, and the single "_", are their own labels, while "k_" has an
    // empty one. No database is needed for the call.
    const OCRDLL ocr;
    const std::vector<std::pair<std::wstring, std::wstring>> cases = {
        {L"A_x", L"x"}, {L"7_seven", L"seven"}, {L"Q", L"Q"}, {L"_", L"_"},
        {L"k_", L""},   {L"__", L"_"},          {L"a_b_c", L"b_c"}, {L"", L""},
    };
    for (const auto& [title, label] : cases)
        EXPECT_EQ(ocr.LabelFromTitle(title), label) << std::string(title.begin(), title.end());
}

TEST(OcrDatabase, LearnsPictureFilesInNameOrderAndSkipsTheRest)
{
    TempDir dir;
    const std::string folder = dir.Sub("db");
    // 2_B is written before 1_A, and 0_blank sorts ahead of both. The labels A, B therefore come
    // out right just when files are taken in name order and the blank picture adds no template at
    // all, not even an empty one.
    WritePicture(folder + "/2_B.png", Shape(7, 9, false), CxFormat::Png);
    WritePicture(folder + "/1_A.bmp", Shape(5, 9, true), CxFormat::Bmp);
    WritePicture(folder + "/0_blank.png", cv::Mat(12, 9, CV_8UC1, cv::Scalar(0)), CxFormat::Png);
    WritePicture(folder + "/3_upper.BMP", Shape(3, 3, true), CxFormat::Bmp);
    WritePicture(folder + "/4_\xff.png", Shape(4, 4, true), CxFormat::Png);
    WriteBytes(folder + "/notes.txt", "not a picture");
    fs::create_directory(folder + "/5_dir.png");

    OCRDLL ocr;
    EXPECT_EQ(ocr.GetDataBaseCharType(), 0);
    ASSERT_EQ(ocr.SetDataBaseCharacterType(2), 1);
    ASSERT_EQ(ocr.DistanceTransformDataBase(folder), 1) << ocr.GetErrorCode();
    EXPECT_EQ(ocr.GetErrorCode(), 0);
    EXPECT_EQ(ocr.GetDataBaseLoaded(), 1);
    EXPECT_EQ(ocr.GetDataBaseCharType(), 2);
    // The blank picture, the upper-case extension, the text file and the
    // folder give nothing; an ill-formed UTF-8 name still gives a template.
    EXPECT_EQ(TemplateLabels(ocr), (std::vector<std::wstring>{L"A", L"B", L"\uFFFD"}));

    // A refused polarity leaves the database alone.
    const CharTemplate* templates = ocr.GetTemplates();
    // Comparing the template pointer, and not just the count, shows that the refused call left the
    // same storage in place instead of building an equal database again.
    EXPECT_EQ(ocr.SetDataBaseCharacterType(3), 0);
    EXPECT_EQ(ocr.GetErrorCode(), VeyraError::BadCharacterType);
    EXPECT_EQ(ocr.GetTemplates(), templates);
    EXPECT_EQ(ocr.GetTemplateCount(), 3);
    EXPECT_EQ(ocr.GetDataBaseCharType(), 2);

    // Cleaning also resets the polarity to 0, the value a fresh object reports. A second clean
    // finds nothing and returns 0 with its own error code, so callers can tell the two cases
    // apart.
    EXPECT_EQ(ocr.CleanDataBaseBuffer(), 1);
    EXPECT_EQ(ocr.GetErrorCode(), 0);
    EXPECT_EQ(ocr.GetTemplates(), nullptr);
    EXPECT_EQ(ocr.GetTemplateCount(), 0);
    EXPECT_EQ(ocr.GetDataBaseLoaded(), 0);
    EXPECT_EQ(ocr.GetDataBaseCharType(), 0);
    EXPECT_EQ(ocr.CleanDataBaseBuffer(), 0);
    EXPECT_EQ(ocr.GetErrorCode(), VeyraError::NoDataBaseToClean);
}

TEST(OcrDatabase, ColourPicturesAreLearnedByTheirBlueChannel)
{
    // Blue carries the outline, green and red a filled block: the template
    // must equal the one learned from the outline alone.
    TempDir dir;
    // OpenCV keeps channels in the order blue, green, red, so the outline goes first in the merge.
    // Inside the outline blue is 0 while green and red are 255; a conversion to grey would light
    // the interior and give the map of a filled block.
    const cv::Mat outline = Shape(7, 9, false);
    const cv::Mat block = Shape(7, 9, true);
    cv::Mat colour;
    cv::merge(std::vector<cv::Mat>{outline, block, block}, colour);
    const std::string colourFolder = dir.Sub("colour");
    const std::string greyFolder = dir.Sub("grey");
    WritePicture(colourFolder + "/c.bmp", colour, CxFormat::Bmp);
    WritePicture(greyFolder + "/c.png", outline, CxFormat::Png);

    const OCRDLL fromColour = Learned(colourFolder);
    const OCRDLL fromGrey = Learned(greyFolder);
    ASSERT_EQ(fromColour.GetTemplateCount(), 1);
    EXPECT_EQ(TemplateMaps(fromColour), TemplateMaps(fromGrey));
}

TEST(OcrDatabase, RefusalsAndWhatTheyLeave)
{
    TempDir dir;
    const std::string good = WriteBlockDataBase(dir);
    const std::string empty = dir.Sub("empty");
    const std::string texts = dir.Sub("texts");
    WriteBytes(texts + "/a.txt", "x");
    const std::string upper = dir.Sub("upper");
    WritePicture(upper + "/A_1.BMP", Shape(5, 9, true), CxFormat::Bmp);
    const std::string blank = dir.Sub("blank");
    WritePicture(blank + "/b.png", cv::Mat(10, 10, CV_8UC1, cv::Scalar(0)), CxFormat::Png);
    const std::string bgra = dir.Sub("bgra");
    // The good picture sorts first, so one template has been read when the 32-bit picture is
    // refused. The expected count of 0 shows that a partly learned database is dropped as a whole.
    WritePicture(bgra + "/1_A.png", Shape(5, 9, true), CxFormat::Png);
    cv::Mat fourChannels;
    cv::cvtColor(Shape(7, 9, true), fourChannels, cv::COLOR_GRAY2BGRA);
    WritePicture(bgra + "/2_B.png", fourChannels, CxFormat::Png);
    const std::string broken = dir.Sub("broken");
    WriteBytes(broken + "/x_y.png", "this is not a png file");
    WriteBytes(dir / "plain_file", "x");

    struct Case {
        const char* name;
        std::string folder;
        int code;
        bool databaseKept;  // checks before the old database is dropped
    };
    const std::vector<Case> cases = {
        {"empty name", "", VeyraError::FolderNotListed, true},
        {"missing folder", dir / "missing", VeyraError::FolderNotListed, false},
        {"a file, not a folder", dir / "plain_file", VeyraError::FolderNotListed, false},
        {"existing empty folder", empty, VeyraError::NoTemplate, false},
        {"only text files", texts, VeyraError::NoTemplate, false},
        {"only upper-case extensions", upper, VeyraError::NoTemplate, false},
        {"only a blank picture", blank, VeyraError::NoTemplate, false},
        {"a 32-bit picture after a good one", bgra, VeyraError::BadBitDepth, false},
        {"an undecodable picture", broken, VeyraError::BadBitDepth, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from its own object with two templates, so a kept database (2) and a
        // dropped one (0) can be told apart and no case depends on the one before it.
        OCRDLL ocr = Learned(good);
        ASSERT_EQ(ocr.GetTemplateCount(), 2);
        // Setting an accepted polarity does not itself drop the database: the empty name case
        // still finds both templates afterwards.
        ASSERT_EQ(ocr.SetDataBaseCharacterType(2), 1);
        EXPECT_EQ(ocr.DistanceTransformDataBase(c.folder), 0);
        EXPECT_EQ(ocr.GetErrorCode(), c.code);
        EXPECT_EQ(ocr.GetTemplateCount(), c.databaseKept ? 2 : 0);
        EXPECT_EQ(ocr.GetDataBaseLoaded(), c.databaseKept ? 1 : 0);
        EXPECT_EQ(ocr.GetTemplates() != nullptr, c.databaseKept);
    }

    // A fresh object has no polarity yet.
    OCRDLL fresh;
    // The two calls fix the order of the checks. With a good folder the missing polarity is
    // reported; with an empty name the same object reports the folder, so the name is looked at
    // before the polarity.
    EXPECT_EQ(fresh.DistanceTransformDataBase(good), 0);
    EXPECT_EQ(fresh.GetErrorCode(), VeyraError::BadCharacterType);
    EXPECT_EQ(fresh.DistanceTransformDataBase(std::wstring()), 0);
    EXPECT_EQ(fresh.GetErrorCode(), VeyraError::FolderNotListed);
}

TEST(OcrDatabase, WideFolderNamesAreUtf8OnDisk)
{
    TempDir dir;
    const std::string folder = dir.Sub("d\xC3\xA4t");  // "dät"
    WritePicture(folder + "/1_\xC3\xA4.png", Shape(5, 9, true), CxFormat::Png);
    OCRDLL ocr;
    ASSERT_EQ(ocr.SetDataBaseCharacterType(2), 1);
    // The wide name spells the folder with one code point, U+00E4, where the disk holds the two
    // bytes C3 A4. Learning succeeds when the name is converted to those bytes, and the label
    // shows the same conversion in the other direction.
    const std::wstring wide = dir.Path().wstring() + L"/d\u00E4t";
    ASSERT_EQ(ocr.DistanceTransformDataBase(wide), 1) << ocr.GetErrorCode();
    EXPECT_EQ(TemplateLabels(ocr), std::vector<std::wstring>{L"\u00E4"});

    // A wide name with no UTF-8 form names no folder.
    ASSERT_EQ(ocr.SetDataBaseCharacterType(2), 1);
    // 0xD800 is half of a surrogate pair and no character on its own, so it cannot be encoded in
    // UTF-8. Unlike the empty name, which keeps the old database, this failure leaves none.
    EXPECT_EQ(ocr.DistanceTransformDataBase(std::wstring(1, static_cast<wchar_t>(0xD800))), 0);
    EXPECT_EQ(ocr.GetErrorCode(), VeyraError::FolderNotListed);
    EXPECT_EQ(ocr.GetTemplates(), nullptr);
}

TEST(OcrDatabase, EqualTemplatesResolveByFileNameOrder)
{
    // Written b first and a second: the listing order, not the order of
    // creation, decides that "O" comes first and wins every tie.
    TempDir dir;
    const std::string folder = dir.Sub("tie");
    const cv::Mat ring = Glyph('O');
    WritePicture(folder + "/b_0.png", ring, CxFormat::Png);
    WritePicture(folder + "/a_O.png", ring, CxFormat::Png);
    const OCRDLL ocr = Learned(folder);
    ASSERT_EQ(TemplateLabels(ocr), (std::vector<std::wstring>{L"O", L"0"}));

    // Both rings are the very pixels of both templates, so each match is a tie between "O" and
    // "0". Reading "OO" means that the earlier template wins; a later one winning would give "00".
    cv::Mat page(60, 120, CV_8UC1, cv::Scalar(0));
    ring.copyTo(page(cv::Rect(5, 10, ring.cols, ring.rows)));
    ring.copyTo(page(cv::Rect(60, 12, ring.cols, ring.rows)));
    const SImageDLL image = ToImage(page);
    const BlobAnalysisDLL blobs = Analysed(image);
    // Recognition stores its results in the object, so it needs a copy that is not const; the copy
    // brings the learned database along.
    OCRDLL reader = ocr;
    ASSERT_EQ(reader.DistanceTransformRecognition(image, blobs), 1);
    EXPECT_EQ(Text(reader), L"OO");
}

// ---------------------------------------------------------------------------
// Recognition

class OcrRecognition : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for every test, so changes to the analysis or the recogniser
    // do not reach the next one. The order matters: the folder must be written before it is
    // learned, and the image must exist before it is analysed.
    void SetUp() override
    {
        folder_ = WriteBlockDataBase(dir_);
        page_ = BlockPage();
        image_ = ToImage(page_);
        blobs_ = Analysed(image_);
        ocr_ = Learned(folder_);
    }

    // Members are destroyed in reverse order of declaration, so the folder is removed last, after
    // the objects made from it.
    TempDir dir_;
    std::string folder_;
    cv::Mat page_;
    SImageDLL image_;
    BlobAnalysisDLL blobs_;
    OCRDLL ocr_;
};

// Centres of the inclusive boxes on BlockPage: (10 + 14) / 2 = 12 and (36 + 44) / 2 = 40 for the
// block, (27 + 33) / 2 = 30 and (37 + 45) / 2 = 41 for the outline. The centres are one pixel
// apart in y, so both belong to one text row and x puts A first.
const std::vector<Result> kBlockResults = {{12, 40, L"A"}, {30, 41, L"B"}};

TEST_F(OcrRecognition, ReadsTheBlocksAndKeepsTheRunData)
{
    ASSERT_EQ(ocr_.DistanceTransformRecognition(image_, blobs_), 1) << ocr_.GetErrorCode();
    EXPECT_EQ(ocr_.GetErrorCode(), 0);
    EXPECT_EQ(Results(ocr_), kBlockResults);
    EXPECT_EQ(ocr_.GetLastCharType(), 2);
    EXPECT_GE(ocr_.GetOCRTime(), 0.0);

    // A region of the analysed size serves as well.
    SROIDLL region;
    // The region is 50 wide and 60 high like the analysed page, but lies in an all-black picture.
    // The results are the same all the same, so the characters come from the blob analysis and not
    // from the pixels of the image passed with it.
    ASSERT_EQ(region.SetROIParameter(ToImage(cv::Mat(70, 60, CV_8UC1, cv::Scalar(0))), 5, 5, 50, 60), 1);
    OCRDLL other = Learned(folder_);
    ASSERT_EQ(other.DistanceTransformRecognition(region, blobs_), 1);
    EXPECT_EQ(Results(other), kBlockResults);

    // Cleaning drops the results together with the time and the character type of the run. A
    // second call has nothing to drop and returns 0.
    EXPECT_EQ(ocr_.CleanBuffer(), 1);
    EXPECT_EQ(ocr_.GetSortResult(), nullptr);
    EXPECT_EQ(ocr_.GetRecognitionCount(), 0);
    EXPECT_EQ(ocr_.GetOCRTime(), 0.0);
    EXPECT_EQ(ocr_.GetLastCharType(), 0);
    EXPECT_EQ(ocr_.CleanBuffer(), 0);
    EXPECT_EQ(ocr_.GetErrorCode(), VeyraError::NoRecognition);
}

TEST_F(OcrRecognition, SelectFormsReadTheSelection)
{
    // Keep the filled block (area 45), drop the outline (area 28).
    ASSERT_EQ(blobs_.SelectBlobUsingFeature(BlobFeature::Area, 1, 40, 0), 1);
    // The threshold of 40 lies between the two areas, 5 * 9 = 45 and 2 * (7 + 9) - 4 = 28, so
    // exactly one blob stays selected.
    ASSERT_EQ(ocr_.SelectDistanceTransformRecognition(image_, blobs_), 1) << ocr_.GetErrorCode();
    EXPECT_EQ(Results(ocr_), std::vector<Result>{kBlockResults[0]});
    // The analysis set is still both.
    ASSERT_EQ(ocr_.DistanceTransformRecognition(image_, blobs_), 1);
    EXPECT_EQ(Results(ocr_), kBlockResults);
}

TEST_F(OcrRecognition, RefusedChecksKeepThePreviousResults)
{
    ASSERT_EQ(ocr_.DistanceTransformRecognition(image_, blobs_), 1);
    // Results that are merely equal could have been computed again. The pointer kept here lets the
    // loop below check that a refused call did not touch the stored ones.
    const PRecognition* before = ocr_.GetSortResult();

    // More than 65,534 blobs: the analysis keeps a record without blobs.
    cv::Mat dots(512, 512, CV_8UC1, cv::Scalar(0));
    // Dots on every second row and column do not touch, not even at corners, so each is a blob of
    // its own: 256 * 256 = 65,536, two more than the limit.
    for (int y = 0; y < 512; y += 2)
        for (int x = 0; x < 512; x += 2)
            dots.at<unsigned char>(y, x) = 255;
    const SImageDLL dotsImage = ToImage(dots);
    BlobAnalysisDLL tooMany;
    ASSERT_EQ(tooMany.SC_BlobAnalysis(dotsImage, 2, dotsImage.GetParameter()), 0);
    ASSERT_NE(tooMany.GetBlobParameter(), nullptr);
    ASSERT_EQ(tooMany.GetBlobParameter()->BlobCount, 0);

    // Hand-edited records whose boxes do not lie in the map.
    auto edited = [&](const std::function<void(_BLOBBASICFEATURE_TAG&)>& edit) {
        // The edit is made on a duplicate from CopyClass, because blobs_ must stay intact for the
        // remaining cases and for the last check of the test. Record 1 is the second of the two
        // blobs.
        auto copy = std::make_shared<BlobAnalysisDLL>();
        EXPECT_EQ(copy->CopyClass(blobs_), 1);
        edit(copy->GetBlobBasicFeature()[1]);
        return copy;
    };
    // The page is 50 pixels wide, so its last column is 49 and 50 is the first value outside. Each
    // of these edits spoils the box in a single way, so a check that is dropped shows up under its
    // own case name.
    const auto pastRight = edited([](auto& b) { b.RightBottomX = 50.0f; });
    const auto inverted = edited([](auto& b) { std::swap(b.LeftBottomX, b.RightBottomX); });
    const auto belowTop = edited([](auto& b) { b.LeftTopY = -1.0f; });
    // Comparisons of order with NaN are false, so a test of the form "below 0 or above the limit"
    // would let it through. The box has to be refused all the same.
    const auto notANumber = edited([](auto& b) { b.LeftBottomY = std::nanf(""); });
    const auto fraction = edited([](auto& b) { b.LeftBottomX = 27.5f; });

    const BlobAnalysisDLL none;
    struct Case {
        const char* name;
        std::function<int(OCRDLL&)> call;
        int code;
    };
    const std::vector<Case> cases = {
        {"no analysis", [&](OCRDLL& o) { return o.DistanceTransformRecognition(image_, none); },
         VeyraError::BadArgument},
        {"no selection", [&](OCRDLL& o) { return o.SelectDistanceTransformRecognition(image_, blobs_); },
         VeyraError::BadArgument},
        {"empty image", [&](OCRDLL& o) { return o.DistanceTransformRecognition(SImageDLL(), blobs_); },
         VeyraError::BadArgument},
        {"unset region", [&](OCRDLL& o) { return o.DistanceTransformRecognition(SROIDLL(), blobs_); },
         VeyraError::BadArgument},
        {"no blob", [&](OCRDLL& o) { return o.DistanceTransformRecognition(dotsImage, tooMany); },
         VeyraError::NoCharacter},
        {"other height", [&](OCRDLL& o) {
             // The width of 50 is right and the height is 61 instead of 60, so the height alone
             // causes the refusal.
             return o.DistanceTransformRecognition(ToImage(cv::Mat(61, 50, CV_8UC1, cv::Scalar(0))), blobs_);
         }, VeyraError::OcrSizeMismatch},
        {"box past the right edge", [&](OCRDLL& o) { return o.DistanceTransformRecognition(image_, *pastRight); },
         VeyraError::BadArgument},
        {"inverted box", [&](OCRDLL& o) { return o.DistanceTransformRecognition(image_, *inverted); },
         VeyraError::BadArgument},
        {"box above the map", [&](OCRDLL& o) { return o.DistanceTransformRecognition(image_, *belowTop); },
         VeyraError::BadArgument},
        {"box not a number", [&](OCRDLL& o) { return o.DistanceTransformRecognition(image_, *notANumber); },
         VeyraError::BadArgument},
        {"box not whole", [&](OCRDLL& o) { return o.DistanceTransformRecognition(image_, *fraction); },
         VeyraError::BadArgument},
    };
    // All cases run on the same recogniser without a new recognition in between, so the results
    // that the last case finds have survived every refusal before it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(ocr_), 0);
        EXPECT_EQ(ocr_.GetErrorCode(), c.code);
        EXPECT_EQ(ocr_.GetSortResult(), before);
        EXPECT_EQ(Results(ocr_), kBlockResults);
    }

    OCRDLL noDataBase;
    EXPECT_EQ(noDataBase.DistanceTransformRecognition(image_, blobs_), 0);
    EXPECT_EQ(noDataBase.GetErrorCode(), VeyraError::NoDataBase);

    // A record of area 0 with a proper box is read like any other.
    const auto noArea = edited([](auto& b) { b.Area = 0; });
    EXPECT_EQ(ocr_.DistanceTransformRecognition(image_, *noArea), 1);
    EXPECT_EQ(Results(ocr_), kBlockResults);
}

TEST(OcrReadingOrder, RowsAndTheirOrder)
{
    struct Case {
        const char* name;
        std::vector<float> x, y;
        std::vector<int> q;
        std::vector<int> order;
    };
    // In "two rows", characters 1 and 0 (y 21 and 20) share a row, where x 10 comes before x 50;
    // character 2 at y 60 is far beyond the tolerance of 6 and forms the next row, hence 1, 0, 2.
    // In "rows by the y of their seed", character 0 is leftmost but stands alone at y 30, so the
    // row of 1 and 2 is read first.
    const std::vector<Case> cases = {
        {"one character", {500}, {-3}, {0}, {0}},
        // Heights 9: q = 3, tolerance max(3 + 1, 6) = 6.
        {"two rows", {50, 10, 30}, {20, 21, 60}, {3, 3, 3}, {1, 0, 2}},
        // Each y within 6 of the one before: one row through the running y.
        {"running reference", {0, 1, 2, 3}, {0, 6, 12, 18}, {0, 0, 0, 0}, {0, 1, 2, 3}},
        // Truncated y 26 lies within 20 + 6, 27 does not.
        {"tolerance ends inclusive", {0, 5, 9}, {20.0f, 26.9f, 27.0f}, {0, 0, 0}, {0, 1, 2}},
        {"mean height widens the tolerance", {0, 5, 9}, {0, 11, 12}, {10, 10, 10}, {0, 1, 2}},
        // The row seeded at x 0 (y 30) sorts after the row of y 5.
        {"rows by the y of their seed", {0, 10, 20}, {30, 5, 6}, {0, 0, 0}, {1, 2, 0}},
        // Equal x keep index order inside a row; equal keys keep row order.
        {"ties", {7, 7, 3, 3}, {40, 41, 10, 10}, {0, 0, 0, 0}, {2, 3, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // -1 is no valid index, so an entry that the sort leaves unwritten fails the comparison.
        std::vector<int> order(c.x.size(), -1);
        ASSERT_EQ(OCRDLL::SortReadingOrder(c.x.data(), c.y.data(), c.q.data(), static_cast<int>(c.x.size()),
                                           order.data()),
                  1);
        EXPECT_EQ(order, c.order);
    }
    std::vector<int> order(1);
    const float v = 0;
    const int q = 0;
    // A count of 0 and a missing array both give -1, which differs from the 1 of a successful
    // sort.
    EXPECT_EQ(OCRDLL::SortReadingOrder(&v, &v, &q, 0, order.data()), -1);
    EXPECT_EQ(OCRDLL::SortReadingOrder(nullptr, &v, &q, 1, order.data()), -1);
}

TEST_F(OcrRecognition, AtMost255TextRows)
{
    for (const int rows : {255, 256}) {
        SCOPED_TRACE(rows);
        cv::Mat column(rows * 7, 5, CV_8UC1, cv::Scalar(0));
        // The dots are 7 rows apart, one more than the smallest row tolerance of 6, so every dot
        // is a text row of its own. The picture sizes 255 and 256 stand on either side of the
        // limit.
        for (int k = 0; k < rows; ++k)
            column.at<unsigned char>(7 * k + 3, 2) = 255;
        const SImageDLL image = ToImage(column);
        const BlobAnalysisDLL blobs = Analysed(image);
        // Gives the recogniser results before the run under test. With 256 rows these must be gone
        // afterwards: unlike the refused checks, this failure comes after the old results have
        // been dropped.
        ASSERT_EQ(ocr_.DistanceTransformRecognition(image_, blobs_), 1);
        if (rows == 255) {
            ASSERT_EQ(ocr_.DistanceTransformRecognition(image, blobs), 1);
            ASSERT_EQ(ocr_.GetRecognitionCount(), 255);
            for (int k = 0; k < rows; ++k)
                ASSERT_EQ(ocr_.GetSortResult()[k].CenterY, 7 * k + 3);
        } else {
            EXPECT_EQ(ocr_.DistanceTransformRecognition(image, blobs), 0);
            EXPECT_EQ(ocr_.GetErrorCode(), VeyraError::TooManyRows);
            EXPECT_EQ(ocr_.GetSortResult(), nullptr);
            EXPECT_EQ(ocr_.GetRecognitionCount(), 0);
        }
    }
}

TEST_F(OcrRecognition, CopiesShareAndCopyClassDuplicates)
{
    cv::Mat page(60, 200, CV_8UC1, cv::Scalar(0));
    // Blocks and outlines alternate, starting with a block, which reads ABABA. Each shape sits one
    // pixel lower than the one before; steps that small keep all five in one text row.
    for (int k = 0; k < 5; ++k) {
        const cv::Mat shape = Shape(k % 2 == 0 ? 5 : 7, 9, k % 2 == 0);
        shape.copyTo(page(cv::Rect(10 + 30 * k, 20 + k, shape.cols, shape.rows)));
    }
    const SImageDLL image = ToImage(page);
    const BlobAnalysisDLL blobs = Analysed(image);
    ASSERT_EQ(ocr_.DistanceTransformRecognition(image, blobs), 1);
    ASSERT_EQ(ocr_.GetRecognitionCount(), 5);
    const std::vector<Result> five = Results(ocr_);
    EXPECT_EQ(Text(ocr_), L"ABABA");

    // CopyClass: equal values in storage of the copy's own.
    auto copy = std::make_unique<OCRDLL>();
    ASSERT_EQ(copy->CopyClass(ocr_), 1);
    EXPECT_EQ(Results(*copy), five);
    EXPECT_NE(copy->GetSortResult(), ocr_.GetSortResult());
    // These are addresses, not characters: the texts too must lie in storage of the copy's own, or
    // cleaning one object would pull them from under the other.
    EXPECT_NE(copy->GetSortResult()[0].Text, ocr_.GetSortResult()[0].Text);
    EXPECT_EQ(copy->GetTemplates(), nullptr);  // the database is not copied
    EXPECT_EQ(copy->GetOCRTime(), 0.0);
    EXPECT_EQ(copy->GetLastCharType(), 0);

    // A plain copy shares the results and the database; either side may
    // drop its share first.
    {
        OCRDLL shared = ocr_;
        EXPECT_EQ(shared.GetSortResult(), ocr_.GetSortResult());
        EXPECT_EQ(shared.GetTemplates(), ocr_.GetTemplates());
        // The original drops results and database first. The copy must then still hold the five
        // results and be able to recognise with the shared templates. Assigning it back covers the
        // other direction, as the copy ends with the scope while ocr_ keeps its share.
        ASSERT_EQ(ocr_.CleanBuffer(), 1);
        ASSERT_EQ(ocr_.CleanDataBaseBuffer(), 1);
        EXPECT_EQ(Results(shared), five);
        ASSERT_EQ(shared.DistanceTransformRecognition(image_, blobs_), 1);
        EXPECT_EQ(Results(shared), kBlockResults);
        ocr_ = shared;
    }
    EXPECT_EQ(Results(ocr_), kBlockResults);

    // Cleaning or destroying the source leaves the copy intact.
    ASSERT_EQ(ocr_.CopyClass(*copy), 1);
    copy.reset();
    EXPECT_EQ(Results(ocr_), five);

    // Copying from itself keeps the results.
    ASSERT_EQ(ocr_.CopyClass(ocr_), 1);
    EXPECT_EQ(Results(ocr_), five);

    // From an object without results: nothing is left here.
    const OCRDLL empty;
    // A failed CopyClass clears the target, in contrast to a recognition refused by its checks,
    // which keeps the earlier results.
    EXPECT_EQ(ocr_.CopyClass(empty), 0);
    EXPECT_EQ(ocr_.GetErrorCode(), VeyraError::BadArgument);
    EXPECT_EQ(ocr_.GetSortResult(), nullptr);
    EXPECT_EQ(ocr_.GetRecognitionCount(), 0);
}

// ---------------------------------------------------------------------------
// Text report

class OcrReport : public OcrRecognition {};

TEST_F(OcrReport, ByteExactFile)
{
    ASSERT_EQ(ocr_.DistanceTransformRecognition(image_, blobs_), 1);
    const std::string path = dir_ / "report.txt";
    ASSERT_EQ(ocr_.SaveTxt(path), 1);
    EXPECT_EQ(ocr_.GetErrorCode(), 0);
    const std::string expected =
        "OCRDLL Data\n\nTotal of Character's Number : 2\n\n"
        " No.   0 , Center Address : X-axis =   12.0 Y-axis =   40.0 , OCR Result = A\n\n"
        " No.   1 , Center Address : X-axis =   30.0 Y-axis =   41.0 , OCR Result = B\n\n";
    // Checks the expected text itself, apart from the output: 46 bytes of heading and two records
    // of 78 bytes make 202. The default name test compares its file with the same number.
    ASSERT_EQ(expected.size(), 202u);
    EXPECT_EQ(ReadBytes(path), expected);
}

TEST_F(OcrReport, NamesAndTextsAreUtf8)
{
    // A database whose label is "ä", and a wide report name holding "ä".
    const std::string folder = dir_.Sub("umlaut");
    WritePicture(folder + "/1_\xC3\xA4.png", Shape(5, 9, true), CxFormat::Png);
    OCRDLL ocr = Learned(folder);
    ASSERT_EQ(ocr.DistanceTransformRecognition(image_, blobs_), 1);
    const std::wstring wide = dir_.Path().wstring() + L"/r\u00E4.txt";
    ASSERT_EQ(ocr.SaveTxt(wide), 1) << ocr.GetErrorCode();
    // The file is opened by its UTF-8 bytes although it was saved under a wide name. The search
    // text runs on to the next record's number, so the label has to be exactly the two bytes C3 A4
    // with nothing after them.
    const std::string content = ReadBytes(dir_ / "r\xC3\xA4.txt");
    EXPECT_NE(content.find("OCR Result = \xC3\xA4\n\n No.   1"), std::string::npos) << content;
}

TEST_F(OcrReport, DefaultNameIsInTheWorkingFolder)
{
    ASSERT_EQ(ocr_.DistanceTransformRecognition(image_, blobs_), 1);
    // The working folder belongs to the whole process. It is put back before the result is
    // asserted, since a fatal failure would otherwise leave the following tests in a folder that
    // is about to be removed.
    const fs::path previous = fs::current_path();
    fs::current_path(dir_.Path());
    const int written = ocr_.SaveTxt();
    fs::current_path(previous);
    ASSERT_EQ(written, 1);
    EXPECT_EQ(ReadBytes(dir_ / "OCRDLL.txt").size(), 202u);
}

TEST_F(OcrReport, FailedWritesGive104AndLeaveNoFile)
{
    OCRDLL none;
    // Having no results gives the same error code as a file that cannot be written, so the code
    // alone does not tell the two apart.
    EXPECT_EQ(none.SaveTxt(dir_ / "none.txt"), 0);
    EXPECT_EQ(none.GetErrorCode(), VeyraError::NothingToWorkOn);
    EXPECT_FALSE(fs::exists(dir_ / "none.txt"));

    ASSERT_EQ(ocr_.DistanceTransformRecognition(image_, blobs_), 1);
    struct Case {
        const char* name;
        std::string path;
    };
    std::vector<Case> cases = {
        {"missing folder", dir_ / "missing/report.txt"},
        {"empty name", ""},
        {"a folder", dir_.Path().string()},
    };
    // A device made here, never one of the system's.
    const std::string device = writetest::MakeDevice(dir_.Sub("devices"));
    // Without a device name the case is left out, and the count of entries further down expects 0
    // instead of 1. The folder itself exists either way, because Sub has created it.
    if (!device.empty())
        cases.push_back({"a device", device});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ocr_.SaveTxt(c.path), 0);
        EXPECT_EQ(ocr_.GetErrorCode(), VeyraError::NothingToWorkOn);
    }
    if (!device.empty()) {
        // A writer that replaced its target by a new file would leave a regular file here. The
        // count that follows also shows that no temporary file stays beside the device.
        EXPECT_TRUE(fs::is_character_file(device));
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "devices"), fs::directory_iterator()),
              device.empty() ? 0 : 1);
    // Saving does not create folders that are missing from the path.
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
    EXPECT_EQ(ocr_.SaveTxt(std::wstring()), 0);
    EXPECT_EQ(ocr_.GetErrorCode(), VeyraError::NothingToWorkOn);

    // A file that fills up part way (a file-size limit of 100 bytes) is
    // removed again.
    const std::string partial = dir_ / "partial.txt";
    struct sigaction ignore {};
    struct sigaction old {};
    // By default SIGXFSZ ends the process when a write passes the size limit. Ignored, it lets the
    // write fail with an error that SaveTxt can report, so it has to be set before the limit is
    // lowered.
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &old), 0);
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit small = previous;
    // The report has 202 bytes, so writing stops about half way. Lowering the soft limit alone
    // keeps the hard one, which allows an unprivileged process to raise it again afterwards.
    small.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // Nothing is asserted until the limit and the signal handler are restored: a fatal check would
    // return with both still changed, and the limit applies to every file the process writes.
    const int written = ocr_.SaveTxt(partial);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    ::sigaction(SIGXFSZ, &old, nullptr);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(ocr_.GetErrorCode(), VeyraError::NothingToWorkOn);
    EXPECT_FALSE(fs::exists(partial));

    // The results are still there and can be written.
    EXPECT_EQ(ocr_.SaveTxt(partial), 1);
}

// A report that cannot be written keeps the old file byte for byte and
// leaves nothing beside it; a link is written through and kept; a pipe is
// refused at once.
class OcrReportWrites : public OcrRecognition, public testing::WithParamInterface<writetest::Kind> {};

TEST_P(OcrReportWrites, FailedWriteKeepsTheOldFile)
{
    ASSERT_EQ(ocr_.DistanceTransformRecognition(image_, blobs_), 1);
    // Passes SaveTxt to the shared write checks: its result and error code are turned into the
    // form they expect, with NothingToWorkOn as the code of a refused write. The first argument of
    // the lambda is not needed, as the text comes from the recognition made above.
    const writetest::Writer writer{"OCRDLL::SaveTxt", "old.txt", [this](const std::string&, const std::string& path) {
                                       const int result = ocr_.SaveTxt(path);
                                       return writetest::Reported(result, ocr_.GetErrorCode(),
                                                                  VeyraError::NothingToWorkOn);
                                   }};
    writetest::ExpectKeepsOldFile({writer}, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Kinds, OcrReportWrites, testing::ValuesIn(writetest::kKinds), writetest::ParamName);

// ---------------------------------------------------------------------------
// End to end with the Hershey font

const std::string kGlyphs = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// The 62 glyphs as NN_c files: digits as 24-bit bmp, letters as png.
std::string WriteGlyphDataBase(const TempDir& dir, const std::string& name, bool inverted)
{
    // The leading zero makes name order equal to the order of kGlyphs. Without it "10_A" would
    // sort before "2_2", and the templates would not line up with the expected labels.
    const std::string folder = dir.Sub(name);
    for (std::size_t i = 0; i < kGlyphs.size(); ++i) {
        const char c = kGlyphs[i];
        cv::Mat glyph = Glyph(c);
        if (inverted)
            glyph = 255 - glyph;
        const std::string number = (i < 10 ? "0" : "") + std::to_string(i);
        const bool digit = c >= '0' && c <= '9';
        std::string path = folder + "/" + number + "_" + c + (digit ? ".bmp" : ".png");
        // The three channels of a digit are equal, so the blue channel that is learned is the
        // glyph itself. Mixing 24-bit bitmaps with 8-bit PNG files takes both depths through one
        // database.
        if (digit) {
            cv::Mat colour;
            cv::cvtColor(glyph, colour, cv::COLOR_GRAY2BGR);
            WritePicture(path, colour, CxFormat::Bmp);
        } else {
            WritePicture(path, glyph, CxFormat::Png);
        }
    }
    return folder;
}

TEST(OcrEndToEnd, ReadsAPageOfHersheyText)
{
    TempDir dir;
    const std::string bright = WriteGlyphDataBase(dir, "bright", false);
    const std::string dark = WriteGlyphDataBase(dir, "dark", true);

    OCRDLL ocr = Learned(bright, 2);
    ASSERT_EQ(ocr.GetTemplateCount(), 62);
    std::vector<std::wstring> labels;
    for (char c : kGlyphs)
        labels.emplace_back(1, static_cast<wchar_t>(c));
    EXPECT_EQ(TemplateLabels(ocr), labels);

    // Dark characters learned with polarity 1, twice in a row: the same maps.
    OCRDLL darkOcr;
    // After learning with polarity 1 the object reports 2, so the setting must be made again in
    // each round. The second round also learns over a loaded database and must replace the 62
    // templates, not add to them.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(darkOcr.SetDataBaseCharacterType(1), 1);
        ASSERT_EQ(darkOcr.DistanceTransformDataBase(dark), 1) << darkOcr.GetErrorCode();
        EXPECT_EQ(darkOcr.GetDataBaseCharType(), 2);
        EXPECT_EQ(TemplateLabels(darkOcr), labels);
        EXPECT_EQ(TemplateMaps(darkOcr), TemplateMaps(ocr));
    }

    // The texts contain no i or j, whose dots would be blobs of their own. Every character is then
    // one component, and the lines hold 14 + 16 + 11 = 41 characters once the spaces are left out.
    cv::Mat page(140, 400, CV_8UC1, cv::Scalar(0));
    const std::vector<std::pair<std::string, int>> lines = {
        {"HELLO WORLD 2024", 40}, {"Quack brown fox 789", 80}, {"MATCH 35 Wave", 120}};
    for (const auto& [text, baseline] : lines)
        cv::putText(page, text, {10, baseline}, cv::FONT_HERSHEY_SIMPLEX, 1.0, cv::Scalar(255), 2, cv::LINE_8);

    const SImageDLL image = ToImage(page);
    const BlobAnalysisDLL blobs = Analysed(image);
    ASSERT_EQ(ocr.DistanceTransformRecognition(image, blobs), 1) << ocr.GetErrorCode();
    ASSERT_EQ(ocr.GetRecognitionCount(), 41);
    EXPECT_EQ(Text(ocr), L"HELLOWORLD2024Quackbrownfox789MATCH35Wave");

    // Centres: the truncated box centres of OpenCV's components, by line and
    // then left to right.
    cv::Mat labelsMat, stats, centroids;
    // The count includes the background as label 0, hence the 1 taken off below and the loop that
    // starts at 1. Connectivity 8 joins pixels that touch at a corner, as the strokes are drawn
    // with 8-connected lines.
    const int count = cv::connectedComponentsWithStats(page, labelsMat, stats, centroids, 8, CV_32S);
    ASSERT_EQ(count - 1, 41);
    struct Centre {
        int line, left, x, y;
    };
    std::vector<Centre> centres;
    for (int k = 1; k < count; ++k) {
        const int left = stats.at<int>(k, cv::CC_STAT_LEFT);
        const int top = stats.at<int>(k, cv::CC_STAT_TOP);
        // Right and bottom are the last pixels inside the box, hence the - 1: left 10 and width 5
        // give right 14 and centre 12. Integer division drops a half, as in the centres of the
        // recogniser.
        const int right = left + stats.at<int>(k, cv::CC_STAT_WIDTH) - 1;
        const int bottom = top + stats.at<int>(k, cv::CC_STAT_HEIGHT) - 1;
        // The baselines are 40, 80 and 120, so the limits 50 and 90 leave 10 pixels below a
        // baseline for strokes that reach under it.
        const int line = bottom <= 50 ? 0 : bottom <= 90 ? 1 : 2;
        centres.push_back({line, left, (left + right) / 2, (top + bottom) / 2});
    }
    std::stable_sort(centres.begin(), centres.end(), [](const Centre& a, const Centre& b) {
        return a.line != b.line ? a.line < b.line : a.left < b.left;
    });
    const PRecognition* results = ocr.GetSortResult();
    // The fixed bound of 41 stays inside both lists, because the recognition count and the
    // component count were each asserted to be 41 above.
    for (int i = 0; i < 41; ++i) {
        EXPECT_EQ(results[i].CenterX, centres[static_cast<std::size_t>(i)].x) << "result " << i;
        EXPECT_EQ(results[i].CenterY, centres[static_cast<std::size_t>(i)].y) << "result " << i;
    }
}

}  // namespace
