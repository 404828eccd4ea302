// Blob labelling: the engine's SC_BlobAnalysis (labels plus basic features of
// the blobs of grey 255) against cv::connectedComponentsWithStats (labels plus
// bounding boxes, areas and centroids), both 8-connected, on the same pixels.
//
// Images: random noise at three densities, an A4 page of text at 300 dpi, and
// the "reverse staircase" (one blob whose label equivalences form the longest
// chains we know of) at three sizes. Noise and page run with one OpenCV thread
// and with OpenCV's default thread count; the staircase runs single-threaded
// and also reports ns per pixel and the complexity fit.
//
// Like-for-like cases hold at most 65534 blobs, so both sides label and
// measure every blob: noise 0.30 at 1024x1024 (tens of thousands of tiny
// blobs), noise 0.45 and 0.60 at 2048x2048, noise 0.60 at 4096x4096 and the
// page. Noise 0.30 and 0.45 at 4096x4096 hold more than 65534 blobs: the
// engine returns 0 with code 10102 after counting them while the peer labels
// everything, so those rows (named ".../ours-stops-10102") compare a shorter
// job with a longer one and say nothing about the per-blob work.
//
// For steady figures on a busy machine, repeat and interleave the runs, e.g.
//   labelling_bench --benchmark_repetitions=9
//                   --benchmark_enable_random_interleaving=true
// and pin the one-thread cases with taskset.

#include "bench_common.h"

#include <BlobAnalysisDLL.h>
#include <SImageDLL.h>
#include <VeyraErrors.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kPageWidth = 2480;   // A4 at 300 dpi
constexpr int kPageHeight = 3508;
constexpr std::uint64_t kNoiseSeed = 0x6a09e667f3bcc908ULL;
constexpr std::uint64_t kPageSeed = 0xbb67ae8584caa73bULL;
constexpr unsigned char kWhiteBlobs = 2;  // char type: blobs of grey 255

// What our analysis does with a picture: label every blob, or stop with
// 10102 because it holds more than 65534.
enum class Outcome { AllBlobs, StopsTooManyBlobs };

// One test image, in both containers, made and checked on first use.
struct Subject {
    cv::Mat mat;      // CV_8U, 0 and 255
    SImageDLL image;  // a copy of the same pixels
};

cv::Mat MakeNoise(int side, double p)
{
    cv::RNG rng(kNoiseSeed);
    cv::Mat r(side, side, CV_32F);
    rng.fill(r, cv::RNG::UNIFORM, 0.0, 1.0);
    cv::Mat img = r < p;  // 255 where true
    return img;
}

std::string RandomWord(cv::RNG& rng)
{
    static const char kLetters[] = "etaoinshrdlcumwfgypbvkjxqz";
    std::string word;
    const int length = rng.uniform(1, 11);
    for (int i = 0; i < length; ++i) {
        // Skewed towards the common letters, like running text.
        const int a = rng.uniform(0, 26);
        const int b = rng.uniform(0, 26);
        word += kLetters[std::min(a, b)];
    }
    if (rng.uniform(0, 7) == 0)
        word[0] = static_cast<char>(word[0] - 'a' + 'A');
    if (rng.uniform(0, 12) == 0)
        word += std::to_string(rng.uniform(0, 1000));
    const int tail = rng.uniform(0, 10);
    if (tail == 0)
        word += ',';
    else if (tail == 1)
        word += '.';
    return word;
}

// White Hershey text on black, line after line down the whole page, in a few
// paragraph sizes. Drawn without anti-aliasing so the page stays 0/255.
cv::Mat MakePage()
{
    cv::Mat page(kPageHeight, kPageWidth, CV_8U, cv::Scalar(0));
    cv::RNG rng(kPageSeed);
    const int font = cv::FONT_HERSHEY_SIMPLEX;
    const int thickness = 2;
    const int margin = 150;
    const double scales[] = {1.0, 1.2, 1.5};

    int y = margin;
    double scale = 1.2;
    int linesLeft = 0;
    for (;;) {
        if (linesLeft == 0) {
            scale = scales[rng.uniform(0, 3)];
            linesLeft = rng.uniform(3, 12);
            y += 20;  // paragraph gap
        }
        int baseline = 0;
        const cv::Size em = cv::getTextSize("Hg", font, scale, thickness, &baseline);
        y += em.height + baseline + 12;
        if (y + baseline > kPageHeight - margin)
            break;
        const int space = cv::getTextSize(" ", font, scale, thickness, &baseline).width;
        int x = margin;
        for (;;) {
            const std::string word = RandomWord(rng);
            const int w = cv::getTextSize(word, font, scale, thickness, &baseline).width;
            if (x + w > kPageWidth - margin)
                break;
            cv::putText(page, word, cv::Point(x, y), font, scale, cv::Scalar(255), thickness,
                        cv::LINE_8);
            x += w + space;
        }
        --linesLeft;
    }
    return page;
}

