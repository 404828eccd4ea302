// The calibration window and the calibration layer: points clicked or
// typed, automatic and manual calibration against an OpenCV oracle, and the
// typed values that must not get through. Every test runs in a process of
// its own (one CTest entry each).

#include "Calibration_form.h"
#include "ImageChooser.h"
#include "Image_form.h"
#include "Main.h"
#include "MessageBoxSink.h"
#include "support.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using uitest::ProgramTest;
using uitest::SameMat;
using uitest::View;

// P3 in window 0 (the source), an empty destination in window 1.
class CalibrationWindow : public ProgramTest {
protected:
    // The order matters: the source picture is loaded into window 0 before a second window is
    // added, and the calibration window opens before its slots are picked. Window 1 gets no
    // picture, so any image it holds later came from an unwarp. No type is chosen here, so a test
    // starts in the manual type and has to call Auto() for the other. The closing ASSERT is fatal
    // in SetUp, so gtest then skips the test body.
    void SetUp() override
    {
        ProgramTest::SetUp();
        source_ = Form(0);
        Open(source_, Write("p3.png", uitest::P3()));
        app().MainForm->ToolButton_AddImageFormClick();
        dest_ = Form(1);
        app().MainForm->Menu_CalibClick();
        calib_ = app().CalibrationForm;
        PickSlot(calib_->ComboBox_Source, 0);
        PickSlot(calib_->ComboBox_Dest, 1);
        ASSERT_TRUE(calib_->Button_Calibration->isEnabled());
    }

    // Index 0 of the type list is the automatic type. The same text goes into both sample fields,
    // and the default of 80 matches the target square in Oracle(), which runs from 10 to 90 on
    // both axes.
    void Auto(const char* sample = "80")
    {
        calib_->SelectAuto->setCurrentIndex(0);
        calib_->Edit3->setText(sample);
        calib_->Edit4->setText(sample);
    }
    QStringList Items(const QListWidget* list) const
    {
        QStringList items;
        for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
        return items;
    }
    // An empty memo still splits into one empty string, so last() has something to return.
    QString LastMemoLine() const { return calib_->Memo1->toPlainText().split('\n').last(); }

    // The expected unwarp: the quadrilateral's corners onto (10, 10) - (90, 90).
    static cv::Mat Oracle()
    {
        // The two lists are paired by index: (90, 12) goes to (90, 10) and (8, 95) to (10, 90).
        // Reordering one list without the other changes the transform.
        const std::vector<cv::Point2f> from = {{10, 10}, {90, 12}, {8, 95}, {92, 93}};
        const std::vector<cv::Point2f> to = {{10, 10}, {90, 10}, {10, 90}, {90, 90}};
        cv::Mat out;
        // Destination pixels whose origin lies outside the source become 255, so the border
        // outside the picture is white in the expected result and has to be white in the program's
        // result too.
        cv::warpPerspective(uitest::P3(), out, cv::getPerspectiveTransform(from, to), cv::Size(100, 100),
                            cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(255));
        return out;
    }
    static double MaxDifference(const cv::Mat& a, const cv::Mat& b)
    {
        // Subtracting matrices of different size or type would make OpenCV throw. Returning 1e9
        // instead turns such a mismatch into an ordinary failed EXPECT_LE.
        if (a.size() != b.size() || a.type() != b.type()) return 1e9;
        double most = 0;
        cv::minMaxLoc(cv::abs(a - b) + cv::abs(b - a), nullptr, &most);
        return most;
    }

    // The fixture only borrows these pointers from the application and deletes none of them.
    TCalibrationForm* calib_ = nullptr;
    TImageForm* source_ = nullptr;
    TImageForm* dest_ = nullptr;
};

