// ConnectComponent (vector form, whole rectangle, minArea 0) against what
// OpenCV needs for the same regions: cv::compare(window, 128, CMP_LT) plus
// cv::connectedComponentsWithStats(8, CV_32S) on the same window (the
// picture less its outer ring).
//
// The peer runs at OpenCV's default thread count and with one thread; ours
// always runs on one thread and appears in both rows. The goal is ours/peer
// <= 1.5 against the one-thread peer.
//
// Pictures, 4000 x 3000: 30 % dark noise, and 200 filled discs. 400 x 300
// versions serve the smoke run.

#include "bench_common.h"
#include "bench_opencv.h"

#include "qCImage.h"
#include "qRegion.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// One picture held twice, as an OpenCV matrix for the peer and as a qCImage for ours, with the
// same grey values. `inner` is the window handed to OpenCV, and its size must follow from
// `pixels`.
struct Subject {
    cv::Mat pixels;
    std::unique_ptr<qCImage> picture;
    cv::Rect inner;
};

cv::Mat Noise(int width, int height)
{
    // The fixed seed gives the same picture on every call, so region counts and times stay
    // comparable between runs.
    cv::RNG rng(0x1f83d9abfb41bd6bULL);
    cv::Mat r(height, width, CV_32F);
    rng.fill(r, cv::RNG::UNIFORM, 0.0, 1.0);
    cv::Mat m(height, width, CV_8U, cv::Scalar(200));
    // About 30 % of the pixels become 40, below the threshold of 128 and so dark; the rest stay at
    // 200 and count as background.
    m.setTo(40, r < 0.3);
    return m;
}

// The region count can fall below 200: discs may overlap, and their greys of 0 to 99 are all under
// 128, so touching discs merge into one region whatever their shades.
cv::Mat Discs(int width, int height)
{
    cv::RNG rng(0x5be0cd19137e2179ULL);
    cv::Mat m(height, width, CV_8U, cv::Scalar(220));
    // Width 4000 gives 100, hence radii 3 to 99, as the upper bound of uniform is exclusive; width
    // 400 gives radii 3 to 9. The floor of 4 keeps that range from being empty on narrow pictures.
    const int maxRadius = std::max(4, width / 40);
    for (int i = 0; i < 200; ++i) {
        const cv::Point c(rng.uniform(0, width), rng.uniform(0, height));
        cv::circle(m, c, rng.uniform(3, maxRadius), cv::Scalar(rng.uniform(0, 100)), cv::FILLED, cv::LINE_8);
    }
    return m;
}

// Both sides must find the same regions: count and areas in the same order.
void Verify(const std::string& name, Subject& s)
{
    std::vector<REGION_ENTRY> ours;
    const int n = ConnectComponent(s.picture.get(), ours, 0, {0, 0, s.pixels.cols, s.pixels.rows});
    cv::Mat dark, labels, stats, centroids;
    cv::compare(s.pixels(s.inner), 128, dark, cv::CMP_LT);
    // OpenCV counts the background as label 0, hence the minus one here and the loop over stats
    // rows from 1 below.
    const int peer = cv::connectedComponentsWithStats(dark, labels, stats, centroids, 8, CV_32S) - 1;
    if (n != peer)
        vybench::Fatal(name + ": ours finds " + std::to_string(n) + " regions, OpenCV " + std::to_string(peer));
    std::vector<int> a, b;
    for (const REGION_ENTRY& e : ours) a.push_back(e.area);
    for (int i = 1; i <= peer; ++i) b.push_back(stats.at<int>(i, cv::CC_STAT_AREA));
    // Sorting leaves only the collection of areas to compare, so the two sides may number their
    // regions in different orders.
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    if (a != b) vybench::Fatal(name + ": region areas differ between ours and OpenCV");
}

// Makes and checks a picture the first time a benchmark asks for it, then serves it from the
// cache. The key has no thread setting, so all four benchmarks of a picture share one Subject. The
// returned reference stays valid as the map grows.
Subject& GetSubject(const std::string& name, const std::function<cv::Mat()>& make)
{
    static std::map<std::string, std::unique_ptr<Subject>> cache;
    auto it = cache.find(name);
    if (it != cache.end()) return *it->second;

    auto s = std::make_unique<Subject>();
    s->pixels = make();
    s->picture = std::make_unique<qCImage>(s->pixels.cols, s->pixels.rows, 8, 0);
    if (s->picture->Image == nullptr) vybench::Fatal(name + ": picture not made");
    cv::Mat view = vybench::ViewOf(*s->picture);
    // copyTo allocates a new destination only if size or type differs, so a matching view is
    // written in place and the pixels reach the qCImage.
    s->pixels.copyTo(view);
    // Drops one pixel on each side: 4000 x 3000 becomes 3998 x 2998 starting at (1,1).
    s->inner = cv::Rect(1, 1, s->pixels.cols - 2, s->pixels.rows - 2);
    Verify(name, *s);
    return *cache.emplace(name, std::move(s)).first->second;
}

