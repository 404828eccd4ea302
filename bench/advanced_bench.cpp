// Advanced blob features and hulls: the engine's CalculateAdvancedFeature
// against the engine's own basic-feature pass (one raster pass over the same
// label map and grey source) and, for hulls, against cv::findContours plus
// cv::convexHull on the same 8-bit picture.
//
// Images:
// - noise45: 4096 x 4096 random noise with 45 % white pixels, analysed as
//   black blobs (char type 1). The white pixels form about 123,000 blobs,
//   more than a 16-bit map numbers, so the analysis would stop with 10102;
//   the black pixels (55 %) form one large blob and about 23,000 small ones.
//   Grey values are independent uniform noise.
// - squares: 512 nested one-pixel square outlines 2 px apart on 2048 x 2048,
//   white blobs; every row crosses up to 512 blobs.
// - disc: one filled disc of radius 500, 1000, 2000 or 3000 (code 23 only).
// Every case runs with one OpenCV thread and with OpenCV's default count;
// the engine's passes and the basic-feature pass use OpenCV's pool,
// cv::findContours does not.

#include "bench_common.h"

#include <BlobAnalysisDLL.h>
#include <BlobLabelling.h>
#include <SImageDLL.h>
#include <VeyraErrors.h>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t kNoiseSeed = 0x6a09e667f3bcc908ULL;
constexpr std::uint64_t kGreySeed = 0x3c6ef372fe94f82bULL;

// One analysed picture with its grey source, made and checked on first use.
struct Subject {
    cv::Mat picture;  // CV_8U
    cv::Mat grey;     // CV_8U, same size
    SImageDLL image;
    SImageDLL greyImage;
    BlobAnalysisDLL analyser;  // analysed once; the benchmarks only measure
};

cv::Mat Noise(int side, double p)
{
    cv::RNG rng(kNoiseSeed);
    cv::Mat r(side, side, CV_32F);
    rng.fill(r, cv::RNG::UNIFORM, 0.0, 1.0);
    return r < p;  // 255 where true
}

cv::Mat Grey(cv::Size size)
{
    cv::RNG rng(kGreySeed);
    cv::Mat grey(size, CV_8U);
    rng.fill(grey, cv::RNG::UNIFORM, 0, 256);
    return grey;
}

cv::Mat NestedSquares(int side)
{
    cv::Mat img(side, side, CV_8U, cv::Scalar(0));
    for (int k = 0; k < side / 2; k += 2)
        cv::rectangle(img, cv::Point(k, k), cv::Point(side - 1 - k, side - 1 - k), cv::Scalar(255), 1,
                      cv::LINE_8);
    return img;
}

cv::Mat Disc(int r)
{
    cv::Mat img(2 * r + 3, 2 * r + 3, CV_8U, cv::Scalar(0));
    cv::circle(img, cv::Point(r + 1, r + 1), r, cv::Scalar(255), cv::FILLED, cv::LINE_8);
    return img;
}

const Subject& GetSubject(const std::string& name, unsigned char charType, int expectedBlobs,
                          const std::function<cv::Mat()>& make)
{
    static std::map<std::string, std::unique_ptr<Subject>> cache;
    auto it = cache.find(name);
    if (it != cache.end())
        return *it->second;

    auto s = std::make_unique<Subject>();
    s->picture = make();
    s->grey = charType == 2 && name.rfind("disc", 0) == 0 ? s->picture.clone() : Grey(s->picture.size());
    if (s->image.SetImageParameter(s->picture.data, s->picture.cols, s->picture.rows) != 1 ||
        s->greyImage.SetImageParameter(s->grey.data, s->grey.cols, s->grey.rows) != 1)
        vybench::Fatal(name + ": SetImageParameter failed");
    if (s->analyser.SC_BlobAnalysis(s->image, charType, s->greyImage.GetParameter()) != 1)
        vybench::Fatal(name + ": SC_BlobAnalysis failed with code " +
                       std::to_string(s->analyser.GetErrorCode()));
    const int blobs = s->analyser.GetBlobParameter()->BlobCount;
    if (expectedBlobs > 0 && blobs != expectedBlobs)
        vybench::Fatal(name + ": " + std::to_string(blobs) + " blobs, expected " +
                       std::to_string(expectedBlobs));
    return *cache.emplace(name, std::move(s)).first->second;
}