// The corners are clicked in scrambled order, bottom right first. PointList has to keep that click
// order, while the unwarp still has to equal Oracle(), whose pairs are sorted. The automatic type
// must therefore match corners by where they lie, not by when they were clicked.
TEST_F(CalibrationWindow, AutoTypeUnwarpsTheClickedQuadrilateral)
{
    // Both size fields already hold 100 although nothing was typed, and the oracle is 100 x 100 as
    // well.
    EXPECT_EQ(calib_->Edit1->text(), "100");
    EXPECT_EQ(calib_->Edit2->text(), "100");
    Auto();
    for (const QPoint p : {QPoint(92, 93), QPoint(10, 10), QPoint(8, 95), QPoint(90, 12)}) Click(source_, p);
    EXPECT_EQ(Items(calib_->PointList),
              QStringList({"x1 : 92  y1 : 93", "x2 : 10  y2 : 10", "x3 : 8  y3 : 95", "x4 : 90  y4 : 12"}));
    // The automatic type takes no ground clicks, so the four ground entries stay at the unset
    // value -1.
    EXPECT_EQ(Items(calib_->GPointList),
              QStringList({"x1 : -1  y1 : -1", "x2 : -1  y2 : -1", "x3 : -1  y3 : -1", "x4 : -1  y4 : -1"}));

    calib_->Button_Calibration->click();
    EXPECT_EQ(LastMemoLine(), "Calibration success, show unwarp image.");
    EXPECT_LE(MaxDifference(View(*dest_->WorkingImage), Oracle()), 1.0);
    // The result must reach both buffers. The working picture is then wiped on its own, because
    // otherwise the check after Undo would pass even if Undo did nothing.
    EXPECT_TRUE(SameMat(View(*dest_->CommittedImage), View(*dest_->WorkingImage)));
    // The destination keeps it: Undo shows the committed picture again.
    View(*dest_->WorkingImage).setTo(0);
    dest_->Button_ImageFormUndoClick();
    EXPECT_LE(MaxDifference(View(*dest_->WorkingImage), Oracle()), 1.0);
    EXPECT_EQ(dest_->Image_Paint->Size(), QSize(100, 100));
}

// One good calibration comes first. It gives the destination a picture to mark and the memo a
// success line, so the later refusals can be shown to change neither.
TEST_F(CalibrationWindow, ARefusedSampleSizeIsReportedAndUnwarpsNothing)
{
    Auto();
    for (const QPoint p : {QPoint(10, 10), QPoint(90, 12), QPoint(8, 95), QPoint(92, 93)}) Click(source_, p);
    calib_->Button_Calibration->click();
    ASSERT_EQ(LastMemoLine(), "Calibration success, show unwarp image.");
    ASSERT_TRUE(recorder_->Messages().empty());

    struct Row {
        const char* width;
        const char* height;
        const char* box;
    };
    // Each row sets one side to zero and keeps the other at 40, so each side is shown to be
    // checked by itself. The box text repeats width before height.
    for (const Row& r : {Row{"0", "40", "Calibration failed: sample size 0 x 40 refused."},
                         Row{"40", "0", "Calibration failed: sample size 40 x 0 refused."}}) {
        // Without this the second row would find two messages and fail its count of one.
        recorder_->Clear();
        // A mark that any new unwarp would overwrite.
        View(*dest_->WorkingImage).setTo(7);
        const QString memo = calib_->Memo1->toPlainText();
        calib_->Edit3->setText(r.width);
        calib_->Edit4->setText(r.height);
        calib_->Button_Calibration->click();

        ASSERT_EQ(recorder_->Messages().size(), 1u) << r.box;
        EXPECT_EQ(recorder_->Messages()[0].caption, "Error");
        EXPECT_EQ(recorder_->Messages()[0].text, r.box);
        EXPECT_EQ(recorder_->Messages()[0].icon, kIconCritical);
        // A refused sample size is reported in a box only. Missing or coinciding points work the
        // other way round: in the table further down they give a memo line and no box.
        EXPECT_EQ(calib_->Memo1->toPlainText(), memo) << r.box;
        EXPECT_TRUE(SameMat(View(*dest_->WorkingImage), cv::Mat(100, 100, CV_8UC1, cv::Scalar(7)))) << r.box;
    }
}

