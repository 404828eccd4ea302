// Gauges measured on pictures rendered with exact pixel-area coverage, so
// that every edge's true position is known: averaging thickness must not
// move line and circle edges, and the rectangle gauge must keep each side's
// samples on that side and never report a rectangle at a wrong place.

#include "gauge_test_support.h"

#include "qCircleGauge.h"
#include "qLineGauge.h"
#include "qRectangleGauge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

using namespace gauge_test;

// Light blur of the renderings, as a slightly soft lens gives.
constexpr double kBlur = 0.8;

double Radians(double degrees)
{
    return degrees * kPiD / 180.0;
}

double Cross(cv::Point2d a, cv::Point2d b)
{
    return a.x * b.y - a.y * b.x;
}

// ---------------------------------------------------------------- renderer

TEST(ExactCoverage, AreasAndEdgePositionsAreThoseOfTheShapes)
{
    // A disc's coverage adds up to pi r^2; a polygon's to its shoelace area.
    const cv::Mat disc = CoverDisc(60, 50, 29.37, 24.81, 17.3);
    EXPECT_NEAR(cv::sum(disc)[0], kPiD * 17.3 * 17.3, 1e-6);
    const std::vector<cv::Point2d> corners = RectangleCorners(30.2, 24.7, 31.4, 17.9, -23.0);
    EXPECT_NEAR(cv::sum(CoverConvex(60, 50, corners))[0], 31.4 * 17.9, 1e-6);
    double lo = 0, hi = 0;
    cv::minMaxLoc(disc, &lo, &hi);
    EXPECT_GE(lo, 0.0);
    EXPECT_LE(hi, 1.0 + 1e-12);

    // A vertical edge at x = 150.3, light to its left: each row covers
    // exactly 150.3 + 0.5 pixel widths (pixel 0 starts at -0.5).
    const cv::Mat half = CoverHalfPlane(300, 4, cv::Point2d(150.3, 0.0), 270.0);
    for (int y = 0; y < half.rows; ++y) EXPECT_NEAR(cv::sum(half.row(y))[0], 150.8, 1e-9);
    EXPECT_NEAR(half.at<double>(2, 150), 0.8, 1e-12);
    EXPECT_EQ(half.at<double>(2, 151), 0.0);
    // Shading: 30 + 190 x 0.8 = 182.
    EXPECT_EQ(Shade(half, kLight, kDark).at<uchar>(2, 150), 182);
}

// ---------------------------------------------------------------- line gauge thickness

// The signed distance of q from the directed line through p along u,
// positive on the right of u (on the screen).
double SignedDistance(cv::Point2d q, cv::Point2d p, cv::Point2d u)
{
    return Cross(u, q - p);
}

// Where a measured line crosses the normal of the true line at the point
// s along it: the signed distance from the true line there.
double OffsetAt(const qLine& measured, cv::Point2d p, cv::Point2d u, double s)
{
    const cv::Point2d n(-u.y, u.x);
    const cv::Point2d v(std::cos(measured.angle), std::sin(measured.angle));
    const cv::Point2d at = p + s * u;
    return Cross(cv::Point2d(measured.x, measured.y) - at, v) / Cross(n, v);
}

struct LineReading {
    bool found = false;
    double meanDistance = 0.0;  // of the edge points from the true edge
    double offsetOrg = 0.0;     // of the measured line at the gauge's two ends
    double offsetEnd = 0.0;
};

LineReading ReadLine(qCImage& image, const qLine& nominal, unsigned thickness, cv::Point2d p, cv::Point2d u)
{
    qLineGauge g;
    g.Set(nominal);
    g.SetTolerance(8.0f, 0.0f);
    OperatorSettings(g);
    g.SetThickness(thickness);
    g.SetTransitionRectangularSamplingArea(1);
    g.Measure(&image);
    LineReading r;
    r.found = g.GetFound() != 0;
    const std::vector<Px> points = Crosses(g);
    for (const Px& q : points) r.meanDistance += SignedDistance(cv::Point2d(q.x, q.y), p, u);
    if (!points.empty()) r.meanDistance /= static_cast<double>(points.size());
    const double half = nominal.GetLength() / 2.0;
    r.offsetOrg = OffsetAt(g.GetMeasuredLine(), p, u, -half);
    r.offsetEnd = OffsetAt(g.GetMeasuredLine(), p, u, half);
    return r;
}