// Our grey sums must add up to the grey of every blob pixel, and our hulls
// must have the vertices of cv::convexHull.
void Verify(const std::string& name, const Subject& s, int code)
{
    BlobAnalysisDLL a = s.analyser;
    if (a.CalculateAdvancedFeature(s.greyImage.GetParameter(), code) != 1)
        vybench::Fatal(name + ": CalculateAdvancedFeature failed with code " +
                       std::to_string(a.GetErrorCode()));
    const _BLOBANALYSIS_TAG& record = *a.GetBlobParameter();
    const cv::Mat labels(record.Height, record.Width, CV_16U, record.LabelMap);
    if (code == BlobFeature::AllFeatures) {
        std::uint64_t ours = 0;
        for (int i = 0; i < record.BlobCount; ++i)
            ours += a.GetBlobAdvancedFeature()[i].SumPixelGray;
        const double expected = cv::sum(s.grey.mul(labels > 0, 1.0 / 255))[0];
        if (static_cast<double>(ours) != expected)
            vybench::Fatal(name + ": grey sums differ from OpenCV's");
    }
    if (code == BlobFeature::ConvexHull && record.BlobCount == 1) {
        std::vector<std::vector<cv::Point>> contours;
        cv::findContours(s.picture, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
        std::vector<cv::Point> hull;
        cv::convexHull(contours.at(0), hull);
        const _CONVEXHULL_TAG& h = *a.GetBlobConvexHull();
        std::vector<cv::Point> ours;
        for (int v = 0; v < h.HullCount[0]; ++v)
            ours.emplace_back(h.HullX[0][v], h.HullY[0][v]);
        if (ours.size() > 1 && ours.back() == ours.front())
            ours.pop_back();
        const auto less = [](const cv::Point& p, const cv::Point& q) {
            return p.y != q.y ? p.y < q.y : p.x < q.x;
        };
        std::sort(ours.begin(), ours.end(), less);
        std::sort(hull.begin(), hull.end(), less);
        if (ours != hull)
            vybench::Fatal(name + ": hull differs from cv::convexHull");
    }
}

void BenchOurs(benchmark::State& state, const Subject& s, int code)
{
    // A copy shares the analysis; its first calculation makes its own
    // records, later ones overwrite them in place.
    BlobAnalysisDLL a = s.analyser;
    for (auto _ : state) {
        const int result = a.CalculateAdvancedFeature(s.greyImage.GetParameter(), code);
        if (result != 1) {
            state.SkipWithError("CalculateAdvancedFeature failed");
            return;
        }
        benchmark::DoNotOptimize(result);
    }
    state.SetLabel("blobs=" + std::to_string(s.analyser.GetBlobParameter()->BlobCount));
}

void BenchBasicPass(benchmark::State& state, const Subject& s)
{
    const _BLOBANALYSIS_TAG& record = *s.analyser.GetBlobParameter();
    veyra::detail::GreyView grey;
    if (!veyra::detail::ResolveView(s.greyImage.GetParameter(), grey)) {
        state.SkipWithError("grey source does not resolve");
        return;
    }
    std::vector<_BLOBBASICFEATURE_TAG> out(record.BlobCount);
    for (auto _ : state) {
        veyra::detail::BasicFeaturePass(record, out.data(), grey);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel("blobs=" + std::to_string(record.BlobCount));
}

void BenchContourHull(benchmark::State& state, const Subject& s)
{
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Point> hull;
    for (auto _ : state) {
        cv::findContours(s.picture, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
        cv::convexHull(contours.at(0), hull);
        benchmark::DoNotOptimize(hull.data());
    }
    state.SetLabel("vertices=" + std::to_string(hull.size()));
}

struct Setting {
    const char* suffix;
    int threads;  // -1: OpenCV's default
};
constexpr Setting kSettings[] = {{"threads=1", 1}, {"threads=default", -1}};

using Maker = std::function<const Subject&()>;

void Register(const std::string& name, Maker make, int code,
              std::function<void(benchmark::State&, const Subject&)> peer)
{
    for (const Setting& setting : kSettings) {
        const int threads = setting.threads;
        const std::string suffix = "/" + std::string(setting.suffix);
        benchmark::RegisterBenchmark((vybench::kOursPrefix + name + suffix).c_str(),
                                     [make, code, threads, name](benchmark::State& state) {
                                         const Subject& s = make();
                                         static std::map<std::string, bool> verified;
                                         if (!verified[name]) {
                                             Verify(name, s, code);
                                             verified[name] = true;
                                         }
                                         cv::setNumThreads(threads);
                                         BenchOurs(state, s, code);
                                     })
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((vybench::kPeerPrefix + name + suffix).c_str(),
                                     [make, threads, peer](benchmark::State& state) {
                                         const Subject& s = make();
                                         cv::setNumThreads(threads);
                                         peer(state, s);
                                     })
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    Register("noise45/code24",
             []() -> const Subject& { return GetSubject("noise45", 1, 0, [] { return Noise(4096, 0.45); }); },
             BlobFeature::AllFeatures, BenchBasicPass);
    Register("squares/code24",
             []() -> const Subject& { return GetSubject("squares", 2, 512, [] { return NestedSquares(2048); }); },
             BlobFeature::AllFeatures, BenchBasicPass);
    for (const int r : {500, 1000, 2000, 3000}) {
        const std::string name = "disc" + std::to_string(r);
        Register("disc/r=" + std::to_string(r) + "/code23",
                 [name, r]() -> const Subject& { return GetSubject(name, 2, 1, [r] { return Disc(r); }); },
                 BlobFeature::ConvexHull, BenchContourHull);
    }

    vybench::MainOptions options;
    options.smoke_filter = vybench::SmokeFilter({"disc/r=500/code23/threads=1"});
    return vybench::RunBenchmarkMain(argc, argv, options);
}
