// Four-point perspective calibration. Oracles: cv::getPerspectiveTransform and
// cv::warpPerspective on the hand-ordered points, and a checkerboard drawn in
// closed form through a known homography.

#include <gtest/gtest.h>

#include "qCCalib3D.h"
#include "qCImage.h"
#include "picture_support.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Tests a calibrator that takes four source points, optionally four ground targets, then warps a
// picture through the resulting perspective transform. Calls run in the order sizes, points,
// Calibration, GetUnwarpImage; Calibration stores the transform and the warped picture, and
// GetUnwarpImage hands that picture out. The expected pixels come from calling OpenCV directly on
// hand-ordered points, or from a checkerboard computed pixel by pixel. A snapshot of the object's
// public state, taken before a refused call and compared after it, shows that failures change
// nothing. The rest pins down when the calibrated flag survives, and which slot each point lands
// in.
bool Same(const cv::Mat& a, const cv::Mat& b)
{
    // The order of the conditions matters: cv::norm throws on matrices of different size or type,
    // so those are compared first and a mismatch simply gives false. The norm is the largest
    // absolute difference, so a single pixel off by 1 fails.
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0.0;
}

// The fixed seed makes the picture repeatable: two calls with equal arguments give equal pixels,
// so a test can compare results bit for bit.
cv::Mat Textured(int width, int height, int channels, unsigned seed)
{
    cv::Mat m(height, width, CV_8UC(channels));
    cv::RNG rng(seed);
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    // A zero kernel size tells OpenCV to derive it from the sigma of 1.0. The blur turns raw noise
    // into a smoothly varying texture.
    cv::GaussianBlur(m, m, cv::Size(0, 0), 1.0);
    return m;
}

using Quad = std::array<cv::Point, 4>;

// The warp any caller could do by hand: the float transform of the points,
// applied bilinearly with a white border.
cv::Mat HandWarp(const cv::Mat& picture, const Quad& from, const Quad& to, cv::Size size,
                 cv::Matx33f* transform = nullptr)
{
    cv::Point2f f[4];
    cv::Point2f t[4];
    for (int i = 0; i < 4; ++i) {
        f[i] = cv::Point2f(static_cast<float>(from[i].x), static_cast<float>(from[i].y));
        t[i] = cv::Point2f(static_cast<float>(to[i].x), static_cast<float>(to[i].y));
    }
    cv::Mat m;
    // getPerspectiveTransform returns doubles. Rounding to float before the warp matters, because
    // the calibrator keeps a Matx33f and the tests demand zero difference in both matrix and
    // pixels; warping with the double matrix could differ in the last bit.
    cv::getPerspectiveTransform(f, t).convertTo(m, CV_32F);
    // The Matx constructor copies nine consecutive floats row by row, which fits because the
    // converted 3 x 3 matrix is continuous.
    if (transform != nullptr) *transform = cv::Matx33f(m.ptr<float>());
    cv::Mat out;
    // Without WARP_INVERSE_MAP the matrix is read as picture to output, and OpenCV inverts it to
    // find the source of each output pixel. Output pixels that fall outside the picture become
    // 255.
    cv::warpPerspective(picture, out, m, size, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(255));
    return out;
}

// Everything a failed call must leave as it was.
struct Snapshot {
    int sw, sh, iw, ih, index;
    unsigned char calibrated;
    std::array<qCalibPoint, 4> source, target;
    cv::Matx33f transform;
    cv::Mat result;

    explicit Snapshot(const qCCalib3D& c)
        : sw(c.SampleWidth), sh(c.SampleHeight), iw(c.ImageWidth), ih(c.ImageHeight),
          index(c.PointIndex), calibrated(c.Calibrated), transform(c.Transform)
    {
        std::copy(std::begin(c.SourcePoint), std::end(c.SourcePoint), source.begin());
        std::copy(std::begin(c.TargetPoint), std::end(c.TargetPoint), target.begin());
        // The clone gives the snapshot its own pixels, so a later write into the calibrator's
        // buffer cannot alter both sides of the comparison. With no warped picture the matrix
        // stays empty, and that emptiness is compared too.
        if (c.Result->Image != nullptr) result = Rows(*c.Result).clone();
    }

