/*
 * Applies picture operations from a source image window to a destination window. Both are kept as
 * slots, SourceIndex and DestIndex, with -2 for none, and the tab pages stay hidden until both are
 * set. An operation handler asks Operands for the source's committed picture and the destination
 * window, writes into the destination's working picture and hands over to ShowResult, so a new
 * operation replaces the last result instead of building on it; equalisation, which works on the
 * destination's own picture, is the exception. Threshold method, filter kind and rotation angle
 * are static values that the radio and scroll handlers set and the execute handlers read.
 */
#include "Function_form.h"

#include "ImageChooser.h"
#include "Image_form.h"
#include "Main.h"
#include "PixmorphKit.h"
#include "TextFormat.h"
#include "ThumbnailBox.h"
#include "UtilityApp.h"
#include "qCImage.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>

// Static, so they belong to the class and not to one window object. The constructor assigns the
// same values again, which makes a newly built window start in step with its newly built controls.
int TFunctionForm::ThresholdMethod = 0;
int TFunctionForm::FilterKind = 0;
float TFunctionForm::RotationAngle = 0.0f;
COLORREF TFunctionForm::SwatchColour = RGB(100, 100, 100);

namespace {

// Largest width or height in pixels that the resize page accepts, whether typed directly or
// reached through a ratio.
constexpr int kLargestSide = 9999;

QRadioButton* MakeRadio(QWidget* parent, const char* name, const char* text)
{
    auto* radio = new QRadioButton(QString::fromLatin1(text), parent);
    radio->setObjectName(QString::fromLatin1(name));
    return radio;
}

// A null `name` leaves the label without an object name. As with the other helpers here, the
// parent widget owns what is returned.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text)
{
    auto* label = new QLabel(text, parent);
    if (name != nullptr) label->setObjectName(QString::fromLatin1(name));
    return label;
}

// The range is set before the position because a scroll bar clamps its value to the range in
// force. The default range ends at 99, so a position of 150 set first would end up as 99.
QScrollBar* MakeBar(QWidget* parent, const char* name, int maximum, int position)
{
    auto* bar = new QScrollBar(Qt::Horizontal, parent);
    bar->setObjectName(QString::fromLatin1(name));
    bar->setRange(0, maximum);
    bar->setValue(position);
    bar->setMinimumWidth(160);
    return bar;
}

// As for the bars, the range comes before the value, which would otherwise be clamped to the spin
// box's default range.
QSpinBox* MakeSpin(QWidget* parent, const char* name, int minimum, int maximum, int value)
{
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(QString::fromLatin1(name));
    spin->setRange(minimum, maximum);
    spin->setValue(value);
    return spin;
}

// Runs `handler` when a scroll bar's scroll ends: the slider is released, or
// the value changes while the slider is not held (keys, page clicks, code).
template <class Form>
void OnScrollEnd(QScrollBar* bar, Form* form, void (Form::*handler)())
{
    // During a drag the value keeps changing, but isSliderDown holds those changes back and the
    // release runs the handler once, even if the slider ended where it started. `form` is passed
    // as the context object, so both connections end when the form is destroyed.
    QObject::connect(bar, &QScrollBar::sliderReleased, form, [form, handler] { (form->*handler)(); });
    QObject::connect(bar, &QScrollBar::valueChanged, form, [bar, form, handler](int) {
        if (!bar->isSliderDown()) (form->*handler)();
    });
}

}  // namespace

// ------------------------------------------------------- small widgets

ElementShape::ElementShape(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

// update() only queues a repaint, so several changes in a row are painted once.
void ElementShape::SetEllipse(bool on)
{
    ellipse_ = on;
    update();
}

// Fills the whole widget, so the size and place of the element shown are set from outside, through
// the geometry that the two size handlers compute.
void ElementShape::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    if (ellipse_)
        painter.drawEllipse(rect());
    else
        painter.drawRect(rect());
}

ColourSwatch::ColourSwatch(QWidget* parent) : QWidget(parent) { setFixedSize(50, 50); }

void ColourSwatch::SetColour(COLORREF colour)
{
    colour_ = colour;
    update();
}

void ColourSwatch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // COLORREF keeps red in its lowest byte, while QColor's number form expects blue there. Taking
    // the colour apart with the Get macros keeps red and blue from being swapped.
    painter.fillRect(rect(), QColor(GetRValue(colour_), GetGValue(colour_), GetBValue(colour_)));
}

// ------------------------------------------------------------ the window

