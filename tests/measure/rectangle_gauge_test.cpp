// The rectangle gauge: settings shared by the four sides, the sampling plan,
// axis-aligned and rotated rectangles, vertical sides and outliers, picture
// layouts, the windowed grey copy against a whole-picture oracle, gauges
// that cannot sample, single samples, drawing, hit testing, dragging and
// copies.

#include "gauge_test_support.h"

#include "qRectangleGauge.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

namespace {

using namespace gauge_test;
using Kind = qRecordingContext::Kind;

constexpr unsigned kSides = 4;

void Configure(qRectangleGauge& g, float cx, float cy, float sx, float sy, float angle)
{
    g.Set(qPoint(cx, cy), sx, sy, angle);
    g.SetTolerance(8.0f);
    OperatorSettings(g);
}

// Light rows 120 - 179 and columns 150 - 249 on dark, 400 x 300.
cv::Mat AxisAlignedScene()
{
    return GreyOf(400, 300, [](int x, int y) { return x >= 150 && x <= 249 && y >= 120 && y <= 179 ? kLight : kDark; });
}

void ConfigureAxisAligned(qRectangleGauge& g)
{
    Configure(g, 199.5f, 149.5f, 100.0f, 60.0f, 0.0f);
}

std::vector<unsigned> SideSamples(const qRectangleGauge& g)
{
    std::vector<unsigned> out;
    for (unsigned k = 0; k < kSides; ++k) out.push_back(g.GetSideSamples(k));
    return out;
}

std::vector<unsigned> SidePoints(const qRectangleGauge& g)
{
    std::vector<unsigned> out;
    for (unsigned k = 0; k < kSides; ++k) out.push_back(g.GetSidePoints(k));
    return out;
}

std::vector<std::vector<int>> Lines(const std::vector<qRecordingContext::Call>& calls)
{
    std::vector<std::vector<int>> out;
    for (const auto& c : calls) out.push_back(Args(c));
    return out;
}

TEST(RectangleGauge, NewGaugeAndSettings)
{
    qRectangleGauge g;
    EXPECT_EQ(g.GetCenter(), qPoint(0, 0));
    EXPECT_EQ(g.GetSizeX(), 100.0f);
    EXPECT_EQ(g.GetSizeY(), 100.0f);
    EXPECT_EQ(g.GetAngle(), 0.0f);
    EXPECT_EQ(g.GetSamplingStep(), 5.0f);
    EXPECT_EQ(static_cast<int>(g.GetType()), 4096);
    EXPECT_EQ(g.GetErrorCode(), 0);
    EXPECT_EQ(g.GetValid(), 0);
    EXPECT_EQ(g.GetNumSamples(), 0u);
    EXPECT_EQ(g.GetFound(), 0);
    EXPECT_EQ(g.GetDraggingMode(), INS_DRAG_STANDARD);
    EXPECT_EQ(g.GetTransitionChoice(), GGE_ALL);
    EXPECT_EQ(g.GetTransitionType(), GGE_EITHER);
    for (unsigned k = 0; k < kSides; ++k) {
        EXPECT_EQ(g.GetSideSettings(k).GetTolerance(), 10.0f);
        EXPECT_EQ(g.GetSideSettings(k).GetToleranceAngle(), 0.0f);
    }
    // The measured rectangle starts as a point at the origin.
    const auto calls = Draw(g, 2);
    ASSERT_EQ(calls.size(), 4u);
    for (const auto& c : calls) EXPECT_EQ(Args(c), (std::vector<int>{0, 0, 0, 0}));

    g.SetTolerance(7.0f);
    g.SetThreshold(30);
    g.SetMinAmplitude(40);
    g.SetMinArea(50);
    g.SetTransitionType(GGE_FALLING);
    g.SetTransitionChoice(GGE_FROM_END);
    g.SetThickness(5);
    EXPECT_EQ(g.GetTolerance(), 7.0f);
    EXPECT_EQ(g.GetThreshold(), 30u);
    EXPECT_EQ(g.GetMinAmplitude(), 40u);
    EXPECT_EQ(g.GetMinArea(), 50u);
    EXPECT_EQ(g.GetTransitionType(), GGE_FALLING);
    EXPECT_EQ(g.GetTransitionChoice(), GGE_FROM_END);
    EXPECT_EQ(g.GetThickness(), 0u);
    for (unsigned k = 0; k < kSides; ++k) {
        const qTransition& side = g.GetSideSettings(k);
        EXPECT_EQ(side.GetTolerance(), 7.0f);
        EXPECT_EQ(side.GetToleranceAngle(), 0.0f);
        EXPECT_EQ(side.GetThreshold(), 30u);
        EXPECT_EQ(side.GetTransitionChoice(), GGE_FROM_END);
    }
    EXPECT_EQ(g.GetNumSamplesx() + g.GetNumSamplesy() + g.GetNumSamplesX() + g.GetNumSamplesY(), 0u);
}

// ---------------------------------------------------------------- plan

TEST(RectangleGauge, SamplingPlan)
{
    const auto image = FromGrey(GreyOf(400, 300, [](int, int) { return kDark; }), 1);
    struct Case {
        float sx, sy, step;
        float stepAfter;
        std::vector<unsigned> sides;
        float spacingY, spacingX;  // of the left and right, of the top and bottom sides
    };
    const Case cases[] = {
        {100, 100, 5, 5, {21, 21, 21, 21}, 5, 5},     {100, 100, 7.9f, 7, {15, 15, 15, 15}, 7, 7},
        {100, 100, 0, 1, {101, 101, 101, 101}, 1, 1}, {100, 60, 500, 60, {2, 2, 2, 2}, 60, 100},
        {100, 30, 40, 30, {2, 4, 2, 4}, 30, 33},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sx << " x " << c.sy << " step " << c.step);
        qRectangleGauge g;
        Configure(g, 200.5f, 150.5f, c.sx, c.sy, 0.0f);
        g.SetSamplingStep(c.step);
        g.Measure(image.get());
        EXPECT_EQ(g.GetSamplingStep(), c.stepAfter);
        EXPECT_EQ(SideSamples(g), c.sides);
        // Each side is sampled along its own length from its first pixel:
        // left and right from the top, top and bottom from the left.
        const float left = std::trunc(200.5f - c.sx / 2), right = std::trunc(200.5f + c.sx / 2);
        const float top = std::trunc(150.5f - c.sy / 2), bottom = std::trunc(150.5f + c.sy / 2);
        const qPoint first[] = {{left, top}, {left, top}, {right, top}, {left, bottom}};
        for (unsigned k = 0, i = 0; k < kSides; i += g.GetSideSamples(k), ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(g.GetSample(i).position, first[k]);
            const bool upright = k == 0 || k == 2;
            const qPoint step = upright ? qPoint(0, c.spacingY) : qPoint(c.spacingX, 0);
            EXPECT_EQ(g.GetSample(i + 1).position, first[k] + step);
        }
    }
}

