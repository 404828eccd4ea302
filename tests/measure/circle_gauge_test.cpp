// The circle gauge: the pixel list and the sampling plan, discs measured in
// every picture layout, the windowed grey copy against a whole-picture
// oracle, gauges that cannot sample, single samples, drawing, hit testing,
// dragging and copies.

#include "gauge_test_support.h"

#include "qCircleGauge.h"

#include "../picbase/child_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <random>

namespace {

using namespace gauge_test;
using Kind = qRecordingContext::Kind;
using tessel::measure::CirclePixelList;

// The measurement settings of the operator's program.
void Configure(qCircleGauge& g, float cx, float cy, float r)
{
    // Set takes a diameter, so the radius is doubled: r = 61 is passed as 122. With the tolerance
    // of 8 set below, the sampling segments of such a gauge run from radius 53 to 69.
    g.Set(qPoint(cx, cy), 2.0f * r, 0.0f, 1);
    g.SetTolerance(8.0f, 0.0f);
    OperatorSettings(g);
    g.SetThickness(1);
}

// The circle list as a literal double loop over the quadrant.
std::vector<qPoint> LiteralList(qPoint c, long long r)
{
    // A point (x, y) of the quadrant belongs to the circle when |x² + y² - r²| <= r. For r = 1
    // this accepts (1, 0), (1, 1), (0, 0) and (0, 1), because the centre's error of 1 still
    // passes. A radius of -1 never enters the outer loop and gives an empty list.
    std::vector<qPoint> q[4];
    for (long long x = r; x >= 0; --x)
        for (long long y = 0; y <= r; ++y) {
            const long long e = x * x + y * y - r * r;
            if ((e < 0 ? -e : e) > r) continue;
            const float fx = static_cast<float>(x), fy = static_cast<float>(y);
            q[0].push_back(qPoint(c.x + fx, c.y + fy));
            q[1].push_back(qPoint(c.x + -fx, c.y + fy));
            q[2].push_back(qPoint(c.x + -fx, c.y + -fy));
            q[3].push_back(qPoint(c.x + fx, c.y + -fy));
        }
    // Each quadrant was filled from the x axis towards the y axis. Reversing the second and fourth
    // makes the joined list run round the circle without a jump: (r, 0) to (0, r), on to (-r, 0),
    // (0, -r) and back. Axis points are stored by both neighbouring quadrants, so they occur
    // twice, and the sample positions depend on these duplicates being kept.
    std::vector<qPoint> out(q[0]);
    out.insert(out.end(), q[1].rbegin(), q[1].rend());
    out.insert(out.end(), q[2].begin(), q[2].end());
    out.insert(out.end(), q[3].rbegin(), q[3].rend());
    return out;
}

std::vector<qPoint> ListOf(qPoint c, long long r)
{
    // Success is expected for whatever radius a test passes, including -1 and 0. An empty list for
    // a negative radius is therefore a valid answer and not a refusal.
    qVectorTemplate<qPoint> list;
    EXPECT_TRUE(CirclePixelList(c, r, &list));
    std::vector<qPoint> out;
    for (unsigned i = 0; i < list.GetNumElements(); ++i) out.push_back(list[i]);
    return out;
}

// The handle positions of the nominal circle.
qPoint HandleAt(const qCircleGauge& g, float angle)
{
    // A handle angle and the current radius give the position, so the result has to be taken again
    // after a drag that moves or resizes the circle.
    return qPoint(g.x + g.radius * std::cos(angle), g.y + g.radius * std::sin(angle));
}

// Casting to int drops the fraction, which is how handle positions reach the drawing calls:
// (150.3, 100.6) becomes (150, 100), not (150, 101).
Px Trunc(double x, double y)
{
    return {static_cast<int>(x), static_cast<int>(y)};
}

cv::Mat DiscPicture(double cx, double cy, double r, int w = 300, int h = 300)
{
    return Disc(w, h, cx, cy, r, kDark, kLight);
}

// ---------------------------------------------------------------- plan

TEST(CircleGauge, PixelListEqualsTheLiteralLoop)
{
    // The fractional centre matters because points are compared exactly: the float sums must come
    // out bit for bit as in the literal loop, and one negative coordinate covers both signs.
    const qPoint c(10.3f, -5.7f);
    std::vector<long long> radii;
    for (long long r = -1; r <= 300; ++r) radii.push_back(r);
    radii.push_back(1000);
    radii.push_back(4000);
    for (const long long r : radii) {
        const std::vector<qPoint> want = LiteralList(c, r);
        const std::vector<qPoint> got = ListOf(c, r);
        ASSERT_EQ(got.size(), want.size()) << r;
        for (std::size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << r << " at " << i;
    }
    // These two sizes are relied on further down: the sampling plan divides 332 and 644 points
    // into samples.
    EXPECT_EQ(ListOf(c, 50).size(), 332u);
    EXPECT_EQ(ListOf(c, 100).size(), 644u);
    // The list is appended to.
    qVectorTemplate<qPoint> list;
    // One point is already in the list, so the first point of the radius 1 circle, (1, 0), has to
    // appear at index 1 and the old one must stay at index 0.
    list.AddElement(qPoint(1, 2));
    ASSERT_TRUE(CirclePixelList(qPoint(0, 0), 1, &list));
    EXPECT_EQ(list[0], qPoint(1, 2));
    EXPECT_EQ(list[1], qPoint(1, 0));
    qVectorTemplate<qPoint> none;
    EXPECT_FALSE(CirclePixelList(qPoint(0, 0), (1LL << 28) + 1, &none));
    EXPECT_EQ(none.GetNumElements(), 0u);
}

// A radius beyond what any gauge reaches is refused before anything of its
// size is made (the list of radius 2^28 would take 12 GiB); the largest one
// taken costs a few MB. Each runs in a child whose address space may grow by
// kLimitMb only.
TEST(CircleGauge, PixelListRadiusIsBoundedBeforeAnyAllocation)
{
    // Two limits work together: the child may grow by 256 MB, which stops a runaway allocation,
    // while the measured growth has to stay under the much tighter 16 MB.
    constexpr long kLimitMb = 256;
    constexpr long kBoundMb = 16;
    // The radii start one above the largest accepted value, 65536. LLONG_MAX cannot be squared or
    // doubled in a long long, so it also covers a bound that is checked after such arithmetic.
    for (const long long r : {(1LL << 16) + 1, 1LL << 20, 1LL << 28, LLONG_MAX}) {
        SCOPED_TRACE(r);
        const childtest::ChildRun run = childtest::RunInChild(
            [r] {
                qVectorTemplate<qPoint> list;
                // The result tells the outcomes apart: 1 for a radius that was accepted, ten times
                // the list length for a refusal that left points behind, and 0 for a refusal with
                // an empty list, the value expected below.
                return CirclePixelList(qPoint(0, 0), r, &list) ? 1 : static_cast<int>(list.GetNumElements()) * 10;
            },
            kLimitMb);
        EXPECT_EQ(run.result, 0);
        EXPECT_GE(run.growthMb, 0);
        EXPECT_LT(run.growthMb, kBoundMb);
    }
    // The child returns 0 when the radius is refused, 2 when the list looks wrong and 1 when it is
    // right. The expected first x, 65536.5, is exactly representable as a float, so it can be
    // compared with ==.
    const long long largest = 1LL << 16;
    const childtest::ChildRun run = childtest::RunInChild(
        [largest] {
            qVectorTemplate<qPoint> list;
            if (!CirclePixelList(qPoint(0.5f, 0.5f), largest, &list)) return 0;
            // Right of the centre first, about 2 pi R points.
            const bool right = list[0] == qPoint(0.5f + static_cast<float>(largest), 0.5f);
            // About 2 pi = 6.28 points per unit of radius are expected. The bounds leave room for
            // the pixel rule, which gives slightly more on small circles, for example 644 / 100 =
            // 6.44.
            const double perRadius = static_cast<double>(list.GetNumElements()) / static_cast<double>(largest);
            return right && perRadius > 6.0 && perRadius < 6.6 ? 1 : 2;
        },
        kLimitMb);
    EXPECT_EQ(run.result, 1);
    EXPECT_GE(run.growthMb, 0);
    EXPECT_LT(run.growthMb, kBoundMb);
}

TEST(CircleGauge, SamplingPlan)
{
    // The picture is evenly light, so no segment meets an edge. The test looks at the plan and at
    // the positions, and each sample has to stay invalid.
    const auto image = FromGrey(GreyOf(300, 300, [](int, int) { return kLight; }), 1);
    struct Case {
        float step;
        float stepAfter;
        unsigned n;
        unsigned d;
    };
    // Each row holds the step as set, the step after clamping to 1..360, the planned count n and
    // the stride d through the pixel list. The rows fit n = 360 / step rounded down but at least
    // 2, and d = 360 / (n - 1) rounded down. Step 7 gives n = 51 and d = 360 / 50 = 7; step 60
    // gives n = 6 and d = 72.
    const Case cases[] = {
        {0.5f, 1, 360, 1}, {400, 360, 2, 360}, {7, 7, 51, 7}, {60, 60, 6, 72}, {7.5f, 7.5f, 48, 7},
    };
    const qPoint c(150.3f, 149.7f);
    const std::vector<qPoint> list = ListOf(c, 50);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.step);
        qCircleGauge g;
        Configure(g, c.x, c.y, 50.0f);
        g.SetSamplingStep(k.step);
        g.Measure(image.get());
        EXPECT_EQ(g.GetSamplingStep(), k.stepAfter);
        EXPECT_EQ(g.GetPlannedSamples(), k.n);
        // The stride, not the planned count, decides how many samples are made: one for every d-th
        // of the 332 points, rounded up. Step 60 plans 6 but yields (332 + 71) / 72 = 5, and step
        // 400 plans 2 but yields 1.
        ASSERT_EQ(g.GetNumSamples(), (332u + k.d - 1) / k.d);
        for (unsigned i = 0; i < g.GetNumSamples(); ++i) {
            EXPECT_EQ(g.GetSample(i).position, list[i * k.d]) << i;
            EXPECT_EQ(g.GetSample(i).valid, 0);
        }
    }
    // Radius 100 at step 60: nine samples. An arc with another origin angle
    // still starts right of the centre and samples the whole circle.
    qCircleGauge g;
    Configure(g, c.x, c.y, 100.0f);
    // The float pi as last argument is the arc's amplitude, where Configure passes the integer 1
    // for a full circle.
    g.Set(c, 200.0f, 1.0f, qPiF);
    g.SetSamplingStep(60);
    g.Measure(image.get());
    ASSERT_EQ(g.GetNumSamples(), 9u);
    EXPECT_EQ(g.GetSample(0).position, qPoint(c.x + 100, c.y));
    // At radius 100 the list has 644 points, so stride 72 gives nine samples and the last one sits
    // at index 8 * 72 = 576.
    EXPECT_EQ(g.GetSample(8).position, ListOf(c, 100)[576]);
}

