/*
 * Builds the main window, keeps the registry of image windows and switches between the tool
 * windows. The registry is ImageForms with twenty slots: a slot is free when it is null or when
 * its window has FormNumber -1, since a closed window stays there until the slot is reused.
 * HighestSlot and OpenCount bound the loops that list the open windows for the tool windows'
 * choosers and the quick-select list. The tool menu entries and buttons end in SwitchTool, which
 * stores ToolCode and lets ToolButton_SwitchFormClick show that tool and close the others. The
 * Basic Processing entries also pick a page of the function window afterwards.
 */
#include "Main.h"

#include "Aboutform.h"
#include "Blob_form.h"
#include "Calibration_form.h"
#include "Function_form.h"
#include "Gauge_form.h"
#include "Image_form.h"
#include "ImageChooser.h"
#include "MessageBoxSink.h"
#include "Ocr_form.h"
#include "Tm_form.h"
#include "UtilityApp.h"
#include "WindowPlacement.h"
#include "qCImage.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The parent owns the button and also supplies the style for its icon, so it must not be null. A
// null hint leaves the button without a tool tip. Name and hint are read as Latin-1, so other
// characters would come out wrong.
QToolButton* MakeButton(QWidget* parent, const char* name, const char* hint, QStyle::StandardPixmap icon)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    if (hint != nullptr) button->setToolTip(QString::fromLatin1(hint));
    button->setIcon(parent->style()->standardIcon(icon));
    button->setIconSize(QSize(24, 24));
    return button;
}

