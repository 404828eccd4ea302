// The line gauge: measuring horizontal, reversed, vertical and slanted edges
// in grey and colour pictures with and without a region, the sampling plan,
// gauges that cannot sample, single samples, drawing, hit testing, dragging
// and copies.

#include "gauge_test_support.h"

#include "qLineGauge.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace gauge_test;

// A picture of 1, 3 or 4 channels whose grey level at (x, y) is f(x, y)
// (every colour channel the same, alpha 255).
std::unique_ptr<qCImage> Picture(int w, int h, int channels, const std::function<int(int, int)>& f,
                                 unsigned origin = 0)
{
    auto image = std::make_unique<qCImage>(w, h, static_cast<unsigned char>(8 * channels), origin);
    IplImage* p = image->Image;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* px = reinterpret_cast<unsigned char*>(p->imageData) + y * p->widthStep + x * channels;
            for (int c = 0; c < channels; ++c) px[c] = static_cast<unsigned char>(c == 3 ? 255 : f(x, y));
        }
    return image;
}

// The operator's program's settings on a gauge at (cx, cy).
void Configure(qLineGauge& g, float cx, float cy, float length, float angle)
{
    g.Set(qPoint(cx, cy), length, angle);
    g.SetTolerance(8.0f, 0.0f);
    OperatorSettings(g);
    g.SetThickness(1);
    g.SetTransitionRectangularSamplingArea(1);
}

std::unique_ptr<qCImage> HorizontalStep(int channels = 1)
{
    return Picture(200, 200, channels, [](int, int y) { return y >= 100 ? kLight : kDark; });
}

// ---------------------------------------------------------------- measuring

TEST(LineGauge, NewGauge)
{
    qLineGauge g;
    EXPECT_EQ(g.GetCenter(), qPoint(0, 0));
    EXPECT_EQ(g.GetLength(), 100.0f);
    EXPECT_EQ(g.GetAngle(), 0.0f);
    EXPECT_EQ(g.GetTolerance(), 10.0f);
    EXPECT_EQ(g.GetSamplingStep(), 5.0f);
    EXPECT_EQ(static_cast<int>(g.GetType()), 1024);
    EXPECT_EQ(g.GetErrorCode(), 0);
    EXPECT_EQ(g.GetNumSamples(), 0u);
    EXPECT_EQ(g.GetNumValidSamples(), 0u);
    EXPECT_EQ(g.GetFound(), 0);
    EXPECT_EQ(g.GetActive(), 0);
    EXPECT_EQ(g.GetDraggingMode(), INS_DRAG_STANDARD);
    EXPECT_EQ(g.GetTransitionChoice(), GGE_ALL);
    // The measured line starts as a point at the origin.
    g.SetActive(1);
    const auto calls = Draw(g, 2);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(Args(calls[0]), (std::vector<int>{0, 0, 0, 0}));
    // Mode 5 on a gauge that never measured draws nothing.
    EXPECT_TRUE(Draw(g, 5).empty());
}

TEST(LineGauge, HorizontalStepBothWays)
{
    const auto image = HorizontalStep();
    qLineGauge g;
    Configure(g, 100, 100, 160, 0.0f);
    g.Measure(image.get());
    EXPECT_EQ(g.GetErrorCode(), 0);
    EXPECT_EQ(g.GetNumSamples(), 33u);
    EXPECT_EQ(g.GetNumValidSamples(), 33u);
    EXPECT_EQ(g.GetNumMeasuredPoints(), 33u);
    EXPECT_EQ(g.GetValid(), 0);
    const std::vector<Px> points = Crosses(g);
    ASSERT_EQ(points.size(), 33u);
    for (std::size_t i = 0; i < points.size(); ++i) EXPECT_EQ(points[i], (Px{20 + 5 * static_cast<int>(i), 99}));
    // Every chosen transition is the rising edge across rows 99 / 100.
    EXPECT_EQ(g.GetMeasuredPeak(0).amplitude, 170);
    EXPECT_EQ(g.GetMeasuredPeak(0).centre, 15.5f);
    ASSERT_EQ(g.GetFound(), 1);
    qLine m = g.GetMeasuredLine();
    EXPECT_NEAR(m.y, 99.0f, 1e-3f);
    EXPECT_NEAR(m.x, 100.0f, 1e-3f);
    EXPECT_NEAR(m.GetAngle(), 0.0f, 1e-5f);
    EXPECT_EQ(m.GetLength(), 160.0f);

    // Reversed: the segments run up the picture, the edge falls, the pixel
    // on the light side is taken, and the direction stays that of the gauge.
    Configure(g, 100, 100, 160, qPiF);
    g.Measure(image.get());
    EXPECT_EQ(g.GetNumValidSamples(), 33u);
    for (const Px& p : Crosses(g)) EXPECT_EQ(p.y, 100);
    ASSERT_EQ(g.GetFound(), 1);
    m = g.GetMeasuredLine();
    EXPECT_NEAR(m.y, 100.0f, 1e-3f);
    EXPECT_NEAR(m.GetAngle(), kPiD, 1e-5);
}

