// Advanced blob features and convex hulls: second moments, ellipse measures
// and grey statistics against OpenCV (cv::moments, cv::eigen, cv::minMaxLoc,
// cv::norm), hand-computed fixtures, hulls against a literal box walk of the
// four-chain hull and against cv::convexHull, flags, checks and copy-on-write.

#include "blob_test_support.h"

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

// The float literal widens to about 3.1415999, some 7e-6 above CV_PI. Fixtures with a zero angle
// tolerance rely on this exact value, since halving it is exact in binary and so kPi / 2 can equal
// a float record bit for bit.
constexpr double kPi = 3.1416f;  // the angle constant of the records
constexpr int kAll = BlobFeature::AllFeatures;
constexpr int kHull = BlobFeature::ConvexHull;

using blobtest::Picture;

// ---------------------------------------------------------------------------
// Helpers

// Analyses the blobs of grey 255 of `picture` with `grey` as grey source.
// Both containers stay alive in the struct.
struct Scene {
    cv::Mat picture;
    cv::Mat grey;
    SImageDLL image;
    SImageDLL greyImage;
    BlobAnalysisDLL analyser;

    // Non-fatal EXPECT is used because a gtest ASSERT returns from the function and cannot be used
    // in a constructor. A failed analysis is therefore reported but the Scene still exists, so
    // tests that depend on the records check them again.
    Scene(cv::Mat pictureIn, cv::Mat greyIn) : picture(std::move(pictureIn)), grey(std::move(greyIn))
    {
        image = blobtest::ToImage(picture);
        greyImage = blobtest::ToImage(grey);
        EXPECT_EQ(analyser.SC_BlobAnalysis(image, 2, greyImage.GetParameter()), 1)
            << analyser.GetErrorCode();
    }
    // The picture doubles as its own grey source, so each pixel of a blob has grey 255. Passing
    // the same cv::Mat twice copies only headers; the pixels are shared.
    explicit Scene(const cv::Mat& pictureIn) : Scene(pictureIn, pictureIn) {}

    _IMAGE_ROI_TAG* Grey() const { return greyImage.GetParameter(); }
};

// Per-label bounding boxes of a CV_16U label map, found independently of the
// engine's records.
std::vector<cv::Rect> Boxes(const cv::Mat& labels, int count)
{
    // Entry 0 stands for the background and stays unused, so a label indexes the vectors directly.
    // The starting values INT_MAX and -1 make the first pixel of a label set all four bounds.
    std::vector<int> x0(count + 1, INT_MAX), x1(count + 1, -1), y0(count + 1, INT_MAX), y1(count + 1, -1);
    for (int y = 0; y < labels.rows; ++y)
        for (int x = 0; x < labels.cols; ++x) {
            // Labels above count are skipped because they would index past the end of the vectors.
            const int l = labels.at<unsigned short>(y, x);
            if (l == 0 || l > count)
                continue;
            x0[l] = std::min(x0[l], x);
            x1[l] = std::max(x1[l], x);
            y0[l] = std::min(y0[l], y);
            y1[l] = std::max(y1[l], y);
        }
    std::vector<cv::Rect> boxes(count + 1);
    // Bounds are inclusive, hence the + 1: columns 2 to 6 give a width of 5. A label without
    // pixels still has x1 == -1 and becomes an empty rectangle.
    for (int l = 1; l <= count; ++l)
        boxes[l] = x1[l] < 0 ? cv::Rect() : cv::Rect(x0[l], y0[l], x1[l] - x0[l] + 1, y1[l] - y0[l] + 1);
    return boxes;
}

// What OpenCV says about one blob.
struct Oracle {
    double area = 0;
    // sigmaX is the spread down the rows and sigmaY the spread along them, as in the engine's
    // records. A horizontal line of five pixels has sigmaX 0 and sigmaY 2.
    double sigmaX = 0, sigmaY = 0, sigmaXY = 0;  // mu02, mu20, mu11 over m00
    double major = 0, minor = 0;                 // eigenvalues of the covariance
    double angle = 0;                            // 0.5 atan2(2 mu11, mu20 - mu02) in [0, pi)
    double greyMin = 0, greyMax = 0, greySum = 0, greySumSq = 0;
};

// Works on the crop `box` only. That changes nothing in the results, because central moments do
// not depend on the origin and the grey calls are masked. The box must hold at least one pixel of
// the label, since the moments are divided by m00.
Oracle OracleOf(const cv::Mat& labels, int label, const cv::Rect& box, const cv::Mat& grey)
{
    const cv::Mat mask = labels(box) == label;
    // The comparison above yields 0 or 255. The binary flag counts a nonzero pixel as 1, so m00 is
    // the pixel count and not 255 times it.
    const cv::Moments m = cv::moments(mask, true);
    Oracle o;
    o.area = m.m00;
    o.sigmaX = m.mu02 / m.m00;
    o.sigmaY = m.mu20 / m.m00;
    o.sigmaXY = m.mu11 / m.m00;
    // The matrix is in x, y order, so sigmaY (mu20) comes first. cv::eigen returns the eigenvalues
    // in descending order, which is why entry 0 below is the major one.
    const cv::Matx22d cov(o.sigmaY, o.sigmaXY, o.sigmaXY, o.sigmaX);
    cv::Mat values;
    cv::eigen(cov, values);
    o.major = values.at<double>(0);
    o.minor = values.at<double>(1);
    // Half of atan2 lies in (-pi/2, pi/2], so negative results are moved up by pi to describe the
    // same axis in [0, pi). For an anti-diagonal, mu11 < 0 and mu20 == mu02 give -pi/2, halved to
    // -pi/4, then 3pi/4.
    o.angle = 0.5 * std::atan2(2.0 * m.mu11, m.mu20 - m.mu02);
    if (o.angle < 0)
        o.angle += CV_PI;
    cv::minMaxLoc(grey(box), &o.greyMin, &o.greyMax, nullptr, nullptr, mask);
    // Grey values are non-negative, so the masked L1 norm is their plain sum and the squared L2
    // norm is the sum of their squares.
    o.greySum = cv::norm(grey(box), cv::NORM_L1, mask);
    o.greySumSq = cv::norm(grey(box), cv::NORM_L2SQR, mask);
    return o;
}

double AngleDistance(double a, double b)
{
    double d = std::fmod(std::fabs(a - b), CV_PI);
    return std::min(d, CV_PI - d);
}

// Checks every advanced field of every blob of a set against OpenCV.
void ExpectMatchesOpenCv(const _BLOBANALYSIS_TAG& record, const _BLOBADVANCEDFEATURE_TAG* adv,
                         const cv::Mat& grey)
{
    // A fatal assertion leaves only this helper, not the calling test, so the caller carries on
    // after a failure here.
    ASSERT_NE(adv, nullptr);
    const cv::Mat labels = blobtest::LabelMapView(record);
    const std::vector<cv::Rect> boxes = Boxes(labels, record.BlobCount);
    for (int n = 1; n <= record.BlobCount; ++n) {
        SCOPED_TRACE("blob " + std::to_string(n));
        const Oracle o = OracleOf(labels, n, boxes[n], grey);
        // Labels count from 1 while the records are stored from 0, so blob n is adv[n - 1].
        const _BLOBADVANCEDFEATURE_TAG& a = adv[n - 1];
        // Float records carry a relative rounding error, so the tolerance grows with the total
        // spread: a sum of 100 allows 1e-4. The floor of 1 keeps it from vanishing for one-pixel
        // blobs, whose spreads are 0.
        const double scale = std::max(1.0, o.sigmaX + o.sigmaY);
        const double tol = 1e-6 * scale;
        EXPECT_NEAR(a.SigmaX, o.sigmaX, tol);
        EXPECT_NEAR(a.SigmaY, o.sigmaY, tol);
        EXPECT_NEAR(a.SigmaXY, o.sigmaXY, tol);
        EXPECT_NEAR(a.SigmaXX, o.major, tol);
        EXPECT_NEAR(a.SigmaYY, o.minor, tol);
        EXPECT_GE(a.SigmaYY, 0.0f);
        // The full axis length is four times the square root of the eigenvalue. For a major value
        // of 2 the width is about 5.657; its square is 32, and 32 / 16 gives 2 back. Squaring
        // doubles the relative rounding error, hence twice the tolerance.
        EXPECT_NEAR(a.EllipseWidth * a.EllipseWidth / 16.0, o.major, 2 * tol);
        EXPECT_NEAR(a.EllipseHeight * a.EllipseHeight / 16.0, o.minor, 2 * tol);
        // The axis is only defined when the two spreads differ.
        if (o.major - o.minor > 1e-2 * scale) {
            // The distance is taken modulo pi so that an axis reported just above 0 matches one
            // just below pi. The 1e-4 also covers the small gap between kPi and CV_PI.
            EXPECT_LT(AngleDistance(a.EllipseAngle, o.angle), 1e-4)
                << a.EllipseAngle << " vs " << o.angle;
        }
        EXPECT_GE(a.EllipseAngle, 0.0f);
        EXPECT_LT(a.EllipseAngle, kPi);
        EXPECT_EQ(a.PixelGrayMin, o.greyMin);
        EXPECT_EQ(a.PixelGrayMax, o.greyMax);
        // Compared without tolerance: both sides are whole numbers, and a double holds integers
        // exactly up to 2^53.
        EXPECT_EQ(static_cast<double>(a.SumPixelGray), o.greySum);
        EXPECT_EQ(static_cast<double>(a.SumPixelGraySquare), o.greySumSq);
        EXPECT_NEAR(a.PixelGrayAverage, o.greySum / o.area, 1e-6 * (o.greySum / o.area) + 1e-6);
        // Stops after the first bad blob, so that one fault does not print a message for hundreds
        // of blobs. HasFailure looks at the whole running test, so an earlier failure also ends
        // this loop after one blob.
        if (::testing::Test::HasFailure())
            return;
    }
}