QAction* MakeAction(QObject* parent, const char* name, const char* text)
{
    auto* action = new QAction(QString::fromLatin1(text), parent);
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

}  // namespace

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Veyra Utility"));
    QPalette grey = palette();
    grey.setColor(QPalette::Window, QColor(128, 128, 128));
    // Child widgets inherit this palette; the image windows are created without a parent, so it
    // does not reach them.
    setPalette(grey);
    setAutoFillBackground(true);

    // Main menu: the basic-processing entries in a menu, the other tools
    // directly on the bar.
    Menu_BP = menuBar()->addMenu(QStringLiteral("Basic Processing"));
    Menu_BP->setObjectName(QStringLiteral("Menu_BP"));
    Menu_BP_ImageInfo = MakeAction(this, "Menu_BP_ImageInfo", "Image Info.");
    Menu_BP_Morphology = MakeAction(this, "Menu_BP_Morphology", "Morphology");
    Menu_BP_Threshold = MakeAction(this, "Menu_BP_Threshold", "Threshold");
    Menu_BP_Filter = MakeAction(this, "Menu_BP_Filter", "Filter");
    Menu_BP_RotationResize = MakeAction(this, "Menu_BP_RotationResize", "Rotation/Resize");
    // addActions does not take ownership. The actions belong to this window, which is their
    // parent, and live as long as it does.
    Menu_BP->addActions({Menu_BP_ImageInfo, Menu_BP_Morphology, Menu_BP_Threshold, Menu_BP_Filter,
                         Menu_BP_RotationResize});
    Menu_Calib = MakeAction(this, "Menu_Calib", "Calibration");
    Menu_TM = MakeAction(this, "Menu_TM", "Template Matching");
    Menu_Blob = MakeAction(this, "Menu_Blob", "Blob Analysis");
    Menu_OCR = MakeAction(this, "Menu_OCR", "OCR");
    Menu_Gauge = MakeAction(this, "Menu_Gauge", "Gauge/Measure");
    Menu_Information = MakeAction(this, "Menu_Information", "Information");
    menuBar()->addActions({Menu_Calib, Menu_TM, Menu_Blob, Menu_OCR, Menu_Gauge, Menu_Information});

    connect(Menu_BP_ImageInfo, &QAction::triggered, this, [this] { Menu_BP_ImageInfoClick(); });
    connect(Menu_BP_Morphology, &QAction::triggered, this, [this] { Menu_BP_MorphologyClick(); });
    connect(Menu_BP_Threshold, &QAction::triggered, this, [this] { Menu_BP_ThresholdClick(); });
    connect(Menu_BP_Filter, &QAction::triggered, this, [this] { Menu_BP_FilterClick(); });
    connect(Menu_BP_RotationResize, &QAction::triggered, this, [this] { Menu_BP_RotationResizeClick(); });
    connect(Menu_Calib, &QAction::triggered, this, [this] { Menu_CalibClick(); });
    connect(Menu_TM, &QAction::triggered, this, [this] { Menu_TMClick(); });
    connect(Menu_Blob, &QAction::triggered, this, [this] { Menu_BlobClick(); });
    connect(Menu_OCR, &QAction::triggered, this, [this] { Menu_OCRClick(); });
    connect(Menu_Gauge, &QAction::triggered, this, [this] { Menu_GaugeClick(); });

    // Tool bar: one button per tool, separated, then the about button.
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("ToolBar1"));
    bar->setMovable(false);
    bar->setFloatable(false);
    addToolBar(Qt::TopToolBarArea, bar);
    struct Tool {
        const char* name;
        const char* hint;
        QStyle::StandardPixmap icon;
        void (TMainForm::*handler)();
    };
    // The buttons run the same handlers as the menu, so both ways into a tool behave alike. The
    // first button shares the Image Info. handler and therefore opens the function window on page
    // 0.
    const Tool tools[] = {
        {"ToolButton_BasicProcessing", "Basic Processing", QStyle::SP_FileDialogDetailedView,
         &TMainForm::Menu_BP_ImageInfoClick},
        {"ToolButton_Calibration", "Calibration", QStyle::SP_FileDialogListView, &TMainForm::Menu_CalibClick},
        {"ToolButton_TemplateMatching", "Template Matching", QStyle::SP_FileDialogContentsView,
         &TMainForm::Menu_TMClick},
        {"ToolButton_BlobAnalysis", "Blob Analysis", QStyle::SP_DriveCDIcon, &TMainForm::Menu_BlobClick},
        {"ToolButton_OCR", "Optical Character Recognition", QStyle::SP_FileIcon, &TMainForm::Menu_OCRClick},
        {"ToolButton_Gauge", "Gauge/Measure", QStyle::SP_ToolBarHorizontalExtensionButton,
         &TMainForm::Menu_GaugeClick},
    };
    for (const Tool& tool : tools) {
        QToolButton* button = MakeButton(bar, tool.name, tool.hint, tool.icon);
        // The member pointer is copied into the lambda. A reference to the table entry would
        // dangle, because the table is local and gone by the time a button is clicked.
        const auto handler = tool.handler;
        connect(button, &QToolButton::clicked, this, [this, handler] { (this->*handler)(); });
        bar->addWidget(button);
        bar->addSeparator();
    }
    Button_About = MakeButton(bar, "Button_About", nullptr, QStyle::SP_MessageBoxInformation);
    connect(Button_About, &QToolButton::clicked, this, [this] { Button_AboutClick(); });
    bar->addWidget(Button_About);

    // Client area: the new-window button and the quick-select list.
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("ClientArea"));
    auto* column = new QVBoxLayout(central);
    ToolButton_AddImageForm =
        MakeButton(central, "ToolButton_AddImageForm", "Create new Image Form", QStyle::SP_FileDialogNewFolder);
    ToolButton_AddImageForm->setIconSize(QSize(32, 32));
    connect(ToolButton_AddImageForm, &QToolButton::clicked, this, [this] { ToolButton_AddImageFormClick(); });
    // The keyboard's way to a new image window.
    ToolButton_AddImageForm->setShortcut(QKeySequence::New);
    column->addWidget(ToolButton_AddImageForm);
    auto* listLabel = new QLabel(QStringLiteral("Image Form Quick Select List:"), central);
    listLabel->setObjectName(QStringLiteral("Label1"));
    column->addWidget(listLabel);
    ListBox = new QListWidget(central);
    ListBox->setObjectName(QStringLiteral("ListBox"));
    ListBox->setFixedSize(180, 320);
    // itemClicked comes only from the user's click, so refilling the list does not raise a window,
    // and clicking the row that is already current raises its window again.
    connect(ListBox, &QListWidget::itemClicked, this, [this] { ListBoxClick(); });
    column->addWidget(ListBox);
    ToolButton_SwitchForm = MakeButton(central, "ToolButton_SwitchForm", nullptr, QStyle::SP_BrowserReload);
    // The button stays hidden; SwitchTool calls its handler directly after setting ToolCode.
    ToolButton_SwitchForm->hide();
    connect(ToolButton_SwitchForm, &QToolButton::clicked, this, [this] { ToolButton_SwitchFormClick(); });
    column->addStretch(1);
    setCentralWidget(central);

    StatusPanel = new QLabel(QStringLiteral("v 1.0.0 Last update 2011/9/26"), this);
    StatusPanel->setObjectName(QStringLiteral("Panel0"));
    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    statusBar()->addWidget(StatusPanel, 1);
}

