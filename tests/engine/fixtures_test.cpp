// Small hand-drawn pictures with hand-written label maps, and hand-computed
// features of single blobs, regions and grey sources given as record chains.

#include "blob_test_support.h"

#include <opencv2/core.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using blobtest::LabelPicture;
using blobtest::Picture;

// One row of the table below. The expected map also supplies the blob count, since its labels run
// from 1 without gaps.
struct MapFixture {
    std::string name;
    cv::Mat picture;
    int charType;
    cv::Mat expected;  // empty: no blob (10103, no record)
};

// Expected labels are numbered by the raster position of each blob's first pixel, whatever order a
// scan joins the parts in. The pictures are small enough to check by eye.
std::vector<MapFixture> MapFixtures()
{
    // Cells of equal colour meet only at their corners. With 8-connectivity both colours form one
    // blob each, and the two cross each other; with 4-connectivity every cell would stand alone.
    const cv::Mat checkerboard = Picture({"#.#.#.", ".#.#.#", "#.#.#.", ".#.#.#", "#.#.#."});
    // Mixes four grey levels, including grey 1 right beside black. The first and third pixel of
    // the top row join through the pixel diagonally between them, while the last one touches no
    // other pixel of its level.
    const cv::Mat levels = Picture({"m.m#m", "omm.#"});
    const cv::Mat rings = Picture({"#####", "#...#", "#.#.#", "#...#", "#####"});
    // A picture one pixel wide has no left or right neighbours, so each run depends on the pixel
    // above alone. Its transpose further down does the same for a single row.
    const cv::Mat column = Picture({"#", "#", "#", ".", "#", "#", ".", ".", ".", ".", "#"});
    return {
        {"AllWhiteBlackTarget", Picture({"####", "####", "####"}), 1, {}},
        {"AllBlackWhiteTarget", Picture({"....", "...."}), 6, {}},
        {"NearTargetIsNotTarget", Picture({"oooo", "oooo"}), 1, {}},
        {"UniformEveryPixel", Picture({"mmmmm", "mmmmm", "mmmmm"}), 3,
         LabelPicture({"11111", "11111", "11111"})},
        {"SinglePixelEveryPixel", Picture({"a"}), 3, LabelPicture({"1"})},
        {"CheckerboardTwoLevels", checkerboard, 3,
         LabelPicture({"121212", "212121", "121212", "212121", "121212"})},
        {"CheckerboardOneLevel", checkerboard, 2,
         LabelPicture({"1.1.1.", ".1.1.1", "1.1.1.", ".1.1.1", "1.1.1."})},
        {"UArmsMeetOnlyAtBottom", Picture({"#...#", "#...#", "#...#", "#####"}), 2,
         LabelPicture({"1...1", "1...1", "1...1", "11111"})},
        // The right arm starts after the dot, yet the U keeps number 1.
        {"DotBetweenLaterJoinedArms", Picture({"#.#.#", "#...#", "#...#", "#####"}), 2,
         LabelPicture({"1.2.1", "1...1", "1...1", "11111"})},
        {"WJoinsThreeStarts", Picture({"#...#...#", ".#.#.#.#.", "..#...#.."}), 2,
         LabelPicture({"1...1...1", ".1.1.1.1.", "..1...1.."})},
        {"DiagonalDown", Picture({"#..", ".#.", "..#"}), 2, LabelPicture({"1..", ".1.", "..1"})},
        {"DiagonalUp", Picture({"..#", ".#.", "#.."}), 2, LabelPicture({"..1", ".1.", "1.."})},
        {"DiagonalUpFromLeftEdge", Picture({".#", "#."}), 2, LabelPicture({".1", "1."})},
        // The L's bounding box starts left of the dot, its first pixel right of it.
        {"NumberedByFirstPixelNotByBoxCorner", Picture({".#..#", "....#", "....#", "#####"}), 2,
         LabelPicture({".1..2", "....2", "....2", "22222"})},
        {"SecondBlobStartsInLaterRow", Picture({"...#", "#..#", ".#.#", "#..#"}), 2,
         LabelPicture({"...1", "2..1", ".2.1", "2..1"})},
        {"RingsEveryPixel", rings, 3,
         LabelPicture({"11111", "12221", "12321", "12221", "11111"})},
        {"RingsWhite", rings, 2, LabelPicture({"11111", "1...1", "1.2.1", "1...1", "11111"})},
        {"NeutralMidGrey", levels, 5, LabelPicture({"1.1.2", ".11.."})},
        {"NeutralBlack", levels, 4, LabelPicture({".1...", "...2."})},
        {"BlackIgnoresGreyOne", levels, 1, LabelPicture({".1...", "...2."})},
        {"NeutralWhite", levels, 6, LabelPicture({"...1.", "....1"})},
        {"LevelsEveryPixel", levels, 3, LabelPicture({"12134", "51163"})},
        {"ColumnRunsEveryPixel", column, 3,
         LabelPicture({"1", "1", "1", "2", "3", "3", "4", "4", "4", "4", "5"})},
        {"ColumnRunsWhite", column, 2,
         LabelPicture({"1", "1", "1", ".", "2", "2", ".", ".", ".", ".", "3"})},
        {"RowRunsEveryPixel", column.t(), 3, LabelPicture({"11123344445"})},
    };
}