TEST(LineGauge, VerticalStep)
{
    const auto image = Picture(200, 200, 1, [](int x, int) { return x >= 100 ? kLight : kDark; });
    qLineGauge g;
    Configure(g, 100, 100, 160, 1.5707964f);
    g.Measure(image.get());
    EXPECT_EQ(g.GetNumValidSamples(), 33u);
    for (const Px& p : Crosses(g)) EXPECT_EQ(p.x, 100);
    ASSERT_EQ(g.GetFound(), 1);
    const qLine m = g.GetMeasuredLine();
    EXPECT_NEAR(m.x, 100.0f, 1e-3f);
    EXPECT_NEAR(m.GetAngle(), kPiD / 2, 1e-5);
}

// One edge point a pixel off a vertical run: still a near-vertical line.
TEST(LineGauge, NearVerticalEdgeWithOneOutlier)
{
    const auto image = Picture(200, 200, 1, [](int x, int y) { return x >= 100 || (x == 99 && y == 60) ? kLight : kDark; });
    qLineGauge g;
    Configure(g, 100, 100, 160, 1.5707964f);
    g.Measure(image.get());
    const std::vector<Px> points = Crosses(g);
    ASSERT_EQ(points.size(), 33u);
    EXPECT_EQ(points[8], (Px{99, 60}));
    ASSERT_EQ(g.GetFound(), 1);
    const qLine m = g.GetMeasuredLine();
    EXPECT_NEAR(m.GetAngle(), kPiD / 2, 0.01);
    EXPECT_NEAR(m.x, 100.0f, 0.1f);
}

// Light where -sin t (x - 200) + cos t (y - 200) > 0, t = 60 degrees.
std::unique_ptr<qCImage> SlantedEdge(int channels, double degrees)
{
    const double t = degrees * kPiD / 180.0;
    return Picture(400, 400, channels, [t](int x, int y) {
        return -std::sin(t) * (x - 200) + std::cos(t) * (y - 200) > 0 ? kLight : kDark;
    });
}

TEST(LineGauge, SlantedEdge)
{
    const double t = 60.0 * kPiD / 180.0;
    const auto image = SlantedEdge(1, 60.0);
    qLineGauge g;
    Configure(g, 200, 200, 160, static_cast<float>(t));
    g.Measure(image.get());
    ASSERT_EQ(g.GetFound(), 1);
    EXPECT_GT(g.GetNumValidSamples(), 25u);
    const qLine m = g.GetMeasuredLine();
    EXPECT_NEAR(m.GetAngle(), t, 0.5 * kPiD / 180.0);
    const double distance = -std::sin(t) * (m.x - 200.0) + std::cos(t) * (m.y - 200.0);
    EXPECT_GE(distance, -1.2);
    EXPECT_LE(distance, 0.1);
    EXPECT_EQ(m.GetLength(), 160.0f);
}

TEST(LineGauge, EveryPictureLayoutMeasuresTheSamePoints)
{
    qLineGauge g;
    Configure(g, 100, 100, 160, 0.0f);
    std::vector<Px> reference;
    {
        const auto grey = HorizontalStep(1);
        g.Measure(grey.get());
        reference = Crosses(g);
        ASSERT_EQ(reference.size(), 33u);
    }
    ForEveryColourLayout([](int channels) { return HorizontalStep(channels); }, tag_REC{10, 10, 50, 50},
                         [&reference](qCImage& image) {
                             qLineGauge fresh;
                             Configure(fresh, 100, 100, 160, 0.0f);
                             fresh.Measure(&image);
                             EXPECT_EQ(fresh.GetErrorCode(), 0);
                             EXPECT_EQ(Crosses(fresh), reference);
                             EXPECT_EQ(fresh.GetFound(), 1);
                         });
    // A grey picture with a region, and one whose rows count from the bottom
    // (its rows are used as stored).
    const auto regional = HorizontalStep(1);
    ASSERT_EQ(regional->SetROI(150, 150, 20, 20), 1);
    g.Measure(regional.get());
    EXPECT_EQ(Crosses(g), reference);
    const auto bottomUp = Picture(200, 200, 3, [](int, int y) { return y >= 100 ? kLight : kDark; }, 1);
    g.Measure(bottomUp.get());
    EXPECT_EQ(Crosses(g), reference);
}

