// What the four tool windows share: the caption, text, range, size and
// starting state of each control as the window opens; choosers that a refill
// leaves alone; and every command run on a one-pixel-wide picture.

#include "Blob_form.h"
#include "Bloblist.h"
#include "Calibration_form.h"
#include "Function_form.h"
#include "Gauge_form.h"
#include "ImageChooser.h"
#include "Image_form.h"
#include "Main.h"
#include "Ocr_form.h"
#include "ResultGrid.h"
#include "ThumbnailBox.h"
#include "Tm_form.h"
#include "support.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using uitest::CaptionOf;
using uitest::Items;
using uitest::ProgramTest;
using uitest::SameMat;
using uitest::View;

// The search goes through all levels of child widgets and ignores visibility, so labels on hidden
// pages and in hidden groups are found too. Callers compare whole texts, which makes a leading
// space, as in " Source Image Form", part of the expectation.
QStringList LabelTexts(const QWidget* window)
{
    QStringList texts;
    for (const QLabel* label : window->findChildren<QLabel*>()) texts << label->text();
    return texts;
}

// One control looked up by its objectName, with the caption and enabled state it must have when
// the window opens.
struct Text {
    const char* name;
    const char* caption;
    bool enabled;
};
// Limits and starting value of a spin box or scroll bar; CheckRanges reports a row that names
// another kind of widget as a failure.
struct Range {
    const char* name;
    int minimum;
    int maximum;
    int value;
};
struct Size {
    const char* name;
    int width;
    int height;
};

// The fatal check on a missing widget leaves only this helper: the later rows of the table go
// unchecked, while the calling test carries on with its next statement. The same holds for the two
// helpers that follow.
void CheckTexts(const QWidget* window, const std::vector<Text>& rows)
{
    for (const Text& r : rows) {
        const QWidget* w = window->findChild<QWidget*>(QString::fromLatin1(r.name));
        ASSERT_NE(w, nullptr) << r.name;
        // A widget without a caption has to be listed as "<no caption>", as the row for
        // ScrollBar_ThresholdValue2 does. Captions are decoded as UTF-8, names as Latin-1.
        EXPECT_EQ(CaptionOf(w), QString::fromUtf8(r.caption)) << r.name;
        // In Qt isEnabled() is also false when a parent is disabled, so an enabled row vouches for
        // the containers around the control as well.
        EXPECT_EQ(w->isEnabled(), r.enabled) << r.name;
    }
}

void CheckRanges(const QWidget* window, const std::vector<Range>& rows)
{
    for (const Range& r : rows) {
        const QWidget* w = window->findChild<QWidget*>(QString::fromLatin1(r.name));
        ASSERT_NE(w, nullptr) << r.name;
        // QSpinBox and QScrollBar have no common base class that offers minimum, maximum and
        // value, hence a cast and a set of checks for each.
        if (const auto* spin = qobject_cast<const QSpinBox*>(w)) {
            EXPECT_EQ(spin->minimum(), r.minimum) << r.name;
            EXPECT_EQ(spin->maximum(), r.maximum) << r.name;
            EXPECT_EQ(spin->value(), r.value) << r.name;
        } else if (const auto* bar = qobject_cast<const QScrollBar*>(w)) {
            EXPECT_EQ(bar->minimum(), r.minimum) << r.name;
            EXPECT_EQ(bar->maximum(), r.maximum) << r.name;
            EXPECT_EQ(bar->value(), r.value) << r.name;
        } else {
            ADD_FAILURE() << r.name << " has no range";
        }
    }
}

void CheckSizes(const QWidget* window, const std::vector<Size>& rows)
{
    for (const Size& r : rows) {
        const QWidget* w = window->findChild<QWidget*>(QString::fromLatin1(r.name));
        ASSERT_NE(w, nullptr) << r.name;
        EXPECT_EQ(w->size(), QSize(r.width, r.height)) << r.name;
        // A thumbnail must also start out black at its centre: for a size of 150 by 150 the pixel
        // read is (75, 75). Widgets of other types are checked for size alone.
        if (const auto* thumb = qobject_cast<const ThumbnailBox*>(w)) {
            EXPECT_EQ(thumb->Picture().pixelColor(r.width / 2, r.height / 2), QColor(0, 0, 0)) << r.name;
        }
    }
}