// ---------------------------------------------------------------- measuring

TEST(RectangleGauge, AxisAlignedRectangle)
{
    const auto image = FromGrey(AxisAlignedScene(), 1);
    qRectangleGauge g;
    ConfigureAxisAligned(g);
    g.Measure(image.get());
    EXPECT_EQ(g.GetErrorCode(), 0);
    EXPECT_EQ(g.GetNumSamples(), 68u);
    EXPECT_EQ(SideSamples(g), (std::vector<unsigned>{13, 21, 13, 21}));
    // Each side's first sample lies on the row or column just outside the
    // light rectangle and sees no edge; its last lies on the rectangle's
    // last row or column, where its segment stops at the corner, 0.5 px
    // inside the side, before the edge.
    EXPECT_EQ(g.GetNumValidSamples(), 60u);
    EXPECT_EQ(SidePoints(g), (std::vector<unsigned>{11, 19, 11, 19}));
    // Each side's edge points: the last pixel outside the light rectangle.
    const std::vector<Px> points = Crosses(g);
    ASSERT_EQ(points.size(), 60u);
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i < 11)
            EXPECT_EQ(points[i].x, 149) << i;
        else if (i < 30)
            EXPECT_EQ(points[i].y, 119) << i;
        else if (i < 41)
            EXPECT_EQ(points[i].x, 250) << i;
        else
            EXPECT_EQ(points[i].y, 180) << i;
    }
    ASSERT_EQ(g.GetFound(), 1);
    const qRectangle m = g.GetMeasuredRectangle();
    EXPECT_NEAR(m.GetSizeX(), 101.0f, 1e-3f);
    EXPECT_NEAR(m.GetSizeY(), 61.0f, 1e-3f);
    EXPECT_NEAR(m.x, 199.5f, 1e-3f);
    EXPECT_NEAR(m.y, 149.5f, 1e-3f);
    EXPECT_LT(std::fabs(m.GetAngle()), 1e-5f);
    EXPECT_EQ(g.GetShape().GetSizeX(), 100.0f);  // ActualShape clear: nominal
    g.SetActualShape(1);
    EXPECT_NEAR(g.GetShape().GetSizeX(), 101.0f, 1e-3f);
    // The side settings keep no transitions.
    for (unsigned k = 0; k < kSides; ++k) EXPECT_EQ(g.GetSideSettings(k).GetNumMeasuredPoints(), 0u);
    EXPECT_EQ(g.GetValid(), 0);
    // Mode 2: the measured edges left, right, top, bottom.
    EXPECT_EQ(Lines(Draw(g, 2)),
              (std::vector<std::vector<int>>{
                  {149, 119, 149, 180}, {250, 119, 250, 180}, {149, 119, 250, 119}, {149, 180, 250, 180}}));

    // Choice 5 (the default) chooses nothing, so nothing is found.
    g.SetTransitionChoice(GGE_ALL);
    g.Measure(image.get());
    EXPECT_EQ(g.GetNumValidSamples(), 0u);
    EXPECT_EQ(g.GetFound(), 0);
    g.SetFound(1);
    EXPECT_EQ(g.GetMeasuredRectangle().GetSizeX(), 100.0f);
    EXPECT_EQ(g.GetMeasuredRectangle().GetCenter(), qPoint(199.5f, 149.5f));
}

// One light pixel one column outside the left side: that side stays near
// vertical.
TEST(RectangleGauge, VerticalSideWithAnOutlier)
{
    cv::Mat grey = AxisAlignedScene();
    grey.at<uchar>(149, 149) = kLight;
    const auto image = FromGrey(grey, 1);
    qRectangleGauge g;
    ConfigureAxisAligned(g);
    g.Measure(image.get());
    const std::vector<Px> points = Crosses(g);
    ASSERT_EQ(points.size(), 60u);
    EXPECT_EQ(points[5], (Px{148, 149}));
    ASSERT_EQ(g.GetFound(), 1);
    const qRectangle m = g.GetMeasuredRectangle();
    EXPECT_GE(m.GetSizeX(), 100.5f);
    EXPECT_LE(m.GetSizeX(), 101.5f);
    EXPECT_GE(m.GetSizeY(), 60.5f);
    EXPECT_LE(m.GetSizeY(), 61.5f);
    EXPECT_LE(std::hypot(m.x - 199.5, m.y - 149.5), 0.5);
    EXPECT_LT(std::fabs(m.GetAngle()), 0.01f);
}

