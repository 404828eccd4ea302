// Geometry values: frames, segments, circles, rectangles and points, checked
// against hand-computed values and against closed forms evaluated in double.

#include "qGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTol = 1e-5;

void ExpectPoint(const qPoint& got, double ex, double ey, double tol = kTol, const std::string& what = "")
{
    EXPECT_NEAR(got.x, ex, tol) << what;
    EXPECT_NEAR(got.y, ey, tol) << what;
}

bool AllFinite(const qCircle& c)
{
    const float v[] = {c.x, c.y, c.angle, c.scale, c.m11, c.m12, c.m21, c.m22, c.i11, c.i12,
                       c.i21, c.i22, c.cached1, c.cached2, c.radius, c.amplitude};
    for (float f : v)
        if (!std::isfinite(f))
            return false;
    return true;
}

// Compares stored bytes, which is stricter than comparing fields with ==: 0 and -0 differ, while a
// NaN matches its own copy. A refused setter must not have rewritten even one field.
bool SameBits(const qCircle& a, const qCircle& b)
{
    return std::memcmp(&a, &b, sizeof(qCircle)) == 0;
}

// ---------------------------------------------------------------- qFrame

TEST(GeometryFrame, QuarterTurnScaleTwo)
{
    // The constructor takes degrees. The direct matrix is the scale times the rotation, 2 * (0,
    // -1; 1, 0); the inverse is the transposed rotation divided by the scale, which gives the 0.5
    // and -0.5 below.
    const qFrame f(0, 0, 90, 2);
    EXPECT_NEAR(f.GetAngle(), kPi / 2, kTol);
    EXPECT_FLOAT_EQ(f.GetScale(), 2.0f);
    EXPECT_NEAR(f.m11, 0.0, kTol);
    EXPECT_NEAR(f.m12, -2.0, kTol);
    EXPECT_NEAR(f.m21, 2.0, kTol);
    EXPECT_NEAR(f.m22, 0.0, kTol);
    EXPECT_NEAR(f.i11, 0.0, kTol);
    EXPECT_NEAR(f.i12, 0.5, kTol);
    EXPECT_NEAR(f.i21, -0.5, kTol);
    EXPECT_NEAR(f.i22, 0.0, kTol);
    EXPECT_EQ(f.cached1, 0.0f);
    EXPECT_EQ(f.cached2, 0.0f);
    // LocalToGlobal applies the inverse transform, GlobalToLocal the direct
    // one; neither translates.
    ExpectPoint(f.LocalToGlobal(qPoint(1, 0)), 0.0, -0.5);
    ExpectPoint(f.GlobalToLocal(qPoint(1, 0)), 0.0, 2.0);
}

TEST(GeometryFrame, TransformsMatchScaledRotationMatrix)
{
    struct Case {
        float degrees;
        float scale;
    };
    const Case cases[] = {{30, 1}, {-120, 1}, {30, 2.5f}, {-120, 0.75f}, {0, 3}};
    const qPoint points[] = {{1, 0}, {0, 1}, {3.5f, -2.25f}, {-40, 17}};
    for (const Case& c : cases) {
        // With the centre off the origin, a translation slipped into either transform would shift
        // the results by 7 and -3.
        const qFrame f(7, -3, c.degrees, c.scale);
        const double a = c.degrees * kPi / 180.0;
        const double s = c.scale;
        for (const qPoint& p : points) {
            const std::string what = "degrees " + std::to_string(c.degrees) + " scale " + std::to_string(s);
            // Direct: s R(a) p. Inverse: R(-a) p / s.
            ExpectPoint(f.GlobalToLocal(p), s * (std::cos(a) * p.x - std::sin(a) * p.y),
                        s * (std::sin(a) * p.x + std::cos(a) * p.y), 1e-4, what);
            ExpectPoint(f.LocalToGlobal(p), (std::cos(a) * p.x + std::sin(a) * p.y) / s,
                        (-std::sin(a) * p.x + std::cos(a) * p.y) / s, 1e-4, what);
            // And the two undo each other.
            const qPoint back = f.LocalToGlobal(f.GlobalToLocal(p));
            ExpectPoint(back, p.x, p.y, 1e-4, what);
        }
    }
}