// Runs each drawing with itself as the grey source. An empty expected map selects the branch for
// pictures without blobs.
TEST(Fixtures, HandDrawnLabelMaps)
{
    for (const MapFixture& f : MapFixtures()) {
        SCOPED_TRACE(f.name);
        const SImageDLL image = blobtest::ToImage(f.picture);
        BlobAnalysisDLL analyser;
        const int returned =
            analyser.SC_BlobAnalysis(image, static_cast<unsigned char>(f.charType), image.GetParameter());
        if (f.expected.empty()) {
            // Finding nothing counts as a failure with its own code, and no result may remain
            // readable afterwards.
            EXPECT_EQ(returned, 0);
            EXPECT_EQ(analyser.GetErrorCode(), 10103);
            EXPECT_EQ(analyser.GetBlobAnalysisTime(), 0.0);
            blobtest::ExpectNoResults(analyser);
            continue;
        }
        ASSERT_EQ(returned, 1) << analyser.GetErrorCode();
        const _BLOBANALYSIS_TAG* record = analyser.GetBlobParameter();
        ASSERT_NE(record, nullptr);
        // The highest expected label equals the number of blobs; LevelsEveryPixel, for example,
        // goes up to 6.
        double highest = 0;
        cv::minMaxLoc(f.expected, nullptr, &highest);
        EXPECT_EQ(record->BlobCount, static_cast<int>(highest));
        EXPECT_EQ(blobtest::FirstDifference(blobtest::LabelMapView(*record), f.expected), "");
    }
}

// For a blob of one pixel the box centre, both mean centres and all four corners fall on the same
// point. Corners are pixel coordinates, so the right corner equals the left one and is not one
// further.
void ExpectAllCoordinates(const _BLOBBASICFEATURE_TAG& f, float x, float y)
{
    EXPECT_EQ(f.LimitCenterX, x);
    EXPECT_EQ(f.LimitCenterY, y);
    EXPECT_EQ(f.GravityCenterX, x);
    EXPECT_EQ(f.GravityCenterY, y);
    EXPECT_EQ(f.CentroidCenterX, x);
    EXPECT_EQ(f.CentroidCenterY, y);
    EXPECT_EQ(f.LeftBottomX, x);
    EXPECT_EQ(f.LeftBottomY, y);
    EXPECT_EQ(f.LeftTopX, x);
    EXPECT_EQ(f.LeftTopY, y);
    EXPECT_EQ(f.RightBottomX, x);
    EXPECT_EQ(f.RightBottomY, y);
    EXPECT_EQ(f.RightTopX, x);
    EXPECT_EQ(f.RightTopY, y);
}

TEST(Fixtures, OnePixelBlob)
{
    cv::Mat picture(12, 10, CV_8UC1, cv::Scalar(0));
    // The Mat is addressed by row and then column, so this is x = 5, y = 7. Two different values
    // reveal swapped axes.
    picture.at<unsigned char>(7, 5) = 255;
    const SImageDLL image = blobtest::ToImage(picture);
    BlobAnalysisDLL analyser;
    ASSERT_EQ(analyser.SC_BlobAnalysis(image, 2, image.GetParameter()), 1);
    ASSERT_EQ(analyser.GetBlobParameter()->BlobCount, 1);
    const _BLOBBASICFEATURE_TAG& f = analyser.GetBlobBasicFeature()[0];
    EXPECT_EQ(f.Area, 1u);
    // Width and height are the last coordinate minus the first, which makes them 0 for a single
    // pixel.
    EXPECT_EQ(f.LimitWidth, 0);
    EXPECT_EQ(f.LimitHeight, 0);
    ExpectAllCoordinates(f, 5.0f, 7.0f);
}

