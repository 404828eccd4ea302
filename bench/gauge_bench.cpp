// Gauge measurements on a camera-sized colour picture, against the cost of
// converting the whole picture to grey (the working copy a gauge would make
// if it did not restrict itself to the window it reads).
//
// Picture: 4096 x 3072, 24-bit BGR, dark (30) above row 1536 and light (220)
// from it on.
//
// Cases:
//   ours/line_gauge/4096x3072   qLineGauge::Measure, centre (2048, 1536),
//                               length 1000, angle 0, tolerance 8, step 5,
//                               either edge, closest to the middle, T 20,
//                               MinAmplitude 10, MinArea 0, thickness 1
//   peer/line_gauge/4096x3072   cv::cvtColor(BGR2GRAY) of the whole picture
//                               into a preallocated matrix
//   ours/line_gauge_30deg/...   the same gauge at 30 degrees (a larger
//                               window); no peer
//
// The circle, rectangle and point gauges measure on 4096 x 3072 pictures
// holding what they look for, once as BGR and once as grey, each against
// the cost of a whole-picture working copy in the same run:
//   ours/circle_gauge_r1000/<bgr|grey>    qCircleGauge::Measure, a dark disc
//                                          of radius 1000 at the picture's
//                                          centre (2048, 1536); gauge on it,
//                                          tolerance 10, step 5, either edge,
//                                          closest to the middle, T 20,
//                                          MinAmplitude 10, MinArea 0
//   ours/circle_gauge_r4000/<bgr|grey>    the same with radius 4000 (the
//                                          ring lies outside the picture, its
//                                          box covers all of it)
//   ours/rectangle_gauge_2000x1500/...    qRectangleGauge::Measure, a light
//                                          2000 x 1500 rectangle at the
//                                          centre, same settings
//   ours/point_gauge/<bgr|grey>           qPointGauge::Measure across the
//                                          rectangle's left side, tolerance
//                                          10, every transition
//   peer/<case>/bgr                        cv::cvtColor(BGR2GRAY) of the whole
//                                          picture into a preallocated matrix
//   peer/<case>/grey                       copyTo of the whole grey picture
//
// The circle's pixel list alone:
//   ours/circle_list/R:<1000|4000>   tessel::measure::CirclePixelList
//   peer/circle_list/R:<1000|4000>   the literal double loop over the
//                                    quadrant (X from R down, Y up to R),
//                                    into the same four lists
//
// The life of a shape among many others (no peer; the two cases compare):
//   ours/gauge_lifetime/live:<0|100000>   one qLineGauge made and destroyed
//                                          while 0 or 100,000 point shapes
//                                          (unattached, in VyWorld) live

#include "bench_common.h"
#include "bench_opencv.h"

#include "qCImage.h"
#include "qCircleGauge.h"
#include "qLineGauge.h"
#include "qPointGauge.h"
#include "qPointShape.h"
#include "qRectangleGauge.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kWidth = 4096;
constexpr int kHeight = 3072;
constexpr int kEdgeRow = 1536;
const std::string kCase = "line_gauge/4096x3072";
const std::string kCase30 = "line_gauge_30deg/4096x3072";

qCImage& Picture()
{
    static std::unique_ptr<qCImage> image;
    if (image) return *image;
    image = std::make_unique<qCImage>(kWidth, kHeight, 24, 0);
    if (image->Image == nullptr) vybench::Fatal("the picture could not be made");
    cv::Mat view = vybench::ViewOf(*image);
    view.rowRange(0, kEdgeRow).setTo(cv::Scalar::all(30));
    view.rowRange(kEdgeRow, kHeight).setTo(cv::Scalar::all(220));
    return *image;
}

void Configure(qLineGauge& g, float degrees)
{
    g.Set(qPoint(2048.0f, static_cast<float>(kEdgeRow)), 1000.0f, static_cast<float>(degrees * 3.14159265358979 / 180.0));
    g.SetTolerance(8.0f, 0.0f);
    g.SetSamplingStep(5.0f);
    g.SetTransitionType(GGE_EITHER);
    g.SetTransitionChoice(GGE_CLOSEST);
    g.SetThreshold(20);
    g.SetMinAmplitude(10);
    g.SetMinArea(0);
    g.SetThickness(1);
    g.SetTransitionRectangularSamplingArea(1);
    g.SetActive(1);
}