// The matrices and the cached floats follow centre, angle and scale only when a setter or
// InvalidateFrame runs. Writing a field directly leaves them stale, so code that does so must
// trigger the recomputation itself.
TEST(GeometryFrame, RecomputationStoresCentreXInBothCachedFloats)
{
    qFrame f(12.5f, -4, 45, 1);
    EXPECT_EQ(f.cached1, 12.5f);
    EXPECT_EQ(f.cached2, 12.5f);

    f.x = 3;  // moving the centre alone recomputes nothing
    EXPECT_EQ(f.cached1, 12.5f);
    // SetAngle takes radians where the constructor and Set take degrees. It recomputes from the
    // current fields, so the x of 3 written above arrives in the cached floats only now.
    f.SetAngle(0.25f);  // radians
    EXPECT_EQ(f.GetAngle(), 0.25f);
    EXPECT_EQ(f.cached1, 3.0f);
    EXPECT_EQ(f.cached2, 3.0f);
    EXPECT_NEAR(f.m21, std::sin(0.25), kTol);

    f.x = -8;
    f.SetScale(4);
    EXPECT_EQ(f.cached1, -8.0f);
    EXPECT_NEAR(f.m11, 4 * std::cos(0.25), 1e-5);

    f.Set(qPoint(6, 1), 180, 1);  // degrees
    EXPECT_EQ(f.cached2, 6.0f);
    EXPECT_NEAR(f.GetAngle(), kPi, 1e-6);
    EXPECT_NEAR(f.m11, -1.0, kTol);

    f.angle = 0;
    f.x = 2;
    // Angle and x were written directly. With the scale still 1 from Set, recomputing at angle 0
    // makes m11 exactly 1, where it was about -1 before.
    f.InvalidateFrame();
    EXPECT_EQ(f.m11, 1.0f);
    EXPECT_EQ(f.cached1, 2.0f);
}

// Unlike the point overloads, the ones called here with a circle, a segment or a frame use neither
// the frame nor their argument. The inputs are not default values, yet what comes back is: radius
// 50 and a full sweep for the circle, length 0 for the segment, scale 1 and angle 0 for the frame.
TEST(GeometryFrame, PlaceholdersGiveDefaultObjects)
{
    const qFrame f(5, 5, 30, 2);
    const qCircle c = f.LocalToGlobal(qCircle(qPoint(1, 1), 4.0f, 0.5f, 1));
    EXPECT_EQ(c.GetRadius(), 50.0f);
    EXPECT_EQ(c.GetAmplitude(), 6.2831855f);
    EXPECT_EQ(c.x, 0.0f);
    const qLine l = f.LocalToGlobal(qLine(qPoint(1, 1), qPoint(4, 5)));
    EXPECT_EQ(l.GetLength(), 0.0f);
    const qFrame g = f.GlobalToLocal(f);
    EXPECT_EQ(g.GetScale(), 1.0f);
    EXPECT_EQ(g.GetAngle(), 0.0f);
    EXPECT_EQ(f.GetDirect(), 0.0f);
}

// ---------------------------------------------------------------- qLine

TEST(GeometryLine, FromTwoPoints)
{
    const qLine l(qPoint(0, 0), qPoint(10, 0));
    ExpectPoint(l.GetCenter(), 5, 0);
    EXPECT_FLOAT_EQ(l.GetLength(), 10.0f);
    EXPECT_EQ(l.GetAngle(), 0.0f);
    ExpectPoint(l.GetPoint(0.25f), 2.5, 0);
    ExpectPoint(l.GetOrg(), 0, 0);
    ExpectPoint(l.GetEnd(), 10, 0);

    const qLine d(qPoint(1, 2), qPoint(4, 6));
    ExpectPoint(d.GetCenter(), 2.5, 4);
    EXPECT_FLOAT_EQ(d.GetLength(), 5.0f);
    EXPECT_NEAR(d.GetAngle(), std::atan2(4.0, 3.0), 1e-6);
    // A segment holds its centre, angle and length, so its ends are computed back: (2.5, 4) minus
    // and plus 2.5 along the direction (0.6, 0.8) gives (1, 2) and (4, 6).
    ExpectPoint(d.GetOrg(), 1, 2);
    ExpectPoint(d.GetEnd(), 4, 6);
    ExpectPoint(d.GetPoint(0.5f), 2.5, 4);
    ExpectPoint(d.GetPoint(-1.0f), -2, -2);  // org + t (end - org), t outside [0, 1]
}