// A result grid: the header's texts, rows of 24 on a sky-blue header.
void CheckGrid(const ResultGrid* grid, const QStringList& headers, int columnWidth)
{
    // The callers show the grid's window first, because the header's height and its grabbed
    // picture depend on a finished layout. A columnWidth of 0 skips the width check, for grids
    // whose columns differ or don't matter.
    QStringList seen;
    for (int c = 0; c < grid->columnCount(); ++c) seen << grid->horizontalHeaderItem(c)->text();
    EXPECT_EQ(seen, headers);
    EXPECT_EQ(grid->verticalHeader()->defaultSectionSize(), 24);
    EXPECT_EQ(grid->horizontalHeader()->height(), 24);
    EXPECT_FALSE(grid->isSortingEnabled());
    EXPECT_EQ(grid->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    if (columnWidth > 0) {
        for (int c = 0; c < grid->columnCount(); ++c) EXPECT_EQ(grid->columnWidth(c), columnWidth) << c;
    }
    // Samples the header colour near the right end of the second section, away from the text and
    // the border. With columns of 64 the point is x = 64 + 64 - 4 = 124, y = 4. The grid needs at
    // least two columns for this.
    QHeaderView* header = grid->horizontalHeader();
    const QImage shown = header->grab().toImage();
    EXPECT_EQ(shown.pixelColor(header->sectionPosition(1) + header->sectionSize(1) - 4, 4), QColor(166, 202, 240));
}

using ToolLayout = ProgramTest;

TEST_F(ToolLayout, EveryToolWindowOpensWithTheKeyboardInItsSourceChooser)
{
    UtilityApp& a = app();
    TMainForm* main = a.MainForm;
    // The order is that of ToolCode, which starts at 1: the tool for a code stands at index code -
    // 1. A tool out of place here would make the visibility check below look at the wrong window.
    const std::vector<ToolWindow*> tools = {a.FunctionForm, a.CalibrationForm, a.TMForm,
                                            a.BlobForm,     a.OCRForm,         a.GaugeForm};
    for (int code = 1; code <= 6; ++code) {
        // The code has to be set before the call, which opens the window it selects.
        main->ToolCode = code;
        main->ToolButton_SwitchFormClick();
        ToolWindow* tool = tools[static_cast<size_t>(code - 1)];
        ASSERT_TRUE(tool->isVisible()) << code;
        // focusWidget() gives the child that holds the focus within this window, even while the
        // window isn't the active one, so the test doesn't depend on the desktop's activation. The
        // null case is handled twice because a failed expectation doesn't stop the loop.
        const QWidget* focus = tool->focusWidget();
        EXPECT_NE(focus, nullptr) << code;
        EXPECT_EQ(focus != nullptr ? focus->objectName() : QString(), "ComboBox_Source") << code;
    }
}

TEST_F(ToolLayout, BasicProcessingWindow)
{
    TFunctionForm* w = app().FunctionForm;
    EXPECT_EQ(w->windowTitle(), "FunctionForm");
    // For a combo box the caption is its current entry, so these rows also fix the starting
    // choices, such as "Rectangle Element". Label5 and ScrollBar_ThresholdValue2 are the two
    // controls in the table that start disabled.
    CheckTexts(w, {{"Label_SelectFirst", "Select Image Forms first.", true},
                   {"Edit_ImageInfo", "ROI Mode", true},
                   {"Label_Gray", "Gray = 100", true},
                   {"Label18", "Red = 100", true},
                   {"Label19", "Green = 100", true},
                   {"Label20", "Blue = 100", true},
                   {"Red_RB", "Red", true},
                   {"Green_RB", "Green", true},
                   {"Blue_RB", "Blue", true},
                   {"Gray", "Gray", true},
                   {"Button_ColorHistoEq", "Equalization", true},
                   {"Group_SetGetPixel", "Set/Get Pixel", true},
                   {"Group_Gray", "Gray Level", true},
                   {"Group_RGB", "Red/Green/Blue", true},
                   {"Group_ColorChannel", "Color Channel Change", true},
                   {"Group_HistogramEqualization", "Histogram Equalization", true},
                   {"ComboBox_Morpho", "Rectangle Element", true},
                   {"Group_RectUnit", "Rectangle Unit", true},
                   {"Group_DiskUnit", "Disk Unit", true},
                   {"Button_MophoRectErode", "Erode", true},
                   {"Button_MophoDiskClose", "Close", true},
                   {"Mopho_Size", "3 X 3", true},
                   {"Label_Mask", "mask", true},
                   {"Radio_ThresholdAbsolute", "Absolute", true},
                   {"Radio_ThresholdIso", "Isodata", true},
                   {"Radio_ThresholdMax", "Max Entropy", true},
                   {"Group_ThresholdMethod", "Threshold Method", true},
                   {"Group_Auto", "Auto", true},
                   {"Label4", "Threshold Value", true},
                   {"Label5", "Threshold Value", false},
                   {"ScrollBar_ThresholdValue2", "<no caption>", false},
                   {"Button_ThresholdExecute", "Threshold", true},
                   {"Radio_FilterGaussian", "Gaussian", true},
                   {"Radio_FilterLP3", "LowPass3", true},
                   {"Radio_FilterHP2", "HighPass2", true},
                   {"Radio_FilterEdgePrewittX", "Prewitt X", true},
                   {"Radio_FilterEdgeGradient", "Gradient", true},
                   {"Group_Smooth", "Smooth", true},
                   {"Group_Sharpness", "Sharpness", true},
                   {"Group_EdgeDetection", "Edge Detection", true},
                   {"Label_FilterWidth", "Filter Width", true},
                   {"Label_FilterHeight", "Filter Height", true},
                   {"Button_FilterExecute", "Execute", true},
                   {"Group_Rotation", "Rotation", true},
                   {"Combo_Rotation", "Unextend Edge / Unadjust Size", true},
                   {"Group_Size", "Group_Size", true},
                   {"Combo_Size", "Affined by Width and Height", true},
                   {"Group_ByNumber", "By Number", true},
                   {"Group_ByRatio", "By Ratio", true},
                   {"Edit_RatioWidth", "1.0", true},
                   {"Edit_RatioHeight", "1.0", true},
                   {"Button_Size", "Affine", true}});
    // The filter height may go down to 0 although the width stops at 3. RunBasicProcessing below
    // relies on that lower limit when it sets the height to 0 before running every filter.
    CheckRanges(w, {{"Edit_MorphoWidth", 3, 11, 3},
                    {"Edit_MorphoHeight", 3, 11, 3},
                    {"Edit_MorphoIteration", 1, 10, 1},
                    {"Edit_FilterWidth", 3, 21, 3},
                    {"Edit_FilterHeight", 0, 99, 3},
                    {"ScrollBar_ImageInfoGrayColor", 0, 255, 100},
                    {"ScrollBar_ImageInfoRedColor", 0, 255, 100},
                    {"ScrollBar_ImageInfoGreenColor", 0, 255, 100},
                    {"ScrollBar_ImageInfoBlueColor", 0, 255, 100},
                    {"ScrollBar_ThresholdValue1", 0, 255, 150},
                    {"ScrollBar_ThresholdValue2", 0, 255, 150},
                    {"ScrollBar_Rotation", 0, 3600, 0}});
    EXPECT_EQ(w->ScrollBar_Rotation->singleStep(), 10);
    EXPECT_EQ(w->ScrollBar_Rotation->pageStep(), 100);
    CheckSizes(w, {{"Image_Source", 150, 150}, {"Image_Dest", 150, 150}, {"Image_ColorShow", 50, 50},
                   {"Panel_Mask", 105, 105}});
    // The offsets put the square in the middle of a 105-pixel span, the size of Panel_Mask: 45 +
    // 15 + 45 = 105 in both directions.
    EXPECT_EQ(w->Shape1->geometry(), QRect(45, 45, 15, 15));
    EXPECT_FALSE(w->Shape1->Ellipse());
    EXPECT_EQ(Items(w->ComboBox_Morpho), QStringList({"Rectangle Element", "Disk Element"}));
    EXPECT_EQ(Items(w->Combo_Rotation),
              QStringList({"Unextend Edge / Unadjust Size", "Unextend Edge / Adjust Size",
                           "Extend Edge / Unadjust Size", "Extend Edge / Adjust Size"}));
    EXPECT_EQ(Items(w->Combo_Size), QStringList({"Affined by Width and Height", "Affined by Ratio"}));
    EXPECT_EQ(w->Button_ImageInfoPen->toolTip(), "painter");
    EXPECT_EQ(w->Button_ImageInfoAbsorb->toolTip(), "Absorber");
    EXPECT_TRUE(w->Button_ImageInfoPen->isCheckable());
    EXPECT_TRUE(w->Radio_ThresholdAbsolute->isChecked());
    EXPECT_TRUE(w->Radio_FilterGaussian->isChecked());
    // isHidden() tells whether the widget itself was hidden. isVisible() wouldn't do, as it is
    // false for every child while the window isn't shown.
    EXPECT_TRUE(w->Group_DiskUnit->isHidden());
    EXPECT_TRUE(w->Group_ByRatio->isHidden());
    EXPECT_TRUE(w->FunctionPage->isHidden());
    // The source label begins with a space and the destination label doesn't; contains() on a
    // string list compares whole entries, so the difference counts.
    EXPECT_TRUE(LabelTexts(w).contains(" Source Image Form"));
    EXPECT_TRUE(LabelTexts(w).contains("Dest Image Form"));
    for (const char* text : {"Element Width", "Element Height", "Iteration Count", "Current Color", "Width",
                             "Height", "Width Ratio", "Height Ratio", "Rotation Angle = 0 degree"})
        EXPECT_TRUE(LabelTexts(w).contains(text)) << text;
    EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST_F(ToolLayout, BlobWindowAndList)
{
    TBlobForm* w = app().BlobForm;
    EXPECT_EQ(w->windowTitle(), "Blob Analysis");
    CheckTexts(w, {{"SelectFeature", "Area", true},
                   {"SelectOption", "Select_Greater_Or_Equal", true},
                   {"SelectHighTH", "0", true},
                   {"SelectLowTH", "0", true},
                   {"SelectBlobs", "SelectBlobs", true},
                   {"CleanSelectBlob", "CleanSelectBlob", true},
                   {"GroupBox_SelectBlob", "Select Blob", true},
                   {"GroupBox_Analysis", "Analysis", true},
                   {"Analysis", "Black_Class", true},
                   {"Button_BlobA", "Blob Analysis", false},
                   {"Label_ShowResult", "Show Result", true}});
    // No entry is chosen at the start, yet the caption row above expects "Black_Class". That text
    // is not one of the entries, which are spelled with spaces, so the index and the caption have
    // to be checked apart.
    EXPECT_EQ(w->Analysis->currentIndex(), -1);
    EXPECT_EQ(Items(w->Analysis), QStringList({"Black Class", "White Class", "Black and White Class", "Low Class",
                                               "Mid Class", "High Class"}));
    // The long list is checked by its length and two samples; index 21 is the last of the 22
    // entries, so an entry added or dropped shows up here.
    EXPECT_EQ(w->SelectFeature->count(), 22);
    EXPECT_EQ(w->SelectFeature->itemText(9), "SigmaX");
    EXPECT_EQ(w->SelectFeature->itemText(21), "EllipseAngle");
    EXPECT_EQ(Items(w->SelectOption), QStringList({"Select_Greater_Or_Equal", "Select_Lesser_Or_Equal",
                                                   "Select_Range", "Select_Out_Of_Range"}));
    EXPECT_EQ(w->PageControl1->tabText(0), "Image Select/Analysis");
    EXPECT_EQ(w->PageControl1->tabText(1), "Blob Select");
    EXPECT_EQ(w->Button_ShowList->toolTip(), "Show Blob List");
    // The class is already 1 while the combo box has no entry chosen, so an analysis can run
    // without the operator picking a type.
    EXPECT_EQ(w->AnalysisClass, 1);
    EXPECT_EQ(w->ListSet, TBlobForm::UnSelect);
    EXPECT_TRUE(LabelTexts(w).contains("※User can set the conditions to get particular blob."));
    EXPECT_TRUE(LabelTexts(w).contains(" Source Image Form"));
    EXPECT_TRUE(LabelTexts(w).contains("Show Image Form"));
    for (const char* text : {"Feature Type", "Select Type", "Select Upper Bound", "Select Lower Bound", "Analysis Type"})
        EXPECT_TRUE(LabelTexts(w).contains(text)) << text;
    CheckSizes(w, {{"Image_Source", 150, 150}, {"Image_Show", 150, 150}});
    // Picking an analysis type sets the class from then on.
    w->Analysis->setCurrentIndex(2);
    // The class is one more than the index of the entry: index 2, "Black and White Class", gives
    // 3.
    EXPECT_EQ(w->AnalysisClass, 3);

    TBlobListForm* list = app().BlobListForm;
    EXPECT_EQ(list->windowTitle(), "Blob Analysis List");
    EXPECT_TRUE(list->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(list->Label1->text(), "Click on first row to sort");
    EXPECT_EQ(list->BlobList->parentWidget(), list->BlobList_ScrollBox);
    // Shown before the grid check, which measures the header and grabs its picture.
    list->show();
    CheckGrid(list->BlobList,
              {"No.", "Area", "LimitCenterX", "LimitCenterY", "LimitHeight", "LimitWidth", "GravityCenterX",
               "GravityCenterY", "CentroidCenterX", "CentroidCenterY"},
              0);
    // It opens at the blob window's right edge.
    w->show();
    // The blob window is moved away from the origin so that the list's place can only come from
    // the window's own frame. The list was opened for the grid check, so it is hidden first and
    // the click has to place it anew.
    w->move(10, 140);
    list->hide();
    w->Button_ShowListClick();
    // QRect::right() is the last column inside the frame, so one more is the first column beside
    // it. A frame at x 10 that is 400 wide ends at 409, and the list belongs at 410.
    EXPECT_EQ(list->pos(), QPoint(w->frameGeometry().right() + 1, w->frameGeometry().top()));
}

TEST_F(ToolLayout, TemplateMatchingWindow)
{
    TTMForm* w = app().TMForm;
    EXPECT_EQ(w->windowTitle(), "TMForm");
    // Matching and both selection buttons start disabled, since no window has been chosen yet and
    // no match list exists, while the two save buttons are enabled from the start.
    CheckTexts(w, {{"GroupBox_MatchingProperty", "Matching Property", true},
                   {"Edit3", "80.0", true},
                   {"Edit4", "100.0", true},
                   {"Edit5", "0", true},
                   {"Button_Matching", "Matching", false},
                   {"GroupBox_Select", "Select", true},
                   {"Edit2", "0", true},
                   {"ComboBox1", "Select by Score", true},
                   {"Edit1", "100", true},
                   {"Button_Select", "Select", false},
                   {"Button_CleanSelect", "Clear Select", false},  // the start-up refill applies the button rule
                   {"Button_SaveSelectList", "Save Select List", true},
                   {"Button_SaveAllList", "Save All List", true}});
    // Some of these texts hold signs outside ASCII, so they are decoded as UTF-8 before the
    // comparison.
    for (const char* text : {"≦ Similarity (%) ≦", "Matching count ≦", "※Set \"0\" as unlimited.", "≦",
                             " Source Image Form", "Template Image Form", "Dest Image Form"})
        EXPECT_TRUE(LabelTexts(w).contains(QString::fromUtf8(text))) << text;
    EXPECT_EQ(Items(w->ComboBox1), QStringList({"Select by Score", "Select by X", "Select by Y"}));
    CheckSizes(w, {{"Image_Source", 130, 130}, {"Image_Template", 130, 130}, {"Image_Dest", 130, 130}});
    EXPECT_EQ(w->StringGrid1->parentWidget(), w->TMList_ScrollBox);
    w->show();
    // The first header is empty, and all four columns must be 64 wide. The window is shown just
    // before for the sake of the layout.
    CheckGrid(w->StringGrid1, {"", "Score", "X", "Y"}, 64);
    EXPECT_EQ(w->SelectedRow, 0);
    EXPECT_EQ(w->SortAscending, 0);
}

TEST_F(ToolLayout, CalibrationWindow)
{
    TCalibrationForm* w = app().CalibrationForm;
    EXPECT_EQ(w->windowTitle(), "Calibration");
    // SelectAuto starts on "Manual_Type", the second entry. RunCalibration below depends on this:
    // its first calibration runs as manual without choosing a type.
    CheckTexts(w, {{"GroupBox_Calibration3D", "Calibration 3D", true},
                   {"Xaddress", "0", true},
                   {"Yaddress", "0", true},
                   {"Button_SetSourcePoint", "Set Source", true},
                   {"Button_SetGroundPoint", "Set Ground", true},
                   {"Button_CleanPoint", "Clean Point", true},
                   {"Edit1", "0", true},
                   {"Edit2", "0", true},
                   {"SelectAuto", "Manual_Type", true},
                   {"Group_Auto", "Group_Auto", true},
                   {"Edit3", "0", true},
                   {"Edit4", "0", true},
                   {"Group_Manual", "Group_Manual", true},
                   {"Button_Calibration", "Calibration", false},
                   {"Label8", "Ground truth Image Form", true}});
    EXPECT_EQ(Items(w->SelectAuto), QStringList({"Auto_Type", "Manual_Type"}));
    for (const char* text : {"Xaddress", "Yaddress", "Image Width", "Image Height", "Source point", "Sample Width",
                             "Sample Height", "Ground truth point", " Source Image Form", "Dest Image Form"})
        EXPECT_TRUE(LabelTexts(w).contains(text)) << text;
    EXPECT_TRUE(w->Label8->isHidden());
    // Both groups are there, the manual one over the automatic one.
    EXPECT_FALSE(w->Group_Auto->isHidden());
    EXPECT_FALSE(w->Group_Manual->isHidden());
    EXPECT_EQ(w->Group_Auto->geometry(), w->Group_Manual->geometry());
    // Qt draws siblings in the order of the parent's child list, the last one on top. With equal
    // geometry the higher index is therefore what makes the manual group the one the operator
    // sees.
    const QObjectList& siblings = w->Group_Manual->parentWidget()->children();
    EXPECT_GT(siblings.indexOf(w->Group_Manual), siblings.indexOf(w->Group_Auto));
    // The second line ends in a space, which the comparison includes.
    EXPECT_EQ(w->Memo1->toPlainText().split('\n'),
              QStringList({"<<Manual calibration>>", "Set four reference points on both ",
                           "Source and Ground in proper order."}));
    CheckSizes(w, {{"Image_Source", 130, 130}, {"Image_Ground", 130, 130}, {"Image_Dest", 130, 130}});
}

// ------------------------------------------------------------ refills

struct RefillRow {
    // Also the last part of the test's name, so it has to be unique in the table and made of
    // letters, digits or underscores only.
    const char* name;
    int tool;             // ToolCode: 1 basic processing, 2 calibration, 3 matching, 4 blob
    const char* chooser;  // objectName of the chooser watched
    int slot;             // the window it chooses
};

// The edits the operator types into (not those inside spin and combo boxes).
std::vector<QLineEdit*> TypedEdits(const QWidget* window)
{
    // Spin boxes and editable combo boxes keep a QLineEdit as a child, which the search finds as
    // well; the parent's type tells them apart. Read-only edits are passed over because the
    // operator can't type there.
    std::vector<QLineEdit*> edits;
    for (QLineEdit* edit : window->findChildren<QLineEdit*>())
        if (!edit->isReadOnly() && !qobject_cast<QAbstractSpinBox*>(edit->parentWidget()) &&
            !qobject_cast<QComboBox*>(edit->parentWidget()))
            edits.push_back(edit);
    return edits;
}

class ChooserRefill : public ProgramTest, public ::testing::WithParamInterface<RefillRow> {};

// Opening another window refills the choosers of the open tool. The test puts the operator's work
// into the chosen window and the tool's edits, triggers one refill, and expects one notice from
// the watched chooser and nothing else changed.
TEST_P(ChooserRefill, CallsTheHandlerOnceAndLeavesTheChosenWindowAsItIs)
{
    const RefillRow& row = GetParam();
    // P7 goes into slot 0 and P1 into the next window, slot 1. The rows and the picks below count
    // on these two numbers.
    Open(Form(0), Write("p7.png", uitest::P7()));
    NewWindow(Write("p1.png", uitest::P1()));
    TMainForm* main = app().MainForm;
    main->ToolCode = row.tool;
    main->ToolButton_SwitchFormClick();
    // The tool is found by being visible, not by its code. Only the windows for codes 1 to 4 are
    // looked at, so a row with another code would stop at the null check.
    ToolWindow* tool = nullptr;
    for (ToolWindow* t : std::initializer_list<ToolWindow*>{app().FunctionForm, app().CalibrationForm, app().TMForm,
                                                            app().BlobForm})
        if (t->isVisible()) tool = t;
    ASSERT_NE(tool, nullptr);
    ImageChooser* watched = nullptr;
    // Every chooser of the tool is set, not just the watched one: the source to slot 0, the others
    // to slot 1. A row's slot has to follow the same rule or the check after the loop fails.
    for (ImageChooser* c : tool->Choosers()) {
        PickSlot(c, c->objectName() == "ComboBox_Source" ? 0 : 1);
        if (c->objectName() == row.chooser) watched = c;
    }
    ASSERT_NE(watched, nullptr);
    ASSERT_EQ(watched->Slot(), row.slot);

    // What the operator did since: a region, a painted pixel, typed values.
    TImageForm* chosen = Form(row.slot);
    // The region is set on the committed image and the pixel on the working image only. A refill
    // that copied one image over the other, or loaded the picture again, would lose one of the two
    // marks.
    ASSERT_EQ(chosen->CommittedImage->SetROI(5, 5, 20, 20), 1);
    View(*chosen->WorkingImage).at<uchar>(0, 0) = 7;
    // Holds what each edit shows after the typing, by objectName, and is compared again once the
    // refill is over.
    std::map<QString, QString> typed;
    for (QLineEdit* edit : TypedEdits(tool)) {
        edit->setText("31");
        typed[edit->objectName()] = edit->text();
    }
    // Copied after the edits above, so the painted pixel belongs to the expected state. Deep
    // copies are needed, as a view could change along with the image it shows.
    const cv::Mat loaded = View(*chosen->LoadedImage).clone();
    const cv::Mat committed = View(*chosen->CommittedImage).clone();
    const cv::Mat working = View(*chosen->WorkingImage).clone();

    // The spy starts after the picks, so their own signals aren't counted and a size of 1 stands
    // for the refill alone. The size check is fatal because the next lines read the first entry.
    QSignalSpy spy(watched, &ImageChooser::handled);
    main->ToolButton_AddImageFormClick();
    ASSERT_EQ(spy.size(), 1);
    // The signal carries the chosen slot first, then a flag that must be false for a refill.
    EXPECT_EQ(spy.at(0).at(0).toInt(), row.slot);
    EXPECT_FALSE(spy.at(0).at(1).toBool());

    EXPECT_TRUE(SameMat(View(*chosen->LoadedImage), loaded));
    EXPECT_TRUE(SameMat(View(*chosen->CommittedImage), committed));
    EXPECT_TRUE(SameMat(View(*chosen->WorkingImage), working));
    // Both the active state and the rectangle have to survive, since either could be reset without
    // the other.
    EXPECT_TRUE(chosen->CommittedImage->ROIActive);
    const tag_REC roi = chosen->CommittedImage->GetROI();
    EXPECT_EQ(cv::Rect(roi.x, roi.y, roi.width, roi.height), cv::Rect(5, 5, 20, 20));
    for (const QLineEdit* edit : TypedEdits(tool))
        EXPECT_EQ(edit->text(), typed[edit->objectName()]) << edit->objectName().toStdString();
    EXPECT_TRUE(recorder_->Messages().empty());
}

// Each chooser is a test of its own, so a failure names it. Sources use slot 0 and all other
// choosers slot 1, in step with the picks in the test body.
INSTANTIATE_TEST_SUITE_P(
    Table, ChooserRefill,
    ::testing::Values(RefillRow{"FunctionSource", 1, "ComboBox_Source", 0},
                      RefillRow{"FunctionDest", 1, "ComboBox_Dest", 1},
                      RefillRow{"CalibrationSource", 2, "ComboBox_Source", 0},
                      RefillRow{"CalibrationGround", 2, "ComboBox_Ground", 1},
                      RefillRow{"CalibrationDest", 2, "ComboBox_Dest", 1},
                      RefillRow{"MatchingSource", 3, "ComboBox_Source", 0},
                      RefillRow{"MatchingTemplate", 3, "ComboBox_Template", 1},
                      RefillRow{"MatchingDest", 3, "ComboBox_Dest", 1},
                      RefillRow{"BlobSource", 4, "ComboBox_Source", 0},
                      RefillRow{"BlobShow", 4, "ComboBox_Show", 1}),
    [](const ::testing::TestParamInfo<RefillRow>& info) { return std::string(info.param.name); });

// -------------------------------------------------- one-pixel-wide source

struct NarrowRow {
    // Becomes part of the test's name and follows the same naming rule as in the refill table.
    const char* name;
    int tool;
    std::function<void(UtilityApp&)> run;    // every command of the window
    // Compared as a whole and in order: a box too many fails a row just as a missing one does, and
    // an empty list means that no box may appear.
    std::vector<std::string> messages;        // the boxes the commands raise
    std::function<void(UtilityApp&)> check;  // what the commands left behind
};

class NarrowSource : public ProgramTest, public ::testing::WithParamInterface<NarrowRow> {};

// Source P4 (1 x 200, grey 90) in window 0, T in window 1 as every other
// choice. The commands run to their ends, read the source without changing
// it, and leave the results the rows name; a refill afterwards keeps every
// choice of the window.
TEST_P(NarrowSource, RunsEveryCommandToItsEnd)
{
    const NarrowRow& row = GetParam();
    Open(Form(0), Write("p4.png", uitest::P4()));
    NewWindow(Write("t.png", uitest::TemplateT()));
    TMainForm* main = app().MainForm;
    main->ToolCode = row.tool;
    main->ToolButton_SwitchFormClick();
    ToolWindow* tool = nullptr;
    for (ToolWindow* t : std::initializer_list<ToolWindow*>{app().FunctionForm, app().CalibrationForm, app().TMForm,
                                                            app().BlobForm}) {
        // Only the window that was switched to gets its choosers set; the others are passed over.
        if (!t->isVisible()) continue;
        tool = t;
        for (ImageChooser* c : t->Choosers()) PickSlot(c, c->objectName() == "ComboBox_Source" ? 0 : 1);
        // The picture is too narrow to show at thumbnail scale.
        if (auto* thumb = t->findChild<ThumbnailBox*>("Image_Source")) {
            // The source is grey 90, so a black corner shows that nothing of it was drawn in the
            // thumbnail.
            EXPECT_EQ(thumb->Picture().pixelColor(0, 0), QColor(0, 0, 0));
        }
    }
    ASSERT_NE(tool, nullptr);
    row.run(app());
    main->ToolButton_AddImageFormClick();  // and a refill after it all

    // Gathered after the extra refill, so a box raised by the refill would be in the list too.
    std::vector<std::string> messages;
    for (const uitest::Message& m : recorder_->Messages()) messages.push_back(m.text);
    EXPECT_EQ(messages, row.messages);
    // Compared with a freshly made P4 instead of a copy taken earlier, which also proves that
    // loading left the picture intact.
    for (qCImage* image : {Form(0)->LoadedImage, Form(0)->CommittedImage})
        EXPECT_TRUE(SameMat(View(*image), uitest::P4()));
    for (ImageChooser* c : tool->Choosers())
        EXPECT_EQ(c->Slot(), c->objectName() == "ComboBox_Source" ? 0 : 1) << c->objectName().toStdString();
    row.check(app());
}

// The commands share one destination and each may overwrite it, so the order matters:
// CheckBasicProcessing looks at what the last one, the enlargement by 3, leaves there.
void RunBasicProcessing(UtilityApp& app)
{
    TFunctionForm* w = app.FunctionForm;
    w->Button_ImageInfoPen->click();
    w->Button_ImageInfoAbsorb->click();
    for (QRadioButton* r : {w->Red_RB, w->Green_RB, w->Blue_RB, w->Gray}) r->click();
    w->Button_ColorHistoEq->click();
    for (QPushButton* b : {w->Button_MophoRectErode, w->Button_MophoRectDilate, w->Button_MophoRectOpen,
                           w->Button_MophoRectClose, w->Button_MophoDiskErode, w->Button_MophoDiskDilate,
                           w->Button_MophoDiskOpen, w->Button_MophoDiskClose})
        b->click();
    // The buttons of the group are walked instead of named, so a method added to the group is run
    // as well.
    for (QAbstractButton* r : w->ThresholdRadios->buttons()) {
        r->click();
        w->Button_ThresholdExecute->click();
    }
    // The lowest height the spin box allows, and it stays in force for all filters of the loop.
    w->Edit_FilterHeight->setValue(0);
    for (QAbstractButton* r : w->FilterRadios->buttons()) {
        r->click();
        w->Button_FilterExecute->click();
    }
    // The angle differs in each pass, 450 to 453, because a scroll bar signals a change only when
    // its value really changes. With a fixed value the later kinds would not be run by it.
    for (int kind = 0; kind < 4; ++kind) {
        w->Combo_Rotation->setCurrentIndex(kind);
        w->ScrollBar_Rotation->setValue(450 + kind);
    }
    // The size page is opened and the ratio entry chosen before the ratios are typed.
    w->FunctionPage->setCurrentIndex(4);
    w->Combo_Size->setCurrentIndex(1);
    // The source is 1 wide, so 0.5 of it comes to 0 whole pixels, below the lower limit of 1. This
    // is the one box that the table expects of this tool.
    w->Edit_RatioWidth->setText("0.5");  // gives width 0: refused
    w->Button_Size->click();
    // Now 1 x 3 gives a width of 3, and the untouched height ratio of 1.0 keeps the 200 rows.
    w->Edit_RatioWidth->setText("3");
    w->Button_Size->click();
}

// The last command made the destination three columns of the source's grey.
void CheckBasicProcessing(UtilityApp& app)
{
    // cv::Mat takes rows before columns: 200 high, 3 wide.
    EXPECT_TRUE(SameMat(View(*app.MainForm->ImageForms[1]->WorkingImage), cv::Mat(200, 3, CV_8UC1, cv::Scalar(90))));
}

void RunBlob(UtilityApp& app)
{
    TBlobForm* w = app.BlobForm;
    w->Analysis->setCurrentIndex(2);  // black and white: the column is one blob
    w->Button_BlobA->click();
    w->SelectBlobs->click();
    // Goes through the list's columns 1 to 9, all but the first of the ten that the list form
    // shows.
    for (int c = 1; c < 10; ++c) w->BlobListMouseUp(c);
    w->BlobListSelectCell(0, 1);
    w->CleanSelectBlobClick();
    // Window 1 is the show window. The picture there is one pixel wide, so 0 is the only x inside
    // it.
    app.MainForm->ImageForms[1]->Blob_PaintMouseDown(Btn::Left, Qt::NoModifier, 0, 0);
}

// One blob listed, its picture (of the source's size) in the show window.
void CheckBlob(UtilityApp& app)
{
    EXPECT_EQ(app.BlobListForm->BlobList->rowCount(), 1);
    qCImage* shown = app.MainForm->ImageForms[1]->WorkingImage;
    EXPECT_EQ(shown->GetWidth(), 1);
    EXPECT_EQ(shown->GetHeight(), 200);
}

void RunMatching(UtilityApp& app)
{
    TTMForm* w = app.TMForm;
    // The handlers are called directly, since click() does nothing on a disabled button and
    // Select, for one, starts disabled. This way the code behind each button runs whatever its
    // state is after the failed match.
    w->Button_MatchingClick();  // a template wider than the picture
    w->Button_SelectClick();
    w->StringGrid1MouseUp(1);
    w->Button_CleanSelectClick();
    app.MainForm->ImageForms[1]->TM_PaintMouseDown(Btn::Left, Qt::NoModifier, 0, 0);
}

// Nothing matched: an empty list, and the select before any matching left
// the destination blank.
void CheckMatching(UtilityApp& app)
{
    EXPECT_EQ(app.TMForm->StringGrid1->rowCount(), 0);
    // Window 1 serves as template and as destination and had T loaded at the start, so a null
    // image shows that the commands emptied the working image.
    EXPECT_EQ(app.MainForm->ImageForms[1]->WorkingImage->Image, nullptr);
}

void RunCalibration(UtilityApp& app)
{
    TCalibrationForm* w = app.CalibrationForm;
    // Sets two source and two ground points, (0, 199) and (1, 199). The picture has only column 0
    // and rows 0 to 199, so the first lies in its last row and the second one column outside.
    for (const char* x : {"0", "1"}) {
        w->Xaddress->setText(x);
        w->Yaddress->setText("199");
        w->Button_SetSourcePointClick();
        w->Button_SetGroundPointClick();
    }
    // Runs as manual calibration, the type set when the window opens; with two of the four points
    // that the memo asks for it can't succeed.
    w->Button_CalibrationClick();
    w->SelectAuto->setCurrentIndex(0);
    w->Edit3->setText("50");  // a usable sample size: the points are what fails
    w->Edit4->setText("50");
    w->Button_CalibrationClick();
    w->Button_CleanPointClick();
}

// Too few points: the calibration is refused and the destination keeps its
// picture.
void CheckCalibration(UtilityApp& app)
{
    // The points are cleaned after the last attempt, so the error has to remain the memo's last
    // line through that step too.
    const QStringList memo = app.CalibrationForm->Memo1->toPlainText().split('\n');
    EXPECT_EQ(memo.last(), "Error code:148.");
    EXPECT_TRUE(SameMat(View(*app.MainForm->ImageForms[1]->WorkingImage), uitest::TemplateT()));
}

// The calibration row expects no boxes although its commands fail, because that error goes to the
// memo; the matching row expects exactly one box for its failure.
INSTANTIATE_TEST_SUITE_P(Table, NarrowSource,
                         ::testing::Values(NarrowRow{"BasicProcessing", 1, &RunBasicProcessing,
                                                     {"'0.5' gives a size out of range (1 to 9999)."},
                                                     &CheckBasicProcessing},
                                           NarrowRow{"Calibration", 2, &RunCalibration, {}, &CheckCalibration},
                                           NarrowRow{"Matching", 3, &RunMatching,
                                                     {"Template matching failed (error 155)."}, &CheckMatching},
                                           NarrowRow{"Blob", 4, &RunBlob, {}, &CheckBlob}),
                         [](const ::testing::TestParamInfo<NarrowRow>& info) { return std::string(info.param.name); });

}  // namespace