// ours: one Measure per iteration. The horizontal gauge must find the edge
// on row 1535 with every sample.
void BM_LineGaugeMeasure(benchmark::State& state, float degrees)
{
    qCImage& image = Picture();
    qLineGauge gauge;
    Configure(gauge, degrees);
    gauge.Measure(&image);
    if (degrees == 0.0f) {
        if (gauge.GetFound() != 1 || gauge.GetNumValidSamples() != gauge.GetNumSamples() ||
            std::fabs(gauge.GetMeasuredLine().y - (kEdgeRow - 1)) > 1e-3f)
            vybench::Fatal("the line gauge did not measure the edge on row 1535");
    }
    for (auto _ : state) {
        gauge.Measure(&image);
        benchmark::DoNotOptimize(gauge.GetFound());
        benchmark::ClobberMemory();
    }
    state.counters["samples"] = static_cast<double>(gauge.GetNumSamples());
}

// peer: the whole-picture grey conversion.
void BM_WholeImageGrey(benchmark::State& state)
{
    const cv::Mat source = vybench::ViewOf(Picture());
    cv::Mat grey(kHeight, kWidth, CV_8UC1);
    for (auto _ : state) {
        cv::cvtColor(source, grey, cv::COLOR_BGR2GRAY);
        benchmark::DoNotOptimize(grey.data);
        benchmark::ClobberMemory();
    }
}

// ---------------------------------------------------------------- circle, rectangle and point gauges

constexpr float kCentreX = 2048.0f;
constexpr float kCentreY = 1536.0f;
constexpr int kDark = 30;
constexpr int kLight = 220;

enum class Scene { Disc1000, Disc4000, Rectangle };

// The scene's picture, BGR (3 channels) or grey (1), made on first use.
qCImage& ScenePicture(Scene scene, int channels)
{
    static std::map<std::pair<int, int>, std::unique_ptr<qCImage>> pictures;
    std::unique_ptr<qCImage>& slot = pictures[{static_cast<int>(scene), channels}];
    if (slot) return *slot;
    slot = std::make_unique<qCImage>(kWidth, kHeight, static_cast<unsigned char>(8 * channels), 0);
    if (slot->Image == nullptr) vybench::Fatal("a scene picture could not be made");
    cv::Mat view = vybench::ViewOf(*slot);
    const cv::Point centre(static_cast<int>(kCentreX), static_cast<int>(kCentreY));
    switch (scene) {
    case Scene::Disc1000:
    case Scene::Disc4000:
        view.setTo(cv::Scalar::all(kLight));
        cv::circle(view, centre, scene == Scene::Disc1000 ? 1000 : 4000, cv::Scalar::all(kDark), cv::FILLED);
        break;
    case Scene::Rectangle:
        view.setTo(cv::Scalar::all(kDark));
        view(cv::Rect(centre.x - 1000, centre.y - 750, 2000, 1500)).setTo(cv::Scalar::all(kLight));
        break;
    }
    return *slot;
}

template <class Gauge>
void ConfigureTransitions(Gauge& g)
{
    g.SetTransitionType(GGE_EITHER);
    g.SetTransitionChoice(GGE_CLOSEST);
    g.SetThreshold(20);
    g.SetMinAmplitude(10);
    g.SetMinArea(0);
    g.SetActive(1);
}

void BM_CircleGaugeMeasure(benchmark::State& state, Scene scene, int channels)
{
    qCImage& image = ScenePicture(scene, channels);
    const float radius = scene == Scene::Disc1000 ? 1000.0f : 4000.0f;
    qCircleGauge gauge;
    gauge.Set(qPoint(kCentreX, kCentreY), 2.0f * radius, 0.0f, 1);
    gauge.SetTolerance(10.0f, 0.0f);
    gauge.SetSamplingStep(5.0f);
    gauge.SetThickness(1);
    ConfigureTransitions(gauge);
    gauge.Measure(&image);
    if (gauge.GetErrorCode() != 0) vybench::Fatal("the circle gauge could not measure");
    if (scene == Scene::Disc1000) {
        const qCircle m = gauge.GetMeasuredCircle();
        if (gauge.GetFound() != 1 || std::fabs(m.radius - radius) > 1.5f ||
            std::hypot(m.x - kCentreX, m.y - kCentreY) > 1.5f)
            vybench::Fatal("the circle gauge did not measure the disc of radius 1000");
    }
    for (auto _ : state) {
        gauge.Measure(&image);
        benchmark::DoNotOptimize(gauge.GetFound());
        benchmark::ClobberMemory();
    }
    state.counters["samples"] = static_cast<double>(gauge.GetNumSamples());
    state.counters["valid"] = static_cast<double>(gauge.GetNumValidSamples());
}