    void ExpectUnchanged(const qCCalib3D& c) const
    {
        // Reads the current state through the same constructor, so both sides are gathered in the
        // same way and a field added to the constructor also needs its own comparison below.
        const Snapshot now(c);
        EXPECT_EQ(now.sw, sw);
        EXPECT_EQ(now.sh, sh);
        EXPECT_EQ(now.iw, iw);
        EXPECT_EQ(now.ih, ih);
        EXPECT_EQ(now.index, index);
        EXPECT_EQ(now.calibrated, calibrated);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(now.source[i].x, source[i].x);
            EXPECT_EQ(now.source[i].y, source[i].y);
            EXPECT_EQ(now.target[i].x, target[i].x);
            EXPECT_EQ(now.target[i].y, target[i].y);
        }
        EXPECT_EQ(cv::norm(cv::Mat(now.transform), cv::Mat(transform), cv::NORM_INF), 0.0);
        EXPECT_EQ(now.result.empty(), result.empty());
        if (!result.empty()) {
            // If the warped picture has vanished since, the sizes differ and Same returns false
            // without reaching cv::norm.
            EXPECT_TRUE(Same(now.result, result));
        }
    }
};

const Quad kPoints = {{{10, 10}, {90, 12}, {8, 95}, {92, 93}}};  // TL, TR, BL, BR
// Where an 80 x 80 sample lands when centred in a 100 x 100 output: the margin is (100 - 80) / 2 =
// 10, so the corners lie at 10 and 90. Same corner order as the source points.
const Quad kTargets = {{{10, 10}, {90, 10}, {10, 90}, {90, 90}}};

// Uses the setter with an explicit slot, so the running point index is not involved. A failed
// ASSERT leaves this helper but not its caller. Each accepted point clears an existing
// calibration, so the next Calibration computes a new transform.
void SetSource(qCCalib3D& c, const Quad& q)
{
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(c.SetFourPoint(static_cast<unsigned short>(q[i].x), static_cast<unsigned short>(q[i].y), 0,
                                 static_cast<unsigned char>(i)),
                  1);
}

void SetTarget(qCCalib3D& c, const Quad& q)
{
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(c.SetFourPoint(static_cast<unsigned short>(q[i].x), static_cast<unsigned short>(q[i].y), 1,
                                 static_cast<unsigned char>(i)),
                  1);
}

class Oracle : public testing::TestWithParam<int> {};

}  // namespace