// N/2 one-pixel bars on the even columns, full height; bar j joins bar j+1 by
// one pixel at column 2j+1, row N/2-1-j (the right-most join highest); the
// bottom half is solid. One blob.
cv::Mat MakeStaircase(int n)
{
    cv::Mat img(n, n, CV_8U, cv::Scalar(0));
    const int bars = n / 2;
    for (int j = 0; j < bars; ++j)
        img.col(2 * j).setTo(255);
    for (int j = 0; j + 1 < bars; ++j)
        img.at<unsigned char>(bars - 1 - j, 2 * j + 1) = 255;
    img.rowRange(n / 2, n).setTo(255);
    return img;
}

bool OursAccepted(int result, const BlobAnalysisDLL& blob)
{
    return result == 1 || (result == 0 && blob.GetErrorCode() == VeyraError::TooManyBlobs);
}

// Both sides must see the same blobs: the same count, and the same multiset of
// areas when we succeed; when we report too many blobs, OpenCV must count
// more than 65534 too. Our result must be the one the case's name announces.
void Verify(const std::string& name, const Subject& s, Outcome expected)
{
    BlobAnalysisDLL blob;
    const int result = blob.SC_BlobAnalysis(s.image, kWhiteBlobs, s.image.GetParameter());
    cv::Mat labels, stats, centroids;
    const int cvBlobs =
        cv::connectedComponentsWithStats(s.mat, labels, stats, centroids, 8, CV_32S) - 1;

    if (!OursAccepted(result, blob))
        vybench::Fatal(name + ": SC_BlobAnalysis returned " + std::to_string(result) +
                       " with error code " + std::to_string(blob.GetErrorCode()));
    const Outcome outcome = result == 1 ? Outcome::AllBlobs : Outcome::StopsTooManyBlobs;
    if (outcome != expected)
        vybench::Fatal(name + (result == 1 ? ": labelled every blob, but the case expects 10102"
                                           : ": stopped with 10102, but the case expects every blob"));
    if (result == 0) {
        if (cvBlobs <= 65534)
            vybench::Fatal(name + ": ours reports more than 65534 blobs, OpenCV finds " +
                           std::to_string(cvBlobs));
        return;
    }
    const _BLOBANALYSIS_TAG* record = blob.GetBlobParameter();
    const _BLOBBASICFEATURE_TAG* basic = blob.GetBlobBasicFeature();
    if (record == nullptr || basic == nullptr)
        vybench::Fatal(name + ": SC_BlobAnalysis succeeded without results");
    const int ours = record->BlobCount;
    if (ours != cvBlobs)
        vybench::Fatal(name + ": blob count differs: ours " + std::to_string(ours) +
                       ", OpenCV " + std::to_string(cvBlobs));

    std::vector<long long> oursAreas, cvAreas;
    for (int i = 0; i < ours; ++i) {
        oursAreas.push_back(basic[i].Area);
        cvAreas.push_back(stats.at<int>(i + 1, cv::CC_STAT_AREA));
    }
    std::sort(oursAreas.begin(), oursAreas.end());
    std::sort(cvAreas.begin(), cvAreas.end());
    if (oursAreas != cvAreas)
        vybench::Fatal(name + ": blob areas differ between ours and OpenCV");
}

const Subject& GetSubject(const std::string& name, const std::function<cv::Mat()>& make,
                          Outcome expected = Outcome::AllBlobs)
{
    static std::map<std::string, std::unique_ptr<Subject>> cache;
    auto it = cache.find(name);
    if (it != cache.end())
        return *it->second;

    auto s = std::make_unique<Subject>();
    s->mat = make();
    if (s->mat.type() != CV_8U || !s->mat.isContinuous())
        vybench::Fatal(name + ": test image is not a continuous 8-bit image");
    if (s->image.SetImageParameter(s->mat.data, s->mat.cols, s->mat.rows) != 1)
        vybench::Fatal(name + ": SetImageParameter failed");
    Verify(name, *s, expected);
    return *cache.emplace(name, std::move(s)).first->second;
}

void BenchOurs(benchmark::State& state, const Subject& s)
{
    BlobAnalysisDLL blob;
    int result = 0;
    for (auto _ : state) {
        result = blob.SC_BlobAnalysis(s.image, kWhiteBlobs, s.image.GetParameter());
        if (!OursAccepted(result, blob)) {
            state.SkipWithError("SC_BlobAnalysis returned neither 1 nor 0 with 10102");
            return;
        }
        benchmark::DoNotOptimize(result);
    }
    if (result == 1 && blob.GetBlobParameter() != nullptr)
        state.SetLabel("blobs=" + std::to_string(blob.GetBlobParameter()->BlobCount));
    else
        state.SetLabel("blobs>65534");
}

