// Gauges of every kind with hostile geometry and settings: huge and
// non-finite angles, sizes, tolerances and steps, centres far outside the
// picture, out-of-range transition types and choices. Each is measured on a
// colour picture and, as a copy, on the picture's grey copy: nothing may be
// read outside what the gauge's windows hold (the sanitizer build checks
// every read), and both pictures must give the same result. Half of the
// trials place the gauge on a shape of the scene, with the settings still
// drawn among hostile ones, so that enough of them measure something for
// the comparison to mean something.

#include "gauge_test_support.h"

#include "qCircleGauge.h"
#include "qLineGauge.h"
#include "qPointGauge.h"
#include "qRectangleGauge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

namespace {

using namespace gauge_test;

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

constexpr int kTrials = 300;

// The scene's shapes, light on dark: a disc, the half-plane left of a
// slanted edge, and a rotated rectangle.
constexpr float kDiscX = 70.0f, kDiscY = 40.0f, kDiscRadius = 20.0f;
// The edge 2 x + y = 90 runs through (30, 30) along (-1, 2) / sqrt 5.
constexpr float kEdgeX = 30.0f, kEdgeY = 30.0f;
const float kEdgeAngle = std::atan2(2.0f, -1.0f);
constexpr float kBoxX = 34.0f, kBoxY = 70.0f, kBoxSx = 24.0f, kBoxSy = 18.0f, kBoxDegrees = 20.0f;

// The picture: a noisy colour scene of the shapes, and its grey copy.
struct Pictures {
    Pictures()
    {
        const double a = kBoxDegrees * kPiD / 180.0;
        const double c = std::cos(a), s = std::sin(a);
        const cv::Mat scene = GreyOf(120, 90, [c, s](int x, int y) {
            const bool disc = (x - 70) * (x - 70) + (y - 40) * (y - 40) < 400;
            // The box's own axes (as RectangleCorners turns them).
            const double dx = x - kBoxX, dy = y - kBoxY;
            const bool box = std::fabs(c * dx + s * dy) < kBoxSx / 2 && std::fabs(-s * dx + c * dy) < kBoxSy / 2;
            return disc || box || 2 * x + y < 90 ? kLight : kDark;
        });
        const cv::Mat bgr = Noisy(scene, 40, 11);
        colour = std::make_unique<qCImage>(120, 90, 24, 0);
        bgr.copyTo(View(*colour));
        cv::Mat g;
        cv::cvtColor(bgr, g, cv::COLOR_BGR2GRAY);
        grey = FromGrey(g, 1);
    }
    std::unique_ptr<qCImage> colour;
    std::unique_ptr<qCImage> grey;
};

// Hostile values, each kind drawn now and then among ordinary ones.
class Hostile {
public:
    explicit Hostile(unsigned seed) : rng_(seed) {}

    float Pick(float lo, float hi, std::initializer_list<float> extremes)
    {
        std::uniform_int_distribution<int> coin(0, 5);
        if (coin(rng_) != 0 || extremes.size() == 0) return std::uniform_real_distribution<float>(lo, hi)(rng_);
        std::uniform_int_distribution<std::size_t> which(0, extremes.size() - 1);
        return *(extremes.begin() + which(rng_));
    }
    // Half of the angles lie where a float no longer holds a quarter turn
    // added to them.
    float Angle()
    {
        switch (Small(3)) {
        case 0: return std::uniform_real_distribution<float>(1e6f, 2e7f)(rng_);
        case 1: return -std::uniform_real_distribution<float>(1e6f, 2e7f)(rng_);
        default: return Pick(-7.0f, 7.0f, {1e9f, -3e12f, 1e30f, kInf, -kInf, kNan});
        }
    }
    float Coordinate() { return Pick(-30.0f, 150.0f, {-4e3f, 9e4f, 2e6f, -1e8f, kInf, kNan}); }
    float Size() { return Pick(8.0f, 200.0f, {-60.0f, 0.0f, 0.4f, 1e6f, 3e9f, -1e7f, kInf, -kInf, kNan}); }
    float Tolerance(float lo = 1.0f, float hi = 25.0f)
    {
        return Pick(lo, hi, {-12.0f, 0.0f, 90.0f, 1e5f, -1e6f, kInf, kNan});
    }
    // An ordinary value within `spread` of `value`.
    float Near(float value, float spread)
    {
        return std::uniform_real_distribution<float>(value - spread, value + spread)(rng_);
    }
    float Step(float lo = 1.0f, float hi = 20.0f) { return Pick(lo, hi, {-3.0f, 0.0f, 1e9f, kInf, -kInf, kNan}); }
    unsigned Thickness()
    {
        std::uniform_int_distribution<int> t(0, 12);
        const int v = t(rng_);
        return v < 10 ? static_cast<unsigned>(v) : (v == 10 ? 4000000000u : 77u);
    }
    unsigned Small(int hi) { return static_cast<unsigned>(std::uniform_int_distribution<int>(0, hi)(rng_)); }
    GGE_TRANSITION_TYPE Type() { return static_cast<GGE_TRANSITION_TYPE>(Small(5)); }
    GGE_TRANSITION_CHOICE Choice() { return static_cast<GGE_TRANSITION_CHOICE>(Small(6)); }

