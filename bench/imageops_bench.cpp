// PixmorphKit's operations against the raw OpenCV call they wrap, with the
// same parameters and borders, on the same pixels:
//   ConvUniform(3,3)   cv::blur 7x7, BORDER_REPLICATE
//   ConvGaussian(3,3)  cv::GaussianBlur 7x7, sigma 0, BORDER_REPLICATE
//   Median(7)          cv::medianBlur 7
//   ErodeBox(3,3,1)    cv::erode with a 7x7 rectangle, BORDER_REPLICATE
//   Equalize           cv::equalizeHist (colour: split, equalizeHist per plane, merge)
//   Rotation1(30)      cv::warpAffine with getRotationMatrix2D about (w/2, h/2), fill 0
// Pictures: 4000x3000 at 8 and 24 bits without a region (plus small ones for
// the smoke run). Both sides write into a destination of the right size: the
// operation reuses its *dst, the peer's Mat is preallocated. Both run with
// OpenCV's default thread count. Before timing, both sides' pixels are
// compared.

#include "bench_common.h"

#include <PixmorphKit.h>
#include <qCImage.h>

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <malloc.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Subject {
    std::unique_ptr<qCImage> picture;
    cv::Mat pixels;  // header over the picture's rows
};

const Subject& GetSubject(int width, int height, int bpp)
{
    static std::map<std::string, std::unique_ptr<Subject>> cache;
    const std::string key =
        std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(bpp);
    auto it = cache.find(key);
    if (it != cache.end()) return *it->second;

    auto s = std::make_unique<Subject>();
    s->picture = std::make_unique<qCImage>(width, height, static_cast<unsigned char>(bpp), 0);
    if (s->picture->Image == nullptr) vybench::Fatal(key + ": qCImage could not be created");
    s->pixels = cv::cvarrToMat(s->picture->Image);
    // Smooth structure plus noise, so that every operation has work to do.
    cv::RNG rng(0x9e3779b97f4a7c15ULL);
    cv::Mat noise(height, width, s->pixels.type());
    rng.fill(noise, cv::RNG::UNIFORM, 0, 64);
    for (int y = 0; y < height; ++y) {
        unsigned char* row = s->pixels.ptr<unsigned char>(y);
        const unsigned char* n = noise.ptr<unsigned char>(y);
        const int cn = s->pixels.channels();
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < cn; ++c)
                row[x * cn + c] = cv::saturate_cast<unsigned char>(
                    n[x * cn + c] + (x * 160) / width + ((y / 64 + c) % 3) * 20);
    }
    return *cache.emplace(key, std::move(s)).first->second;
}

using OursFn = std::function<int(qCImage*, qCImage*&)>;
using PeerFn = std::function<void(const cv::Mat&, cv::Mat&)>;

struct Operation {
    const char* name;
    OursFn ours;
    PeerFn peer;
};

const std::vector<Operation>& Operations()
{
    static const std::vector<Operation> ops = {
        {"ConvUniform3x3", [](qCImage* s, qCImage*& d) { return qCImg_ConvUniform(s, d, 3, 3); },
         [](const cv::Mat& s, cv::Mat& d) {
             cv::blur(s, d, {7, 7}, {-1, -1}, cv::BORDER_REPLICATE);
         }},
        {"ConvGaussian3x3", [](qCImage* s, qCImage*& d) { return qCImg_ConvGaussian(s, d, 3, 3); },
         [](const cv::Mat& s, cv::Mat& d) {
             cv::GaussianBlur(s, d, {7, 7}, 0, 0, cv::BORDER_REPLICATE);
         }},
        {"Median7", [](qCImage* s, qCImage*& d) { return qCImg_Median(s, d, 7); },
         [](const cv::Mat& s, cv::Mat& d) { cv::medianBlur(s, d, 7); }},
        {"ErodeBox3x3x1", [](qCImage* s, qCImage*& d) { return qCImg_ErodeBox(s, d, 3, 3, 1); },
         [](const cv::Mat& s, cv::Mat& d) {
             static const cv::Mat element = cv::getStructuringElement(cv::MORPH_RECT, {7, 7});
             cv::erode(s, d, element, {-1, -1}, 1, cv::BORDER_REPLICATE);
         }},
        {"Equalize",
         [](qCImage* s, qCImage*& d) {
             qCImg_Equalize(s, d);
             return 1;
         },
         [](const cv::Mat& s, cv::Mat& d) {
             if (s.channels() == 1) {
                 cv::equalizeHist(s, d);
                 return;
             }
             std::vector<cv::Mat> planes;
             cv::split(s, planes);
             for (cv::Mat& p : planes) cv::equalizeHist(p, p);
             cv::merge(planes, d);
         }},
        {"Rotation1_30deg", [](qCImage* s, qCImage*& d) { return qCImg_Rotation1(s, d, 30.0f); },
         [](const cv::Mat& s, cv::Mat& d) {
             const cv::Mat m = cv::getRotationMatrix2D({s.cols * 0.5f, s.rows * 0.5f}, 30.0, 1.0);
             cv::warpAffine(s, d, m, s.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, 0);
         }},
    };
    return ops;
}