TEST(GeometryLine, SettersKeepTheDefaultTransforms)
{
    // The segment writes centre, angle and length only.
    qLine l(qPoint(3, 3), 8.0f, 1.0f);
    // At an angle of 1 radian a recomputed m11 would be cos(1), about 0.54. The value 1 shows that
    // the matrices inherited from the frame do not follow a segment's angle.
    EXPECT_EQ(l.m11, 1.0f);
    EXPECT_EQ(l.m21, 0.0f);
    EXPECT_EQ(l.cached1, 0.0f);
    l.Set(qPoint(0, 0), qPoint(0, 10));
    EXPECT_EQ(l.m12, 0.0f);
    l.SetLength(3);
    EXPECT_FLOAT_EQ(l.GetLength(), 3.0f);
    ExpectPoint(l.GetCenter(), 0, 5);
}

TEST(GeometryLine, VerticalEndsStayOnTheirPixelColumn)
{
    // cos(float pi/2) is -4.37e-8: in float, 100 - 80 * 4.37e-8 rounds back to
    // 100 and truncates to pixel 100 (in double it would be 99.9999965).
    const qLine l(qPoint(100, 200), 160.0f, 1.5707964f);
    // The cast truncates, so an end even slightly below 100 would land in column 99, which a check
    // with a tolerance would miss.
    EXPECT_EQ(static_cast<int>(l.GetOrg().x), 100);
    EXPECT_EQ(static_cast<int>(l.GetEnd().x), 100);
    EXPECT_EQ(static_cast<int>(l.GetPoint(0.0f).x), 100);
    EXPECT_EQ(static_cast<int>(l.GetPoint(1.0f).x), 100);
    EXPECT_EQ(static_cast<int>(l.GetOrg().y), 120);
    EXPECT_EQ(static_cast<int>(l.GetEnd().y), 280);
}

// ---------------------------------------------------------------- qPoint

TEST(GeometryPoint, ProjectOntoLine)
{
    ExpectPoint(qPoint(3, 7).Project(qLine(qPoint(0, 0), 10.0f, 0.0f)), 3, 0);
    // The point (3, 7) lies (3 + 7) / sqrt(2), about 7.07, along the 45 degree direction, which
    // gives (5, 5). That is beyond the segment's half length of 5: Project treats the segment as
    // an endless line and does not stop at its ends.
    ExpectPoint(qPoint(3, 7).Project(qLine(qPoint(0, 0), 10.0f, 0.785398f)), 5, 5, 1e-5);
    // Angle exactly 0 keeps x and takes the centre's y.
    ExpectPoint(qPoint(-40, 9).Project(qLine(qPoint(6, -2), 1.0f, 0.0f)), -40, -2);
}

TEST(GeometryPoint, ProjectMatchesClosedFormFoot)
{
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> coord(-100.0f, 100.0f);
    std::uniform_real_distribution<float> ang(-3.14f, 3.14f);
    for (int i = 0; i < 200; ++i) {
        const qLine line(qPoint(coord(rng), coord(rng)), 20.0f, ang(rng));
        const qPoint p(coord(rng), coord(rng));
        // c + ((p - c) . u) u, u the unit direction of the float angle.
        const double ux = std::cos(static_cast<double>(line.angle));
        const double uy = std::sin(static_cast<double>(line.angle));
        // k is the signed distance of the foot from the line's centre. The direction comes from
        // the stored float angle widened to double, so the expected value shares the rounding of
        // the input but not that of the calculation under test.
        const double k = (p.x - static_cast<double>(line.x)) * ux + (p.y - static_cast<double>(line.y)) * uy;
        ExpectPoint(p.Project(line), line.x + k * ux, line.y + k * uy, 1e-4, "case " + std::to_string(i));
        // The foot is the nearest point of the line.
        EXPECT_NEAR(p.Distance(line, 0), std::fabs(-(p.x - line.x) * uy + (p.y - line.y) * ux), 1e-4);
    }
}

