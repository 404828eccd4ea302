/*
 * Lets the operator mark reference points and unwarps one image window's picture into another's.
 * The choosers turn picks into SourceIndex, GroundIndex and DestIndex, where -2 stands for no
 * window, and the handlers look the windows up again from these slots, since a window may have
 * closed in between. Source and target points both live in the source window's Calib3D, so a
 * source has to be chosen before points can be set, listed or cleaned. The Calibration button
 * needs a source and a destination; its handler passes the sizes, calibrates, unwarps and shows
 * the result in that order.
 */
#include "Calibration_form.h"

#include "ImageChooser.h"
#include "Image_form.h"
#include "Main.h"
#include "MessageBoxSink.h"
#include "TextFormat.h"
#include "ThumbnailBox.h"
#include "UtilityApp.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <optional>

namespace {

// "x1 : 10  y1 : 20" to "x4 : ...".
void ListPoints(QListWidget* list, const qCalibPoint* points)
{
    // Clearing first keeps the list at four rows however often it is refilled. `points` must hold
    // at least four entries. The marker %1 occurs twice in the text and a single arg call fills
    // both places.
    list->clear();
    for (int i = 0; i < 4; ++i)
        list->addItem(QStringLiteral("x%1 : %2  y%1 : %3").arg(i + 1).arg(points[i].x).arg(points[i].y));
}

// Upper limit of the typed sizes. It lies below 65535, so the casts to unsigned short before the
// calibration lose nothing.
constexpr int kLargestSize = 9999;

}  // namespace