TEST_P(Oracle, ClickedPointsInAnyOrderGiveTheHandWarp)
{
    const int channels = GetParam();
    const cv::Mat pixels = Textured(100, 100, channels, 21);
    auto picture = Picture(pixels);
    cv::Matx33f transform;
    const cv::Mat expected = HandWarp(pixels, kPoints, kTargets, cv::Size(100, 100), &transform);

    // Must start in ascending order: next_permutation returns false after the last ordering, so
    // the loop covers all 24 only from the sorted one.
    std::array<int, 4> order = {0, 1, 2, 3};
    do {
        SCOPED_TRACE("order " + std::to_string(order[0]) + std::to_string(order[1]) +
                     std::to_string(order[2]) + std::to_string(order[3]));
        qCCalib3D c;
        ASSERT_EQ(c.SetSampleSize(80, 80), 1);
        ASSERT_EQ(c.SetImageSize(100, 100), 1);
        // Without a slot argument the points fill slots in call order, so Calibration has to
        // restore the corner order itself. By y the points run 10, 12, 93, 95, giving a top and a
        // bottom pair; in the bottom pair (92, 93) comes first by y, and sorting by x puts (8, 95)
        // ahead of it.
        for (int i : order)
            ASSERT_EQ(c.SetFourPoint(static_cast<unsigned short>(kPoints[i].x),
                                     static_cast<unsigned short>(kPoints[i].y), 0),
                      1);
        ASSERT_EQ(c.Calibration(picture.get(), false), 1);
        EXPECT_EQ(c.GetErrorCode(), 0);
        EXPECT_EQ(c.Calibrated, 1);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(c.SourcePoint[i].x, kPoints[i].x) << i;
            EXPECT_EQ(c.SourcePoint[i].y, kPoints[i].y) << i;
            EXPECT_EQ(c.TargetPoint[i].x, kTargets[i].x) << i;
            EXPECT_EQ(c.TargetPoint[i].y, kTargets[i].y) << i;
        }
        EXPECT_EQ(cv::norm(cv::Mat(c.Transform), cv::Mat(transform), cv::NORM_INF), 0.0);

        qCImage out;
        // GetUnwarpImage takes the pointer by reference. Given an existing object it fills that
        // one and leaves the pointer alone; given null, as further down, it allocates an image
        // that the caller must delete.
        qCImage* target = &out;
        ASSERT_EQ(c.GetUnwarpImage(target), 1);
        EXPECT_EQ(target, &out);
        EXPECT_TRUE(Same(Rows(out), expected));
    } while (std::next_permutation(order.begin(), order.end()));

    // The same points given as ground targets, in the caller's order.
    qCCalib3D g;
    SetSource(g, kPoints);
    SetTarget(g, kTargets);
    ASSERT_EQ(g.SetImageSize(100, 100), 1);
    // With true, the stored targets are used as they stand instead of a centred sample rectangle,
    // so no sample size is needed. These targets equal that rectangle, hence the same expected
    // picture.
    ASSERT_EQ(g.Calibration(picture.get(), true), 1);
    qCImage* out = nullptr;
    ASSERT_EQ(g.GetUnwarpImage(out), 1);
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(Same(Rows(*out), expected));
    delete out;
}

INSTANTIATE_TEST_SUITE_P(Channels, Oracle, testing::Values(1, 3),
                         [](const testing::TestParamInfo<int>& info) {
                             return info.param == 1 ? std::string("grey") : std::string("bgr");
                         });

TEST(Calibration, OrdersByRowsThenColumns)
{
    // A diamond: sorted by y, then each pair by x. Quadrilaterals turned by
    // 45 degrees come out rotated.
    auto picture = Picture(Textured(100, 100, 1, 4));
    qCCalib3D c;
    // The points at (90, 50) and (10, 50) tie on y. The expected order puts (90, 50), which was
    // set first, into the top pair with (50, 10), so ties must keep the order of the calls.
    // Setting (10, 50) earlier would change the result.
    for (const cv::Point p : {cv::Point(50, 10), cv::Point(90, 50), cv::Point(50, 90), cv::Point(10, 50)})
        ASSERT_EQ(c.SetFourPoint(static_cast<unsigned short>(p.x), static_cast<unsigned short>(p.y), 0), 1);
    ASSERT_EQ(c.Calibration(picture.get(), false), 1);
    const Quad expected = {{{50, 10}, {90, 50}, {10, 50}, {50, 90}}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(c.SourcePoint[i].x, expected[i].x) << i;
        EXPECT_EQ(c.SourcePoint[i].y, expected[i].y) << i;
    }
    // Unset sizes: the output and the sample are the picture's size.
    EXPECT_EQ(c.GetImageWidth(), 100);
    EXPECT_EQ(c.GetImageHeight(), 100);
    EXPECT_EQ(c.GetSampleWidth(), 100);
    EXPECT_EQ(c.GetSampleHeight(), 100);
}