// The valid edge points a gauge's Measure should find, from the routines of
// the sampler run on a whole-picture grey conversion along the segments of
// the gauge's plan (for a step that divides its length); `samples` receives
// the number of samples of the plan.
std::vector<Px> PlannedEdgePoints(WholePicture& whole, const qLineGauge& g, float step, unsigned* samples)
{
    const float length = g.GetLength();
    const float angle = g.GetAngle();
    qVectorTemplate<qPoint> pixels;
    RasterizeLine(pixels, g.GetOrg(), g.GetEnd());
    const int n = static_cast<int>(length / step);
    const unsigned d = static_cast<unsigned>(length / static_cast<float>(n - 1));
    const float across = angle + qHalfPiF;
    const qPoint offset = qPoint(std::cos(across), std::sin(across)) * (2.0f * g.GetTolerance());
    const qLine b(g.GetCenter() - offset, length, angle), c(g.GetCenter() + offset, length, angle);
    std::vector<Px> points;
    *samples = 0;
    for (unsigned i = 0; i < pixels.GetNumElements(); i += d, ++*samples) {
        const qPoint p = pixels[i];
        Px edge{};
        if (whole.EdgePoint(qLine(p.Project(b), p.Project(c)), g.GetThickness(),
                            g.GetTransitionRectangularSamplingArea(), g.GetTransitionType(), g.GetTransitionChoice(),
                            g.GetTransitionIndex(), static_cast<int>(g.GetThreshold()), g.GetMinArea(),
                            g.GetMinAmplitude(), &edge))
            points.push_back(edge);
    }
    return points;
}

// A slanted edge (60 degrees through (200, 200)) under colour noise.
cv::Mat NoisySlantedEdge()
{
    const double t = 60.0 * kPiD / 180.0;
    return Noisy(GreyOf(400, 400,
                        [t](int x, int y) {
                            return -std::sin(t) * (x - 200) + std::cos(t) * (y - 200) > 0 ? kLight : kDark;
                        }),
                 45, 2024);
}

TEST(LineGauge, WindowedCopyGivesTheWholePictureResult)
{
    struct Case {
        float cx, cy, length, degrees;
        unsigned thickness;
        int rectangular;
        GGE_TRANSITION_CHOICE choice;
    };
    const Case cases[] = {
        {200, 200, 160, 60, 1, 1, GGE_CLOSEST},     {200, 200, 300, 30, 3, 1, GGE_CLOSEST},
        {210, 190, 160, -120, 5, 0, GGE_LARGEST_AREA}, {200, 200, 160, 240, 4, 1, GGE_FROM_BEGIN},
        // Along the edge, partly outside the picture.
        {300, 373, 200, 60, 2, 1, GGE_CLOSEST},     {90, 10, 120, 240, 6, 1, GGE_CLOSEST},
    };
    const cv::Mat bgr = NoisySlantedEdge();
    qCImage image(400, 400, 24, 0);
    bgr.copyTo(View(image));
    WholePicture whole(bgr);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.degrees << " degrees, thickness " << c.thickness);
        qLineGauge g;
        Configure(g, c.cx, c.cy, c.length, static_cast<float>(c.degrees * kPiD / 180.0));
        g.SetThickness(c.thickness);
        g.SetTransitionRectangularSamplingArea(c.rectangular);
        g.SetTransitionChoice(c.choice);
        g.SetTransitionIndex(1);
        g.Measure(&image);
        unsigned samples = 0;
        const std::vector<Px> want = PlannedEdgePoints(whole, g, 5.0f, &samples);
        EXPECT_EQ(g.GetNumSamples(), samples);
        EXPECT_GT(want.size(), 3u);
        EXPECT_EQ(Crosses(g), want);
    }
}

// Random gauges anywhere on and around the picture, any angle, tolerance and
// thickness, on a picture with a region of interest set.
TEST(LineGauge, RandomGaugesReadOnlyTheirWindow)
{
    const cv::Mat bgr = NoisySlantedEdge();
    qCImage image(400, 400, 24, 0);
    bgr.copyTo(View(image));
    ASSERT_EQ(image.SetROI(100, 120, 50, 40), 1);
    WholePicture whole(bgr);
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> centre(-60.0f, 460.0f), angle(-7.0f, 7.0f), tolerance(0.5f, 40.0f);
    std::uniform_int_distribution<int> length(2, 80), thickness(0, 9), type(0, 2), choice(0, 4);
    for (int trial = 0; trial < 300; ++trial) {
        qLineGauge g;
        Configure(g, centre(rng), centre(rng), 5.0f * static_cast<float>(length(rng)), angle(rng));
        g.SetTolerance(tolerance(rng), 0.0f);
        g.SetThickness(static_cast<unsigned>(thickness(rng)));
        g.SetTransitionRectangularSamplingArea(trial % 3 == 0 ? 0 : 1);
        g.SetTransitionType(static_cast<GGE_TRANSITION_TYPE>(type(rng)));
        g.SetTransitionChoice(static_cast<GGE_TRANSITION_CHOICE>(choice(rng)));
        g.Measure(&image);
        unsigned samples = 0;
        const std::vector<Px> want = PlannedEdgePoints(whole, g, 5.0f, &samples);
        ASSERT_EQ(g.GetNumSamples(), samples) << trial;
        ASSERT_EQ(Crosses(g), want) << trial;
    }
    const tag_REC r = image.GetROI();
    EXPECT_EQ((std::vector<int>{r.x, r.y, r.width, r.height}), (std::vector<int>{100, 120, 50, 40}));
}