// Registers ours and the peer at both settings. The lambdas run only later, from RunBenchmarkMain,
// so they capture name, make and key by value.
void Register(const std::string& name, std::function<cv::Mat()> make)
{
    struct Setting {
        const char* suffix;
        int threads;  // -1: OpenCV's default
    };
    static constexpr Setting kSettings[] = {{"threads=1", 1}, {"threads=default", -1}};
    for (const Setting& setting : kSettings) {
        const std::string key = name + "/" + setting.suffix;
        benchmark::RegisterBenchmark((vybench::kOursPrefix + key).c_str(),
                                     [name, make, key](benchmark::State& state) {
                                         Subject& s = GetSubject(name, make);
                                         std::vector<REGION_ENTRY> out;
                                         const tag_REC whole{0, 0, s.pixels.cols, s.pixels.rows};
                                         int n = 0;
                                         // This key is what PrintGoal looks up afterwards, so the
                                         // two spellings must stay in step.
                                         vybench::Timed(state, "ours/" + key, [&] {
                                             n = ConnectComponent(s.picture.get(), out, 0, whole);
                                             benchmark::DoNotOptimize(n);
                                         });
                                         state.SetLabel("regions=" + std::to_string(n));
                                     })
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        const int threads = setting.threads;
        benchmark::RegisterBenchmark((vybench::kPeerPrefix + key).c_str(),
                                     [name, make, key, threads](benchmark::State& state) {
                                         Subject& s = GetSubject(name, make);
                                         // Comes after GetSubject, so making and checking the
                                         // picture is not covered by this setting.
                                         const vybench::Threads scope(threads);
                                         // Kept outside the timed body so that later iterations
                                         // can reuse the output buffers.
                                         cv::Mat dark, labels, stats, centroids;
                                         int n = 0;
                                         vybench::Timed(state, "peer/" + key, [&] {
                                             // Timed along with the labelling, because ours starts
                                             // from the grey picture too.
                                             cv::compare(s.pixels(s.inner), 128, dark, cv::CMP_LT);
                                             n = cv::connectedComponentsWithStats(dark, labels, stats, centroids,
                                                                                   8, CV_32S);
                                             benchmark::DoNotOptimize(n);
                                         });
                                         state.SetLabel("regions=" + std::to_string(n - 1));
                                     })
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
}

void PrintGoal(const std::string& name)
{
    const std::optional<double> ours = vybench::MedianMs("ours/" + name + "/threads=1");
    const std::optional<double> one = vybench::MedianMs("peer/" + name + "/threads=1");
    const std::optional<double> all = vybench::MedianMs("peer/" + name + "/threads=default");
    // Without both one-thread medians, for instance when a filter left those rows out, there is no
    // goal to judge; a missing default-thread median only drops the last ratio.
    if (!ours || !one) return;
    // For example, 12 ms against 10 ms prints 1.200 and met, 16 ms against 10 ms prints 1.600 and
    // NOT met.
    std::printf("\n%s: ours/peer(1 thread) = %.3f (goal <= 1.5: %s)", name.c_str(), *ours / *one,
                *ours <= 1.5 * *one ? "met" : "NOT met");
    if (all) std::printf("   ours/peer(default threads) = %.3f", *ours / *all);
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    // The lambda defers the drawing, so a picture that no selected benchmark uses is never made.
    Register("noise30/4000x3000", [] { return Noise(4000, 3000); });
    Register("discs200/4000x3000", [] { return Discs(4000, 3000); });
    Register("noise30/400x300", [] { return Noise(400, 300); });
    Register("discs200/400x300", [] { return Discs(400, 300); });

    vybench::MainOptions options;
    options.smoke_filter = vybench::SmokeFilter({"noise30/400x300/threads=1", "discs200/400x300/threads=1"});
    const int rc = vybench::RunBenchmarkMain(argc, argv, options);
    // Must follow the run, which produces the medians, and must repeat the registered names
    // exactly. A missed goal is only printed; the exit code stays that of the run.
    for (const char* name : {"noise30/4000x3000", "discs200/4000x3000", "noise30/400x300", "discs200/400x300"})
        PrintGoal(name);
    return rc;
}