// The second argument of Distance chooses the target: 0 measures to the endless line, 1 to the
// segment, where a foot beyond an end gives way to that end. For (13, 4) and the segment from (0,
// 0) to (10, 0) the line is 4 away, but the nearest end is off by (3, 4), so the distance is 5.
TEST(GeometryPoint, DistanceToSegmentAndToLine)
{
    struct Case {
        qPoint org, end, p;
        double toLine, toSegment;
    };
    // Some rows run a segment the other way round, because the distance must not depend on which
    // end comes first. For (104, 70) the nearest end is (100, 60), off by (4, 10), hence sqrt(16 +
    // 100).
    const Case cases[] = {
        {{0, 0}, {10, 0}, {5, 3}, 3, 3},
        {{0, 0}, {10, 0}, {13, 4}, 4, 5},
        {{0, 0}, {10, 0}, {-3, 4}, 4, 5},
        {{0, 0}, {0, 10}, {4, 13}, 4, 5},
        {{0, 0}, {0, 10}, {4, 5}, 4, 4},
        {{0, 0}, {0, 10}, {-4, -3}, 4, 5},
        // Both ends have x = 100 exactly: only the position along the
        // segment tells inside from outside.
        {{100, 40}, {100, 60}, {104, 50}, 4, 4},
        {{100, 40}, {100, 60}, {104, 70}, 4, std::sqrt(116.0)},
        {{100, 60}, {100, 40}, {96, 30}, 4, std::sqrt(116.0)},
        {{0, 0}, {10, 10}, {14, 12}, std::sqrt(2.0), std::sqrt(20.0)},
        {{0, 0}, {10, 10}, {-1, 1}, std::sqrt(2.0), std::sqrt(2.0)},
        {{10, 10}, {0, 0}, {14, 12}, std::sqrt(2.0), std::sqrt(20.0)},
    };
    for (const Case& c : cases) {
        const qLine line(c.org, c.end);
        const std::string what = "p (" + std::to_string(c.p.x) + ", " + std::to_string(c.p.y) + ") end (" +
                                 std::to_string(c.end.x) + ", " + std::to_string(c.end.y) + ")";
        EXPECT_NEAR(c.p.Distance(line, 0), c.toLine, 1e-5) << what;
        EXPECT_NEAR(c.p.Distance(line, 1), c.toSegment, 1e-5) << what;
    }
}

TEST(GeometryPoint, ArithmeticAndRotation)
{
    const qPoint a(3, 4);
    const qPoint b(-2, 5);
    ExpectPoint(a + b, 1, 9);
    ExpectPoint(a - b, 5, -1);
    ExpectPoint(a * 2.0f, 6, 8);
    ExpectPoint(a / 2.0f, 1.5, 2);
    ExpectPoint(a.MidPoint(b), 0.5, 4.5);
    EXPECT_FLOAT_EQ(a.Square(), 25.0f);
    EXPECT_FLOAT_EQ(a.Modulus(), 5.0f);
    EXPECT_FLOAT_EQ(a.Dot(b), 14.0f);
    EXPECT_FLOAT_EQ(a.Area(b), 11.5f);  // |3*5 - 4*(-2)| / 2
    EXPECT_FLOAT_EQ(b.Area(a), 11.5f);
    EXPECT_FLOAT_EQ(a.SquaredDistance(b), 26.0f);
    EXPECT_NEAR(a.Distance(b), std::sqrt(26.0), 1e-6);
    // b lies in the second quadrant, where a plain atan(y / x) would be off by pi.
    EXPECT_NEAR(b.Argument(), std::atan2(5.0, -2.0), 1e-6);
    EXPECT_EQ(a == qPoint(3, 4), 1);
    EXPECT_EQ(a != qPoint(3, 4), 0);
    // Equality is exact, with no tolerance: a difference of 0.0001 in one coordinate makes two
    // points unequal.
    EXPECT_EQ(a == qPoint(3, 4.0001f), 0);

    for (double deg : {30.0, -120.0, 90.0, 215.0}) {
        const double r = deg * kPi / 180.0;
        const qPoint p = a.Rotate(static_cast<float>(r));
        ExpectPoint(p, 3 * std::cos(r) - 4 * std::sin(r), 3 * std::sin(r) + 4 * std::cos(r), 1e-5,
                    std::to_string(deg));
    }
}

TEST(GeometryPoint, ProjectOntoCircle)
{
    const qCircle c(qPoint(1, 1), 10.0f, 0.3f, 1);  // radius 5
    // The constructor's second argument is a diameter. The offset (6, 8) from the centre is 10
    // long and is scaled down to the radius of 5, giving (3, 4) and so the point (4, 5).
    ExpectPoint(qPoint(7, 9).Project(c), 4, 5);
    EXPECT_NEAR(qPoint(7, 9).Distance(c, 0), 5.0, 1e-5);
    EXPECT_NEAR(qPoint(7, 9).Distance(c, 1), 5.0, 1e-5);
    EXPECT_NEAR(qPoint(1, 2).Distance(c, 0), 4.0, 1e-5);  // inside
}

// ---------------------------------------------------------------- qCircle