// Angles so large that a float no longer holds a quarter turn added to them
// (|angle| of 2^20 and more): the gauge reads only what its segments cover,
// so a colour picture and its grey copy give the same edge points, those of
// the sampler on a whole-picture grey conversion, and the same line.
TEST(LineGauge, HugeAnglesReadOnlyWhatTheirSegmentsCover)
{
    const double t = 35.0 * kPiD / 180.0;
    const cv::Mat bgr = Noisy(GreyOf(200, 160,
                                     [t](int x, int y) {
                                         return -std::sin(t) * (x - 100) + std::cos(t) * (y - 80) > 0 ? kLight : kDark;
                                     }),
                              40, 7);
    qCImage colour(200, 160, 24, 0);
    bgr.copyTo(View(colour));
    cv::Mat grey;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    const std::unique_ptr<qCImage> greyCopy = FromGrey(grey, 1);
    WholePicture whole(bgr);
    struct Case {
        float cx, cy, length, angle, tolerance;
        unsigned thickness;
    };
    // The first is a gauge that once read a column left of its window.
    std::vector<Case> cases = {{100.0f, 80.0f, 60.0f, 10000001.0f, 10.0f, 1}};
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> cx(20.0f, 180.0f), cy(20.0f, 140.0f), magnitude(1e6f, 2e7f),
        tolerance(2.0f, 30.0f);
    std::uniform_int_distribution<int> length(4, 24), thickness(0, 9), sign(0, 1);
    for (int i = 0; i < 40; ++i)
        cases.push_back({cx(rng), cy(rng), 5.0f * static_cast<float>(length(rng)),
                         (sign(rng) == 0 ? -1.0f : 1.0f) * magnitude(rng), tolerance(rng),
                         static_cast<unsigned>(thickness(rng))});
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(testing::Message() << "gauge " << i << ", angle " << c.angle);
        qLineGauge g;
        Configure(g, c.cx, c.cy, c.length, c.angle);
        g.SetTolerance(c.tolerance, 0.0f);
        g.SetThickness(c.thickness);
        qLineGauge onGrey(g);
        g.Measure(&colour);
        onGrey.Measure(greyCopy.get());
        unsigned samples = 0;
        const std::vector<Px> want = PlannedEdgePoints(whole, g, 5.0f, &samples);
        ASSERT_EQ(g.GetNumSamples(), samples);
        EXPECT_EQ(Crosses(g), want);
        EXPECT_EQ(Crosses(onGrey), want);
        EXPECT_EQ(g.GetFound(), onGrey.GetFound());
        const qLine a = g.GetMeasuredLine(), b = onGrey.GetMeasuredLine();
        EXPECT_EQ((std::vector<float>{a.x, a.y, a.angle}), (std::vector<float>{b.x, b.y, b.angle}));
    }
}

// The choice of none (choice 5, the library default; choice 3 with only
// falling edges) finds nothing: no sample is valid and the gauge is not found.
TEST(LineGauge, EmptyChoicesFindNothing)
{
    const auto rising = HorizontalStep();
    const auto falling = Picture(200, 200, 1, [](int, int y) { return y >= 100 ? kDark : kLight; });
    struct Case {
        GGE_TRANSITION_CHOICE choice;
        qCImage* picture;
    };
    for (const Case& c : {Case{GGE_ALL, rising.get()}, Case{GGE_LARGEST_AREA, falling.get()}}) {
        qLineGauge g;
        Configure(g, 100, 101.5f, 160, 0.0f);
        g.SetTransitionChoice(c.choice);
        g.Measure(c.picture);
        EXPECT_EQ(g.GetNumSamples(), 33u);
        EXPECT_EQ(g.GetNumValidSamples(), 0u);
        EXPECT_EQ(g.GetNumMeasuredPoints(), 0u);
        EXPECT_EQ(g.GetFound(), 0);
        EXPECT_TRUE(Crosses(g).empty());
        // The measured line is the nominal one; mode 2 rounds its ends half
        // to even: y 101.5 -> 102.
        const auto calls = Draw(g, 2);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(Args(calls[0]), (std::vector<int>{20, 102, 180, 102}));
        EXPECT_EQ(calls[0].pen.colour, 0x00FF00u);
    }
}

