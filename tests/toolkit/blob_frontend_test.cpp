// qCBlob: blob analysis of qCImage pictures through the engine. Expected
// results come from the engine run on an equivalent picture prepared with
// OpenCV (grey conversion, crop) and from OpenCV's own blob counts.

#include "qCBlob.h"
#include "picture_support.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// A front-end owns its engine's results: copying one would share or free
// them twice.
static_assert(!std::is_copy_constructible_v<qCBlob>);
static_assert(!std::is_copy_assignable_v<qCBlob>);

constexpr unsigned char kBlack = 1;     // char type: blobs of grey 0
constexpr unsigned char kWhite = 2;     // char type: blobs of grey 255
constexpr unsigned char kAllGreys = 3;  // char type: every pixel, blobs of equal grey

// Filled white rectangles on black: four separate blobs.
cv::Mat FourBlobs()
{
    cv::Mat m(30, 40, CV_8UC1, cv::Scalar(0));
    m(cv::Rect(2, 2, 5, 4)).setTo(255);
    m(cv::Rect(10, 3, 8, 8)).setTo(255);
    m(cv::Rect(25, 15, 10, 3)).setTo(255);
    m(cv::Rect(3, 20, 2, 9)).setTo(255);
    return m;
}

// Noise of 0 and 255 (about a third white): many blobs of every shape.
cv::Mat Noise(int width, int height, unsigned seed)
{
    cv::Mat r(height, width, CV_32F);
    cv::RNG rng(seed);
    rng.fill(r, cv::RNG::UNIFORM, 0.0, 1.0);
    cv::Mat m = r < 0.35;
    return m;
}

int OpenCvBlobCount(const cv::Mat& binary)
{
    cv::Mat labels;
    return cv::connectedComponents(binary, labels, 8, CV_32S) - 1;
}

// Everything an analysis produced, copied out.
struct Result {
    _BLOBANALYSIS_TAG tag{};
    cv::Mat map;  // CV_16U
    std::vector<_BLOBBASICFEATURE_TAG> basic;
};

Result Read(qCBlob& blob)
{
    Result r;
    const _BLOBANALYSIS_TAG* tag = blob.GetBlobParameter();
    if (tag == nullptr)
        return r;
    r.tag = *tag;
    r.map = cv::Mat(tag->Height, tag->Width, CV_16U, tag->LabelMap).clone();
    const _BLOBBASICFEATURE_TAG* basic = blob.GetBlobBasicFeature();
    if (basic != nullptr)
        r.basic.assign(basic, basic + tag->BlobCount);
    return r;
}

// Label maps and every basic feature equal (bit for bit: same input pixels
// must give the same numbers).
void ExpectSameBlobs(const Result& actual, const Result& expected)
{
    EXPECT_EQ(actual.tag.Width, expected.tag.Width);
    EXPECT_EQ(actual.tag.Height, expected.tag.Height);
    ASSERT_EQ(actual.tag.BlobCount, expected.tag.BlobCount);
    ASSERT_EQ(actual.map.size(), expected.map.size());
    EXPECT_EQ(cv::norm(actual.map, expected.map, cv::NORM_INF), 0) << "label maps differ";
    ASSERT_EQ(actual.basic.size(), expected.basic.size());
    for (std::size_t i = 0; i < actual.basic.size(); ++i)
        EXPECT_EQ(std::memcmp(&actual.basic[i], &expected.basic[i], sizeof actual.basic[i]), 0)
            << "basic features of blob " << i + 1;
}

// ---------------------------------------------------------------------------

