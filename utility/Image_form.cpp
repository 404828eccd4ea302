#include "Image_form.h"

#include "Blob_form.h"
#include "Bloblist.h"
#include "Calibration_form.h"
#include "FileChooser.h"
#include "Function_form.h"
#include "GaugeKinds.h"
#include "Gauge_form.h"
#include "Gsetting_form.h"
#include "Helpclick.h"
#include "ImageChooser.h"
#include "Main.h"
#include "MessageBoxSink.h"
#include "Ocr_form.h"
#include "QPainterDeviceContext.h"
#include "ResultGrid.h"
#include "Tm_form.h"
#include "UtilityApp.h"
#include "WindowPlacement.h"
#include "qShape.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0);
const QString kRoiReset = QStringLiteral("ROI重置");

// The magnifier's cut, shared by every image window.
qCImage* MagnifierImage()
{
    static qCImage image;
    return &image;
}

QToolButton* MakeToolButton(QToolBar* bar, const char* name, QStyle::StandardPixmap icon)
{
    auto* button = new QToolButton(bar);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(bar->style()->standardIcon(icon));
    bar->addWidget(button);
    return button;
}

QLabel* MakePanel(QStatusBar* bar, int index, int width, bool last)
{
    auto* panel = new QLabel(bar);
    panel->setObjectName(QStringLiteral("Panel%1").arg(index));
    if (last) {
        // The last panel takes what is left, as the bar's last panel does.
        panel->setMinimumWidth(width);
        bar->addWidget(panel, 1);
    } else {
        panel->setFixedWidth(width);
        bar->addWidget(panel);
    }
    return panel;
}

}  // namespace