// One edge point is no line; the reads of the result follow Found and
// ActualShape.
TEST(LineGauge, ResultReads)
{
    const auto single = Picture(200, 200, 1, [](int x, int y) { return y >= 100 && x >= 18 && x <= 22 ? kLight : kDark; });
    qLineGauge g;
    Configure(g, 100, 100, 160, 0.0f);
    g.Measure(single.get());
    EXPECT_EQ(Crosses(g), (std::vector<Px>{{20, 99}}));
    EXPECT_EQ(g.GetFound(), 0);
    EXPECT_EQ(Args(Draw(g, 2).at(0)), (std::vector<int>{20, 100, 180, 100}));

    const auto image = HorizontalStep();
    g.Set(qPoint(100, 101), 160, 0.0f);
    g.Measure(image.get());
    ASSERT_EQ(g.GetFound(), 1);
    EXPECT_NEAR(g.GetMeasuredLine().y, 99.0f, 1e-3f);
    EXPECT_EQ(g.GetShape().y, 101.0f);  // ActualShape clear: nominal
    g.SetActualShape(1);
    EXPECT_NEAR(g.GetShape().y, 99.0f, 1e-3f);
    g.SetFound(0);
    EXPECT_EQ(g.GetShape().y, 101.0f);
    EXPECT_EQ(g.GetMeasuredLine().y, 101.0f);
}

// ---------------------------------------------------------------- plan

TEST(LineGauge, SamplingPlan)
{
    struct Case {
        float length;
        float step;
        float stepAfter;
        int planned;
        unsigned samples;  // 0: the gauge cannot sample
    };
    const Case cases[] = {
        {100, 5, 5, 20, 21},   {160, 7.9f, 7, 23, 23},   {160, 1.5f, 1, 160, 161}, {160, 0, 1, 160, 161},
        {100, 40, 40, 3, 3},   {100, 33, 33, 4, 4},      {100, 50, 50, 2, 2},      {100, 500, 100, 1, 0},
        {-100, 5, 1, -100, 0}, {100, -std::numeric_limits<float>::infinity(), 1, 100, 101},
        {100, std::numeric_limits<float>::infinity(), 100, 1, 0},
    };
    const auto image = HorizontalStep();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "length " << c.length << " step " << c.step);
        qLineGauge g;
        Configure(g, 100, 100, 200, 0.0f);
        g.Measure(image.get());  // a found measurement first
        ASSERT_EQ(g.GetFound(), 1);
        const unsigned before = g.GetNumSamples();
        g.SetLength(c.length);
        g.SetSamplingStep(c.step);
        g.Measure(image.get());
        EXPECT_EQ(g.GetSamplingStep(), c.stepAfter);
        EXPECT_EQ(g.GetPlannedSamples(), c.planned);
        if (c.samples != 0) {
            EXPECT_EQ(g.GetNumSamples(), c.samples);
            EXPECT_EQ(g.GetFound(), 1);
        } else {
            // Cannot measure: the lists stay, the measured line is nominal.
            EXPECT_EQ(g.GetNumSamples(), before);
            EXPECT_EQ(g.GetFound(), 0);
            const auto calls = Draw(g, 2);
            const qPoint o = g.GetOrg(), e = g.GetEnd();
            EXPECT_EQ(Args(calls.at(0)), (std::vector<int>{int(std::nearbyint(o.x)), int(std::nearbyint(o.y)),
                                                            int(std::nearbyint(e.x)), int(std::nearbyint(e.y))}));
        }
    }
    // Samples sit at every d-th pixel of the line: L 100, step 40 -> d 50.
    qLineGauge g;
    Configure(g, 100, 100, 100, 0.0f);
    g.SetSamplingStep(40);
    g.Measure(image.get());
    EXPECT_EQ(Crosses(g), (std::vector<Px>{{50, 99}, {100, 99}, {150, 99}}));
}

// ---------------------------------------------------------------- guards

TEST(LineGauge, GaugesThatCannotSampleLoseTheirOldResult)
{
    const auto image = HorizontalStep();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<std::function<void(qLineGauge&)>> changes = {
        [](qLineGauge& g) { g.SetLength(0.5f); },  // at most one pixel
        [&](qLineGauge& g) { g.Set(qPoint(nan, 100), 160, 0.0f); },
        [&](qLineGauge& g) { g.Set(qPoint(100, 100), 160, nan); },
        [&](qLineGauge& g) { g.SetTolerance(inf, 0.0f); },
        [&](qLineGauge& g) { g.SetTolerance(nan, 0.0f); },
        [&](qLineGauge& g) { g.SetSamplingStep(nan); },
        [&](qLineGauge& g) { g.SetLength(1e9f); },
        [&](qLineGauge& g) { g.SetLength(inf); },
        [&](qLineGauge& g) { g.Set(qPoint(1e30f, -1e30f), 160, 0.0f); },
        // Beyond 4 x the diagonal (1131 px): L / 2 + 2t = 1182.
        [&](qLineGauge& g) { g.SetLength(2300.0f); },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        qLineGauge g;
        Configure(g, 100, 100, 160, 0.0f);
        g.Measure(image.get());
        ASSERT_EQ(g.GetFound(), 1);
        changes[i](g);
        const auto start = std::chrono::steady_clock::now();
        g.Measure(image.get());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_EQ(g.GetFound(), 0);
        EXPECT_EQ(g.GetErrorCode(), 0);
        // The lists of the earlier measurement stay.
        EXPECT_EQ(g.GetNumValidSamples(), 33u);
        g.MeasureSample(image.get(), 0);
        EXPECT_EQ(g.GetFound(), 0);
    }
    // Within the limit the gauge still measures the part inside the picture.
    qLineGauge g;
    Configure(g, 100, 100, 2000, 0.0f);
    g.Measure(image.get());
    EXPECT_EQ(g.GetFound(), 1);
    EXPECT_EQ(g.GetNumValidSamples(), 40u);
}