TEST(Calibration, UnwarpsAKnownPerspectiveOfACheckerboard)
{
    // Board coordinates u in [0, 200)^2, squares of 25.
    const auto checker = [](double u, double v) {
        // The parity of the two square indices picks the shade: (30, 10) lies in square 1, 0, an
        // odd sum, and gives 220; (10, 10) lies in square 0, 0 and gives 30.
        return ((static_cast<int>(std::floor(u / 25.0)) + static_cast<int>(std::floor(v / 25.0))) & 1) != 0
                   ? 220
                   : 30;
    };
    const int W = 240;
    const int H = 220;
    const Quad corners = {{{30, 20}, {200, 35}, {15, 200}, {225, 185}}};  // of the board, in the picture
    cv::Point2f from[4];
    const cv::Point2f to[4] = {{0, 0}, {200, 0}, {0, 200}, {200, 200}};
    for (int i = 0; i < 4; ++i) from[i] = cv::Point2f(static_cast<float>(corners[i].x), static_cast<float>(corners[i].y));
    const cv::Matx33d toBoard(cv::getPerspectiveTransform(from, to));
    const cv::Matx33d toPicture = toBoard.inv();

    cv::Mat pixels(H, W, CV_8U);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Maps the pixel to homogeneous board coordinates; dividing by the third component
            // gives the real position. Pixels off the board get 128, which matches neither square
            // shade.
            const cv::Vec3d u = toBoard * cv::Vec3d(x, y, 1.0);
            const double bu = u[0] / u[2];
            const double bv = u[1] / u[2];
            pixels.at<uchar>(y, x) =
                static_cast<uchar>(bu >= 0 && bu < 200 && bv >= 0 && bv < 200 ? checker(bu, bv) : 128);
        }
    auto picture = Picture(pixels);

    // Sample 160 x 160 centred in 300 x 300: board u = (output - 70) * 1.25.
    qCCalib3D c;
    ASSERT_EQ(c.SetSampleSize(160, 160), 1);
    ASSERT_EQ(c.SetImageSize(300, 300), 1);
    SetSource(c, corners);
    ASSERT_EQ(c.Calibration(picture.get(), false), 1);
    qCImage* out = nullptr;
    ASSERT_EQ(c.GetUnwarpImage(out), 1);
    ASSERT_EQ(out->GetWidth(), 300);
    ASSERT_EQ(out->GetHeight(), 300);
    const cv::Mat o = Rows(*out);

    // The two counters prove that the filtered checks below really ran; without them a wrong
    // mapping in the test could skip every pixel and still pass.
    int interior = 0;
    int outside = 0;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 300; ++x) {
            // The margin is (300 - 160) / 2 = 70 pixels, and 200 board units over 160 pixels make
            // 1.25 units each. Output x 80 is therefore board u 12.5.
            const double bu = (x - 70) * 1.25;
            const double bv = (y - 70) * 1.25;
            // Distance to the nearest square edge, in output pixels.
            const double du = std::min(bu - 25.0 * std::floor(bu / 25.0), 25.0 * std::ceil(bu / 25.0) - bu);
            const double dv = std::min(bv - 25.0 * std::floor(bv / 25.0), 25.0 * std::ceil(bv / 25.0) - bv);
            // Pixels within 2 output pixels of an edge are left out because bilinear sampling
            // mixes both shades there. At x 88, u is 22.5 and the distance 2.5 units, exactly 2
            // pixels, so it counts; x 89 does not.
            if (bu > 0 && bu < 200 && bv > 0 && bv < 200 && std::min(du, dv) / 1.25 >= 2.0 &&
                std::fmod(bu, 25.0) != 0.0 && std::fmod(bv, 25.0) != 0.0) {
                ++interior;
                EXPECT_NEAR(o.at<uchar>(y, x), checker(bu, bv), 1) << "at " << x << "," << y;
            }
            // Goes back from the output pixel to its place in the picture, to find those that must
            // show the white border.
            const cv::Vec3d p = toPicture * cv::Vec3d(bu, bv, 1.0);
            const double px = p[0] / p[2];
            const double py = p[1] / p[2];
            // The last column is W - 1, so both limits lie 2 pixels beyond the outermost pixels.
            // Bilinear sampling reaches less than one pixel, so no picture value can blend in.
            if (px < -2.0 || py < -2.0 || px > W + 1.0 || py > H + 1.0) {
                ++outside;
                EXPECT_EQ(o.at<uchar>(y, x), 255) << "at " << x << "," << y;
            }
        }
    // Each square is 20 output pixels wide and 17 of them pass the edge test, so 8 squares a side
    // give 136 x 136 = 18496 checked pixels, well above the bound.
    EXPECT_GT(interior, 10000);
    EXPECT_GT(outside, 5000);
    delete out;
}