// Builds the controls and connects the buttons and SelectAuto last, so the starting values set
// here run none of their handlers. What SelectAutoChange would do for the manual type, the group
// on top and the memo text, is therefore set up here directly.
TCalibrationForm::TCalibrationForm(QWidget* parent) : ToolWindow(QStringLiteral("Calibration"), parent)
{
    auto* calibration = MakeGroup(this, "GroupBox_Calibration3D", QStringLiteral("Calibration 3D"));
    auto* grid = new QGridLayout(calibration);
    Xaddress = MakeEdit(calibration, "Xaddress", "0");
    Yaddress = MakeEdit(calibration, "Yaddress", "0");
    grid->addWidget(new QLabel(QStringLiteral("Xaddress"), calibration), 0, 0);
    grid->addWidget(Xaddress, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Yaddress"), calibration), 1, 0);
    grid->addWidget(Yaddress, 1, 1);
    Button_SetSourcePoint = MakeButton(calibration, "Button_SetSourcePoint", "Set Source");
    Button_SetGroundPoint = MakeButton(calibration, "Button_SetGroundPoint", "Set Ground");
    Button_CleanPoint = MakeButton(calibration, "Button_CleanPoint", "Clean Point");
    grid->addWidget(Button_SetSourcePoint, 0, 2);
    grid->addWidget(Button_SetGroundPoint, 1, 2);
    grid->addWidget(Button_CleanPoint, 2, 2);
    Edit1 = MakeEdit(calibration, "Edit1", "0");
    Edit2 = MakeEdit(calibration, "Edit2", "0");
    grid->addWidget(new QLabel(QStringLiteral("Image Width"), calibration), 3, 0);
    grid->addWidget(Edit1, 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("Image Height"), calibration), 4, 0);
    grid->addWidget(Edit2, 4, 1);
    grid->addWidget(new QLabel(QStringLiteral("Source point"), calibration), 5, 0, 1, 3);
    PointList = new QListWidget(calibration);
    PointList->setObjectName(QStringLiteral("PointList"));
    PointList->setFixedHeight(80);
    grid->addWidget(PointList, 6, 0, 1, 3);
    SelectAuto = new QComboBox(calibration);
    SelectAuto->setObjectName(QStringLiteral("SelectAuto"));
    // SelectAutoChange goes by the index of these entries but Button_CalibrationClick by the text,
    // so a change of their order or wording has to be made in both places.
    SelectAuto->addItems({QStringLiteral("Auto_Type"), QStringLiteral("Manual_Type")});
    SelectAuto->setCurrentIndex(1);
    grid->addWidget(SelectAuto, 7, 0, 1, 3);

    // The two groups lie in the same place; the manual one is on top.
    Group_Auto = MakeGroup(calibration, "Group_Auto", QStringLiteral("Group_Auto"));
    auto* autoGrid = new QGridLayout(Group_Auto);
    Edit3 = MakeEdit(Group_Auto, "Edit3", "0");
    Edit4 = MakeEdit(Group_Auto, "Edit4", "0");
    autoGrid->addWidget(new QLabel(QStringLiteral("Sample Width"), Group_Auto), 0, 0);
    autoGrid->addWidget(Edit3, 0, 1);
    autoGrid->addWidget(new QLabel(QStringLiteral("Sample Height"), Group_Auto), 1, 0);
    autoGrid->addWidget(Edit4, 1, 1);
    autoGrid->setRowStretch(2, 1);
    Group_Manual = MakeGroup(calibration, "Group_Manual", QStringLiteral("Group_Manual"));
    auto* manualColumn = new QVBoxLayout(Group_Manual);
    manualColumn->addWidget(new QLabel(QStringLiteral("Ground truth point"), Group_Manual));
    GPointList = new QListWidget(Group_Manual);
    GPointList->setObjectName(QStringLiteral("GPointList"));
    GPointList->setFixedHeight(80);
    manualColumn->addWidget(GPointList);
    // Opaque, so that the one on top hides the other.
    for (QGroupBox* group : {Group_Auto, Group_Manual}) group->setAutoFillBackground(true);
    grid->addWidget(Group_Auto, 8, 0, 1, 3);
    grid->addWidget(Group_Manual, 8, 0, 1, 3);
    Group_Manual->raise();
    Button_Calibration = MakeButton(calibration, "Button_Calibration", "Calibration");
    // Starts disabled because the source and destination indexes start at -2; the chooser handlers
    // enable it through ButtonRule.
    Button_Calibration->setEnabled(false);
    grid->addWidget(Button_Calibration, 9, 0, 1, 3);
    // Left the points and the memo, right the choosers.
    auto* row = new QHBoxLayout();
    auto* left = new QVBoxLayout();
    row->addLayout(left, 1);
    // The group comes from the base class and already sits in its layout, so it is taken out there
    // before it joins the row on the right.
    Layout()->removeWidget(SelectGroup());
    row->addWidget(SelectGroup(), 0, Qt::AlignTop);
    Layout()->addLayout(row, 1);
    left->addWidget(calibration);

    ComboBox_Source = AddChooser(QStringLiteral(" Source Image Form"), QStringLiteral("ComboBox_Source"),
                                 [this](QObject* sender) { ComboBox_SourceChange(sender); });
    Image_Source = AddThumbnail(130, QStringLiteral("Image_Source"));
    // The address of Label8 is passed so that the chooser's caption can be reached afterwards: it
    // is hidden here, and SelectAutoChange enables or disables it together with the chooser.
    ComboBox_Ground = AddChooser(QStringLiteral("Ground truth Image Form"), QStringLiteral("ComboBox_Ground"),
                                 [this](QObject* sender) { ComboBox_GroundChange(sender); }, &Label8);
    Label8->setObjectName(QStringLiteral("Label8"));
    Label8->hide();
    Image_Ground = AddThumbnail(130, QStringLiteral("Image_Ground"));
    ComboBox_Dest = AddChooser(QStringLiteral("Dest Image Form"), QStringLiteral("ComboBox_Dest"),
                               [this](QObject* sender) { ComboBox_DestChange(sender); });
    Image_Dest = AddThumbnail(130, QStringLiteral("Image_Dest"));

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setPlainText(QStringLiteral("<<Manual calibration>>\nSet four reference points on both \n"
                                       "Source and Ground in proper order."));
    Memo1->setMinimumHeight(80);
    left->addWidget(Memo1, 1);
    BitBtn1 = new QToolButton(this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogResetButton));
    left->addWidget(BitBtn1);
    resize(720, 620);

    connect(Button_SetSourcePoint, &QPushButton::clicked, this, [this] { Button_SetSourcePointClick(); });
    connect(Button_SetGroundPoint, &QPushButton::clicked, this, [this] { Button_SetGroundPointClick(); });
    connect(Button_CleanPoint, &QPushButton::clicked, this, [this] { Button_CleanPointClick(); });
    connect(Button_Calibration, &QPushButton::clicked, this, [this] { Button_CalibrationClick(); });
    connect(SelectAuto, &QComboBox::currentIndexChanged, this, [this](int) { SelectAutoChange(); });
    connect(BitBtn1, &QToolButton::clicked, this, [this] { BitBtn1Click(); });
}

// ------------------------------------------------------------- helpers

void TCalibrationForm::ButtonRule() { Button_Calibration->setEnabled(SourceIndex != -2 && DestIndex != -2); }