TEST(LineGauge, InactiveAndMissingPictures)
{
    const auto image = HorizontalStep();
    qLineGauge g;
    Configure(g, 100, 100, 160, 0.0f);
    g.Measure(image.get());
    ASSERT_EQ(g.GetFound(), 1);

    qCImage blank;
    g.Measure(nullptr);
    EXPECT_EQ(g.GetErrorCode(), 144);
    g.MeasureSample(&blank, 0);
    EXPECT_EQ(g.GetErrorCode(), 144);
    EXPECT_EQ(g.GetFound(), 1);
    EXPECT_EQ(g.GetNumValidSamples(), 33u);

    // Inactive: nothing changes, not even the error code.
    g.SetActive(0);
    g.SetTransitionChoice(GGE_ALL);
    g.Measure(image.get());
    g.MeasureSample(image.get(), 3);
    EXPECT_EQ(g.GetErrorCode(), 144);
    EXPECT_EQ(g.GetFound(), 1);
    EXPECT_EQ(g.GetNumValidSamples(), 33u);
    g.SetActive(1);
    g.Measure(image.get());
    EXPECT_EQ(g.GetErrorCode(), 0);
    EXPECT_EQ(g.GetFound(), 0);
}

// ---------------------------------------------------------------- single sample

TEST(LineGauge, MeasureSample)
{
    const auto image = HorizontalStep();
    qLineGauge g;
    Configure(g, 100, 100, 160, 0.0f);
    g.Measure(image.get());
    ASSERT_EQ(g.GetFound(), 1);

    g.MeasureSample(image.get(), 4);
    EXPECT_EQ(g.GetMeasuredPoint(0), qPoint(40, 99));
    EXPECT_EQ(g.GetMeasuredPoint(7), qPoint(40, 99));
    EXPECT_EQ(g.GetValid(), 1);
    EXPECT_EQ(g.GetFound(), 0);
    EXPECT_EQ(g.GetNumValidSamples(), 1u);
    ASSERT_EQ(g.GetNumMeasuredPoints(), 1u);
    EXPECT_EQ(g.GetMeasuredPeak(0).centre, 15.5f);
    EXPECT_EQ(Crosses(g, 8), (std::vector<Px>{{40, 99}}));
    EXPECT_EQ(Crosses(g), (std::vector<Px>{{40, 99}}));
    // No fit: the measured line is the one of the last Measure.
    EXPECT_EQ(Args(Draw(g, 2).at(0)), (std::vector<int>{20, 99, 180, 99}));

    // A sample without a transition: nothing valid, the single result stays.
    g.SetTransitionChoice(GGE_ALL);
    g.MeasureSample(image.get(), 5);
    EXPECT_EQ(g.GetValid(), 0);
    EXPECT_EQ(g.GetNumMeasuredPoints(), 0u);
    EXPECT_EQ(g.GetNumValidSamples(), 0u);
    EXPECT_EQ(g.GetMeasuredPoint(0), qPoint(40, 99));

    // An index past the plan's samples returns after the plan.
    g.SetTransitionChoice(GGE_CLOSEST);
    g.MeasureSample(image.get(), 4);
    g.SetSamplingStep(10);
    g.MeasureSample(image.get(), g.GetNumSamples() + 3);
    EXPECT_EQ(g.GetNumSamples(), 17u);
    EXPECT_EQ(g.GetErrorCode(), 0);
    EXPECT_EQ(g.GetValid(), 1);
    EXPECT_EQ(g.GetNumValidSamples(), 1u);
    g.MeasureSample(image.get(), g.GetNumSamples());
    EXPECT_EQ(g.GetValid(), 1);
    EXPECT_EQ(g.GetMeasuredPoint(0), qPoint(40, 99));
}

// ---------------------------------------------------------------- drawing