void BenchPeer(benchmark::State& state, const Subject& s)
{
    cv::Mat labels, stats, centroids;
    int n = 0;
    for (auto _ : state) {
        n = cv::connectedComponentsWithStats(s.mat, labels, stats, centroids, 8, CV_32S);
        benchmark::DoNotOptimize(n);
    }
    state.SetLabel("blobs=" + std::to_string(n - 1));
}

using BenchBody = void (*)(benchmark::State&, const Subject&);

// Registers both sides of one image at both thread settings. A case whose
// picture makes us stop with 10102 carries that in its name, so that its
// rows in the ratio table say so.
void RegisterImage(std::string name, std::function<cv::Mat()> make,
                   Outcome expected = Outcome::AllBlobs)
{
    if (expected == Outcome::StopsTooManyBlobs)
        name += "/ours-stops-10102";
    struct Setting {
        const char* suffix;
        int threads;  // -1: OpenCV's default
    };
    static constexpr Setting kSettings[] = {{"threads=1", 1}, {"threads=default", -1}};
    for (const Setting& setting : kSettings) {
        for (const auto& [prefix, body] :
             {std::pair<const char*, BenchBody>{vybench::kOursPrefix, &BenchOurs},
              std::pair<const char*, BenchBody>{vybench::kPeerPrefix, &BenchPeer}}) {
            const std::string full = prefix + name + "/" + setting.suffix;
            const int threads = setting.threads;
            BenchBody run = body;
            benchmark::RegisterBenchmark(full.c_str(),
                                         [name, make, expected, threads,
                                          run](benchmark::State& state) {
                                             const Subject& s = GetSubject(name, make, expected);
                                             cv::setNumThreads(threads);
                                             run(state, s);
                                         })
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
}

void RegisterStaircase()
{
    for (const auto& [prefix, body] :
         {std::pair<const char*, BenchBody>{vybench::kOursPrefix, &BenchOurs},
          std::pair<const char*, BenchBody>{vybench::kPeerPrefix, &BenchPeer}}) {
        const std::string full = std::string(prefix) + "staircase/threads=1";
        BenchBody run = body;
        benchmark::RegisterBenchmark(full.c_str(),
                                     [run](benchmark::State& state) {
                                         const int n = static_cast<int>(state.range(0));
                                         const Subject& s =
                                             GetSubject("staircase/" + std::to_string(n),
                                                        [n] { return MakeStaircase(n); });
                                         cv::setNumThreads(1);
                                         const auto start = std::chrono::steady_clock::now();
                                         run(state, s);
                                         const auto stop = std::chrono::steady_clock::now();
                                         const double pixels = static_cast<double>(n) * n;
                                         state.SetComplexityN(static_cast<std::int64_t>(n) * n);
                                         if (state.iterations() > 0)
                                             state.counters["ns_per_px"] = benchmark::Counter(
                                                 std::chrono::duration<double, std::nano>(
                                                     stop - start).count() /
                                                 (pixels * static_cast<double>(state.iterations())));
                                     })
            ->ArgName("N")
            ->Arg(1024)
            ->Arg(2048)
            ->Arg(4096)
            ->Complexity(benchmark::oN)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    struct NoiseCase {
        double p;  // share of pixels at 255
        int side;
        Outcome expected;
    };
    static constexpr NoiseCase kNoise[] = {
        {0.30, 1024, Outcome::AllBlobs},          {0.45, 2048, Outcome::AllBlobs},
        {0.60, 2048, Outcome::AllBlobs},          {0.60, 4096, Outcome::AllBlobs},
        {0.30, 4096, Outcome::StopsTooManyBlobs}, {0.45, 4096, Outcome::StopsTooManyBlobs},
    };
    for (const NoiseCase& c : kNoise) {
        const std::string name = "noise" + std::to_string(static_cast<int>(c.p * 100 + 0.5)) +
                                 "/" + std::to_string(c.side);
        const double p = c.p;
        const int side = c.side;
        RegisterImage(name, [side, p] { return MakeNoise(side, p); }, c.expected);
    }
    RegisterImage("page", [] { return MakePage(); });
    RegisterStaircase();

    vybench::MainOptions options;
    options.smoke_filter = vybench::SmokeFilter({"staircase/threads=1/N:1024"});
    return vybench::RunBenchmarkMain(argc, argv, options);
}