// Auto() is not called, as the window opens in the manual type. Here click order does count: the
// first source point belongs to the first ground point, and so on. Both click lists follow the
// order used in Oracle(), so the same picture is expected. The last check samples (95, 95), which
// is on the diagonal arm of the cross at (90, 90), 5 pixels out both ways.
TEST_F(CalibrationWindow, ManualTypeUsesThePointsClickedOnTheGroundWindow)
{
    TImageForm* ground = NewWindow(Write("ground.png", cv::Mat(100, 100, CV_8UC1, cv::Scalar(128))));
    PickSlot(calib_->ComboBox_Ground, ground->FormNumber);
    EXPECT_EQ(ground->RoiPanel()->text(), "Selected as Groundtruth Image for Calibration 3D");
    EXPECT_EQ(source_->RoiPanel()->text(), "Selected as Source Image for Calibration 3D");
    for (const QPoint p : {QPoint(10, 10), QPoint(90, 12), QPoint(8, 95), QPoint(92, 93)}) Click(source_, p);
    for (const QPoint p : {QPoint(10, 10), QPoint(90, 10), QPoint(10, 90), QPoint(90, 90)}) Click(ground, p);
    EXPECT_EQ(Items(calib_->GPointList),
              QStringList({"x1 : 10  y1 : 10", "x2 : 90  y2 : 10", "x3 : 10  y3 : 90", "x4 : 90  y4 : 90"}));
    calib_->Button_Calibration->click();
    EXPECT_EQ(LastMemoLine(), "Calibration success, show unwarp image.");
    EXPECT_LE(MaxDifference(View(*dest_->WorkingImage), Oracle()), 1.0);
    // The ground window shows the target points of the source's calibration.
    EXPECT_EQ(ground->Canvas->grab().toImage().pixelColor(95, 95), QColor(255, 255, 0));
}

// One row of the table. A null input means nothing is typed, and a null expectation for memo or
// caption means that nothing may appear, which is checked too. Only firstPoint is simply left
// unchecked when null. The box text is read only if caption is set.
struct Outcome {
    const char* name;
    std::vector<QPoint> clicks;        // on the source, before anything is typed
    // This field also picks the button: with a value, the source point is set and no calibration
    // is started; with null, the calibration button is pressed. A row that gives x must give y as
    // well.
    const char* x;                     // typed and set as a source point, or null
    const char* y;
    const char* edit1;                 // typed image width, or null
    const char* memo;                  // the memo's new last line, or null for none
    const char* caption;               // the box, or null for none
    const char* box;
    const char* firstPoint;            // PointList's first line afterwards, or null
};

// WithParamInterface is used because the fixture already derives from the gtest base class;
// TestWithParam would bring in a second one.
class CalibrationOutcome : public CalibrationWindow, public ::testing::WithParamInterface<Outcome> {};

TEST_P(CalibrationOutcome, OfTypedValuesAndClickedPoints)
{
    const Outcome& o = GetParam();
    Auto();
    // Taken after Auto(), since choosing the type rewrites the memo. Taken earlier, it would
    // differ even when the button adds nothing.
    const QString memoBefore = calib_->Memo1->toPlainText();
    for (const QPoint p : o.clicks) Click(source_, p);
    if (o.x != nullptr) {
        calib_->Xaddress->setText(o.x);
        calib_->Yaddress->setText(o.y);
        calib_->Button_SetSourcePoint->click();
    }
    if (o.edit1 != nullptr) calib_->Edit1->setText(o.edit1);
    if (o.x == nullptr) calib_->Button_Calibration->click();

    if (o.memo != nullptr) {
        EXPECT_EQ(LastMemoLine(), o.memo);
    } else {
        EXPECT_EQ(calib_->Memo1->toPlainText(), memoBefore);
    }
    if (o.caption != nullptr) {
        // Fatal, so that element 0 is not read from an empty list.
        ASSERT_EQ(recorder_->Messages().size(), 1u);
        EXPECT_EQ(recorder_->Messages()[0].caption, o.caption);
        EXPECT_EQ(recorder_->Messages()[0].text, o.box);
    } else {
        EXPECT_TRUE(recorder_->Messages().empty());
    }
    if (o.firstPoint != nullptr) {
        EXPECT_EQ(calib_->PointList->item(0)->text(), o.firstPoint);
    }
    // rfind with position 0 tests for the prefix "Error". The null check has to come first,
    // because a std::string cannot be built from a null pointer. The destination started without a
    // picture, so a null Image proves that no unwarp ran.
    if (o.memo == nullptr || std::string(o.memo).rfind("Error", 0) == 0) {
        EXPECT_EQ(dest_->WorkingImage->Image, nullptr);  // nothing was unwarped
    }
}

// The same corners as in Oracle(), for rows in which the typed width alone keeps the unwarp from
// happening.
const std::vector<QPoint> kCorners = {{10, 10}, {90, 12}, {8, 95}, {92, 93}};