TImageForm::TImageForm(int slot, QWidget* parent) : QMainWindow(parent), slot_(slot)
{
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setMaximumSize(1100, 960);
    QPalette sky = palette();
    sky.setColor(QPalette::Window, QColor(166, 202, 240));
    setPalette(sky);
    setAutoFillBackground(true);

    // Tool bar: pictures only; the copy button alone has a hint.
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    addToolBar(Qt::TopToolBarArea, ToolBar1);
    ToolButton2 = MakeToolButton(ToolBar1, "ToolButton2", QStyle::SP_DialogOpenButton);
    ToolButton1 = MakeToolButton(ToolBar1, "ToolButton1", QStyle::SP_DialogSaveButton);
    ToolBar1->addSeparator();
    Button_ImageFormUpdate = MakeToolButton(ToolBar1, "Button_ImageFormUpdate", QStyle::SP_DialogApplyButton);
    Button_ImageFormUndo = MakeToolButton(ToolBar1, "Button_ImageFormUndo", QStyle::SP_ArrowBack);
    Button_ImageFormReset = MakeToolButton(ToolBar1, "Button_ImageFormReset", QStyle::SP_BrowserReload);
    Button_ImagFormCopy = MakeToolButton(ToolBar1, "Button_ImagFormCopy", QStyle::SP_TitleBarNormalButton);
    Button_ImagFormCopy->setToolTip(QStringLiteral("Copy Image Form"));
    for (QToolButton* b : {ToolButton1, Button_ImageFormUpdate, Button_ImageFormUndo, Button_ImageFormReset,
                           Button_ImagFormCopy})
        b->setEnabled(false);
    connect(ToolButton2, &QToolButton::clicked, this, [this] { ToolButton2Click(); });
    // The keyboard's way to the open command.
    ToolButton2->setShortcut(QKeySequence::Open);
    connect(ToolButton1, &QToolButton::clicked, this, [this] { ToolButton1Click(); });
    connect(Button_ImageFormUpdate, &QToolButton::clicked, this, [this] { Button_ImageFormUpdateClick(); });
    connect(Button_ImageFormUndo, &QToolButton::clicked, this, [this] { Button_ImageFormUndoClick(); });
    connect(Button_ImageFormReset, &QToolButton::clicked, this, [this] { Button_ImageFormResetClick(); });
    connect(Button_ImagFormCopy, &QToolButton::clicked, this, [this] { Button_ImagFormCopyClick(); });

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("ClientArea"));
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    Image_ScrollBox = new QScrollArea(central);
    Image_ScrollBox->setObjectName(QStringLiteral("Image_ScrollBox"));
    Image_ScrollBox->setFrameShape(QFrame::NoFrame);
    // The canvas fills the viewport and is never smaller than its layers, so
    // scroll bars appear exactly when the layers do not fit.
    Image_ScrollBox->setWidgetResizable(true);
    QPalette grey = Image_ScrollBox->palette();
    grey.setColor(QPalette::Window, QColor(160, 160, 164));
    Image_ScrollBox->setPalette(grey);
    Image_ScrollBox->setAutoFillBackground(true);
    Image_ScrollBox->viewport()->setBackgroundRole(QPalette::Window);
    Image_ScrollBox->viewport()->setAutoFillBackground(true);

    Canvas = new ImageCanvas();
    Canvas->setObjectName(QStringLiteral("Canvas"));
    Image_ScrollBox->setWidget(Canvas);
    Gauge_Paint = new ImageLayer(QStringLiteral("Gauge_Paint"), Canvas);
    Blob_Paint = new ImageLayer(QStringLiteral("Blob_Paint"), Canvas);
    Calib3D_Paint = new ImageLayer(QStringLiteral("Calib3D_Paint"), Canvas);
    TM_Paint = new ImageLayer(QStringLiteral("TM_Paint"), Canvas);
    Image_Paint = new ImageLayer(QStringLiteral("Image_Paint"), Canvas);
    OCR_Paint = new ImageLayer(QStringLiteral("OCR_Paint"), Canvas);
    ROI_Paint = new ImageLayer(QStringLiteral("ROI_Paint"), Canvas);
    Gauge_Paint->SetVisible(false);
    Calib3D_Paint->SetEnabled(false);
    TM_Paint->SetEnabled(false);
    OCR_Paint->SetEnabled(false);

    Image_Paint->OnPaint = [this](QPainter& p) { Image_PaintPaint(p); };
    Image_Paint->OnMouseDown = [this](Btn b, Qt::KeyboardModifiers m, int x, int y) { Image_PaintMouseDown(b, m, x, y); };
    Image_Paint->OnMouseMove = [this](Qt::KeyboardModifiers m, int x, int y) { Image_PaintMouseMove(m, x, y); };
    Image_Paint->OnMouseUp = [this](Btn b, Qt::KeyboardModifiers m, int x, int y) { Image_PaintMouseUp(b, m, x, y); };
    ROI_Paint->OnPaint = [this](QPainter& p) { ROI_PaintPaint(p); };
    ROI_Paint->OnMouseDown = [this](Btn b, Qt::KeyboardModifiers m, int x, int y) { ROI_PaintMouseDown(b, m, x, y); };
    ROI_Paint->OnMouseMove = [this](Qt::KeyboardModifiers m, int x, int y) { ROI_PaintMouseMove(m, x, y); };
    ROI_Paint->OnMouseUp = [this](Btn b, Qt::KeyboardModifiers m, int x, int y) { ROI_PaintMouseUp(b, m, x, y); };
    Calib3D_Paint->OnPaint = [this](QPainter& p) { Calib3D_PaintPaint(p); };
    Calib3D_Paint->OnMouseDown = [this](Btn b, Qt::KeyboardModifiers m, int x, int y) { Calib3D_PaintMouseDown(b, m, x, y); };
    Calib3D_Paint->OnMouseMove = [this](Qt::KeyboardModifiers m, int x, int y) { Calib3D_PaintMouseMove(m, x, y); };
    TM_Paint->OnMouseDown = [this](Btn b, Qt::KeyboardModifiers m, int x, int y) { TM_PaintMouseDown(b, m, x, y); };
    Blob_Paint->OnPaint = [this](QPainter& p) { Blob_PaintPaint(p); };
    Blob_Paint->OnMouseDown = [this](Btn b, Qt::KeyboardModifiers m, int x, int y) { Blob_PaintMouseDown(b, m, x, y); };
    OCR_Paint->OnPaint = [this](QPainter& p) { OCR_PaintPaint(p); };
    OCR_Paint->OnMouseDown = [this](Btn b, Qt::KeyboardModifiers m, int x, int y) { OCR_PaintMouseDown(b, m, x, y); };
    Gauge_Paint->OnPaint = [this](QPainter& p) { Gauge_PaintPaint(p); };
    Gauge_Paint->OnMouseDown = [this](Btn b, Qt::KeyboardModifiers m, int x, int y) { Gauge_PaintMouseDown(b, m, x, y); };
    Gauge_Paint->OnMouseMove = [this](Qt::KeyboardModifiers m, int x, int y) { Gauge_PaintMouseMove(m, x, y); };
    Gauge_Paint->OnMouseUp = [this](Btn b, Qt::KeyboardModifiers m, int x, int y) { Gauge_PaintMouseUp(b, m, x, y); };
    Gauge_Paint->OnClick = [this] { Gauge_PaintClick(); };

    HelpClickFrame = new THelpClickFrame(Image_ScrollBox->viewport());
    column->addWidget(Image_ScrollBox, 0, Qt::AlignLeft | Qt::AlignTop);
    column->addStretch(1);

    // The panels keep their widths; a compact face lets "Image Form No.19"
    // and "Mouse on X:1023 Y:767" fit them.
    QFont panelFont(QStringLiteral("Arial"));
    panelFont.setPixelSize(11);

    ImageForm_StatusBar = new QStatusBar(central);
    ImageForm_StatusBar->setFont(panelFont);
    ImageForm_StatusBar->setObjectName(QStringLiteral("ImageForm_StatusBar"));
    ImageForm_StatusBar->setSizeGripEnabled(false);
    panels_[0] = MakePanel(ImageForm_StatusBar, 0, 95, false);
    panels_[1] = MakePanel(ImageForm_StatusBar, 1, 120, false);
    panels_[2] = MakePanel(ImageForm_StatusBar, 2, 135, false);
    panels_[3] = MakePanel(ImageForm_StatusBar, 3, 100, true);
    column->addWidget(ImageForm_StatusBar);

    ImageForm_StatusBar2 = new QStatusBar(central);
    ImageForm_StatusBar2->setFont(panelFont);
    ImageForm_StatusBar2->setObjectName(QStringLiteral("ImageForm_StatusBar2"));
    ImageForm_StatusBar2->setSizeGripEnabled(false);
    roiPanel_ = MakePanel(ImageForm_StatusBar2, 0, 50, true);
    column->addWidget(ImageForm_StatusBar2);
    setCentralWidget(central);

    Image_PMenu = new QMenu(this);
    Image_PMenu->setObjectName(QStringLiteral("Image_PMenu"));
    GetROI = Image_PMenu->addAction(QStringLiteral("Get ROI"));
    GetROI->setObjectName(QStringLiteral("GetROI"));
    ClickHelp1 = Image_PMenu->addAction(QStringLiteral("Click Help"));
    ClickHelp1->setObjectName(QStringLiteral("ClickHelp1"));
    connect(GetROI, &QAction::triggered, this, [this] { GetROIClick(); });
    connect(ClickHelp1, &QAction::triggered, this, [this] { ClickHelp1Click(); });

    ShowWorkingImage();
}

TImageForm::~TImageForm()
{
    delete LoadedImage;
    delete CommittedImage;
    delete WorkingImage;
    for (qShape*& gauge : Gauges) {
        delete gauge;
        gauge = nullptr;
    }
}

QLabel* TImageForm::StatusPanel(int index) const { return index >= 0 && index < 4 ? panels_[index] : nullptr; }

QLabel* TImageForm::RoiPanel() const { return roiPanel_; }

QString TImageForm::CaptionFor(int slot)
{
    return slot <= 9 ? QStringLiteral("Image Form No. %1").arg(slot) : QStringLiteral("Image Form No.%1").arg(slot);
}

const QString& TImageForm::OpenFilter()
{
    static const QString filter = QStringLiteral(
        "All Image(*.jpg *.jpeg *.bmp *.ico *.emf *.wmf);;JPEG Image File (*.jpg);;JPEG Image File (*.jpeg);;"
        "Bitmaps (*.bmp);;Icons (*.ico);;Enhanced Metafiles (*.emf);;Metafiles (*.wmf);;PNG (*.png);;"
        "TIFF (*.tif *.tiff);;PNM (*.pgm *.ppm *.pnm);;All File (*)");
    return filter;
}