// ---------------------------------------------------------------- measuring

// The algebraic fit of the valid points, solved by OpenCV.
cv::Vec3d AlgebraicCircle(const std::vector<Px>& points)
{
    // Each point gives one row of x² + y² + Dx + Ey + F = 0, which is linear in D, E and F. With
    // more than three points the SVD solves it in the least-squares sense. The centre is then
    // (-D/2, -E/2) and the radius the root of cx² + cy² - F.
    cv::Mat a(static_cast<int>(points.size()), 3, CV_64F), b(static_cast<int>(points.size()), 1, CV_64F);
    for (int i = 0; i < a.rows; ++i) {
        const double x = points[i].x, y = points[i].y;
        a.at<double>(i, 0) = x;
        a.at<double>(i, 1) = y;
        a.at<double>(i, 2) = 1.0;
        b.at<double>(i) = -(x * x + y * y);
    }
    cv::Mat s;
    cv::solve(a, b, s, cv::DECOMP_SVD);
    const double cx = -s.at<double>(0) / 2, cy = -s.at<double>(1) / 2;
    return {cx, cy, std::sqrt(cx * cx + cy * cy - s.at<double>(2))};
}

TEST(CircleGauge, MeasuresDiscs)
{
    struct Case {
        double r;
        float step;
        double centreTolerance;
        bool arc;
    };
    // The third case samples a small circle at step 60, which takes every 72nd point of the list.
    // So few points carry the fit that its centre is allowed a wider error than in the other
    // cases.
    const Case cases[] = {{40, 5, 0.5, false}, {90, 5, 0.5, false}, {25.7, 60, 1.2, false}, {60, 5, 0.5, true}};
    const double cx = 150.3, cy = 149.7;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "r " << c.r << " step " << c.step);
        const auto image = FromGrey(DiscPicture(cx, cy, c.r), 1);
        qCircleGauge g;
        // The gauge is deliberately off: 1.2 in x, -1.1 in y and 1.2 in radius. Its outline misses
        // the disc's edge by at most about 1.63 + 1.2 = 2.8 pixels, well within the tolerance of
        // 8, so each segment still crosses the edge.
        Configure(g, 151.5f, 148.6f, static_cast<float>(c.r + 1.2));
        if (c.arc) g.Set(qPoint(151.5f, 148.6f), static_cast<float>(2 * (c.r + 1.2)), 1.0f, qPiF);
        g.SetSamplingStep(c.step);
        g.Measure(image.get());
        EXPECT_EQ(g.GetErrorCode(), 0);
        ASSERT_EQ(g.GetFound(), 1);
        EXPECT_EQ(g.GetNumValidSamples(), g.GetNumSamples());
        const qCircle m = g.GetMeasuredCircle();
        // The fit goes through whole-pixel edge points. It may fall up to one pixel short of the
        // disc's true radius but must not exceed it.
        EXPECT_GE(m.radius, c.r - 1.0);
        EXPECT_LE(m.radius, c.r);
        EXPECT_LE(std::hypot(m.x - cx, m.y - cy), c.centreTolerance);
        // In the arc case too the measured circle is full, though the gauge spans just pi; the
        // origin angle is carried over from the gauge.
        EXPECT_EQ(m.GetFull(), 1);
        EXPECT_EQ(m.GetDirect(), 1);
        EXPECT_EQ(m.GetOrgAngle(), g.GetOrgAngle());
        // The oracle is fed the integer points that were drawn. Agreement to 1e-3 therefore means
        // the gauge fits those same whole-pixel positions and drops no valid sample.
        const cv::Vec3d oracle = AlgebraicCircle(Crosses(g));
        EXPECT_NEAR(m.x, oracle[0], 1e-3);
        EXPECT_NEAR(m.y, oracle[1], 1e-3);
        EXPECT_NEAR(m.radius, oracle[2], 1e-3);
        // After a Measure the found list holds the last sample's transitions.
        EXPECT_EQ(g.GetNumMeasuredPoints(), 1u);
        // Valid belongs to a single MeasureSample call; a full Measure leaves it at 0 here even
        // though every sample found its edge.
        EXPECT_EQ(g.GetValid(), 0);
        // GetShape gives the measured circle only with ActualShape set.
        EXPECT_EQ(g.GetShape().radius, g.radius);
        g.SetActualShape(1);
        EXPECT_EQ(g.GetShape().radius, m.radius);
    }
}

