// Filling the blob list (TBlobForm::FillBlobList), headless: the records of
// an analysis of many small blobs (black, so without grey centres) formatted
// into the list window's emptied grid.
//
// Peer: a bare QTableWidget of the same 10 columns, shown like the list,
// emptied and filled with the same strings, made beforehand.
//
// Cases: 10000 blobs (the target) and 100 blobs (for the smoke run).

#include "bench_common.h"
#include "utility_bench.h"

#include "Blob_form.h"
#include "Bloblist.h"
#include "ImageChooser.h"
#include "Image_form.h"
#include "Main.h"
#include "ResultGrid.h"
#include "UtilityApp.h"

#include <QApplication>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string CaseName(int blobs) { return "FillBlobList/" + std::to_string(blobs); }

struct Subject {
    int blobs = 0;
    QTemporaryDir folder;
    std::unique_ptr<UtilityApp> app;
    std::vector<QString> texts;  // the list's cells, row by row
    std::unique_ptr<QTableWidget> peer;
};

std::unique_ptr<Subject> g_subject;

Subject& GetSubject(int blobs)
{
    if (g_subject && g_subject->blobs == blobs) return *g_subject;
    g_subject.reset();
    auto s = std::make_unique<Subject>();
    s->blobs = blobs;
    if (!s->folder.isValid()) vybench::Fatal("no temporary folder");

    // Black L-shaped blobs of three pixels, 4 pixels apart, on white: their
    // box centres are halves, their gravity centres thirds.
    const int side = static_cast<int>(std::lround(std::sqrt(static_cast<double>(blobs))));
    if (side * side != blobs) vybench::Fatal("the blob count must be a square");
    cv::Mat picture(4 * side, 4 * side, CV_8UC1, cv::Scalar(255));
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            picture.at<uchar>(4 * y + 1, 4 * x + 1) = 0;
            picture.at<uchar>(4 * y + 1, 4 * x + 2) = 0;
            picture.at<uchar>(4 * y + 2, 4 * x + 1) = 0;
        }
    const QString path = s->folder.filePath(QStringLiteral("blobs.png"));
    if (!cv::imwrite(path.toStdString(), picture)) vybench::Fatal("cannot write " + path.toStdString());

    s->app = vybench::StartWithPicture(path);
    s->app->MainForm->Menu_BlobClick();
    TBlobForm* blob = s->app->BlobForm;
    vybench::ChooseSlot(blob->ComboBox_Source, 0);
    vybench::ChooseSlot(blob->ComboBox_Show, 0);
    blob->Button_BlobA->click();
    const ResultGrid* grid = s->app->BlobListForm->BlobList;
    if (grid->rowCount() != blobs) vybench::Fatal(CaseName(blobs) + ": the analysis did not list every blob");
    for (int r = 0; r < grid->rowCount(); ++r)
        for (int c = 0; c < grid->columnCount(); ++c) s->texts.push_back(grid->Text(r, c));

    s->peer = std::make_unique<QTableWidget>(0, grid->columnCount());
    s->peer->resize(s->app->BlobListForm->BlobList->size());
    s->peer->show();
    g_subject = std::move(s);
    return *g_subject;
}

void BM_FillBlobList(benchmark::State& state, int blobs)
{
    Subject& s = GetSubject(blobs);
    ResultGrid* grid = s.app->BlobListForm->BlobList;
    // Every fill starts from an empty list, as after a new analysis.
    for (auto _ : state) {
        grid->setRowCount(0);
        s.app->BlobForm->FillBlobList();
    }
    if (grid->rowCount() != blobs || grid->Text(blobs - 1, 2) != s.texts[s.texts.size() - 8])
        state.SkipWithError("the list does not hold the analysis");
}

void BM_Peer_BareTable(benchmark::State& state, int blobs)
{
    Subject& s = GetSubject(blobs);
    QTableWidget& table = *s.peer;
    const int columns = table.columnCount();
    for (auto _ : state) {
        table.setRowCount(0);
        table.setRowCount(blobs);
        size_t i = 0;
        for (int r = 0; r < blobs; ++r)
            for (int c = 0; c < columns; ++c) table.setItem(r, c, new QTableWidgetItem(s.texts[i++]));
    }
}

void Register(int blobs)
{
    const std::string name = CaseName(blobs);
    benchmark::RegisterBenchmark((vybench::kOursPrefix + name).c_str(), BM_FillBlobList, blobs)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((vybench::kPeerPrefix + name).c_str(), BM_Peer_BareTable, blobs)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv)
{
    vybench::MainOptions options;
    options.smoke_filter = vybench::SmokeFilter({"FillBlobList/100"});
    return vybench::RunHeadlessMain(
        argc, argv, options,
        [] {
            Register(10000);
            Register(100);
        },
        [] { g_subject.reset(); });
}