    // The band averaged across each sample: its thickness and shape.
    template <class Settings>
    void Band(Settings& g)
    {
        g.SetThickness(Thickness());
        g.SetTransitionRectangularSamplingArea(static_cast<int>(Small(1)));
    }
    // Placed gauges look for edges (of either or one polarity) and take one
    // of them; the others may look for anything, valid or not.
    template <class Settings>
    void EdgeSettings(Settings& g, bool placed = false)
    {
        g.SetThreshold(Small(60));
        g.SetMinAmplitude(Small(30));
        g.SetMinArea(Small(20));
        g.SetTransitionType(placed ? static_cast<GGE_TRANSITION_TYPE>(Small(GGE_EITHER)) : Type());
        g.SetTransitionChoice(placed ? static_cast<GGE_TRANSITION_CHOICE>(Small(GGE_CLOSEST)) : Choice());
    }

private:
    std::mt19937 rng_;
};

bool Same(float a, float b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

// The drawings of every mode, as their calls' integer arguments.
std::vector<std::vector<int>> Drawings(qShape& shape)
{
    std::vector<std::vector<int>> out;
    for (const int mode : {1, 2, 4, 5, 7, 8})
        for (const auto& call : Draw(shape, mode)) out.push_back(Args(call));
    return out;
}

// What the trials of one kind measured: a comparison of two pictures means
// something only where the gauges found edges in them.
struct Tally {
    int found = 0;        // trials whose gauge was found
    int withEdges = 0;    // trials with at least one edge point
    int validSample = 0;  // trials whose single sample found its edge
};

// Measures `g` on the colour picture and a copy of it on the grey one, then
// one sample chosen by `h` on each: the found flags, the crosses, the shapes
// fitted (`sameFit`), the drawings and the sample's point must agree.
template <class Gauge, class SameFit>
void ExpectSameOnBothPictures(Gauge& g, const Pictures& pictures, Hostile& h, SameFit sameFit, Tally& tally)
{
    Gauge onGrey(g);
    g.Measure(pictures.colour.get());
    onGrey.Measure(pictures.grey.get());
    ASSERT_EQ(g.GetFound(), onGrey.GetFound());
    const std::vector<Px> crosses = Crosses(g);
    ASSERT_EQ(crosses, Crosses(onGrey));
    EXPECT_TRUE(sameFit(g, onGrey));
    EXPECT_EQ(Drawings(g), Drawings(onGrey));
    if (g.GetFound() != 0) ++tally.found;
    if (!crosses.empty()) ++tally.withEdges;
    const unsigned index = h.Small(static_cast<int>(g.GetNumSamples()));
    g.MeasureSample(pictures.colour.get(), index);
    onGrey.MeasureSample(pictures.grey.get(), index);
    EXPECT_EQ(g.GetValid(), onGrey.GetValid());
    EXPECT_EQ(g.GetMeasuredPoint(0), onGrey.GetMeasuredPoint(0));
    if (g.GetValid() != 0) ++tally.validSample;
}

void PrintTally(const char* kind, const char* where, const Tally& t)
{
    std::printf("%s gauges %s, %d trials: %d found, %d with edge points, %d single samples valid\n", kind, where,
                kTrials, t.found, t.withEdges, t.validSample);
}

// Runs kTrials trials of hostile gauges anywhere and kTrials of gauges
// placed on a shape (`setUp(g, h, placed)` sets each up), and checks that
// at least a fifth of the placed gauges were found and as many of their
// single samples found an edge. A placed gauge misses when it looks for the
// other polarity (one type in three), when its tolerance or step is drawn
// among the hostile values (one in six each), or when the drawn threshold,
// amplitude and area let the noise win; most of them measure.
template <class Gauge, class SetUp, class SameFit>
void RunTrials(unsigned seed, const char* kind, SetUp setUp, SameFit sameFit)
{
    const Pictures pictures;
    Hostile h(seed);
    Tally tallies[2];
    for (const bool placed : {false, true}) {
        for (int trial = 0; trial < kTrials; ++trial) {
            SCOPED_TRACE(testing::Message() << (placed ? "placed" : "anywhere") << " trial " << trial);
            Gauge g;
            setUp(g, h, placed);
            ASSERT_NO_FATAL_FAILURE(ExpectSameOnBothPictures(g, pictures, h, sameFit, tallies[placed ? 1 : 0]));
        }
    }
    PrintTally(kind, "anywhere", tallies[0]);
    PrintTally(kind, "placed", tallies[1]);
    EXPECT_GE(tallies[1].found, kTrials / 5);
    EXPECT_GE(tallies[1].validSample, kTrials / 5);
}

TEST(HostileGauges, LineGauges)
{
    RunTrials<qLineGauge>(
        1, "line",
        [](qLineGauge& g, Hostile& h, bool placed) {
            if (placed) {
                // Along the slanted edge, either way round.
                const float along = h.Near(0.0f, 8.0f), across = h.Near(0.0f, 1.5f);
                const float ux = -1.0f / std::sqrt(5.0f), uy = 2.0f / std::sqrt(5.0f);
                g.Set(qPoint(kEdgeX + along * ux - across * uy, kEdgeY + along * uy + across * ux),
                      h.Near(30.0f, 8.0f), kEdgeAngle + h.Near(0.0f, 0.06f) + (h.Small(1) == 0 ? 0.0f : qPiF));
                g.SetTolerance(h.Tolerance(4.0f, 12.0f), 0.0f);
            } else {
                g.Set(qPoint(h.Coordinate(), h.Coordinate()), h.Size(), h.Angle());
                g.SetTolerance(h.Tolerance(), 0.0f);
            }
            g.SetSamplingStep(placed ? h.Step(2.0f, 8.0f) : h.Step());
            h.Band(g);
            h.EdgeSettings(g, placed);
            g.SetActive(1);
        },
        [](qLineGauge& p, qLineGauge& q) {
            const qLine a = p.GetMeasuredLine(), b = q.GetMeasuredLine();
            return Same(a.x, b.x) && Same(a.y, b.y) && Same(a.angle, b.angle);
        });
}

TEST(HostileGauges, CircleGauges)
{
    RunTrials<qCircleGauge>(
        2, "circle",
        [](qCircleGauge& g, Hostile& h, bool placed) {
            if (placed) {
                g.Set(qPoint(h.Near(kDiscX, 2.0f), h.Near(kDiscY, 2.0f)), h.Near(2.0f * kDiscRadius, 4.0f),
                      h.Near(0.0f, 3.1f), 1);
                g.SetTolerance(h.Tolerance(4.0f, 12.0f), 0.0f);
            } else {
                g.Set(qPoint(h.Coordinate(), h.Coordinate()), h.Size(), h.Angle(), 1);
                g.SetTolerance(h.Tolerance(), h.Angle());
            }
            g.SetSamplingStep(placed ? h.Step(2.0f, 8.0f) : h.Step());
            h.Band(g);
            h.EdgeSettings(g, placed);
            g.SetActive(1);
        },
        [](qCircleGauge& p, qCircleGauge& q) {
            const qCircle a = p.GetMeasuredCircle(), b = q.GetMeasuredCircle();
            return Same(a.x, b.x) && Same(a.y, b.y) && Same(a.GetRadius(), b.GetRadius());
        });
}

TEST(HostileGauges, RectangleGauges)
{
    RunTrials<qRectangleGauge>(
        3, "rectangle",
        [](qRectangleGauge& g, Hostile& h, bool placed) {
            if (placed) {
                g.Set(qPoint(h.Near(kBoxX, 1.0f), h.Near(kBoxY, 1.0f)), h.Near(kBoxSx, 1.0f), h.Near(kBoxSy, 1.0f),
                      (kBoxDegrees + h.Near(0.0f, 2.0f)) * qPiF / 180.0f);
                g.SetTolerance(h.Tolerance(5.0f, 8.0f));
            } else {
                g.Set(qPoint(h.Coordinate(), h.Coordinate()), h.Size(), h.Size(), h.Angle());
                g.SetTolerance(h.Tolerance());
            }
            g.SetSamplingStep(placed ? h.Step(2.0f, 8.0f) : h.Step());
            h.EdgeSettings(g, placed);
            g.SetActive(1);
        },
        [](qRectangleGauge& p, qRectangleGauge& q) {
            const qRectangle a = p.GetMeasuredRectangle(), b = q.GetMeasuredRectangle();
            return Same(a.x, b.x) && Same(a.y, b.y) && Same(a.angle, b.angle) && Same(a.halfSizeX, b.halfSizeX) &&
                   Same(a.halfSizeY, b.halfSizeY);
        });
}

TEST(HostileGauges, PointGauges)
{
    const Pictures pictures;
    Hostile h(4);
    int withPoints[2] = {0, 0};
    for (const bool placed : {false, true}) {
        for (int trial = 0; trial < kTrials; ++trial) {
            SCOPED_TRACE(testing::Message() << (placed ? "placed" : "anywhere") << " trial " << trial);
            qPointGauge g(0.0f, 0.0f);
            if (placed) {
                // On the slanted edge, across it either way round.
                const float along = h.Near(0.0f, 15.0f);
                g.SetCenter(kEdgeX - along / std::sqrt(5.0f), kEdgeY + 2.0f * along / std::sqrt(5.0f));
                g.SetTolerance(h.Tolerance(4.0f, 12.0f),
                               kEdgeAngle - qPiF / 2.0f + h.Near(0.0f, 0.1f) + (h.Small(1) == 0 ? 0.0f : qPiF));
            } else {
                g.SetCenter(h.Coordinate(), h.Coordinate());
                g.SetTolerance(h.Tolerance(), h.Angle());
            }
            h.Band(g);
            h.EdgeSettings(g, placed);
            g.SetActive(1);
            qPointGauge onGrey(g);
            g.Measure(pictures.colour.get());
            onGrey.Measure(pictures.grey.get());
            ASSERT_EQ(g.GetNumMeasuredPoints(), onGrey.GetNumMeasuredPoints());
            for (unsigned i = 0; i < g.GetNumMeasuredPoints(); ++i) {
                EXPECT_EQ(g.GetMeasuredPoint(i), onGrey.GetMeasuredPoint(i));
                EXPECT_EQ(g.GetMeasuredPeak(i).centre, onGrey.GetMeasuredPeak(i).centre);
            }
            EXPECT_EQ(Drawings(g), Drawings(onGrey));
            if (g.GetNumMeasuredPoints() > 0) ++withPoints[placed ? 1 : 0];
        }
    }
    std::printf("point gauges, %d trials each: %d anywhere and %d placed with edge points\n", kTrials, withPoints[0],
                withPoints[1]);
    EXPECT_GE(withPoints[1], kTrials / 5);
}

}  // namespace