// Goes by the current SourceIndex and GroundIndex, so the chooser handlers store the new slot
// before they call it; called earlier, it would disable the layer of the window just picked. Empty
// slots are skipped. The loop includes HighestSlot but stops at slot 19 at the latest: a
// HighestSlot of 3 visits slots 0 to 3.
void TCalibrationForm::OtherLayersBack()
{
    TMainForm* main = App().MainForm;
    if (main == nullptr) return;
    for (int i = 0; i <= main->HighestSlot && i < 20; ++i) {
        TImageForm* form = main->ImageForms[i];
        if (form == nullptr || form->FormNumber == SourceIndex || form->FormNumber == GroundIndex) continue;
        form->Calib3D_Paint->SendToBack();
        form->Calib3D_Paint->SetEnabled(false);
    }
}

// Both lists are read from the source window, since its Calib3D holds the target points too.
// Without a source the lists keep their rows; ComboBox_SourceChange empties them itself in that
// case.
void TCalibrationForm::ShowPointInfo()
{
    TImageForm* source = Window(SourceIndex);
    if (source == nullptr) return;
    ListPoints(PointList, source->Calib3D.SourcePoint);
    ListPoints(GPointList, source->Calib3D.TargetPoint);
}

// ----------------------------------------------------------- show, close

void TCalibrationForm::FormShow()
{
    // Reset before the base class's part of the show, so that a chooser handler run from there
    // meets no leftover index and sets its window up in full.
    SourceIndex = GroundIndex = DestIndex = -2;
    ToolWindow::FormShow();
}

void TCalibrationForm::FormClose()
{
    // The region layers are restored first, while the indexes still name the windows. Only then
    // are the indexes reset and the choosers emptied, with their handlers called by hand so that
    // thumbnails, lists and the button follow.
    for (int slot : {SourceIndex, GroundIndex, DestIndex})
        if (TImageForm* form = Window(slot)) form->RestoreRoiLayer();
    SourceIndex = GroundIndex = DestIndex = -2;
    for (ImageChooser* chooser : Choosers()) {
        chooser->Choose(-1);
        chooser->CallHandler(this);
    }
    HideLayerEverywhere(&TImageForm::Calib3D_Paint);
}

// ------------------------------------------------------------- choosers

void TCalibrationForm::ComboBox_SourceChange(QObject* sender)
{
    // Three paths follow: no window clears what depends on a source, an unchanged window only
    // refreshes its thumbnail and the button, and a new window is set up in full.
    const int slot = ComboBox_Source->Slot();
    TImageForm* form = Window(slot);
    if (form == nullptr) {
        Image_Source->Clear();
        SourceIndex = -2;
        // No source: no points of the window that was one (it may have closed).
        PointList->clear();
        GPointList->clear();
        Button_Calibration->setEnabled(false);
        return;
    }
    // Both tests count: FormShow and FormClose reset the index to -2, so the first pick after
    // reopening takes the full path even if the chooser itself reports no change.
    if (!ComboBox_Source->WindowChanged() && SourceIndex == slot) {
        // A refill that kept the window: the typed size and the region stay.
        Image_Source->Show(form->CommittedImage);
        ButtonRule();
        return;
    }
    // The old source is released while SourceIndex still names it, and its panel gets the neutral
    // caption back.
    if (TImageForm* previous = ReleaseWindow(SourceIndex))
        previous->RoiPanel()->setText(QStringLiteral("ROI mode"));
    SourceIndex = slot;
    // SourceIndex has to be stored before this call, which looks the source up by it. The lists
    // then show the points that this window already holds.
    ShowPointInfo();
    // The picture's own size is offered as the image size; the max turns a negative width or
    // height into 0.
    Edit1->setText(QString::number(std::max(form->CommittedImage->GetWidth(), 0)));
    Edit2->setText(QString::number(std::max(form->CommittedImage->GetHeight(), 0)));
    if (!form->CommittedImage->IsBlank()) form->CommittedImage->ResetROI();
    form->Roi.RoiState = 0;
    form->ROI_Paint->Refresh();
    form->Image_Paint->Refresh();
    Image_Source->Show(form->CommittedImage);
    form->raise();
    form->Calib3D_Paint->BringToFront();
    form->Calib3D_Paint->SetVisible(true);
    form->Calib3D_Paint->SetEnabled(true);
    form->Calib3D_Paint->Refresh();
    form->RoiPanel()->setText(QStringLiteral("Selected as Source Image for Calibration 3D"));
    // The ground chooser never offers the source.
    App().MainForm->FillImageFormCombo(sender, ComboBox_Ground, false, true, slot);
    OtherLayersBack();
    ButtonRule();
}