TFunctionForm::TFunctionForm(QWidget* parent) : ToolWindow(QStringLiteral("FunctionForm"), parent)
{
    // The controls are built with their starting values first and connected at the end, so none of
    // those values runs a handler. The statics are set here to what the controls show at the
    // start: the first radio button of both sets, angle 0 and a grey of 100.
    ThresholdMethod = 0;
    FilterKind = 0;
    RotationAngle = 0.0f;
    SwatchColour = RGB(100, 100, 100);

    ComboBox_Source = AddChooser(QStringLiteral(" Source Image Form"), QStringLiteral("ComboBox_Source"),
                                 [this](QObject* sender) { ComboBox_SourceChange(sender); });
    Image_Source = AddThumbnail(150, QStringLiteral("Image_Source"));
    ComboBox_Dest = AddChooser(QStringLiteral("Dest Image Form"), QStringLiteral("ComboBox_Dest"),
                               [this](QObject* sender) { ComboBox_DestChange(sender); });
    Image_Dest = AddThumbnail(150, QStringLiteral("Image_Dest"));

    // Left: the choosers and the memo; right: the pages over their hint.
    auto* row = new QHBoxLayout();
    auto* left = new QVBoxLayout();
    // The group with the choosers comes from the base class and sits in its layout; it is taken
    // out there before it joins the left column.
    Layout()->removeWidget(SelectGroup());
    left->addWidget(SelectGroup());
    Memo_FForm = new QPlainTextEdit(this);
    Memo_FForm->setObjectName(QStringLiteral("Memo_FForm"));
    Memo_FForm->setMinimumHeight(80);
    left->addWidget(Memo_FForm, 1);
    BitBtn1 = new QToolButton(this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogResetButton));
    left->addWidget(BitBtn1);
    row->addLayout(left);

    auto* right = new QGridLayout();
    Label_SelectFirst = MakeLabel(this, "Label_SelectFirst", QStringLiteral("Select Image Forms first."));
    Label_SelectFirst->setAlignment(Qt::AlignCenter);
    // The hint and the tab widget added below share cell 0, 0; PageRule shows one of them at a
    // time.
    right->addWidget(Label_SelectFirst, 0, 0);
    FunctionPage = new QTabWidget(this);
    FunctionPage->setObjectName(QStringLiteral("FunctionPage"));
    right->addWidget(FunctionPage, 0, 0);
    row->addLayout(right, 1);
    Layout()->addLayout(row, 1);

    // Tabs are numbered by the order of these calls, from 0 for Image Info to 4 for Rotation /
    // ReSize. RunPageShow compares with these numbers, so a tab inserted in between has to be
    // taken into account there.
    const auto page = [this](const char* name, const char* caption) {
        auto* tab = new QWidget(FunctionPage);
        tab->setObjectName(QString::fromLatin1(name));
        FunctionPage->addTab(tab, QString::fromLatin1(caption));
        return tab;
    };

    // ---- Image Info
    {
        QWidget* tab = page("Tab_Image", "Image Info");
        auto* column = new QVBoxLayout(tab);
        auto* pixel = MakeGroup(tab, "Group_SetGetPixel", QStringLiteral("Set/Get Pixel"));
        auto* grid = new QGridLayout(pixel);
        grid->addWidget(MakeLabel(pixel, "Label_CurrentColor", QStringLiteral("Current Color")), 0, 0);
        Image_ColorShow = new ColourSwatch(pixel);
        Image_ColorShow->setObjectName(QStringLiteral("Image_ColorShow"));
        grid->addWidget(Image_ColorShow, 1, 0, 2, 1);
        Button_ImageInfoPen = new QToolButton(pixel);
        Button_ImageInfoPen->setObjectName(QStringLiteral("Button_ImageInfoPen"));
        Button_ImageInfoPen->setToolTip(QStringLiteral("painter"));
        Button_ImageInfoPen->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
        // The checked state is itself the record of whether the pen is on: PenOn reads it and no
        // separate flag exists. The picker button below works the same way.
        Button_ImageInfoPen->setCheckable(true);
        Button_ImageInfoAbsorb = new QToolButton(pixel);
        Button_ImageInfoAbsorb->setObjectName(QStringLiteral("Button_ImageInfoAbsorb"));
        Button_ImageInfoAbsorb->setToolTip(QStringLiteral("Absorber"));
        Button_ImageInfoAbsorb->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
        Button_ImageInfoAbsorb->setCheckable(true);
        grid->addWidget(Button_ImageInfoPen, 1, 1);
        grid->addWidget(Button_ImageInfoAbsorb, 2, 1);
        Edit_ImageInfo = MakeEdit(pixel, "Edit_ImageInfo", "ROI Mode");
        Edit_ImageInfo->setReadOnly(true);
        grid->addWidget(Edit_ImageInfo, 3, 0, 1, 2);

        // The grey and the colour bars lie in the same place.
        Group_Gray = MakeGroup(pixel, "Group_Gray", QStringLiteral("Gray Level"));
        auto* greyColumn = new QVBoxLayout(Group_Gray);
        // Starts at 100 like the three colour bars, in agreement with the starting SwatchColour of
        // RGB(100, 100, 100).
        ScrollBar_ImageInfoGrayColor = MakeBar(Group_Gray, "ScrollBar_ImageInfoGrayColor", 255, 100);
        Label_Gray = MakeLabel(Group_Gray, "Label_Gray", QStringLiteral("Gray = 100"));
        greyColumn->addWidget(ScrollBar_ImageInfoGrayColor);
        greyColumn->addWidget(Label_Gray);
        greyColumn->addStretch(1);
        Group_RGB = MakeGroup(pixel, "Group_RGB", QStringLiteral("Red/Green/Blue"));
        auto* rgbColumn = new QVBoxLayout(Group_RGB);
        ScrollBar_ImageInfoRedColor = MakeBar(Group_RGB, "ScrollBar_ImageInfoRedColor", 255, 100);
        Label18 = MakeLabel(Group_RGB, "Label18", QStringLiteral("Red = 100"));
        ScrollBar_ImageInfoGreenColor = MakeBar(Group_RGB, "ScrollBar_ImageInfoGreenColor", 255, 100);
        Label19 = MakeLabel(Group_RGB, "Label19", QStringLiteral("Green = 100"));
        ScrollBar_ImageInfoBlueColor = MakeBar(Group_RGB, "ScrollBar_ImageInfoBlueColor", 255, 100);
        Label20 = MakeLabel(Group_RGB, "Label20", QStringLiteral("Blue = 100"));
        // The element type is spelled out because bars and labels are different pointer types,
        // from which a braced list cannot deduce a common one.
        for (QWidget* w : std::initializer_list<QWidget*>{ScrollBar_ImageInfoRedColor, Label18,
                                                           ScrollBar_ImageInfoGreenColor, Label19,
                                                           ScrollBar_ImageInfoBlueColor, Label20})
            rgbColumn->addWidget(w);
        // Opaque, so that the one on top hides the other.
        Group_RGB->setAutoFillBackground(true);
        Group_Gray->setAutoFillBackground(true);
        grid->addWidget(Group_RGB, 0, 2, 4, 1);
        grid->addWidget(Group_Gray, 0, 2, 4, 1);
        column->addWidget(pixel);

        auto* channels = MakeGroup(tab, "Group_ColorChannel", QStringLiteral("Color Channel Change"));
        auto* channelRow = new QHBoxLayout(channels);
        Red_RB = MakeRadio(channels, "Red_RB", "Red");
        Green_RB = MakeRadio(channels, "Green_RB", "Green");
        Blue_RB = MakeRadio(channels, "Blue_RB", "Blue");
        Gray = MakeRadio(channels, "Gray", "Gray");
        for (QRadioButton* r : {Red_RB, Green_RB, Blue_RB, Gray}) channelRow->addWidget(r);
        column->addWidget(channels);

        auto* equalise = MakeGroup(tab, "Group_HistogramEqualization", QStringLiteral("Histogram Equalization"));
        auto* equaliseRow = new QHBoxLayout(equalise);
        Button_ColorHistoEq = MakeButton(equalise, "Button_ColorHistoEq", "Equalization");
        equaliseRow->addWidget(Button_ColorHistoEq);
        column->addWidget(equalise);
        column->addStretch(1);
    }

    // ---- Morphology
    {
        QWidget* tab = page("Tab_Morphology", "Morphology");
        auto* grid = new QGridLayout(tab);
        // The shape is drawn at 5 pixels a step, so the upper limit of 11 makes it 55 pixels wide,
        // from 25 to 80, which still lies within the panel of 105.
        Edit_MorphoWidth = MakeSpin(tab, "Edit_MorphoWidth", 3, 11, 3);
        Edit_MorphoHeight = MakeSpin(tab, "Edit_MorphoHeight", 3, 11, 3);
        Edit_MorphoIteration = MakeSpin(tab, "Edit_MorphoIteration", 1, 10, 1);
        grid->addWidget(MakeLabel(tab, "Label_MorphoWidth", QStringLiteral("Element Width")), 0, 0);
        grid->addWidget(Edit_MorphoWidth, 0, 1);
        Label_MorphoHeight = MakeLabel(tab, "Label_MorphoHeight", QStringLiteral("Element Height"));
        grid->addWidget(Label_MorphoHeight, 1, 0);
        grid->addWidget(Edit_MorphoHeight, 1, 1);
        grid->addWidget(MakeLabel(tab, "Label_MorphoIteration", QStringLiteral("Iteration Count")), 2, 0);
        grid->addWidget(Edit_MorphoIteration, 2, 1);
        ComboBox_Morpho = new QComboBox(tab);
        ComboBox_Morpho->setObjectName(QStringLiteral("ComboBox_Morpho"));
        ComboBox_Morpho->addItems({QStringLiteral("Rectangle Element"), QStringLiteral("Disk Element")});
        ComboBox_Morpho->setCurrentIndex(0);
        grid->addWidget(ComboBox_Morpho, 3, 0, 1, 2);

        // Builds one group of four buttons and hands them back through `buttons`, which must have
        // room for four. The row is i / 2 and the column i % 2, so Open, number 2, lands in row 1,
        // column 0. The assignments from `rect` and `disk` below rely on the order Erode, Dilate,
        // Open, Close.
        const auto unit = [tab](const char* name, const char* caption, const char* prefix, QPushButton** buttons) {
            auto* group = new QGroupBox(QString::fromLatin1(caption), tab);
            group->setObjectName(QString::fromLatin1(name));
            auto* buttonsGrid = new QGridLayout(group);
            const char* const kinds[4][2] = {{"Erode", "Erode"}, {"Dilate", "Dilate"}, {"Open", "Open"}, {"Close", "Close"}};
            for (int i = 0; i < 4; ++i) {
                // Prefix and kind make up the object name, as in Button_MophoRectErode. The byte
                // array is a named variable because constData points into it and must stay valid
                // during the MakeButton call.
                const QByteArray objectName = QByteArray(prefix) + kinds[i][0];
                buttons[i] = MakeButton(group, objectName.constData(), kinds[i][1]);
                buttonsGrid->addWidget(buttons[i], i / 2, i % 2);
            }
            return group;
        };
        QPushButton* rect[4];
        QPushButton* disk[4];
        Group_RectUnit = unit("Group_RectUnit", "Rectangle Unit", "Button_MophoRect", rect);
        Group_DiskUnit = unit("Group_DiskUnit", "Disk Unit", "Button_MophoDisk", disk);
        Button_MophoRectErode = rect[0];
        Button_MophoRectDilate = rect[1];
        Button_MophoRectOpen = rect[2];
        Button_MophoRectClose = rect[3];
        Button_MophoDiskErode = disk[0];
        Button_MophoDiskDilate = disk[1];
        Button_MophoDiskOpen = disk[2];
        Button_MophoDiskClose = disk[3];
        grid->addWidget(Group_DiskUnit, 4, 0, 1, 2);
        grid->addWidget(Group_RectUnit, 4, 0, 1, 2);
        // The rectangle unit alone shows at first, which fits index 0 of ComboBox_Morpho; its
        // handler is not connected yet and cannot do the hiding.
        Group_DiskUnit->hide();

        auto* maskColumn = new QVBoxLayout();
        Panel_Mask = new QWidget(tab);
        Panel_Mask->setObjectName(QStringLiteral("Panel_Mask"));
        Panel_Mask->setFixedSize(105, 105);
        Panel_Mask->setAutoFillBackground(true);
        QPalette black = Panel_Mask->palette();
        black.setColor(QPalette::Window, Qt::black);
        Panel_Mask->setPalette(black);
        Shape1 = new ElementShape(Panel_Mask);
        Shape1->setObjectName(QStringLiteral("Shape1"));
        // The geometry for a 3 x 3 element, the same that the size handlers compute: 50 - (3 / 2)
        // * 5 is 45, and 3 * 5 is 15.
        Shape1->setGeometry(45, 45, 15, 15);
        maskColumn->addWidget(Panel_Mask);
        Mopho_Size = MakeLabel(tab, "Mopho_Size", QStringLiteral("3 X 3"));
        maskColumn->addWidget(Mopho_Size);
        maskColumn->addWidget(MakeLabel(tab, "Label_Mask", QStringLiteral("mask")));
        maskColumn->addStretch(1);
        grid->addLayout(maskColumn, 0, 2, 5, 1);
        grid->setRowStretch(5, 1);
    }

    // ---- Threshold
    {
        QWidget* tab = page("Tab_Threshold", "Threshold");
        auto* grid = new QGridLayout(tab);
        auto* method = MakeGroup(tab, "Group_ThresholdMethod", QStringLiteral("Threshold Method"));
        auto* methodColumn = new QVBoxLayout(method);
        Radio_ThresholdAbsolute = MakeRadio(method, "Radio_ThresholdAbsolute", "Absolute");
        Radio_ThresholdRelative = MakeRadio(method, "Radio_ThresholdRelative", "Relative");
        Radio_ThresholdDouble = MakeRadio(method, "Radio_ThresholdDouble", "Double");
        for (QRadioButton* r : {Radio_ThresholdAbsolute, Radio_ThresholdRelative, Radio_ThresholdDouble})
            methodColumn->addWidget(r);
        auto* automatic = MakeGroup(tab, "Group_Auto", QStringLiteral("Auto"));
        auto* autoColumn = new QVBoxLayout(automatic);
        Radio_ThresholdMoment = MakeRadio(automatic, "Radio_ThresholdMoment", "Moment");
        Radio_ThresholdIso = MakeRadio(automatic, "Radio_ThresholdIso", "Isodata");
        Radio_ThresholdMax = MakeRadio(automatic, "Radio_ThresholdMax", "Max Entropy");
        for (QRadioButton* r : {Radio_ThresholdMoment, Radio_ThresholdIso, Radio_ThresholdMax}) autoColumn->addWidget(r);
        // One choice across both groups.
        ThresholdRadios = new QButtonGroup(this);
        // The ids run from 0 in the order of the list below and are the threshold method numbers.
        // SetThresholdMethod finds the button by this number and Button_ThresholdExecuteClick
        // switches on it, so a new method must have the same number in all of these places.
        // Without the shared button group, radio buttons would exclude each other only within
        // their own group box.
        int id = 0;
        for (QRadioButton* r : {Radio_ThresholdAbsolute, Radio_ThresholdRelative, Radio_ThresholdDouble,
                                Radio_ThresholdMoment, Radio_ThresholdIso, Radio_ThresholdMax})
            ThresholdRadios->addButton(r, id++);
        Radio_ThresholdAbsolute->setChecked(true);
        grid->addWidget(method, 0, 0);
        grid->addWidget(automatic, 0, 1);
        ScrollBar_ThresholdValue1 = MakeBar(tab, "ScrollBar_ThresholdValue1", 255, 150);
        Label4 = MakeLabel(tab, "Label4", QStringLiteral("Threshold Value"));
        ScrollBar_ThresholdValue2 = MakeBar(tab, "ScrollBar_ThresholdValue2", 255, 150);
        Label5 = MakeLabel(tab, "Label5", QStringLiteral("Threshold Value"));
        // The second bar serves only the double threshold, so it starts disabled along with its
        // label, as SetThresholdMethod would leave them for method 0.
        ScrollBar_ThresholdValue2->setEnabled(false);
        Label5->setEnabled(false);
        grid->addWidget(ScrollBar_ThresholdValue1, 1, 0, 1, 2);
        grid->addWidget(Label4, 2, 0, 1, 2);
        grid->addWidget(ScrollBar_ThresholdValue2, 3, 0, 1, 2);
        grid->addWidget(Label5, 4, 0, 1, 2);
        Button_ThresholdExecute = MakeButton(tab, "Button_ThresholdExecute", "Threshold");
        grid->addWidget(Button_ThresholdExecute, 5, 0, 1, 2);
        grid->setRowStretch(6, 1);
    }

    // ---- Filter
    {
        QWidget* tab = page("Tab_Filter", "Filter");
        auto* grid = new QGridLayout(tab);
        auto* smooth = MakeGroup(tab, "Group_Smooth", QStringLiteral("Smooth"));
        auto* smoothGrid = new QGridLayout(smooth);
        Radio_FilterGaussian = MakeRadio(smooth, "Radio_FilterGaussian", "Gaussian");
        Radio_FilterUniform = MakeRadio(smooth, "Radio_FilterUniform", "Uniform");
        Radio_FilterMedian = MakeRadio(smooth, "Radio_FilterMedian", "Median");
        Radio_FilterLP1 = MakeRadio(smooth, "Radio_FilterLP1", "LowPass1");
        Radio_FilterLP2 = MakeRadio(smooth, "Radio_FilterLP2", "LowPass2");
        Radio_FilterLP3 = MakeRadio(smooth, "Radio_FilterLP3", "LowPass3");
        smoothGrid->addWidget(Radio_FilterGaussian, 0, 0);
        smoothGrid->addWidget(Radio_FilterUniform, 1, 0);
        smoothGrid->addWidget(Radio_FilterMedian, 2, 0);
        Edit_FilterWidth = MakeSpin(smooth, "Edit_FilterWidth", 3, 21, 3);
        Edit_FilterHeight = MakeSpin(smooth, "Edit_FilterHeight", 0, 99, 3);
        Label_FilterWidth = MakeLabel(smooth, "Label_FilterWidth", QStringLiteral("Filter Width"));
        Label_FilterHeight = MakeLabel(smooth, "Label_FilterHeight", QStringLiteral("Filter Height"));
        smoothGrid->addWidget(Label_FilterWidth, 0, 1);
        smoothGrid->addWidget(Edit_FilterWidth, 0, 2);
        smoothGrid->addWidget(Label_FilterHeight, 1, 1);
        smoothGrid->addWidget(Edit_FilterHeight, 1, 2);
        smoothGrid->addWidget(Radio_FilterLP1, 3, 0);
        smoothGrid->addWidget(Radio_FilterLP2, 4, 0);
        smoothGrid->addWidget(Radio_FilterLP3, 5, 0);
        auto* sharp = MakeGroup(tab, "Group_Sharpness", QStringLiteral("Sharpness"));
        auto* sharpColumn = new QVBoxLayout(sharp);
        Radio_FilterHP1 = MakeRadio(sharp, "Radio_FilterHP1", "HighPass1");
        Radio_FilterHP2 = MakeRadio(sharp, "Radio_FilterHP2", "HighPass2");
        sharpColumn->addWidget(Radio_FilterHP1);
        sharpColumn->addWidget(Radio_FilterHP2);
        auto* edge = MakeGroup(tab, "Group_EdgeDetection", QStringLiteral("Edge Detection"));
        auto* edgeGrid = new QGridLayout(edge);
        Radio_FilterEdgeSobelX = MakeRadio(edge, "Radio_FilterEdgeSobelX", "Sobel X");
        Radio_FilterEdgeSobelY = MakeRadio(edge, "Radio_FilterEdgeSobelY", "Sobel Y");
        Radio_FilterEdgeSobel = MakeRadio(edge, "Radio_FilterEdgeSobel", "Sobel");
        Radio_FilterEdgePrewittX = MakeRadio(edge, "Radio_FilterEdgePrewittX", "Prewitt X");
        Radio_FilterEdgePrewittY = MakeRadio(edge, "Radio_FilterEdgePrewittY", "Prewitt Y");
        Radio_FilterEdgePrewitt = MakeRadio(edge, "Radio_FilterEdgePrewitt", "Prewitt");
        Radio_FilterEdgeGradientX = MakeRadio(edge, "Radio_FilterEdgeGradientX", "Gradient X");
        Radio_FilterEdgeGradientY = MakeRadio(edge, "Radio_FilterEdgeGradientY", "Gradient Y");
        Radio_FilterEdgeGradient = MakeRadio(edge, "Radio_FilterEdgeGradient", "Gradient");
        const QRadioButton* edges[9] = {Radio_FilterEdgeSobelX,    Radio_FilterEdgeSobelY,    Radio_FilterEdgeSobel,
                                        Radio_FilterEdgePrewittX,  Radio_FilterEdgePrewittY,  Radio_FilterEdgePrewitt,
                                        Radio_FilterEdgeGradientX, Radio_FilterEdgeGradientY, Radio_FilterEdgeGradient};
        // Filled column by column: i / 3 selects the operator's column and i % 3 the row for X, Y
        // or both. Prewitt Y, number 4, lands in row 1, column 1.
        for (int i = 0; i < 9; ++i) edgeGrid->addWidget(const_cast<QRadioButton*>(edges[i]), i % 3, i / 3);
        // The kinds in their code order, 0 to 16, as one choice.
        FilterRadios = new QButtonGroup(this);
        // The ids double as filter kinds, as for the thresholds: Sobel comes eleventh and gets 10.
        // The sequence has to match the numbers in the radio handlers and the function table in
        // Button_FilterExecuteClick.
        int id = 0;
        for (QRadioButton* r : {Radio_FilterGaussian, Radio_FilterUniform, Radio_FilterMedian, Radio_FilterLP1,
                                Radio_FilterLP2, Radio_FilterLP3, Radio_FilterHP1, Radio_FilterHP2,
                                Radio_FilterEdgeSobelX, Radio_FilterEdgeSobelY, Radio_FilterEdgeSobel,
                                Radio_FilterEdgePrewittX, Radio_FilterEdgePrewittY, Radio_FilterEdgePrewitt,
                                Radio_FilterEdgeGradientX, Radio_FilterEdgeGradientY, Radio_FilterEdgeGradient})
            FilterRadios->addButton(r, id++);
        Radio_FilterGaussian->setChecked(true);
        grid->addWidget(smooth, 0, 0, 2, 1);
        grid->addWidget(sharp, 0, 1);
        grid->addWidget(edge, 1, 1);
        Button_FilterExecute = MakeButton(tab, "Button_FilterExecute", "Execute");
        grid->addWidget(Button_FilterExecute, 2, 0, 1, 2);
        grid->setRowStretch(3, 1);
    }

    // ---- Rotation / ReSize
    {
        QWidget* tab = page("Tab_Rotation", "Rotation / ReSize");
        auto* column = new QVBoxLayout(tab);
        auto* rotation = MakeGroup(tab, "Group_Rotation", QStringLiteral("Rotation"));
        auto* rotationColumn = new QVBoxLayout(rotation);
        Combo_Rotation = new QComboBox(rotation);
        Combo_Rotation->setObjectName(QStringLiteral("Combo_Rotation"));
        Combo_Rotation->addItems({QStringLiteral("Unextend Edge / Unadjust Size"),
                                  QStringLiteral("Unextend Edge / Adjust Size"),
                                  QStringLiteral("Extend Edge / Unadjust Size"),
                                  QStringLiteral("Extend Edge / Adjust Size")});
        Combo_Rotation->setCurrentIndex(0);
        // The label reads the position as tenths of a degree, so 3600 is a full turn, a single
        // step of 10 is one degree and a page step of 100 is ten degrees.
        ScrollBar_Rotation = MakeBar(rotation, "ScrollBar_Rotation", 3600, 0);
        ScrollBar_Rotation->setSingleStep(10);
        ScrollBar_Rotation->setPageStep(100);
        Label15 = MakeLabel(rotation, "Label15", QStringLiteral("Rotation Angle = 0 degree"));
        rotationColumn->addWidget(Combo_Rotation);
        rotationColumn->addWidget(ScrollBar_Rotation);
        rotationColumn->addWidget(Label15);
        column->addWidget(rotation);

        Group_Size = MakeGroup(tab, "Group_Size", QStringLiteral("Group_Size"));
        auto* sizeGrid = new QGridLayout(Group_Size);
        Combo_Size = new QComboBox(Group_Size);
        Combo_Size->setObjectName(QStringLiteral("Combo_Size"));
        Combo_Size->addItems({QStringLiteral("Affined by Width and Height"), QStringLiteral("Affined by Ratio")});
        Combo_Size->setCurrentIndex(0);
        sizeGrid->addWidget(Combo_Size, 0, 0);
        Group_ByNumber = MakeGroup(Group_Size, "Group_ByNumber", QStringLiteral("By Number"));
        auto* numberGrid = new QGridLayout(Group_ByNumber);
        Edit_SizeWidth = MakeEdit(Group_ByNumber, "Edit_SizeWidth", "");
        Edit_SizeHeight = MakeEdit(Group_ByNumber, "Edit_SizeHeight", "");
        numberGrid->addWidget(MakeLabel(Group_ByNumber, "Label_SizeWidth", QStringLiteral("Width")), 0, 0);
        numberGrid->addWidget(Edit_SizeWidth, 0, 1);
        numberGrid->addWidget(MakeLabel(Group_ByNumber, "Label_SizeHeight", QStringLiteral("Height")), 1, 0);
        numberGrid->addWidget(Edit_SizeHeight, 1, 1);
        Group_ByRatio = MakeGroup(Group_Size, "Group_ByRatio", QStringLiteral("By Ratio"));
        auto* ratioGrid = new QGridLayout(Group_ByRatio);
        Edit_RatioWidth = MakeEdit(Group_ByRatio, "Edit_RatioWidth", "1.0");
        Edit_RatioHeight = MakeEdit(Group_ByRatio, "Edit_RatioHeight", "1.0");
        ratioGrid->addWidget(MakeLabel(Group_ByRatio, "Label_RatioWidth", QStringLiteral("Width Ratio")), 0, 0);
        ratioGrid->addWidget(Edit_RatioWidth, 0, 1);
        ratioGrid->addWidget(MakeLabel(Group_ByRatio, "Label_RatioHeight", QStringLiteral("Height Ratio")), 1, 0);
        ratioGrid->addWidget(Edit_RatioHeight, 1, 1);
        sizeGrid->addWidget(Group_ByRatio, 1, 0);
        sizeGrid->addWidget(Group_ByNumber, 1, 0);
        // Both groups share one cell; the one for typed numbers shows first, to fit index 0 of
        // Combo_Size, and Combo_SizeChange swaps them.
        Group_ByRatio->hide();
        Button_Size = MakeButton(Group_Size, "Button_Size", "Affine");
        sizeGrid->addWidget(Button_Size, 2, 0);
        column->addWidget(Group_Size);
        column->addStretch(1);
    }
    // Stays hidden until PageRule finds both windows chosen. The explicit hide also makes
    // isHidden() true there, which is how the first appearance of the pages is recognised.
    FunctionPage->hide();
    resize(760, 640);

    // ---- connections
    connect(FunctionPage, &QTabWidget::currentChanged, this, [this](int index) { RunPageShow(index); });
    connect(BitBtn1, &QToolButton::clicked, this, [this] { BitBtn1Click(); });
    // The speed buttons are switched by their handlers: Qt's own toggle of
    // the click is taken back first.
    connect(Button_ImageInfoPen, &QToolButton::clicked, this, [this] {
        // The button has already flipped when clicked arrives. Starting from off, Qt has set it
        // on, this line sets it off again, and the handler finds it off and turns the pen on. The
        // handler thus works from the state before the click and can be called from code in the
        // same way.
        SetPenOn(!PenOn());
        Button_ImageInfoPenClick();
    });
    connect(Button_ImageInfoAbsorb, &QToolButton::clicked, this, [this] {
        SetPickerOn(!PickerOn());
        Button_ImageInfoAbsorbClick();
    });
    connect(ScrollBar_ImageInfoGrayColor, &QScrollBar::valueChanged, this, [this] { ScrollBar_ImageInfoGrayColorChange(); });
    connect(ScrollBar_ImageInfoRedColor, &QScrollBar::valueChanged, this, [this] { ScrollBar_ImageInfoRedColorChange(); });
    connect(ScrollBar_ImageInfoGreenColor, &QScrollBar::valueChanged, this, [this] { ScrollBar_ImageInfoGreenColorChange(); });
    connect(ScrollBar_ImageInfoBlueColor, &QScrollBar::valueChanged, this, [this] { ScrollBar_ImageInfoBlueColorChange(); });
    // clicked, unlike toggled, also arrives when the chosen button is clicked again, so the same
    // channel can be applied repeatedly. It does not arrive for changes made by code.
    connect(Red_RB, &QRadioButton::clicked, this, [this] { Red_RBClick(); });
    connect(Green_RB, &QRadioButton::clicked, this, [this] { Green_RBClick(); });
    connect(Blue_RB, &QRadioButton::clicked, this, [this] { Blue_RBClick(); });
    connect(Gray, &QRadioButton::clicked, this, [this] { GrayClick(); });
    connect(Button_ColorHistoEq, &QPushButton::clicked, this, [this] { Button_ColorHistoEqClick(); });

    connect(ComboBox_Morpho, &QComboBox::currentIndexChanged, this, [this](int) { ComboBox_MorphoChange(); });
    connect(Edit_MorphoWidth, &QSpinBox::valueChanged, this, [this](int) { Edit_MorphoWidthChange(); });
    connect(Edit_MorphoHeight, &QSpinBox::valueChanged, this, [this](int) { Edit_MorphoHeightChange(); });
    connect(Button_MophoRectErode, &QPushButton::clicked, this, [this] { Button_MophoRectErodeClick(); });
    connect(Button_MophoRectDilate, &QPushButton::clicked, this, [this] { Button_MophoRectDilateClick(); });
    connect(Button_MophoRectOpen, &QPushButton::clicked, this, [this] { Button_MophoRectOpenClick(); });
    connect(Button_MophoRectClose, &QPushButton::clicked, this, [this] { Button_MophoRectCloseClick(); });
    connect(Button_MophoDiskErode, &QPushButton::clicked, this, [this] { Button_MophoDiskErodeClick(); });
    connect(Button_MophoDiskDilate, &QPushButton::clicked, this, [this] { Button_MophoDiskDilateClick(); });
    connect(Button_MophoDiskOpen, &QPushButton::clicked, this, [this] { Button_MophoDiskOpenClick(); });
    connect(Button_MophoDiskClose, &QPushButton::clicked, this, [this] { Button_MophoDiskCloseClick(); });

    connect(Radio_ThresholdAbsolute, &QRadioButton::clicked, this, [this] { Radio_ThresholdAbsoluteClick(); });
    connect(Radio_ThresholdRelative, &QRadioButton::clicked, this, [this] { Radio_ThresholdRelativeClick(); });
    connect(Radio_ThresholdDouble, &QRadioButton::clicked, this, [this] { Radio_ThresholdDoubleClick(); });
    connect(Radio_ThresholdMoment, &QRadioButton::clicked, this, [this] { Radio_ThresholdMomentClick(); });
    connect(Radio_ThresholdIso, &QRadioButton::clicked, this, [this] { Radio_ThresholdIsoClick(); });
    connect(Radio_ThresholdMax, &QRadioButton::clicked, this, [this] { Radio_ThresholdMaxClick(); });
    connect(ScrollBar_ThresholdValue1, &QScrollBar::valueChanged, this, [this] { ScrollBar_ThresholdValue1Scroll(); });
    connect(ScrollBar_ThresholdValue2, &QScrollBar::valueChanged, this, [this] { ScrollBar_ThresholdValue2Scroll(); });
    // Qt runs the slots of a signal in the order they were connected. The label handlers are
    // connected above, so a label shows the new value before the threshold runs with it.
    OnScrollEnd(ScrollBar_ThresholdValue1, this, &TFunctionForm::Button_ThresholdExecuteClick);
    OnScrollEnd(ScrollBar_ThresholdValue2, this, &TFunctionForm::Button_ThresholdExecuteClick);
    connect(Button_ThresholdExecute, &QPushButton::clicked, this, [this] { Button_ThresholdExecuteClick(); });

    // Pairs the radio buttons with their member functions so that one loop can connect them. Here
    // the order is free, as the kind numbers come from the handlers themselves.
    const std::pair<QRadioButton*, void (TFunctionForm::*)()> filters[] = {
        {Radio_FilterGaussian, &TFunctionForm::Radio_FilterGaussianClick},
        {Radio_FilterUniform, &TFunctionForm::Radio_FilterUniformClick},
        {Radio_FilterMedian, &TFunctionForm::Radio_FilterMedianClick},
        {Radio_FilterLP1, &TFunctionForm::Radio_FilterLP1Click},
        {Radio_FilterLP2, &TFunctionForm::Radio_FilterLP2Click},
        {Radio_FilterLP3, &TFunctionForm::Radio_FilterLP3Click},
        {Radio_FilterHP1, &TFunctionForm::Radio_FilterHP1Click},
        {Radio_FilterHP2, &TFunctionForm::Radio_FilterHP2Click},
        {Radio_FilterEdgeSobelX, &TFunctionForm::Radio_FilterEdgeSobelXClick},
        {Radio_FilterEdgeSobelY, &TFunctionForm::Radio_FilterEdgeSobelYClick},
        {Radio_FilterEdgeSobel, &TFunctionForm::Radio_FilterEdgeSobelClick},
        {Radio_FilterEdgePrewittX, &TFunctionForm::Radio_FilterEdgePrewittXClick},
        {Radio_FilterEdgePrewittY, &TFunctionForm::Radio_FilterEdgePrewittYClick},
        {Radio_FilterEdgePrewitt, &TFunctionForm::Radio_FilterEdgePrewittClick},
        {Radio_FilterEdgeGradientX, &TFunctionForm::Radio_FilterEdgeGradientXClick},
        {Radio_FilterEdgeGradientY, &TFunctionForm::Radio_FilterEdgeGradientYClick},
        {Radio_FilterEdgeGradient, &TFunctionForm::Radio_FilterEdgeGradientClick},
    };
    for (const auto& [radio, handler] : filters) {
        // A structured binding cannot be captured by a lambda before C++20, so the member pointer
        // is copied into an ordinary variable first.
        const auto h = handler;
        connect(radio, &QRadioButton::clicked, this, [this, h] { (this->*h)(); });
    }
    connect(Button_FilterExecute, &QPushButton::clicked, this, [this] { Button_FilterExecuteClick(); });

    // Has to be connected before the scroll end below: this handler sets RotationAngle, which
    // RunRotation reads. In the opposite order a key press on the bar would turn the picture by
    // the previous angle.
    connect(ScrollBar_Rotation, &QScrollBar::valueChanged, this, [this] { ScrollBar_RotationScroll(); });
    OnScrollEnd(ScrollBar_Rotation, this, &TFunctionForm::RunRotation);
    connect(Combo_Size, &QComboBox::currentIndexChanged, this, [this](int) { Combo_SizeChange(); });
    connect(Button_Size, &QPushButton::clicked, this, [this] { Button_SizeClick(); });
}

