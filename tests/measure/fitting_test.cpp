// Least-squares fitting: the line fit, the circle fit (exact circles far from
// the origin included) and the explicit inverses they are solved with.

#include "MeasureCommon.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cmath>
#include <random>
#include <utility>
#include <vector>

namespace {

// Keeps the order of the pairs. An empty brace list gives an empty list, which the failure cases
// rely on.
qVectorTemplate<qPoint> Points(const std::vector<std::pair<float, float>>& xy)
{
    qVectorTemplate<qPoint> list;
    for (const auto& [x, y] : xy) list.AddElement(qPoint(x, y));
    return list;
}

struct Matrix2 {
    double c[2][2];
    // The row pointers refer to this object's own c, giving the inverse functions the double**
    // they take. A copied Matrix2 would still point into the source's storage, so instances are
    // filled and used in place.
    double* rows[2] = {c[0], c[1]};
};
struct Matrix3 {
    double c[3][3];
    double* rows[3] = {c[0], c[1], c[2]};
};

TEST(FitLineLeastSquares, FixedCases)
{
    float slope = -1, intercept = -1;
    ASSERT_TRUE(FitLineLeastSquares(Points({{0, 1}, {1, 3}, {2, 5}}), &slope, &intercept));
    EXPECT_FLOAT_EQ(slope, 2.0f);
    EXPECT_FLOAT_EQ(intercept, 1.0f);

    // A horizontal fit reports a slope of 1e-6, never 0.
    ASSERT_TRUE(FitLineLeastSquares(Points({{0, 4}, {5, 4}, {9, 4}}), &slope, &intercept));
    EXPECT_EQ(slope, 1e-6f);
    EXPECT_FLOAT_EQ(intercept, 4.0f);

    // Vertical points and a single point: det below 0.5, both outputs 0.
    for (const auto& pts : {Points({{3, 0}, {3, 1}, {3, 7}}), Points({{4, 4}}), Points({})}) {
        // Reset on each pass: the previous pass left both at 0, so without this the zero checks
        // could pass on stale values. The determinant n * sum(x^2) - (sum x)^2 is 3 * 27 - 81 = 0
        // for the vertical points and 16 - 16 = 0 for the single one.
        slope = intercept = -1;
        EXPECT_FALSE(FitLineLeastSquares(pts, &slope, &intercept));
        EXPECT_EQ(slope, 0.0f);
        EXPECT_EQ(intercept, 0.0f);
    }
}

// Vertical distances: slope cov(x, y) / var(x), intercept through the means.
TEST(FitLineLeastSquares, MatchesTheClosedFormOnNoisyPoints)
{
    // The seed makes runs repeatable, but normal_distribution may differ between standard
    // libraries. The expected line is therefore computed from the generated points, not from 0.4
    // and 20.
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, 1.5);
    std::vector<std::pair<float, float>> xy;
    for (int i = 0; i < 40; ++i)
        xy.emplace_back(static_cast<float>(100 + 3 * i), static_cast<float>(0.4 * (100 + 3 * i) + 20 + noise(rng)));
    double mx = 0, my = 0;
    for (const auto& [x, y] : xy) {
        mx += x;
        my += y;
    }
    mx /= xy.size();
    my /= xy.size();
    double sxy = 0, sxx = 0;
    for (const auto& [x, y] : xy) {
        sxy += (x - mx) * (y - my);
        sxx += (x - mx) * (x - mx);
    }
    const double k = sxy / sxx;
    float slope = 0, intercept = 0;
    ASSERT_TRUE(FitLineLeastSquares(Points(xy), &slope, &intercept));
    EXPECT_NEAR(slope, k, 1e-5);
    // Looser than the slope's tolerance because a slope error reaches the intercept multiplied by
    // the mean x, here 158.5.
    EXPECT_NEAR(intercept, my - k * mx, 1e-3);
}