void TCalibrationForm::ComboBox_GroundChange(QObject*)
{
    const int slot = ComboBox_Ground->Slot();
    TImageForm* form = Window(slot);
    if (form == nullptr) {
        Image_Ground->Clear();
        GroundIndex = -2;
        return;
    }
    // As for the source, an unchanged window keeps its region and only gets a fresh thumbnail.
    if (!ComboBox_Ground->WindowChanged() && GroundIndex == slot) {
        Image_Ground->Show(form->CommittedImage);
        return;
    }
    // Unlike a new source, a new ground window fills no lists or size boxes: its points are kept
    // in the source's Calib3D, and the sizes come from the source picture.
    if (TImageForm* previous = ReleaseWindow(GroundIndex))
        previous->RoiPanel()->setText(QStringLiteral("ROI mode"));
    GroundIndex = slot;
    if (!form->CommittedImage->IsBlank()) form->CommittedImage->ResetROI();
    form->Roi.RoiState = 0;
    form->ROI_Paint->Refresh();
    form->Image_Paint->Refresh();
    Image_Ground->Show(form->CommittedImage);
    form->raise();
    form->Calib3D_Paint->BringToFront();
    form->Calib3D_Paint->SetEnabled(true);
    form->Calib3D_Paint->SetVisible(true);
    form->Calib3D_Paint->Refresh();
    form->RoiPanel()->setText(QStringLiteral("Selected as Groundtruth Image for Calibration 3D"));
    OtherLayersBack();
}

void TCalibrationForm::ComboBox_DestChange(QObject*)
{
    const int slot = ComboBox_Dest->Slot();
    TImageForm* form = Window(slot);
    if (form == nullptr) {
        Image_Dest->Clear();
        DestIndex = -2;
        Button_Calibration->setEnabled(false);
        return;
    }
    // The destination is not marked on, so its calibration layer is not brought forward;
    // OtherLayersBack sends it back unless the same window is also source or ground.
    DestIndex = slot;
    ShowOutput(Image_Dest, form);
    OtherLayersBack();
    ButtonRule();
}

// --------------------------------------------------------------- points

bool TCalibrationForm::TypedPoint(int& x, int& y)
{
    // x and y are written only after every check has passed, so the caller's values stay untouched
    // on false. The first check that fails ends the test, so at most one of the two warnings below
    // appears. With a 640 x 480 picture, an X of 641 brings up the first.
    TImageForm* source = Window(SourceIndex);
    if (source == nullptr) return false;
    const std::optional<int> typedX = ParseIntText(Xaddress->text());
    if (!typedX) return false;
    const std::optional<int> typedY = ParseIntText(Yaddress->text());
    if (!typedY) return false;
    // Both kinds of point are checked against the source picture; its
    // width and height themselves are allowed.
    const int width = source->CommittedImage->GetWidth();
    const int height = source->CommittedImage->GetHeight();
    if (*typedX < 0 || *typedX > width) {
        ShowBox(QStringLiteral("WARNING"), QStringLiteral("X coordinate error"), vy::MessageIcon::Warning);
        return false;
    }
    if (*typedY < 0 || *typedY > height) {
        ShowBox(QStringLiteral("WARNING"), QStringLiteral("Y coordinate error"), vy::MessageIcon::Warning);
        return false;
    }
    x = *typedX;
    y = *typedY;
    return true;
}

void TCalibrationForm::Button_SetSourcePointClick()
{
    TImageForm* source = Window(SourceIndex);
    int x = 0;
    int y = 0;
    if (source == nullptr || !TypedPoint(x, y)) return;
    // A typed point is passed on as a left press on the layer, so typed and clicked points are
    // handled by the same code.
    source->Calib3D_PaintMouseDown(Btn::Left, Qt::NoModifier, x, y);
}

void TCalibrationForm::Button_SetGroundPointClick()
{
    TImageForm* ground = Window(GroundIndex);
    int x = 0;
    int y = 0;
    // The source is needed although the point goes to the ground window: TypedPoint checks against
    // its picture, and its Calib3D keeps the target points.
    if (Window(SourceIndex) == nullptr || ground == nullptr || !TypedPoint(x, y)) return;
    ground->Calib3D_PaintMouseDown(Btn::Left, Qt::NoModifier, x, y);
}