TEST(GeometryCircle, ThroughThreePoints)
{
    struct Case {
        qPoint p1, p2, p3;
        double cx, cy, r;
    };
    // A horizontal chord has a vertical bisector and a vertical chord has no finite slope, so a
    // formula built on slopes needs both rows. In the last row the right angle makes p1-p3 a
    // diameter: its midpoint is (3, 2.5) and half its length is hypot(4, 3) / 2 = 2.5.
    const Case cases[] = {
        {{8, 4}, {3, 9}, {-2, 4}, 3, 4, 5},
        {{0, 0}, {10, 0}, {5, 5}, 5, 0, 5},   // first chord horizontal
        {{0, 0}, {0, 10}, {5, 5}, 0, 5, 5},   // first chord vertical
        {{1, 1}, {5, 1}, {5, 4}, 3, 2.5, 2.5},  // right angle at p2
    };
    for (const Case& c : cases) {
        const qCircle circle(c.p1, c.p2, c.p3, 0);
        ExpectPoint(circle.GetCenter(), c.cx, c.cy, 1e-5);
        EXPECT_NEAR(circle.GetRadius(), c.r, 1e-5);
    }
}

TEST(GeometryCircle, ThreePointAnglesAndAmplitude)
{
    const qCircle arc(qPoint(0, 0), qPoint(10, 0), qPoint(5, 5), 0);
    // The start angle depends on this: a centre y even slightly greater than 0 would turn atan2(0,
    // -5), which is pi, into about -pi and change the sweep by a full turn.
    EXPECT_EQ(arc.GetCenter().y, 0.0f);        // exactly: no -0 or rounding
    EXPECT_EQ(arc.GetOrgAngle(), 3.14159265358979f);  // atan2(0, -5)
    EXPECT_NEAR(arc.GetAmplitude(), -kPi / 2, 1e-6);  // pi/2 - pi
    EXPECT_EQ(arc.GetFull(), 0);
    EXPECT_EQ(arc.GetDirect(), 0);
    ExpectPoint(arc.GetOrg(), 0, 0);
    ExpectPoint(arc.GetEnd(), 5, 5);

    const qCircle full(qPoint(0, 0), qPoint(10, 0), qPoint(5, 5), 1);
    // With the last argument 1 the sweep is a whole turn whose sign comes from the end angle: p3
    // at pi/2 gives +2 pi, and p3 mirrored to -pi/2 gives -2 pi.
    EXPECT_EQ(full.GetAmplitude(), 6.2831855f);  // end angle pi/2 >= 0
    const qCircle fullNegative(qPoint(0, 0), qPoint(10, 0), qPoint(5, -5), 1);
    EXPECT_EQ(fullNegative.GetAmplitude(), -6.2831855f);
    // An arc's sweep is not brought into any range.
    const qCircle wide(qPoint(5, -5), qPoint(10, 0), qPoint(0, 0), 0);
    EXPECT_NEAR(wide.GetAmplitude(), 1.5 * kPi, 1e-5);  // pi - (-pi/2)
}

TEST(GeometryCircle, CircumcentreOfRandomTriangles)
{
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> coord(-200.0f, 200.0f);
    int checked = 0;
    while (checked < 200) {
        const qPoint p[3] = {{coord(rng), coord(rng)}, {coord(rng), coord(rng)}, {coord(rng), coord(rng)}};
        // Independent oracle: intersect two perpendicular bisectors in double
        // (Cramer's rule), skipping thin triangles.
        const double a1 = 2.0 * (p[1].x - static_cast<double>(p[0].x)), b1 = 2.0 * (p[1].y - static_cast<double>(p[0].y));
        const double a2 = 2.0 * (p[2].x - static_cast<double>(p[1].x)), b2 = 2.0 * (p[2].y - static_cast<double>(p[1].y));
        const double c1 = double(p[1].x) * p[1].x + double(p[1].y) * p[1].y - double(p[0].x) * p[0].x - double(p[0].y) * p[0].y;
        const double c2 = double(p[2].x) * p[2].x + double(p[2].y) * p[2].y - double(p[1].x) * p[1].x - double(p[1].y) * p[1].y;
        const double det = a1 * b2 - a2 * b1;
        // det is eight times the signed area of the triangle, so this drops triangles under 250
        // square units. With det near zero the divisions below would magnify rounding in the
        // coordinates.
        if (std::fabs(det) < 2000.0)
            continue;
        const double cx = (c1 * b2 - c2 * b1) / det;
        const double cy = (a1 * c2 - a2 * c1) / det;
        const double r = std::hypot(p[1].x - cx, p[1].y - cy);
        if (r > 2000.0)
            continue;
        // Counted only past both filters, so 200 triangles are really compared, however many are
        // drawn.
        ++checked;

        qCircle circle;
        ASSERT_TRUE(circle.SetThrough(p[0], p[1], p[2], 0));
        // The allowance grows with the radius and the centre's distance from the origin because
        // float error is relative. Where the two add up to 1000 it is 1e-5 * 1000 + 1e-4 = 0.0101.
        const double tol = 1e-5 * (r + std::hypot(cx, cy)) + 1e-4;
        ExpectPoint(circle.GetCenter(), cx, cy, tol);
        EXPECT_NEAR(circle.GetRadius(), r, tol);
        for (const qPoint& q : p)
            EXPECT_NEAR(std::hypot(q.x - double(circle.x), q.y - double(circle.y)), circle.GetRadius(), tol);
        // The arc starts at p1 and ends at p3.
        ExpectPoint(circle.GetOrg(), p[0].x, p[0].y, 2 * tol);
        ExpectPoint(circle.GetEnd(), p[2].x, p[2].y, 2 * tol);
    }
}