// With the library's defaults (choice 5) nothing is chosen and nothing is
// found; fewer than three edge points fit no circle.
TEST(CircleGauge, EmptyChoicesAndTooFewPointsFindNothing)
{
    const auto image = FromGrey(DiscPicture(150.3, 149.7, 40), 1);
    qCircleGauge g;
    g.Set(qPoint(150.3f, 149.7f), 80.0f, 0.0f, 1);
    g.SetActive(1);
    g.Measure(image.get());
    // Default step 60 gives stride 72, which leaves four samples on a circle of radius 40.
    EXPECT_EQ(g.GetNumSamples(), 4u);
    EXPECT_EQ(g.GetNumValidSamples(), 0u);
    EXPECT_EQ(g.GetFound(), 0);
    ASSERT_GT(g.GetNumMeasuredPoints(), 0u);  // transitions were detected
    // Found is raised by hand to read the stored circle although no fit took place. It has to
    // equal the nominal one, whose diameter of 80 gives radius 40.
    g.SetFound(1);
    EXPECT_EQ(g.GetMeasuredCircle().radius, 40.0f);
    EXPECT_EQ(g.GetMeasuredCircle().GetCenter(), qPoint(150.3f, 149.7f));

    // A circle of radius 15 has so few list points that stride 72 yields two samples. Both find
    // the edge, yet two points do not determine a circle, so Found stays 0 and mode 2 draws the
    // nominal circle, with (150.3, 149.7) rounded to (150, 150).
    const auto small = FromGrey(DiscPicture(150.3, 149.7, 15), 1);
    Configure(g, 150.3f, 149.7f, 15.0f);
    g.SetSamplingStep(60);
    g.Measure(small.get());
    EXPECT_EQ(g.GetNumSamples(), 2u);
    EXPECT_EQ(g.GetNumValidSamples(), 2u);
    EXPECT_EQ(g.GetFound(), 0);
    const auto calls = Draw(g, 2);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(Args(calls[0], 3), (std::vector<int>{150, 150, 15}));
}

TEST(CircleGauge, EveryPictureLayoutMeasuresTheSameCircle)
{
    const cv::Mat grey = DiscPicture(150.3, 149.7, 60);
    qCircleGauge ref;
    Configure(ref, 151.0f, 149.0f, 61.0f);
    const auto reference = FromGrey(grey, 1);
    ref.Measure(reference.get());
    ASSERT_EQ(ref.GetFound(), 1);
    const std::vector<Px> want = Crosses(ref);
    // The rectangle handed over lies in the top left corner, 40 by 30, and does not touch the
    // disc, which spans roughly 90 to 210 in both directions.
    ForEveryColourLayout([&grey](int channels) { return FromGrey(grey, channels); }, tag_REC{0, 0, 40, 30},
                         [&ref, &want](qCImage& image) {
                             // Copying the reference takes over its settings but not its sample
                             // lists. Any points compared here must come from measuring this
                             // layout, not from the reference run. The comparisons are exact, so
                             // even a difference of one grey level that moves an edge would show.
                             qCircleGauge g(ref);
                             g.Measure(&image);
                             EXPECT_EQ(Crosses(g), want);
                             EXPECT_EQ(g.GetFound(), 1);
                             EXPECT_EQ(g.GetMeasuredCircle().GetCenter(), ref.GetMeasuredCircle().GetCenter());
                             EXPECT_EQ(g.GetMeasuredCircle().radius, ref.GetMeasuredCircle().radius);
                         });
}

