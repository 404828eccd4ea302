// The image window of the operator's program, headless (offscreen platform).
//
// OpenAndFirstPaint: the open command (through a file-chooser double) of a
// 24-bit BMP, then repaint() of the canvas in its scroll box (at most
// 1024 x 768 visible); against cv::imread plus drawImage of a zero-copy
// QImage of the decoded rows into a 1024 x 768 QImage.
//
// RepaintZoom1: repaint() of the canvas of the open window; against one
// memcpy of the picture plus the same drawImage. A paint at zoom 1 should
// copy the picture at most once.
//
// Cases: 4000x3000 (a camera frame) and 400x300 (for the smoke run).

#include "bench_common.h"
#include "utility_bench.h"

#include "Image_form.h"
#include "Main.h"
#include "UtilityApp.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QWindow>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kViewWidth = 1024;
constexpr int kViewHeight = 768;

std::string CaseName(const char* what, int w, int h)
{
    return std::string(what) + "/" + std::to_string(w) + "x" + std::to_string(h);
}

// One picture file and one running program with the file open in
// "Image Form No. 0".
struct Subject {
    QTemporaryDir folder;
    QString path;
    cv::Mat decoded;
    std::unique_ptr<UtilityApp> app;
    TImageForm* form = nullptr;
};

QImage ViewOf(const cv::Mat& bgr)
{
    return QImage(bgr.data, bgr.cols, bgr.rows, static_cast<qsizetype>(bgr.step[0]), QImage::Format_BGR888);
}

// The canvas must show the file's pixels where the peer draws them.
void Verify(const std::string& name, Subject& s)
{
    const int w = std::min(s.decoded.cols, 64);
    const int h = std::min(s.decoded.rows, 64);
    const QImage shown = s.form->Canvas->grab(QRect(0, 0, w, h)).toImage().convertToFormat(QImage::Format_RGB32);
    QImage expected(w, h, QImage::Format_RGB32);
    {
        QPainter painter(&expected);
        painter.drawImage(QPoint(0, 0), ViewOf(s.decoded));
    }
    if (shown.size() != expected.size() || shown != expected) vybench::Fatal(name + ": the canvas does not show the file");
}

// One program at a time: the windows find their program through a single
// instance. The subject is kept while the benchmarks of its size run.
std::unique_ptr<Subject> g_subject;

Subject& GetSubject(int w, int h)
{
    if (g_subject && g_subject->decoded.cols == w && g_subject->decoded.rows == h) return *g_subject;
    g_subject.reset();

    auto s = std::make_unique<Subject>();
    if (!s->folder.isValid()) vybench::Fatal("no temporary folder");
    cv::Mat picture(h, w, CV_8UC3);
    cv::RNG rng(0x9e3779b97f4a7c15ULL);
    rng.fill(picture, cv::RNG::UNIFORM, 0, 256);
    s->path = s->folder.filePath(QStringLiteral("frame.bmp"));
    if (!cv::imwrite(s->path.toStdString(), picture)) vybench::Fatal("cannot write " + s->path.toStdString());
    s->decoded = cv::imread(s->path.toStdString(), cv::IMREAD_UNCHANGED);

    s->app = vybench::StartWithPicture(s->path);
    s->form = s->app->MainForm->ImageForms[0];
    if (s->form->FileName != s->path) vybench::Fatal(CaseName("open", w, h) + ": the file did not open");
    // Until the window system has exposed the window, repaint() paints nothing.
    QApplication::processEvents();
    if (!s->form->windowHandle() || !s->form->windowHandle()->isExposed())
        vybench::Fatal(CaseName("open", w, h) + ": the window is not exposed");
    s->form->Canvas->repaint();
    Verify(CaseName("open", w, h), *s);
    g_subject = std::move(s);
    return *g_subject;
}

void BM_OpenAndFirstPaint(benchmark::State& state, int w, int h)
{
    Subject& s = GetSubject(w, h);
    for (auto _ : state) {
        s.form->ToolButton2Click();
        s.form->Canvas->repaint();
    }
    if (s.form->WorkingImage->GetWidth() != w) state.SkipWithError("the picture did not open");
}

void BM_Peer_ImreadDrawImage(benchmark::State& state, int w, int h)
{
    Subject& s = GetSubject(w, h);
    const std::string path = s.path.toStdString();
    QImage target(kViewWidth, kViewHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        const cv::Mat decoded = cv::imread(path, cv::IMREAD_UNCHANGED);
        QPainter painter(&target);
        painter.drawImage(QPoint(0, 0), ViewOf(decoded));
        benchmark::DoNotOptimize(target.constBits());
    }
}

void BM_RepaintZoom1(benchmark::State& state, int w, int h)
{
    Subject& s = GetSubject(w, h);
    for (auto _ : state) s.form->Canvas->repaint();
}

void BM_Peer_MemcpyDrawImage(benchmark::State& state, int w, int h)
{
    Subject& s = GetSubject(w, h);
    cv::Mat copy(s.decoded.size(), s.decoded.type());
    QImage target(kViewWidth, kViewHeight, QImage::Format_RGB32);
    const size_t bytes = s.decoded.total() * s.decoded.elemSize();
    for (auto _ : state) {
        std::memcpy(copy.data, s.decoded.data, bytes);
        QPainter painter(&target);
        painter.drawImage(QPoint(0, 0), ViewOf(copy));
        benchmark::DoNotOptimize(target.constBits());
    }
}

void Register(int w, int h)
{
    const std::string open = CaseName("OpenAndFirstPaint", w, h);
    const std::string repaint = CaseName("RepaintZoom1", w, h);
    benchmark::RegisterBenchmark((vybench::kOursPrefix + open).c_str(), BM_OpenAndFirstPaint, w, h)
        ->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((vybench::kPeerPrefix + open).c_str(), BM_Peer_ImreadDrawImage, w, h)
        ->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((vybench::kOursPrefix + repaint).c_str(), BM_RepaintZoom1, w, h)
        ->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((vybench::kPeerPrefix + repaint).c_str(), BM_Peer_MemcpyDrawImage, w, h)
        ->UseRealTime()->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv)
{
    vybench::MainOptions options;
    options.smoke_filter = vybench::SmokeFilter({"OpenAndFirstPaint/400x300", "RepaintZoom1/400x300"});
    return vybench::RunHeadlessMain(
        argc, argv, options,
        [] {
            Register(4000, 3000);
            Register(400, 300);
        },
        [] { g_subject.reset(); });
}