// Random blobs: rotated filled ellipses, polygons, a patch of noise (irregular
// blobs with holes), thin lines, and shapes cut by each border.
cv::Mat RandomBlobs(cv::Size size, std::uint64_t seed)
{
    // The seed fixes the whole picture. All shapes draw from this one generator in turn, so
    // adding, removing or moving a draw changes each shape after it, and with it what the tests
    // that use the seed cover.
    cv::RNG rng(seed);
    cv::Mat picture(size, CV_8UC1, cv::Scalar(0));
    const int w = size.width;
    const int h = size.height;
    for (int i = 0; i < 6; ++i) {
        const cv::Point centre(rng.uniform(0, w), rng.uniform(0, h));
        // Integer uniform excludes its upper bound, so the size must leave room between 1 and w /
        // 6 or h / 6. The smallest size used in these tests, 60 x 40, gives half axes of 1 to 9
        // and 1 to 5.
        const cv::Size axes(rng.uniform(1, w / 6), rng.uniform(1, h / 6));
        cv::ellipse(picture, centre, axes, rng.uniform(0.0, 180.0), 0, 360, cv::Scalar(255), cv::FILLED,
                    cv::LINE_8);
    }
    for (int i = 0; i < 4; ++i) {
        std::vector<cv::Point> poly;
        const cv::Point base(rng.uniform(0, w), rng.uniform(0, h));
        const int corners = rng.uniform(3, 7);
        // Corners are scattered around the base in random order, so a polygon may cross itself and
        // may reach outside the picture, where drawing clips it.
        for (int k = 0; k < corners; ++k)
            poly.emplace_back(base.x + rng.uniform(-w / 8, w / 8), base.y + rng.uniform(-h / 8, h / 8));
        cv::fillPoly(picture, std::vector<std::vector<cv::Point>>{poly}, cv::Scalar(255), cv::LINE_8);
    }
    for (int i = 0; i < 3; ++i)
        cv::line(picture, {rng.uniform(0, w), rng.uniform(0, h)}, {rng.uniform(0, w), rng.uniform(0, h)},
                 cv::Scalar(255), 1, cv::LINE_8);
    // Shapes cut by the four borders.
    cv::circle(picture, {w - 1, rng.uniform(0, h)}, rng.uniform(2, h / 5), cv::Scalar(255), cv::FILLED);
    cv::circle(picture, {rng.uniform(0, w), h - 1}, rng.uniform(2, h / 5), cv::Scalar(255), cv::FILLED);
    cv::circle(picture, {0, rng.uniform(0, h)}, rng.uniform(2, h / 5), cv::Scalar(255), cv::FILLED);
    // A run lying directly on the top row, where a pixel has no neighbour above.
    picture.row(0).colRange(w / 3, w / 2).setTo(255);
    // The two right-hand corner pixels are always set, so labels and hull edges are also exercised
    // where a pixel has no right neighbour.
    picture.at<unsigned char>(h - 1, w - 1) = 255;
    picture.at<unsigned char>(0, w - 1) = 255;
    // Noise patch.
    const cv::Rect patch(rng.uniform(0, w / 2), rng.uniform(0, h / 2), w / 4, h / 4);
    cv::Mat noise(patch.size(), CV_32F);
    rng.fill(noise, cv::RNG::UNIFORM, 0.0, 1.0);
    // About 45 percent of the patch becomes 255. Using the dots as both source and mask sets
    // pixels but never clears any, so shapes already drawn under the patch survive.
    cv::Mat dots = noise < 0.45;
    dots.copyTo(picture(patch), dots);
    return picture;
}

// The xor gives this generator a different state from the one RandomBlobs starts with, so the same
// seed can be passed to both without the grey values following the draws that placed the shapes.
cv::Mat RandomGrey(cv::Size size, std::uint64_t seed)
{
    cv::RNG rng(seed ^ 0x9e3779b97f4a7c15ULL);
    cv::Mat grey(size, CV_8UC1);
    // The upper bound 256 is excluded, so the full range 0 to 255 occurs.
    rng.fill(grey, cv::RNG::UNIFORM, 0, 256);
    return grey;
}

// One reproducible picture. The name appears in the failure trace, and the hull test adds 100 to
// the seed to get other shapes at the same sizes.
struct RandomCase {
    const char* name;
    cv::Size size;
    std::uint64_t seed;
};

// Multi-stripe sizes are included so that blobs cross the stripes of the pass.
const RandomCase kRandomCases[] = {
    {"small", {97, 61}, 1},
    {"wide", {400, 90}, 2},
    {"tall", {70, 380}, 3},
    {"stripes", {640, 480}, 4},
    {"stripesAgain", {700, 520}, 5},
};

// ---------------------------------------------------------------------------
// The four-chain hull walked over the box pixel by pixel, each chain scanning
// its rows for edge pixels: the independent oracle of the engine's version,
// which takes its candidates from per-row extremes.

std::vector<cv::Point> LiteralHull(const cv::Mat& labels, int n, const _BLOBBASICFEATURE_TAG& b)
{
    const int W = labels.cols;
    // The inclusive box comes from the basic records, with the corners read as unsigned 16-bit
    // values. Only pixels inside this box are visited, so the walk depends on the basic features
    // being right.
    const int minX = static_cast<unsigned short>(b.LeftBottomX);
    const int maxX = static_cast<unsigned short>(b.RightBottomX);
    const int minY = static_cast<unsigned short>(b.LeftTopY);
    const int maxY = static_cast<unsigned short>(b.LeftBottomY);
    const auto is = [&](int x, int y) { return labels.at<unsigned short>(y, x) == n; };

    // One raster scan of the box; a later pixel wins a tie.
    cv::Point T(-1, INT_MAX), B(-1, -1), R(-1, -1), L(INT_MAX, -1);
    // The ties decide where the chains start. T ends as the rightmost pixel of the top row, B as
    // the rightmost of the bottom row, R as the lowest pixel of the last column and L as the
    // lowest of the first. For a rectangle over columns 2 to 6 and rows 3 to 5, T is (6,3), R and
    // B are both (6,5) and L is (2,5).
    for (int y = minY; y <= maxY; ++y)
        for (int x = minX; x <= maxX; ++x) {
            if (!is(x, y))
                continue;
            if (y <= T.y)
                T = {x, y};
            if (y >= B.y)
                B = {x, y};
            if (x >= R.x)
                R = {x, y};
            if (x <= L.x)
                L = {x, y};
        }

    // The hull is a stack whose height is `count`, not the vector size. Popping only lowers count,
    // so entries at or beyond it are stale until they are overwritten.
    std::vector<int> hx{T.x}, hy{T.y};
    int count = 1;
    // Appends when index is one past the stored entries and overwrites otherwise. Callers pass at
    // most count, which never exceeds the vector size.
    const auto put = [&](int index, cv::Point p) {
        if (index == static_cast<int>(hx.size())) {
            hx.push_back(p.x);
            hy.push_back(p.y);
        } else {
            hx[index] = p.x;
            hy[index] = p.y;
        }
    };
    // Offers P to the chain that starts at stack entry s. Vertices that would no longer bulge
    // outwards are popped first, then P goes on top. Entry s itself is never popped, because the
    // tests look at entry k + 1 with k >= s.
    const auto add = [&](cv::Point P, int chain, int s) {
        if (P.x == hx[s] && P.y == hy[s])
            return;
        // Only the chain's start is on the stack, so there is no vertex between it and P to test.
        if (count < s + 2) {
            put(count, P);
            ++count;
            return;
        }
        int pops = 0;
        // Each step asks whether vertex k + 1 lies outside the line from vertex k to P. If P
        // repeats the top vertex, that copy is popped and put back, so repeated candidates add
        // nothing.
        for (int k = count - 2; k >= s; --k) {
            float dx = static_cast<float>(P.x - hx[k]);
            float dy = static_cast<float>(P.y - hy[k]);
            // Chains 3 and 4 walk upwards and give a negative dy. Flipping both signs makes the
            // line point down in each case, so the sign of cross means the same side for all four
            // chains.
            if (dy < 0) {
                dx = -dx;
                dy = -dy;
            }
            // On a vertical line comparing x is enough. In a right-hand column (6,3), (6,4),
            // (6,5), the middle vertex has the same x as P and is popped, leaving (6,3) and (6,5).
            if (dx == 0) {
                if (chain <= 2 ? hx[k + 1] <= P.x : P.x <= hx[k + 1])
                    ++pops;
                continue;
            }
            // Equals (Q.x - P.x) * dy - (Q.y - P.y) * dx for Q = vertex k + 1: positive when Q
            // lies to the right of the line, negative to the left, zero on it. On a diagonal with
            // (2,2) at k, (3,3) at k + 1 and P = (4,4), it is 0.
            const float cross = (hx[k + 1] * dy - hy[k + 1] * dx) - (P.x * dy - P.y * dx);
            // Chains 1 and 2 follow the right side and keep vertices strictly to the right; chains
            // 3 and 4 keep those strictly to the left. A collinear vertex fails the strict test
            // and is popped. The first vertex that stays ends the search.
            if (chain <= 2 ? cross > 0 : cross < 0)
                break;
            ++pops;
        }
        put(count - pops, P);
        count = count - pops + 1;
    };

    // Shared by both edge scanners and kept from row to row. A row without an edge pixel in its
    // column range leaves it as it was, so the previous candidate is offered again.
    cv::Point candidate = T;
    // Later hits overwrite earlier ones, so the result is the rightmost end of a run within the
    // range. The last image column counts as an end, which also keeps the x + 1 lookup inside the
    // map.
    const auto rightEdge = [&](int y, int from, int to) {
        for (int x = from; x <= to; ++x)
            if (is(x, y) && (x == W - 1 || !is(x + 1, y)))
                candidate = {x, y};
    };
    // Mirror of rightEdge: it walks leftwards and ends with the leftmost start of a run. Column 0
    // counts as a start, so x - 1 is never read there.
    const auto leftEdge = [&](int y, int from, int to) {
        for (int x = from; x >= to; --x)
            if (is(x, y) && (x == 0 || !is(x - 1, y)))
                candidate = {x, y};
    };
    // The four chains go down the right side from T to R to B, then up the left side from B to L
    // to T. Each scans only the columns between its two end points.
    int s = 0;
    for (int y = T.y; y <= R.y; ++y) {
        rightEdge(y, T.x, R.x);
        add(candidate, 1, s);
    }
    // The last vertex of one chain is the start of the next. Fixing s here keeps the next chain
    // from popping vertices that the previous one settled, even where both ends coincide and the
    // chain adds nothing.
    s = count - 1;
    for (int y = R.y; y <= B.y; ++y) {
        rightEdge(y, B.x, R.x);
        add(candidate, 2, s);
    }
    s = count - 1;
    for (int y = B.y; y >= L.y; --y) {
        leftEdge(y, B.x, L.x);
        add(candidate, 3, s);
    }
    // The last chain ends on the left end of the top row. If the top row is a single pixel, that
    // is T again and the hull closes with a copy of vertex 0; for a wider top row it is a new
    // vertex.
    s = count - 1;
    for (int y = L.y; y >= T.y; --y) {
        leftEdge(y, T.x, L.x);
        add(candidate, 4, s);
    }
    std::vector<cv::Point> hull;
    for (int i = 0; i < count; ++i)
        hull.emplace_back(hx[i], hy[i]);
    return hull;
}

