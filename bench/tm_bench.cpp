// qCTM::DoTemplateMatching against what OpenCV alone needs:
//   (a) ours:  DoTemplateMatching with the default settings;
//   (b) peer "match":           cv::matchTemplate(TM_CCOEFF_NORMED) into a
//                               preallocated map;
//   (c) peer "match+plain_loop": (b) plus the plain peak loop (cv::minMaxLoc,
//                               then a filled cv::circle of -FLT_MAX).
// The table pairs (a) with (b) and with (c); the lines after it give a - b
// and the goal a <= 1.05 b + 5 ms. A third benchmark runs a and b in turn
// within each iteration, so that both see the same machine load; the goal is
// judged on its medians.
// Both sides run matchTemplate, so both run at the same OpenCV thread count:
// the default one, and one thread (steadier on a busy machine).
//
// Picture: 2048 x 2048 blurred noise with a 64 x 64 template pasted at the
// 100 points of a 10 x 10 grid, 200 px apart: 100 matches. A 512 x 512
// picture with a 4 x 4 grid serves the smoke run.

#include "bench_common.h"
#include "bench_opencv.h"

#include "qCImage.h"
#include "qCTM.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Serves as both width and height of the template. It fixes the score map at side - 64 + 1 cells a
// side, 1985 for the 2048 picture, and the masking radius and centre offset in PlainLoop at 32.
constexpr int kTemplateSide = 64;

// The same pixels in two forms: the cv::Mat pair feeds cv::matchTemplate and the qCImage pair
// feeds qCTM. A change to one pair must reach the other, or the two sides no longer match the same
// data.
struct Subject {
    cv::Mat grey;
    cv::Mat templ;
    std::unique_ptr<qCImage> picture;
    std::unique_ptr<qCImage> templImage;
    int expected = 0;
};

// The fixed seed repeats the same picture on every run. The upper bound 256 is exclusive, so the
// bytes cover 0 to 255, and the empty Size makes OpenCV derive the kernel from sigma 1.0.
cv::Mat BlurredNoise(int width, int height, std::uint64_t seed)
{
    cv::Mat m(height, width, CV_8U);
    cv::RNG rng(seed);
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(m, m, cv::Size(0, 0), 1.0);
    return m;
}

// Greedy peak picking that uses up the map: take the highest value, mask a disc of radius w / 2
// around it with -FLT_MAX, repeat. Entries come out in falling score order, and each call needs a
// freshly computed map.
std::vector<MATCH_ENTRY> PlainLoop(cv::Mat& map, int w, int h, double minScore, double maxScore,
                                   std::size_t limit)
{
    std::vector<MATCH_ENTRY> out;
    for (;;) {
        double highest = 0.0;
        cv::Point at;
        cv::minMaxLoc(map, nullptr, &highest, nullptr, &at);
        // Only masked cells are left, so there is no further peak.
        if (highest == -static_cast<double>(FLT_MAX)) break;
        const float v = map.at<float>(at);
        cv::circle(map, at, w / 2, cv::Scalar(-FLT_MAX), cv::FILLED, cv::LINE_8);
        // Masking the peak cell itself guarantees progress whatever the circle covered: the next
        // search cannot return the same peak again.
        map.at<float>(at) = -FLT_MAX;
        const double score = static_cast<double>(v) * 100.0;
        // Nothing left in the map is higher than this peak, so the search can stop here. A peak
        // above maxScore is merely skipped, since lower ones may still qualify, but its disc stays
        // masked.
        if (score < minScore) break;
        if (score > maxScore) continue;
        // The map position is the template's top left corner; half the template size moves it to
        // the centre. A hit at (50, 50) is listed as (82, 82).
        out.push_back({at.x + w / 2, at.y + h / 2, score});
        if (out.size() >= limit) break;
    }
    return out;
}

std::string CaseName(int side) { return std::to_string(side); }