TEST(GeometryCircle, SetThroughRefusesPointsThatSpanNoCircle)
{
    struct Case {
        const char* what;
        qPoint p1, p2, p3;
    };
    // The nearly collinear row does describe a circle on paper: a rise of 0.0001 over a half chord
    // of 1000 means a radius of about 1000 * 1000 / 0.0002 = 5e9, and SetThrough must still refuse
    // it.
    const Case cases[] = {
        {"collinear", {0, 0}, {5, 0}, {10, 0}},
        {"collinear, vertical", {3, -1}, {3, 7}, {3, 2}},
        {"nearly collinear", {0, 0}, {1000, 0.0001f}, {2000, 0}},
        {"p1 = p2", {0, 0}, {0, 0}, {6, 8}},
        {"p2 = p3", {1, 1}, {4, 4}, {4, 4}},
        {"p1 = p3", {2, 5}, {7, 1}, {2, 5}},
        {"all equal", {2, 2}, {2, 2}, {2, 2}},
        {"not a number", {0, 0}, {NAN, 1}, {3, 4}},
    };
    for (const Case& c : cases) {
        // The circle starts from values other than the defaults, so a refusal that reset it would
        // be noticed as well as one that wrote the new points.
        qCircle circle(qPoint(1, 2), 6.0f, 0.5f, 1);
        const qCircle before = circle;
        EXPECT_FALSE(circle.SetThrough(c.p1, c.p2, c.p3, 0)) << c.what;
        EXPECT_TRUE(SameBits(circle, before)) << c.what;
        circle.Set(c.p1, c.p2, c.p3, 1);
        EXPECT_TRUE(SameBits(circle, before)) << c.what;
    }
}