// ------------------------------------------------------------- helpers

bool TFunctionForm::Operands(qCImage*& source, TImageForm*& dest) const
{
    // Gives both operands or neither: on false the two outputs are null, so one test is enough for
    // the callers. The windows are looked up anew on each call, because only their slots are kept.
    // A true result does not mean that the source holds a picture; Button_SizeClick tests for a
    // blank one itself.
    TImageForm* from = Window(SourceIndex);
    dest = Window(DestIndex);
    source = from != nullptr ? from->CommittedImage : nullptr;
    if (source == nullptr || dest == nullptr || dest->WorkingImage == nullptr) {
        source = nullptr;
        dest = nullptr;
        return false;
    }
    return true;
}

void TFunctionForm::ShowResult(TImageForm* dest)
{
    if (dest != nullptr) dest->ShowToolResult();
}

// The shared path of the operations that take nothing but two pictures. The destination pointer is
// passed by reference, which allows an operation to put another picture object in its place, so
// the member WorkingImage itself is handed over and not a local copy of the pointer.
void TFunctionForm::RunOperation(int (*operation)(qCImage*, qCImage*&) noexcept)
{
    qCImage* source = nullptr;
    TImageForm* dest = nullptr;
    if (!Operands(source, dest)) return;
    operation(source, dest->WorkingImage);
    ShowResult(dest);
}