TEST(RectangleGauge, RotatedRectangles)
{
    struct Size {
        double sx, sy;
    };
    const double cx = 200.3, cy = 150.6;
    for (const Size size : {Size{140, 100}, Size{60, 40}}) {
        for (const double degrees : {-40.0, -20.0, 0.0, 25.0, 40.0, 90.0}) {
            SCOPED_TRACE(testing::Message() << size.sx << " x " << size.sy << " at " << degrees);
            const auto image =
                FromGrey(RotatedRectangle(400, 300, cx, cy, size.sx, size.sy, degrees, kLight, kDark), 3);
            qRectangleGauge g;
            Configure(g, static_cast<float>(cx + 1.1), static_cast<float>(cy - 0.8), static_cast<float>(size.sx + 1),
                      static_cast<float>(size.sy - 1), static_cast<float>((degrees + 0.8) * kPiD / 180.0));
            g.Measure(image.get());
            ASSERT_EQ(g.GetFound(), 1);
            const qRectangle m = g.GetMeasuredRectangle();
            EXPECT_GE(m.GetSizeX() - size.sx, 0.0);
            EXPECT_LE(m.GetSizeX() - size.sx, 2.5);
            EXPECT_GE(m.GetSizeY() - size.sy, 0.0);
            EXPECT_LE(m.GetSizeY() - size.sy, 2.5);
            EXPECT_LE(std::hypot(m.x - cx, m.y - cy), 1.5);
            EXPECT_LE(std::fabs(m.GetAngle() * 180.0 / kPiD - degrees), 2.5);
            const cv::RotatedRect box = cv::minAreaRect(Points(Crosses(g)));
            EXPECT_LE(std::hypot(box.center.x - m.x, box.center.y - m.y), 1.5);
        }
    }
}

TEST(RectangleGauge, EveryPictureLayoutMeasuresTheSameRectangle)
{
    const cv::Mat grey = RotatedRectangle(400, 300, 200.3, 150.6, 120, 80, 25, kLight, kDark);
    qRectangleGauge ref;
    Configure(ref, 201.0f, 150.0f, 121.0f, 81.0f, static_cast<float>(25.5 * kPiD / 180.0));
    const auto reference = FromGrey(grey, 1);
    ref.Measure(reference.get());
    ASSERT_EQ(ref.GetFound(), 1);
    const std::vector<Px> want = Crosses(ref);
    ForEveryColourLayout([&grey](int channels) { return FromGrey(grey, channels); }, tag_REC{350, 250, 40, 40},
                         [&ref, &want](qCImage& image) {
                             qRectangleGauge g(ref);
                             g.Measure(&image);
                             EXPECT_EQ(Crosses(g), want);
                             EXPECT_EQ(g.GetFound(), 1);
                             const qRectangle m = g.GetMeasuredRectangle(), r = ref.GetMeasuredRectangle();
                             EXPECT_EQ(m.GetCenter(), r.GetCenter());
                             EXPECT_EQ(m.GetSizeX(), r.GetSizeX());
                             EXPECT_EQ(m.GetAngle(), r.GetAngle());
                         });
}

// Random gauges on and around a noisy picture with a region set: the edge
// points are those of the sampler's routines on a whole-picture grey copy.
TEST(RectangleGauge, WindowedCopyGivesTheWholePictureResult)
{
    const cv::Mat bgr = Noisy(RotatedRectangle(400, 300, 200.3, 150.6, 160, 110, 20, kLight, kDark), 45, 31);
    qCImage image(400, 300, 24, 0);
    bgr.copyTo(View(image));
    ASSERT_EQ(image.SetROI(10, 20, 30, 40), 1);
    WholePicture whole(bgr);
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> centre(-60.0f, 460.0f), size(2.0f, 260.0f), angle(-7.0f, 7.0f),
        tolerance(-20.0f, 50.0f), step(1.0f, 30.0f);
    std::uniform_int_distribution<int> type(0, 4), choice(0, 4);
    for (int trial = 0; trial < 150; ++trial) {
        qRectangleGauge g;
        Configure(g, centre(rng), centre(rng), size(rng), size(rng), angle(rng));
        g.SetTolerance(tolerance(rng));
        g.SetSamplingStep(step(rng));
        g.SetTransitionType(static_cast<GGE_TRANSITION_TYPE>(type(rng)));
        g.SetTransitionChoice(static_cast<GGE_TRANSITION_CHOICE>(choice(rng)));
        g.SetThreshold(g.GetTransitionType() >= GGE_LIGHT_PEAK ? 120 : 20);
        g.Measure(&image);
        // Each sample along its segment (checked on its own below).
        std::vector<Px> want;
        for (unsigned i = 0; i < g.GetNumSamples(); ++i) {
            qLine segment;
            Px edge{};
            if (g.GetSamplingSegment(i, &segment) &&
                whole.EdgePoint(segment, 0, 1, g.GetTransitionType(), g.GetTransitionChoice(), 0,
                                static_cast<int>(g.GetThreshold()), g.GetMinArea(), g.GetMinAmplitude(), &edge))
                want.push_back(edge);
        }
        ASSERT_EQ(Crosses(g), want) << trial;
    }
    const tag_REC r = image.GetROI();
    EXPECT_EQ((std::vector<int>{r.x, r.y, r.width, r.height}), (std::vector<int>{10, 20, 30, 40}));
}