TEST(qCBlob, NullOrBlankPictureIsRefusedAndThePreviousAnalysisStays)
{
    const cv::Mat pixels = FourBlobs();
    auto picture = MakePicture(pixels);
    ASSERT_TRUE(picture);
    qCImage blank;

    struct Case {
        const char* name;
        qCImage* picture;
    };
    const Case cases[] = {{"null", nullptr}, {"blank", &blank}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qCBlob blob;
        ASSERT_EQ(blob.DoBlobAnalysis(picture.get(), kWhite), 1);
        const _BLOBANALYSIS_TAG* record = blob.GetBlobParameter();
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->BlobCount, OpenCvBlobCount(pixels));
        const Result before = Read(blob);

        EXPECT_EQ(blob.DoBlobAnalysis(c.picture, kWhite), 0);
        EXPECT_EQ(blob.ErrorCode, 144);
        EXPECT_EQ(blob.GetErrorCode(), 144);
        EXPECT_EQ(blob.GetBlobParameter(), record);
        ExpectSameBlobs(Read(blob), before);
    }
}

// The front-end's own refusal stays visible through GetErrorCode until an
// operation that sets the engine's code; the public ErrorCode keeps 144.
TEST(qCBlob, ErrorCodeAfterARefusalUntilTheEngineSetsItsCode)
{
    auto white = MakePicture(FourBlobs());
    auto black = MakePicture(cv::Mat(8, 8, CV_8UC1, cv::Scalar(0)));
    ASSERT_TRUE(white && black);

    struct Case {
        const char* name;
        int (*after)(qCBlob&, qCImage& white, qCImage& black);
        int expectedCode;
    };
    const Case cases[] = {
        {"nothing", [](qCBlob&, qCImage&, qCImage&) { return 0; }, 144},
        {"every getter",
         [](qCBlob& b, qCImage&, qCImage&) {
             (void)b.GetBlobParameter();
             (void)b.GetSelectBlobParameter();
             (void)b.GetBlobBasicFeature();
             (void)b.GetSelectBlobBasicFeature();
             (void)b.GetBlobAdvancedFeature();
             (void)b.GetSelectBlobAdvancedFeature();
             (void)b.GetBlobConvexHull();
             (void)b.GetSelectBlobConvexHull();
             (void)b.GetBlobAnalysisTime();
             return 0;
         },
         144},
        {"a successful analysis",
         [](qCBlob& b, qCImage& w, qCImage&) { return b.DoBlobAnalysis(&w, kWhite); }, 0},
        {"an analysis that finds no blob",
         [](qCBlob& b, qCImage&, qCImage& k) { return b.DoBlobAnalysis(&k, kWhite); },
         VeyraError::NoBlob},
        {"CleanBuffer", [](qCBlob& b, qCImage&, qCImage&) { return b.CleanBuffer(); }, 0},
        {"CleanSelectBuffer",
         [](qCBlob& b, qCImage&, qCImage&) { return b.CleanSelectBuffer(); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qCBlob blob;
        ASSERT_EQ(blob.DoBlobAnalysis(white.get(), kWhite), 1);
        ASSERT_EQ(blob.GetErrorCode(), 0);
        ASSERT_EQ(blob.DoBlobAnalysis(nullptr, kWhite), 0);
        c.after(blob, *white, *black);
        EXPECT_EQ(blob.GetErrorCode(), c.expectedCode);
        EXPECT_EQ(blob.ErrorCode, 144);
    }

    qCBlob fresh;
    EXPECT_EQ(fresh.ErrorCode, 0);
    EXPECT_EQ(fresh.GetErrorCode(), 0);
    EXPECT_EQ(fresh.GetBlobParameter(), nullptr);
}

// Two colours with equal blue and equal channel mean but different weighted
// grey sit side by side: only the weighted grey keeps them apart.
TEST(qCBlob, ColourPictureGivesTheResultsOfItsOpenCvGrey)
{
    const cv::Scalar palette[] = {{10, 200, 30}, {10, 30, 200}, {255, 255, 255}, {0, 0, 0}};
    cv::Mat colour(32, 48, CV_8UC3);
    cv::RNG rng(17);
    for (int y = 0; y < colour.rows; y += 4)
        for (int x = 0; x < colour.cols; x += 4)
            colour(cv::Rect(x, y, 4, 4)).setTo(palette[rng.uniform(0, 4)]);
    colour(cv::Rect(0, 0, 4, 4)).setTo(palette[0]);
    colour(cv::Rect(4, 0, 4, 4)).setTo(palette[1]);
    cv::Mat grey;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    ASSERT_NE(grey.at<unsigned char>(0, 0), grey.at<unsigned char>(0, 4));

    for (unsigned char charType : {kAllGreys, kWhite, kBlack}) {
        SCOPED_TRACE("char type " + std::to_string(charType));
        auto colourPicture = MakePicture(colour);
        auto greyPicture = MakePicture(grey);
        ASSERT_TRUE(colourPicture && greyPicture);
        qCBlob fromColour, fromGrey;
        ASSERT_EQ(fromGrey.DoBlobAnalysis(greyPicture.get(), charType), 1);
        ASSERT_EQ(fromColour.DoBlobAnalysis(colourPicture.get(), charType), 1);
        ExpectSameBlobs(Read(fromColour), Read(fromGrey));
    }
}

// The picture's region is analysed as if it were the whole picture, with
// its position in the record, and stays set on the picture.
TEST(qCBlob, RegionIsAnalysedLikeItsCrop)
{
    const cv::Mat pixels = Noise(64, 80, 23);
    const cv::Rect rect(10, 20, 30, 40);
    const cv::Mat crop = pixels(rect).clone();

    for (unsigned char charType : {kWhite, kAllGreys}) {
        SCOPED_TRACE("char type " + std::to_string(charType));
        auto picture = MakePicture(pixels);
        auto cropPicture = MakePicture(crop);
        ASSERT_TRUE(picture && cropPicture);
        ASSERT_EQ(picture->SetROI(rect.x, rect.y, rect.width, rect.height), 1);

        qCBlob ofRegion, ofCrop;
        ASSERT_EQ(ofCrop.DoBlobAnalysis(cropPicture.get(), charType), 1);
        ASSERT_EQ(ofRegion.DoBlobAnalysis(picture.get(), charType), 1);
        const Result region = Read(ofRegion);
        EXPECT_EQ(region.tag.OriginX, 10);
        EXPECT_EQ(region.tag.OriginY, 20);
        EXPECT_EQ(region.tag.Width, 30);
        EXPECT_EQ(region.tag.Height, 40);
        ExpectSameBlobs(region, Read(ofCrop));
        if (charType == kWhite) {
            EXPECT_EQ(region.tag.BlobCount, OpenCvBlobCount(crop));
        }

        EXPECT_EQ(picture->ROIActive, 1);
        const tag_REC kept = picture->GetROI();
        EXPECT_EQ(cv::Rect(kept.x, kept.y, kept.width, kept.height), rect);
    }
}

// Run under the sanitizer build, the leak checker proves that destroying an
// analysed front-end frees its results. A copy of its analyser taken
// before keeps its own share of them.
TEST(qCBlob, DestroyingFreesItsResultsAndLeavesACopyReadable)
{
    const cv::Mat pixels = Noise(50, 40, 29);
    auto picture = MakePicture(pixels);
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->SetROI(5, 5, 30, 20), 1);

    {
        auto blob = std::make_unique<qCBlob>();
        ASSERT_EQ(blob->DoBlobAnalysis(picture.get(), kWhite), 1);
    }

    auto blob = std::make_unique<qCBlob>();
    ASSERT_EQ(blob->DoBlobAnalysis(picture.get(), kWhite), 1);
    const Result expected = Read(*blob);
    ::BlobAnalysisDLL copy = blob->BlobAnalysisDLL;
    blob.reset();
    const _BLOBANALYSIS_TAG* tag = copy.GetBlobParameter();
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->BlobCount, expected.tag.BlobCount);
    const cv::Mat map(tag->Height, tag->Width, CV_16U, tag->LabelMap);
    EXPECT_EQ(cv::norm(map, expected.map, cv::NORM_INF), 0);
}

}  // namespace