void BM_RectangleGaugeMeasure(benchmark::State& state, int channels)
{
    qCImage& image = ScenePicture(Scene::Rectangle, channels);
    qRectangleGauge gauge;
    gauge.Set(qPoint(kCentreX - 0.5f, kCentreY - 0.5f), 2000.0f, 1500.0f, 0.0f);
    gauge.SetTolerance(10.0f);
    gauge.SetSamplingStep(5.0f);
    ConfigureTransitions(gauge);
    gauge.Measure(&image);
    const qRectangle m = gauge.GetMeasuredRectangle();
    if (gauge.GetFound() != 1 || std::fabs(m.GetSizeX() - 2001.0f) > 0.01f || std::fabs(m.GetSizeY() - 1501.0f) > 0.01f)
        vybench::Fatal("the rectangle gauge did not measure the 2000 x 1500 rectangle");
    for (auto _ : state) {
        gauge.Measure(&image);
        benchmark::DoNotOptimize(gauge.GetFound());
        benchmark::ClobberMemory();
    }
    state.counters["samples"] = static_cast<double>(gauge.GetNumSamples());
}

void BM_PointGaugeMeasure(benchmark::State& state, int channels)
{
    qCImage& image = ScenePicture(Scene::Rectangle, channels);
    qPointGauge gauge(kCentreX - 1000.0f, kCentreY);
    gauge.SetTolerance(10.0f, 0.0f);
    gauge.SetThreshold(20);
    gauge.SetActive(1);
    gauge.Measure(&image);
    if (gauge.GetNumMeasuredPoints() != 1 || gauge.GetMeasuredPoint(0).x != kCentreX - 1001.0f)
        vybench::Fatal("the point gauge did not find the rectangle's left side");
    for (auto _ : state) {
        gauge.Measure(&image);
        benchmark::DoNotOptimize(gauge.GetValid());
        benchmark::ClobberMemory();
    }
}

// peer: the whole-picture working copy of the scene's picture.
void BM_WholePictureCopy(benchmark::State& state, Scene scene, int channels)
{
    const cv::Mat source = vybench::ViewOf(ScenePicture(scene, channels));
    cv::Mat grey(kHeight, kWidth, CV_8UC1);
    for (auto _ : state) {
        if (channels == 3)
            cv::cvtColor(source, grey, cv::COLOR_BGR2GRAY);
        else
            source.copyTo(grey);
        benchmark::DoNotOptimize(grey.data);
        benchmark::ClobberMemory();
    }
}

void BM_CirclePixelList(benchmark::State& state, long long radius)
{
    qVectorTemplate<qPoint> pixels;
    for (auto _ : state) {
        pixels.RemoveAll();
        if (!tessel::measure::CirclePixelList(qPoint(kCentreX, kCentreY), radius, &pixels))
            vybench::Fatal("the circle list could not be made");
        benchmark::DoNotOptimize(pixels.GetNumElements());
        benchmark::ClobberMemory();
    }
    state.counters["points"] = static_cast<double>(pixels.GetNumElements());
}