// isHidden() tells whether the pages themselves were hidden, whereas isVisible() would also be
// false while the whole window is off screen. The state is read before setVisible changes it.
// Pages that reappear have not switched tabs, so currentChanged stays silent and RunPageShow is
// called here to refresh the current one from the chosen windows.
void TFunctionForm::PageRule()
{
    const bool both = SourceIndex != -2 && DestIndex != -2;
    const bool appearing = both && FunctionPage->isHidden();
    FunctionPage->setVisible(both);
    Label_SelectFirst->setVisible(!both);
    if (appearing) RunPageShow(FunctionPage->currentIndex());
}

// Only Image Info, page 0, and Rotation / ReSize, page 4, take something from the windows when
// they appear. Other indexes, among them the -1 of a tab widget without tabs, do nothing.
void TFunctionForm::RunPageShow(int page)
{
    if (page == 0) Tab_ImageShow();
    if (page == 4) Tab_RotationShow();
}

// ------------------------------------------------ pen, picker and bars

bool TFunctionForm::PenOn() const { return Button_ImageInfoPen->isChecked(); }
bool TFunctionForm::PickerOn() const { return Button_ImageInfoAbsorb->isChecked(); }

// Changes the button's state and nothing else; the mode text and the layers are left to the
// callers. With its signals blocked, nothing connected to the button runs from here.
void TFunctionForm::SetPenOn(bool on)
{
    const QSignalBlocker blocker(Button_ImageInfoPen);
    Button_ImageInfoPen->setChecked(on);
}