// Random gauges on and around a noisy picture (with a region set), any
// radius, tolerance, thickness and choice: the edge points are those of the
// sampler's routines on a whole-picture grey copy.
TEST(CircleGauge, WindowedCopyGivesTheWholePictureResult)
{
    const cv::Mat bgr = Noisy(DiscPicture(200.3, 180.7, 90, 400, 360), 45, 77);
    qCImage image(400, 360, 24, 0);
    bgr.copyTo(View(image));
    // The region covers a small part of the picture, while the oracle works on all of it. Equal
    // results mean that measuring ignores the region.
    ASSERT_EQ(image.SetROI(100, 120, 50, 40), 1);
    WholePicture whole(bgr);
    // The fixed seed repeats the same generator sequence in each run. The distributions built on
    // it may still differ between standard libraries, so a trial number identifies a gauge for one
    // library.
    std::mt19937 rng(5);
    // Centres range beyond the 400 by 360 picture on every side, so rings are cut by the border or
    // miss it altogether. Tolerances may be negative too.
    std::uniform_real_distribution<float> centre(-80.0f, 480.0f), radius(0.0f, 220.0f), tolerance(-20.0f, 60.0f),
        step(1.0f, 40.0f);
    std::uniform_int_distribution<int> thickness(0, 9), type(0, 4), choice(0, 4), index(0, 2);
    for (int trial = 0; trial < 150; ++trial) {
        qCircleGauge g;
        Configure(g, centre(rng), centre(rng), radius(rng));
        g.SetTolerance(tolerance(rng), 0.0f);
        g.SetSamplingStep(step(rng));
        g.SetThickness(static_cast<unsigned>(thickness(rng)));
        g.SetTransitionRectangularSamplingArea(trial % 3 == 0 ? 0 : 1);
        g.SetTransitionType(static_cast<GGE_TRANSITION_TYPE>(type(rng)));
        g.SetTransitionChoice(static_cast<GGE_TRANSITION_CHOICE>(choice(rng)));
        g.SetTransitionIndex(static_cast<unsigned>(index(rng)));
        g.SetThreshold(g.GetTransitionType() >= GGE_LIGHT_PEAK ? 120 : 20);
        g.Measure(&image);
        // The tolerance is read back from the gauge instead of reusing the random number, so the
        // oracle follows whatever value the gauge holds.
        const float t = g.GetTolerance();
        // A negative tolerance swaps the two radii and turns the segment round: radius 50 with -10
        // gives inner 60 and outer 40, so the profile runs inwards.
        const float inner = g.radius - t, outer = g.radius + t;
        // Negative radii are cut to 0, which puts the segment's start at the centre: radius 20
        // with tolerance 30 gives -10, taken as 0, and an outer radius of 50.
        const qCircle ci(g.GetCenter(), 2.0f * (inner > 0 ? inner : 0.0f), 0.0f, 1);
        const qCircle co(g.GetCenter(), 2.0f * (outer > 0 ? outer : 0.0f), 0.0f, 1);
        std::vector<Px> want;
        for (unsigned i = 0; i < g.GetNumSamples(); ++i) {
            // Projecting the sample position onto both circles gives the start and end of its
            // radial segment. Edges are collected in sample order and samples without one are
            // skipped, because the drawn points are compared as an ordered list.
            const qPoint p = g.GetSample(i).position;
            Px edge{};
            if (whole.EdgePoint(qLine(p.Project(ci), p.Project(co)), g.GetThickness(),
                                g.GetTransitionRectangularSamplingArea(), g.GetTransitionType(),
                                g.GetTransitionChoice(), g.GetTransitionIndex(), static_cast<int>(g.GetThreshold()),
                                g.GetMinArea(), g.GetMinAmplitude(), &edge))
                want.push_back(edge);
        }
        ASSERT_EQ(Crosses(g), want) << trial;
    }
    // Measuring must also leave the picture's region as it was set.
    const tag_REC r = image.GetROI();
    EXPECT_EQ((std::vector<int>{r.x, r.y, r.width, r.height}), (std::vector<int>{100, 120, 50, 40}));
}