int TImageForm::CommittedWidth() { return CommittedImage != nullptr ? std::max(CommittedImage->GetWidth(), 0) : 0; }

int TImageForm::CommittedHeight()
{
    return CommittedImage != nullptr ? std::max(CommittedImage->GetHeight(), 0) : 0;
}

// ------------------------------------------------------------ show and close

void TImageForm::FormShow()
{
    FormNumber = slot_;
    panels_[0]->setText(QStringLiteral("Image Form No.%1").arg(FormNumber));
    ComboBoxHandle(this);
    PlaceWindow(this, TMainForm::ImageFormPosition(FormNumber));
}

void TImageForm::FormClose()
{
    UtilityApp& app = App();
    if (app.GaugeForm != nullptr && app.GaugeForm->SourceIndex == FormNumber) app.GaugeForm->ClearGaugeTree();
    for (qCImage* image : {LoadedImage, CommittedImage, WorkingImage})
        if (image != nullptr && image->Image != nullptr) image->Release();
    HelpClickFrame->hide();
    FormNumber = -1;
    FileName.clear();
    if (app.MainForm != nullptr) app.MainForm->OpenCount -= 1;
    ComboBoxHandle(this);
}

void TImageForm::FormDeactivate() { HelpClickFrame->hide(); }

void TImageForm::closeEvent(QCloseEvent* event)
{
    // Runs once: a closed window is never shown again.
    if (FormNumber != -1) FormClose();
    QMainWindow::closeEvent(event);
}

void TImageForm::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange && !isActiveWindow()) FormDeactivate();
    QMainWindow::changeEvent(event);
}

// -------------------------------------------------------------- choosers

void TImageForm::ComboBoxHandle(QObject* sender)
{
    UtilityApp& app = App();
    TMainForm* main = app.MainForm;
    if (main == nullptr) return;
    struct Row {
        ImageChooser* chooser;
        bool byNumber;
        bool loadedOnly;
        ImageChooser* source;  // the ground and template choosers never offer this one's window
    };
    const Row rows[] = {
        {app.CalibrationForm->ComboBox_Source, false, true, nullptr},
        {app.CalibrationForm->ComboBox_Ground, false, true, app.CalibrationForm->ComboBox_Source},
        {app.CalibrationForm->ComboBox_Dest, false, false, nullptr},
        {app.TMForm->ComboBox_Source, false, true, nullptr},
        {app.TMForm->ComboBox_Template, false, true, app.TMForm->ComboBox_Source},
        {app.TMForm->ComboBox_Dest, false, false, nullptr},
        {app.BlobForm->ComboBox_Source, false, true, nullptr},
        {app.BlobForm->ComboBox_Show, false, false, nullptr},
        {app.OCRForm->ComboBox_Source, false, true, nullptr},
        {app.GaugeForm->ComboBox_Source, true, true, nullptr},
        {app.FunctionForm->ComboBox_Source, false, true, nullptr},
        {app.FunctionForm->ComboBox_Dest, false, false, nullptr},
    };
    // The source choosers come first, so the exclusion reads their new choice.
    for (const Row& row : rows)
        main->FillImageFormCombo(sender, row.chooser, row.byNumber, row.loadedOnly,
                                 row.source != nullptr ? row.source->Slot() : -2);
    main->FillQuickSelectList();
}

// ------------------------------------------------------------ file commands

void TImageForm::ToolButton2Click()
{
    if (LoadedImage == nullptr || CommittedImage == nullptr || WorkingImage == nullptr) return;
    const QString path = App().FileChooser().OpenFileName(this, OpenFilter());
    if (path.isEmpty()) return;

    // Decode once, into a picture of its own: a failure leaves the window
    // exactly as it was.
    auto fresh = std::make_unique<qCImage>();
    if (fresh->Load(QFile::encodeName(path).constData()) != 1) {
        ShowBox(QStringLiteral("Error"),
                QStringLiteral("Cannot open %1 (error %2).").arg(path, QString::number(fresh->GetErrorCode())),
                kIconCritical);
        return;
    }
    FileName = path;
    delete LoadedImage;
    LoadedImage = fresh.release();
    CommittedImage->GetCopy(LoadedImage);
    WorkingImage->GetCopy(LoadedImage);
    EnableToolBar();
    setWindowTitle(CaptionFor(FormNumber) + QLatin1Char(':') + path);
    SizeLayersToCommitted();
    ROI_Paint->BringToFront();
    Roi.RoiState = 0;
    ShowWorkingImage();
    ComboBoxHandle(this);
}

void TImageForm::ToolButton1Click()
{
    if (CommittedImage == nullptr || CommittedImage->IsBlank()) return;
    QString path = App().FileChooser().SaveFileName(this, QStringLiteral("Bitmaps (*.bmp);;All File (*)"), QString());
    if (path.isEmpty()) return;
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".bmp");
    if (CommittedImage->Save(QFile::encodeName(path).constData()) != 1)
        ShowBox(QStringLiteral("Error"),
                QStringLiteral("Cannot save %1 (error %2).").arg(path, QString::number(CommittedImage->GetErrorCode())),
                kIconCritical);
}

// ------------------------------------------------------- picture commands

void TImageForm::AfterImageCommand()
{
    ShowWorkingImage();
    Roi.RoiState = 0;
    ROI_Paint->Refresh();
    Image_Paint->Refresh();
}

void TImageForm::Button_ImageFormUpdateClick()
{
    if (CommittedImage == nullptr || WorkingImage == nullptr) return;
    CommittedImage->GetCopy(WorkingImage);
    AfterImageCommand();
}

void TImageForm::Button_ImageFormUndoClick()
{
    if (CommittedImage == nullptr || WorkingImage == nullptr) return;
    WorkingImage->GetCopy(CommittedImage);
    AfterImageCommand();
}

void TImageForm::Button_ImageFormResetClick()
{
    if (LoadedImage == nullptr || CommittedImage == nullptr || WorkingImage == nullptr) return;
    CommittedImage->GetCopy(LoadedImage);
    WorkingImage->GetCopy(CommittedImage);
    AfterImageCommand();
}