// After a success, a gauge that cannot sample takes the nominal rectangle
// and clears Found; the lists stay.
TEST(RectangleGauge, GaugesThatCannotSampleLoseTheirOldResult)
{
    const auto image = FromGrey(AxisAlignedScene(), 1);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::function<void(qRectangleGauge&)> change;
        bool drawable;  // the nominal rectangle lies within the drawing range
    };
    const Case cases[] = {
        {"width 0 (an edge of one pixel)", [](qRectangleGauge& g) { g.SetSize(0, 60); }, true},
        {"height below a pixel", [](qRectangleGauge& g) { g.SetSize(100, 0.8f); }, true},
        {"negative width", [](qRectangleGauge& g) { g.SetSize(-100, 60); }, true},
        {"beyond 4 x the diagonal", [](qRectangleGauge& g) { g.SetSize(5000, 3000); }, true},
        {"huge tolerance", [](qRectangleGauge& g) { g.SetTolerance(1e9f); }, true},
        {"tolerance of the smaller half size", [](qRectangleGauge& g) { g.SetTolerance(30.0f); }, true},
        {"negative tolerance of the smaller half size", [](qRectangleGauge& g) { g.SetTolerance(-30.0f); }, true},
        {"NaN centre", [&](qRectangleGauge& g) { g.x = nan; }, false},
        {"infinite height", [&](qRectangleGauge& g) { g.SetSize(100, inf); }, false},
        {"NaN angle", [&](qRectangleGauge& g) { g.SetAngle(nan); }, false},
        {"NaN tolerance", [&](qRectangleGauge& g) { g.SetTolerance(nan); }, true},
        {"NaN step", [&](qRectangleGauge& g) { g.SetSamplingStep(nan); }, true},
        {"infinite step", [&](qRectangleGauge& g) { g.SetSamplingStep(inf); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qRectangleGauge g;
        ConfigureAxisAligned(g);
        g.Measure(image.get());
        ASSERT_EQ(g.GetFound(), 1);
        c.change(g);
        g.Measure(image.get());
        EXPECT_EQ(g.GetFound(), 0);
        EXPECT_EQ(g.GetErrorCode(), 0);
        EXPECT_EQ(g.GetNumValidSamples(), 60u);
        EXPECT_EQ(SideSamples(g), (std::vector<unsigned>{13, 21, 13, 21}));
        // Mode 2 shows the nominal rectangle.
        const auto calls = Draw(g, 2);
        if (c.drawable) {
            qLine l, r, t, b;
            g.GetEdges(l, r, t, b);
            ASSERT_EQ(calls.size(), 4u);
            EXPECT_EQ(calls[0].args[0], static_cast<int>(std::nearbyint(l.GetOrg().x)));
            EXPECT_EQ(calls[3].args[3], static_cast<int>(std::nearbyint(b.GetEnd().y)));
        } else {
            EXPECT_TRUE(calls.empty());
        }
        g.MeasureSample(image.get(), 0);
        EXPECT_EQ(g.GetFound(), 0);
    }
}

TEST(RectangleGauge, MissingSidesAndInactiveGauges)
{
    const auto image = FromGrey(AxisAlignedScene(), 1);
    // The band of the left side misses its edge.
    qRectangleGauge g;
    Configure(g, 190.5f, 149.5f, 120.0f, 60.0f, 0.0f);
    g.SetTolerance(4.0f);
    g.Measure(image.get());
    EXPECT_EQ(g.GetSidePoints(qRectangleGauge::kLeft), 0u);
    EXPECT_EQ(g.GetSidePoints(qRectangleGauge::kRight), 11u);
    EXPECT_EQ(g.GetFound(), 0);

    ConfigureAxisAligned(g);
    g.Measure(image.get());
    ASSERT_EQ(g.GetFound(), 1);
    qCImage blank;
    g.Measure(&blank);
    EXPECT_EQ(g.GetErrorCode(), 144);
    g.MeasureSample(nullptr, 0);
    EXPECT_EQ(g.GetErrorCode(), 144);
    EXPECT_EQ(g.GetFound(), 1);
    g.SetActive(0);
    g.SetTransitionChoice(GGE_ALL);
    g.Measure(image.get());
    g.MeasureSample(image.get(), 1);
    EXPECT_EQ(g.GetErrorCode(), 144);
    EXPECT_EQ(g.GetFound(), 1);
    EXPECT_EQ(g.GetNumValidSamples(), 60u);
}

// A band of a tolerance at or beyond the smaller half size would reach the
// centre and the far sides' edges: the gauge cannot measure. Just below, it
// measures.
TEST(RectangleGauge, ToleranceReachingTheCentreCannotMeasure)
{
    const auto image = FromGrey(AxisAlignedScene(), 1);
    qRectangleGauge g;
    ConfigureAxisAligned(g);
    g.SetTolerance(29.9f);
    g.Measure(image.get());
    ASSERT_EQ(g.GetFound(), 1);
    const unsigned valid = g.GetNumValidSamples();
    EXPECT_GT(valid, 40u);
    for (const float tolerance : {30.0f, 45.0f, 50.0f, 1000.0f}) {
        SCOPED_TRACE(tolerance);
        g.SetTolerance(tolerance);
        g.SetSamplingStep(7.9f);
        g.Measure(image.get());
        EXPECT_EQ(g.GetFound(), 0);
        EXPECT_EQ(g.GetErrorCode(), 0);
        EXPECT_EQ(g.GetMeasuredRectangle().GetSizeY(), 60.0f);
        // The step is clamped as by any plan; the lists stay.
        EXPECT_EQ(g.GetSamplingStep(), 7.0f);
        EXPECT_EQ(g.GetNumValidSamples(), valid);
        g.SetActualShape(1);
        EXPECT_EQ(g.GetShape().GetSizeX(), 100.0f);
        g.SetFound(1);
        g.MeasureSample(image.get(), 3);
        EXPECT_EQ(g.GetFound(), 0);
        g.SetSamplingStep(5.0f);
    }
}

// Each sampling segment is the part of its side's segment (from the outer
// to the inner band edge) that lies nearer that side than the gauge's
// diagonals and nearer that side than the neighbouring sides' lines.
TEST(RectangleGauge, SamplingSegmentsKeepToTheirSide)
{
    const auto image = FromGrey(GreyOf(300, 300, [](int, int) { return kDark; }), 1);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> size(6.0f, 160.0f), angle(-4.0f, 4.0f), part(0.0f, 0.98f);
    for (int trial = 0; trial < 40; ++trial) {
        qRectangleGauge g;
        const float sx = size(rng), sy = size(rng);
        Configure(g, 150.3f, 149.6f, sx, sy, angle(rng));
        g.SetTolerance(part(rng) * std::min(sx, sy) / 2.0f);
        g.SetSamplingStep(3.0f);
        g.Measure(image.get());
        ASSERT_GT(g.GetNumSamples(), 0u) << trial;
        const double a = g.GetAngle(), c = std::cos(a), s = std::sin(a);
        const double hx = sx / 2.0, hy = sy / 2.0, t = g.GetTolerance();
        // Inward depths below the left, top, right and bottom sides.
        const auto depths = [&](double px, double py) {
            const double u = c * (px - 150.3) + s * (py - 149.6), v = -s * (px - 150.3) + c * (py - 149.6);
            return std::vector<double>{hx + u, hy + v, hx - u, hy - v};
        };
        const double eps = 1e-6;
        // Side k's part: within the cone from the centre through its two
        // corners, and no deeper below it than below its neighbours.
        const auto inPart = [&](unsigned k, double px, double py) {
            const std::vector<double> d = depths(px, py);
            const unsigned before = (k + 3) % 4, after = (k + 1) % 4;
            const double half[4] = {hx, hy, hx, hy};  // to the centre from each side
            // The cone: the side's depth share of the way to the centre is
            // at most the neighbours'.
            const bool cone = d[k] / half[k] <= d[before] / half[before] + eps &&
                              d[k] / half[k] <= d[after] / half[after] + eps;
            return cone && d[k] <= std::min(d[before], d[after]) + 1e-4;
        };
        for (unsigned k = 0, i = 0; k < kSides; ++k)
            for (unsigned j = 0; j < g.GetSideSamples(k); ++j, ++i) {
                SCOPED_TRACE(testing::Message() << "trial " << trial << ", side " << k << ", sample " << j);
                // The whole segment across the band at the sample.
                const qPoint p = g.GetSample(i).position;
                const double along[4][2] = {{-s, c}, {c, s}, {-s, c}, {c, s}};
                const double pa = along[k][0] * (p.x - 150.3) + along[k][1] * (p.y - 149.6);
                const double outward[4][2] = {{-c, -s}, {s, -c}, {c, s}, {-s, c}};
                const double half = k % 2 == 0 ? hx : hy;
                const auto at = [&](double depth) {
                    const double r = half - depth;
                    return cv::Point2d(150.3 + pa * along[k][0] + r * outward[k][0],
                                       149.6 + pa * along[k][1] + r * outward[k][1]);
                };
                // The depths of the whole segment's points inside the part.
                double first = 1e9, last = -1e9;
                for (int n = 0; n <= 2000; ++n) {
                    const double depth = -t + 2.0 * t * n / 2000.0;
                    const cv::Point2d q = at(depth);
                    if (!inPart(k, q.x, q.y)) continue;
                    first = std::min(first, depth);
                    last = std::max(last, depth);
                }
                qLine segment;
                const bool any = g.GetSamplingSegment(i, &segment);
                if (first > last) {
                    EXPECT_FALSE(any && segment.GetLength() > 0.01f);
                    continue;
                }
                ASSERT_TRUE(any);
                const qPoint o = segment.GetOrg(), e = segment.GetEnd();
                EXPECT_NEAR(depths(o.x, o.y)[k], first, 2.0 * t / 2000.0 + 2e-3);
                EXPECT_NEAR(depths(e.x, e.y)[k], last, 2.0 * t / 2000.0 + 2e-3);
            }
    }
}

// ---------------------------------------------------------------- single sample

TEST(RectangleGauge, MeasureSample)
{
    const auto scene = FromGrey(AxisAlignedScene(), 1);
    const auto halfPlane = FromGrey(GreyOf(400, 300, [](int x, int) { return x >= 150 ? kLight : kDark; }), 1);
    qRectangleGauge g;
    ConfigureAxisAligned(g);
    g.Measure(scene.get());
    ASSERT_EQ(g.GetFound(), 1);
    const qRectangle before = g.GetMeasuredRectangle();

    // The left side's seventh sample, at (149, 149).
    g.MeasureSample(halfPlane.get(), 6);
    EXPECT_EQ(g.GetNumValidSamples(), 1u);
    EXPECT_EQ(g.GetMeasuredPoint(0), qPoint(149, 149));
    EXPECT_EQ(g.GetMeasuredPoint(7), qPoint(149, 149));
    EXPECT_EQ(g.GetValid(), 1);
    EXPECT_EQ(SidePoints(g), (std::vector<unsigned>{1, 0, 0, 0}));
    EXPECT_EQ(g.GetFound(), 1);
    EXPECT_EQ(g.GetMeasuredRectangle().GetCenter(), before.GetCenter());
    EXPECT_EQ(g.GetMeasuredRectangle().GetSizeX(), before.GetSizeX());
    EXPECT_EQ(Crosses(g), (std::vector<Px>{{149, 149}}));

    // A top-side sample over the half plane sees no edge.
    g.MeasureSample(halfPlane.get(), 20);
    EXPECT_EQ(g.GetValid(), 0);
    EXPECT_EQ(g.GetNumValidSamples(), 0u);
    EXPECT_EQ(g.GetMeasuredPoint(0), qPoint(149, 149));

    // The left side's first sample, on the row above the rectangle at the
    // corner: its segment stops outside the side, before the edge.
    g.MeasureSample(halfPlane.get(), 0);
    EXPECT_EQ(g.GetValid(), 0);

    // Past the plan: the results stay.
    g.MeasureSample(halfPlane.get(), 6);
    g.MeasureSample(halfPlane.get(), g.GetNumSamples());
    g.MeasureSample(halfPlane.get(), 1000000);
    EXPECT_EQ(g.GetValid(), 1);
    EXPECT_EQ(g.GetNumValidSamples(), 1u);
    EXPECT_EQ(g.GetFound(), 1);
}

// ---------------------------------------------------------------- drawing

TEST(RectangleGauge, Draw)
{
    qRectangleGauge g;
    g.Set(qPoint(100, 100), 60.0f, 40.0f, 0.0f);
    std::vector<qRecordingContext::Call> calls = Draw(g, 1);
    // Nominal, inner and outer outlines: TL-BL, BL-BR, BR-TR, TR-TL.
    const std::vector<std::vector<int>> outlines = {
        {70, 80, 70, 120}, {70, 120, 130, 120}, {130, 120, 130, 80}, {130, 80, 70, 80},
        {80, 90, 80, 110}, {80, 110, 120, 110}, {120, 110, 120, 90}, {120, 90, 80, 90},
        {60, 70, 60, 130}, {60, 130, 140, 130}, {140, 130, 140, 70}, {140, 70, 60, 70},
    };
    ASSERT_EQ(calls.size(), 12u);
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(calls[i].kind, Kind::Line);
        // Corners come from rotations: allow a pixel of truncation.
        for (int a = 0; a < 4; ++a) EXPECT_NEAR(calls[i].args[a], outlines[i][a], 1) << i;
        EXPECT_EQ(calls[i].pen.colour, 0xFF0000u);
        EXPECT_EQ(calls[i].pen.width, 1u);
    }
    for (const int mode : {3, 5, 6, 8}) EXPECT_TRUE(Draw(g, mode).empty()) << mode;

    // Handles, dragging mode 1: the centre square, eight band circles, the
    // top-left square and circles at the bottom-left and top-right corners.
    g.SetDragable(1);
    g.SetSelected(1);
    calls = Draw(g, 1);
    ASSERT_EQ(calls.size(), 12u + 1u + 8u + 3u);
    EXPECT_EQ(calls[0].pen.width, 2u);
    EXPECT_EQ(calls[12].kind, Kind::Rectangle);
    EXPECT_EQ(Args(calls[12]), (std::vector<int>{95, 95, 105, 105}));
    const std::vector<std::vector<int>> band = {{80, 100}, {120, 100}, {100, 90}, {100, 110},
                                                {60, 100}, {140, 100}, {100, 70}, {100, 130}};
    for (std::size_t i = 0; i < band.size(); ++i) {
        EXPECT_EQ(calls[13 + i].kind, Kind::Arc);
        EXPECT_NEAR(calls[13 + i].args[0], band[i][0], 1) << i;
        EXPECT_NEAR(calls[13 + i].args[1], band[i][1], 1) << i;
        EXPECT_EQ(calls[13 + i].args[2], 5);
    }
    EXPECT_EQ(calls[21].kind, Kind::Rectangle);
    EXPECT_NEAR(calls[21].args[0], 65, 1);
    EXPECT_NEAR(calls[22].args[1], 120, 1);  // bottom-left
    EXPECT_NEAR(calls[23].args[0], 130, 1);  // top-right
    // Dragging mode 0: the four mid-edges instead.
    g.SetDraggingMode(INS_DRAG_ALTERNATE);
    calls = Draw(g, 1);
    ASSERT_EQ(calls.size(), 12u + 1u + 8u + 4u);
    EXPECT_EQ(calls[21].kind, Kind::Arc);
    EXPECT_NEAR(calls[21].args[0], 70, 1);

    // Mode 2 rounds the measured edges' ends half to even.
    const auto image = FromGrey(GreyOf(200, 200, [](int, int) { return kDark; }), 1);
    g.Set(qPoint(100, 100), 41.0f, 43.0f, 0.0f);
    g.SetTransitionChoice(GGE_ALL);
    g.SetActive(1);
    g.Measure(image.get());
    ASSERT_EQ(g.GetFound(), 0);
    calls = Draw(g, 2);
    EXPECT_EQ(Lines(calls), (std::vector<std::vector<int>>{
                                {80, 78, 80, 122}, {120, 78, 120, 122}, {80, 78, 120, 78}, {80, 122, 120, 122}}));
    EXPECT_EQ(calls[0].pen.colour, 0x00FF00u);
    g.SetActive(0);
    EXPECT_EQ(Draw(g, 2).size(), 4u);  // whatever Active
}