// Non-finite geometry, a ring far larger than the picture: the measured
// circle becomes the nominal one, Found is cleared, the lists stay.
TEST(CircleGauge, GaugesThatCannotSampleLoseTheirOldResult)
{
    const auto image = FromGrey(DiscPicture(320.3, 240.7, 60, 640, 480), 1);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::function<void(qCircleGauge&)> change;
        bool drawable;  // the nominal circle lies within the drawing range
    };
    // The picture's diagonal is the root of 640² + 480², that is 800, and four times that is 3200.
    // A tolerance of 3200 on radius 61 puts the outer circle at 3261. Cases that spoil the
    // tolerance or the step leave the nominal circle itself intact, so it can still be drawn.
    const Case cases[] = {
        {"radius 1e7", [](qCircleGauge& g) { g.SetRadius(1e7f); }, false},
        {"tolerance beyond 4 x the diagonal", [](qCircleGauge& g) { g.SetTolerance(3200.0f, 0.0f); }, true},
        {"NaN radius", [&](qCircleGauge& g) { g.SetRadius(nan); }, false},
        {"infinite radius", [&](qCircleGauge& g) { g.SetRadius(inf); }, false},
        {"NaN centre", [&](qCircleGauge& g) { g.x = nan; }, false},
        {"centre far away", [&](qCircleGauge& g) { g.y = -1e30f; }, false},
        {"NaN tolerance", [&](qCircleGauge& g) { g.SetTolerance(nan, 0.0f); }, true},
        {"NaN step", [&](qCircleGauge& g) { g.SetSamplingStep(nan); }, true},
        {"infinite step", [&](qCircleGauge& g) { g.SetSamplingStep(inf); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qCircleGauge g;
        Configure(g, 320.5f, 240.5f, 61.0f);
        // A successful run comes first; without it there would be no old result for the second
        // Measure to clear.
        g.Measure(image.get());
        ASSERT_EQ(g.GetFound(), 1);
        const unsigned valid = g.GetNumValidSamples();
        c.change(g);
        g.Measure(image.get());
        EXPECT_EQ(g.GetFound(), 0);
        // Geometry that cannot be sampled is not reported as an error; a caller has to look at
        // Found. The count of valid samples still describes the earlier run and says nothing about
        // this one.
        EXPECT_EQ(g.GetErrorCode(), 0);
        EXPECT_EQ(g.GetNumValidSamples(), valid);
        const auto calls = Draw(g, 2);
        if (c.drawable) {
            ASSERT_EQ(calls.size(), 1u);
            // Rounding is half to even, so the centre (320.5, 240.5) is expected at (320, 240).
            EXPECT_EQ(Args(calls[0], 3),
                      (std::vector<int>{static_cast<int>(std::nearbyint(g.x)), static_cast<int>(std::nearbyint(g.y)),
                                        static_cast<int>(std::nearbyint(g.radius))}));
        } else {
            EXPECT_TRUE(calls.empty());
        }
        // The single measurement refuses the same geometry and must neither revive Found nor touch
        // the kept list.
        g.MeasureSample(image.get(), 0);
        EXPECT_EQ(g.GetFound(), 0);
        EXPECT_EQ(g.GetNumValidSamples(), valid);
    }
}

TEST(CircleGauge, InactiveAndMissingPictures)
{
    const auto image = FromGrey(DiscPicture(150.3, 149.7, 40), 1);
    qCircleGauge g;
    Configure(g, 150.0f, 150.0f, 40.0f);
    g.Measure(image.get());
    ASSERT_EQ(g.GetFound(), 1);
    // A picture without content and a null pointer both set error 144 but keep the previous
    // result, so Found alone does not tell that the latest call failed.
    qCImage blank;
    g.Measure(&blank);
    EXPECT_EQ(g.GetErrorCode(), 144);
    g.MeasureSample(nullptr, 0);
    EXPECT_EQ(g.GetErrorCode(), 144);
    EXPECT_EQ(g.GetFound(), 1);
    // With the gauge inactive, a usable picture changes nothing. Even the error code stays at 144
    // instead of returning to 0, which shows that the call ends before it resets anything.
    g.SetActive(0);
    g.SetTransitionChoice(GGE_ALL);
    g.Measure(image.get());
    g.MeasureSample(image.get(), 0);
    EXPECT_EQ(g.GetErrorCode(), 144);
    EXPECT_EQ(g.GetFound(), 1);
}

// A tolerance beyond the radius: the inner circle shrinks to the centre, so
// every sampling segment starts there.
TEST(CircleGauge, InnerCircleStopsAtTheCentre)
{
    const auto image = FromGrey(GreyOf(200, 200, [](int, int) { return kLight; }), 1);
    qCircleGauge g;
    Configure(g, 100.3f, 100.7f, 20.0f);
    // Radius 20 less tolerance 30 would be -10, so the inner circle is held at 0; the outer one
    // has radius 50.
    g.SetTolerance(30.0f, 0.0f);
    g.Measure(image.get());
    const auto calls = Draw(g, 4);
    ASSERT_EQ(calls.size(), g.GetNumSamples());
    ASSERT_GT(calls.size(), 20u);
    for (const auto& c : calls) {
        // The centre (100.3, 100.7) is truncated to (100, 100). The end point loses less than one
        // pixel per axis in the same way, at most about 1.42 in distance, which the slack of 1.5
        // covers.
        EXPECT_EQ(c.args[0], 100);
        EXPECT_EQ(c.args[1], 100);
        EXPECT_NEAR(std::hypot(c.args[2] - 100.3, c.args[3] - 100.7), 50.0, 1.5);
    }
    // Mode 1 still draws the circles as typed.
    const auto nominal = Draw(g, 1);
    ASSERT_EQ(nominal.size(), 3u);
    // Call 1 is the inner circle. It is drawn with 20 - 30 = -10, as the limit at the centre
    // applies to sampling and not to this outline.
    EXPECT_EQ(nominal[1].args[2], -10);
}

// ---------------------------------------------------------------- single sample

// A dark ring between radii 45 and 55: each radial profile falls, then rises.
cv::Mat RingPicture()
{
    // The first picture is dark inside 55, the second dark outside 45. Taking the lighter value of
    // each pixel leaves dark just where both are dark, between the two radii.
    cv::Mat outer = DiscPicture(150.3, 149.7, 55);
    cv::Mat inner = Disc(300, 300, 150.3, 149.7, 45, kLight, kDark);
    return cv::max(outer, inner);
}

TEST(CircleGauge, MeasureSample)
{
    const auto image = FromGrey(RingPicture(), 1);
    qCircleGauge g;
    Configure(g, 150.3f, 149.7f, 50.0f);
    // Segments run from radius 40 to 60 and so cross both edges of the ring. Transition indices
    // count from 0: index 1 from the beginning picks the outer edge near 55, not the inner one
    // near 45.
    g.SetTolerance(10.0f, 0.0f);
    g.SetTransitionChoice(GGE_FROM_BEGIN);
    g.SetTransitionIndex(1);
    g.Measure(image.get());
    ASSERT_EQ(g.GetFound(), 1);
    EXPECT_NEAR(g.GetMeasuredCircle().radius, 54.5, 0.5);
    const std::vector<Px> points = Crosses(g);
    ASSERT_EQ(points.size(), g.GetNumSamples());
    ASSERT_EQ(g.GetNumMeasuredPoints(), 2u);  // both edges of the last sample

    // Measuring one sample replaces the list of valid samples by that single point and clears
    // Found, since one point fits no circle.
    g.MeasureSample(image.get(), 2);
    EXPECT_EQ(g.GetFound(), 0);
    EXPECT_EQ(g.GetValid(), 1);
    EXPECT_EQ(g.GetNumValidSamples(), 1u);
    const qPoint p = g.GetMeasuredPoint(0);
    EXPECT_EQ((Px{static_cast<int>(p.x), static_cast<int>(p.y)}), points[2]);
    // The index is not used to tell points apart: 99 returns the same single point as 0.
    EXPECT_EQ(g.GetMeasuredPoint(99), p);
    ASSERT_EQ(g.GetNumMeasuredPoints(), 2u);
    // The sign of the amplitude gives the direction: negative for light to dark at the inner edge,
    // positive for dark to light at the outer one.
    EXPECT_LT(g.GetMeasuredPeak(0).amplitude, 0);
    EXPECT_GT(g.GetMeasuredPeak(1).amplitude, 0);
    EXPECT_EQ(Crosses(g, 8), (std::vector<Px>{points[2]}));
    EXPECT_EQ(Crosses(g), (std::vector<Px>{points[2]}));
    // No fit: the measured circle stays.
    g.SetFound(1);
    EXPECT_NEAR(g.GetMeasuredCircle().radius, 54.5, 0.5);
    g.SetFound(0);

    // A sample without its transition keeps the single result.
    g.SetTransitionIndex(5);
    g.MeasureSample(image.get(), 3);
    EXPECT_EQ(g.GetValid(), 0);
    EXPECT_EQ(g.GetNumValidSamples(), 0u);
    EXPECT_EQ(g.GetNumMeasuredPoints(), 2u);
    EXPECT_EQ(g.GetMeasuredPoint(0), p);

    // An index past the plan returns after the plan: results stay.
    g.SetTransitionIndex(1);
    g.MeasureSample(image.get(), 2);
    // The new step shows how far the refused call gets: the plan is already updated to 360 / 60 =
    // 6, while Valid and the measured point still belong to the call before.
    g.SetSamplingStep(60);
    g.MeasureSample(image.get(), g.GetNumSamples() + 10);
    EXPECT_EQ(g.GetPlannedSamples(), 6u);
    EXPECT_EQ(g.GetValid(), 1);
    EXPECT_EQ(g.GetNumValidSamples(), 1u);
    // The boundary case: an index equal to the sample count is already past the end and is refused
    // like one far beyond it.
    g.MeasureSample(image.get(), g.GetNumSamples());
    EXPECT_EQ(g.GetValid(), 1);
    EXPECT_EQ(g.GetMeasuredPoint(0), p);
}

// ---------------------------------------------------------------- drawing

TEST(CircleGauge, NewGaugeAndDraw)
{
    qCircleGauge g;
    EXPECT_EQ(g.GetCenter(), qPoint(0, 0));
    EXPECT_EQ(g.radius, 50.0f);
    EXPECT_EQ(g.GetOrgAngle(), 0.0f);
    EXPECT_EQ(g.GetAmplitude(), qTwoPiF);
    EXPECT_EQ(g.GetTolerance(), 10.0f);
    EXPECT_EQ(g.GetSamplingStep(), 60.0f);
    EXPECT_EQ(static_cast<int>(g.GetType()), 2048);
    EXPECT_EQ(g.GetErrorCode(), 0);
    EXPECT_EQ(g.GetNumSamples(), 0u);
    EXPECT_EQ(g.GetFound(), 0);
    EXPECT_EQ(g.GetDraggingMode(), INS_DRAG_STANDARD);
    EXPECT_TRUE(Draw(g, 5).empty());
    EXPECT_TRUE(Draw(g, 2).empty());  // inactive
    g.SetActive(1);
    // Before any Measure the stored circle is all zero, and mode 2 draws that, not the nominal
    // circle of radius 50.
    EXPECT_EQ(Args(Draw(g, 2).at(0), 3), (std::vector<int>{0, 0, 0}));

    // Mode 1, off integer coordinates.
    g.Set(qPoint(100.3f, 100.6f), 100.0f, 0.0f, 1);
    std::vector<qRecordingContext::Call> calls = Draw(g, 1);
    ASSERT_EQ(calls.size(), 3u);
    // The order of the calls is nominal, inner and outer circle: 50, 50 - 10 and 50 + 10. The
    // centre's y of 100.6 is truncated to 100, unlike in mode 2, which rounds.
    const int radii[] = {50, 40, 60};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(calls[i].kind, Kind::Arc);
        EXPECT_EQ(Args(calls[i], 3), (std::vector<int>{100, 100, radii[i]}));
        EXPECT_EQ(calls[i].pen.colour, 0xFF0000u);
        EXPECT_EQ(calls[i].pen.width, 1u);
    }
    g.SetDragable(1);
    g.SetSelected(1);
    calls = Draw(g, 1);
    // Three circles, the square, and five handles of an outline and three
    // fill rings each.
    ASSERT_EQ(calls.size(), 3u + 1u + 5u * 4u);
    EXPECT_EQ(calls[0].pen.width, 2u);
    EXPECT_EQ(calls[3].kind, Kind::Rectangle);
    EXPECT_EQ(Args(calls[3]), (std::vector<int>{95, 95, 105, 105}));
    // The handles divide the circle into thirds: origin at 0, middle at 120 and end at 240
    // degrees. Both tolerance handles share the middle handle's angle at radii 40 and 60. The end
    // handle lies at 100.3 - 25 = 75.3 and 100.6 - 43.3 = 57.3, drawn at (75, 57).
    const double third = 2 * kPiD / 3;
    const struct {
        Px at;
        COLORREF fill;
    } handles[] = {
        {Trunc(150.3, 100.6), 0xFFFFFFu},                                                        // origin
        {Trunc(100.3 + 50 * std::cos(2 * third), 100.6 + 50 * std::sin(2 * third)), 0xFFFFFFu},  // end
        {Trunc(100.3 + 50 * std::cos(third), 100.6 + 50 * std::sin(third)), 0xFFFFFFu},          // middle
        {Trunc(100.3 + 40 * std::cos(third), 100.6 + 40 * std::sin(third)), 0xFF0000u},          // Tin
        {Trunc(100.3 + 60 * std::cos(third), 100.6 + 60 * std::sin(third)), 0xFF0000u},          // Tout
    };
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        // Three circles and the square take calls 0 to 3. Handle i then owns four calls from 4 +
        // 4i: its outline first, followed by the fill rings, the first of which has radius 3.
        const auto& outline = calls[4 + 4 * i];
        EXPECT_EQ(Args(outline, 3), (std::vector<int>{handles[i].at.x, handles[i].at.y, 5}));
        EXPECT_EQ(outline.pen.colour, 0xFF0000u);
        EXPECT_EQ(outline.pen.width, 2u);
        EXPECT_EQ(Args(calls[5 + 4 * i], 3), (std::vector<int>{handles[i].at.x, handles[i].at.y, 3}));
        EXPECT_EQ(calls[5 + 4 * i].pen.colour, handles[i].fill);
    }

    // Mode 2 rounds halves to even, found or not; nothing when inactive.
    const auto image = FromGrey(GreyOf(200, 200, [](int, int) { return kLight; }), 1);
    // All three values end in a half: 100.5 goes to 100, 101.5 to 102 and the radius 81 / 2 = 40.5
    // to 40. Rounding halves upwards would give 101 and 41.
    g.Set(qPoint(100.5f, 101.5f), 81.0f, 0.0f, 1);
    g.Measure(image.get());
    ASSERT_EQ(g.GetFound(), 0);
    calls = Draw(g, 2);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(Args(calls[0], 3), (std::vector<int>{100, 102, 40}));
    EXPECT_EQ(calls[0].pen.colour, 0x00FF00u);
    g.SetActive(0);
    EXPECT_TRUE(Draw(g, 2).empty());
    for (const int mode : {0, 3, 6, 9}) EXPECT_TRUE(Draw(g, mode).empty()) << mode;
}