void TImageForm::Button_ImagFormCopyClick()
{
    TMainForm* main = App().MainForm;
    if (main == nullptr) return;
    main->ToolButton_AddImageFormClick();
    if (main->NextSlot < 0 || main->NextSlot >= 20) return;  // the registry is full
    TImageForm* copy = main->ImageForms[main->NextSlot];
    if (copy == nullptr || copy == this) return;
    copy->LoadedImage->GetCopy(LoadedImage);
    copy->CommittedImage->GetCopy(CommittedImage);
    copy->WorkingImage->GetCopy(WorkingImage);
    copy->Roi.RoiState = 0;
    // The copy names the same file, so it is offered wherever this one is.
    copy->FileName = FileName;
    if (!FileName.isEmpty()) copy->setWindowTitle(CaptionFor(copy->FormNumber) + QLatin1Char(':') + FileName);
    copy->SizeLayersToCommitted();
    copy->EnableToolBar();
    copy->ShowWorkingImage();
    copy->ComboBoxHandle(copy);
}

void TImageForm::SizeLayersToCommitted()
{
    const int w = CommittedWidth();
    const int h = CommittedHeight();
    for (ImageLayer* layer : {Image_Paint, ROI_Paint, Calib3D_Paint, Gauge_Paint}) layer->SetSize(w, h);
}

void TImageForm::EnableToolBar()
{
    for (QToolButton* b : {ToolButton2, ToolButton1, Button_ImageFormUpdate, Button_ImageFormUndo,
                           Button_ImageFormReset, Button_ImagFormCopy})
        b->setEnabled(true);
}

void TImageForm::ShowToolResult()
{
    ShowWorkingImage();
    if (WorkingImage != nullptr && WorkingImage->Image != nullptr) EnableToolBar();
}