// The same for the picker. That pen and picker exclude each other is not ensured here but in the
// two click handlers.
void TFunctionForm::SetPickerOn(bool on)
{
    const QSignalBlocker blocker(Button_ImageInfoAbsorb);
    Button_ImageInfoAbsorb->setChecked(on);
}

int TFunctionForm::GreyValue() const { return ScrollBar_ImageInfoGrayColor->value(); }
int TFunctionForm::RedValue() const { return ScrollBar_ImageInfoRedColor->value(); }
int TFunctionForm::GreenValue() const { return ScrollBar_ImageInfoGreenColor->value(); }
int TFunctionForm::BlueValue() const { return ScrollBar_ImageInfoBlueColor->value(); }
// These setters take any int and clamp it: 300 gives 255 and -5 gives 0. When the value changes,
// the bar's own handler follows and updates the label and the swatch.
void TFunctionForm::SetGreyValue(int v) { ScrollBar_ImageInfoGrayColor->setValue(std::clamp(v, 0, 255)); }
void TFunctionForm::SetRedValue(int v) { ScrollBar_ImageInfoRedColor->setValue(std::clamp(v, 0, 255)); }
void TFunctionForm::SetGreenValue(int v) { ScrollBar_ImageInfoGreenColor->setValue(std::clamp(v, 0, 255)); }
void TFunctionForm::SetBlueValue(int v) { ScrollBar_ImageInfoBlueColor->setValue(std::clamp(v, 0, 255)); }