TEST(CircleGauge, DrawsSamplesAfterMeasuring)
{
    const auto image = FromGrey(DiscPicture(100.3, 100.6, 50, 200, 200), 1);
    qCircleGauge g;
    Configure(g, 100.3f, 100.6f, 50.0f);
    g.SetSamplingStep(60);
    g.Measure(image.get());
    // Five samples follow from 332 list points at stride 72.
    ASSERT_EQ(g.GetNumSamples(), 5u);
    ASSERT_EQ(g.GetNumValidSamples(), 5u);
    const auto segments = Draw(g, 4);
    ASSERT_EQ(segments.size(), 5u);
    // The first sample lies right of the centre. Its segment runs from 100.3 + 42 = 142.3 to 100.3
    // + 58 = 158.3 at y = 100.6, each truncated.
    EXPECT_EQ(Args(segments[0]), (std::vector<int>{142, 100, 158, 100}));  // radially outwards
    EXPECT_EQ(segments[0].pen.colour, 0xFFFF00u);
    const auto current = Draw(g, 5);
    ASSERT_EQ(current.size(), 1u);
    EXPECT_EQ(Args(current[0]), Args(segments[0]));
    EXPECT_EQ(current[0].pen.colour, 0xFF00FFu);
    const auto crosses = Draw(g, 7);
    // A cross takes two drawing calls, so five valid samples give ten.
    ASSERT_EQ(crosses.size(), 10u);
    EXPECT_EQ(crosses[0].pen.colour, 0x00FF00u);
    const Px first = Crosses(g)[0];
    // The disc's right border is at 100.3 + 50 = 150.3, so the first edge point falls on pixel 149
    // or 150.
    EXPECT_EQ(first.y, 100);
    EXPECT_GE(first.x, 149);
    EXPECT_LE(first.x, 150);
    EXPECT_EQ(Draw(g, 8).at(0).pen.colour, 0x00FFFFu);
}