// Reads the stored vertices in their own order, including any closing copy of the first one. The
// index counts from 0, so label n is index n - 1.
std::vector<cv::Point> HullOf(const _CONVEXHULL_TAG& hulls, int index)
{
    std::vector<cv::Point> out;
    for (int v = 0; v < hulls.HullCount[index]; ++v)
        out.emplace_back(hulls.HullX[index][v], hulls.HullY[index][v]);
    return out;
}

// Renders vertices as text such as (5,0)(8,3), so a failed comparison shows both hulls in full.
std::string Text(const std::vector<cv::Point>& points)
{
    std::string s;
    for (const cv::Point& p : points)
        s += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
    return s;
}

// Vertex set of cv::convexHull over the blob's pixels, sorted.
std::vector<cv::Point> OpenCvHullSet(const cv::Mat& labels, int n)
{
    std::vector<cv::Point> pixels;
    cv::findNonZero(labels == n, pixels);
    std::vector<cv::Point> hull;
    cv::convexHull(pixels, hull);
    // Sorted by row, then column. cv::convexHull may start at another vertex and run in another
    // direction, so only the set of vertices can be compared.
    const auto less = [](const cv::Point& a, const cv::Point& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; };
    std::sort(hull.begin(), hull.end(), less);
    return hull;
}

// Our vertices as a sorted set, after dropping one trailing copy of vertex 0.
// Fails when any other vertex repeats.
std::vector<cv::Point> OurHullSet(std::vector<cv::Point> hull)
{
    // The size test protects one-pixel blobs: their single vertex is both front and back, and
    // dropping it would leave an empty set.
    if (hull.size() > 1 && hull.back() == hull.front())
        hull.pop_back();
    const auto less = [](const cv::Point& a, const cv::Point& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; };
    std::sort(hull.begin(), hull.end(), less);
    // Sorting has put equal points next to each other, so looking at neighbours finds any repeat.
    // It is non-fatal because a function that returns a value cannot use ASSERT.
    EXPECT_TRUE(std::adjacent_find(hull.begin(), hull.end()) == hull.end()) << "repeated vertex";
    return hull;
}

// ---------------------------------------------------------------------------
// Against OpenCV

TEST(AdvancedFeatures, MatchOpenCvOnRandomBlobsOfBothSets)
{
    for (const RandomCase& c : kRandomCases) {
        SCOPED_TRACE(c.name);
        Scene scene(RandomBlobs(c.size, c.seed), RandomGrey(c.size, c.seed));
        BlobAnalysisDLL& a = scene.analyser;
        ASSERT_NE(a.GetBlobParameter(), nullptr);

        // A selection made before any calculation, so that its records are
        // computed on the selection itself: blobs of at least 3 pixels.
        ASSERT_EQ(a.SelectBlobUsingFeature(BlobFeature::Area, 1, 3, 0), 1) << a.GetErrorCode();
        // The selection was made while the analysis set had no advanced records, so it must not
        // have any either.
        ASSERT_EQ(a.GetSelectBlobAdvancedFeature(), nullptr);
        ASSERT_EQ(a.CalculateSelectBlobAdvancedFeature(scene.Grey(), kAll), 1) << a.GetErrorCode();
        EXPECT_EQ(a.GetBlobAdvancedFeature(), nullptr) << "the analysis set was changed";
        // The selection must really be smaller. Otherwise both sets would hold the same blobs, and
        // a calculation that used the wrong set's label map would go unnoticed.
        ASSERT_LT(a.GetSelectBlobParameter()->BlobCount, a.GetBlobParameter()->BlobCount);
        {
            SCOPED_TRACE("selection set");
            ExpectMatchesOpenCv(*a.GetSelectBlobParameter(), a.GetSelectBlobAdvancedFeature(), scene.grey);
        }

        ASSERT_EQ(a.CalculateAdvancedFeature(scene.Grey(), kAll), 1) << a.GetErrorCode();
        {
            SCOPED_TRACE("analysis set");
            ExpectMatchesOpenCv(*a.GetBlobParameter(), a.GetBlobAdvancedFeature(), scene.grey);
        }
    }
}