// A vertical edge at x = 150.3, light on its left, under a gauge at 91
// degrees: the edge points lie 0.7 px from the edge (pixel column 151),
// whatever the averaging thickness.
TEST(ThicknessKeepsTheEdge, NearlyVerticalGauge)
{
    const cv::Mat grey = Shade(CoverHalfPlane(300, 300, cv::Point2d(150.3, 0.0), 270.0), kLight, kDark);
    const std::unique_ptr<qCImage> image = FromGrey(grey, 1);
    for (const unsigned thickness : {1u, 3u, 5u, 9u}) {
        SCOPED_TRACE(testing::Message() << "thickness " << thickness);
        qLineGauge g;
        g.Set(qPoint(149.0f, 150.2f), 160.0f, static_cast<float>(Radians(91.0)));
        g.SetTolerance(8.0f, 0.0f);
        OperatorSettings(g);
        g.SetThickness(thickness);
        g.Measure(image.get());
        const std::vector<Px> points = Crosses(g);
        ASSERT_EQ(points.size(), g.GetNumSamples());
        for (const Px& q : points) EXPECT_EQ(q.x, 151) << q;
    }
}

// Straight edges along the gauge at every angle in 7.5 degree steps, with
// sub-pixel offsets and both polarities, sharp and blurred: thicknesses 3,
// 5 and 9 keep the mean edge position and the fitted line within 0.35 px of
// thickness 1.
TEST(ThicknessKeepsTheEdge, EveryGaugeAngle)
{
    double worstMean = 0.0, worstLine = 0.0;
    for (int i = 0; i < 48; ++i) {
        const double degrees = 7.5 * i;
        const double a = Radians(degrees);
        const cv::Point2d u(std::cos(a), std::sin(a));
        const cv::Point2d centre(150.2 + 0.1 * (i % 3), 149.7 + 0.13 * (i % 4));
        // The edge passes a fraction of a pixel beside the gauge's line.
        const double offset = std::fmod(0.37 * i + 0.13, 1.0) - 0.5;
        const cv::Point2d p = centre + offset * cv::Point2d(-u.y, u.x);
        // Light on the left of the gauge's direction, or on its right.
        const double edgeDegrees = i % 2 == 0 ? degrees : degrees + 180.0;
        const cv::Mat cover = CoverHalfPlane(300, 300, p, edgeDegrees);
        const qLine nominal(qPoint(static_cast<float>(centre.x), static_cast<float>(centre.y)), 160.0f,
                            static_cast<float>(a));
        for (const double blur : {0.0, kBlur}) {
            SCOPED_TRACE(testing::Message() << degrees << " degrees, blur " << blur);
            const std::unique_ptr<qCImage> image = FromGrey(Shade(cover, kLight, kDark, blur), 1);
            const LineReading thin = ReadLine(*image, nominal, 1, p, u);
            ASSERT_TRUE(thin.found);
            // The whole-pixel edge points lie within a pixel of the edge.
            EXPECT_LT(std::fabs(thin.meanDistance), 1.0);
            for (const unsigned thickness : {3u, 5u, 9u}) {
                SCOPED_TRACE(testing::Message() << "thickness " << thickness);
                const LineReading thick = ReadLine(*image, nominal, thickness, p, u);
                ASSERT_TRUE(thick.found);
                const double meanShift = std::fabs(thick.meanDistance - thin.meanDistance);
                const double lineShift =
                    std::max(std::fabs(thick.offsetOrg - thin.offsetOrg), std::fabs(thick.offsetEnd - thin.offsetEnd));
                EXPECT_LE(meanShift, 0.35);
                EXPECT_LE(lineShift, 0.35);
                worstMean = std::max(worstMean, meanShift);
                worstLine = std::max(worstLine, lineShift);
            }
        }
    }
    std::printf("line gauge, thickness against 1: worst shift of the mean edge point %.3f px, of the fitted line "
                "%.3f px\n",
                worstMean, worstLine);
}

// ---------------------------------------------------------------- circle gauge thickness