// Each speed button switches itself: on goes off, off goes on.
void TFunctionForm::Button_ImageInfoPenClick()
{
    // Turning the pen on brings the source window's picture layer to the front, where it receives
    // the presses in place of the region layer; turning it off brings the region layer back and
    // ends any painting under way. The picker goes off when the pen comes on, since both work on
    // that same layer. Without a source only the buttons and the mode text change.
    TImageForm* source = Window(SourceIndex);
    if (PenOn()) {
        SetPenOn(false);
        Edit_ImageInfo->setText(QStringLiteral("ROI Mode"));
        if (source != nullptr) {
            source->ROI_Paint->BringToFront();
            source->PaintingPixels = false;
        }
    } else {
        // Painting starts with the first press on the picture.
        SetPenOn(true);
        SetPickerOn(false);
        Edit_ImageInfo->setText(QStringLiteral("Set Pixel Mode"));
        if (source != nullptr) source->Image_Paint->BringToFront();
    }
}

void TFunctionForm::Button_ImageInfoAbsorbClick()
{
    // Works like the pen handler with the roles exchanged: turning the picker on switches the pen
    // off, and turning it off gives the front back to the region layer.
    TImageForm* source = Window(SourceIndex);
    if (PickerOn()) {
        SetPickerOn(false);
        Edit_ImageInfo->setText(QStringLiteral("ROI Mode"));
        if (source != nullptr) source->ROI_Paint->BringToFront();
    } else {
        SetPickerOn(true);
        SetPenOn(false);
        Edit_ImageInfo->setText(QStringLiteral("Get Pixel Mode"));
        if (source != nullptr) source->Image_Paint->BringToFront();
    }
}

void TFunctionForm::ScrollBar_ImageInfoGrayColorChange()
{
    const int v = GreyValue();
    Label_Gray->setText(QStringLiteral("Gray = %1").arg(v));
    // The factor is 1 + 256 + 65536, so the product puts the grey value into the red, green and
    // blue bytes alike: 100 gives 6579300, the same as RGB(100, 100, 100). With at most 255 in a
    // byte, nothing carries into the next.
    SwatchColour = static_cast<COLORREF>(v) * 65793u;
    Image_ColorShow->SetColour(SwatchColour);
}

// Reads all three bars whichever one moved, so the swatch always shows their present combination.
// The casts lose nothing because the bars end at 255.
void TFunctionForm::ColourBarChanged()
{
    SwatchColour = RGB(static_cast<unsigned char>(RedValue()), static_cast<unsigned char>(GreenValue()),
                       static_cast<unsigned char>(BlueValue()));
    Image_ColorShow->SetColour(SwatchColour);
}

// The three colour handlers each write their own label and leave the mixing of the colour to
// ColourBarChanged.
void TFunctionForm::ScrollBar_ImageInfoRedColorChange()
{
    Label18->setText(QStringLiteral("Red = %1").arg(RedValue()));
    ColourBarChanged();
}

void TFunctionForm::ScrollBar_ImageInfoGreenColorChange()
{
    Label19->setText(QStringLiteral("Green = %1").arg(GreenValue()));
    ColourBarChanged();
}

void TFunctionForm::ScrollBar_ImageInfoBlueColorChange()
{
    Label20->setText(QStringLiteral("Blue = %1").arg(BlueValue()));
    ColourBarChanged();
}

// ----------------------------------------------------------- choosers

void TFunctionForm::FormShow()
{
    // Reset before the base class's part of the show, so that a chooser handler run from there
    // sees a differing slot and treats its window as newly chosen.
    SourceIndex = -2;
    DestIndex = -2;
    ToolWindow::FormShow();
}

void TFunctionForm::FormClose()
{
    // Comes first, while the indexes still name the windows: both get their region layer back, and
    // pixel painting stops on them.
    for (int slot : {SourceIndex, DestIndex}) {
        if (TImageForm* form = Window(slot)) {
            form->RestoreRoiLayer();
            form->PaintingPixels = false;
        }
    }
    // The pen and the picker go with the window, so the region editor works again.
    SetPenOn(false);
    SetPickerOn(false);
    Edit_ImageInfo->setText(QStringLiteral("ROI Mode"));
    SourceIndex = -2;
    DestIndex = -2;
    // The choosers are emptied after the indexes have been reset, and their handlers are called by
    // hand, so that thumbnails and pages follow through the same code as a choice by the operator.
    for (ImageChooser* chooser : Choosers()) {
        chooser->Choose(-1);
        chooser->CallHandler(this);
    }
}

void TFunctionForm::ComboBox_SourceChange(QObject*)
{
    const int slot = ComboBox_Source->Slot();
    TImageForm* form = Window(slot);
    if (form == nullptr) {
        Image_Source->Clear();
        SourceIndex = -2;
        PageRule();
        return;
    }
    // Either sign counts as a change: the chooser reports one, or the slot differs from the stored
    // index. A refill that keeps the window refreshes the thumbnail but does not pull the window
    // to the front again.
    const bool changed = ComboBox_Source->WindowChanged() || SourceIndex != slot;
    SourceIndex = slot;
    Image_Source->Show(form->CommittedImage);
    if (changed) form->raise();
    PageRule();
}

void TFunctionForm::ComboBox_DestChange(QObject*)
{
    const int slot = ComboBox_Dest->Slot();
    TImageForm* form = Window(slot);
    if (form == nullptr) {
        Image_Dest->Clear();
        DestIndex = -2;
        PageRule();
        return;
    }
    // Worked out before DestIndex is overwritten on the next line; afterwards the two slots would
    // always compare equal.
    const bool changed = ComboBox_Dest->WindowChanged() || DestIndex != slot;
    DestIndex = slot;
    TImageForm* source = Window(SourceIndex);
    // Copied only on a real change, because on a mere refill the copy would replace the result
    // that the destination already holds. Without a source, or with a blank one, the destination
    // keeps its own picture.
    if (changed && source != nullptr && !source->CommittedImage->IsBlank()) {
        // A newly chosen destination starts as a copy of the source.
        qCImage* s = source->CommittedImage;
        // If the same window is source and destination, its committed picture is the source itself
        // and is not copied onto itself. The working and loaded pictures receive the copy in
        // either case.
        if (form->CommittedImage != s) form->CommittedImage->GetCopy(s);
        form->WorkingImage->GetCopy(s);
        form->LoadedImage->GetCopy(s);
        form->Roi.RoiState = 0;
        form->ShowToolResult();
    }
    // Runs after the copy above, so that the thumbnail is made from the destination's new
    // contents.
    ShowOutput(Image_Dest, form);
    PageRule();
}

void TFunctionForm::BitBtn1Click() { Memo_FForm->clear(); }

// ---------------------------------------------------------- Image Info

void TFunctionForm::Tab_ImageShow()
{
    TImageForm* source = Window(SourceIndex);
    if (source == nullptr) return;
    SwatchColour = RGB(100, 100, 100);
    // Eight bits per pixel are taken as a grey picture, which gets the single grey bar; any other
    // depth gets the red, green and blue bars.
    const bool grey = source->CommittedImage->GetBitsPerPixel() == 8;
    Group_RGB->setVisible(!grey);
    Group_Gray->setVisible(grey);
    Image_ColorShow->SetColour(SwatchColour);
}

// Each choice starts again from the source's committed picture: Red followed by Green gives the
// green channel of the source, not that of the red result.
void TFunctionForm::Red_RBClick() { RunOperation(&qCImg_RGB2Red); }
void TFunctionForm::Green_RBClick() { RunOperation(&qCImg_RGB2Green); }
void TFunctionForm::Blue_RBClick() { RunOperation(&qCImg_RGB2Blue); }
void TFunctionForm::GrayClick() { RunOperation(&qCImg_RGB2GRAY); }

void TFunctionForm::Button_ColorHistoEqClick()
{
    // Operands serves here to make sure that both windows exist; the source picture itself is not
    // read. As the working picture is both input and output, a second press equalises the result
    // of the first.
    qCImage* source = nullptr;
    TImageForm* dest = nullptr;
    if (!Operands(source, dest)) return;
    // Equalises what the destination already shows.
    qCImg_Equalize(dest->WorkingImage, dest->WorkingImage);
    ShowResult(dest);
}

// ---------------------------------------------------------- Morphology

void TFunctionForm::ComboBox_MorphoChange()
{
    // A disk has a single size, so the height box disappears and the width sets both sides of the
    // drawn shape. SetEllipse has to come before the size handler, which asks the shape whether to
    // change its height too. On the way back to the rectangle only the height needs restoring from
    // its box, because the width has followed its own box throughout.
    const bool disk = ComboBox_Morpho->currentIndex() == 1;
    Edit_MorphoHeight->setVisible(!disk);
    Label_MorphoHeight->setVisible(!disk);
    Group_RectUnit->setVisible(!disk);
    Group_DiskUnit->setVisible(disk);
    Shape1->SetEllipse(disk);
    if (disk)
        Edit_MorphoWidthChange();
    else
        Edit_MorphoHeightChange();
}