TEST(RectangleGauge, DrawsSamplesAfterMeasuring)
{
    const auto image = FromGrey(AxisAlignedScene(), 1);
    qRectangleGauge g;
    ConfigureAxisAligned(g);
    g.Measure(image.get());
    const auto segments = Draw(g, 4);
    ASSERT_EQ(segments.size(), 68u);
    // Outside to inside: left side rightwards, top side downwards, right
    // side leftwards, bottom side upwards, 16 px long in the middle of a
    // side. The gauge's sides lie at x 149.5 and 249.5, y 119.5 and 179.5.
    EXPECT_EQ(Args(segments[6]), (std::vector<int>{141, 149, 157, 149}));
    EXPECT_EQ(Args(segments[23]), (std::vector<int>{199, 111, 199, 127}));
    EXPECT_EQ(Args(segments[40]), (std::vector<int>{257, 149, 241, 149}));
    EXPECT_EQ(Args(segments[57]), (std::vector<int>{199, 187, 199, 171}));
    // The first samples, at the corners (149, 119) or (249, 119), stop at
    // the end of their side's part. Left: the diagonal through the
    // top-left corner crosses row 119 at x = 199.5 - 50 x 30.5 / 30 =
    // 148.67. Top: the line from that corner to the inner corner crosses
    // column 149 at y = 119.0. Right: the diagonal at x = 250.33.
    // Bottom, at (149, 179): that line at y = 180.0.
    EXPECT_EQ(Args(segments[0]), (std::vector<int>{141, 119, 148, 119}));
    EXPECT_EQ(Args(segments[13]), (std::vector<int>{149, 111, 149, 119}));
    EXPECT_EQ(Args(segments[34]), (std::vector<int>{257, 119, 250, 119}));
    EXPECT_EQ(Args(segments[47]), (std::vector<int>{149, 187, 149, 180}));
    EXPECT_EQ(segments[0].pen.colour, 0xFFFF00u);
    const auto crosses = Draw(g, 7);
    ASSERT_EQ(crosses.size(), 120u);
    EXPECT_EQ(crosses[0].pen.colour, 0x00FF00u);
}