// Discs of radius 40 and 150, light on dark and dark on light, sharp and
// blurred: thickness 5 keeps the measured centre and radius within 0.35 px
// of thickness 1.
TEST(ThicknessKeepsTheEdge, CircleCentreAndRadius)
{
    struct Case {
        int size;
        double cx, cy, r;
    };
    const Case cases[] = {{220, 110.37, 109.62, 40.0}, {360, 180.29, 179.81, 150.0}};
    double worstCentre = 0.0, worstRadius = 0.0;
    for (const Case& c : cases) {
        const cv::Mat cover = CoverDisc(c.size, c.size, c.cx, c.cy, c.r);
        for (const bool lightDisc : {true, false}) {
            for (const double blur : {0.0, kBlur}) {
                SCOPED_TRACE(testing::Message() << "radius " << c.r << ", light disc " << lightDisc << ", blur " << blur);
                const std::unique_ptr<qCImage> image =
                    FromGrey(Shade(cover, lightDisc ? kLight : kDark, lightDisc ? kDark : kLight, blur), 1);
                qCircle measured[2];
                for (const unsigned thickness : {1u, 5u}) {
                    qCircleGauge g;
                    g.Set(qPoint(static_cast<float>(c.cx + 0.4), static_cast<float>(c.cy - 0.3)),
                          static_cast<float>(2.0 * c.r), 0.0f, 1);
                    g.SetTolerance(8.0f, 0.0f);
                    OperatorSettings(g);
                    g.SetThickness(thickness);
                    g.SetTransitionRectangularSamplingArea(1);
                    g.Measure(image.get());
                    ASSERT_NE(g.GetFound(), 0) << "thickness " << thickness;
                    measured[thickness == 1 ? 0 : 1] = g.GetMeasuredCircle();
                }
                // Thickness 1 itself finds the disc.
                EXPECT_LT(std::hypot(measured[0].x - c.cx, measured[0].y - c.cy), 0.35);
                const double centreShift = std::hypot(measured[1].x - measured[0].x, measured[1].y - measured[0].y);
                const double radiusShift = std::fabs(measured[1].GetRadius() - measured[0].GetRadius());
                EXPECT_LE(centreShift, 0.35);
                EXPECT_LE(radiusShift, 0.35);
                worstCentre = std::max(worstCentre, centreShift);
                worstRadius = std::max(worstRadius, radiusShift);
            }
        }
    }
    std::printf("circle gauge, thickness 5 against 1: worst shift of the centre %.3f px, of the radius %.3f px\n",
                worstCentre, worstRadius);
}

// ---------------------------------------------------------------- rectangle gauge

struct RectangleScene {
    double cx, cy, sx, sy, degrees;
};

// The true sides of a rendered rectangle in the gauge's side order (left,
// top, right, bottom), each as its two corners.
std::vector<std::pair<cv::Point2d, cv::Point2d>> TrueSides(const RectangleScene& s)
{
    // Corners: top-left, top-right, bottom-right, bottom-left.
    const std::vector<cv::Point2d> c = RectangleCorners(s.cx, s.cy, s.sx, s.sy, s.degrees);
    return {{c[0], c[3]}, {c[0], c[1]}, {c[1], c[2]}, {c[3], c[2]}};
}

double DistanceToSegment(cv::Point2d q, cv::Point2d a, cv::Point2d b)
{
    const cv::Point2d d = b - a;
    const double t = std::clamp((q - a).dot(d) / d.dot(d), 0.0, 1.0);
    return std::hypot(q.x - (a.x + t * d.x), q.y - (a.y + t * d.y));
}

// The edge points of each side, read from the valid-sample crosses.
std::vector<std::vector<Px>> SidePointsOf(qRectangleGauge& g)
{
    const std::vector<Px> crosses = Crosses(g);
    std::vector<std::vector<Px>> out(4);
    unsigned i = 0, j = 0;
    for (unsigned k = 0; k < 4; ++k)
        for (unsigned n = 0; n < g.GetSideSamples(k); ++n, ++i)
            if (g.GetSample(i).valid == 1 && j < crosses.size()) out[k].push_back(crosses[j++]);
    return out;
}

struct RectangleReading {
    bool found = false;
    double worstPoint = 0.0;  // farthest edge point from its own side
    double centreError = 0.0;
    double angleError = 0.0;  // degrees
};

RectangleReading ReadRectangle(const RectangleScene& scene, qCImage& image, qRectangleGauge& g)
{
    g.Measure(&image);
    RectangleReading r;
    const auto sides = TrueSides(scene);
    const auto points = SidePointsOf(g);
    for (unsigned k = 0; k < 4; ++k)
        for (const Px& q : points[k])
            r.worstPoint =
                std::max(r.worstPoint, DistanceToSegment(cv::Point2d(q.x, q.y), sides[k].first, sides[k].second));
    r.found = g.GetFound() != 0;
    const qRectangle m = g.GetMeasuredRectangle();
    r.centreError = std::hypot(m.x - scene.cx, m.y - scene.cy);
    double turn = std::remainder(m.angle * 180.0 / kPiD - scene.degrees, 180.0);
    r.angleError = std::fabs(turn);
    return r;
}