void TFunctionForm::Edit_MorphoWidthChange()
{
    // Draws the element around the middle of the panel at 5 pixels a step. A width of 3 gives left
    // 50 - 1 * 5 = 45 and 15 pixels. Widths of 4 and 5 both start at 40, since the halving drops
    // the remainder, so 5 only adds a step on the right.
    const int v = Edit_MorphoWidth->value();
    QRect g = Shape1->geometry();
    // The edge is moved before the size is set: setLeft keeps the right edge in place and so
    // alters the width, which setWidth then puts right. In the opposite order the width would come
    // out wrong.
    g.setLeft(50 - (v / 2) * 5);
    g.setWidth(v * 5);
    // For a disk the height follows the width, which keeps the shape round; a rectangle keeps the
    // height from its own box.
    if (Shape1->Ellipse()) {
        g.setTop(50 - (v / 2) * 5);
        g.setHeight(v * 5);
    }
    Shape1->setGeometry(g);
    Mopho_Size->setText(QStringLiteral("%1 X %2").arg(v).arg(Edit_MorphoHeight->value()));
}

void TFunctionForm::Edit_MorphoHeightChange()
{
    // The same arithmetic for the vertical side, again with the edge before the size: a height of
    // 5 gives top 50 - 2 * 5 = 40 and 25 pixels, so the shape runs from 40 to 65.
    const int v = Edit_MorphoHeight->value();
    QRect g = Shape1->geometry();
    g.setTop(50 - (v / 2) * 5);
    g.setHeight(v * 5);
    Shape1->setGeometry(g);
    Mopho_Size->setText(QStringLiteral("%1 X %2").arg(Edit_MorphoWidth->value()).arg(v));
}

namespace {

using BoxOperation = int (*)(qCImage*, qCImage*&, unsigned int, unsigned int, unsigned char) noexcept;
using DiskOperation = int (*)(qCImage*, qCImage*&, unsigned int, unsigned char) noexcept;

}  // namespace

// Expands to a complete handler, so its uses take no semicolon. Storing the operation in a pointer
// of type BoxOperation makes the compiler reject a function with other parameters. The casts lose
// nothing, as the spin boxes hold 3 to 11 for the sizes and 1 to 10 for the iterations.
#define VY_BOX_BUTTON(handler, operation)                                                                   \
    void TFunctionForm::handler()                                                                           \
    {                                                                                                       \
        qCImage* source = nullptr;                                                                          \
        TImageForm* dest = nullptr;                                                                         \
        if (!Operands(source, dest)) return;                                                                \
        const BoxOperation op = &operation;                                                                 \
        op(source, dest->WorkingImage, static_cast<unsigned>(Edit_MorphoWidth->value()),                    \
           static_cast<unsigned>(Edit_MorphoHeight->value()),                                               \
           static_cast<unsigned char>(Edit_MorphoIteration->value()));                                      \
        ShowResult(dest);                                                                                   \
    }

// The disk handlers pass one size, taken from the width box; the height box is hidden for a disk
// and is not read. The rest follows the box handlers.
#define VY_DISK_BUTTON(handler, operation)                                                                  \
    void TFunctionForm::handler()                                                                           \
    {                                                                                                       \
        qCImage* source = nullptr;                                                                          \
        TImageForm* dest = nullptr;                                                                         \
        if (!Operands(source, dest)) return;                                                                \
        const DiskOperation op = &operation;                                                                \
        op(source, dest->WorkingImage, static_cast<unsigned>(Edit_MorphoWidth->value()),                    \
           static_cast<unsigned char>(Edit_MorphoIteration->value()));                                      \
        ShowResult(dest);                                                                                   \
    }

// The spin values are the element's half sizes: 3 gives 7 x 7.
VY_BOX_BUTTON(Button_MophoRectErodeClick, qCImg_ErodeBox)
VY_BOX_BUTTON(Button_MophoRectDilateClick, qCImg_DilateBox)
VY_BOX_BUTTON(Button_MophoRectOpenClick, qCImg_OpenBox)
VY_BOX_BUTTON(Button_MophoRectCloseClick, qCImg_CloseBox)
VY_DISK_BUTTON(Button_MophoDiskErodeClick, qCImg_ErodeDisk)
VY_DISK_BUTTON(Button_MophoDiskDilateClick, qCImg_DilateDisk)
VY_DISK_BUTTON(Button_MophoDiskOpenClick, qCImg_OpenDisk)
VY_DISK_BUTTON(Button_MophoDiskCloseClick, qCImg_CloseDisk)

#undef VY_BOX_BUTTON
#undef VY_DISK_BUTTON

// ----------------------------------------------------------- Threshold

void TFunctionForm::SetThresholdMethod(int method)
{
    // Keeps three things in step: the number that the execute handler switches on, the checked
    // radio button and the enabled bars. Absolute and relative use the first bar, double uses
    // both, and the automatic methods 3 to 5 use neither: method 1 gives first true and second
    // false, method 4 gives false twice. setChecked emits no clicked signal, so the radio handlers
    // are not entered again from here.
    ThresholdMethod = method;
    if (QAbstractButton* radio = ThresholdRadios->button(method)) radio->setChecked(true);
    const bool first = method <= 2;
    const bool second = method == 2;
    ScrollBar_ThresholdValue1->setEnabled(first);
    Label4->setEnabled(first);
    ScrollBar_ThresholdValue2->setEnabled(second);
    Label5->setEnabled(second);
}

// The radio handlers only record the method. The picture changes when the Threshold button is
// pressed or a bar's scroll ends.
void TFunctionForm::Radio_ThresholdAbsoluteClick() { SetThresholdMethod(0); }
void TFunctionForm::Radio_ThresholdRelativeClick() { SetThresholdMethod(1); }
void TFunctionForm::Radio_ThresholdDoubleClick() { SetThresholdMethod(2); }
void TFunctionForm::Radio_ThresholdMomentClick() { SetThresholdMethod(3); }
void TFunctionForm::Radio_ThresholdIsoClick() { SetThresholdMethod(4); }
void TFunctionForm::Radio_ThresholdMaxClick() { SetThresholdMethod(5); }

void TFunctionForm::ScrollBar_ThresholdValue1Scroll()
{
    Label4->setText(QStringLiteral("Threshold Value = %1").arg(ScrollBar_ThresholdValue1->value()));
}

void TFunctionForm::ScrollBar_ThresholdValue2Scroll()
{
    Label5->setText(QStringLiteral("Threshold Value2 = %1").arg(ScrollBar_ThresholdValue2->value()));
}

void TFunctionForm::Button_ThresholdExecuteClick()
{
    // Runs from the button and at the end of a scroll on either bar. Each run starts from the
    // source's committed picture, so moving a bar replaces the previous result instead of
    // thresholding it again.
    qCImage* source = nullptr;
    TImageForm* dest = nullptr;
    if (!Operands(source, dest)) return;
    const auto t1 = static_cast<unsigned>(ScrollBar_ThresholdValue1->value());
    const auto t2 = static_cast<unsigned>(ScrollBar_ThresholdValue2->value());
    // A reference to the member, not a copy of the pointer: if an operation puts another picture
    // object in place, the window receives it.
    qCImage*& d = dest->WorkingImage;
    // Starts at 0, so that a method number without a case below ends in the failure branch.
    int result = 0;
    switch (ThresholdMethod) {
    case 0: result = qCImg_AbsoluteThreshold(source, d, t1); break;
    case 1:
        // The factor is 1 / 255 and maps the bar's 0 to 255 onto 0 to 1: position 150 gives about
        // 0.588, and 255 gives 1.
        result = qCImg_RelativeThreshold(source, d, static_cast<float>(static_cast<double>(t1) * 0.00392156862745098));
        break;
    case 2: result = qCImg_DoubleThreshold(source, d, t1, t2); break;
    case 3: result = qCImg_MomentThreshold(source, d); break;
    case 4: result = qCImg_IsodataThreshold(source, d); break;
    case 5: result = qCImg_MaxEntropyThreshold(source, d); break;
    default: break;
    }
    // Only a result of 1 counts as success and is shown. Success lines collect in the memo, while
    // a failure clears it first and so stands alone.
    if (result == 1) {
        ShowResult(dest);
        Memo_FForm->appendPlainText(QStringLiteral("Threshold Success!!"));
    } else {
        Memo_FForm->clear();
        Memo_FForm->appendPlainText(QStringLiteral("Threshold Failed!!"));
    }
}

// -------------------------------------------------------------- Filter

void TFunctionForm::SetFilterKind(int kind)
{
    // Kinds 0 to 2 are the filters with a size, and for them the boxes are enabled to fit. The
    // kinds from 3 on take no size, so for these the boxes are left in the state they are in and
    // their values are not passed on.
    FilterKind = kind;
    if (QAbstractButton* radio = FilterRadios->button(kind)) radio->setChecked(true);
    if (kind <= 2) {
        const bool both = kind != 2;  // the median has one size
        Edit_FilterWidth->setEnabled(true);
        Label_FilterWidth->setEnabled(true);
        Edit_FilterHeight->setEnabled(both);
        Label_FilterHeight->setEnabled(both);
    }
}