// ---- failures and the calibrated state ----

namespace {

// A calibrator with the four oracle points, sizes 80 / 100, calibrated once.
struct Calibrated {
    std::unique_ptr<qCImage> picture = Picture(Textured(100, 100, 1, 21));
    qCCalib3D c;

    Calibrated()
    {
        EXPECT_EQ(c.SetSampleSize(80, 80), 1);
        EXPECT_EQ(c.SetImageSize(100, 100), 1);
        // The ASSERTs sit in the helper because a fatal gtest assertion returns from its function,
        // which a constructor does not allow; the constructor itself uses EXPECT.
        SetSource(c, kPoints);
        EXPECT_EQ(c.Calibration(picture.get(), false), 1);
    }
};

}  // namespace

TEST(Calibration, RefusesPointsThatSpanNoQuadrilateral)
{
    struct Case {
        const char* name;
        Quad source;
        Quad target;  // used when set
        bool ground;
        int code;
    };
    // Filler for cases without ground targets. Its zero coordinates would be refused by the
    // indexed setter, so SetTarget may run only when ground is set.
    const Quad none = {};
    const Case cases[] = {
        {"duplicate point", {{{10, 10}, {10, 10}, {8, 95}, {92, 93}}}, none, false, 156},
        {"three on a row", {{{10, 10}, {50, 10}, {90, 10}, {50, 90}}}, none, false, 156},
        {"three on a diagonal", {{{10, 10}, {50, 50}, {90, 90}, {90, 10}}}, none, false, 156},
        {"collinear targets", kPoints, {{{10, 10}, {50, 50}, {90, 90}, {10, 90}}}, true, 156},
        {"duplicate targets", kPoints, {{{10, 10}, {10, 10}, {10, 90}, {90, 90}}}, true, 156},
        {"source beyond the picture", {{{10, 10}, {101, 12}, {8, 95}, {92, 93}}}, none, false, 148},
        {"target beyond the output", kPoints, {{{10, 10}, {90, 10}, {10, 101}, {90, 90}}}, true, 148},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Calibrated s;
        // Setting points clears the fixture's calibration. Otherwise Calibration would reuse the
        // stored transform and not look at the bad points.
        SetSource(s.c, k.source);
        if (k.ground) SetTarget(s.c, k.target);
        // Taken after the points are set, so it holds them in the caller's order. In the diagonal
        // case sorting would move (90, 10) from slot 3 to slot 1, so a refused call that stored
        // its sorted points would be caught.
        const Snapshot before(s.c);
        EXPECT_EQ(s.c.Calibration(s.picture.get(), k.ground), 0);
        EXPECT_EQ(s.c.GetErrorCode(), k.code);
        before.ExpectUnchanged(s.c);
    }
}

TEST(Calibration, ChecksPointsAndPictures)
{
    // A point never set stays at -1.
    {
        qCCalib3D c;
        auto picture = Picture(Textured(100, 100, 1, 2));
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(c.SetFourPoint(static_cast<unsigned short>(kPoints[i].x),
                                     static_cast<unsigned short>(kPoints[i].y), 0),
                      1);
        const Snapshot before(c);
        EXPECT_EQ(c.Calibration(picture.get(), false), 0);
        EXPECT_EQ(c.GetErrorCode(), 148);
        before.ExpectUnchanged(c);
        // The refused call has not adopted the picture's width either: the size stays unset.
        EXPECT_EQ(c.GetImageWidth(), -1);
    }
    // A point on the picture's right and bottom edge is inside.
    {
        qCCalib3D c;
        auto picture = Picture(Textured(100, 100, 1, 2));
        // Coordinates may equal the picture's size: 100 passes in a 100 x 100 picture, whereas 101
        // is refused with 148 in the cases above.
        SetSource(c, {{{10, 10}, {100, 12}, {8, 100}, {92, 93}}});
        EXPECT_EQ(c.Calibration(picture.get(), false), 1);
    }
    // Null and blank pictures.
    Calibrated s;
    qCImage blank;
    EXPECT_EQ(s.c.Calibration(nullptr, false), 0);
    EXPECT_EQ(s.c.GetErrorCode(), 144);
    EXPECT_EQ(s.c.Calibration(&blank, false), 0);
    EXPECT_EQ(s.c.GetErrorCode(), 144);
    // The picture is checked even on a calibrated object, and a refusal keeps the calibration.
    EXPECT_EQ(s.c.Calibrated, 1);
}