// SetThrough can refuse and keep the old circle, but a constructor has no earlier value to keep,
// so it takes the longest chord as a diameter. For (0, 0), (5, 0), (10, 0) that is p1-p3: centre
// (5, 0), radius 5, start angle atan2(0, -5) = pi, end angle 0, sweep -pi.
TEST(GeometryCircle, ThreePointConstructorFallsBackToLongestChord)
{
    struct Case {
        const char* what;
        qPoint p1, p2, p3;
        int full;
        double cx, cy, r, orgAngle, amplitude;
    };
    const Case cases[] = {
        // Longest chord p1-p3; p1 left of the centre, p3 right of it.
        {"collinear", {0, 0}, {5, 0}, {10, 0}, 0, 5, 0, 5, kPi, -kPi},
        // Tie between p2-p3 and p1-p3: the first, p2-p3, wins.
        {"p1 = p2", {0, 0}, {0, 0}, {6, 8}, 1, 3, 4, 5, std::atan2(-4.0, -3.0), 2 * kPi},
        {"all equal", {2, 2}, {2, 2}, {2, 2}, 1, 2, 2, 0, 0, 2 * kPi},
        {"all equal, arc", {2, 2}, {2, 2}, {2, 2}, 0, 2, 2, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const qCircle circle(c.p1, c.p2, c.p3, c.full);
        // Equal points leave a chord of length zero, where a division by the length would give
        // NaN; the result has to be a finite circle of radius 0.
        EXPECT_TRUE(AllFinite(circle)) << c.what;
        ExpectPoint(circle.GetCenter(), c.cx, c.cy, 1e-5, c.what);
        EXPECT_NEAR(circle.GetRadius(), c.r, 1e-5) << c.what;
        EXPECT_NEAR(circle.GetOrgAngle(), c.orgAngle, 1e-5) << c.what;
        EXPECT_NEAR(circle.GetAmplitude(), c.amplitude, 1e-5) << c.what;
    }
}

TEST(GeometryCircle, OtherConstructorsAndAccessors)
{
    const qCircle d;
    EXPECT_EQ(d.GetRadius(), 50.0f);
    EXPECT_EQ(d.GetAmplitude(), 6.2831855f);
    EXPECT_EQ(d.GetFull(), 1);
    EXPECT_EQ(d.GetDirect(), 1);

    // Full from 2 pi (as a float) on, either way round.
    qCircle sweep;
    // The next float below 2 pi is still an arc. The comparison has no tolerance, so a sweep added
    // up from parts can miss being full by one rounding step.
    sweep.SetAmplitude(std::nextafter(6.2831855f, 0.0f));
    EXPECT_EQ(sweep.GetFull(), 0);
    sweep.SetAmplitude(-6.2831855f);
    EXPECT_EQ(sweep.GetFull(), 1);
    sweep.SetAmplitude(-7.0f);
    EXPECT_EQ(sweep.GetFull(), 1);
    sweep.SetAmplitude(0.0f);
    EXPECT_EQ(sweep.GetDirect(), 0);

    // The type of the last argument picks the constructor: an int is a direction flag for a full
    // circle, with 0 giving -2 pi, while a float, as in 1.5f below, is the sweep in radians.
    // Passing 1 instead of 1.0f would therefore make a full circle.
    const qCircle reverse(qPoint(0, 0), 10.0f, 0.0f, 0);
    EXPECT_EQ(reverse.GetAmplitude(), -6.2831855f);
    EXPECT_EQ(reverse.GetFull(), 1);
    EXPECT_EQ(reverse.GetDirect(), 0);

    const qCircle arc(qPoint(10, 20), 8.0f, 0.5f, 1.5f);  // float sweep
    EXPECT_EQ(arc.GetRadius(), 4.0f);
    EXPECT_EQ(arc.GetDiameter(), 8.0f);
    EXPECT_EQ(arc.GetAmplitude(), 1.5f);
    EXPECT_EQ(arc.GetFull(), 0);
    EXPECT_FLOAT_EQ(arc.GetEndAngle(), 2.0f);
    EXPECT_FLOAT_EQ(arc.GetArcLength(), 6.0f);
    ExpectPoint(arc.GetPoint(0.5f), 10 + 4 * std::cos(1.25), 20 + 4 * std::sin(1.25));
    EXPECT_EQ(arc.GetApexAngle(), 0.0f);
    ExpectPoint(arc.GetApex(), 0, 0);

    const qCircle byPoint(qPoint(1, 1), qPoint(4, 5), 1);
    EXPECT_FLOAT_EQ(byPoint.GetRadius(), 5.0f);
    EXPECT_NEAR(byPoint.GetOrgAngle(), std::atan2(4.0, 3.0), 1e-6);
    // Between two circles the centres are measured and the radii ignored: (10, 20) - (1, 1) = (9,
    // 19).
    EXPECT_FLOAT_EQ(byPoint.Distance(arc), std::hypot(9.0f, 19.0f));
    // The circle also measures as a point.
    EXPECT_FLOAT_EQ(byPoint.Distance(qPoint(1, 4)), 3.0f);
}

// ---------------------------------------------------------------- qRectangle

TEST(GeometryRectangle, CornersAndMidEdgesAxisAligned)
{
    const qRectangle r(qPoint(0, 0), 4.0f, 2.0f, 0.0f);
    qPoint tl, tr, bl, br;
    r.GetCorners(tl, tr, bl, br);
    ExpectPoint(tl, -2, -1);
    ExpectPoint(tr, 2, -1);
    ExpectPoint(bl, -2, 1);
    ExpectPoint(br, 2, 1);
    qPoint left, right, top, bottom;
    r.GetMidEdges(left, right, top, bottom);
    ExpectPoint(left, -2, 0);
    ExpectPoint(right, 2, 0);
    ExpectPoint(top, 0, -1);
    ExpectPoint(bottom, 0, 1);
}

TEST(GeometryRectangle, CornersEdgesAndMidEdgesMatchRotationOfHalfSizes)
{
    const float angles[] = {0.3f, -1.2f, 2.5f, 1.5707964f};
    for (float a : angles) {
        const double hx = 30, hy = 12, cx = 70, cy = 90;
        const qRectangle r(qPoint(70, 90), 60.0f, 24.0f, a);
        // c + R(a) (u, v)
        auto at = [&](double u, double v) {
            // Turns an offset (u, v) along the rectangle's own axes into a point by rotating in
            // double and adding the centre, without calling the rectangle's code.
            return qPoint(static_cast<float>(cx + std::cos(double(a)) * u - std::sin(double(a)) * v),
                          static_cast<float>(cy + std::sin(double(a)) * u + std::cos(double(a)) * v));
        };
        const std::string what = "angle " + std::to_string(a);
        qPoint tl, tr, bl, br;
        r.GetCorners(tl, tr, bl, br);
        ExpectPoint(tl, at(-hx, -hy).x, at(-hx, -hy).y, 1e-4, what);
        ExpectPoint(tr, at(hx, -hy).x, at(hx, -hy).y, 1e-4, what);
        ExpectPoint(bl, at(-hx, hy).x, at(-hx, hy).y, 1e-4, what);
        ExpectPoint(br, at(hx, hy).x, at(hx, hy).y, 1e-4, what);

        qPoint left, right, top, bottom;
        r.GetMidEdges(left, right, top, bottom);
        ExpectPoint(left, at(-hx, 0).x, at(-hx, 0).y, 1e-4, what);
        ExpectPoint(right, at(hx, 0).x, at(hx, 0).y, 1e-4, what);
        ExpectPoint(top, at(0, -hy).x, at(0, -hy).y, 1e-4, what);
        ExpectPoint(bottom, at(0, hy).x, at(0, hy).y, 1e-4, what);

        // Each edge runs between the two corners of its side.
        qLine el, er, et, eb;
        r.GetEdges(el, er, et, eb);
        // Left and right edges are as long as the y size, top and bottom as the x size. Direction
        // matters too: the sides run from top to bottom and the other two from left to right, so
        // swapped ends fail even when the length is right.
        EXPECT_FLOAT_EQ(el.GetLength(), 24.0f);
        EXPECT_FLOAT_EQ(et.GetLength(), 60.0f);
        ExpectPoint(el.GetOrg(), tl.x, tl.y, 1e-4, what);
        ExpectPoint(el.GetEnd(), bl.x, bl.y, 1e-4, what);
        ExpectPoint(er.GetOrg(), tr.x, tr.y, 1e-4, what);
        ExpectPoint(er.GetEnd(), br.x, br.y, 1e-4, what);
        ExpectPoint(et.GetOrg(), tl.x, tl.y, 1e-4, what);
        ExpectPoint(et.GetEnd(), tr.x, tr.y, 1e-4, what);
        ExpectPoint(eb.GetOrg(), bl.x, bl.y, 1e-4, what);
        ExpectPoint(eb.GetEnd(), br.x, br.y, 1e-4, what);
    }
}

TEST(GeometryRectangle, OtherConstructors)
{
    const qRectangle corners(qPoint(10, 4), qPoint(2, 10));
    // Two opposite corners are enough, in either order: x falls from 10 to 2 while y rises from 4
    // to 10, yet both sizes come out positive.
    ExpectPoint(corners.GetCenter(), 6, 7);
    EXPECT_EQ(corners.GetAngle(), 0.0f);
    EXPECT_FLOAT_EQ(corners.GetSizeX(), 8.0f);
    EXPECT_FLOAT_EQ(corners.GetSizeY(), 6.0f);

    // Angle from p2 towards p1; sizes from the axis differences of p1, p3.
    const qRectangle three(qPoint(10, 10), qPoint(0, 0), qPoint(4, 2));
    // p2 serves only to set the direction: p1 - p2 is (10, 10), so the angle is pi/4. The centre
    // is the midpoint of p1 and p3, and the sizes are |10 - 4| = 6 and |10 - 2| = 8.
    EXPECT_NEAR(three.GetAngle(), kPi / 4, 1e-6);
    ExpectPoint(three.GetCenter(), 7, 6);
    EXPECT_FLOAT_EQ(three.GetSizeX(), 6.0f);
    EXPECT_FLOAT_EQ(three.GetSizeY(), 8.0f);

    qRectangle r;
    EXPECT_EQ(r.GetSizeX(), 0.0f);
    r.Set(qPoint(1, 2), 10.0f, 6.0f, 0.0f);
    r.SetSize(20, 4);
    EXPECT_FLOAT_EQ(r.GetSizeX(), 20.0f);
    ExpectPoint(r.GetCenter(), 1, 2);
    // GetPoint at angle 0: x stays, y runs from cy - hy (v = 0) to cy + hy (v = 1).
    ExpectPoint(r.GetPoint(0.0f, 0.0f), 1, 0);
    ExpectPoint(r.GetPoint(0.3f, 1.0f), 1, 4);
}

}  // namespace