// Both sides must find the same matches.
void Verify(int side, Subject& s)
{
    qCTM tm;
    if (tm.SetTemplateImage(s.templImage.get()) != 1 || tm.DoTemplateMatching(s.picture.get()) != 1)
        vybench::Fatal("match/" + CaseName(side) + ": matching failed with code " +
                       std::to_string(tm.GetErrorCode()));
    cv::Mat map;
    cv::matchTemplate(s.grey, s.templ, map, cv::TM_CCOEFF_NORMED);
    // The 100 matches of the 10 x 10 grid reach the limit exactly. The 16 of the 4 x 4 grid do
    // not, so there the loop has to end on the score or on a used-up map.
    const std::vector<MATCH_ENTRY> plain = PlainLoop(map, kTemplateSide, kTemplateSide, 80.0, 100.0, 100);
    // The counts are checked first because the loop below indexes both lists up to s.expected.
    if (tm.MatchCount != s.expected || static_cast<int>(plain.size()) != s.expected)
        vybench::Fatal("match/" + CaseName(side) + ": expected " + std::to_string(s.expected) +
                       " matches, ours " + std::to_string(tm.MatchCount) + ", plain loop " +
                       std::to_string(plain.size()));
    // Entries are compared by list position and scores by exact equality, so a different order
    // among equal scores or a last-bit difference is fatal too.
    for (int i = 0; i < s.expected; ++i)
        if (tm.MatchList[i].x != plain[static_cast<std::size_t>(i)].x ||
            tm.MatchList[i].y != plain[static_cast<std::size_t>(i)].y ||
            tm.MatchList[i].score != plain[static_cast<std::size_t>(i)].score)
            vybench::Fatal("match/" + CaseName(side) + ": entry " + std::to_string(i) + " differs");
}

// Builds the subject for a side on first use and keeps it until the process ends. The benchmark
// library may call a benchmark body several times, and the later calls get the finished pictures.
Subject& GetSubject(int side)
{
    static std::map<int, std::unique_ptr<Subject>> cache;
    auto it = cache.find(side);
    if (it != cache.end()) return *it->second;

    auto s = std::make_unique<Subject>();
    s->grey = BlurredNoise(side, side, 0x510e527fade682d1ULL);
    s->templ = BlurredNoise(kTemplateSide, kTemplateSide, 0x9b05688c2b3e6c1fULL);
    // The grid must fit the picture: the last template ends at 50 + 200 * 9 + 64 = 1914 of 2048,
    // or at 50 + 120 * 3 + 64 = 474 of 512. Spacings of 200 and 120 also keep one match's 32 px
    // disc off its neighbours' peaks.
    const int grid = side >= 2048 ? 10 : 4;
    const int spacing = side >= 2048 ? 200 : 120;
    for (int j = 0; j < grid; ++j)
        for (int i = 0; i < grid; ++i)
            s->templ.copyTo(s->grey(cv::Rect(50 + spacing * i, 50 + spacing * j, kTemplateSide, kTemplateSide)));
    s->expected = grid * grid;
    s->picture = std::make_unique<qCImage>(side, side, 8, 0);
    s->templImage = std::make_unique<qCImage>(kTemplateSide, kTemplateSide, 8, 0);
    if (s->picture->Image == nullptr || s->templImage->Image == nullptr)
        vybench::Fatal("match/" + CaseName(side) + ": pictures not made");
    // copyTo writes into the destination's existing memory only when size and type already agree;
    // otherwise it allocates a new buffer, and the pixels would not reach the qCImage.
    cv::Mat pv = vybench::ViewOf(*s->picture);
    s->grey.copyTo(pv);
    cv::Mat tv = vybench::ViewOf(*s->templImage);
    s->templ.copyTo(tv);
    // Checked before it enters the cache, so no benchmark times a subject on which the two sides
    // disagree.
    Verify(side, *s);
    return *cache.emplace(side, std::move(s)).first->second;
}