TEST(Calibration, SizeSettersRefuseZeroAndOversizedValues)
{
    Calibrated s;
    const Snapshot before(s.c);
    // The first element names std::pair so that the type of the list can be deduced. Each pair has
    // at least one side of 0 or of 10000 and more; 9999 is accepted below.
    for (const auto& [w, h] : {std::pair{10000, 100}, {100, 10000}, {65535, 65535}, {0, 50}, {50, 0}}) {
        EXPECT_EQ(s.c.SetImageSize(static_cast<unsigned short>(w), static_cast<unsigned short>(h)), 0);
        EXPECT_EQ(s.c.SetSampleSize(static_cast<unsigned short>(w), static_cast<unsigned short>(h)), 0);
    }
    // What the operator's program sends for -1.
    EXPECT_EQ(s.c.SetImageSize(static_cast<unsigned short>(-1), static_cast<unsigned short>(-1)), 0);
    // A refused pair must not be stored by halves: after {0, 50} a height of 50 would show up
    // here.
    before.ExpectUnchanged(s.c);
    EXPECT_EQ(s.c.GetImageWidth(), 100);
    EXPECT_EQ(s.c.GetSampleWidth(), 80);

    // The stored values keep the calibration; new ones clear it.
    EXPECT_EQ(s.c.SetSampleSize(80, 80), 1);
    EXPECT_EQ(s.c.SetImageSize(100, 100), 1);
    EXPECT_EQ(s.c.Calibrated, 1);
    // Only the height changes, and that is enough to clear the calibration.
    EXPECT_EQ(s.c.SetSampleSize(80, 70), 1);
    EXPECT_EQ(s.c.Calibrated, 0);
    EXPECT_EQ(s.c.GetSampleHeight(), 70);
    Calibrated t;
    EXPECT_EQ(t.c.SetImageSize(9999, 100), 1);
    EXPECT_EQ(t.c.Calibrated, 0);
    EXPECT_EQ(t.c.GetImageWidth(), 9999);
}

TEST(Calibration, LaterPicturesReuseTheTransform)
{
    Calibrated s;
    // A copy taken before the points are cleaned, used below to compute the expected warp
    // independently.
    const cv::Matx33f transform = s.c.Transform;
    // The points go, the calibration stays: no check on the second picture.
    ASSERT_EQ(s.c.CleanSourcePoint(), 1);
    ASSERT_EQ(s.c.CleanGroundPoint(), 1);
    EXPECT_EQ(s.c.Calibrated, 1);
    EXPECT_EQ(s.c.SourcePoint[0].x, -1);
    EXPECT_EQ(s.c.TargetPoint[3].y, -1);

    // Three channels, though the calibration was made with a grey picture: the transform does not
    // depend on the channel count.
    const cv::Mat second = Textured(100, 100, 3, 99);
    auto picture = Picture(second);
    // The expected warp uses the whole picture, so Calibration has to ignore this region while
    // reading and leave it in place afterwards.
    ASSERT_EQ(picture->SetROI(5, 5, 20, 20), 1);
    ASSERT_EQ(s.c.Calibration(picture.get(), false), 1);
    cv::Mat expected;
    cv::warpPerspective(second, expected, cv::Mat(transform), cv::Size(100, 100), cv::INTER_LINEAR,
                        cv::BORDER_CONSTANT, cv::Scalar::all(255));
    qCImage* out = nullptr;
    ASSERT_EQ(s.c.GetUnwarpImage(out), 1);
    EXPECT_TRUE(Same(Rows(*out), expected));
    // The picture's region is left as it was.
    EXPECT_EQ(picture->ROIActive, 1);
    ASSERT_NE(picture->Image->roi, nullptr);
    EXPECT_EQ(picture->Image->roi->xOffset, 5);
    EXPECT_EQ(picture->Image->roi->width, 20);

    // A picture of another size keeps the stored output size.
    auto larger = Picture(Textured(180, 150, 1, 7));
    ASSERT_EQ(s.c.Calibration(larger.get(), false), 1);
    // Passes the image allocated by the earlier call again, so a single delete at the end is
    // enough.
    ASSERT_EQ(s.c.GetUnwarpImage(out), 1);
    EXPECT_EQ(out->GetWidth(), 100);
    EXPECT_EQ(out->GetHeight(), 100);
    delete out;
}