// The rows probe both sides of a limit where there is one. On a source 100 wide, x = 100 is
// accepted and 101 is refused, so the upper bound is inclusive. "1O" ends in the letter O and
// fails as a number. 70000 fails the range check of the field with a box, whereas 0 lies within 0
// to 9999, passes it, and then produces neither box, memo line nor picture. The row names become
// test names, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, CalibrationOutcome,
    ::testing::Values(
        Outcome{"threePoints", {{10, 10}, {90, 12}, {8, 95}}, nullptr, nullptr, nullptr, "Error code:148.", nullptr,
                nullptr, nullptr},
        Outcome{"fourClicksOnOneSpot", {{50, 50}, {50, 50}, {50, 50}, {50, 50}}, nullptr, nullptr, nullptr,
                "Error code:156.", nullptr, nullptr, nullptr},
        Outcome{"xEqualToTheWidth", {}, "100", "50", nullptr, nullptr, nullptr, nullptr, "x1 : 100  y1 : 50"},
        Outcome{"xBeyondTheWidth", {}, "101", "50", nullptr, nullptr, "WARNING", "X coordinate error",
                "x1 : -1  y1 : -1"},
        Outcome{"yNegative", {}, "10", "-1", nullptr, nullptr, "WARNING", "Y coordinate error", "x1 : -1  y1 : -1"},
        Outcome{"xNotANumber", {}, "1O", "5", nullptr, nullptr, "Veyra_Utility", "'1O' is not a valid integer value.",
                "x1 : -1  y1 : -1"},
        Outcome{"widthOutOfRange", kCorners, nullptr, nullptr, "70000", nullptr, "Veyra_Utility",
                "'70000' is out of range (0 to 9999).", nullptr},
        Outcome{"widthZeroDoesNothing", kCorners, nullptr, nullptr, "0", nullptr, nullptr, nullptr, nullptr}),
    [](const ::testing::TestParamInfo<Outcome>& info) { return std::string(info.param.name); });

TEST_F(CalibrationWindow, TypedGroundPointsAreCheckedAgainstTheSource)
{
    // A ground window twice as large as the source: x = 150 fits it but not the source.
    TImageForm* ground = NewWindow(Write("big.png", cv::Mat(200, 200, CV_8UC1, cv::Scalar(128))));
    // Setting a ground point belongs to the manual type, so it is chosen explicitly before the
    // ground window is picked.
    calib_->SelectAuto->setCurrentIndex(1);
    PickSlot(calib_->ComboBox_Ground, ground->FormNumber);
    calib_->Xaddress->setText("150");
    calib_->Yaddress->setText("20");
    calib_->Button_SetGroundPoint->click();
    ASSERT_EQ(recorder_->Messages().size(), 1u);
    EXPECT_EQ(recorder_->Messages()[0].text, "X coordinate error");
    // The refused value must not use up an entry: the next accepted point still lands in item 0.
    EXPECT_EQ(calib_->GPointList->item(0)->text(), "x1 : -1  y1 : -1");
    // Only x is typed again; y keeps its 20. An x equal to the source width of 100 passes, the
    // same inclusive limit as for source points.
    calib_->Xaddress->setText("100");
    calib_->Button_SetGroundPoint->click();
    EXPECT_EQ(calib_->GPointList->item(0)->text(), "x1 : 100  y1 : 20");
}

TEST_F(CalibrationWindow, MarkedPointsAreYellowCrossesAndMovesBeyondThePictureAreHarmless)
{
    Click(source_, QPoint(30, 40));
    const QImage shown = source_->Canvas->grab().toImage();
    // The cross is diagonal with arms of at least 5 pixels: from (30, 40) it covers (35, 45) and
    // (25, 45), while (30, 45), straight below the centre, stays free.
    EXPECT_EQ(shown.pixelColor(35, 45), QColor(255, 255, 0));
    EXPECT_EQ(shown.pixelColor(25, 45), QColor(255, 255, 0));
    EXPECT_NE(shown.pixelColor(30, 45), QColor(255, 255, 0));

    // The calibration layer reaches 20 pixels beyond the picture.
    source_->ClickHelp1Click();
    // Outside the 100 x 100 picture but inside the layer, so the move is delivered. The pixel
    // cannot be read, and that shows up as a code in the status bar, not as a box.
    Hover(source_, QPoint(105, 105));
    EXPECT_EQ(source_->StatusPanel(2)->text(), "Mouse on X:105 Y:105");
    EXPECT_EQ(source_->StatusPanel(3)->text(), "ErrorCode:115");
    // A click is stored with its coordinates as they are, even at 105, although a typed x of 101
    // is refused.
    Click(source_, QPoint(105, 105));
    EXPECT_EQ(calib_->PointList->item(1)->text(), "x2 : 105  y2 : 105");
    EXPECT_TRUE(recorder_->Messages().empty());
}