// ---------------------------------------------------------------- interaction

int Hit(qRectangleGauge& g, int x, int y)
{
    qShape::SetCursor(x, y);
    return g.HitTest();
}

TEST(RectangleGauge, HitTest)
{
    qRectangleGauge g;
    const struct {
        int x, y;
        INS_DRAGGING_MODES mode;
        INS_HANDLES handle;
    } cases[] = {
        {-60, 0, INS_DRAG_STANDARD, INS_HANDLE_OUTER_LEFT},
        {-40, 0, INS_DRAG_STANDARD, INS_HANDLE_INNER_LEFT},
        {-50, 0, INS_DRAG_STANDARD, INS_HANDLE_NONE},
        {-50, -50, INS_DRAG_STANDARD, INS_HANDLE_TOP_LEFT},
        {50, -50, INS_DRAG_STANDARD, INS_HANDLE_TOP_RIGHT},
        {-50, 50, INS_DRAG_STANDARD, INS_HANDLE_BOTTOM_LEFT},
        {50, 50, INS_DRAG_STANDARD, INS_HANDLE_NONE},
        {0, -60, INS_DRAG_STANDARD, INS_HANDLE_OUTER_TOP},
        {0, -40, INS_DRAG_STANDARD, INS_HANDLE_INNER_TOP},
        {60, 0, INS_DRAG_STANDARD, INS_HANDLE_OUTER_RIGHT},
        {40, 0, INS_DRAG_STANDARD, INS_HANDLE_INNER_RIGHT},
        {0, 60, INS_DRAG_STANDARD, INS_HANDLE_OUTER_BOTTOM},
        {0, 40, INS_DRAG_STANDARD, INS_HANDLE_INNER_BOTTOM},
        {3, -4, INS_DRAG_STANDARD, INS_HANDLE_CENTER},
        {-50, 0, INS_DRAG_ALTERNATE, INS_HANDLE_LEFT},
        {50, 0, INS_DRAG_ALTERNATE, INS_HANDLE_RIGHT},
        {0, -50, INS_DRAG_ALTERNATE, INS_HANDLE_TOP},
        {0, 50, INS_DRAG_ALTERNATE, INS_HANDLE_BOTTOM},
        {-50, -50, INS_DRAG_ALTERNATE, INS_HANDLE_NONE},
        {-60, 0, INS_DRAG_ALTERNATE, INS_HANDLE_OUTER_LEFT},
        {-50, 0, static_cast<INS_DRAGGING_MODES>(2), INS_HANDLE_NONE},
        {-50, -50, static_cast<INS_DRAGGING_MODES>(2), INS_HANDLE_NONE},
    };
    for (const auto& c : cases) {
        g.SetDraggingMode(c.mode);
        qShape* before = qShape::GetHitShape();
        const int result = Hit(g, c.x, c.y);
        EXPECT_EQ(result, c.handle == INS_HANDLE_NONE ? 0 : 1) << c.x << "," << c.y << " mode " << c.mode;
        EXPECT_EQ(g.GetHitHandle(), c.handle) << c.x << "," << c.y << " mode " << c.mode;
        EXPECT_EQ(qShape::GetHitShape(), result == 1 ? static_cast<qShape*>(&g) : before);
    }
    // Within reach of the centre and a mid-edge: the centre wins.
    g.SetDraggingMode(INS_DRAG_ALTERNATE);
    g.SetSize(6.0f, 6.0f);
    EXPECT_EQ(Hit(g, 2, 0), 1);
    EXPECT_EQ(g.GetHitHandle(), INS_HANDLE_CENTER);
}