void ConfigureRectangle(qRectangleGauge& g, double cx, double cy, double sx, double sy, double degrees,
                        float tolerance)
{
    g.Set(qPoint(static_cast<float>(cx), static_cast<float>(cy)), static_cast<float>(sx), static_cast<float>(sy),
          static_cast<float>(Radians(degrees)));
    g.SetTolerance(tolerance);
    OperatorSettings(g);
}

// A small light rectangle at -20 degrees under a gauge placed 1.6 px and
// 1 degree off: the first and last samples of each side lie at the corners,
// where the neighbouring side's edge runs along their profiles.
TEST(RectangleGaugeSides, CornerSamplesStayOnTheirSide)
{
    const RectangleScene scene{210.5, 209.46, 40.6, 24.3, -20.0};
    for (const double blur : {0.0, kBlur}) {
        SCOPED_TRACE(testing::Message() << "blur " << blur);
        const std::unique_ptr<qCImage> image = FromGrey(
            Shade(CoverConvex(420, 420, RectangleCorners(scene.cx, scene.cy, scene.sx, scene.sy, scene.degrees)),
                  kLight, kDark, blur),
            1);
        qRectangleGauge g;
        ConfigureRectangle(g, scene.cx - 0.55, scene.cy - 1.5, scene.sx, scene.sy, scene.degrees + 1.0, 8.0f);
        const RectangleReading r = ReadRectangle(scene, *image, g);
        EXPECT_LE(r.worstPoint, 1.6);
        ASSERT_TRUE(r.found);
        EXPECT_LE(r.centreError, 0.7);
        EXPECT_LE(r.angleError, 2.0);
    }
}

// 3 sizes x 10 angles x both polarities, sharp and blurred, each under a
// gauge placed 1 to 1.6 px and about a degree off: every edge point lies
// within 1.6 px of its own side, and the rectangle is found with its centre
// within 0.7 px and its angle within 0.6 degrees (2 degrees for the smallest,
// whose angle comes from short sides of whole-pixel points).
TEST(RectangleGaugeSides, SizesAnglesAndPolarities)
{
    struct Size {
        double sx, sy, angleLimit;
    };
    const Size sizes[] = {{40.6, 24.3, 2.0}, {100.0, 60.0, 0.6}, {200.0, 120.0, 0.6}};
    const double angles[] = {-81.0, -63.0, -45.0, -20.0, -7.5, 0.0, 12.0, 33.0, 45.0, 72.0};
    double worstPoint = 0.0, worstCentre = 0.0, worstAngle[3] = {0.0, 0.0, 0.0};
    int n = 0;
    for (int s = 0; s < 3; ++s) {
        const Size& size = sizes[s];
        const int picture = static_cast<int>(size.sx + size.sy) + 60;
        for (int a = 0; a < 10; ++a) {
            const RectangleScene scene{picture / 2.0 + 0.13 * a, picture / 2.0 - 0.29 + 0.07 * a, size.sx, size.sy,
                                       angles[a]};
            const cv::Mat cover =
                CoverConvex(picture, picture, RectangleCorners(scene.cx, scene.cy, size.sx, size.sy, angles[a]));
            // The gauge 1 to 1.6 px off in a direction that turns with the
            // case, and a degree off either way.
            const double reach = 1.0 + 0.6 * ((a * 7 + s * 3) % 10) / 9.0;
            const double towards = Radians(37.0 * a + 101.0 * s);
            const double turn = a % 2 == 0 ? 1.0 : -1.0;
            for (const bool lightRectangle : {true, false}) {
                for (const double blur : {0.0, kBlur}) {
                    SCOPED_TRACE(testing::Message() << size.sx << " x " << size.sy << " at " << angles[a]
                                                    << " degrees, light " << lightRectangle << ", blur " << blur);
                    const std::unique_ptr<qCImage> image = FromGrey(
                        Shade(cover, lightRectangle ? kLight : kDark, lightRectangle ? kDark : kLight, blur), 1);
                    qRectangleGauge g;
                    ConfigureRectangle(g, scene.cx + reach * std::cos(towards), scene.cy + reach * std::sin(towards),
                                       size.sx, size.sy, angles[a] + turn, 8.0f);
                    const RectangleReading r = ReadRectangle(scene, *image, g);
                    ++n;
                    EXPECT_LE(r.worstPoint, 1.6);
                    worstPoint = std::max(worstPoint, r.worstPoint);
                    EXPECT_TRUE(r.found);
                    if (!r.found) continue;
                    EXPECT_LE(r.centreError, 0.7);
                    EXPECT_LE(r.angleError, size.angleLimit);
                    worstCentre = std::max(worstCentre, r.centreError);
                    worstAngle[s] = std::max(worstAngle[s], r.angleError);
                }
            }
        }
    }
    std::printf("rectangle gauge, %d cases: worst edge point %.3f px from its side, centre %.3f px, angle %.3f / "
                "%.3f / %.3f degrees\n",
                n, worstPoint, worstCentre, worstAngle[0], worstAngle[1], worstAngle[2]);
}

