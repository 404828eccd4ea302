#pragma once
// The main window: the maximised frame of the program. It keeps the registry
// of up to 20 image windows, opens new ones, switches between the six tool
// windows, lists the open image windows in the quick-select list and
// refills the image-window choosers of the tool windows.

#include <QMainWindow>
#include <QPoint>

class ImageChooser;
class QAction;
class QLabel;
class QListWidget;
class QMenu;
class QToolButton;
class TImageForm;

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
    // Deletes the image windows of the registry.
    ~TMainForm() override;

    // ---- fields
    // 0 none, 1 basic processing, 2 calibration, 3 template matching,
    // 4 blob analysis, 5 OCR, 6 gauge.
    int ToolCode = 0;
    // Filled from the lowest free slot; a filled slot never becomes null.
    TImageForm* ImageForms[20] = {};
    int NextSlot = 0;     // chosen by the last request; 20 when none was free
    int OpenCount = 0;
    int HighestSlot = 0;  // the highest slot ever filled

    // ---- controls
    QListWidget* ListBox;
    QToolButton* ToolButton_AddImageForm;
    QToolButton* ToolButton_SwitchForm;
    QToolButton* Button_About;
    QLabel* StatusPanel;
    QMenu* Menu_BP;
    QAction* Menu_BP_ImageInfo;
    QAction* Menu_BP_Morphology;
    QAction* Menu_BP_Threshold;
    QAction* Menu_BP_Filter;
    QAction* Menu_BP_RotationResize;
    QAction* Menu_Calib;
    QAction* Menu_TM;
    QAction* Menu_Blob;
    QAction* Menu_OCR;
    QAction* Menu_Gauge;
    QAction* Menu_Information;

    // ---- handlers
    void FormShow();
    void ToolButton_AddImageFormClick();
    void ToolButton_SwitchFormClick();
    void Menu_BP_ImageInfoClick();
    void Menu_BP_MorphologyClick();
    void Menu_BP_ThresholdClick();
    void Menu_BP_FilterClick();
    void Menu_BP_RotationResizeClick();
    void Menu_CalibClick();
    void Menu_TMClick();
    void Menu_BlobClick();
    void Menu_OCRClick();
    void Menu_GaugeClick();
    void ListBoxClick();
    void Button_AboutClick();

    // ---- operations used by the image windows
    // Refills one chooser: lists the open windows (only those with a file
    // when `loadedOnly`, never the window of `excludeSlot`), chooses the one
    // that was chosen before when it is listed again (by caption, or by
    // window number when `byNumber`), and calls the chooser's handler once
    // with `sender`.
    void FillImageFormCombo(QObject* sender, ImageChooser* box, bool byNumber, bool loadedOnly,
                            int excludeSlot = -2);
    // The open window of `slot`, or null when the slot is out of range,
    // empty or holds a closed window.
    TImageForm* OpenForm(int slot) const;
    void FillQuickSelectList();

    // Where an image window of `slot` is wanted: (550 + 40 slot, 250 + 40
    // slot); PlaceWindow keeps it inside the screen.
    static QPoint ImageFormPosition(int slot);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Sets ToolCode and runs the tool switch.
    void SwitchTool(int code);
    // Switches to the basic-processing window and shows its `page`.
    void SelectPage(int page);
};