// ---------------------------------------------------------------- interaction

TEST(CircleGauge, HitTest)
{
    qCircleGauge g;
    g.Set(qPoint(100.3f, 100.6f), 100.0f, 0.0f, 1);
    // Cursor positions are whole pixels near the fractional handles; the outer tolerance handle,
    // for example, is at about (70.3, 152.6) and is hit from (70, 153). The outer handle reports
    // TOLERANCE_ORG and the inner one TOLERANCE_END. The last case lies about 25 pixels from both
    // centre and origin.
    const HitCase cases[] = {
        {101, 103, 1, INS_HANDLE_CENTER},       {150, 103, 1, INS_HANDLE_ORIGIN},       {75, 57, 1, INS_HANDLE_END},
        {75, 144, 1, INS_HANDLE_MIDDLE},        {70, 153, 1, INS_HANDLE_TOLERANCE_ORG},  // Tout
        {80, 135, 1, INS_HANDLE_TOLERANCE_END},                                          // Tin
        {125, 100, 0, INS_HANDLE_NONE},
    };
    ExpectHits(g, cases);
    // Within reach of the centre and the origin: the centre wins.
    g.SetRadius(4.0f);
    // With radius 4 the origin handle is at (104.3, 100.6), so the cursor is about 1.7 pixels from
    // the centre and 2.3 from the origin.
    qShape::SetCursor(102, 101);
    EXPECT_EQ(g.HitTest(), 1);
    EXPECT_EQ(g.GetHitHandle(), INS_HANDLE_CENTER);
}

