#pragma once
// The program's windows and what they share: the 11 window pointers under
// their global names, the file chooser, and a private temporary folder for
// the result pictures that the tools write (removed when the object goes).
//
// One UtilityApp exists while the program (or a test) runs; the windows
// reach it through App().

#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <vector>

class QWidget;
class IFileChooser;
class TMainForm;
class TImageForm;
class TFunctionForm;
class TBlobForm;
class TCalibrationForm;
class TTMForm;
class TOCRForm;
class TGaugeForm;
class TGSettingForm;
class TBlobListForm;
class TAbout_Form;

class UtilityApp {
public:
    UtilityApp();
    // Destroys the windows in reverse order of creation, then the folder.
    ~UtilityApp();
    UtilityApp(const UtilityApp&) = delete;
    UtilityApp& operator=(const UtilityApp&) = delete;

    static UtilityApp* Instance() noexcept;

    // Creates the 11 windows in order, each stored under its global name.
    void CreateWindows();
    // CreateWindows, then the main window maximised and its FormShow run
    // once (which opens "Image Form No. 0").
    void Start();

    TMainForm* MainForm = nullptr;
    TImageForm* ImageForm = nullptr;  // hidden, never registered, never used
    TFunctionForm* FunctionForm = nullptr;
    TBlobForm* BlobForm = nullptr;
    TCalibrationForm* CalibrationForm = nullptr;
    TTMForm* TMForm = nullptr;
    TOCRForm* OCRForm = nullptr;
    TGaugeForm* GaugeForm = nullptr;
    TGSettingForm* GSettingForm = nullptr;
    TBlobListForm* BlobListForm = nullptr;
    TAbout_Form* About_Form = nullptr;

    // The windows in the order they were created.
    const std::vector<QWidget*>& Windows() const { return created_; }

    // The folder "Veyra_Utility-XXXXXX" under QDir::tempPath(); empty when
    // it could not be made.
    QString TempFolder() const;
    // `name` (for example "Blob.bmp") inside that folder.
    QString ResultPicturePath(const QString& name) const;

    IFileChooser& FileChooser();
    // Installs `chooser` and returns the previous one; null restores the
    // QFileDialog chooser.
    std::unique_ptr<IFileChooser> SetFileChooser(std::unique_ptr<IFileChooser> chooser);

private:
    template <class Window> Window* Make(const char* name);

    QTemporaryDir tempDir_;
    std::unique_ptr<IFileChooser> fileChooser_;
    std::vector<QWidget*> created_;
};

// The running program's UtilityApp.
UtilityApp& App();
