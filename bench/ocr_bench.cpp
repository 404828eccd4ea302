// Character recognition: OCRDLL::DistanceTransformRecognition on a page of
// 200 characters against a database of 62 glyphs. There is no peer to
// compare with; the program reports characters per second, microseconds per
// character (wall clock) and the engine's own OCRTime per character.
//
// Database: 0-9, A-Z, a-z in OpenCV's simplex font (scale 1, thickness 2,
// 8-connected lines), 255 on 0, each cropped to its box plus 2 pixels and
// written as NN_c (digits 24-bit bmp, letters png) into a temporary folder.
// Page: 1460 x 220, 5 rows x 40 columns, glyph k drawn at
// (10 + 36 column, 35 + 40 row), cycling through the 60 glyphs that are one
// blob each (no i or j). It is analysed once, outside the timing.

#include "bench_common.h"

#include <BlobAnalysisDLL.h>
#include <CxImage.h>
#include <OCRDLL.h>
#include <SImageDLL.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr int kColumns = 40;
constexpr int kRows = 5;
constexpr int kCharacters = kColumns * kRows;
const std::string kGlyphs = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

void Draw(cv::Mat& canvas, char c, cv::Point origin)
{
    cv::putText(canvas, std::string(1, c), origin, cv::FONT_HERSHEY_SIMPLEX, 1.0, cv::Scalar(255), 2,
                cv::LINE_8);
}

void WriteGlyph(const std::string& folder, std::size_t index)
{
    const char c = kGlyphs[index];
    cv::Mat canvas(80, 80, CV_8UC1, cv::Scalar(0));
    Draw(canvas, c, {20, 55});
    const cv::Rect box = cv::boundingRect(canvas);
    cv::Mat glyph = canvas(cv::Rect(box.x - 2, box.y - 2, box.width + 4, box.height + 4)).clone();
    const bool digit = c >= '0' && c <= '9';
    if (digit)
        cv::cvtColor(glyph, glyph, cv::COLOR_GRAY2BGR);
    const std::string path = folder + "/" + (index < 10 ? "0" : "") + std::to_string(index) + "_" + c +
                             (digit ? ".bmp" : ".png");
    CxImage file;
    if (!file.CreateFromArray(glyph.data, static_cast<unsigned>(glyph.cols), static_cast<unsigned>(glyph.rows),
                              static_cast<unsigned>(8 * glyph.channels()), static_cast<unsigned>(glyph.step[0]),
                              true) ||
        !file.Save(path.c_str(), digit ? CxFormat::Bmp : CxFormat::Png))
        vybench::Fatal("cannot write " + path);
}

struct Prepared {
    OCRDLL ocr;
    SImageDLL image;
    BlobAnalysisDLL blobs;
};

const Prepared& Get()
{
    static std::unique_ptr<Prepared> cache;
    if (cache)
        return *cache;
    auto p = std::make_unique<Prepared>();

    std::string folder = (fs::temp_directory_path() / "vy_ocr_bench_XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr)
        vybench::Fatal("cannot make a temporary folder");
    for (std::size_t i = 0; i < kGlyphs.size(); ++i)
        WriteGlyph(folder, i);
    const bool learned = p->ocr.SetDataBaseCharacterType(2) == 1 && p->ocr.DistanceTransformDataBase(folder) == 1;
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    if (!learned || p->ocr.GetTemplateCount() != kGlyphs.size())
        vybench::Fatal("database learning failed with " + std::to_string(p->ocr.GetErrorCode()));

    std::string oneBlob;
    for (char c : kGlyphs)
        if (c != 'i' && c != 'j')
            oneBlob += c;
    cv::Mat page(220, 1460, CV_8UC1, cv::Scalar(0));
    for (int k = 0; k < kCharacters; ++k)
        Draw(page, oneBlob[static_cast<std::size_t>(k) % oneBlob.size()],
             {10 + 36 * (k % kColumns), 35 + 40 * (k / kColumns)});
    if (p->image.SetImageParameter(page.data, page.cols, page.rows) != 1)
        vybench::Fatal("cannot make the page");
    if (p->blobs.SC_BlobAnalysis(p->image, 2, p->image.GetParameter()) != 1)
        vybench::Fatal("analysis failed with " + std::to_string(p->blobs.GetErrorCode()));
    if (p->blobs.GetBlobParameter()->BlobCount != kCharacters)
        vybench::Fatal("expected 200 blobs, found " + std::to_string(p->blobs.GetBlobParameter()->BlobCount));
    cache = std::move(p);
    return *cache;
}

void Recognition(benchmark::State& state)
{
    const Prepared& prepared = Get();
    OCRDLL ocr = prepared.ocr;  // shares the database
    double ocrMilliseconds = 0.0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (ocr.DistanceTransformRecognition(prepared.image, prepared.blobs) != 1) {
            state.SkipWithError("recognition failed");
            break;
        }
        ocrMilliseconds += ocr.GetOCRTime();
        benchmark::DoNotOptimize(ocr.GetSortResult());
    }
    const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
    if (ocr.GetRecognitionCount() != kCharacters)
        state.SkipWithError("wrong number of results");
    state.SetItemsProcessed(state.iterations() * kCharacters);
    // Wall-clock microseconds per character, and the engine's own time.
    const double characters = static_cast<double>(state.iterations()) * kCharacters;
    state.counters["us_per_char"] = characters > 0 ? elapsed.count() / characters : 0.0;
    state.counters["ocr_time_us_per_char"] =
        benchmark::Counter(ocrMilliseconds * 1e3 / kCharacters, benchmark::Counter::kAvgIterations);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("ours/ocr_recognition/chars:200", Recognition)->Unit(benchmark::kMicrosecond);
    vybench::MainOptions options;
    options.smoke_filter = vybench::SmokeFilter({"ocr_recognition"});
    return vybench::RunBenchmarkMain(argc, argv, options);
}