// Separates the two kinds of centre: the gravity centre counts pixels and still works on black
// blobs, while the grey-weighted one has a total weight of 0.
TEST(Fixtures, BlackBlobsHaveNoGreyWeight)
{
    cv::Mat picture(20, 30, CV_8UC1, cv::Scalar(255));
    picture(cv::Rect(2, 3, 5, 4)).setTo(0);    // blob 1
    picture(cv::Rect(20, 1, 3, 10)).setTo(0);  // blob 2 (first pixel in row 1)
    const SImageDLL image = blobtest::ToImage(picture);
    BlobAnalysisDLL analyser;
    ASSERT_EQ(analyser.SC_BlobAnalysis(image, 1, image.GetParameter()), 1);
    ASSERT_EQ(analyser.GetBlobParameter()->BlobCount, 2);
    const _BLOBBASICFEATURE_TAG* f = analyser.GetBlobBasicFeature();
    // Blob 1 is the one that starts higher.
    EXPECT_EQ(f[0].Area, 30u);
    // These are the columns 20 to 22, with mean 21, and the rows 1 to 10, with mean 5.5, covering
    // 3 * 10 = 30 pixels.
    EXPECT_EQ(f[0].GravityCenterX, 21.0f);
    EXPECT_EQ(f[0].GravityCenterY, 5.5f);
    EXPECT_EQ(f[1].Area, 20u);
    // Columns 2 to 6 have mean 4 and rows 3 to 6 have mean 4.5, covering 5 * 4 = 20 pixels. This
    // block lies further left but starts two rows lower, so it comes second.
    EXPECT_EQ(f[1].GravityCenterX, 4.0f);
    EXPECT_EQ(f[1].GravityCenterY, 4.5f);
    for (int b = 0; b < 2; ++b) {
        // Dividing by the grey sum would be 0 / 0 here, so -1 stands for a centre that does not
        // exist.
        EXPECT_EQ(f[b].CentroidCenterX, -1.0f) << "blob " << b + 1;
        EXPECT_EQ(f[b].CentroidCenterY, -1.0f) << "blob " << b + 1;
    }
}

TEST(Fixtures, LargeSquareAtOrigin)
{
    cv::Mat picture(280, 300, CV_8UC1, cv::Scalar(0));
    // 256 * 256 = 65536 pixels is one more than 16 bits can hold, so an area counted in 16 bits
    // would come out as 0.
    picture(cv::Rect(0, 0, 256, 256)).setTo(255);
    picture.at<unsigned char>(270, 290) = 255;  // a second, later blob
    const SImageDLL image = blobtest::ToImage(picture);
    BlobAnalysisDLL analyser;
    ASSERT_EQ(analyser.SC_BlobAnalysis(image, 2, image.GetParameter()), 1);
    ASSERT_EQ(analyser.GetBlobParameter()->BlobCount, 2);
    const _BLOBBASICFEATURE_TAG& f = analyser.GetBlobBasicFeature()[0];
    EXPECT_EQ(f.Area, 65536u);
    // Pixel coordinates run from 0 to 255, so every kind of centre lies at 255 / 2 = 127.5, while
    // the limits below are 255 and not 256.
    EXPECT_EQ(f.GravityCenterX, 127.5f);
    EXPECT_EQ(f.GravityCenterY, 127.5f);
    EXPECT_EQ(f.CentroidCenterX, 127.5f);
    EXPECT_EQ(f.CentroidCenterY, 127.5f);
    EXPECT_EQ(f.LimitCenterX, 127.5f);
    EXPECT_EQ(f.LimitCenterY, 127.5f);
    EXPECT_EQ(f.LimitWidth, 255);
    EXPECT_EQ(f.LimitHeight, 255);
    EXPECT_EQ(f.RightBottomX, 255.0f);
    EXPECT_EQ(f.RightBottomY, 255.0f);
    EXPECT_EQ(analyser.GetBlobBasicFeature()[1].Area, 1u);
}