// The destination of our side, made once by the operation itself and then
// reused; its pixels are checked against the peer's before timing.
qCImage* PreparedDestination(const Operation& op, const Subject& s, const std::string& key)
{
    static std::map<std::string, std::unique_ptr<qCImage>> made;
    auto it = made.find(key);
    if (it != made.end()) return it->second.get();
    qCImage* dst = nullptr;
    if (op.ours(s.picture.get(), dst) != 1 || dst == nullptr)
        vybench::Fatal(key + ": operation failed");
    std::unique_ptr<qCImage> owned(dst);
    cv::Mat peer;
    op.peer(s.pixels, peer);
    const cv::Mat ours = cv::cvarrToMat(dst->Image);
    if (ours.size() != peer.size() || ours.type() != peer.type() ||
        cv::norm(ours, peer, cv::NORM_INF) != 0)
        vybench::Fatal(key + ": the operation and the peer give different pixels");
    return made.emplace(key, std::move(owned)).first->second.get();
}

void Register(int width, int height, int bpp)
{
    const std::string picture =
        (bpp == 24 ? "bgr24/" : "grey8/") + std::to_string(width) + "x" + std::to_string(height);
    for (size_t i = 0; i < Operations().size(); ++i) {
        const std::string key = std::string(Operations()[i].name) + "/" + picture;
        benchmark::RegisterBenchmark((vybench::kOursPrefix + key).c_str(),
                                     [=](benchmark::State& state) {
                                         const Operation& op = Operations()[i];
                                         const Subject& s = GetSubject(width, height, bpp);
                                         qCImage* dst = PreparedDestination(op, s, key);
                                         for (auto _ : state) {
                                             if (op.ours(s.picture.get(), dst) != 1) {
                                                 state.SkipWithError("operation failed");
                                                 return;
                                             }
                                             benchmark::DoNotOptimize(dst->Image->imageData);
                                         }
                                     })
            ->MinWarmUpTime(0.05)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((vybench::kPeerPrefix + key).c_str(),
                                     [=](benchmark::State& state) {
                                         const Operation& op = Operations()[i];
                                         const Subject& s = GetSubject(width, height, bpp);
                                         cv::Mat dst(s.pixels.size(), s.pixels.type());
                                         for (auto _ : state) {
                                             op.peer(s.pixels, dst);
                                             benchmark::DoNotOptimize(dst.data);
                                         }
                                     })
            ->MinWarmUpTime(0.05)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // Fixed thresholds: no adaptive mmap threshold, no trimming of the heap.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);

    Register(4000, 3000, 8);
    Register(4000, 3000, 24);
    Register(61, 48, 8);
    Register(61, 48, 24);

    vybench::MainOptions options;
    std::vector<std::string> smoke;
    for (const Operation& op : Operations())
        for (const char* picture : {"/grey8/61x48", "/bgr24/61x48"})
            smoke.push_back(op.name + std::string(picture));
    options.smoke_filter = vybench::SmokeFilter(smoke);
    return vybench::RunBenchmarkMain(argc, argv, options);
}