// The spreads are central moments: moving a blob (and its grey values) leaves
// every advanced value unchanged, bit for bit, and so does analysing it as a
// region of a larger image.
TEST(AdvancedFeatures, IndependentOfWhereTheBlobLies)
{
    cv::Mat shape(60, 70, CV_8UC1, cv::Scalar(0));
    // Two separate shapes with different axes. Moving the whole picture keeps their raster order,
    // so blob i can be compared with blob i on both sides.
    cv::ellipse(shape, {30, 28}, {25, 9}, 33.0, 0, 360, cv::Scalar(255), cv::FILLED, cv::LINE_8);
    cv::fillPoly(shape, std::vector<std::vector<cv::Point>>{{{50, 40}, {68, 58}, {45, 57}}}, cv::Scalar(255));
    const cv::Mat shapeGrey = RandomGrey(shape.size(), 7);

    Scene near(shape, shapeGrey);
    ASSERT_EQ(near.analyser.CalculateAdvancedFeature(near.Grey(), kAll), 1);

    // The shape is placed at column 37, row 40 with 5 spare pixels to the right and below, which
    // makes the picture 112 x 105.
    cv::Mat moved(shape.rows + 40 + 5, shape.cols + 37 + 5, CV_8UC1, cv::Scalar(0));
    // The constant 77 around the shape must not reach any record. A grey lookup with a wrong
    // offset would pick it up and change the sums.
    cv::Mat movedGrey(moved.size(), CV_8UC1, cv::Scalar(77));
    shape.copyTo(moved(cv::Rect(37, 40, shape.cols, shape.rows)));
    shapeGrey.copyTo(movedGrey(cv::Rect(37, 40, shape.cols, shape.rows)));
    Scene far(moved, movedGrey);
    ASSERT_EQ(far.analyser.CalculateAdvancedFeature(far.Grey(), kAll), 1);

    const int count = near.analyser.GetBlobParameter()->BlobCount;
    ASSERT_EQ(far.analyser.GetBlobParameter()->BlobCount, count);
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        const _BLOBADVANCEDFEATURE_TAG& a = near.analyser.GetBlobAdvancedFeature()[i];
        const _BLOBADVANCEDFEATURE_TAG& b = far.analyser.GetBlobAdvancedFeature()[i];
        EXPECT_EQ(a.SigmaX, b.SigmaX);
        EXPECT_EQ(a.SigmaY, b.SigmaY);
        EXPECT_EQ(a.SigmaXY, b.SigmaXY);
        EXPECT_EQ(a.SigmaXX, b.SigmaXX);
        EXPECT_EQ(a.SigmaYY, b.SigmaYY);
        EXPECT_EQ(a.EllipseHeight, b.EllipseHeight);
        EXPECT_EQ(a.EllipseWidth, b.EllipseWidth);
        EXPECT_EQ(a.EllipseAngle, b.EllipseAngle);
        EXPECT_EQ(a.PixelGrayAverage, b.PixelGrayAverage);
        EXPECT_EQ(a.PixelGrayMin, b.PixelGrayMin);
        EXPECT_EQ(a.PixelGrayMax, b.PixelGrayMax);
        EXPECT_EQ(a.SumPixelGray, b.SumPixelGray);
        EXPECT_EQ(a.SumPixelGraySquare, b.SumPixelGraySquare);
        // The hull moves with the blob.
        std::vector<cv::Point> shifted = HullOf(*near.analyser.GetBlobConvexHull(), i);
        // Hull vertices are absolute image coordinates, unlike the central moments, so the
        // expected hull is moved by the same (37, 40) as the shape.
        for (cv::Point& p : shifted)
            p += cv::Point(37, 40);
        EXPECT_EQ(Text(HullOf(*far.analyser.GetBlobConvexHull(), i)), Text(shifted));
    }

    // The same blobs analysed as a region of the moved picture, with the
    // region as grey source.
    SROIDLL region;
    SImageDLL movedImage = blobtest::ToImage(moved);
    SImageDLL movedGreyImage = blobtest::ToImage(movedGrey);
    SROIDLL greyRegion;
    // Both regions have the same offset and size, so a pixel of the picture region meets the same
    // grey value as in the unmoved scene.
    ASSERT_EQ(region.SetROIParameter(movedImage, 37, 40, shape.cols, shape.rows), 1);
    ASSERT_EQ(greyRegion.SetROIParameter(movedGreyImage, 37, 40, shape.cols, shape.rows), 1);
    BlobAnalysisDLL inRegion;
    ASSERT_EQ(inRegion.SC_BlobAnalysis(region, 2, greyRegion.GetROIParameter()), 1);
    ASSERT_EQ(inRegion.CalculateAdvancedFeature(greyRegion.GetROIParameter(), kAll), 1);
    ASSERT_EQ(inRegion.GetBlobParameter()->BlobCount, count);
    // Compares the raw bytes of whole records, so even a difference in the last bit of one field
    // fails.
    EXPECT_EQ(std::memcmp(inRegion.GetBlobAdvancedFeature(), near.analyser.GetBlobAdvancedFeature(),
                          sizeof(_BLOBADVANCEDFEATURE_TAG) * count),
              0);
}

// Stripes of the pass run on OpenCV's threads; exact sums make the records
// identical for any thread count.
TEST(AdvancedFeatures, SameRecordsForAnyThreadCount)
{
    // cv::setNumThreads changes a setting of the whole process, so the value from the last pass
    // would otherwise carry over into later tests.
    blobtest::DefaultThreadsOnExit restore;
    const cv::Size size(1200, 900);
    const cv::Mat picture = RandomBlobs(size, 11);
    const cv::Mat grey = RandomGrey(size, 11);
    std::vector<std::vector<unsigned char>> records;
    std::vector<std::string> hulls;
    // One thread gives the baseline in entry 0, a negative value returns OpenCV to its default
    // count, and three splits the work differently again.
    for (int threads : {1, -1, 3}) {
        cv::setNumThreads(threads);
        Scene scene(picture, grey);
        ASSERT_EQ(scene.analyser.CalculateAdvancedFeature(scene.Grey(), kAll), 1);
        const int count = scene.analyser.GetBlobParameter()->BlobCount;
        const auto* bytes = reinterpret_cast<const unsigned char*>(scene.analyser.GetBlobAdvancedFeature());
        // The bytes are copied because the scene, which owns the records, is destroyed at the end
        // of each pass.
        records.emplace_back(bytes, bytes + sizeof(_BLOBADVANCEDFEATURE_TAG) * count);
        std::string text;
        for (int i = 0; i < count; ++i)
            text += Text(HullOf(*scene.analyser.GetBlobConvexHull(), i)) + ";";
        hulls.push_back(text);
    }
    EXPECT_TRUE(records[0] == records[1]);
    EXPECT_TRUE(records[0] == records[2]);
    EXPECT_EQ(hulls[0], hulls[1]);
    EXPECT_EQ(hulls[0], hulls[2]);
}

// A map so wide that the squared coordinate sums leave 64 bits (one row of
// 1.7 million pixels): a run near its end measures exactly like the same run
// near the start of a short row.
TEST(AdvancedFeatures, ExactOnMapsBeyond64BitSums)
{
    constexpr int kWide = 1700000;
    constexpr int kRun = 1001;
    cv::Mat wide(1, kWide, CV_8UC1, cv::Scalar(0));
    // The run covers columns 1698996 to 1699996, followed by three background pixels.
    wide.colRange(kWide - kRun - 3, kWide - 3).setTo(255);
    // This lone pixel comes first in raster order and becomes blob 1, so the run is blob 2 in the
    // wide map.
    wide.at<unsigned char>(0, 5) = 255;
    cv::Mat narrow(1, kRun + 10, CV_8UC1, cv::Scalar(0));
    narrow.colRange(4, 4 + kRun).setTo(255);

    Scene far(wide);
    Scene near(narrow);
    // EllipseWidth also fills the three spreads and SigmaXX, which are compared below, but asks
    // for no hull, which would be refused at this width.
    for (Scene* s : {&far, &near})
        ASSERT_EQ(s->analyser.CalculateAdvancedFeature(s->Grey(), BlobFeature::EllipseWidth), 1)
            << s->analyser.GetErrorCode();
    // Index 1 skips the lone pixel at column 5; the narrow picture holds only the run, at index 0.
    const _BLOBADVANCEDFEATURE_TAG& a = far.analyser.GetBlobAdvancedFeature()[1];
    const _BLOBADVANCEDFEATURE_TAG& b = near.analyser.GetBlobAdvancedFeature()[0];
    // A run of n pixels spreads (n^2 - 1) / 12 along the row.
    const double spread = (static_cast<double>(kRun) * kRun - 1) / 12.0;
    // For 1001 pixels this is 1002000 / 12 = 83500, a whole number that a float holds exactly, so
    // the comparison needs no tolerance.
    EXPECT_EQ(a.SigmaY, static_cast<float>(spread));
    EXPECT_EQ(b.SigmaY, static_cast<float>(spread));
    EXPECT_EQ(a.SigmaX, 0.0f);
    EXPECT_EQ(a.SigmaXY, 0.0f);
    EXPECT_EQ(a.SigmaXX, b.SigmaXX);
    EXPECT_EQ(a.EllipseWidth, b.EllipseWidth);

    // Hull coordinates are 16-bit: a map wider than that cannot have hulls.
    EXPECT_EQ(far.analyser.CalculateAdvancedFeature(far.Grey(), kHull), 0);
    EXPECT_EQ(far.analyser.GetErrorCode(), VeyraError::BadArgument);
    EXPECT_EQ(far.analyser.GetBlobConvexHull(), nullptr);
    // The flags are indexed by code minus 10. A refused calculation must leave the hull's entry at
    // 0.
    EXPECT_EQ(far.analyser.GetBlobAdvancedFeatureIsRun()[kHull - 10], 0);
}

// ---------------------------------------------------------------------------
// Fixtures with hand-computed values

struct ShapeCase {
    const char* name;
    cv::Mat picture;  // the blob under test is blob 1
    double sigmaX, sigmaY, sigmaXY;  // NaN: not checked
    double angle;
    // A tolerance of 0 demands the exact value; the others leave room for float rounding or for
    // drawing the shape on a pixel grid.
    double angleTolerance;
    std::vector<cv::Point> hull;     // empty: not checked
};

// No real spread can be NaN, so it cannot be mistaken for an expected value. It must be detected
// with std::isnan, because NaN compares unequal even to itself.
constexpr double kUnchecked = std::numeric_limits<double>::quiet_NaN();

// Takes the width first, while the cv::Mat constructor takes rows first.
cv::Mat Blank(int w, int h)
{
    return cv::Mat(h, w, CV_8UC1, cv::Scalar(0));
}