// As with the thresholds, these handlers only record a kind; nothing is filtered until the Execute
// button is pressed. The numbers are the button ids given out in the constructor.
void TFunctionForm::Radio_FilterGaussianClick() { SetFilterKind(0); }
void TFunctionForm::Radio_FilterUniformClick() { SetFilterKind(1); }
void TFunctionForm::Radio_FilterMedianClick() { SetFilterKind(2); }
void TFunctionForm::Radio_FilterLP1Click() { SetFilterKind(3); }
void TFunctionForm::Radio_FilterLP2Click() { SetFilterKind(4); }
void TFunctionForm::Radio_FilterLP3Click() { SetFilterKind(5); }
void TFunctionForm::Radio_FilterHP1Click() { SetFilterKind(6); }
void TFunctionForm::Radio_FilterHP2Click() { SetFilterKind(7); }
void TFunctionForm::Radio_FilterEdgeSobelXClick() { SetFilterKind(8); }
void TFunctionForm::Radio_FilterEdgeSobelYClick() { SetFilterKind(9); }
void TFunctionForm::Radio_FilterEdgeSobelClick() { SetFilterKind(10); }
void TFunctionForm::Radio_FilterEdgePrewittXClick() { SetFilterKind(11); }
void TFunctionForm::Radio_FilterEdgePrewittYClick() { SetFilterKind(12); }
void TFunctionForm::Radio_FilterEdgePrewittClick() { SetFilterKind(13); }
void TFunctionForm::Radio_FilterEdgeGradientXClick() { SetFilterKind(14); }
void TFunctionForm::Radio_FilterEdgeGradientYClick() { SetFilterKind(15); }
void TFunctionForm::Radio_FilterEdgeGradientClick() { SetFilterKind(16); }

void TFunctionForm::Button_FilterExecuteClick()
{
    qCImage* source = nullptr;
    TImageForm* dest = nullptr;
    if (!Operands(source, dest)) return;
    const auto width = static_cast<unsigned>(Edit_FilterWidth->value());
    const auto height = static_cast<unsigned>(Edit_FilterHeight->value());
    using Plain = int (*)(qCImage*, qCImage*&) noexcept;
    // Entry 0 belongs to kind 3, because the first three kinds take sizes and have cases of their
    // own. The order must follow the radio ids: Sobel is kind 10, and 10 - 3 = 7 finds
    // qCImg_ConvSobel.
    static const Plain kPlain[14] = {&qCImg_ConvLowPass1,  &qCImg_ConvLowPass2,  &qCImg_ConvLowPass3,
                                     &qCImg_ConvHighPass1, &qCImg_ConvHighPass2, &qCImg_ConvSobelX,
                                     &qCImg_ConvSobelY,    &qCImg_ConvSobel,     &qCImg_ConvPrewittX,
                                     &qCImg_ConvPrewittY,  &qCImg_ConvPrewitt,   &qCImg_ConvGradientX,
                                     &qCImg_ConvGradientY, &qCImg_ConvGradient};
    qCImage*& d = dest->WorkingImage;
    switch (FilterKind) {
    case 0: qCImg_ConvGaussian(source, d, width, height); break;
    case 1: qCImg_ConvUniform(source, d, width, height); break;
    // The median takes one size as an unsigned char; the width box ends at 21, so the cast loses
    // nothing.
    case 2: qCImg_Median(source, d, static_cast<unsigned char>(width)); break;
    default:
        // The test keeps the index inside the table: kind 16 gives 13, the last of the 14 entries,
        // and an unknown kind runs no filter.
        if (FilterKind >= 3 && FilterKind <= 16) kPlain[FilterKind - 3](source, d);
        break;
    }
    ShowResult(dest);
}

// ---------------------------------------------------- Rotation / ReSize

void TFunctionForm::ScrollBar_RotationScroll()
{
    // Runs at each position of a drag, so it only updates the angle and the label. The turning
    // itself waits for the end of the scroll, when RunRotation is called.
    const int position = ScrollBar_Rotation->value();
    RotationAngle = static_cast<float>(position / 10);
    Label15->setText(QStringLiteral("Rotation Angle = %1 degree").arg(FormatFloat15(position * 0.1)));
}

void TFunctionForm::RunRotation()
{
    // Each run turns the source's committed picture by the whole angle, so going from 30 to 40
    // degrees gives a picture turned by 40 and not by 70. Combo_Rotation has no handler of its
    // own: a new choice there takes effect at the next scroll end.
    qCImage* source = nullptr;
    TImageForm* dest = nullptr;
    if (!Operands(source, dest)) return;
    using Rotation = int (*)(qCImage*, qCImage*&, float) noexcept;
    // The entries follow the items of Combo_Rotation, whose index picks the function: index 2,
    // "Extend Edge / Unadjust Size", runs qCImg_Rotation3. Items and table have to be reordered
    // together.
    static const Rotation kRotations[4] = {&qCImg_Rotation1, &qCImg_Rotation2, &qCImg_Rotation3, &qCImg_Rotation4};
    const int kind = Combo_Rotation->currentIndex();
    // A combo box without a selection gives -1, which must not be used as an index into the table.
    if (kind < 0 || kind > 3) return;
    kRotations[kind](source, dest->WorkingImage, RotationAngle);
    ShowResult(dest);
}

void TFunctionForm::Tab_RotationShow()
{
    TImageForm* dest = Window(DestIndex);
    if (dest == nullptr) return;
    // The size boxes are filled from the destination's working picture each time the page appears.
    // A negative size is written as 0, which Button_SizeClick does not accept, as its range starts
    // at 1.
    Edit_SizeWidth->setText(QString::number(std::max(dest->WorkingImage->GetWidth(), 0)));
    Edit_SizeHeight->setText(QString::number(std::max(dest->WorkingImage->GetHeight(), 0)));
}

void TFunctionForm::Combo_SizeChange()
{
    // Only swaps the visible group; the texts in both groups are kept, and Button_SizeClick reads
    // the group that fits the current index.
    const bool ratio = Combo_Size->currentIndex() == 1;
    Group_ByNumber->setVisible(!ratio);
    Group_ByRatio->setVisible(ratio);
}

void TFunctionForm::Button_SizeClick()
{
    // Every entry is checked before the destination is touched, so a refused one leaves its
    // picture as it was. A blank source stops here too, since there would be nothing to scale.
    qCImage* source = nullptr;
    TImageForm* dest = nullptr;
    if (!Operands(source, dest) || source->IsBlank()) return;
    const bool byRatio = Combo_Size->currentIndex() == 1;
    int width = 0;
    int height = 0;
    float ratioX = 0.0f;
    float ratioY = 0.0f;
    if (byRatio) {
        // The ratios scale the region when one is set, as SetSize does.
        const tag_REC from = source->GetROI();
        // Returns false for a text that is no number or gives a size out of range, and hands the
        // ratio back through `ratio`. The size is worked out from the ratio as a float, the form
        // in which SetSize receives it, and cut to whole pixels: a side of 641 at 0.5 gives 320.5
        // and so 320.
        const auto scaled = [](const QString& text, int side, float& ratio) {
            const std::optional<double> value = ParseFloatText(text);
            if (!value) return false;
            ratio = static_cast<float>(*value);
            const double size = std::trunc(static_cast<double>(side) * ratio);
            // Written as the negation of the valid range, so that NaN, for which every comparison
            // is false, is refused as well. A side of 100 at 0.005 gives 0.5, is cut to 0 and is
            // refused too.
            if (!(size >= 1.0 && size <= kLargestSide)) {
                ShowNumberBox(text, QStringLiteral("gives a size out of range (1 to %1)").arg(kLargestSide));
                return false;
            }
            return true;
        };
        if (!scaled(Edit_RatioWidth->text(), from.width, ratioX)) return;
        if (!scaled(Edit_RatioHeight->text(), from.height, ratioY)) return;
    } else {
        const std::optional<int> w = ParseIntInRange(Edit_SizeWidth->text(), 1, kLargestSide);
        if (!w) return;
        const std::optional<int> h = ParseIntInRange(Edit_SizeHeight->text(), 1, kLargestSide);
        if (!h) return;
        width = *w;
        height = *h;
    }
    // SetSize works on the picture it is called on, so the source is copied in first. Without the
    // copy, a second press at a ratio of 0.5 would halve the previous result again.
    dest->WorkingImage->GetCopy(source);
    // The argument types choose between the two overloads: floats are taken as ratios and ints as
    // pixels. The variables must therefore keep their types.
    if (byRatio)
        dest->WorkingImage->SetSize(ratioX, ratioY);
    else
        dest->WorkingImage->SetSize(width, height);
    ShowResult(dest);
}