// A region at (10, 20) of a larger picture, with target pixels right outside
// its left and top edges that must not count.
TEST(Fixtures, RegionCoordinatesAreRelativeAndOriginIsRecorded)
{
    // The white frame touches both the strip and the block drawn below. In the full picture they
    // would be one blob, so looking even one pixel beyond the window would merge them.
    cv::Mat root(100, 120, CV_8UC1, cv::Scalar(0));
    root(cv::Rect(0, 0, 120, 20)).setTo(255);   // everything above the region
    root(cv::Rect(0, 0, 10, 100)).setTo(255);   // everything left of it
    root(cv::Rect(10, 25, 4, 5)).setTo(255);    // region columns 0..3, rows 5..9
    root(cv::Rect(30, 20, 6, 1)).setTo(255);    // region row 0, columns 20..25
    root(cv::Rect(59, 50, 2, 10)).setTo(255);   // crosses the right edge (x 59 in, 60 out)
    const cv::Rect window(10, 20, 50, 40);

    const SImageDLL image = blobtest::ToImage(root);
    SROIDLL region;
    ASSERT_EQ(region.SetROIParameter(image, window.x, window.y, window.width, window.height), 1);
    BlobAnalysisDLL analyser;
    // The region's own record serves as the grey source, which gives it the region's size as the
    // analysis requires.
    ASSERT_EQ(analyser.SC_BlobAnalysis(region, 2, region.GetROIParameter()), 1)
        << analyser.GetErrorCode();

    const _BLOBANALYSIS_TAG* record = analyser.GetBlobParameter();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->OriginX, 10);
    EXPECT_EQ(record->OriginY, 20);
    EXPECT_EQ(record->Width, 50);
    EXPECT_EQ(record->Height, 40);
    // The expected partition is computed from a separate copy of the window, so pixels outside it
    // cannot influence it.
    const cv::Mat inside = root(window).clone();
    const blobtest::Expected expected = blobtest::ExpectedBlobs(inside, 2, inside);
    ASSERT_EQ(expected.blobs.size(), 3u);
    ASSERT_EQ(record->BlobCount, 3);
    EXPECT_EQ(blobtest::FirstDifference(blobtest::LabelMapView(*record), expected.labels), "");

    const _BLOBBASICFEATURE_TAG* f = analyser.GetBlobBasicFeature();
    // Blob 1: the strip on region row 0.
    EXPECT_EQ(f[0].Area, 6u);
    EXPECT_EQ(f[0].LeftTopX, 20.0f);
    EXPECT_EQ(f[0].LeftTopY, 0.0f);
    // Blob 2: the block at region column 0.
    EXPECT_EQ(f[1].Area, 20u);
    EXPECT_EQ(f[1].LeftTopX, 0.0f);
    EXPECT_EQ(f[1].LeftTopY, 5.0f);
    // Region columns 0 to 3 have mean 1.5 and rows 5 to 9 have mean 7. In coordinates of the full
    // picture this would be (11.5, 27), so the origin must not be added in.
    EXPECT_EQ(f[1].GravityCenterX, 1.5f);
    EXPECT_EQ(f[1].GravityCenterY, 7.0f);
    // Blob 3: only its column inside the region.
    EXPECT_EQ(f[2].Area, 10u);
    EXPECT_EQ(f[2].LeftTopX, 49.0f);
    EXPECT_EQ(f[2].LimitWidth, 0);
}

// The region is the only owner of the picture when it is analysed.
TEST(Fixtures, RegionOutlivesItsImage)
{
    // Declared outside the block so that it is still there when the image is destroyed at the
    // closing brace. The analysis further down then reads pixels that only the region can have
    // kept alive.
    SROIDLL region;
    {
        cv::Mat root(30, 40, CV_8UC1, cv::Scalar(0));
        root(cv::Rect(12, 9, 3, 2)).setTo(255);
        const SImageDLL image = blobtest::ToImage(root);
        ASSERT_EQ(region.SetROIParameter(image, 10, 8, 20, 10), 1);
    }
    BlobAnalysisDLL analyser;
    ASSERT_EQ(analyser.SC_BlobAnalysis(region, 2, region.GetROIParameter()), 1)
        << analyser.GetErrorCode();
    ASSERT_EQ(analyser.GetBlobParameter()->BlobCount, 1);
    const _BLOBBASICFEATURE_TAG& f = analyser.GetBlobBasicFeature()[0];
    EXPECT_EQ(f.Area, 6u);
    // The block at (12, 9) in a window starting at (10, 8) gives (2, 1). Its columns 2 to 4 and
    // rows 1 to 2 put the centre at (3, 1.5).
    EXPECT_EQ(f.LeftTopX, 2.0f);
    EXPECT_EQ(f.LeftTopY, 1.0f);
    EXPECT_EQ(f.CentroidCenterX, 3.0f);
    EXPECT_EQ(f.CentroidCenterY, 1.5f);
}

