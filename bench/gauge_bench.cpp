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

#include "bench_common.h"

#include "qCImage.h"
#include "qLineGauge.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <memory>
#include <string>

namespace {

constexpr int kWidth = 4096;
constexpr int kHeight = 3072;
constexpr int kEdgeRow = 1536;
const std::string kCase = "line_gauge/4096x3072";
const std::string kCase30 = "line_gauge_30deg/4096x3072";

cv::Mat ViewOf(const qCImage& image)
{
    const IplImage* p = image.Image;
    return cv::Mat(p->height, p->width, CV_8UC(p->nChannels), p->imageData, static_cast<size_t>(p->widthStep));
}

qCImage& Picture()
{
    static std::unique_ptr<qCImage> image;
    if (image) return *image;
    image = std::make_unique<qCImage>(kWidth, kHeight, 24, 0);
    if (image->Image == nullptr) vybench::Fatal("the picture could not be made");
    cv::Mat view = ViewOf(*image);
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
    const cv::Mat source = ViewOf(Picture());
    cv::Mat grey(kHeight, kWidth, CV_8UC1);
    for (auto _ : state) {
        cv::cvtColor(source, grey, cv::COLOR_BGR2GRAY);
        benchmark::DoNotOptimize(grey.data);
        benchmark::ClobberMemory();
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

    vybench::MainOptions options;
    options.smoke_filter = vybench::SmokeFilter({kCase});
    return vybench::RunBenchmarkMain(argc, argv, options);
}