// peer: the list as the literal double loop builds it.
void BM_LiteralCircleList(benchmark::State& state, long long radius)
{
    qVectorTemplate<qPoint> q0, q1, q2, q3, pixels;
    const float cx = kCentreX, cy = kCentreY;
    qVectorTemplate<qPoint> reference;
    tessel::measure::CirclePixelList(qPoint(cx, cy), radius, &reference);
    for (auto _ : state) {
        q0.RemoveAll();
        q1.RemoveAll();
        q2.RemoveAll();
        q3.RemoveAll();
        pixels.RemoveAll();
        const long long r2 = radius * radius;
        for (long long x = radius; x >= 0; --x)
            for (long long y = 0; y <= radius; ++y) {
                if (std::llabs(x * x + y * y - r2) > radius) continue;
                const float fx = static_cast<float>(x), fy = static_cast<float>(y);
                q0.AddElement(qPoint(cx + fx, cy + fy));
                q1.AddElement(qPoint(cx - fx, cy + fy));
                q2.AddElement(qPoint(cx - fx, cy - fy));
                q3.AddElement(qPoint(cx + fx, cy - fy));
            }
        for (unsigned i = 0; i < q0.GetNumElements(); ++i) pixels.AddElement(q0[i]);
        for (unsigned i = q1.GetNumElements(); i-- > 0;) pixels.AddElement(q1[i]);
        for (unsigned i = 0; i < q2.GetNumElements(); ++i) pixels.AddElement(q2[i]);
        for (unsigned i = q3.GetNumElements(); i-- > 0;) pixels.AddElement(q3[i]);
        benchmark::DoNotOptimize(pixels.GetNumElements());
        benchmark::ClobberMemory();
    }
    if (pixels.GetNumElements() != reference.GetNumElements())
        vybench::Fatal("the two circle lists differ in length");
    for (unsigned i = 0; i < pixels.GetNumElements(); ++i)
        if (pixels[i] != reference[i]) vybench::Fatal("the two circle lists differ");
}

// ---------------------------------------------------------------- lifetime

// ours: a line gauge made and destroyed while `live` other shapes exist.
void BM_GaugeLifetime(benchmark::State& state)
{
    std::vector<std::unique_ptr<qPointShape>> others;
    others.reserve(static_cast<std::size_t>(state.range(0)));
    for (std::int64_t i = 0; i < state.range(0); ++i) others.push_back(std::make_unique<qPointShape>());
    for (auto _ : state) {
        auto gauge = std::make_unique<qLineGauge>();
        benchmark::DoNotOptimize(gauge.get());
        gauge.reset();
        benchmark::ClobberMemory();
    }
}

std::string Layout(int channels)
{
    return channels == 3 ? "/bgr" : "/grey";
}

void Register(const std::string& name, void (*ours)(benchmark::State&, Scene, int), Scene scene, int channels)
{
    benchmark::RegisterBenchmark((vybench::kOursPrefix + name).c_str(), ours, scene, channels)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark((vybench::kPeerPrefix + name).c_str(), BM_WholePictureCopy, scene, channels)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
}

void RegisterGaugeCases()
{
    for (const int channels : {3, 1}) {
        Register("circle_gauge_r1000" + Layout(channels), BM_CircleGaugeMeasure, Scene::Disc1000, channels);
        Register("circle_gauge_r4000" + Layout(channels), BM_CircleGaugeMeasure, Scene::Disc4000, channels);
        const std::string rectangle = "rectangle_gauge_2000x1500" + Layout(channels);
        benchmark::RegisterBenchmark((vybench::kOursPrefix + rectangle).c_str(), BM_RectangleGaugeMeasure, channels)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((vybench::kPeerPrefix + rectangle).c_str(), BM_WholePictureCopy, Scene::Rectangle,
                                     channels)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
        const std::string point = "point_gauge" + Layout(channels);
        benchmark::RegisterBenchmark((vybench::kOursPrefix + point).c_str(), BM_PointGaugeMeasure, channels)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((vybench::kPeerPrefix + point).c_str(), BM_WholePictureCopy, Scene::Rectangle,
                                     channels)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
    }
    for (const long long radius : {1000LL, 4000LL}) {
        const std::string name = "circle_list/R:" + std::to_string(radius);
        benchmark::RegisterBenchmark((vybench::kOursPrefix + name).c_str(), BM_CirclePixelList, radius)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((vybench::kPeerPrefix + name).c_str(), BM_LiteralCircleList, radius)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
    }
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark((vybench::kOursPrefix + kCase).c_str(), BM_LineGaugeMeasure, 0.0f)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark((vybench::kPeerPrefix + kCase).c_str(), BM_WholeImageGrey)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark((vybench::kOursPrefix + kCase30).c_str(), BM_LineGaugeMeasure, 30.0f)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    RegisterGaugeCases();
    benchmark::RegisterBenchmark((std::string(vybench::kOursPrefix) + "gauge_lifetime").c_str(), BM_GaugeLifetime)
        ->ArgName("live")
        ->Arg(0)
        ->Arg(100000)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();

    vybench::MainOptions options;
    options.smoke_filter = vybench::SmokeFilter({kCase, "point_gauge/grey", "circle_list/R:1000"});
    return vybench::RunBenchmarkMain(argc, argv, options);
}
