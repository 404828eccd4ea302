// One drag step of a line gauge in the operator's program, headless
// (offscreen platform).
//
// DragStep: TImageForm::HoverOrDragGauge on a line gauge being dragged: its
// Drag, its Measure on the committed picture, the settings page, the tree
// node, the group caption, the result texts and the position fields, and the
// repaint request of the gauge layer. The gauge has the settings window's
// defaults (centre (170, 170), length 160, tolerance 8, sample step 5,
// threshold 20, min amplitude 10, choice CLOSEST); the step moves it by one
// pixel, back and forth.
//
// Peer: a bare qLineGauge::Measure of a gauge with the same settings on the
// same picture.
//
// Picture: 1024 x 768 grey, dark above row 172 and light from there down,
// with a little noise, so that both sides find the same edge.

#include "bench_common.h"
#include "utility_bench.h"

#include "Gauge_form.h"
#include "ImageChooser.h"
#include "Image_form.h"
#include "Main.h"
#include "UtilityApp.h"
#include "qLineGauge.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <memory>
#include <string>

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int kLineSlot = 5;  // the first line gauge of an image window

// The running program with the picture open in window 0, chosen as the
// gauge source, and one line gauge made with "New".
struct Subject {
    QTemporaryDir folder;
    std::unique_ptr<UtilityApp> app;
    TImageForm* form = nullptr;
    qLineGauge* gauge = nullptr;
};

std::unique_ptr<Subject> g_subject;

Subject& GetSubject()
{
    if (g_subject) return *g_subject;
    auto s = std::make_unique<Subject>();
    if (!s->folder.isValid()) vybench::Fatal("no temporary folder");
    cv::Mat picture(kHeight, kWidth, CV_8UC1, cv::Scalar(40));
    picture.rowRange(172, kHeight).setTo(200);
    cv::Mat noise(kHeight, kWidth, CV_8UC1);
    cv::RNG rng(20110926);
    rng.fill(noise, cv::RNG::UNIFORM, 0, 6);
    picture += noise;
    const QString path = s->folder.filePath(QStringLiteral("edge.png"));
    if (!cv::imwrite(path.toStdString(), picture)) vybench::Fatal("cannot write " + path.toStdString());

    s->app = vybench::StartWithPicture(path);
    s->form = s->app->MainForm->ImageForms[0];
    if (s->form->FileName != path) vybench::Fatal("the picture did not open");
    s->app->MainForm->Menu_GaugeClick();
    TGaugeForm* gauges = s->app->GaugeForm;
    vybench::ChooseSlot(gauges->ComboBox_Source, 0);
    if (gauges->SourceIndex != 0) vybench::Fatal("the window is not the gauge source");
    gauges->ComboBox_GaugeType->setCurrentIndex(1);
    gauges->Button_NewGauge->click();
    s->gauge = dynamic_cast<qLineGauge*>(s->form->Gauges[kLineSlot]);
    if (s->gauge == nullptr) vybench::Fatal("no line gauge was made");

    // Hover the centre handle and press: the gauge is dragged from here on.
    s->form->HoverOrDragGauge(170, 170);
    if (!s->form->GaugeHit || s->form->SelectedGaugeKind != 1024) vybench::Fatal("the line gauge is not hit");
    s->form->Gauge_PaintMouseDown(Btn::Left, Qt::NoModifier, 170, 170);
    if (!s->form->GaugeDragging) vybench::Fatal("the line gauge is not dragged");
    QApplication::processEvents();
    g_subject = std::move(s);
    return *g_subject;
}

void BM_DragStep(benchmark::State& state)
{
    Subject& s = GetSubject();
    int x = 170;
    for (auto _ : state) {
        x = x == 170 ? 171 : 170;
        s.form->HoverOrDragGauge(x, 170);
    }
    // The step really measured and wrote its result.
    const double shown = s.app->GaugeForm->LineResult_CY->text().toDouble();
    if (!(std::fabs(shown - 171.5) <= 1.0)) state.SkipWithError("the dragged gauge did not find the edge");
    QApplication::processEvents();  // the repaints the steps asked for
}

void BM_Peer_Measure(benchmark::State& state)
{
    Subject& s = GetSubject();
    qLineGauge peer(*s.gauge);
    qCImage* picture = s.form->CommittedImage;
    for (auto _ : state) {
        peer.Measure(picture);
        benchmark::DoNotOptimize(peer.GetMeasuredLine());
    }
    if (!(std::fabs(peer.GetMeasuredLine().y - 171.5f) <= 1.0f)) state.SkipWithError("the bare gauge missed the edge");
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string name = "LineGaugeDragStep/1024x768";
    vybench::MainOptions options;
    options.smoke_filter = vybench::SmokeFilter({name});
    return vybench::RunHeadlessMain(
        argc, argv, options,
        [&name] {
            benchmark::RegisterBenchmark((vybench::kOursPrefix + name).c_str(), BM_DragStep)
                ->UseRealTime()->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark((vybench::kPeerPrefix + name).c_str(), BM_Peer_Measure)
                ->UseRealTime()->Unit(benchmark::kMicrosecond);
        },
        [] { g_subject.reset(); });
}