TEST(Inverse, TwoByTwoAtTheDeterminantLimit)
{
    Matrix2 m{{{1, 0}, {0, 0.4}}};
    Matrix2 inv{{{7, 7}, {7, 7}}};
    EXPECT_FALSE(Inverse2x2(m.rows, inv.rows));
    EXPECT_EQ(inv.c[0][0], 7.0);
    EXPECT_EQ(inv.c[1][1], 7.0);
    // The determinant is now exactly 0.5, which a double holds without rounding, so this checks
    // that the limit itself is accepted.
    m.c[1][1] = 0.5;
    ASSERT_TRUE(Inverse2x2(m.rows, inv.rows));
    EXPECT_EQ(inv.c[0][0], 1.0);
    // Equality also accepts -0.0, which negating the zero off-diagonal element can produce.
    EXPECT_EQ(inv.c[0][1], 0.0);
    EXPECT_EQ(inv.c[1][1], 2.0);
    // Also at -0.5.
    m.c[1][1] = -0.5;
    // The determinant is -0.5 here, so the limit applies to its magnitude, not its signed value.
    EXPECT_TRUE(Inverse2x2(m.rows, inv.rows));
}

TEST(Inverse, ThreeByThreeTimesTheMatrixIsTheIdentity)
{
    // The determinant is 4 * 52 + 2 * 32 - 9 = 263, far above the limit. The matrix is not
    // symmetric, so a transposed inverse would fail.
    Matrix3 m{{{4, -2, 1}, {3, 6, -4}, {2, 1, 8}}};
    Matrix3 inv{};
    ASSERT_TRUE(Inverse3x3(m.rows, inv.rows));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            for (int k = 0; k < 3; ++k) s += inv.c[i][k] * m.c[k][j];
            EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12);
        }

    // MultiplyMatVec3 adds to what the output holds.
    const double v[3] = {1, 2, 3};
    // Starting from 10 tells adding from overwriting: the products are 3, 3 and 28, so the sums
    // must be 13, 13 and 38.
    double out[3] = {10, 10, 10};
    MultiplyMatVec3(m.rows, v, out);
    EXPECT_EQ(out[0], 10.0 + 4 - 4 + 3);
    EXPECT_EQ(out[1], 10.0 + 3 + 12 - 12);
    EXPECT_EQ(out[2], 10.0 + 2 + 2 + 24);

    // det = 0.4: refused, the output untouched.
    Matrix3 small{{{1, 0, 0}, {0, 1, 0}, {0, 0, 0.4}}};
    Matrix3 keep{{{7, 7, 7}, {7, 7, 7}, {7, 7, 7}}};
    EXPECT_FALSE(Inverse3x3(small.rows, keep.rows));
    EXPECT_EQ(keep.c[2][2], 7.0);
}

// Circle through exact points; the centre is (-a/2, -b/2) and the radius
// sqrt(cx^2 + cy^2 - c).
void ExpectCircle(const qVectorTemplate<qPoint>& points, double cx, double cy, double r)
{
    double a = 0, b = 0, c = 0;
    // A failed ASSERT leaves only this helper; the caller's loop goes on to its next shift.
    ASSERT_TRUE(FitCircleLeastSquares(points, &a, &b, &c));
    // From x^2 + y^2 + a*x + b*y + c = 0. For centre (1000, 1000) and radius 5, a = b = -2000 and
    // c = 2000000 - 25 = 1999975.
    const double fx = -a / 2, fy = -b / 2;
    EXPECT_NEAR(fx, cx, 1e-6);
    EXPECT_NEAR(fy, cy, 1e-6);
    EXPECT_NEAR(std::sqrt(fx * fx + fy * fy - c), r, 1e-6);
}