// A tolerance at or beyond the smaller half size of the gauge would reach
// past its centre lines into the other sides' edges: the gauge refuses it
// and is not found, whatever the choice of transition. Just below that
// limit each side's band stops short of the centre, and the rectangle is
// found where it is.
TEST(RectangleGaugeSides, TolerancesUpToTheSmallerHalfSize)
{
    struct Case {
        RectangleScene scene;
        int picture;
        double gaugeSx, gaugeSy;  // the gauge's sizes
        double dx, dy, turn;      // its placement off the scene (px, degrees)
    };
    const Case cases[] = {
        // 100 x 60 under a gauge 101 x 59 in place: the limit is 29.5.
        {{100.4, 100.3, 100.0, 60.0, 10.0}, 200, 101.0, 59.0, 0.0, 0.0, 0.0},
        // The smallest and largest sizes, placed a little off.
        {{60.37, 59.81, 40.6, 24.3, -20.0}, 120, 40.6, 24.3, 0.8, -0.9, 0.7},
        {{160.2, 159.6, 200.0, 120.0, 33.0}, 320, 200.0, 120.0, 0.8, -0.9, 0.7},
    };
    const GGE_TRANSITION_CHOICE choices[] = {GGE_CLOSEST, GGE_FROM_BEGIN, GGE_FROM_END, GGE_LARGEST_AMPLITUDE,
                                             GGE_LARGEST_AREA};
    for (const Case& c : cases) {
        const cv::Mat cover = CoverConvex(
            c.picture, c.picture, RectangleCorners(c.scene.cx, c.scene.cy, c.scene.sx, c.scene.sy, c.scene.degrees));
        // The smaller half size as the gauge holds it.
        const float limit = std::min(static_cast<float>(c.gaugeSx), static_cast<float>(c.gaugeSy)) / 2.0f;
        struct Tolerance {
            float value;
            bool found;
        };
        const Tolerance tolerances[] = {
            // Below the limit: measured.
            {limit - 4.0f, true},
            {limit - 1.0f, true},
            {limit - 0.25f, true},
            // At and beyond it: refused.
            {limit, false},
            {std::nextafter(limit, 1e9f), false},
            {limit + 3.0f, false},
            {2.0f * limit, false},
            {120.0f, false},
        };
        for (const double blur : {0.0, kBlur}) {
            const std::unique_ptr<qCImage> image = FromGrey(Shade(cover, kLight, kDark, blur), 1);
            for (const Tolerance& t : tolerances) {
                for (const GGE_TRANSITION_CHOICE choice : choices) {
                    SCOPED_TRACE(testing::Message() << c.scene.sx << " x " << c.scene.sy << ", blur " << blur
                                                    << ", tolerance " << t.value << " (limit " << limit
                                                    << "), choice " << choice);
                    qRectangleGauge g;
                    ConfigureRectangle(g, c.scene.cx + c.dx, c.scene.cy + c.dy, c.gaugeSx, c.gaugeSy,
                                       c.scene.degrees + c.turn, t.value);
                    g.SetTransitionChoice(choice);
                    const RectangleReading r = ReadRectangle(c.scene, *image, g);
                    ASSERT_EQ(r.found, t.found);
                    if (!t.found) continue;
                    EXPECT_LE(r.worstPoint, 1.6);
                    EXPECT_LE(r.centreError, 1.0);
                    EXPECT_LE(r.angleError, 0.5);
                }
            }
        }
    }
}

}  // namespace
