// The refill of every image-window chooser of the tool windows
// (TImageForm::ComboBoxHandle), headless, with three image windows of colour
// pictures and every chooser set: the sources on window A, the template and
// ground choosers on B, the destination and show choosers on C. A refill
// that keeps every choice redraws the ten thumbnails and nothing else.
//
// Peer: twelve cv::resize(INTER_AREA) of one such picture to thumbnail size
// (150 pixels across), the work of one thumbnail per chooser.
//
// Cases: 2000x1500 (the target) and 200x150 (for the smoke run).

#include "bench_common.h"
#include "utility_bench.h"

#include "Blob_form.h"
#include "Calibration_form.h"
#include "FileChooser.h"
#include "Function_form.h"
#include "Gauge_form.h"
#include "ImageChooser.h"
#include "Image_form.h"
#include "Main.h"
#include "Ocr_form.h"
#include "Tm_form.h"
#include "UtilityApp.h"

#include <QApplication>
#include <QTemporaryDir>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Hands out the paths in order, one per open dialog, so that successive windows get different
// pictures. Once the queue is empty it returns an empty name.
class QueueChooser : public IFileChooser {
public:
    std::vector<QString> paths;
    QString OpenFileName(QWidget*, const QString&) override
    {
        if (paths.empty()) return {};
        QString p = paths.front();
        paths.erase(paths.begin());
        return p;
    }
    QString SaveFileName(QWidget*, const QString&, const QString&) override { return {}; }
};

// Both benchmarks and the smoke filter depend on this form, for example "ComboBoxHandle/200x150".
std::string CaseName(int w, int h) { return "ComboBoxHandle/" + std::to_string(w) + "x" + std::to_string(h); }

// Member order matters: members are destroyed in reverse, so the program goes before the temporary
// folder with its files. The window and chooser pointers do not own anything and are valid only
// while app lives.
struct Subject {
    QTemporaryDir folder;
    cv::Mat picture;  // window A's picture
    std::unique_ptr<UtilityApp> app;
    TImageForm* windows[3] = {};
    std::vector<std::pair<ImageChooser*, int>> choices;  // every chooser and its slot
};

// Holds one size at a time. It must be emptied before the QApplication ends, which the teardown in
// main does.
std::unique_ptr<Subject> g_subject;

void VerifyChoices(const Subject& s, const std::string& name)
{
    for (const auto& [chooser, slot] : s.choices)
        if (chooser->Slot() != slot) vybench::Fatal(name + ": " + chooser->objectName().toStdString() + " lost its choice");
}

// Returns the current subject if its picture has the requested size. Otherwise it frees the old
// program first and builds a new one, so references from an earlier call with another size become
// invalid.
Subject& GetSubject(int w, int h)
{
    if (g_subject && g_subject->picture.cols == w && g_subject->picture.rows == h) return *g_subject;
    g_subject.reset();
    auto s = std::make_unique<Subject>();
    if (!s->folder.isValid()) vybench::Fatal("no temporary folder");

    auto chooser = std::make_unique<QueueChooser>();
    // One generator runs through all three pictures: they differ from each other but repeat from
    // run to run.
    cv::RNG rng(0x51ed);
    for (int i = 0; i < 3; ++i) {
        cv::Mat picture(h, w, CV_8UC3);
        rng.fill(picture, cv::RNG::UNIFORM, 0, 256);
        const QString path = s->folder.filePath(QStringLiteral("window%1.bmp").arg(i));
        if (!cv::imwrite(path.toStdString(), picture)) vybench::Fatal("cannot write " + path.toStdString());
        chooser->paths.push_back(path);
        // This shares the pixels instead of copying them, which works because picture is a new Mat
        // in each pass.
        if (i == 0) s->picture = picture;
    }
    s->app = std::make_unique<UtilityApp>();
    // Ownership moves to the program here, so the queue has to be complete by now.
    s->app->SetFileChooser(std::move(chooser));
    s->app->Start();
    TMainForm* main = s->app->MainForm;
    // Two more windows join the one the program starts with, giving the slots 0 to 2 used below.
    main->ToolButton_AddImageFormClick();
    main->ToolButton_AddImageFormClick();
    for (int i = 0; i < 3; ++i) {
        s->windows[i] = main->ImageForms[i];
        // Opened in slot order, so window i takes path i from the queue.
        s->windows[i]->ToolButton2Click();
        if (s->windows[i]->FileName.isEmpty()) vybench::Fatal("window " + std::to_string(i) + " has no picture");
    }
    UtilityApp& a = *s->app;
    // Twelve choosers: six on slot 0, two on slot 1 and four on slot 2.
    s->choices = {{a.CalibrationForm->ComboBox_Source, 0}, {a.CalibrationForm->ComboBox_Ground, 1},
                  {a.CalibrationForm->ComboBox_Dest, 2},   {a.TMForm->ComboBox_Source, 0},
                  {a.TMForm->ComboBox_Template, 1},        {a.TMForm->ComboBox_Dest, 2},
                  {a.BlobForm->ComboBox_Source, 0},        {a.BlobForm->ComboBox_Show, 2},
                  {a.OCRForm->ComboBox_Source, 0},         {a.GaugeForm->ComboBox_Source, 0},
                  {a.FunctionForm->ComboBox_Source, 0},    {a.FunctionForm->ComboBox_Dest, 2}};
    for (const auto& [c, slot] : s->choices) vybench::ChooseSlot(c, slot);
    // Checked after all choices are made, so a choice undone by a later one is caught as well.
    VerifyChoices(*s, CaseName(w, h));
    g_subject = std::move(s);
    return *g_subject;
}

void BM_ComboBoxHandle(benchmark::State& state, int w, int h)
{
    Subject& s = GetSubject(w, h);
    TImageForm* a = s.windows[0];
    for (auto _ : state) a->ComboBoxHandle(a);
    // Outside the timed loop: a refill that dropped a choice would have done different work, so
    // its time must not count.
    VerifyChoices(s, CaseName(w, h));
}

void BM_Peer_TwelveResizes(benchmark::State& state, int w, int h)
{
    Subject& s = GetSubject(w, h);
    // Keeps the aspect ratio and truncates: 150 * 1500 / 2000 = 112.5 gives 112 rows, and 200x150
    // gives the same.
    const cv::Size thumb(150, static_cast<int>(150.0 * h / w));
    // Allocated by the first resize and reused by the rest, as the size never changes.
    cv::Mat out;
    for (auto _ : state) {
        for (int i = 0; i < 12; ++i) {
            cv::resize(s.picture, out, thumb, 0.0, 0.0, cv::INTER_AREA);
            benchmark::DoNotOptimize(out.data);
        }
    }
}

// Ours and the peer share the name after the prefix, which makes them a pair.
void Register(int w, int h)
{
    const std::string name = CaseName(w, h);
    benchmark::RegisterBenchmark((vybench::kOursPrefix + name).c_str(), BM_ComboBoxHandle, w, h)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((vybench::kPeerPrefix + name).c_str(), BM_Peer_TwelveResizes, w, h)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv)
{
    vybench::MainOptions options;
    options.smoke_filter = vybench::SmokeFilter({"ComboBoxHandle/200x150"});
    return vybench::RunHeadlessMain(
        argc, argv, options,
        [] {
            // Both cases of one size are registered together, so running them in this order builds
            // the program once per size.
            Register(2000, 1500);
            Register(200, 150);
        },
        [] { g_subject.reset(); });
}