TEST(FitCircleLeastSquares, ExactCirclesFarFromTheOrigin)
{
    double a = 1, b = 1, c = 1;
    ASSERT_TRUE(FitCircleLeastSquares(Points({{10, 0}, {0, 10}, {-10, 0}, {0, -10}}), &a, &b, &c));
    EXPECT_NEAR(a, 0.0, 1e-12);
    EXPECT_NEAR(b, 0.0, 1e-12);
    EXPECT_NEAR(c, -100.0, 1e-9);

    // A short arc of radius 5.
    const std::vector<std::pair<float, float>> arc = {{5, 0}, {4, 3}, {3, 4}, {0, 5}, {-3, 4}};
    // At 9000, x^2 + y^2 is about 1.62e8 while r^2 is only 25, so lost digits would show in the
    // radius. The shifted coordinates stay whole numbers that a float holds exactly.
    for (const float shift : {0.0f, 1000.0f, 3000.0f, 5000.0f, 7000.0f, 9000.0f}) {
        SCOPED_TRACE(shift);
        std::vector<std::pair<float, float>> moved;
        for (const auto& [x, y] : arc) moved.emplace_back(x + shift, y + shift);
        ExpectCircle(Points(moved), shift, shift, 5.0);
    }

    // The 36 integer points of radius 65.
    std::vector<std::pair<float, float>> ring;
    // Each pair satisfies p^2 + q^2 = 4225 = 65^2, for example 3969 + 256. Four pairs, four sign
    // choices and the swap of p and q give 32 points; the axis points below add 4.
    for (const auto& [p, q] : std::vector<std::pair<int, int>>{{63, 16}, {60, 25}, {56, 33}, {52, 39}})
        for (const int sx : {-1, 1})
            for (const int sy : {-1, 1}) {
                ring.emplace_back(float(sx * p), float(sy * q));
                ring.emplace_back(float(sx * q), float(sy * p));
            }
    for (const auto& [x, y] : std::vector<std::pair<float, float>>{{65, 0}, {-65, 0}, {0, 65}, {0, -65}})
        ring.emplace_back(x, y);
    ASSERT_EQ(ring.size(), 36u);
    for (const float shift : {0.0f, 1000.0f, 5000.0f, 9000.0f}) {
        SCOPED_TRACE(shift);
        std::vector<std::pair<float, float>> moved;
        // Unequal shifts of opposite sign make a swapped or wrongly signed centre coordinate
        // visible.
        for (const auto& [x, y] : ring) moved.emplace_back(x + shift, y - shift / 2);
        ExpectCircle(Points(moved), shift, -shift / 2, 65.0);
    }
}

// On noisy points near the origin the algebraic system solved by OpenCV is
// the reference.
TEST(FitCircleLeastSquares, MatchesTheAlgebraicSolutionOnNoisyPoints)
{
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0.0, 0.8);
    qVectorTemplate<qPoint> points;
    for (int i = 0; i < 60; ++i) {
        // Runs from 0 to 5.9 radians, just short of a full turn, so no angle repeats.
        const double t = 0.1 * i;
        const double x = 12 + 30 * std::cos(t) + noise(rng);
        const double y = -7 + 30 * std::sin(t) + noise(rng);
        points.AddElement(qPoint(static_cast<float>(x), static_cast<float>(y)));
    }
    // The system is built from the stored float points.
    cv::Mat A(60, 3, CV_64F), rhs(60, 1, CV_64F);
    for (int i = 0; i < 60; ++i) {
        const double x = points[static_cast<unsigned>(i)].x;
        const double y = points[static_cast<unsigned>(i)].y;
        A.at<double>(i, 0) = x;
        A.at<double>(i, 1) = y;
        A.at<double>(i, 2) = 1.0;
        // Each row states a*x + b*y + c = -(x^2 + y^2), which is linear in the unknowns.
        rhs.at<double>(i, 0) = -(x * x + y * y);
    }
    cv::Mat abc;
    // With 60 equations for 3 unknowns, SVD returns the least-squares solution. It minimises the
    // algebraic residual rather than the distance to the circle, so the fit is compared with it
    // and not with the nominal centre (12, -7) and radius 30.
    ASSERT_TRUE(cv::solve(A, rhs, abc, cv::DECOMP_SVD));
    double a = 0, b = 0, c = 0;
    ASSERT_TRUE(FitCircleLeastSquares(points, &a, &b, &c));
    EXPECT_NEAR(a, abc.at<double>(0), 1e-8);
    EXPECT_NEAR(b, abc.at<double>(1), 1e-8);
    EXPECT_NEAR(c, abc.at<double>(2), 1e-6);
}

TEST(FitCircleLeastSquares, FailsWithZerosOnDegeneratePoints)
{
    // Collinear points leave a, b and c undetermined. The last set has four points far from the
    // origin, so neither a count check nor large coordinates may let it through.
    for (const auto& pts : {Points({{0, 0}, {5, 5}, {10, 10}}), Points({{3, 3}}), Points({}),
                            Points({{3000, 3000}, {3001, 3001}, {3002, 3002}, {3003, 3003}})}) {
        // Nonzero starting values, renewed for each set, show that the failing call itself writes
        // the zeros.
        double a = 1, b = 1, c = 1;
        EXPECT_FALSE(FitCircleLeastSquares(pts, &a, &b, &c));
        EXPECT_EQ(a, 0.0);
        EXPECT_EQ(b, 0.0);
        EXPECT_EQ(c, 0.0);
    }
}

}  // namespace
