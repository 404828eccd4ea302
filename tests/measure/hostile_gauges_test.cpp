// Gauges of every kind with hostile geometry and settings: huge and
// non-finite angles, sizes, tolerances and steps, centres far outside the
// picture, out-of-range transition types and choices. Each is measured on a
// colour picture and, as a copy, on the picture's grey copy: nothing may be
// read outside what the gauge's windows hold (the sanitizer build checks
// every read), and both pictures must give the same result.

#include "gauge_test_support.h"

#include "qCircleGauge.h"
#include "qLineGauge.h"
#include "qPointGauge.h"
#include "qRectangleGauge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

using namespace gauge_test;

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The picture: a noisy colour scene of a disc and a slanted edge, and its
// grey copy.
struct Pictures {
    Pictures()
    {
        const cv::Mat scene = GreyOf(120, 90, [](int x, int y) {
            const bool disc = (x - 70) * (x - 70) + (y - 40) * (y - 40) < 400;
            return disc || 2 * x + y < 90 ? kLight : kDark;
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
    float Tolerance() { return Pick(1.0f, 25.0f, {-12.0f, 0.0f, 90.0f, 1e5f, -1e6f, kInf, kNan}); }
    float Step() { return Pick(1.0f, 20.0f, {-3.0f, 0.0f, 1e9f, kInf, -kInf, kNan}); }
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
    template <class Settings>
    void EdgeSettings(Settings& g)
    {
        g.SetThreshold(Small(60));
        g.SetMinAmplitude(Small(30));
        g.SetMinArea(Small(20));
        g.SetTransitionType(Type());
        g.SetTransitionChoice(Choice());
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

// Measures `g` on the colour picture and a copy of it on the grey one, then
// one sample chosen by `h` on each: the found flags, the crosses, the shapes
// fitted (`sameFit`), the drawings and the sample's point must agree.
template <class Gauge, class SameFit>
void ExpectSameOnBothPictures(Gauge& g, const Pictures& pictures, Hostile& h, SameFit sameFit)
{
    Gauge onGrey(g);
    g.Measure(pictures.colour.get());
    onGrey.Measure(pictures.grey.get());
    ASSERT_EQ(g.GetFound(), onGrey.GetFound());
    ASSERT_EQ(Crosses(g), Crosses(onGrey));
    EXPECT_TRUE(sameFit(g, onGrey));
    EXPECT_EQ(Drawings(g), Drawings(onGrey));
    const unsigned index = h.Small(static_cast<int>(g.GetNumSamples()));
    g.MeasureSample(pictures.colour.get(), index);
    onGrey.MeasureSample(pictures.grey.get(), index);
    EXPECT_EQ(g.GetValid(), onGrey.GetValid());
    EXPECT_EQ(g.GetMeasuredPoint(0), onGrey.GetMeasuredPoint(0));
}

constexpr int kTrials = 300;

TEST(HostileGauges, LineGauges)
{
    const Pictures pictures;
    Hostile h(1);
    for (int trial = 0; trial < kTrials; ++trial) {
        SCOPED_TRACE(trial);
        qLineGauge g;
        g.Set(qPoint(h.Coordinate(), h.Coordinate()), h.Size(), h.Angle());
        g.SetTolerance(h.Tolerance(), 0.0f);
        g.SetSamplingStep(h.Step());
        h.Band(g);
        h.EdgeSettings(g);
        g.SetActive(1);
        ASSERT_NO_FATAL_FAILURE(ExpectSameOnBothPictures(g, pictures, h, [](qLineGauge& p, qLineGauge& q) {
            const qLine a = p.GetMeasuredLine(), b = q.GetMeasuredLine();
            return Same(a.x, b.x) && Same(a.y, b.y) && Same(a.angle, b.angle);
        }));
    }
}

TEST(HostileGauges, CircleGauges)
{
    const Pictures pictures;
    Hostile h(2);
    for (int trial = 0; trial < kTrials; ++trial) {
        SCOPED_TRACE(trial);
        qCircleGauge g;
        g.Set(qPoint(h.Coordinate(), h.Coordinate()), h.Size(), h.Angle(), 1);
        g.SetTolerance(h.Tolerance(), h.Angle());
        g.SetSamplingStep(h.Step());
        h.Band(g);
        h.EdgeSettings(g);
        g.SetActive(1);
        ASSERT_NO_FATAL_FAILURE(ExpectSameOnBothPictures(g, pictures, h, [](qCircleGauge& p, qCircleGauge& q) {
            const qCircle a = p.GetMeasuredCircle(), b = q.GetMeasuredCircle();
            return Same(a.x, b.x) && Same(a.y, b.y) && Same(a.GetRadius(), b.GetRadius());
        }));
    }
}

TEST(HostileGauges, RectangleGauges)
{
    const Pictures pictures;
    Hostile h(3);
    for (int trial = 0; trial < kTrials; ++trial) {
        SCOPED_TRACE(trial);
        qRectangleGauge g;
        g.Set(qPoint(h.Coordinate(), h.Coordinate()), h.Size(), h.Size(), h.Angle());
        g.SetTolerance(h.Tolerance());
        g.SetSamplingStep(h.Step());
        h.EdgeSettings(g);
        g.SetActive(1);
        ASSERT_NO_FATAL_FAILURE(ExpectSameOnBothPictures(g, pictures, h, [](qRectangleGauge& p, qRectangleGauge& q) {
            const qRectangle a = p.GetMeasuredRectangle(), b = q.GetMeasuredRectangle();
            return Same(a.x, b.x) && Same(a.y, b.y) && Same(a.angle, b.angle) && Same(a.halfSizeX, b.halfSizeX) &&
                   Same(a.halfSizeY, b.halfSizeY);
        }));
    }
}

TEST(HostileGauges, PointGauges)
{
    const Pictures pictures;
    Hostile h(4);
    for (int trial = 0; trial < kTrials; ++trial) {
        SCOPED_TRACE(trial);
        qPointGauge g(h.Coordinate(), h.Coordinate());
        g.SetTolerance(h.Tolerance(), h.Angle());
        h.Band(g);
        h.EdgeSettings(g);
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
    }
}

}  // namespace
