// Rotations against warpAffine with the matrices written out here, and
// against closed forms.

#include "ops_support.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <limits>

using namespace opstest;

namespace {

// Even at quarter turns the computed sine or cosine is a tiny non-zero number. The size formulas
// add its magnitude, so 100 becomes slightly more than 100 and still truncates to 100.
constexpr double kPi = 3.14159265359;

// Turns about (w/2, h/2), half a pixel beyond the middle of the pixel grid: (18.5, 14.5) for 37 x
// 29, where the middle pixel is (18, 14). At 180 degrees column x therefore goes to 37 - x, and
// column 0 leaves the picture.
cv::Mat Rotation1Oracle(const cv::Mat& s, double angle)
{
    cv::Mat d;
    const cv::Mat m = cv::getRotationMatrix2D({s.cols * 0.5f, s.rows * 0.5f}, angle, 1.0);
    cv::warpAffine(s, d, m, s.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, 0);
    return d;
}

// The enlarged size and the offsets by the quadrant of E = 360 - angle.
cv::Mat Rotation2Oracle(const cv::Mat& s, double angle)
{
    const double w = s.cols, h = s.rows;
    // For angles in [0, 360) e lies in (0, 360]. Angle 0 gives e = 360, which takes the last
    // branch with both offsets practically 0.
    const double e = 360.0 - angle;  // angle within [0, 360)
    const double b = e * kPi / 180.0;
    const double W = std::trunc(w * std::fabs(std::cos(b)) + h * std::fabs(std::sin(b)));
    const double H = std::trunc(w * std::fabs(std::sin(b)) + h * std::fabs(std::cos(b)));
    double tx, ty;
    // Each branch shifts the turned picture so that its leftmost and topmost corners land on 0.
    // Below 90 the leftmost corner is the source's (0, h), at x = -h sin b, hence tx = h sin b,
    // while no y is negative. The other quadrants follow the same way from other corners.
    if (e < 90) {
        tx = h * std::sin(b);
        ty = 0;
    } else if (e < 180) {
        tx = W;
        ty = h * std::sin((e - 90) * kPi / 180.0);
    } else if (e < 270) {
        tx = w * std::cos((e - 180) * kPi / 180.0);
        ty = H;
    } else {
        tx = 0;
        ty = w * std::cos((e - 270) * kPi / 180.0);
    }
    // Maps source to destination; warpAffine inverts it itself. For 200 x 100 at 90 degrees, e =
    // 270 gives x' = y and y' = 200 - x, so source column 199 lands on row 1 and column 0 falls
    // off the bottom.
    const cv::Matx23d m(std::cos(b), -std::sin(b), tx, std::sin(b), std::cos(b), ty);
    cv::Mat d;
    cv::warpAffine(s, d, m, {static_cast<int>(W), static_cast<int>(H)}, cv::INTER_LINEAR,
                   cv::BORDER_CONSTANT, 0);
    return d;
}

// Destination pixels about the destination's centre (W-1)/2, (H-1)/2 taken
// into the source about its centre (w-1)/2, (h-1)/2, edges repeated.
cv::Mat EdgeOracle(const cv::Mat& s, double angle, bool enlarge)
{
    const double a = angle * kPi / 180.0;
    const double c = std::cos(a), sn = std::sin(a);
    double W = s.cols, H = s.rows;
    // Without enlarging, the result keeps the source's size and both centres coincide.
    if (enlarge) {
        W = std::trunc(s.cols * std::fabs(c) + s.rows * std::fabs(sn));
        H = std::trunc(s.cols * std::fabs(sn) + s.rows * std::fabs(c));
    }
    const double cx = (s.cols - 1) / 2.0, cy = (s.rows - 1) / 2.0;
    const double dx = (W - 1) / 2.0, dy = (H - 1) / 2.0;
    // Maps destination to source, the reverse of the matrix in Rotation2Oracle, so the warp below
    // needs WARP_INVERSE_MAP. The last column sends the destination's centre to the source's: at
    // 180 degrees and width 37 it is 18 + 18 = 36, so x reads from 36 - x, an exact mirror.
    const cv::Matx23d m(c, -sn, cx - (c * dx - sn * dy), sn, c, cy - (sn * dx + c * dy));
    cv::Mat d;
    cv::warpAffine(s, d, m, {static_cast<int>(W), static_cast<int>(H)},
                   cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
    return d;
}

using RotateFn = int (*)(qCImage*, qCImage*&, float);

// The oracle is a plain function pointer, so the lambdas stored here cannot capture anything; an
// angle other than the case's own has to be written into the lambda.
struct RotationCase {
    const char* name;
    RotateFn op;
    float angle;
    cv::Mat (*oracle)(const cv::Mat&, float);
};

const std::vector<RotationCase>& Cases()
{
    // These wrappers adapt the oracles, which take a double, to the float signature of
    // RotationCase::oracle.
    static const auto r1 = [](const cv::Mat& s, float a) { return Rotation1Oracle(s, a); };
    static const auto r2 = [](const cv::Mat& s, float a) { return Rotation2Oracle(s, a); };
    static const auto r3 = [](const cv::Mat& s, float a) { return EdgeOracle(s, a, false); };
    static const auto r4 = [](const cv::Mat& s, float a) { return EdgeOracle(s, a, true); };
    static std::vector<RotationCase> cases;
    // Filled on the first call and not changed afterwards, so references to its entries stay
    // valid. Seven angles times four rotations plus the four extra cases make 32.
    if (cases.empty()) {
        for (float a : {0.0f, 30.0f, 45.5f, 90.0f, 180.0f, 200.0f, 300.0f}) {
            cases.push_back({"Rotation1", qCImg_Rotation1, a, r1});
            cases.push_back({"Rotation2", qCImg_Rotation2, a, r2});
            cases.push_back({"Rotation3", qCImg_Rotation3, a, r3});
            cases.push_back({"Rotation4", qCImg_Rotation4, a, r4});
        }
        // Angles outside [0, 360) for the quadrant table: -30 is 330, 390 is 30.
        cases.push_back({"Rotation2", qCImg_Rotation2, -30.0f,
                         [](const cv::Mat& s, float) { return Rotation2Oracle(s, 330.0); }});
        // The oracle is given the equivalent angle, since its quadrant table does not wrap; the
        // operation itself receives 390.
        cases.push_back({"Rotation2", qCImg_Rotation2, 390.0f,
                         [](const cv::Mat& s, float) { return Rotation2Oracle(s, 30.0); }});
        // These two oracles use the angle only through sine and cosine, so -30 needs no wrapping.
        cases.push_back({"Rotation1", qCImg_Rotation1, -30.0f, r1});
        cases.push_back({"Rotation4", qCImg_Rotation4, -30.0f, r4});
    }
    return cases;
}

// The parameter is an index into Cases().
class RotationOracle : public ::testing::TestWithParam<size_t> {};

TEST_P(RotationOracle, RotatesTheWholePictureAndKeepsTheSourceRegion)
{
    const RotationCase& c = Cases()[GetParam()];
    ForAllInputs({1, 3, 4}, [&](int channels, const Roi& roi) {
        const cv::Mat input = Input(channels);
        auto src = MakeImage(input, roi);
        DstHolder dst;
        ASSERT_EQ(c.op(src.get(), dst.ptr, c.angle), 1);
        EXPECT_EQ(qCImg_GetErrorCode(), 0);
        // The oracle gets the whole input even when a region is set: a rotation confined to the
        // region would fail here, and the result must carry no region.
        EXPECT_TRUE(SameMat(Pixels(*dst.ptr), c.oracle(input, c.angle)));
        EXPECT_EQ(RegionOf(*dst.ptr), std::nullopt);
        EXPECT_TRUE(SameMat(Pixels(*src), input));
        EXPECT_EQ(RegionOf(*src), roi);
    });
}

INSTANTIATE_TEST_SUITE_P(AllRotations, RotationOracle, ::testing::Range<size_t>(0, Cases().size()),
                         [](const auto& info) {
                             const RotationCase& c = Cases()[info.param];
                             // Test names allow no dot or minus sign, so the angle is written in
                             // tenths of a degree: 45.5 becomes "455tenths" and -30 becomes
                             // "m300tenths".
                             std::string angle =
                                 std::to_string(static_cast<int>(std::lround(c.angle * 10)));
                             if (angle[0] == '-') angle[0] = 'm';
                             return std::string(c.name) + "_" + angle + "tenths";
                         });

// Uses EXPECT because ASSERT needs a function returning void. Pixels() copies, so the returned
// picture outlives the destination that DstHolder deletes; without a destination the result is
// empty.
cv::Mat Rotate(RotateFn op, const cv::Mat& input, float angle)
{
    auto src = MakeImage(input);
    DstHolder dst;
    EXPECT_EQ(op(src.get(), dst.ptr, angle), 1);
    return dst.ptr ? Pixels(*dst.ptr) : cv::Mat();
}

cv::Mat Noise(int width, int height, int channels)
{
    cv::Mat m(height, width, CV_8UC(channels));
    // The fixed seed makes calls with equal arguments return equal pictures. The upper bound of
    // fill is exclusive, so 255 occurs.
    cv::RNG rng(314);
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    return m;
}

TEST(RotationClosedForm, EdgeRotationsAboutTheTrueCentre)
{
    for (int channels : {1, 3}) {
        const cv::Mat s = Noise(37, 29, channels);
        EXPECT_TRUE(SameMat(Rotate(qCImg_Rotation3, s, 0.0f), s)) << "0 degrees";
        cv::Mat flipped;
        // Flip code -1 mirrors both axes, which equals a half turn about ((w-1)/2, (h-1)/2). Each
        // destination pixel then reads one whole source pixel, so the comparison can be exact.
        cv::flip(s, flipped, -1);
        EXPECT_TRUE(SameMat(Rotate(qCImg_Rotation3, s, 180.0f), flipped)) << "180 degrees";
        EXPECT_TRUE(SameMat(Rotate(qCImg_Rotation4, s, 0.0f), s)) << "enlarged, 0 degrees";
    }
    const cv::Mat wide = Noise(200, 100, 3);
    cv::Mat turned;
    cv::rotate(wide, turned, cv::ROTATE_90_COUNTERCLOCKWISE);
    EXPECT_TRUE(SameMat(Rotate(qCImg_Rotation4, wide, 90.0f), turned));
}

TEST(RotationClosedForm, BlackRotationsFollowTheHalfWidthCentre)
{
    const cv::Mat s = Noise(200, 100, 1);
    EXPECT_TRUE(SameMat(Rotate(qCImg_Rotation1, s, 0.0f), s));
    EXPECT_TRUE(SameMat(Rotate(qCImg_Rotation2, s, 0.0f), s));

    // At 90 degrees the enlarged picture is 100 x 200: the source turned
    // counter-clockwise, one row down, with a black top row.
    cv::Mat turned;
    cv::rotate(s, turned, cv::ROTATE_90_COUNTERCLOCKWISE);
    cv::Mat expected(200, 100, CV_8U, cv::Scalar(0));
    // Row 199 of the turned picture, which is source column 0, has no place left and is dropped.
    turned.rowRange(0, 199).copyTo(expected.rowRange(1, 200));
    EXPECT_TRUE(SameMat(Rotate(qCImg_Rotation2, s, 90.0f), expected));

    // Same size at 90 degrees: black corners left and right.
    const cv::Mat kept = Rotate(qCImg_Rotation1, s, 90.0f);
    ASSERT_EQ(kept.size(), s.size());
    // Turning about (100, 50) sends source row y to column y + 50, so the picture fills columns 50
    // to 149. Columns 49 and 150, right beside it, are left unchecked.
    EXPECT_EQ(cv::countNonZero(kept.colRange(0, 49)), 0);
    EXPECT_EQ(cv::countNonZero(kept.colRange(151, 200)), 0);
}

// A bright dot right of the centre moves above it for +90 degrees.
TEST(RotationClosedForm, PositiveAnglesTurnCounterClockwise)
{
    cv::Mat s(31, 31, CV_8U, cv::Scalar(0));
    // at() takes row before column: the dot is at x = 25, y = 15, ten pixels right of the centre
    // (15, 15). A counter-clockwise quarter turn puts it ten pixels above, at x = 15, y = 5.
    s.at<unsigned char>(15, 25) = 255;
    for (RotateFn op : {qCImg_Rotation3, qCImg_Rotation4}) {
        const cv::Mat r = Rotate(op, s, 90.0f);
        cv::Point at;
        cv::minMaxLoc(r, nullptr, nullptr, nullptr, &at);
        EXPECT_EQ(at, cv::Point(15, 5));
    }
}

TEST(RotationRefusals, TooLargeResultsAndNonFiniteAngles)
{
    // 9999 x 200 at 1 degree needs a 10000 pixel wide result.
    const cv::Mat wide(200, 9999, CV_8UC3, cv::Scalar(1, 2, 3));
    const cv::Rect roi(10, 20, 30, 40);
    // Only the enlarging rotations can outgrow the source: 9999 cos 1 + 200 sin 1 is about
    // 10000.97, truncated to 10000.
    for (RotateFn op : {qCImg_Rotation2, qCImg_Rotation4}) {
        auto src = MakeImage(wide, roi);
        DstHolder dst;
        EXPECT_EQ(op(src.get(), dst.ptr, 1.0f), 0);
        EXPECT_EQ(qCImg_GetErrorCode(), 146);
        ASSERT_NE(dst.ptr, nullptr);
        EXPECT_TRUE(SameMat(Pixels(*dst.ptr), wide));
        // The refused call still delivers a copy of the whole source, but without its region,
        // while the source's own region must stay active.
        EXPECT_EQ(RegionOf(*dst.ptr), std::nullopt);
        EXPECT_EQ(RegionOf(*src), Roi(roi));
        EXPECT_EQ(src->ROIActive, 1);
    }
    const cv::Mat small = Input(3);
    // All four are tried here, since a non-finite angle is refused whatever the size of the
    // result. NaN has its own turn because it fails every ordered comparison, unlike the
    // infinities.
    for (RotateFn op : {qCImg_Rotation1, qCImg_Rotation2, qCImg_Rotation3, qCImg_Rotation4}) {
        for (float angle :
             {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
              -std::numeric_limits<float>::infinity()}) {
            auto src = MakeImage(small, cv::Rect(5, 4, 20, 15));
            DstHolder dst;
            EXPECT_EQ(op(src.get(), dst.ptr, angle), 0);
            EXPECT_EQ(qCImg_GetErrorCode(), 146);
            EXPECT_TRUE(SameMat(Pixels(*dst.ptr), small));
            EXPECT_EQ(RegionOf(*src), Roi(cv::Rect(5, 4, 20, 15)));
        }
    }
}

}  // namespace