TEST(RectangleGauge, Drag)
{
    const auto fresh = [](INS_DRAGGING_MODES mode) {
        qRectangleGauge g;
        g.SetDraggingMode(mode);
        g.SetSelected(1);
        return g;
    };
    {
        qRectangleGauge g = fresh(INS_DRAG_ALTERNATE);
        ASSERT_EQ(Hit(g, -50, 0), 1);
        ASSERT_EQ(g.GetHitHandle(), INS_HANDLE_LEFT);
        g.Drag(-70, 0);
        EXPECT_FLOAT_EQ(g.GetSizeX(), 140.0f);
        EXPECT_EQ(g.GetSizeY(), 100.0f);
        EXPECT_EQ(g.GetAngle(), 0.0f);
        EXPECT_EQ(g.GetCenter(), qPoint(0, 0));
    }
    {
        // The other mid-edges set their size and turn the rectangle towards
        // the cursor.
        const struct {
            int hx, hy, x, y;
            float sx, sy, degrees;
        } cases[] = {
            {50, 0, 0, 60, 120, 100, 90},
            {0, -50, 30, 0, 100, 60, 90},
            {0, 50, -40, 0, 100, 80, 90},
        };
        for (const auto& c : cases) {
            qRectangleGauge g = fresh(INS_DRAG_ALTERNATE);
            ASSERT_EQ(Hit(g, c.hx, c.hy), 1);
            g.Drag(c.x, c.y);
            EXPECT_NEAR(g.GetSizeX(), c.sx, 1e-4f) << c.hx << "," << c.hy;
            EXPECT_NEAR(g.GetSizeY(), c.sy, 1e-4f);
            EXPECT_NEAR(g.GetAngle(), c.degrees * kPiD / 180.0, 1e-5);
            EXPECT_EQ(g.GetCenter(), qPoint(0, 0));
        }
    }
    {
        qRectangleGauge g = fresh(INS_DRAG_STANDARD);
        ASSERT_EQ(Hit(g, -60, 0), 1);
        g.Drag(-65, 0);
        for (unsigned k = 0; k < kSides; ++k) EXPECT_EQ(g.GetSideSettings(k).GetTolerance(), 15.0f);
        ASSERT_EQ(Hit(g, 0, 35), 1);
        ASSERT_EQ(g.GetHitHandle(), INS_HANDLE_INNER_BOTTOM);
        g.Drag(0, 42);
        EXPECT_EQ(g.GetTolerance(), 8.0f);
    }
    {
        qRectangleGauge g = fresh(INS_DRAG_STANDARD);
        ASSERT_EQ(Hit(g, -50, -50), 1);
        g.Drag(10, 10);
        EXPECT_NEAR(g.x, 60.0f, 1e-4f);
        EXPECT_NEAR(g.y, 60.0f, 1e-4f);
        EXPECT_EQ(g.GetSizeX(), 100.0f);
        EXPECT_EQ(g.GetAngle(), 0.0f);
    }
    {
        // Top-right corner: the top-left corner stays.
        qRectangleGauge g = fresh(INS_DRAG_STANDARD);
        ASSERT_EQ(Hit(g, 50, -50), 1);
        g.Drag(70, -50);
        EXPECT_NEAR(g.GetSizeX(), 120.0f, 1e-4f);
        EXPECT_EQ(g.GetSizeY(), 100.0f);
        EXPECT_NEAR(g.GetAngle(), 0.0f, 1e-6f);
        EXPECT_NEAR(g.x, 10.0f, 1e-4f);
        EXPECT_NEAR(g.y, 0.0f, 1e-4f);
        qPoint tl, tr, bl, br;
        g.GetCorners(tl, tr, bl, br);
        EXPECT_NEAR(tl.x, -50.0f, 1e-3f);
        EXPECT_NEAR(tl.y, -50.0f, 1e-3f);
        // Turned: the top-right corner follows the cursor.
        g.Drag(10, 30);
        g.GetCorners(tl, tr, bl, br);
        EXPECT_NEAR(tl.x, -50.0f, 1e-3f);
        EXPECT_NEAR(tl.y, -50.0f, 1e-3f);
        EXPECT_NEAR(tr.x, 10.0f, 1e-3f);
        EXPECT_NEAR(tr.y, 30.0f, 1e-3f);
        EXPECT_NEAR(g.GetSizeX(), 100.0f, 1e-4f);
    }
    {
        // Bottom-left corner: the top-left corner stays.
        qRectangleGauge g = fresh(INS_DRAG_STANDARD);
        ASSERT_EQ(Hit(g, -50, 50), 1);
        g.Drag(-50, 70);
        EXPECT_NEAR(g.GetSizeY(), 120.0f, 1e-4f);
        EXPECT_EQ(g.GetSizeX(), 100.0f);
        EXPECT_NEAR(g.GetAngle(), 0.0f, 1e-6f);
        g.Drag(-110, 10);
        qPoint tl, tr, bl, br;
        g.GetCorners(tl, tr, bl, br);
        EXPECT_NEAR(tl.x, -50.0f, 1e-3f);
        EXPECT_NEAR(tl.y, -50.0f, 1e-3f);
        EXPECT_NEAR(bl.x, -110.0f, 1e-3f);
        EXPECT_NEAR(bl.y, 10.0f, 1e-3f);
    }
    {
        // Nothing without Selected or without a handle.
        qRectangleGauge g = fresh(INS_DRAG_STANDARD);
        g.SetSelected(0);
        ASSERT_EQ(Hit(g, 0, 0), 1);
        g.Drag(30, 30);
        EXPECT_EQ(g.GetCenter(), qPoint(0, 0));
        g.SetSelected(1);
        ASSERT_EQ(Hit(g, 200, 200), 0);
        g.Drag(30, 30);
        EXPECT_EQ(g.GetCenter(), qPoint(0, 0));
        ASSERT_EQ(Hit(g, 0, 0), 1);
        g.Drag(30, 30);
        EXPECT_EQ(g.GetCenter(), qPoint(30, 30));
    }
}