// Points are given as (x, y). The matrix is passed by value but shares its pixels with the
// caller's, so an existing picture passed in would be changed as well.
cv::Mat WithPixels(cv::Mat m, std::initializer_list<cv::Point> points)
{
    for (const cv::Point& p : points)
        m.at<unsigned char>(p) = 255;
    return m;
}

std::vector<ShapeCase> ShapeCases()
{
    cv::Mat ellipse30 = Blank(90, 90);
    cv::ellipse(ellipse30, {45, 45}, {35, 12}, 30.0, 0, 360, cv::Scalar(255), cv::FILLED, cv::LINE_8);
    cv::Mat rectangle = Blank(9, 8);
    // Columns 2 to 6 and rows 3 to 5. The row spread is (3^2 - 1) / 12 = 10/15 and the column
    // spread (5^2 - 1) / 12 = 2.
    rectangle(cv::Rect(2, 3, 5, 3)).setTo(255);

    // A Z: three columns wide, two rows tall, but its pixels spread more down
    // the rows than along them (SigmaX 6/7 > SigmaY 40/49, SigmaXY 3/7).
    const cv::Mat z = Picture({".....", ".###.", "..#..", "..###", "....."});

    // Expected angles run from the row direction towards growing y: 0 for a horizontal line, kPi /
    // 2 for a vertical one. Shapes without a preferred axis, such as the single pixel and the
    // plus, are expected at kPi / 2 too. In the plus, two of five pixels lie one row off centre,
    // hence 2/5 = 0.4; the column spread is the same. Hulls are listed in stored order, with the
    // closing copy of vertex 0 where the top row is a single pixel.
    return {
        {"HorizontalLine", WithPixels(Blank(10, 8), {{2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}}), 0, 2, 0, 0, 0,
         {{6, 3}, {2, 3}}},
        {"VerticalLine", WithPixels(Blank(8, 8), {{4, 1}, {4, 2}, {4, 3}, {4, 4}, {4, 5}}), 2, 0, 0, kPi / 2, 0,
         {{4, 1}, {4, 5}, {4, 1}}},
        // sy = sx with sxy > 0: a quarter turn's half, not a right angle.
        {"Diagonal", WithPixels(Blank(8, 8), {{2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}}), 2, 2, 2, kPi / 4, 1e-7,
         {{2, 2}, {6, 6}, {2, 2}}},
        {"AntiDiagonal", WithPixels(Blank(8, 8), {{6, 2}, {5, 3}, {4, 4}, {3, 5}, {2, 6}}), 2, 2, -2,
         kPi * 0.75, 1e-7, {}},
        // No spread wherever the pixel lies.
        {"SinglePixelAt9_9", WithPixels(Blank(12, 12), {{9, 9}}), 0, 0, 0, kPi / 2, 0, {{9, 9}}},
        {"TwoPixelsVertical", WithPixels(Blank(4, 4), {{1, 1}, {1, 2}}), 0.25, 0, 0, kPi / 2, 0,
         {{1, 1}, {1, 2}, {1, 1}}},
        {"Rectangle", rectangle, 10.0 / 15, 2, 0, 0, 0, {{6, 3}, {6, 5}, {2, 5}, {2, 3}}},
        {"PlusAt5_4", WithPixels(Blank(9, 8), {{5, 3}, {4, 4}, {5, 4}, {6, 4}, {5, 5}}), 0.4, 0.4, 0, kPi / 2,
         0, {{5, 3}, {6, 4}, {5, 5}, {4, 4}, {5, 3}}},
        {"ZWiderThanTallSpreadsDown", z, 6.0 / 7, 40.0 / 49, 3.0 / 7,
         0.5 * std::atan2(6.0 / 7, 40.0 / 49 - 6.0 / 7), 1e-5, {}},
        {"Ellipse30Degrees", ellipse30, kUnchecked, kUnchecked, kUnchecked, 0.5236, 0.01, {}},
    };
}

TEST(AdvancedFixtures, SpreadsAnglesAndHulls)
{
    for (const ShapeCase& c : ShapeCases()) {
        SCOPED_TRACE(c.name);
        Scene scene(c.picture);
        BlobAnalysisDLL& a = scene.analyser;
        // The expected values describe record 0, so a picture that fell apart into several blobs
        // would test the wrong thing.
        ASSERT_EQ(a.GetBlobParameter()->BlobCount, 1);
        ASSERT_EQ(a.CalculateAdvancedFeature(scene.Grey(), kAll), 1) << a.GetErrorCode();
        const _BLOBADVANCEDFEATURE_TAG& f = a.GetBlobAdvancedFeature()[0];
        const float tolerance = 1e-6f;
        // NaN in sigmaX switches off all three spread checks together.
        if (!std::isnan(c.sigmaX)) {
            EXPECT_NEAR(f.SigmaX, c.sigmaX, tolerance);
            EXPECT_NEAR(f.SigmaY, c.sigmaY, tolerance);
            EXPECT_NEAR(f.SigmaXY, c.sigmaXY, tolerance);
        }
        EXPECT_NEAR(f.EllipseAngle, c.angle, c.angleTolerance);
        if (!c.hull.empty()) {
            // Compares order, starting vertex and closing copy, not just the set of vertices.
            EXPECT_EQ(Text(HullOf(*a.GetBlobConvexHull(), 0)), Text(c.hull));
        }
    }
}

// The spread formula rounded in single precision (m squared minus sx sy plus
// sxy squared) goes negative for this nearly round blob; the records stay
// finite and SigmaYY non-negative.
TEST(AdvancedFixtures, NearlyRoundBlobHasNoNaN)
{
    cv::Mat disc = Blank(93, 93);
    for (int y = 0; y < disc.rows; ++y)
        for (int x = 0; x < disc.cols; ++x)
            if ((x - 46) * (x - 46) + (y - 46) * (y - 46) <= 44 * 44)
                disc.at<unsigned char>(y, x) = 255;
    // This pixel is 41 columns and 18 rows from the centre: 1681 + 324 = 2005, just outside 44^2 =
    // 1936. It touches the disc, whose row 28 starts at column 6, and makes the two spreads
    // slightly unequal.
    disc.at<unsigned char>(28, 5) = 255;
    Scene scene(disc);
    ASSERT_EQ(scene.analyser.CalculateAdvancedFeature(scene.Grey(), kAll), 1);
    const _BLOBADVANCEDFEATURE_TAG& f = scene.analyser.GetBlobAdvancedFeature()[0];

    // Repeats the formula in float on the stored spreads. A negative radicand here is what a
    // square root would turn into NaN.
    const float m = (f.SigmaX + f.SigmaY) * 0.5f;
    const float singleRadicand = m * m - f.SigmaX * f.SigmaY + f.SigmaXY * f.SigmaXY;
    // Guards the fixture itself: if the radicand were not negative, the checks below would pass
    // without testing anything.
    ASSERT_LT(singleRadicand, 0.0f) << "the fixture no longer shows the rounding";

    for (float v : {f.SigmaXX, f.SigmaYY, f.EllipseHeight, f.EllipseWidth, f.EllipseAngle})
        EXPECT_TRUE(std::isfinite(v));
    EXPECT_GE(f.SigmaYY, 0.0f);
    EXPECT_GE(f.SigmaXX, f.SigmaYY);
    // The eigenvalues differ by twice the root of half the spread difference squared plus SigmaXY
    // squared. Both terms are squares, so this form cannot go negative.
    const double half = (static_cast<double>(f.SigmaX) - f.SigmaY) / 2;
    EXPECT_NEAR(f.SigmaXX - f.SigmaYY, 2 * std::sqrt(half * half + double(f.SigmaXY) * f.SigmaXY), 1e-4);
}

// One 258 x 258 blob of grey 255: the grey sums pass 32 bits.
TEST(AdvancedFixtures, LargeGreySumsAreExact)
{
    cv::Mat square = Blank(260, 260);
    square(cv::Rect(1, 1, 258, 258)).setTo(255);
    Scene scene(square);
    ASSERT_EQ(scene.analyser.CalculateAdvancedFeature(scene.Grey(), kAll), 1);
    const _BLOBADVANCEDFEATURE_TAG& f = scene.analyser.GetBlobAdvancedFeature()[0];
    // 258 * 258 = 66564 pixels, times 255 gives 16973820.
    EXPECT_EQ(f.SumPixelGray, 16973820u);
    // 66564 * 255^2 = 4328324100, above the 32-bit limit of 4294967295, so a 32-bit total would
    // wrap.
    EXPECT_EQ(f.SumPixelGraySquare, 4328324100u);
    EXPECT_EQ(f.PixelGrayAverage, 255.0f);
    EXPECT_EQ(f.PixelGrayMin, 255);
    EXPECT_EQ(f.PixelGrayMax, 255);
}

