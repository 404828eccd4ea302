// VyConvert (qCImage -> SImageDLL) against the plain OpenCV way of getting a
// packed grey copy that Picbase then copies again:
//   24-bit: cv::cvtColor(BGR2GRAY) into a packed Mat + memcpy into a freshly
//           allocated W x H buffer (the copy SetImageParameter makes);
//   8-bit:  a packed copy of the rows + the same memcpy.
// Pictures: 4000x3000 (8-bit rows need no padding there) and 4001x3000
// (padded rows), plus small ones for the smoke run; each with one OpenCV
// thread and with OpenCV's default thread count. Before timing, both sides'
// bytes are compared.
//
// Both sides allocate and free buffers of 12 MB on every iteration. glibc
// adapts its mmap threshold to the sizes it has seen freed, so with the
// default policy whether a buffer's pages fault again depends on what ran
// before (the first side run pays for the other). The program fixes the
// thresholds and warms every benchmark up, so both sides time the same
// steady state of the heap.

#include "bench_common.h"

#include <SImageDLL.h>
#include <qCImage.h>
#include <qConvert.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <malloc.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace {

struct Subject {
    std::unique_ptr<qCImage> picture;
    cv::Mat rows;  // header over the picture's (padded) rows
};

// One packed grey copy, the way a caller without VyConvert would make it.
std::unique_ptr<unsigned char[]> PeerConvert(const cv::Mat& rows)
{
    cv::Mat packed;
    if (rows.channels() == 3)
        cv::cvtColor(rows, packed, cv::COLOR_BGR2GRAY);
    else
        rows.copyTo(packed);
    const std::size_t bytes = packed.total();
    std::unique_ptr<unsigned char[]> copy(new unsigned char[bytes]);
    std::memcpy(copy.get(), packed.data, bytes);
    return copy;
}

const Subject& GetSubject(int width, int height, int bpp)
{
    static std::map<std::string, std::unique_ptr<Subject>> cache;
    const std::string key =
        std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(bpp);
    auto it = cache.find(key);
    if (it != cache.end())
        return *it->second;

    auto s = std::make_unique<Subject>();
    s->picture = std::make_unique<qCImage>(width, height, static_cast<unsigned char>(bpp), 0);
    const IplImage* image = s->picture->Image;
    if (image == nullptr)
        vybench::Fatal(key + ": qCImage could not be created");
    s->rows = cv::Mat(height, width, CV_8UC(bpp / 8), image->imageData,
                      static_cast<std::size_t>(image->widthStep));
    cv::RNG rng(0x510e527fade682d1ULL);
    rng.fill(s->rows, cv::RNG::UNIFORM, 0, 256);

    SImageDLL ours;
    if (!VyConvert(s->picture.get(), &ours) || ours.GetParameter() == nullptr)
        vybench::Fatal(key + ": VyConvert failed");
    const auto peer = PeerConvert(s->rows);
    if (std::memcmp(ours.GetParameter()->Data, peer.get(),
                    static_cast<std::size_t>(width) * height) != 0)
        vybench::Fatal(key + ": VyConvert and the peer give different bytes");
    return *cache.emplace(key, std::move(s)).first->second;
}

void BenchOurs(benchmark::State& state, const Subject& s)
{
    SImageDLL target;
    for (auto _ : state) {
        const bool ok = VyConvert(s.picture.get(), &target);
        if (!ok) {
            state.SkipWithError("VyConvert failed");
            return;
        }
        benchmark::DoNotOptimize(target.GetParameter()->Data);
    }
}

void BenchPeer(benchmark::State& state, const Subject& s)
{
    for (auto _ : state) {
        auto copy = PeerConvert(s.rows);
        benchmark::DoNotOptimize(copy.get());
    }
}

void Register(int width, int height, int bpp)
{
    struct Setting {
        const char* suffix;
        int threads;  // -1: OpenCV's default
    };
    static constexpr Setting kSettings[] = {{"threads=1", 1}, {"threads=default", -1}};
    using Body = void (*)(benchmark::State&, const Subject&);
    const std::string picture = (bpp == 24 ? "bgr24/" : "grey8/") + std::to_string(width) + "x" +
                                std::to_string(height);
    for (const Setting& setting : kSettings) {
        for (const auto& [prefix, body] :
             {std::pair<const char*, Body>{vybench::kOursPrefix, &BenchOurs},
              std::pair<const char*, Body>{vybench::kPeerPrefix, &BenchPeer}}) {
            const std::string name = prefix + picture + "/" + setting.suffix;
            const int threads = setting.threads;
            Body run = body;
            benchmark::RegisterBenchmark(name.c_str(),
                                         [width, height, bpp, threads, run](benchmark::State& state) {
                                             const Subject& s = GetSubject(width, height, bpp);
                                             cv::setNumThreads(threads);
                                             run(state, s);
                                         })
                ->MinWarmUpTime(0.05)
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // Fixed thresholds: no adaptive mmap threshold, no trimming of the heap.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);

    Register(4000, 3000, 24);
    Register(4001, 3000, 24);
    Register(4000, 3000, 8);
    Register(4001, 3000, 8);
    Register(64, 48, 24);
    Register(61, 48, 8);

    vybench::MainOptions options;
    options.smoke_filter = vybench::SmokeFilter({"bgr24/64x48/threads=1", "grey8/61x48/threads=1"});
    return vybench::RunBenchmarkMain(argc, argv, options);
}