TEST(RectangleGauge, CopiesTakeSettingsAndResultsButNotTheLists)
{
    const auto image = FromGrey(AxisAlignedScene(), 1);
    qRectangleGauge g;
    ConfigureAxisAligned(g);
    g.SetThreshold(25);
    g.SetSamplingStep(7.5f);
    g.Measure(image.get());
    ASSERT_EQ(g.GetFound(), 1);
    g.MeasureSample(image.get(), 2);
    ASSERT_EQ(g.GetValid(), 1);
    g.Measure(nullptr);

    const qRectangleGauge copy(g);
    EXPECT_EQ(copy.GetThreshold(), 25u);
    EXPECT_EQ(copy.GetTolerance(), 8.0f);
    EXPECT_EQ(copy.GetSamplingStep(), 7.0f);
    EXPECT_EQ(SideSamples(copy), SideSamples(g));
    EXPECT_EQ(copy.GetFound(), 1);
    EXPECT_EQ(copy.GetMeasuredRectangle().GetSizeX(), g.GetMeasuredRectangle().GetSizeX());
    EXPECT_EQ(copy.GetNumSamples(), 0u);
    EXPECT_EQ(copy.GetNumValidSamples(), 0u);
    EXPECT_EQ(copy.GetValid(), 0);
    EXPECT_EQ(copy.GetErrorCode(), 0);
    EXPECT_EQ(copy.GetMeasuredPoint(0), qPoint(0, 0));

    qRectangleGauge target;
    Configure(target, 50, 50, 40, 40, 0);
    target.Measure(image.get());
    const unsigned samples = target.GetNumSamples();
    target = g;
    EXPECT_EQ(target.GetCenter(), qPoint(199.5f, 149.5f));
    EXPECT_EQ(target.GetNumSamples(), samples);
    EXPECT_EQ(target.GetErrorCode(), 0);
    EXPECT_EQ(target.GetMeasuredRectangle().GetSizeX(), g.GetMeasuredRectangle().GetSizeX());
    target = target;
    EXPECT_EQ(target.GetThreshold(), 25u);
}

}  // namespace