// Code 16 then 17 on one blob of greys 30 and 200: each fills its own field
// and flag only.
TEST(AdvancedFixtures, GreyMinimumThenMaximum)
{
    const cv::Mat picture = Picture({"......", ".####.", ".####.", "......"});
    cv::Mat grey(picture.size(), CV_8UC1, cv::Scalar(0));
    // The upper row of the blob gets 200 and the lower row 30, so the maximum is met before the
    // minimum in raster order. The background stays 0 and would show up as a wrong minimum if it
    // were counted.
    grey(cv::Rect(1, 1, 4, 1)).setTo(200);
    grey(cv::Rect(1, 2, 4, 1)).setTo(30);
    Scene scene(picture, grey);
    BlobAnalysisDLL& a = scene.analyser;

    ASSERT_EQ(a.CalculateAdvancedFeature(scene.Grey(), BlobFeature::PixelGrayMin), 1);
    EXPECT_EQ(a.GetBlobAdvancedFeature()[0].PixelGrayMin, 30);
    EXPECT_EQ(a.GetBlobAdvancedFeature()[0].PixelGrayMax, 0) << "not computed yet";
    ASSERT_EQ(a.CalculateAdvancedFeature(scene.Grey(), BlobFeature::PixelGrayMax), 1);
    EXPECT_EQ(a.GetBlobAdvancedFeature()[0].PixelGrayMin, 30);
    EXPECT_EQ(a.GetBlobAdvancedFeature()[0].PixelGrayMax, 200);
    const unsigned short* flags = a.GetBlobAdvancedFeatureIsRun();
    // A flag holds the feature code itself rather than 1, at index code minus 10: code 16 sits in
    // entry 6 and code 17 in entry 7.
    for (int k = 0; k < kBlobAdvancedFlagCount; ++k)
        EXPECT_EQ(flags[k], k == 6 ? 16 : k == 7 ? 17 : 0) << "entry " << k;
}

// ---------------------------------------------------------------------------
// Codes, flags and the fields each code writes

// A field of a record as a number, by its feature code.
double ValueOf(const _BLOBADVANCEDFEATURE_TAG& a, int code)
{
    // Accepts codes 10 to 22. The hull, code 23, is not a number in this record, and the default
    // branch stands for 22, so callers must stay in that range.
    switch (code) {
    case 10: return a.SigmaX;
    case 11: return a.SigmaY;
    case 12: return a.SigmaXY;
    case 13: return a.SigmaXX;
    case 14: return a.SigmaYY;
    case 15: return a.PixelGrayAverage;
    case 16: return a.PixelGrayMin;
    case 17: return a.PixelGrayMax;
    case 18: return static_cast<double>(a.SumPixelGray);
    case 19: return static_cast<double>(a.SumPixelGraySquare);
    case 20: return a.EllipseHeight;
    case 21: return a.EllipseWidth;
    default: return a.EllipseAngle;
    }
}

TEST(AdvancedCodes, EachCodeWritesItsFieldsAndFlagsOnly)
{
    struct Case {
        int code;
        // Derived features bring their inputs along. Code 20, the ellipse height, needs SigmaYY
        // (14), which needs the three spreads 10 to 12; code 21 does the same through SigmaXX
        // (13), while the angle (22) needs only the spreads.
        std::vector<int> covered;  // feature codes written and flagged
    };
    const Case cases[] = {
        {10, {10}},
        {11, {11}},
        {12, {12}},
        {13, {10, 11, 12, 13}},
        {14, {10, 11, 12, 14}},
        {15, {15}},
        {16, {16}},
        {17, {17}},
        {18, {18}},
        {19, {19}},
        {20, {10, 11, 12, 14, 20}},
        {21, {10, 11, 12, 13, 21}},
        {22, {10, 11, 12, 22}},
        {23, {23}},
        {24, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}},
    };
    const cv::Size size(60, 40);
    const cv::Mat picture = RandomBlobs(size, 21);
    const cv::Mat grey = RandomGrey(size, 21) | 1;  // no zero grey: written fields are not 0

    // Computes everything once for comparison. It must outlive the loop, because `all` points into
    // its records.
    Scene reference(picture, grey);
    ASSERT_EQ(reference.analyser.CalculateAdvancedFeature(reference.Grey(), kAll), 1);
    const int count = reference.analyser.GetBlobParameter()->BlobCount;
    const _BLOBADVANCEDFEATURE_TAG* all = reference.analyser.GetBlobAdvancedFeature();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Scene scene(picture, grey);
        BlobAnalysisDLL& a = scene.analyser;
        ASSERT_EQ(a.CalculateAdvancedFeature(scene.Grey(), c.code), 1) << a.GetErrorCode();
        const auto covers = [&](int code) {
            return std::find(c.covered.begin(), c.covered.end(), code) != c.covered.end();
        };
        const unsigned short* flags = a.GetBlobAdvancedFeatureIsRun();
        ASSERT_NE(flags, nullptr);
        for (int code = 10; code <= 23; ++code)
            EXPECT_EQ(flags[code - 10], covers(code) ? code : 0) << "flag of " << code;
        EXPECT_EQ(a.GetBlobConvexHull() != nullptr, covers(23));

        const _BLOBADVANCEDFEATURE_TAG* adv = a.GetBlobAdvancedFeature();
        ASSERT_NE(adv, nullptr);
        for (int i = 0; i < count; ++i)
            for (int code = 10; code <= 22; ++code) {
                // Covered fields must equal the full calculation exactly, and the rest must still
                // be 0. A field written without its flag fails here, and a flag set without need
                // fails above.
                const double expected = covers(code) ? ValueOf(all[i], code) : 0.0;
                EXPECT_EQ(ValueOf(adv[i], code), expected) << "blob " << i + 1 << " field of " << code;
            }
        if (HasFailure())
            return;
    }
}

// A later calculation keeps what earlier ones wrote.
TEST(AdvancedCodes, CalculationsAccumulate)
{
    Scene scene(RandomBlobs({80, 50}, 31), RandomGrey({80, 50}, 31));
    BlobAnalysisDLL& a = scene.analyser;
    ASSERT_EQ(a.CalculateAdvancedFeature(scene.Grey(), 13), 1);
    // Copied by value, since the later calculations work on the same set of records.
    const _BLOBADVANCEDFEATURE_TAG first = a.GetBlobAdvancedFeature()[0];
    ASSERT_EQ(a.CalculateAdvancedFeature(scene.Grey(), 18), 1);
    ASSERT_EQ(a.CalculateAdvancedFeature(scene.Grey(), kHull), 1);
    // The record is fetched again after the calculations rather than through an older pointer,
    // which need not still be the current one.
    const _BLOBADVANCEDFEATURE_TAG& now = a.GetBlobAdvancedFeature()[0];
    EXPECT_EQ(now.SigmaXX, first.SigmaXX);
    EXPECT_EQ(now.SigmaX, first.SigmaX);
    EXPECT_NE(now.SumPixelGray, 0u);
    const unsigned short* flags = a.GetBlobAdvancedFeatureIsRun();
    // Code 13 sets entries 10 to 13, code 18 and the hull one each; the others stay 0.
    for (int code = 10; code <= 23; ++code)
        EXPECT_EQ(flags[code - 10], (code <= 13 || code == 18 || code == 23) ? code : 0) << code;
}

// ---------------------------------------------------------------------------
// Checks

class AdvancedChecks : public ::testing::Test {
protected:
    // The picture is 6 columns by 4 rows and holds three blobs. `bigger` has one row more and
    // `narrower` one column less, so each grey source is wrong in exactly one dimension.
    AdvancedChecks()
        : picture(Picture({"#..##.", "#...#.", "......", ".###.."})),
          image(blobtest::ToImage(picture)),
          bigger(blobtest::ToImage(cv::Mat(picture.rows + 1, picture.cols, CV_8UC1, cv::Scalar(9)))),
          narrower(blobtest::ToImage(cv::Mat(picture.rows, picture.cols - 1, CV_8UC1, cv::Scalar(9))))
    {
    }

    _IMAGE_ROI_TAG* Grey() const { return image.GetParameter(); }

    // Must stay the first member: members are initialised in declaration order, and the three
    // images are built from it.
    cv::Mat picture;
    SImageDLL image;
    SImageDLL bigger;
    SImageDLL narrower;
};

