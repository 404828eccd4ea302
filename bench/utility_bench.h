#pragma once
// Pieces shared by the benchmarks of the operator's program: a file-chooser
// double, the program started with one picture open, the operator's choice
// in an image-window chooser, and the headless main routine.

#include "bench_common.h"

#include "FileChooser.h"
#include "ImageChooser.h"
#include "Image_form.h"
#include "Main.h"
#include "UtilityApp.h"

#include <QApplication>
#include <QComboBox>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace vybench {

// Answers every open dialog with `path` and cancels every save dialog.
class FixedChooser : public IFileChooser {
public:
    QString path;
    QString OpenFileName(QWidget*, const QString&) override { return path; }
    QString SaveFileName(QWidget*, const QString&, const QString&) override { return {}; }
};

// The program started with `path` opened in "Image Form No. 0" through its
// open command.
inline std::unique_ptr<UtilityApp> StartWithPicture(const QString& path)
{
    auto app = std::make_unique<UtilityApp>();
    auto chooser = std::make_unique<FixedChooser>();
    chooser->path = path;
    app->SetFileChooser(std::move(chooser));
    app->Start();
    app->MainForm->ImageForms[0]->ToolButton2Click();
    return app;
}

// The operator chooses the entry of the window in `slot`; fatal when the
// chooser does not list it.
inline void ChooseSlot(ImageChooser* chooser, int slot)
{
    QComboBox* box = chooser->Box();
    const int index = box->findData(slot);
    if (index < 0) Fatal(chooser->objectName().toStdString() + " does not list slot " + std::to_string(slot));
    box->setCurrentIndex(index);
    emit box->activated(index);
}

// main() of a benchmark of the program: a QApplication on the offscreen
// platform (unless QT_QPA_PLATFORM names another), then `registerCases`,
// RunBenchmarkMain, and `teardown`, which must free the program's windows
// before the application object goes.
inline int RunHeadlessMain(int argc, char** argv, const MainOptions& options,
                           const std::function<void()>& registerCases, const std::function<void()>& teardown)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    registerCases();
    const int status = RunBenchmarkMain(argc, argv, options);
    teardown();
    return status;
}

}  // namespace vybench