TEST(CircleGauge, Drag)
{
    // HitTest works on the cursor shared by all shapes and records the handle that a following
    // Drag moves. The order cursor, HitTest, Drag therefore has to be kept.
    const auto hit = [](qCircleGauge& g, int x, int y) {
        qShape::SetCursor(x, y);
        return g.HitTest();
    };
    const auto near = [](qPoint a, qPoint b) { return a.Distance(b) < 1e-3f; };

    // Tolerance handles: |d - r| at the middle handle's angle, from either
    // side of the circle.
    for (const int x : {165, 135}) {
        qCircleGauge g;
        g.Set(qPoint(100, 100), 100.0f, 0.0f, 1);
        g.SetSelected(1);
        ASSERT_EQ(hit(g, 70, 152), 1);
        ASSERT_EQ(g.GetHitHandle(), INS_HANDLE_TOLERANCE_ORG);
        g.Drag(x, 100);
        EXPECT_FLOAT_EQ(g.GetTolerance(), 15.0f) << x;
        EXPECT_EQ(g.GetToleranceAngle(), g.GetMidHandleAngle());
        EXPECT_EQ(g.GetCenter(), qPoint(100, 100));
    }

    // The end handle lands on the cursor; origin and middle stay. The
    // dragging mode is not used.
    for (const INS_DRAGGING_MODES mode : {INS_DRAG_ALTERNATE, INS_DRAG_STANDARD}) {
        qCircleGauge g;
        g.Set(qPoint(100, 100), 100.0f, 0.0f, 1);
        g.SetSelected(1);
        g.SetDraggingMode(mode);
        // Both positions are taken before the drag, because dragging the end changes centre,
        // radius and angles. The new circle passes through the two kept handles and the cursor.
        const qPoint org = HandleAt(g, g.GetOrgAngle()), middle = HandleAt(g, g.GetMidHandleAngle());
        ASSERT_EQ(hit(g, 75, 57), 1);
        ASSERT_EQ(g.GetHitHandle(), INS_HANDLE_END);
        g.Drag(110, 40);
        EXPECT_TRUE(near(HandleAt(g, g.GetEndHandleAngle()), qPoint(110, 40)));
        EXPECT_TRUE(near(HandleAt(g, g.GetOrgAngle()), org));
        EXPECT_TRUE(near(HandleAt(g, g.GetMidHandleAngle()), middle));
        EXPECT_EQ(g.GetFull(), 1);
        // The origin and the middle handle land likewise.
        ASSERT_EQ(hit(g, static_cast<int>(org.x), static_cast<int>(org.y)), 1);
        ASSERT_EQ(g.GetHitHandle(), INS_HANDLE_ORIGIN);
        g.Drag(160, 120);
        EXPECT_TRUE(near(HandleAt(g, g.GetOrgAngle()), qPoint(160, 120)));
        EXPECT_TRUE(near(HandleAt(g, g.GetEndHandleAngle()), qPoint(110, 40)));
        // The earlier drags have moved the circle, so the middle handle is computed afresh and
        // rounded to a pixel for the cursor. The drag still has to land it on the target itself,
        // without keeping that rounding offset.
        const qPoint m = HandleAt(g, g.GetMidHandleAngle());
        ASSERT_EQ(hit(g, static_cast<int>(std::lround(m.x)), static_cast<int>(std::lround(m.y))), 1);
        ASSERT_EQ(g.GetHitHandle(), INS_HANDLE_MIDDLE);
        g.Drag(60, 150);
        EXPECT_TRUE(near(HandleAt(g, g.GetMidHandleAngle()), qPoint(60, 150)));
        EXPECT_TRUE(near(HandleAt(g, g.GetOrgAngle()), qPoint(160, 120)));
    }

    // Handles at (150, 100), (100, 150) and (50, 100): the end dragged onto
    // the origin or onto the midpoint of origin and middle spans no circle.
    qCircleGauge g;
    // These three points lie on the circle around (100, 100) with radius 50. The cursor (125, 125)
    // is on the straight line through origin and middle, and (150, 100) coincides with the origin;
    // neither leaves three points that define a circle.
    g.Set(qPoint(150, 100), qPoint(100, 150), qPoint(50, 100), 1);
    g.SetSelected(1);
    const qCircleGauge before(g);
    for (const Px cursor : {Px{125, 125}, Px{150, 100}}) {
        // The end handle is grabbed at its old place in both rounds, which works because a refused
        // drag leaves the gauge as it was. The values after it are compared exactly.
        ASSERT_EQ(hit(g, 50, 100), 1);
        ASSERT_EQ(g.GetHitHandle(), INS_HANDLE_END);
        g.Drag(cursor.x, cursor.y);
        EXPECT_EQ(g.GetCenter(), before.GetCenter());
        EXPECT_EQ(g.radius, before.radius);
        EXPECT_EQ(g.GetOrgAngle(), before.GetOrgAngle());
        EXPECT_EQ(g.GetAmplitude(), before.GetAmplitude());
        EXPECT_EQ(g.GetMidHandleAngle(), before.GetMidHandleAngle());
        EXPECT_EQ(g.GetEndHandleAngle(), before.GetEndHandleAngle());
    }

    // The centre; nothing without Selected or without a handle.
    ASSERT_EQ(hit(g, 100, 100), 1);
    g.Drag(120, 90);
    EXPECT_EQ(g.GetCenter(), qPoint(120, 90));
    g.SetSelected(0);
    g.Drag(10, 10);
    EXPECT_EQ(g.GetCenter(), qPoint(120, 90));
    g.SetSelected(1);
    // The miss clears the handle left by the earlier hit on the centre; otherwise the next Drag
    // would move the gauge again.
    ASSERT_EQ(hit(g, 0, 0), 0);
    g.Drag(10, 10);
    EXPECT_EQ(g.GetCenter(), qPoint(120, 90));
}

TEST(CircleGauge, CopiesTakeSettingsAndResultsButNotTheLists)
{
    const auto image = FromGrey(DiscPicture(150.3, 149.7, 40), 1);
    qCircleGauge g;
    Configure(g, 150.0f, 150.0f, 40.0f);
    g.SetThreshold(25);
    g.SetSamplingStep(7.5f);
    g.Measure(image.get());
    ASSERT_EQ(g.GetFound(), 1);
    // The single measurement sets Valid and clears Found while the circle fitted by Measure stays
    // stored. The call without a picture follows last, so that the gauge has met a failure before
    // it is copied.
    g.MeasureSample(image.get(), 1);
    g.Measure(nullptr);

    const qCircleGauge copy(g);
    EXPECT_EQ(copy.GetThreshold(), 25u);
    EXPECT_EQ(copy.GetSamplingStep(), 7.5f);
    EXPECT_EQ(copy.GetPlannedSamples(), 48u);
    EXPECT_EQ(copy.GetValid(), 1);
    EXPECT_EQ(copy.GetNumMeasuredPoints(), g.GetNumMeasuredPoints());
    EXPECT_EQ(copy.GetNumSamples(), 0u);
    EXPECT_EQ(copy.GetNumValidSamples(), 0u);
    // Valid is copied but the point behind it is not: without the sample lists it reads as (0, 0).
    // On a copy, Valid therefore does not mean that the measured point can be used.
    EXPECT_EQ(copy.GetMeasuredPoint(0), qPoint(0, 0));
    EXPECT_EQ(copy.GetErrorCode(), 0);
    EXPECT_EQ(copy.GetFound(), 0);

    qCircleGauge target;
    Configure(target, 50, 50, 20);
    // The target gets samples of its own first, so that the assignment can be seen to keep them.
    // Afterwards its sample count belongs to the old circle at (50, 50), not to the settings it
    // has just received.
    target.Measure(image.get());
    const unsigned samples = target.GetNumSamples();
    target = g;
    EXPECT_EQ(target.GetCenter(), qPoint(150, 150));
    EXPECT_EQ(target.GetNumSamples(), samples);
    EXPECT_EQ(target.GetErrorCode(), 0);
    // The measured circle came along.
    g.SetFound(1);
    target.SetFound(1);
    EXPECT_EQ(target.GetMeasuredCircle().radius, g.GetMeasuredCircle().radius);
    EXPECT_NE(target.GetMeasuredCircle().radius, 40.0f);
    // Assigning a gauge to itself has to leave its settings intact.
    target = target;
    EXPECT_EQ(target.GetThreshold(), 25u);
}

}  // namespace