// The image windows have no Qt parent, so nothing else deletes them when this window goes. Closed
// windows still waiting in their slots are deleted here too, and empty slots pass through
// harmlessly.
TMainForm::~TMainForm()
{
    for (TImageForm*& form : ImageForms) {
        delete form;
        form = nullptr;
    }
}

// Image windows are top-level windows of their own and may still be open, so closing this one has
// to ask the application to quit explicitly.
void TMainForm::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    qApp->quit();
}

// -------------------------------------------------------------- registry

QPoint TMainForm::ImageFormPosition(int slot) { return QPoint(550 + 40 * slot, 250 + 40 * slot); }

// Starts the session with one image window. Each further call would take another slot.
void TMainForm::FormShow() { ToolButton_AddImageFormClick(); }

// Takes the lowest free slot: with 0 and 1 open and 2 closed, the new window goes into 2, even if
// 3 is open. NextSlot 20 means that no slot is free, and then nothing is created.
void TMainForm::ToolButton_AddImageFormClick()
{
    NextSlot = 20;
    for (int i = 0; i < 20; ++i) {
        if (ImageForms[i] == nullptr || ImageForms[i]->FormNumber == -1) {
            NextSlot = i;
            break;
        }
    }
    if (NextSlot == 20) {
        ShowBox(QStringLiteral("Error"), QStringLiteral("超過Image Form數量上限!!!"), vy::MessageIcon::None);
        return;
    }
    // A closed window in the slot is replaced; it goes with its pictures.
    TImageForm* closed = ImageForms[NextSlot];
    auto* form = new TImageForm(NextSlot);
    form->setObjectName(QStringLiteral("ImageForm"));
    // The slot points to the new window before the old one is deleted, so a registry lookup during
    // that deletion does not find a window that is being destroyed.
    ImageForms[NextSlot] = form;
    delete closed;
    form->setWindowTitle(TImageForm::CaptionFor(NextSlot));
    // OpenCount and HighestSlot are brought up to date before FormShow gives the window its
    // number, so that a list filled from then on reaches the new slot.
    OpenCount += 1;
    // The form owns these three pictures and deletes them in its destructor. They are set before
    // FormShow so that it does not meet null pictures.
    form->LoadedImage = new qCImage();
    form->CommittedImage = new qCImage();
    form->WorkingImage = new qCImage();
    HighestSlot = std::max(HighestSlot, NextSlot);
    // FormShow places the window: before it is shown, so that a window
    // manager does not place it first.
    form->FormShow();
    form->show();
}

// Refills one chooser with the open windows and restores the earlier choice if that window is
// still listed. The choice is matched by title or, with byNumber, also by slot number. loadedOnly
// leaves out windows without a file, and an excludeSlot outside 0-19, such as -1, leaves out
// nothing.
void TMainForm::FillImageFormCombo(QObject* sender, ImageChooser* box, bool byNumber, bool loadedOnly,
                                   int excludeSlot)
{
    if (box == nullptr) return;
    // The title and slot of the choice must be read before Clear removes them. With nothing
    // chosen, n becomes -3, which matches neither a slot number nor the -1 of a closed window.
    const int chosen = box->Box()->currentIndex();
    const QString remembered = chosen >= 0 ? box->Box()->itemText(chosen) : QString();
    const int n = remembered.isEmpty() ? -3 : box->Slot();

    box->Clear();
    for (int i = 0; i <= HighestSlot && i < 20 && box->Count() <= OpenCount; ++i) {
        TImageForm* form = ImageForms[i];
        if (form == nullptr || form->FormNumber == -1) continue;
        if (loadedOnly && form->FileName.isEmpty()) continue;
        if (i == excludeSlot) continue;
        box->AddEntry(form->windowTitle(), i, form);
        // Only a window listed in this pass can be chosen again.
        if ((!remembered.isEmpty() && form->windowTitle() == remembered) || (byNumber && form->FormNumber == n))
            box->Choose(box->Count() - 1);
    }
    // Runs once after the whole refill, even when the list is empty or the earlier choice is gone,
    // so that the chooser's owner can react to the new state.
    box->CallHandler(sender);
}