// The suffix becomes part of the benchmark names and of the keys under which times are stored, so
// it must differ between settings.
struct Setting {
    const char* suffix;
    int threads;  // -1: OpenCV's default
};
constexpr Setting kSettings[] = {{"threads=default", -1}, {"threads=1", 1}};

// a and b alternating within each iteration, so that both see the same load:
// per-iteration milliseconds of each.
struct Interleaved {
    // Entry i of both vectors comes from the same iteration, which lets PrintGoal subtract them
    // pairwise.
    std::vector<double> a;
    std::vector<double> b;
};

// Filled while the benchmarks run and read by PrintGoal afterwards, keyed by names such as
// "512/threads=1". References to map elements stay valid when other names are added.
std::map<std::string, Interleaved>& InterleavedTimes()
{
    static std::map<std::string, Interleaved> times;
    return times;
}

void Register(int side, const Setting& setting)
{
    const std::string name = CaseName(side) + "/" + setting.suffix;
    const int threads = setting.threads;
    // The same measurement is registered under two names, so that each peer has a partner of its
    // own name. Both store their times under the one key "a/" + name.
    for (const char* pairing : {"match/", "match+plain_loop/"}) {
        benchmark::RegisterBenchmark((vybench::kOursPrefix + std::string(pairing) + name).c_str(),
                                     [side, name, threads](benchmark::State& state) {
                                         // Fetched before the thread count is set, so a first-time
                                         // build and its check do not run under this setting.
                                         Subject& s = GetSubject(side);
                                         const vybench::Threads scope(threads);
                                         qCTM tm;
                                         if (tm.SetTemplateImage(s.templImage.get()) != 1) {
                                             state.SkipWithError("template refused");
                                             return;
                                         }
                                         vybench::Timed(state, "a/" + name, [&] {
                                             const int result = tm.DoTemplateMatching(s.picture.get());
                                             benchmark::DoNotOptimize(result);
                                         });
                                         if (tm.MatchCount != s.expected) state.SkipWithError("wrong match count");
                                     })
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark((vybench::kPeerPrefix + std::string("match/") + name).c_str(),
                                 [side, name, threads](benchmark::State& state) {
                                     Subject& s = GetSubject(side);
                                     const vybench::Threads scope(threads);
                                     // Already the size and type matchTemplate produces, so the
                                     // call reuses this buffer and no allocation is timed.
                                     cv::Mat map(side - kTemplateSide + 1, side - kTemplateSide + 1, CV_32F);
                                     vybench::Timed(state, "b/" + name, [&] {
                                         cv::matchTemplate(s.grey, s.templ, map, cv::TM_CCOEFF_NORMED);
                                         benchmark::ClobberMemory();
                                     });
                                 })
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((vybench::kPeerPrefix + std::string("match+plain_loop/") + name).c_str(),
                                 [side, name, threads](benchmark::State& state) {
                                     Subject& s = GetSubject(side);
                                     const vybench::Threads scope(threads);
                                     cv::Mat map(side - kTemplateSide + 1, side - kTemplateSide + 1, CV_32F);
                                     std::size_t found = 0;
                                     vybench::Timed(state, "c/" + name, [&] {
                                         // This has to precede PlainLoop in every iteration,
                                         // because the loop leaves the map masked.
                                         cv::matchTemplate(s.grey, s.templ, map, cv::TM_CCOEFF_NORMED);
                                         found = PlainLoop(map, kTemplateSide, kTemplateSide, 80.0, 100.0, 100).size();
                                         benchmark::DoNotOptimize(found);
                                     });
                                     if (static_cast<int>(found) != s.expected) state.SkipWithError("wrong match count");
                                 })
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    // Not a pair of the table: the source of the a - b line.
    benchmark::RegisterBenchmark(("interleaved/match/" + name).c_str(),
                                 [side, name, threads](benchmark::State& state) {
                                     Subject& s = GetSubject(side);
                                     const vybench::Threads scope(threads);
                                     qCTM tm;
                                     if (tm.SetTemplateImage(s.templImage.get()) != 1) {
                                         state.SkipWithError("template refused");
                                         return;
                                     }
                                     cv::Mat map(side - kTemplateSide + 1, side - kTemplateSide + 1, CV_32F);
                                     Interleaved& t = InterleavedTimes()[name];
                                     // The library may run this body more than once while it
                                     // settles on an iteration count; clearing here keeps only the
                                     // samples of the last run.
                                     t = {};
                                     for (auto _ : state) {
                                         const auto t0 = std::chrono::steady_clock::now();
                                         const int result = tm.DoTemplateMatching(s.picture.get());
                                         benchmark::DoNotOptimize(result);
                                         // One reading ends a and starts b, so no untimed gap lies
                                         // between them. Storing the samples comes after t2 and
                                         // counts for neither.
                                         const auto t1 = std::chrono::steady_clock::now();
                                         cv::matchTemplate(s.grey, s.templ, map, cv::TM_CCOEFF_NORMED);
                                         benchmark::ClobberMemory();
                                         const auto t2 = std::chrono::steady_clock::now();
                                         t.a.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
                                         t.b.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
                                     }
                                 })
        ->MinTime(6.0)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
}

// Reports on one case after the run. It prints nothing unless both a and b have a median, for
// instance when a filter left one out; c is optional.
void PrintGoal(int side, const Setting& setting)
{
    const std::string name = CaseName(side) + "/" + setting.suffix;
    const std::optional<double> a = vybench::MedianMs("a/" + name);
    const std::optional<double> b = vybench::MedianMs("b/" + name);
    const std::optional<double> c = vybench::MedianMs("c/" + name);
    if (!a || !b) return;
    std::printf("\nmatch/%s: a = DoTemplateMatching, b = matchTemplate alone, c = b + plain loop\n",
                name.c_str());
    std::printf("  separate runs:   a/b = %.3f", *a / *b);
    if (c) std::printf("   a/c = %.3f", *a / *c);
    std::printf("   a - b = %.3f ms\n", *a - *b);
    // The separate medians are the fallback when the interleaved benchmark has no samples.
    double goalA = *a;
    double goalB = *b;
    const auto it = InterleavedTimes().find(name);
    if (it != InterleavedTimes().end() && !it->second.a.empty()) {
        const Interleaved& t = it->second;
        // The median of the differences can differ from the difference of the medians: a = 10, 20,
        // 30 and b = 9, 12, 29 give 1 and 8.
        std::vector<double> diff;
        for (std::size_t i = 0; i < t.a.size(); ++i) diff.push_back(t.a[i] - t.b[i]);
        goalA = vybench::Median(t.a);
        goalB = vybench::Median(t.b);
        std::printf("  interleaved (%zu iterations): a = %.3f ms, b = %.3f ms, a/b = %.3f, a - b = %.3f ms\n",
                    t.a.size(), goalA, goalB, goalA / goalB, vybench::Median(diff));
    }
    // With b at 40 ms the goal is 1.05 * 40 + 5 = 47 ms.
    const double goal = 1.05 * goalB + 5.0;
    std::printf("  goal a <= 1.05 b + 5 ms = %.3f ms: %s (a = %.3f ms)\n", goal,
                goalA <= goal ? "met" : "NOT met", goalA);
    std::fflush(stdout);
}

}  // namespace

// Registration builds no pictures, since GetSubject is called inside the benchmark bodies. The
// goals are printed after the run because the medians do not exist earlier, and a missed goal
// leaves the exit status unchanged.
int main(int argc, char** argv)
{
    for (const Setting& setting : kSettings) {
        Register(2048, setting);
        Register(512, setting);
    }

    vybench::MainOptions options;
    options.smoke_filter =
        vybench::SmokeFilter({"match/512/threads=default", "match+plain_loop/512/threads=default"});
    const int rc = vybench::RunBenchmarkMain(argc, argv, options);
    for (const Setting& setting : kSettings) {
        PrintGoal(2048, setting);
        PrintGoal(512, setting);
    }
    return rc;
}