TEST_F(AdvancedChecks, ChecksComeInOrderAndChangeNothing)
{
    using Call = std::function<int(BlobAnalysisDLL&)>;
    struct Case {
        const char* name;
        bool selectionForm;
        Call call;
        int expected;
    };
    // The returned call keeps its own copies of the pointer and the code, so it can be stored in
    // the table and run later on a new analyser.
    const auto analysis = [](_IMAGE_ROI_TAG* g, int code) {
        return Call([g, code](BlobAnalysisDLL& a) { return a.CalculateAdvancedFeature(g, code); });
    };
    const auto selection = [](_IMAGE_ROI_TAG* g, int code) {
        return Call([g, code](BlobAnalysisDLL& a) { return a.CalculateSelectBlobAdvancedFeature(g, code); });
    };
    // The rows with two faults pin the order of the checks: null grey before the code, and the
    // code before the size. A null grey also gives a different error for each form, EmptyName for
    // the analysis set and BadArgument for the selection.
    const Case cases[] = {
        {"null grey", false, analysis(nullptr, 24), VeyraError::EmptyName},
        {"null grey before bad code", false, analysis(nullptr, 9), VeyraError::EmptyName},
        {"code 9", false, analysis(Grey(), 9), VeyraError::BadFeatureCode},
        {"code 25", false, analysis(Grey(), 25), VeyraError::BadFeatureCode},
        {"bad code before size", false, analysis(bigger.GetParameter(), 25), VeyraError::BadFeatureCode},
        {"larger grey", false, analysis(bigger.GetParameter(), 15), VeyraError::SizeMismatch},
        {"narrower grey", false, analysis(narrower.GetParameter(), 10), VeyraError::SizeMismatch},
        {"selection null grey", true, selection(nullptr, 24), VeyraError::BadArgument},
        {"selection code 9", true, selection(Grey(), 9), VeyraError::BadFeatureCode},
        {"selection larger grey", true, selection(bigger.GetParameter(), 23), VeyraError::SizeMismatch},
        {"selection narrower grey", true, selection(narrower.GetParameter(), 24), VeyraError::SizeMismatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlobAnalysisDLL a;
        ASSERT_EQ(a.SC_BlobAnalysis(image, 2, Grey()), 1);
        // Creates records with one flag set, so the refused call has something it could damage.
        ASSERT_EQ(a.CalculateAdvancedFeature(Grey(), 15), 1);
        if (c.selectionForm) {
            ASSERT_EQ(a.SelectBlobUsingFeature(BlobFeature::Area, 1, 1, 0), 1);
        }
        const _BLOBADVANCEDFEATURE_TAG* advanced = a.GetBlobAdvancedFeature();
        const _BLOBADVANCEDFEATURE_TAG before = advanced[0];
        // Null in the cases without a selection. Comparing the pointer afterwards covers both
        // situations: no records may appear, and existing ones may not be replaced.
        const _BLOBADVANCEDFEATURE_TAG* selAdvanced = a.GetSelectBlobAdvancedFeature();
        const unsigned short flag15 = a.GetBlobAdvancedFeatureIsRun()[5];

        EXPECT_EQ(c.call(a), 0);
        EXPECT_EQ(a.GetErrorCode(), c.expected);
        // The same pointer as before shows that the refused call did not even replace the records
        // by an equal copy.
        EXPECT_EQ(a.GetBlobAdvancedFeature(), advanced);
        EXPECT_EQ(std::memcmp(&before, advanced, sizeof before), 0);
        EXPECT_EQ(a.GetSelectBlobAdvancedFeature(), selAdvanced);
        EXPECT_EQ(a.GetBlobAdvancedFeatureIsRun()[5], flag15);
        for (int k = 0; k < kBlobAdvancedFlagCount; ++k) {
            if (k != 5) {
                EXPECT_EQ(a.GetBlobAdvancedFeatureIsRun()[k], 0);
            }
        }
        EXPECT_EQ(a.GetBlobConvexHull(), nullptr);
        EXPECT_EQ(a.GetSelectBlobConvexHull(), nullptr);
    }
}

TEST_F(AdvancedChecks, NothingToWorkOn)
{
    BlobAnalysisDLL fresh;
    EXPECT_EQ(fresh.CalculateAdvancedFeature(Grey(), 24), 0);
    EXPECT_EQ(fresh.GetErrorCode(), VeyraError::NothingToWorkOn);
    // Null grey and a bad code together still give NothingToWorkOn, so the check for an analysis
    // comes before those on the arguments.
    EXPECT_EQ(fresh.CalculateAdvancedFeature(nullptr, 9), 0);
    EXPECT_EQ(fresh.GetErrorCode(), VeyraError::NothingToWorkOn);
    EXPECT_EQ(fresh.CalculateSelectBlobAdvancedFeature(nullptr, 9), 0);
    EXPECT_EQ(fresh.GetErrorCode(), VeyraError::NothingToWorkOn);

    // An analysis without a selection: the selection form does not make one.
    BlobAnalysisDLL analysed;
    ASSERT_EQ(analysed.SC_BlobAnalysis(image, 2, Grey()), 1);
    EXPECT_EQ(analysed.CalculateSelectBlobAdvancedFeature(Grey(), 24), 0);
    EXPECT_EQ(analysed.GetErrorCode(), VeyraError::NothingToWorkOn);
    EXPECT_EQ(analysed.GetSelectBlobParameter(), nullptr);
    EXPECT_EQ(analysed.GetBlobAdvancedFeature(), nullptr);

    // Codes out of range create no records.
    for (int code : {9, 25, 0, -1, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(analysed.CalculateAdvancedFeature(Grey(), code), 0);
        EXPECT_EQ(analysed.GetErrorCode(), VeyraError::BadFeatureCode);
        EXPECT_EQ(analysed.GetBlobAdvancedFeature(), nullptr);
        EXPECT_EQ(analysed.GetBlobAdvancedFeatureIsRun(), nullptr);
        EXPECT_EQ(analysed.GetBlobConvexHull(), nullptr);
    }

    // After too many blobs the record stays with no blob and no basic
    // records: the basic-record check answers first.
    cv::Mat dots(512, 512, CV_8UC1, cv::Scalar(0));
    // Setting every second pixel in both directions gives 256 * 256 = 65536 isolated blobs, as no
    // two touch even diagonally. Clearing one below leaves 65535, which is still refused.
    for (int y = 0; y < 512; y += 2)
        for (int x = 0; x < 512; x += 2)
            dots.at<unsigned char>(y, x) = 255;
    dots.at<unsigned char>(0, 0) = 0;
    const SImageDLL dotImage = blobtest::ToImage(dots);
    BlobAnalysisDLL many;
    ASSERT_EQ(many.SC_BlobAnalysis(dotImage, 2, dotImage.GetParameter()), 0);
    ASSERT_EQ(many.GetErrorCode(), VeyraError::TooManyBlobs);
    EXPECT_EQ(many.CalculateAdvancedFeature(dotImage.GetParameter(), 24), 0);
    EXPECT_EQ(many.GetErrorCode(), VeyraError::NothingToWorkOn);
    EXPECT_EQ(many.GetBlobAdvancedFeature(), nullptr);
}

// A grey source whose record chain does not resolve is refused.
TEST_F(AdvancedChecks, UnusableGreyRecord)
{
    BlobAnalysisDLL a;
    ASSERT_EQ(a.SC_BlobAnalysis(image, 2, Grey()), 1);
    // A copy of the record is altered, so the fixture's own image stays usable. The pointer passed
    // in is valid; only the data pointer inside it is null, and the error is BadArgument rather
    // than the one for a null grey.
    _IMAGE_ROI_TAG broken = *Grey();
    broken.Data = nullptr;
    EXPECT_EQ(a.CalculateAdvancedFeature(&broken, 24), 0);
    EXPECT_EQ(a.GetErrorCode(), VeyraError::BadArgument);
    EXPECT_EQ(a.GetBlobAdvancedFeature(), nullptr);
}

// Copies share the records until one of them calculates.
TEST_F(AdvancedChecks, CopyOnWrite)
{
    BlobAnalysisDLL a;
    ASSERT_EQ(a.SC_BlobAnalysis(image, 2, Grey()), 1);
    ASSERT_EQ(a.CalculateAdvancedFeature(Grey(), 15), 1);
    // Made after the calculation, so the selection starts with advanced records of its own set. At
    // least one pixel is asked for, which keeps all the blobs and lets `count` below serve both
    // sets.
    ASSERT_EQ(a.SelectBlobUsingFeature(BlobFeature::Area, 1, 1, 0), 1);
    BlobAnalysisDLL b = a;
    const _BLOBADVANCEDFEATURE_TAG* shared = b.GetBlobAdvancedFeature();
    const unsigned short* sharedFlags = b.GetBlobAdvancedFeatureIsRun();
    const _BLOBADVANCEDFEATURE_TAG* sharedSel = b.GetSelectBlobAdvancedFeature();
    const int count = b.GetBlobParameter()->BlobCount;
    // Contents are saved besides the pointers: an unchanged pointer alone would not show that the
    // shared records were written in place.
    const std::vector<_BLOBADVANCEDFEATURE_TAG> before(shared, shared + count);
    const std::vector<_BLOBADVANCEDFEATURE_TAG> beforeSel(sharedSel, sharedSel + count);

    // From here `a` must have its own records for each set it calculates, while `b` keeps the old
    // pointers, bytes and flags.
    ASSERT_EQ(a.CalculateAdvancedFeature(Grey(), kAll), 1);
    ASSERT_EQ(a.CalculateSelectBlobAdvancedFeature(Grey(), kAll), 1);
    EXPECT_NE(a.GetBlobAdvancedFeature(), shared);
    EXPECT_NE(a.GetSelectBlobAdvancedFeature(), sharedSel);
    EXPECT_EQ(b.GetBlobAdvancedFeature(), shared);
    EXPECT_EQ(b.GetBlobAdvancedFeatureIsRun(), sharedFlags);
    EXPECT_EQ(b.GetSelectBlobAdvancedFeature(), sharedSel);
    EXPECT_EQ(std::memcmp(before.data(), shared, sizeof(_BLOBADVANCEDFEATURE_TAG) * count), 0);
    EXPECT_EQ(std::memcmp(beforeSel.data(), sharedSel, sizeof(_BLOBADVANCEDFEATURE_TAG) * count), 0);
    for (int k = 0; k < kBlobAdvancedFlagCount; ++k)
        EXPECT_EQ(sharedFlags[k], k == 5 ? 15 : 0);
    EXPECT_EQ(b.GetBlobConvexHull(), nullptr);
    EXPECT_NE(a.GetBlobConvexHull(), nullptr);

    // Hulls: a new calculation replaces the set's hulls, the copy keeps its own.
    BlobAnalysisDLL c = a;
    const _CONVEXHULL_TAG* hulls = c.GetBlobConvexHull();
    // The address of the vertex array is kept as well, so replacing or reusing the storage inside
    // an unchanged hull record would be noticed.
    const short* firstX = hulls->HullX[0];
    const std::vector<cv::Point> firstHull = HullOf(*hulls, 0);
    ASSERT_EQ(a.CalculateAdvancedFeature(Grey(), kHull), 1);
    EXPECT_EQ(c.GetBlobConvexHull(), hulls);
    EXPECT_EQ(c.GetBlobConvexHull()->HullX[0], firstX);
    EXPECT_EQ(Text(HullOf(*c.GetBlobConvexHull(), 0)), Text(firstHull));
    EXPECT_EQ(Text(HullOf(*a.GetBlobConvexHull(), 0)), Text(firstHull));
}

// ---------------------------------------------------------------------------
// Hulls

TEST(Hulls, EqualTheLiteralBoxWalkAndOpenCvVertexSets)
{
    for (const RandomCase& c : kRandomCases) {
        SCOPED_TRACE(c.name);
        Scene scene(RandomBlobs(c.size, c.seed + 100), RandomGrey(c.size, c.seed));
        BlobAnalysisDLL& a = scene.analyser;
        ASSERT_EQ(a.CalculateAdvancedFeature(scene.Grey(), kHull), 1) << a.GetErrorCode();
        // Leaves out one-pixel blobs, so the selection has its own numbering and label map and its
        // hulls can be checked separately.
        ASSERT_EQ(a.SelectBlobUsingFeature(BlobFeature::Area, 1, 2, 0), 1);
        ASSERT_EQ(a.CalculateSelectBlobAdvancedFeature(scene.Grey(), kAll), 1);

        struct Set {
            const char* name;
            const _BLOBANALYSIS_TAG* record;
            const _BLOBBASICFEATURE_TAG* basic;
            const _CONVEXHULL_TAG* hulls;
        };
        for (const Set& set : {Set{"analysis", a.GetBlobParameter(), a.GetBlobBasicFeature(), a.GetBlobConvexHull()},
                               Set{"selection", a.GetSelectBlobParameter(), a.GetSelectBlobBasicFeature(),
                                   a.GetSelectBlobConvexHull()}}) {
            SCOPED_TRACE(set.name);
            ASSERT_NE(set.hulls, nullptr);
            const cv::Mat labels = blobtest::LabelMapView(*set.record);
            for (int n = 1; n <= set.record->BlobCount; ++n) {
                SCOPED_TRACE(n);
                const std::vector<cv::Point> ours = HullOf(*set.hulls, n - 1);
                // Checked twice for different reasons: against the box walk for exact order and
                // closing vertex, then against OpenCV as a set, so that a flaw common to both
                // four-chain versions would still show.
                EXPECT_EQ(Text(ours), Text(LiteralHull(labels, n, set.basic[n - 1])));
                EXPECT_EQ(Text(OurHullSet(ours)), Text(OpenCvHullSet(labels, n)));
                if (HasFailure())
                    return;
            }
        }
    }
}

// Rows where a chain finds no candidate repeat the previous one: the left
// blob's rows 1 and 2 end before its top vertex (chain 1), the right blob's
// rows 1 and 2 start after it (chain 4).
TEST(Hulls, RowsWithoutCandidates)
{
    // For the left blob, chain 1 scans columns 5 to 8 from the top vertex (5,0). Rows 1 and 2 end
    // at column 2, so the candidate stays (5,0) until row 3 gives (8,3). For the right blob, chain
    // 4 scans columns 12 to 14 upwards from (12,3); rows 2 and 1 start at column 15, so the next
    // vertex is (14,0).
    const cv::Mat picture = Picture({
        "######........#.....",
        "###............####.",
        "###............####.",
        "#########...#######.",
        "####.........######.",
    });
    Scene scene(picture);
    BlobAnalysisDLL& a = scene.analyser;
    ASSERT_EQ(a.GetBlobParameter()->BlobCount, 2);
    ASSERT_EQ(a.CalculateAdvancedFeature(scene.Grey(), kHull), 1);
    const cv::Mat labels = blobtest::LabelMapView(*a.GetBlobParameter());
    EXPECT_EQ(Text(HullOf(*a.GetBlobConvexHull(), 0)), "(5,0)(8,3)(3,4)(0,4)(0,0)");
    EXPECT_EQ(Text(HullOf(*a.GetBlobConvexHull(), 1)), "(14,0)(18,1)(18,4)(13,4)(12,3)(14,0)");
    for (int n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(Text(HullOf(*a.GetBlobConvexHull(), n - 1)),
                  Text(LiteralHull(labels, n, a.GetBlobBasicFeature()[n - 1])));
    }
}

// A merged blob may have rows of its box without any of its pixels.
TEST(Hulls, MergedBlobWithEmptyRows)
{
    const cv::Mat picture = Picture({
        "......#...",
        "..........",
        "..........",
        ".####.....",
        "..........",
        "........##",
    });
    Scene scene(picture);
    BlobAnalysisDLL& a = scene.analyser;
    ASSERT_EQ(a.GetBlobParameter()->BlobCount, 3);
    // The list takes indices from 0, so 0 and 2 mean the pixel in the top row and the pair in the
    // bottom row. The cast gives the argument the exact type unsigned short.
    ASSERT_EQ(a.AddMergeList(static_cast<unsigned short>(0)), 1);  // blobs 1 and 3
    ASSERT_EQ(a.AddMergeList(static_cast<unsigned short>(2)), 1);
    ASSERT_EQ(a.Merge(scene.Grey()), 1) << a.GetErrorCode();
    // The merged blobs are found in the selection set, so the selection form is used here. The
    // merged box spans rows 0 to 5 but has pixels only in the first and last, and the chains must
    // carry their candidate across the four rows between.
    ASSERT_EQ(a.CalculateSelectBlobAdvancedFeature(scene.Grey(), kAll), 1) << a.GetErrorCode();
    const _BLOBANALYSIS_TAG* record = a.GetSelectBlobParameter();
    const cv::Mat labels = blobtest::LabelMapView(*record);
    for (int n = 1; n <= record->BlobCount; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(Text(HullOf(*a.GetSelectBlobConvexHull(), n - 1)),
                  Text(LiteralHull(labels, n, a.GetSelectBlobBasicFeature()[n - 1])));
        EXPECT_EQ(Text(OurHullSet(HullOf(*a.GetSelectBlobConvexHull(), n - 1))),
                  Text(OpenCvHullSet(labels, n)));
    }
    ExpectMatchesOpenCv(*record, a.GetSelectBlobAdvancedFeature(), scene.grey);
}

// A filled disc of radius 700 has 276 hull vertices: more than a byte counts.
TEST(Hulls, LargeDiscKeepsEveryVertex)
{
    constexpr int r = 700;
    // The centre (701, 701) leaves a border of one background pixel around the disc in the 1403 x
    // 1403 picture.
    cv::Mat disc = Blank(2 * r + 3, 2 * r + 3);
    cv::circle(disc, {r + 1, r + 1}, r, cv::Scalar(255), cv::FILLED, cv::LINE_8);
    Scene scene(disc);
    BlobAnalysisDLL& a = scene.analyser;
    ASSERT_EQ(a.CalculateAdvancedFeature(scene.Grey(), kHull), 1);
    const std::vector<cv::Point> ours = HullOf(*a.GetBlobConvexHull(), 0);
    const cv::Mat labels = blobtest::LabelMapView(*a.GetBlobParameter());
    const std::vector<cv::Point> opencv = OpenCvHullSet(labels, 1);
    // Pins the fixture: 276 stored in a byte would wrap to 20. With a smaller disc the test could
    // pass without reaching past 255.
    ASSERT_EQ(opencv.size(), 276u);
    EXPECT_EQ(Text(OurHullSet(ours)), Text(opencv));
    // At least 276 rather than exactly, because the stored hull may also count a closing copy of
    // vertex 0.
    EXPECT_GE(a.GetBlobConvexHull()->HullCount[0], 276);
    EXPECT_EQ(Text(ours), Text(LiteralHull(labels, 1, a.GetBlobBasicFeature()[0])));
}

}  // namespace