TEST(Calibration, UnwarpNeedsACalibration)
{
    qCCalib3D c;
    auto out = Picture(Textured(10, 10, 1, 1));
    qCImage* target = out.get();
    EXPECT_EQ(c.GetUnwarpImage(target), 0);
    EXPECT_EQ(c.GetErrorCode(), 150);
    EXPECT_EQ(target, out.get());
    // The pointer survives the refusal but its old 10 x 10 picture does not: the image object is
    // left empty.
    EXPECT_EQ(out->Image, nullptr);

    // CleanBuffer returns to the state of a new object.
    Calibrated s;
    ASSERT_EQ(s.c.CleanBuffer(), 1);
    EXPECT_EQ(s.c.Calibrated, 0);
    EXPECT_EQ(s.c.Result->Image, nullptr);
    EXPECT_EQ(s.c.GetImageWidth(), -1);
    EXPECT_EQ(s.c.GetSampleHeight(), -1);
    EXPECT_EQ(s.c.SourcePoint[2].x, -1);
    EXPECT_EQ(cv::norm(cv::Mat(s.c.Transform), cv::NORM_INF), 0.0);
    qCImage* none = nullptr;
    EXPECT_EQ(s.c.GetUnwarpImage(none), 0);
    EXPECT_EQ(s.c.GetErrorCode(), 150);
    // Correct whether or not the refused call allocated an image, since deleting null does
    // nothing.
    delete none;
}

// Calibrated while no warped picture is held: out becomes a zero 8-bit
// picture of the output size (1 x 1 while no size is known), with 149.
TEST(Calibration, UnwarpWithoutAWarpedPictureGivesZerosAnd149)
{
    {
        SCOPED_TRACE("the warped picture released after a calibration");
        Calibrated s;
        // Drops the pixels while the calibrated flag stays 1, which is the state that yields 149
        // instead of 150.
        s.c.Result->Release();
        auto colour = Picture(Textured(10, 10, 3, 2));
        qCImage* out = colour.get();
        EXPECT_EQ(s.c.GetUnwarpImage(out), 0);
        EXPECT_EQ(s.c.GetErrorCode(), 149);
        EXPECT_EQ(out, colour.get());
        ASSERT_NE(out->Image, nullptr);
        // The caller's 10 x 10 colour picture is replaced by a grey one of the stored output size,
        // inside the same image object.
        EXPECT_TRUE(Same(Rows(*out), cv::Mat::zeros(100, 100, CV_8UC1)));
        EXPECT_EQ(out->GetBitsPerPixel(), 8);
    }
    {
        SCOPED_TRACE("calibrated with no output size");
        qCCalib3D c;
        // Sets the flag directly, so the object counts as calibrated while its sizes are still
        // unset.
        c.Calibrated = 1;
        qCImage* out = nullptr;
        EXPECT_EQ(c.GetUnwarpImage(out), 0);
        EXPECT_EQ(c.GetErrorCode(), 149);
        ASSERT_NE(out, nullptr);
        ASSERT_NE(out->Image, nullptr);
        EXPECT_TRUE(Same(Rows(*out), cv::Mat::zeros(1, 1, CV_8UC1)));
        delete out;
    }
}

