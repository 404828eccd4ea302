/*
 * Creates the program's windows, owns them and makes them reachable from anywhere through one
 * registered instance. The constructor registers the object, CreateWindows builds each window
 * through Make, which also records it in created_, and the destructor walks that list backwards. A
 * UtilityApp has to exist before code calls App(), which aborts otherwise.
 */
#include "UtilityApp.h"

#include "Aboutform.h"
#include "Blob_form.h"
#include "Bloblist.h"
#include "Calibration_form.h"
#include "FileChooser.h"
#include "Function_form.h"
#include "Gauge_form.h"
#include "Gsetting_form.h"
#include "Image_form.h"
#include "Main.h"
#include "Ocr_form.h"
#include "Tm_form.h"

#include <QDir>

#include <cstdlib>

namespace {
UtilityApp* g_instance = nullptr;
}

UtilityApp::UtilityApp()
    : tempDir_(QDir::tempPath() + QStringLiteral("/Veyra_Utility-XXXXXX")),
      fileChooser_(std::make_unique<QFileDialogChooser>())
{
    g_instance = this;
}

UtilityApp::~UtilityApp()
{
    // created_ holds owning raw pointers, so a window deleted elsewhere would be deleted twice
    // here.
    for (auto it = created_.rbegin(); it != created_.rend(); ++it) delete *it;
    created_.clear();
    // Cleared only after the windows are gone, so their destructors can still call App(). The
    // temporary folder outlives them too, as members are destroyed after this body.
    if (g_instance == this) g_instance = nullptr;
}

UtilityApp* UtilityApp::Instance() noexcept { return g_instance; }

UtilityApp& App()
{
    if (g_instance == nullptr) std::abort();  // a window outside the program
    return *g_instance;
}

template <class Window> Window* UtilityApp::Make(const char* name)
{
    auto* window = new Window();
    window->setObjectName(QString::fromLatin1(name));
    created_.push_back(window);
    return window;
}

// Needed because this window is constructed with an argument; it must stand before CreateWindows,
// whose use would otherwise instantiate the general template.
template <> TImageForm* UtilityApp::Make<TImageForm>(const char* name)
{
    auto* window = new TImageForm(-1);
    window->setObjectName(QString::fromLatin1(name));
    created_.push_back(window);
    return window;
}

void UtilityApp::CreateWindows()
{
    // A second call does nothing. Each pointer is set only after its window's constructor returns,
    // so during construction that window and later ones still read as null.
    if (MainForm != nullptr) return;
    MainForm = Make<TMainForm>("MainForm");
    ImageForm = Make<TImageForm>("ImageForm");
    FunctionForm = Make<TFunctionForm>("FunctionForm");
    BlobForm = Make<TBlobForm>("BlobForm");
    CalibrationForm = Make<TCalibrationForm>("CalibrationForm");
    TMForm = Make<TTMForm>("TMForm");
    OCRForm = Make<TOCRForm>("OCRForm");
    GaugeForm = Make<TGaugeForm>("GaugeForm");
    GSettingForm = Make<TGSettingForm>("GSettingForm");
    BlobListForm = Make<TBlobListForm>("BlobListForm");
    About_Form = Make<TAbout_Form>("About_Form");
}

void UtilityApp::Start()
{
    CreateWindows();
    MainForm->showMaximized();
    MainForm->FormShow();
}

QString UtilityApp::TempFolder() const { return tempDir_.isValid() ? tempDir_.path() : QString(); }

QString UtilityApp::ResultPicturePath(const QString& name) const
{
    return tempDir_.isValid() ? tempDir_.filePath(name) : QString();
}

IFileChooser& UtilityApp::FileChooser() { return *fileChooser_; }

std::unique_ptr<IFileChooser> UtilityApp::SetFileChooser(std::unique_ptr<IFileChooser> chooser)
{
    // Keeps fileChooser_ non-null, which FileChooser() relies on when it dereferences it.
    if (!chooser) chooser = std::make_unique<QFileDialogChooser>();
    std::swap(chooser, fileChooser_);
    return chooser;
}