void TCalibrationForm::Button_CleanPointClick()
{
    TImageForm* source = Window(SourceIndex);
    if (source == nullptr) return;
    source->Calib3D.CleanPoint();
    ShowPointInfo();
    source->Calib3D_Paint->Refresh();
    if (TImageForm* ground = Window(GroundIndex)) ground->Calib3D_Paint->Refresh();
}

// ---------------------------------------------------------- calibration

void TCalibrationForm::Button_CalibrationClick()
{
    // All typed values are parsed before Calib3D is touched, so an unusable entry leaves the
    // calibration as it was. A refused size or a failed calibration returns before the
    // destination's picture is written.
    TImageForm* source = Window(SourceIndex);
    TImageForm* dest = Window(DestIndex);
    if (source == nullptr || dest == nullptr) return;
    const std::optional<int> width = ParseIntInRange(Edit1->text(), 0, kLargestSize);
    if (!width) return;
    const std::optional<int> height = ParseIntInRange(Edit2->text(), 0, kLargestSize);
    if (!height) return;
    const bool manual = SelectAuto->currentText() == QStringLiteral("Manual_Type");
    // These start at 0 rather than empty, so they hold a value for the manual type as well; there
    // the sample boxes are neither read nor passed on.
    std::optional<int> sampleWidth = 0;
    std::optional<int> sampleHeight = 0;
    if (!manual) {
        sampleWidth = ParseIntInRange(Edit3->text(), 0, kLargestSize);
        if (!sampleWidth) return;
        sampleHeight = ParseIntInRange(Edit4->text(), 0, kLargestSize);
        if (!sampleHeight) return;
    }
    // A reference, so that the sizes and the result stay in the source window's own object and not
    // in a copy.
    qCCalib3D& calib = source->Calib3D;
    // A zero size is refused: nothing happens.
    if (calib.SetImageSize(static_cast<unsigned short>(*width), static_cast<unsigned short>(*height)) != 1) return;
    // A refused sample size would leave the previous one in use.
    if (!manual &&
        calib.SetSampleSize(static_cast<unsigned short>(*sampleWidth), static_cast<unsigned short>(*sampleHeight)) != 1) {
        ShowBox(QStringLiteral("Error"),
                QStringLiteral("Calibration failed: sample size %1 x %2 refused.").arg(*sampleWidth).arg(*sampleHeight),
                kIconCritical);
        return;
    }
    if (calib.Calibration(source->CommittedImage, manual) != 1) {
        Memo1->appendPlainText(QStringLiteral("Error code:%1.").arg(calib.GetErrorCode()));
        return;
    }
    calib.GetUnwarpImage(dest->WorkingImage);
    const int code = calib.GetErrorCode();
    if (code != 0)
        Memo1->appendPlainText(QStringLiteral("Error code:%1.").arg(code));
    else
        Memo1->appendPlainText(QStringLiteral("Calibration success, show unwarp image."));
    dest->ShowToolResult();
    // The working picture is committed by way of the destination's own update button handler,
    // after it has been shown.
    dest->Button_ImageFormUpdateClick();
}

void TCalibrationForm::SelectAutoChange()
{
    // The auto type takes a sample size instead of target points, so the ground chooser and its
    // caption are enabled for the manual type only. An index of -1, which a combo box without a
    // selection gives, matches neither branch and changes nothing. The memo is cleared on a
    // switch, so earlier result lines go with it.
    if (SelectAuto->currentIndex() == 1) {
        Group_Manual->show();
        Group_Auto->hide();
        ComboBox_Ground->Box()->setEnabled(true);
        Label8->setEnabled(true);
        Memo1->clear();
        Memo1->appendPlainText(QStringLiteral("<<Manual calibration>>"));
        Memo1->appendPlainText(QStringLiteral("Set four reference points on both Source and Ground in proper order."));
    } else if (SelectAuto->currentIndex() == 0) {
        Group_Manual->hide();
        Group_Auto->show();
        ComboBox_Ground->Box()->setEnabled(false);
        Label8->setEnabled(false);
        Memo1->clear();
        Memo1->appendPlainText(QStringLiteral("<<Auto calibration>>"));
        Memo1->appendPlainText(QStringLiteral("Set four reference points on Source and input sample size."));
    }
}

void TCalibrationForm::BitBtn1Click() { Memo1->clear(); }