TEST(LineGauge, DrawsTheNominalGaugeAndItsZone)
{
    qLineGauge g;
    Configure(g, 100, 100, 160, 0.0f);
    g.SetActive(0);
    using Kind = qRecordingContext::Kind;
    const std::vector<std::vector<int>> lines = {
        {20, 100, 180, 100}, {20, 84, 20, 116}, {20, 116, 180, 116}, {180, 116, 180, 84}, {180, 84, 20, 84}};
    std::vector<qRecordingContext::Call> calls = Draw(g, 1);
    ASSERT_EQ(calls.size(), 5u);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].kind, Kind::Line);
        EXPECT_EQ(Args(calls[i]), lines[i]);
        EXPECT_EQ(calls[i].pen.colour, 0xFF0000u);
        EXPECT_EQ(calls[i].pen.width, 1u);
    }
    g.SetSelected(1);
    g.SetDragable(1);
    calls = Draw(g, 1);
    ASSERT_EQ(calls.size(), 10u);
    EXPECT_EQ(calls[0].pen.width, 2u);
    EXPECT_EQ(calls[5].kind, Kind::Rectangle);
    EXPECT_EQ(Args(calls[5]), (std::vector<int>{95, 95, 105, 105}));
    const std::vector<std::vector<int>> circles = {{20, 100, 5}, {180, 100, 5}, {100, 84, 5}, {100, 116, 5}};
    for (std::size_t i = 0; i < circles.size(); ++i) {
        EXPECT_EQ(calls[6 + i].kind, Kind::Arc);
        EXPECT_EQ(Args(calls[6 + i], 3), circles[i]);
        EXPECT_EQ(calls[6 + i].pen.colour, 0xFF0000u);
        EXPECT_EQ(calls[6 + i].pen.width, 2u);
    }
    // Inactive: no result line. Unknown modes draw nothing.
    EXPECT_TRUE(Draw(g, 2).empty());
    for (const int mode : {0, 3, 6, 9}) EXPECT_TRUE(Draw(g, mode).empty());
}

TEST(LineGauge, DrawsSamplesAfterMeasuring)
{
    const auto image = HorizontalStep();
    qLineGauge g;
    Configure(g, 100, 100, 160, 0.0f);
    g.Measure(image.get());
    const auto segments = Draw(g, 4);
    ASSERT_EQ(segments.size(), 33u);
    EXPECT_EQ(Args(segments[0]), (std::vector<int>{20, 84, 20, 116}));
    EXPECT_EQ(Args(segments[32]), (std::vector<int>{180, 84, 180, 116}));
    EXPECT_EQ(segments[0].pen.colour, 0xFFFF00u);
    const auto current = Draw(g, 5);
    ASSERT_EQ(current.size(), 1u);
    EXPECT_EQ(Args(current[0]), (std::vector<int>{20, 84, 20, 116}));
    EXPECT_EQ(current[0].pen.colour, 0xFF00FFu);
    const auto crosses = Draw(g, 7);
    ASSERT_EQ(crosses.size(), 66u);
    EXPECT_EQ(Args(crosses[0]), (std::vector<int>{24, 95, 16, 103}));
    EXPECT_EQ(Args(crosses[1]), (std::vector<int>{16, 95, 24, 103}));
    EXPECT_EQ(crosses[0].pen.colour, 0x00FF00u);
    EXPECT_EQ(Draw(g, 8).at(0).pen.colour, 0x00FFFFu);
    const auto result = Draw(g, 2);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(Args(result[0]), (std::vector<int>{20, 99, 180, 99}));

    // A later measurement with fewer valid samples: the crosses follow the
    // valid records in sample order.
    const auto partial = Picture(200, 200, 1, [](int x, int y) { return y >= 100 && x < 100 ? kLight : kDark; });
    g.Measure(partial.get());
    const std::vector<Px> points = Crosses(g);
    ASSERT_EQ(points.size(), 16u);
    EXPECT_EQ(points.back(), (Px{95, 99}));
}

// ---------------------------------------------------------------- interaction

TEST(LineGauge, HitTest)
{
    qLineGauge g;
    g.Set(qPoint(100, 100), 160, 0.0f);
    g.SetTolerance(8, 0);
    const HitCase cases[] = {
        {103, 104, 1, INS_HANDLE_CENTER},       {20, 105, 1, INS_HANDLE_ORIGIN},
        {183, 96, 1, INS_HANDLE_END},           {100, 80, 1, INS_HANDLE_TOLERANCE_ORG},
        {96, 119, 1, INS_HANDLE_TOLERANCE_END}, {106, 100, 0, INS_HANDLE_NONE},
    };
    ExpectHits(g, cases);
    // Within reach of both the centre and the origin: the centre wins.
    g.SetLength(8);
    qShape::SetCursor(97, 100);
    EXPECT_EQ(g.HitTest(), 1);
    EXPECT_EQ(g.GetHitHandle(), INS_HANDLE_CENTER);
}