// ---- the point index ----

TEST(CalibrationPoints, EachObjectKeepsItsOwnIndex)
{
    qCCalib3D a;
    qCCalib3D b;
    // Three calls bring this object's index to 3. If the index were shared, the next object's
    // first point would land in slot 3 instead of slot 0.
    for (unsigned short i = 1; i <= 3; ++i) ASSERT_EQ(a.SetFourPoint(i, i, 0), 1);
    ASSERT_EQ(b.SetFourPoint(40, 41, 0), 1);
    EXPECT_EQ(b.SourcePoint[0].x, 40);
    EXPECT_EQ(b.SourcePoint[0].y, 41);
    EXPECT_EQ(b.SourcePoint[3].x, -1);
    EXPECT_EQ(a.SourcePoint[3].x, -1);

    // Five calls: slots 0, 1, 2, 3 and 0 again; source and target share it.
    qCCalib3D c;
    // The comparison i == 2 becomes the third argument, so the second call sets a target and the
    // others a source. Slot 1 of the source stays unset, and the fifth call overwrites slot 0 with
    // (5, 50) and leaves the index at 1.
    for (unsigned short i = 1; i <= 5; ++i) ASSERT_EQ(c.SetFourPoint(i, static_cast<unsigned short>(10 * i), i == 2), 1);
    EXPECT_EQ(c.SourcePoint[0].x, 5);
    EXPECT_EQ(c.SourcePoint[0].y, 50);
    EXPECT_EQ(c.SourcePoint[1].x, -1);
    EXPECT_EQ(c.TargetPoint[1].x, 2);
    EXPECT_EQ(c.SourcePoint[2].x, 3);
    EXPECT_EQ(c.SourcePoint[3].x, 4);
    EXPECT_EQ(c.PointIndex, 1);

    // CleanPoint and CleanBuffer start again at slot 0; the other cleans do not.
    ASSERT_EQ(c.CleanSourcePoint(), 1);
    EXPECT_EQ(c.PointIndex, 1);
    ASSERT_EQ(c.CleanPoint(), 1);
    ASSERT_EQ(c.SetFourPoint(7, 8, 0), 1);
    EXPECT_EQ(c.SourcePoint[0].x, 7);
    ASSERT_EQ(c.SetFourPoint(9, 9, 0), 1);
    // Two points since CleanPoint have moved the index on to 2, so the next point reaches slot 0
    // only because this call resets it.
    ASSERT_EQ(c.CleanBuffer(), 1);
    ASSERT_EQ(c.SetFourPoint(6, 6, 1), 1);
    EXPECT_EQ(c.TargetPoint[0].x, 6);
}

TEST(CalibrationPoints, IndexedSetterRefusesZeroAndBadSlots)
{
    Calibrated s;
    const Snapshot before(s.c);
    EXPECT_EQ(s.c.SetFourPoint(0, 5, 0, 1), 0);
    EXPECT_EQ(s.c.SetFourPoint(5, 0, 1, 1), 0);
    EXPECT_EQ(s.c.SetFourPoint(5, 5, 0, 4), 0);
    before.ExpectUnchanged(s.c);

    // An accepted point clears the calibration and leaves the index alone.
    EXPECT_EQ(s.c.SetFourPoint(11, 12, 1, 3), 1);
    EXPECT_EQ(s.c.TargetPoint[3].x, 11);
    EXPECT_EQ(s.c.Calibrated, 0);
    // Still 0, because the fixture too set its points through explicit slots.
    EXPECT_EQ(s.c.PointIndex, 0);
    EXPECT_EQ(s.c.SetFourPoint(1, 1, 0), 1);
    EXPECT_EQ(s.c.Calibrated, 0);
}
