// qCImage::Draw of a 24-bit picture at zoom 1.0 into a raster context over a
// canvas of the same size, against what OpenCV alone needs for the same
// result: cv::resize(INTER_AREA) to the same size and a copy onto the canvas.
//
// Cases: 4000x3000 (a camera frame) and 400x300 (for the smoke run).

#include "bench_common.h"
#include "bench_opencv.h"

#include "qCImage.h"
#include "qRasterContext.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <map>
#include <memory>
#include <string>
#include <utility>

namespace {

// Times Draw against cv::resize plus a copy, both starting from the same random pixels. main only
// registers the cases; the first body to run for a size has GetSubject fill src, copy it into
// image and let Verify compare the two canvases, and later bodies of that size reuse the cached
// result. Our side reads image and the peer reads src, so neither may change after that check.
struct Subject {
    cv::Mat src;  // the pixels, CV_8UC3
    std::unique_ptr<qCImage> image;
};

std::string CaseName(int w, int h) { return "draw/" + std::to_string(w) + "x" + std::to_string(h); }

// Both sides must put the same pixels on the canvas.
void Verify(const std::string& name, Subject& s)
{
    // Both canvases start black, so a pixel that just one side leaves unwritten counts as a
    // difference unless its value is 0.
    cv::Mat ours(s.src.size(), CV_8UC3, cv::Scalar::all(0));
    qRasterContext dc(ours);
    if (s.image->Draw(&dc, 1.0f, 1.0f) != 1)
        vybench::Fatal(name + ": Draw failed with error code " + std::to_string(s.image->ErrorCode));

    cv::Mat peer(s.src.size(), CV_8UC3, cv::Scalar::all(0)), tmp;
    cv::resize(s.src, tmp, s.src.size(), 0, 0, cv::INTER_AREA);
    tmp.copyTo(peer);
    // NORM_INF is the largest absolute difference over all channels, so a single channel off by 1
    // already fails the check.
    if (cv::norm(ours, peer, cv::NORM_INF) != 0.0)
        vybench::Fatal(name + ": the canvases of ours and peer differ");
}

// The map owns each Subject through a pointer, so returned references survive later insertions. It
// has no lock, which suffices while the benchmarks are registered without Threads().
Subject& GetSubject(int w, int h)
{
    static std::map<std::pair<int, int>, std::unique_ptr<Subject>> cache;
    auto it = cache.find({w, h});
    if (it != cache.end()) return *it->second;

    auto s = std::make_unique<Subject>();
    // Rows come first: the 400x300 case makes 300 rows of 400 pixels.
    s->src.create(h, w, CV_8UC3);
    cv::RNG rng(0x3c6ef372fe94f82bULL);
    // The upper bound is exclusive, so 256 yields bytes 0 to 255.
    rng.fill(s->src, cv::RNG::UNIFORM, 0, 256);
    s->image = std::make_unique<qCImage>(w, h, 24, 0);
    if (s->image->Image == nullptr) vybench::Fatal(CaseName(w, h) + ": picture not made");
    cv::Mat view = vybench::ViewOf(*s->image);
    // view already has src's size and type, so copyTo writes into the picture's own rows; on a
    // mismatch it would reallocate view and leave the picture unfilled.
    s->src.copyTo(view);
    Verify(CaseName(w, h), *s);
    return *cache.emplace(std::make_pair(w, h), std::move(s)).first->second;
}

void Register(int w, int h)
{
    const std::string name = CaseName(w, h);
    benchmark::RegisterBenchmark((vybench::kOursPrefix + name).c_str(),
                                 [w, h](benchmark::State& state) {
                                     // Fetched before the loop, so building and verifying stay out
                                     // of the measured time.
                                     Subject& s = GetSubject(w, h);
                                     cv::Mat canvas(h, w, CV_8UC3, cv::Scalar::all(0));
                                     qRasterContext dc(canvas);
                                     for (auto _ : state) {
                                         const int result = s.image->Draw(&dc, 1.0f, 1.0f);
                                         benchmark::DoNotOptimize(result);
                                         benchmark::ClobberMemory();
                                         if (result != 1) {
                                             state.SkipWithError("Draw failed");
                                             break;
                                         }
                                     }
                                 })
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);

    benchmark::RegisterBenchmark((vybench::kPeerPrefix + name).c_str(),
                                 [w, h](benchmark::State& state) {
                                     Subject& s = GetSubject(w, h);
                                     cv::Mat canvas(h, w, CV_8UC3, cv::Scalar::all(0));
                                     // The first resize allocates tmp; later iterations reuse it
                                     // because size and type stay the same.
                                     cv::Mat tmp;
                                     for (auto _ : state) {
                                         cv::resize(s.src, tmp, s.src.size(), 0, 0, cv::INTER_AREA);
                                         tmp.copyTo(canvas);
                                         benchmark::DoNotOptimize(canvas.data);
                                         benchmark::ClobberMemory();
                                     }
                                 })
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv)
{
    Register(4000, 3000);
    Register(400, 300);

    vybench::MainOptions options;
    // Must match the text CaseName builds for a registered size.
    options.smoke_filter = vybench::SmokeFilter({"draw/400x300"});
    return vybench::RunBenchmarkMain(argc, argv, options);
}