// Returns the window only while it is open. A closed one has FormNumber -1, which cannot equal a
// valid slot, so callers get null for it just as for an empty or out-of-range slot.
TImageForm* TMainForm::OpenForm(int slot) const
{
    if (slot < 0 || slot >= 20) return nullptr;
    TImageForm* form = ImageForms[slot];
    return form != nullptr && form->FormNumber == slot ? form : nullptr;
}

void TMainForm::FillQuickSelectList()
{
    ListBox->clear();
    for (int i = 0; i <= HighestSlot && i < 20 && ListBox->count() <= OpenCount; ++i) {
        // ListBoxClick reads the slot back out of this text, so both must use the same prefix.
        // Rows cannot stand in for slots: with slot 1 closed, slot 2 is in row 1.
        if (ImageForms[i] != nullptr && ImageForms[i]->FormNumber != -1)
            ListBox->addItem(QStringLiteral("Image Form No.%1").arg(i));
    }
}

void TMainForm::ListBoxClick()
{
    const QListWidgetItem* item = ListBox->currentItem();
    if (item == nullptr || !item->isSelected()) return;
    bool ok = false;
    // The prefix has 14 characters, so "Image Form No.12" leaves "12" and gives slot 12. Text that
    // is not a number clears ok and the click is ignored.
    const int slot = item->text().mid(QStringLiteral("Image Form No.").size()).toInt(&ok);
    if (!ok || slot < 0 || slot >= 20 || ImageForms[slot] == nullptr) return;
    ImageForms[slot]->raise();
    ImageForms[slot]->activateWindow();
}

// ----------------------------------------------------------- tool switch

void TMainForm::ToolButton_SwitchFormClick()
{
    UtilityApp& app = App();
    // The order defines the tool codes: code 1 is the first entry and code 6 the last.
    ToolWindow* const tools[6] = {app.FunctionForm, app.CalibrationForm, app.TMForm,
                                  app.BlobForm,     app.OCRForm,         app.GaugeForm};
    // Any other code shows no tool, and the loop below then closes all six.
    if (ToolCode >= 1 && ToolCode <= 6) {
        ToolWindow* shown = tools[ToolCode - 1];
        // FormShow runs only when the tool was hidden, so picking the tool already in use just
        // brings it to the front and keeps its state.
        if (!shown->isVisible()) shown->FormShow();
        shown->show();
        shown->raise();
    }
    // The other tools close after the chosen one has opened, so their FormClose runs last and has
    // to cope with a window that is already hidden.
    for (int i = 0; i < 6; ++i) {
        if (i == ToolCode - 1) continue;
        // Qt sends no close event to a hidden window, so the close logic
        // runs here, every time, and then the window is hidden.
        tools[i]->FormClose();
        tools[i]->hide();
    }
}

// ToolCode must be set first, because the click handler takes the tool from it.
void TMainForm::SwitchTool(int code)
{
    ToolCode = code;
    ToolButton_SwitchFormClick();
}

// The page is set after the switch, so it has the last word over anything FormShow selects, and it
// also changes when the function window is already visible.
void TMainForm::SelectPage(int page)
{
    SwitchTool(1);
    App().FunctionForm->FunctionPage->setCurrentIndex(page);
}

void TMainForm::Menu_BP_ImageInfoClick() { SelectPage(0); }
void TMainForm::Menu_BP_MorphologyClick() { SelectPage(1); }
void TMainForm::Menu_BP_ThresholdClick() { SelectPage(2); }
void TMainForm::Menu_BP_FilterClick() { SelectPage(3); }
void TMainForm::Menu_BP_RotationResizeClick() { SelectPage(4); }

void TMainForm::Menu_CalibClick() { SwitchTool(2); }
void TMainForm::Menu_TMClick() { SwitchTool(3); }
void TMainForm::Menu_BlobClick() { SwitchTool(4); }
void TMainForm::Menu_OCRClick() { SwitchTool(5); }
void TMainForm::Menu_GaugeClick() { SwitchTool(6); }

void TMainForm::Button_AboutClick()
{
    TAbout_Form* about = App().About_Form;
    // Centred on this window, placed before it is shown.
    const QRect main = frameGeometry();
    // The frame is added because the main rectangle includes its own. With the main window at x
    // 100 and 800 wide, an about window 300 wide in all goes to 100 + 500 / 2 = 350.
    const QSize own = about->size().grownBy(FrameMargins(about));
    PlaceWindow(about, QPoint(main.x() + (main.width() - own.width()) / 2,
                              main.y() + (main.height() - own.height()) / 2));
    about->show();
    about->raise();
    about->activateWindow();
}