TEST(LineGauge, Drag)
{
    const auto hit = [](qLineGauge& g, int x, int y) {
        qShape::SetCursor(x, y);
        return g.HitTest();
    };
    qLineGauge g;
    g.Set(qPoint(100, 100), 160, 0.0f);
    g.SetTolerance(8, 0);

    // Not selected: nothing.
    ASSERT_EQ(hit(g, 100, 100), 1);
    g.Drag(130, 140);
    EXPECT_EQ(g.GetCenter(), qPoint(100, 100));
    g.SetSelected(1);
    g.Drag(130, 140);
    EXPECT_EQ(g.GetCenter(), qPoint(130, 140));

    // Tolerance handle dragged 30 px from the centre: tolerance 15.
    ASSERT_EQ(hit(g, 130, 124), 1);
    ASSERT_EQ(g.GetHitHandle(), INS_HANDLE_TOLERANCE_ORG);
    g.Drag(130, 170);
    EXPECT_EQ(g.GetTolerance(), 15.0f);
    EXPECT_EQ(g.GetToleranceAngle(), 0.0f);

    // End, dragging mode 1: the origin stays.
    ASSERT_EQ(hit(g, 210, 140), 1);
    ASSERT_EQ(g.GetHitHandle(), INS_HANDLE_END);
    g.Drag(50, 200);
    EXPECT_NEAR(g.GetOrg().x, 50.0f, 1e-4f);
    EXPECT_NEAR(g.GetOrg().y, 140.0f, 1e-4f);
    EXPECT_NEAR(g.GetEnd().x, 50.0f, 1e-4f);
    EXPECT_NEAR(g.GetEnd().y, 200.0f, 1e-4f);
    EXPECT_FLOAT_EQ(g.GetLength(), 60.0f);

    // Origin, dragging mode 0: the centre stays, the origin lands on the cursor.
    g.Set(qPoint(100, 100), 160, 0.0f);
    g.SetDraggingMode(INS_DRAG_ALTERNATE);
    ASSERT_EQ(hit(g, 20, 100), 1);
    g.Drag(100, 40);
    EXPECT_EQ(g.GetCenter(), qPoint(100, 100));
    EXPECT_FLOAT_EQ(g.GetLength(), 120.0f);
    EXPECT_NEAR(g.GetOrg().x, 100.0f, 1e-4f);
    EXPECT_NEAR(g.GetOrg().y, 40.0f, 1e-4f);
    // End, dragging mode 0.
    ASSERT_EQ(hit(g, 100, 160), 1);
    ASSERT_EQ(g.GetHitHandle(), INS_HANDLE_END);
    g.Drag(140, 100);
    EXPECT_EQ(g.GetCenter(), qPoint(100, 100));
    EXPECT_FLOAT_EQ(g.GetLength(), 80.0f);
    EXPECT_FLOAT_EQ(g.GetAngle(), 0.0f);

    // Origin, dragging mode 1: the end stays.
    g.SetDraggingMode(INS_DRAG_STANDARD);
    ASSERT_EQ(hit(g, 60, 100), 1);
    ASSERT_EQ(g.GetHitHandle(), INS_HANDLE_ORIGIN);
    g.Drag(140, 20);
    EXPECT_NEAR(g.GetEnd().x, 140.0f, 1e-4f);
    EXPECT_NEAR(g.GetEnd().y, 100.0f, 1e-4f);
    EXPECT_NEAR(g.GetOrg().y, 20.0f, 1e-4f);
    EXPECT_FLOAT_EQ(g.GetLength(), 80.0f);

    // A miss clears the handle: the next drag does nothing.
    ASSERT_EQ(hit(g, 0, 0), 0);
    g.Drag(5, 5);
    EXPECT_NEAR(g.GetEnd().x, 140.0f, 1e-4f);
}

TEST(LineGauge, CopiesTakeSettingsAndResultsButNotTheLists)
{
    const auto image = HorizontalStep();
    qLineGauge g;
    Configure(g, 100, 100, 160, 0.0f);
    g.SetThreshold(25);
    g.SetSamplingStep(7.5f);
    g.Measure(image.get());
    ASSERT_EQ(g.GetFound(), 1);
    g.MeasureSample(image.get(), 2);
    g.Measure(nullptr);  // error 144

    const qLineGauge copy(g);
    EXPECT_EQ(copy.GetThreshold(), 25u);
    EXPECT_EQ(copy.GetTolerance(), 8.0f);
    EXPECT_EQ(copy.GetSamplingStep(), 7.0f);
    EXPECT_EQ(copy.GetPlannedSamples(), g.GetPlannedSamples());
    EXPECT_EQ(copy.GetNumMeasuredPoints(), 1u);
    EXPECT_EQ(copy.GetValid(), 1);
    EXPECT_EQ(copy.GetNumSamples(), 0u);
    EXPECT_EQ(copy.GetNumValidSamples(), 0u);
    EXPECT_EQ(copy.GetMeasuredPoint(0), qPoint(0, 0));
    EXPECT_EQ(copy.GetErrorCode(), 0);

    qLineGauge target;
    Configure(target, 50, 50, 80, 0.0f);
    target.Measure(image.get());  // finds nothing at rows 34 to 66
    const unsigned samples = target.GetNumSamples();
    target = g;
    EXPECT_EQ(target.GetCenter(), qPoint(100, 100));
    EXPECT_EQ(target.GetThreshold(), 25u);
    EXPECT_EQ(target.GetNumSamples(), samples);
    EXPECT_EQ(target.GetErrorCode(), 0);
    // The measured line came along.
    target.SetFound(1);
    EXPECT_NEAR(target.GetMeasuredLine().y, 99.0f, 1e-3f);
    target = target;
    EXPECT_EQ(target.GetThreshold(), 25u);
}

}  // namespace