TEST_F(CalibrationWindow, CleanPointUnsetsThePointsAndAnotherSourceShowsItsOwn)
{
    Click(source_, QPoint(30, 40));
    calib_->Button_CleanPoint->click();
    EXPECT_EQ(calib_->PointList->item(0)->text(), "x1 : -1  y1 : -1");
    EXPECT_NE(source_->Canvas->grab().toImage().pixelColor(35, 45), QColor(255, 255, 0));

    // After cleaning, the next click fills the first entry again. The points belong to their
    // source window: the other window shows unset ones, and going back to slot 0 brings (30, 40)
    // back.
    Click(source_, QPoint(30, 40));
    TImageForm* other = NewWindow(Write("other.png", uitest::P7()));
    PickSlot(calib_->ComboBox_Source, other->FormNumber);
    EXPECT_EQ(calib_->PointList->item(0)->text(), "x1 : -1  y1 : -1");
    EXPECT_EQ(source_->RoiPanel()->text(), "ROI mode");
    EXPECT_EQ(other->RoiPanel()->text(), "Selected as Source Image for Calibration 3D");
    // Only the chosen source may keep its calibration layer enabled, otherwise the former one
    // would go on taking clicks.
    EXPECT_FALSE(source_->Calib3D_Paint->Enabled());
    PickSlot(calib_->ComboBox_Source, 0);
    EXPECT_EQ(calib_->PointList->item(0)->text(), "x1 : 30  y1 : 40");
}

TEST_F(CalibrationWindow, TheTypeChoiceSwapsTheGroupsAndTheMemo)
{
    // The first text breaks the line after "both", whereas the one shown after switching back does
    // not, so the two manual texts cannot share a constant.
    EXPECT_EQ(calib_->Memo1->toPlainText(),
              "<<Manual calibration>>\nSet four reference points on both \nSource and Ground in proper order.");
    Auto();
    // isHidden() reports the widget's own hidden state, while isVisible() would also depend on
    // whether its parents are shown.
    EXPECT_TRUE(calib_->Group_Manual->isHidden());
    EXPECT_FALSE(calib_->Group_Auto->isHidden());
    EXPECT_FALSE(calib_->ComboBox_Ground->Box()->isEnabled());
    EXPECT_EQ(calib_->Memo1->toPlainText(),
              "<<Auto calibration>>\nSet four reference points on Source and input sample size.");
    calib_->SelectAuto->setCurrentIndex(1);
    EXPECT_FALSE(calib_->Group_Manual->isHidden());
    EXPECT_TRUE(calib_->Group_Auto->isHidden());
    EXPECT_TRUE(calib_->ComboBox_Ground->Box()->isEnabled());
    EXPECT_EQ(calib_->Memo1->toPlainText(),
              "<<Manual calibration>>\nSet four reference points on both Source and Ground in proper order.");
}

// Choosing another tool from the main menu is what ends the calibration here. The form object is
// still there afterwards, so its fields can be read.
TEST_F(CalibrationWindow, ClosingGivesTheWindowsBackTheirRegionLayer)
{
    app().MainForm->Menu_TMClick();
    EXPECT_EQ(source_->RoiPanel()->text(), "ROI mode");
    // The last layer in the list is the topmost one, so the region layer is the first to be
    // offered the mouse again.
    EXPECT_EQ(source_->Canvas->Layers().back(), source_->ROI_Paint);
    EXPECT_FALSE(source_->Calib3D_Paint->Enabled());
    EXPECT_EQ(calib_->SourceIndex, -2);
    EXPECT_EQ(calib_->ComboBox_Source->Slot(), -2);
    EXPECT_FALSE(calib_->Button_Calibration->isEnabled());
}

}  // namespace