// Grey values from a three-level chain: root record over a buffer, a child
// at (5, 4) and a grandchild at (7, 3) inside the child.
TEST(Fixtures, GreySourceAsThreeLevelChain)
{
    constexpr int kRootW = 64;
    constexpr int kRootH = 48;
    // The fixed seed gives the same noise in every run, so a failure can be repeated. The upper
    // bound of a uniform fill is exclusive, so 256 lets grey 255 occur.
    cv::RNG rng(20240611);
    cv::Mat greyRoot(kRootH, kRootW, CV_8UC1);
    rng.fill(greyRoot, cv::RNG::UNIFORM, 0, 256);

    // All three records carry the data pointer of the whole buffer, and the position comes only
    // from adding up the offsets: 5 + 7 = 12 across and 4 + 3 = 7 down, which is the window cut
    // out below.
    _IMAGE_ROI_TAG root{greyRoot.data, nullptr, 0, 0, kRootW, kRootH};
    _IMAGE_ROI_TAG child{greyRoot.data, &root, 5, 4, 40, 30};
    _IMAGE_ROI_TAG grandchild{greyRoot.data, &child, 7, 3, 20, 15};
    const cv::Mat greyWindow = greyRoot(cv::Rect(12, 7, 20, 15)).clone();
    // Proves that the hand-built chain leads to the intended pixels before the analyser is judged
    // by it.
    ASSERT_EQ(blobtest::FirstDifference(blobtest::Resolve(grandchild), greyWindow), "");

    // The analysed pixels: a 20x15 region of another picture, with three blobs.
    cv::Mat pictureRoot(30, 40, CV_8UC1, cv::Scalar(0));
    const cv::Rect window(9, 6, 20, 15);
    // This Mat is a view, so the three blobs drawn through it land in the larger picture. They
    // have to be drawn before that picture is copied into the image.
    cv::Mat picture = pictureRoot(window);
    picture(cv::Rect(0, 0, 6, 4)).setTo(255);
    picture(cv::Rect(10, 2, 9, 3)).setTo(255);
    picture(cv::Rect(3, 8, 15, 7)).setTo(255);
    const SImageDLL image = blobtest::ToImage(pictureRoot);
    SROIDLL region;
    ASSERT_EQ(region.SetROIParameter(image, window.x, window.y, window.width, window.height), 1);

    BlobAnalysisDLL analyser;
    // The pixel window starts at (9, 6) and the grey window at (12, 7) in another buffer. Only
    // their sizes have to agree, and the pixels are paired by position within the window.
    ASSERT_EQ(analyser.SC_BlobAnalysis(region, 2, &grandchild), 1) << analyser.GetErrorCode();
    const blobtest::Expected expected = blobtest::ExpectedBlobs(picture.clone(), 2, greyWindow);
    ASSERT_EQ(expected.blobs.size(), 3u);
    ASSERT_EQ(analyser.GetBlobParameter()->BlobCount, 3);
    // The origin is that of the analysed region; the offsets of the grey chain do not enter into
    // it.
    EXPECT_EQ(analyser.GetBlobParameter()->OriginX, 9);
    EXPECT_EQ(analyser.GetBlobParameter()->OriginY, 6);
    for (int b = 0; b < 3; ++b) {
        SCOPED_TRACE(b + 1);
        const blobtest::ExpectedBlob& e = expected.blobs[b];
        // Guards the divisions below, because a blob over purely black grey values has no weighted
        // centre.
        ASSERT_NE(e.sumG, 0u);
        const _BLOBBASICFEATURE_TAG& f = analyser.GetBlobBasicFeature()[b];
        // The comparison is exact, so the expected value is divided in double and rounded to float
        // once. As an example, grey 10 at x = 3 and grey 30 at x = 4 give (30 + 120) / 40 = 3.75,
        // pulled towards the brighter pixel.
        EXPECT_EQ(f.CentroidCenterX,
                  static_cast<float>(static_cast<double>(e.sumXG) / static_cast<double>(e.sumG)));
        EXPECT_EQ(f.CentroidCenterY,
                  static_cast<float>(static_cast<double>(e.sumYG) / static_cast<double>(e.sumG)));
    }
}

}  // namespace