void TImageForm::ShowWorkingImage()
{
    int w = 0;
    int h = 0;
    const bool blank = WorkingImage == nullptr || WorkingImage->Image == nullptr;
    if (!blank) {
        w = std::max(WorkingImage->GetWidth(), 0);
        h = std::max(WorkingImage->GetHeight(), 0);
    }
    // The box first, so that the canvas grows into room that is already there.
    const QSize box = blank ? QSize(400, 300) : QSize(std::min(w + 20, 1024), std::min(h + 20, 768));
    if (Image_ScrollBox->size() != box || Image_ScrollBox->minimumSize() != box) {
        Image_ScrollBox->setFixedSize(box);
        // The layouts cache their hints until they see the change: let them
        // settle first, so that the window shrinks as well as grows.
        centralWidget()->layout()->activate();
        centralWidget()->updateGeometry();
        layout()->activate();
        adjustSize();
        // A window that grew for a larger picture stays whole on its screen.
        if (isVisible()) PlaceWindow(this, frameGeometry().topLeft());
    }
    Image_Paint->SetSize(w, h);
    ROI_Paint->SetSize(w, h);
    TM_Paint->SetSize(w, h);
    Blob_Paint->SetSize(w, h);
    OCR_Paint->SetSize(w, h);
    Gauge_Paint->SetSize(w, h);
    Calib3D_Paint->SetSize(w + 20, h + 20);
    // Let the box measure its scroll bars against its final size now (it
    // would otherwise keep those it needed while it was still growing).
    QEvent relayout(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(Image_ScrollBox, &relayout);
    if (!blank) {
        const bool grey = CommittedImage != nullptr && CommittedImage->GetBitsPerPixel() == 8;
        panels_[1]->setText(QStringLiteral("%1×%2 of %3").arg(w).arg(h).arg(grey ? QLatin1String("8bits") : QLatin1String("24bits")));
    }
    Canvas->update();
}

// ------------------------------------------------------------ image layer

void TImageForm::Image_PaintPaint(QPainter& painter)
{
    if (WorkingImage == nullptr || WorkingImage->Image == nullptr) return;
    QPainterDeviceContext dc(&painter);
    WorkingImage->Draw(&dc, 1.0f, 1.0f);
}

void TImageForm::PaintPixel(int x, int y)
{
    TFunctionForm* tools = App().FunctionForm;
    if (WorkingImage == nullptr || WorkingImage->Image == nullptr || tools == nullptr) return;
    if (WorkingImage->GetBitsPerPixel() == 8) {
        WorkingImage->SetPixelGray(x, y, tools->GreyValue());
    } else {
        WorkingImage->SetPixelRed(x, y, tools->RedValue());
        WorkingImage->SetPixelGreen(x, y, tools->GreenValue());
        WorkingImage->SetPixelBlue(x, y, tools->BlueValue());
    }
    Image_Paint->Refresh();
}

void TImageForm::Image_PaintMouseDown(Btn button, Qt::KeyboardModifiers, int x, int y)
{
    TFunctionForm* tools = App().FunctionForm;
    if (tools == nullptr || WorkingImage == nullptr || WorkingImage->Image == nullptr) return;
    if (tools->PenOn()) {
        // Painting lasts from a left press to the release.
        if (button != Btn::Left) return;
        PaintingPixels = true;
        PaintPixel(x, y);
    } else if (tools->PickerOn()) {
        if (WorkingImage->GetBitsPerPixel() == 8) {
            const int grey = WorkingImage->GetPixelGray(x, y);
            if (grey >= 0) tools->SetGreyValue(grey);
        } else {
            const int r = WorkingImage->GetPixelRed(x, y);
            const int g = WorkingImage->GetPixelGreen(x, y);
            const int b = WorkingImage->GetPixelBlue(x, y);
            if (r >= 0 && g >= 0 && b >= 0) {
                tools->SetRedValue(r);
                tools->SetGreenValue(g);
                tools->SetBlueValue(b);
            }
        }
    }
}

void TImageForm::Image_PaintMouseMove(Qt::KeyboardModifiers, int x, int y)
{
    if (PaintingPixels) PaintPixel(x, y);
}

void TImageForm::Image_PaintMouseUp(Btn, Qt::KeyboardModifiers, int, int)
{
    TFunctionForm* tools = App().FunctionForm;
    if (tools == nullptr || !tools->PenOn()) return;
    PaintingPixels = false;
    Image_Paint->Refresh();
}

// ---------------------------------------------------------- pixel info

void TImageForm::ShowPixelInfo(int x, int y)
{
    panels_[2]->setText(QStringLiteral("Mouse on X:%1 Y:%2").arg(x).arg(y));
    if (CommittedImage == nullptr || WorkingImage == nullptr) return;
    if (CommittedImage->GetBitsPerPixel() == 8) {
        const int grey = WorkingImage->GetPixelGray(x, y);
        if (grey == -1)
            panels_[3]->setText(QStringLiteral("ErrorCode:%1").arg(WorkingImage->GetErrorCode()));
        else
            panels_[3]->setText(QStringLiteral("Graylevel:%1").arg(grey));
    } else {
        const int r = WorkingImage->GetPixelRed(x, y);
        const int g = WorkingImage->GetPixelGreen(x, y);
        const int b = WorkingImage->GetPixelBlue(x, y);
        panels_[3]->setText(QStringLiteral("R:%1 G:%2 B:%3").arg(r).arg(g).arg(b));
    }
}

// -------------------------------------------------------------- magnifier

void TImageForm::ClickHelp1Click()
{
    if (HelpClickFrame->isHidden()) {
        HelpClickFrame->show();
        HelpClickFrame->raise();
    } else {
        HelpClickFrame->hide();
    }
}

void TImageForm::ClickHelp(QObject*, int x, int y)
{
    if (HelpClickFrame->isHidden()) return;
    HelpClickFrame->move(Canvas->x() + x + 15, Canvas->y() + y + 20);

    QImage& picture = HelpClickFrame->HelpClickPaint->Picture();
    picture.fill(Qt::black);
    {
        QPainter painter(&picture);
        if (CommittedImage != nullptr && CommittedImage->Image != nullptr) {
            // 21 x 21 pixels around (x, y); what lies beyond the picture reads 0.
            qCImage* cut = MagnifierImage();
            const long long left = static_cast<long long>(x) - 10;
            const long long top = static_cast<long long>(y) - 10;
            if (left >= -(1LL << 30) && left <= (1LL << 30) && top >= -(1LL << 30) && top <= (1LL << 30) &&
                CommittedImage->GetROIImage(cut, static_cast<int>(left), static_cast<int>(top), 21, 21, 10) == 1) {
                QPainterDeviceContext dc(&painter);
                cut->Draw(&dc, 10.0f, 10.0f);
            }
            if (cut->Image != nullptr) cut->Release();
        }
        // The cross hair leaves the centre pixel free.
        const QColor red(255, 0, 0);
        painter.fillRect(QRect(100, 0, 10, 80), red);
        painter.fillRect(QRect(100, 130, 10, 80), red);
        painter.fillRect(QRect(0, 100, 80, 10), red);
        painter.fillRect(QRect(130, 100, 80, 10), red);
    }
    HelpClickFrame->Label1->setText(QStringLiteral("X = %1, Y = %2").arg(x).arg(y));
    HelpClickFrame->HelpClickPaint->update();
}

// ------------------------------------------------------------- ROI editor

void TImageForm::DrawRoiOutline(qDeviceContext* dc, int x2, int y2, int x1, int y1)
{
    if (dc == nullptr) return;
    const qPen pen{1, kRed};
    dc->Line(x1, y1, x2, y1, pen);
    dc->Line(x2, y1, x2, y2, pen);
    dc->Line(x2, y2, x1, y2, pen);
    dc->Line(x1, y2, x1, y1, pen);
}

void TImageForm::ROI_PaintPaint(QPainter& painter)
{
    const RoiEditor& r = Roi;
    if (r.RoiState < 1 || r.RoiState > 4) return;
    if (r.RoiState == 1 && !roiMoved_) return;  // nothing drawn yet
    QPainterDeviceContext dc(&painter);
    DrawRoiOutline(&dc, r.X2(), r.Y2(), r.X1(), r.Y1());
    const qPen pen{1, kRed};
    for (int i = 0; i < 8; ++i) {
        int s = r.HandleSize;
        if (r.RoiState == 3 && i == r.DragHandle) s = r.HandleSize + (roiMoved_ ? 2 : 1);
        const RoiPoint& p = r.RoiPoints[i];
        dc.Rectangle(p.x - s, p.y - s, p.x + s, p.y + s, pen);
    }
}

void TImageForm::ShowRoiCursor()
{
    const RoiEditor& r = Roi;
    const bool mainDiagonal = static_cast<long long>(r.Y1() - r.Y2()) * (r.X1() - r.X2()) < 1;
    switch (r.HoverHandle) {
    case 0:
    case 4: ROI_Paint->SetCursor(mainDiagonal ? Qt::SizeBDiagCursor : Qt::SizeFDiagCursor); break;
    case 2:
    case 6: ROI_Paint->SetCursor(mainDiagonal ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor); break;
    case 1:
    case 5: ROI_Paint->SetCursor(Qt::SizeVerCursor); break;
    case 3:
    case 7: ROI_Paint->SetCursor(Qt::SizeHorCursor); break;
    case 8: ROI_Paint->SetCursor(Qt::SizeAllCursor); break;
    default: ROI_Paint->UnsetCursor(); break;
    }
}

void TImageForm::ROI_PaintMouseDown(Btn button, Qt::KeyboardModifiers, int x, int y)
{
    if (button == Btn::Right) Image_PMenu->popup(Canvas->mapToGlobal(QPoint(x, y)));
    if (button != Btn::Left) return;
    RoiEditor& r = Roi;
    if (r.RoiState == 2) {
        r.RoiWidth = r.X2() - r.X1();
        r.RoiHeight = r.Y2() - r.Y1();
        r.GrabOffsetX = x - r.X1();
        r.GrabOffsetY = y - r.Y1();
        const int handle = r.HandleNear(x, y, 4);
        if (handle >= 0) {
            r.DragHandle = handle;
            r.RoiState = 3;
            roiMoved_ = false;
            ROI_Paint->Refresh();
            return;
        }
        if (r.PressInside(r.GrabOffsetX, r.GrabOffsetY)) {
            r.RoiState = 4;
            r.DragHandle = -1;
            roiMoved_ = false;
            return;
        }
        r.RoiState = 0;
    }
    if (r.RoiState == 0) {
        r.RoiState = 1;
        r.RoiPoints[0] = {x, y};
        roiMoved_ = false;
        ROI_Paint->Refresh();
    }
}

void TImageForm::ROI_PaintMouseMove(Qt::KeyboardModifiers, int x, int y)
{
    ShowPixelInfo(x, y);
    ClickHelp(ROI_Paint, x, y);
    const int width = CommittedWidth();
    const int height = CommittedHeight();
    x = RoiEditor::Limit(x, width);
    y = RoiEditor::Limit(y, height);

    RoiEditor& r = Roi;
    r.HoverHandle = -1;
    if (r.RoiState != 0) {
        r.HoverHandle = r.HandleNear(x, y, 5);
        if (r.HoverHandle < 0 && r.HoverInside(x, y)) r.HoverHandle = 8;
    }
    ShowRoiCursor();

    switch (r.RoiState) {
    case 1:
        r.RoiPoints[4] = {x, y};
        r.DeriveHandles();
        roiMoved_ = true;
        ROI_Paint->Refresh();
        return;
    case 3:
        if (r.DragHandle >= 0) r.DragHandleTo(x, y);
        break;
    case 4:
        r.RoiPoints[0] = {x - r.GrabOffsetX, y - r.GrabOffsetY};
        r.RoiPoints[4] = {r.X1() + r.RoiWidth, r.Y1() + r.RoiHeight};
        break;
    default: return;
    }
    r.KeepInside(width, height);
    r.DeriveHandles();
    roiMoved_ = true;
    ROI_Paint->Refresh();
}

void TImageForm::ROI_PaintMouseUp(Btn button, Qt::KeyboardModifiers, int x, int y)
{
    RoiEditor& r = Roi;
    TFunctionForm* tools = App().FunctionForm;
    if (tools != nullptr && tools->PenOn()) {
        r.RoiState = 0;
        ROI_Paint->Refresh();
    }
    if (button != Btn::Left) return;
    x = RoiEditor::Limit(x, CommittedWidth());
    y = RoiEditor::Limit(y, CommittedHeight());

    if (r.RoiState == 1) {
        if (std::abs(x - r.X1()) < 5 && std::abs(y - r.Y1()) < 5) {
            r.RoiState = 0;
            ROI_Paint->Refresh();
            if (CommittedImage != nullptr && CommittedImage->Image != nullptr) CommittedImage->ResetROI();
            roiPanel_->setText(kRoiReset);
            return;
        }
        r.DeriveHandles();
        r.Settle();
        ROI_Paint->Refresh();
    } else if (r.RoiState == 3 || r.RoiState == 4) {
        r.Settle();
        ROI_Paint->Refresh();
    }
    ApplyRoiToCommitted();
}

void TImageForm::ApplyRoiToCommitted()
{
    RoiEditor& r = Roi;
    if (r.RoiWidth != 0 && r.RoiHeight != 0) {
        const bool set = CommittedImage != nullptr &&
                         CommittedImage->SetROI(std::min(r.X1(), r.X2()), std::min(r.Y1(), r.Y2()), r.RoiWidth,
                                                r.RoiHeight) == 1;
        if (set) {
            roiPanel_->setText(QStringLiteral("起點：(%1,%2) 終點：(%3,%4) 寬：%5 高：%6")
                                   .arg(r.X1())
                                   .arg(r.Y1())
                                   .arg(r.X2())
                                   .arg(r.Y2())
                                   .arg(r.RoiWidth)
                                   .arg(r.RoiHeight));
        } else {
            // A refused rectangle leaves no region: say so and drop the outline.
            roiPanel_->setText(kRoiReset);
            r.RoiState = 0;
            ROI_Paint->Refresh();
        }
    } else {
        if (CommittedImage != nullptr && CommittedImage->Image != nullptr) CommittedImage->ResetROI();
        roiPanel_->setText(kRoiReset);
    }
}

void TImageForm::GetROIClick()
{
    if (CommittedImage == nullptr || WorkingImage == nullptr) return;
    const RoiEditor& r = Roi;
    if (CommittedImage->SetROI(std::min(r.X1(), r.X2()), std::min(r.Y1(), r.Y2()), r.RoiWidth, r.RoiHeight) != 1)
        return;
    if (CommittedImage->GetROIImage(WorkingImage) != 1) return;
    ShowWorkingImage();
    Roi.RoiState = 0;
    ROI_Paint->Refresh();
    Button_ImageFormUpdateClick();
}

void TImageForm::RestoreRoiLayer()
{
    ROI_Paint->BringToFront();
    ROI_Paint->SetEnabled(true);
    ROI_Paint->SetVisible(true);
    roiPanel_->setText(QStringLiteral("ROI mode"));
}

// ------------------------------------------------------------ tool layers

namespace {

// A record coordinate as the whole pixel it lies in (truncated), or nothing
// when it is not a usable number.
std::optional<long long> WholePixel(float value)
{
    if (!std::isfinite(value) || std::fabs(value) > 1e9f) return std::nullopt;
    return static_cast<long long>(std::trunc(value));
}

}  // namespace

void TImageForm::Calib3D_PaintMouseDown(Btn button, Qt::KeyboardModifiers, int x, int y)
{
    if (button == Btn::Right) Image_PMenu->popup(Canvas->mapToGlobal(QPoint(x, y)));
    if (button != Btn::Left || FormNumber == -1) return;
    TCalibrationForm* calib = App().CalibrationForm;
    TMainForm* main = App().MainForm;
    if (calib == nullptr || main == nullptr) return;
    // The calibration stores points as unsigned 16-bit coordinates.
    if (x < 0 || y < 0 || x > 65535 || y > 65535) return;
    const auto ux = static_cast<unsigned short>(x);
    const auto uy = static_cast<unsigned short>(y);
    if (FormNumber == calib->SourceIndex) {
        Calib3D.SetFourPoint(ux, uy, 0);
        Calib3D_Paint->Refresh();
        calib->ShowPointInfo();
    } else if (FormNumber == calib->GroundIndex && calib->SourceIndex != -2) {
        TImageForm* source = main->OpenForm(calib->SourceIndex);
        if (source == nullptr || source->Calib3D.SetFourPoint(ux, uy, 1) != 1) return;
        Calib3D_Paint->Refresh();
        calib->ShowPointInfo();
    }
}

void TImageForm::Calib3D_PaintMouseMove(Qt::KeyboardModifiers, int x, int y)
{
    ShowPixelInfo(x, y);
    ClickHelp(Calib3D_Paint, x, y);
}

void TImageForm::Calib3D_PaintPaint(QPainter& painter)
{
    if (!Calib3D_Paint->Enabled() || FormNumber == -1) return;
    TCalibrationForm* calib = App().CalibrationForm;
    TMainForm* main = App().MainForm;
    if (calib == nullptr || main == nullptr) return;
    const qCalibPoint* points = nullptr;
    if (FormNumber == calib->SourceIndex) {
        points = Calib3D.SourcePoint;
    } else if (FormNumber == calib->GroundIndex) {
        if (TImageForm* source = main->OpenForm(calib->SourceIndex)) points = source->Calib3D.TargetPoint;
    }
    if (points == nullptr) return;
    constexpr COLORREF kYellow = RGB(255, 255, 0);
    QPainterDeviceContext dc(&painter);
    // The number stands in black on the layer's yellow brush.
    dc.SetTextBackground(true, kYellow);
    const qPen pen{1, kYellow};
    for (int i = 0; i < 4; ++i) {
        const int x = points[i].x;
        const int y = points[i].y;
        if (x == -1 || y == -1) break;
        dc.Line(x - 10, y - 10, x + 10, y + 10, pen);
        dc.Line(x + 10, y - 10, x - 10, y + 10, pen);
        dc.Text(x + 10, y + 10, std::to_string(i), 13, RGB(0, 0, 0));
    }
}

void TImageForm::TM_PaintMouseDown(Btn button, Qt::KeyboardModifiers, int x, int y)
{
    TTMForm* tm = App().TMForm;
    TMainForm* main = App().MainForm;
    // A match is marked in the destination, so both windows must be chosen.
    if (tm == nullptr || main == nullptr || FormNumber == -1 || tm->SourceIndex == -2 || tm->DestIndex != FormNumber)
        return;
    TImageForm* source = main->OpenForm(tm->SourceIndex);
    if (source == nullptr) return;
    qCTM& matcher = source->TM;
    // The list shows the selected matches; their positions are its rows.
    const int count = matcher.SelectList != nullptr ? std::max(matcher.SelectCount, 0) : 0;
    int best = -1;
    long long nearest = 999999;
    for (int i = 0; i < count; ++i) {
        const long long dx = static_cast<long long>(x) - matcher.SelectList[i].x;
        const long long dy = static_cast<long long>(y) - matcher.SelectList[i].y;
        const long long d = dx * dx + dy * dy;
        if (d < nearest) {
            nearest = d;
            best = i;
        }
    }
    if (best < 0) {
        tm->SelectedRow = -1;
    } else {
        tm->SelectedRow = best + 1;
        if (button != Btn::Middle) tm->StringGrid1->SelectRowQuietly(best);
    }
    tm->StringGrid1->viewport()->update();
    matcher.GetRemarkMatchingImage(WorkingImage, best);
    ShowWorkingImage();
}

int TImageForm::BlobAt(const _BLOBANALYSIS_TAG* record, const _BLOBBASICFEATURE_TAG* basic, int x, int y)
{
    if (record == nullptr || basic == nullptr) return -1;
    int best = -1;
    long long nearest = 999999;
    for (int i = 0; i < record->BlobCount; ++i) {
        const _BLOBBASICFEATURE_TAG& b = basic[i];
        const std::optional<long long> cx = WholePixel(b.LimitCenterX);
        const std::optional<long long> cy = WholePixel(b.LimitCenterY);
        if (!cx || !cy) continue;
        const long long dx = x - *cx;
        const long long dy = y - *cy;
        const long long d = dx * dx + dy * dy;
        // Only a press inside the circle about the box centre counts.
        const long long halfH = b.LimitHeight / 2;
        const long long halfW = b.LimitWidth / 2;
        if (d < nearest && d <= halfH * halfH + halfW * halfW) {
            nearest = d;
            best = i;
        }
    }
    return best;
}

void TImageForm::Blob_PaintMouseDown(Btn button, Qt::KeyboardModifiers, int x, int y)
{
    TBlobForm* blob = App().BlobForm;
    TMainForm* main = App().MainForm;
    if (blob == nullptr || main == nullptr || FormNumber == -1 || blob->SourceIndex == -2 ||
        blob->ShowIndex != FormNumber)
        return;
    TImageForm* source = main->OpenForm(blob->SourceIndex);
    if (source == nullptr) return;
    const bool selected = blob->ListSet == TBlobForm::Select;
    const _BLOBANALYSIS_TAG* record =
        selected ? source->Blob.GetSelectBlobParameter() : source->Blob.GetBlobParameter();
    const _BLOBBASICFEATURE_TAG* basic =
        selected ? source->Blob.GetSelectBlobBasicFeature() : source->Blob.GetBlobBasicFeature();
    const int best = BlobAt(record, basic, x, y);
    ResultGrid* grid = App().BlobListForm != nullptr ? App().BlobListForm->BlobList : nullptr;
    if (best < 0) {
        blob->SelectedRow = -1;
    } else {
        blob->SelectedRow = best + 1;
        if (button != Btn::Middle && grid != nullptr) grid->SelectRowQuietly(best);
    }
    if (grid != nullptr) grid->viewport()->update();
    Blob_Paint->Refresh();
}

void TImageForm::Blob_PaintPaint(QPainter& painter)
{
    TBlobForm* blob = App().BlobForm;
    if (blob == nullptr || FormNumber == -1 || blob->ShowIndex != FormNumber) return;
    blob->DrawBlobBoxes(painter);
}

// ---- OCR layer

void TImageForm::OCR_PaintMouseDown(Btn button, Qt::KeyboardModifiers, int x, int y)
{
    // The blob layer's rule, on the OCR window's list and this window's
    // OcrBlob: the layer lives on the OCR source.
    TOCRForm* ocr = App().OCRForm;
    if (ocr == nullptr || FormNumber == -1 || ocr->SourceIndex == -2 || ocr->SourceIndex != FormNumber) return;
    const _BLOBANALYSIS_TAG* record = nullptr;
    const _BLOBBASICFEATURE_TAG* basic = nullptr;
    const _BLOBADVANCEDFEATURE_TAG* advanced = nullptr;
    ocr->ListedRecords(record, basic, advanced);
    const int best = BlobAt(record, basic, x, y);
    if (best < 0) {
        ocr->SelectedRow = -1;
    } else {
        ocr->SelectedRow = best + 1;
        if (button != Btn::Middle) ocr->BlobList->SelectRowQuietly(best);
    }
    ocr->BlobList->viewport()->update();
    OCR_Paint->Refresh();
}

void TImageForm::OCR_PaintPaint(QPainter& painter)
{
    TOCRForm* ocr = App().OCRForm;
    if (ocr == nullptr || FormNumber == -1 || ocr->SourceIndex != FormNumber) return;
    ocr->Button_ShowBlobClick(painter);
}

// ---- gauge layer

qShape* TImageForm::GaugeAt(int kind, int index) const
{
    const int slot = GaugeSlot(kind, index);
    return slot < 0 ? nullptr : Gauges[slot];
}

void TImageForm::Gauge_PaintPaint(QPainter& painter)
{
    // Point, line, circle, rectangle; each kind's gauges in slot order.
    static constexpr INS_DRAWING_MODES kModes[kGaugeKinds][3] = {
        {INS_DRAW_NOMINAL, INS_DRAW_ACTUAL},
        {INS_DRAW_NOMINAL, INS_DRAW_ACTUAL, INS_DRAW_VALID_SAMPLES},
        {INS_DRAW_NOMINAL, INS_DRAW_ACTUAL},
        {INS_DRAW_NOMINAL, INS_DRAW_ACTUAL, INS_DRAW_VALID_SAMPLES},
    };
    QPainterDeviceContext dc(&painter);
    for (int kind = 0; kind < kGaugeKinds; ++kind) {
        if (GaugeLiveCount[GaugeCountIndex(kind)] <= 0) continue;
        for (int index = 0; index < kGaugesPerKind; ++index) {
            qShape* gauge = GaugeAt(kind, index);
            if (gauge == nullptr) continue;
            for (INS_DRAWING_MODES mode : kModes[kind])
                if (mode != 0) gauge->Draw(&dc, mode);
        }
    }
}

void TImageForm::Gauge_PaintMouseDown(Btn button, Qt::KeyboardModifiers, int, int)
{
    // The settings window must not apply back what a drag writes into it.
    if (App().GSettingForm != nullptr) App().GSettingForm->HoldApply = true;
    if (button != Btn::Left) return;
    if (GaugeHit) GaugeDragging = true;
    const int selectedKind = GaugeKindOfCode(SelectedGaugeKind);
    for (int kind = 0; kind < kGaugeKinds; ++kind)
        for (int index = 0; index < kGaugesPerKind; ++index) {
            qShape* gauge = GaugeAt(kind, index);
            if (gauge != nullptr && !(kind == selectedKind && index == SelectedGaugeIndex)) gauge->SetSelected(0);
        }
}

void TImageForm::Gauge_PaintClick()
{
    if (App().GSettingForm != nullptr) App().GSettingForm->HoldApply = true;
}

void TImageForm::Gauge_PaintMouseMove(Qt::KeyboardModifiers, int x, int y)
{
    if (CommittedImage == nullptr || CommittedImage->IsBlank()) return;
    x = RoiEditor::Limit(x, CommittedWidth());
    y = RoiEditor::Limit(y, CommittedHeight());
    HoverOrDragGauge(x, y);
    ShowPixelInfo(x, y);
}

void TImageForm::Gauge_PaintMouseUp(Btn, Qt::KeyboardModifiers, int, int)
{
    Gauge_Paint->SetCursor(Qt::ArrowCursor);
    GaugeDragging = false;
    GaugeHit = false;
    SelectedGaugeIndex = 0;
    SelectedGaugeKind = 1;
}

void TImageForm::HoverOrDragGauge(int x, int y)
{
    GaugeHit = false;
    if (!GaugeDragging) {
        // Every hit overwrites the one before: the last in kind and slot
        // order wins.
        for (int kind = 0; kind < kGaugeKinds; ++kind)
            for (int index = 0; index < kGaugesPerKind; ++index) {
                qShape* gauge = GaugeAt(kind, index);
                if (gauge == nullptr) continue;
                qShape::SetCursor(x, y);
                if (gauge->HitTest() == 0) continue;
                SelectedGaugeIndex = index;
                gauge->SetSelected(1);
                Gauge_Paint->SetCursor(Qt::CrossCursor);
                SelectedGaugeKind = kGaugeKindInfo[kind].code;
                GaugeHit = true;
            }
        return;
    }

    const int kind = GaugeKindOfCode(SelectedGaugeKind);
    if (kind < 0) {
        Gauge_Paint->Refresh();
        return;
    }
    qShape* gauge = GaugeAt(kind, SelectedGaugeIndex);
    if (gauge == nullptr) {
        // The gauge was deleted since it was hovered: the drag ends here.
        GaugeDragging = false;
        Gauge_Paint->Refresh();
        return;
    }
    gauge->Drag(x, y);
    MeasureGauge(kind, gauge, CommittedImage);

    UtilityApp& app = App();
    TGaugeForm* gauges = app.GaugeForm;
    if (app.GSettingForm != nullptr) app.GSettingForm->PageControl1->setCurrentIndex(kind);
    if (gauges != nullptr && gauges->SourceIndex == FormNumber && FormNumber != -1) {
        // Node texts are unique: when the current node has the gauge's text,
        // it is the node FindGaugeNode would give.
        const QString text = GaugeNodeText(kind, SelectedGaugeIndex);
        const QTreeWidgetItem* current = gauges->TreeView1->currentItem();
        if (current == nullptr || current->text(0) != text) {
            if (QTreeWidgetItem* node = FindGaugeNode(kind, SelectedGaugeIndex)) {
                // Another gauge's node: its page shows all of its settings.
                gauges->TreeView1->setCurrentItem(node);
                gauges->ReadGaugeSettings(kind, SelectedGaugeIndex);
            }
        }
        gauges->ResultGroup(kind)->setTitle(text + QStringLiteral(" Result"));
        gauges->WriteGaugeResults(kind, gauge);
        gauges->WriteGaugePosition(kind, gauge);
    }
    Gauge_Paint->Refresh();
}

QTreeWidgetItem* TImageForm::FindGaugeNode(int kind, int index)
{
    const TGaugeForm* gauges = App().GaugeForm;
    const QString text = GaugeNodeText(kind, index);
    if (gauges == nullptr || text.isEmpty()) return nullptr;
    for (QTreeWidgetItemIterator it(gauges->TreeView1); *it != nullptr; ++it)
        if ((*it)->text(0) == text) return *it;
    return nullptr;
}
