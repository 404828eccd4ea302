// The gauge window, the gauge-settings window and the gauge layer of an
// image window: gauges made, measured, dragged, chosen in the tree and
// deleted, on small pictures whose edges are known by construction.

#include "Gauge_form.h"
#include "Gsetting_form.h"
#include "ImageChooser.h"
#include "Image_form.h"
#include "Main.h"
#include "support.h"
#include "qCircleGauge.h"
#include "qLineGauge.h"
#include "qPointGauge.h"
#include "qRectangleGauge.h"

#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using uitest::ProgramTest;
using uitest::SameMat;
using uitest::View;

// G1: a white disc of radius 40 about (170, 170) on black.
cv::Mat G1()
{
    // The circle gauge starts with diameter 75 about the same centre. Its radius of 37.5 lies 2.5
    // pixels inside the disc's edge, close enough to measure without moving the gauge.
    cv::Mat m(340, 340, CV_8UC1, cv::Scalar(0));
    cv::circle(m, cv::Point(170, 170), 40, cv::Scalar(255), cv::FILLED);
    return m;
}

// G2: black above y = 200, white from there down (the edge lies at 199.5).
cv::Mat G2()
{
    cv::Mat m(340, 340, CV_8UC1, cv::Scalar(0));
    // The end of rowRange is exclusive, so rows 200..339 turn white. The edge lies 29.5 rows below
    // the default gauge centre of 170: the line test has to move its gauge, while the point gauge
    // starts with a tolerance of 150.
    m.rowRange(200, 340).setTo(255);
    return m;
}

// G3: a white band on rows 190..203 (edges at 189.5 and 203.5, 14 apart).
cv::Mat G3()
{
    cv::Mat m(340, 340, CV_8UC1, cv::Scalar(0));
    // 204 is exclusive, which gives 14 white rows. A line gauge at row 197 is 7.5 from the upper
    // edge and 6.5 from the lower one, both within the default tolerance of 8.
    m.rowRange(190, 204).setTo(255);
    return m;
}

// A white 100 x 100 square about (170, 170): the rectangle gauge's default.
cv::Mat WhiteSquare()
{
    cv::Mat m(340, 340, CV_8UC1, cv::Scalar(0));
    // Covers columns and rows 120..219. The exact middle is 169.5, which is why the measured
    // centre is compared with 170 to within 1.
    m(cv::Rect(120, 120, 100, 100)).setTo(255);
    return m;
}

// The values double as the index in the gauge type combo and as the page index of the settings
// window, so they must follow the order of both.
enum Kind { kPoint = 0, kLine = 1, kCircle = 2, kRectangle = 3 };

// Slots of an image window: rectangle 0-4, line 5-9, point 10-14, circle 15-19.
int Slot(Kind kind, int index)
{
    // Indexed by Kind, whose order differs from the slot order. Slot(kLine, 2) is 5 + 2 = 7. The
    // index must stay within 0..4: a line index of 5 would give 10, the first point slot.
    static const int base[4] = {10, 5, 15, 0};
    return base[kind] + index;
}

double Number(const QString& text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    // A text that does not parse is recorded as a failure and the function returns 0. An ASSERT
    // could not be used here, because it needs a function that returns void.
    EXPECT_TRUE(ok) << "not a number: '" << text.toStdString() << "'";
    return value;
}

// The distance of an angle in degrees from 0 modulo 180.
double OffHorizontal(double degrees)
{
    // fabs comes first because fmod keeps the sign of its first argument. An angle of 179.5 gives
    // min(179.5, 0.5) = 0.5, and -181 gives 1, so a line read in either direction counts as level.
    const double a = std::fmod(std::fabs(degrees), 180.0);
    return std::min(a, 180.0 - a);
}

// One image window holding a picture, chosen as the gauge window's source.
class GaugeWindow : public ProgramTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first, since the lines below ask it for the program and its
        // windows. The three pointers are borrowed; this class deletes none of them.
        ProgramTest::SetUp();
        source_ = Form(0);
        gauge_ = app().GaugeForm;
        settings_ = app().GSettingForm;
    }

    // Brings the program to the state the tests start from, through the same steps as a user:
    // picture opened, gauge tool opened, window 0 picked as source. The ASSERTs leave this helper
    // only, so a test would still run on after a failure here.
    void Source(const cv::Mat& picture, const std::string& name = "g.png")
    {
        Open(source_, Write(name, picture));
        app().MainForm->Menu_GaugeClick();
        PickSlot(gauge_->ComboBox_Source, 0);
        ASSERT_EQ(gauge_->SourceIndex, 0);
        // New depends on this: click() does nothing on a disabled button, so without a chosen
        // source no gauge would be made and no message would explain it.
        ASSERT_TRUE(gauge_->Button_NewGauge->isEnabled());
    }

    // Goes through the combo and the button, so each call also runs the slot limit, the page
    // switch, the first measurement and the tree update. All of that is done when click() returns.
    void New(Kind kind)
    {
        gauge_->ComboBox_GaugeType->setCurrentIndex(kind);
        gauge_->Button_NewGauge->click();
    }

    QStringList TreeTexts() const
    {
        QStringList texts;
        // The iterator walks depth first with each parent before its children, so the expected
        // lists name the image window before its gauges.
        for (QTreeWidgetItemIterator it(gauge_->TreeView1); *it != nullptr; ++it) texts << (*it)->text(0);
        return texts;
    }
    QString Current() const
    {
        const QTreeWidgetItem* item = gauge_->TreeView1->currentItem();
        // Without a current item the result is an empty text. Comparisons then fail with a
        // readable message instead of dereferencing null.
        return item != nullptr ? item->text(0) : QString();
    }
    QTreeWidgetItem* Node(const QString& text) const
    {
        // MatchRecursive is needed because findItems otherwise looks at top-level items only.
        // MatchExactly keeps one node name from matching a longer one.
        const auto found = gauge_->TreeView1->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    }
    QPoint NodeCentre(const QString& text) const
    {
        QTreeWidgetItem* node = Node(text);
        EXPECT_NE(node, nullptr) << text.toStdString();
        // visualItemRect is given in viewport coordinates, which is why the mouse events go to the
        // viewport and not to the tree. For a missing node the failure is recorded and the point
        // (0, 0) is returned.
        return node != nullptr ? gauge_->TreeView1->visualItemRect(node).center() : QPoint();
    }
    void PressNode(const QString& text, Qt::MouseButton button = Qt::LeftButton)
    {
        // The position is taken once, before the press, so that the release lands on the same
        // point even if the press changes the tree.
        const QPoint at = NodeCentre(text);
        QTest::mousePress(gauge_->TreeView1->viewport(), button, Qt::NoModifier, at);
        QTest::mouseRelease(gauge_->TreeView1->viewport(), button, Qt::NoModifier, at);
    }
    // An entry of the tree's pop-up menu chosen, and the menu closed.
    void Choose(QAction* entry)
    {
        // trigger() runs the action without a click in the menu, so it does not close the pop-up.
        // Left open, the menu would take the mouse input of the following steps.
        entry->trigger();
        gauge_->Gauge_PMenu->hide();
    }
    // A right click on the node, then "Delete" from the menu it pops up.
    void DeleteNode(const QString& text)
    {
        PressNode(text, Qt::RightButton);
        EXPECT_TRUE(gauge_->Gauge_PMenu->isVisible());
        Choose(gauge_->Menu_Delete);
    }

    // Gives null both for an empty slot and for a gauge of another class. The index is relative to
    // the kind, as in Slot, and the slot keeps the pointer.
    template <class Gauge> Gauge* At(Kind kind, int index) const
    {
        return dynamic_cast<Gauge*>(source_->Gauges[Slot(kind, index)]);
    }

    TImageForm* source_ = nullptr;
    TGaugeForm* gauge_ = nullptr;
    TGSettingForm* settings_ = nullptr;
};

// ------------------------------------------------------------ measuring

TEST_F(GaugeWindow, CircleOnADiscMeasuresItAndFollowsADrag)
{
    Source(G1());
    New(kCircle);
    EXPECT_EQ(TreeTexts(), QStringList({"Image Form 0", "qCircleGauge0"}));
    EXPECT_EQ(Current(), "qCircleGauge0");
    // This counter has its own order, not that of Kind: 1 is the line, 2 the point and 3 the
    // circle.
    EXPECT_EQ(source_->GaugeLiveCount[3], 1);
    EXPECT_EQ(settings_->PageControl1->currentIndex(), 2);
    EXPECT_NEAR(Number(gauge_->CircleResult_CX->text()), 170, 1);
    EXPECT_NEAR(Number(gauge_->CircleResult_CY->text()), 170, 1);
    EXPECT_NEAR(Number(gauge_->CircleResult_Diameter->text()), 80, 2);

    // The hover has to come first. It records which gauge lies under the mouse, and the press then
    // starts a drag on that gauge.
    Hover(source_, QPoint(170, 170));
    EXPECT_TRUE(source_->GaugeHit);
    EXPECT_EQ(source_->SelectedGaugeKind, 2048);
    Press(source_, QPoint(170, 170));
    EXPECT_TRUE(source_->GaugeDragging);
    MoveHeld(source_, QPoint(173, 170));
    EXPECT_EQ(settings_->CircleCX->text(), "173");
    EXPECT_EQ(settings_->CircleCY->text(), "170");
    EXPECT_EQ(gauge_->Group_qCircle->title(), "qCircleGauge0 Result");
    // The disc did not move: the measurement still finds it.
    EXPECT_NEAR(Number(gauge_->CircleResult_CX->text()), 170, 1);
    // A tolerance of 0 makes this an exact comparison. The gauge's own centre has moved to 173
    // while the measured centre stays near 170, so the two must not be mixed up.
    EXPECT_NEAR(At<qCircleGauge>(kCircle, 0)->x, 173.0f, 0.0f);
    // The drag's writes are not applied back through the settings window.
    EXPECT_TRUE(settings_->HoldApply);
    Release(source_, QPoint(173, 170));
    // The release resets the selection as well as the drag, so code that needs the dragged gauge
    // has to read it before this point.
    EXPECT_EQ(source_->SelectedGaugeKind, 1);
    EXPECT_EQ(source_->SelectedGaugeIndex, 0);
    EXPECT_FALSE(source_->GaugeDragging);
    EXPECT_FALSE(source_->GaugeHit);
}

TEST_F(GaugeWindow, LineOnAStepFindsTheEdgeAndReadsItsAngleBackInDegrees)
{
    Source(G2());
    New(kLine);
    // From the default row 170 the edge at 199.5 is out of reach of a tolerance of 8. At 195 it is
    // 4.5 away. Changing the text applies and measures at once, so the results can be read on the
    // next line.
    settings_->LineCY->setText("195");
    EXPECT_NEAR(Number(gauge_->LineResult_CY->text()), 200, 1);
    EXPECT_NEAR(Number(gauge_->LineResult_CX->text()), 170, 1);
    EXPECT_LE(OffHorizontal(Number(gauge_->LineResult_Angle->text())), 1.0);

    // 90 degrees becomes a float of radians; read back, it shows the rounding.
    settings_->LineAngle->setText("90");
    // The page works in degrees and the gauge in radians, so each apply and each read back
    // converts.
    EXPECT_NEAR(At<qLineGauge>(kLine, 0)->GetAngle(), 1.5707963267948966, 1e-6);
    settings_->LineAngle->setText("0");  // the double click must read the gauge, not keep the text
    QTest::mouseDClick(gauge_->TreeView1->viewport(), Qt::LeftButton, Qt::NoModifier, NodeCentre("qLineGauge0"));
    EXPECT_EQ(settings_->LineAngle->text(), "0");
    settings_->LineAngle->setText("90");
    QTest::mouseDClick(gauge_->TreeView1->viewport(), Qt::LeftButton, Qt::NoModifier, NodeCentre("qLineGauge0"));
    // The float nearest to half of pi is about 1.57079637, slightly too large, and turned back
    // into degrees it gives this text. A page that had merely kept the typed "90" would fail here.
    EXPECT_EQ(settings_->LineAngle->text(), "90.0000025044722");
    EXPECT_TRUE(settings_->isVisible());
    EXPECT_EQ(settings_->PageControl1->currentIndex(), 1);
}

TEST_F(GaugeWindow, LineIndexPicksTheSecondEdgeFromTheBeginning)
{
    Source(G3());
    New(kLine);
    settings_->LineCY->setText("197");
    // Replaces the default choice "CLOSEST", so that the index set below counts edges from the
    // beginning of the scan.
    settings_->Combo_Line_Choice->setCurrentIndex(0);  // FROM_BEGIN
    ASSERT_EQ(settings_->Combo_Line_Choice->currentText(), "FROM_BEGIN");
    const double first = Number(gauge_->LineResult_CY->text());
    settings_->LineIndx->setText("1");
    EXPECT_EQ(At<qLineGauge>(kLine, 0)->GetTransitionIndex(), 1u);
    const double second = Number(gauge_->LineResult_CY->text());
    EXPECT_NEAR(std::fabs(second - first), 14, 1);
    // Either edge may come first, so the test does not fix the scan direction. Together with the
    // distance of 14 above, it shows that the two results are the two different edges of the band.
    for (const double y : {first, second}) EXPECT_TRUE(std::fabs(y - 189.5) <= 1 || std::fabs(y - 203.5) <= 1) << y;
}

TEST_F(GaugeWindow, PointAcrossAStepListsOneMeasuredPoint)
{
    Source(G2());
    New(kPoint);
    EXPECT_EQ(settings_->Combo_Point_Choice->currentText(), "ALL");
    // At 90 degrees the gauge runs down the picture and crosses the step. At the default angle of
    // 0 it lies along the rows, where the brightness does not change.
    settings_->pointAngle->setText("90");
    // Must hold before the cells are read, since item() returns null for a row that is not there.
    ASSERT_EQ(gauge_->StringGrid->rowCount(), 1);
    EXPECT_EQ(gauge_->StringGrid->item(0, 0)->text(), "0");
    EXPECT_EQ(gauge_->StringGrid->item(0, 1)->text(), "170");
    EXPECT_NEAR(Number(gauge_->StringGrid->item(0, 2)->text()), 200, 1);
    // The point gauge is selected by the apply, with zoom 1.
    EXPECT_EQ(At<qPointGauge>(kPoint, 0)->GetSelected(), 1);

    // Turned along the edge it finds nothing: only the header is left.
    settings_->pointAngle->setText("0");
    EXPECT_EQ(gauge_->StringGrid->rowCount(), 0);
}

TEST_F(GaugeWindow, RectangleTextsKeepTheLastRectangleFound)
{
    Source(WhiteSquare(), "square.png");
    New(kRectangle);
    EXPECT_EQ(settings_->PageControl1->currentIndex(), 3);
    EXPECT_NEAR(Number(gauge_->RectangleResult_CX->text()), 170, 1);
    EXPECT_NEAR(Number(gauge_->RectangleResult_CY->text()), 170, 1);
    EXPECT_NEAR(Number(gauge_->RectangleResult_SizeX->text()), 100, 2);
    EXPECT_NEAR(Number(gauge_->RectangleResult_SizeY->text()), 100, 2);
    // All five texts are kept as strings, so the later comparison is exact and would notice even a
    // rewrite with a slightly different number.
    const QStringList found = {gauge_->RectangleResult_CX->text(), gauge_->RectangleResult_CY->text(),
                               gauge_->RectangleResult_SizeX->text(), gauge_->RectangleResult_SizeY->text(),
                               gauge_->RectangleResult_Angle->text()};

    // A rectangle on an all-black picture finds nothing and writes nothing.
    TImageForm* black = NewWindow(Write("black.png", cv::Mat(340, 340, CV_8UC1, cv::Scalar(0))));
    // The new window becomes the source, so the next gauge goes into its slots and the square's
    // gauge stays untouched in the first window.
    PickSlot(gauge_->ComboBox_Source, black->FormNumber);
    New(kRectangle);
    // Shows that the measurement really came out empty. The texts that remain therefore belong to
    // the earlier gauge, and only GetFound tells whether they are current.
    EXPECT_EQ(dynamic_cast<qRectangleGauge*>(black->Gauges[Slot(kRectangle, 0)])->GetFound(), 0);
    EXPECT_EQ(QStringList({gauge_->RectangleResult_CX->text(), gauge_->RectangleResult_CY->text(),
                           gauge_->RectangleResult_SizeX->text(), gauge_->RectangleResult_SizeY->text(),
                           gauge_->RectangleResult_Angle->text()}),
              found);
}

TEST_F(GaugeWindow, TheLayerDrawsTheGaugesUntilTheyAreDeleted)
{
    // On an all-black picture any pixel that differs between the two grabs comes from the gauge
    // drawing.
    Source(cv::Mat(340, 340, CV_8UC1, cv::Scalar(0)), "black.png");
    QWidget* canvas = source_->Canvas;
    const cv::Mat before = uitest::Bgr(canvas->grab().toImage());
    New(kCircle);
    const cv::Mat with = uitest::Bgr(canvas->grab().toImage());
    // The nominal circle (diameter 75) crosses the row through its centre.
    int changedNearCircle = 0;
    // The radius is 37.5, so the circle crosses row 170 at 132.5 and 207.5. The columns on both
    // sides of each crossing are tried, and two changed pixels are enough however the outline is
    // rounded.
    for (const int x : {132, 133, 207, 208})
        if (with.at<cv::Vec3b>(170, x) != before.at<cv::Vec3b>(170, x)) ++changedNearCircle;
    EXPECT_GE(changedNearCircle, 2);
    EXPECT_EQ(with.at<cv::Vec3b>(20, 20), before.at<cv::Vec3b>(20, 20));

    gauge_->Button_DelGauge->click();
    // The whole canvas is compared here, so a handle or a piece of outline left anywhere would be
    // noticed.
    EXPECT_TRUE(SameMat(uitest::Bgr(canvas->grab().toImage()), before));
}

// ---------------------------------------------------------------- limits

TEST_F(GaugeWindow, ASixthGaugeOfAKindIsRefused)
{
    Source(G1());
    for (int i = 0; i < 5; ++i) New(kPoint);
    // Five gauges fill slots 10..14 without a message, so the single message counted below belongs
    // to the sixth.
    EXPECT_TRUE(recorder_->Messages().empty());
    New(kPoint);
    ASSERT_EQ(recorder_->Messages().size(), 1u);
    EXPECT_EQ(recorder_->Messages()[0].caption, "Warning");
    EXPECT_EQ(recorder_->Messages()[0].text, "Reached the maximum trial number of PointGauge!");
    EXPECT_EQ(TreeTexts(), QStringList({"Image Form 0", "qPointGauge0", "qPointGauge1", "qPointGauge2",
                                        "qPointGauge3", "qPointGauge4"}));
    EXPECT_EQ(source_->GaugeLiveCount[2], 5);

    // The rectangle switches the settings page before it counts.
    for (int i = 0; i < 5; ++i) New(kRectangle);
    // Moves the page away from the rectangle's, so that the switch back to 3 can only come from
    // the refused attempt.
    settings_->PageControl1->setCurrentIndex(0);
    New(kRectangle);
    EXPECT_EQ(recorder_->Messages().back().text, "Reached the maximum trial number of RectangleGauge!");
    EXPECT_EQ(settings_->PageControl1->currentIndex(), 3);
    settings_->PageControl1->setCurrentIndex(0);
    // Five succeed and the sixth is refused. With the point and the rectangle refused before, that
    // makes the three messages counted at the end.
    for (int i = 0; i < 6; ++i) New(kLine);
    EXPECT_EQ(recorder_->Messages().back().text, "Reached the maximum trial number of LineGauge!");
    EXPECT_EQ(settings_->PageControl1->currentIndex(), 1);
    EXPECT_EQ(recorder_->Messages().size(), 3u);
}

TEST_F(GaugeWindow, NoGaugeOnABlankPicture)
{
    Source(G1());
    // The image is emptied after the source was chosen, so "New" is still enabled and the refusal
    // has to come from its handler.
    source_->CommittedImage->Release();
    New(kLine);
    ASSERT_EQ(recorder_->Messages().size(), 1u);
    EXPECT_EQ(recorder_->Messages()[0].caption, "Warning");
    EXPECT_EQ(recorder_->Messages()[0].text, "No Image!");
    EXPECT_EQ(TreeTexts(), QStringList({"Image Form 0"}));
    for (const qShape* g : source_->Gauges) EXPECT_EQ(g, nullptr);
    // The drag handlers ignore a blank picture.
    Hover(source_, QPoint(170, 170));
    EXPECT_FALSE(source_->GaugeHit);
}

TEST_F(GaugeWindow, ADeletedLineLeavesItsIndexForTheNextOne)
{
    Source(G2());
    for (int i = 0; i < 5; ++i) New(kLine);
    // Kept to compare addresses only. It shows that deleting slot 2 leaves its neighbour where it
    // was instead of closing the gap.
    const qShape* kept = source_->Gauges[Slot(kLine, 3)];
    DeleteNode("qLineGauge2");
    EXPECT_EQ(source_->Gauges[Slot(kLine, 2)], nullptr);
    EXPECT_EQ(source_->Gauges[Slot(kLine, 3)], kept);
    EXPECT_EQ(source_->GaugeLiveCount[1], 4);
    EXPECT_FALSE(TreeTexts().contains("qLineGauge2"));
    New(kLine);
    // Slot 7 is line index 2, the gap left by the deletion. Names and slots stay paired because
    // the new gauge takes both from the free index.
    EXPECT_NE(source_->Gauges[7], nullptr);
    EXPECT_EQ(Current(), "qLineGauge2");
    EXPECT_EQ(source_->GaugeLiveCount[1], 5);
    EXPECT_EQ(TreeTexts().filter("qLineGauge").size(), 5);
}

TEST_F(GaugeWindow, DeleteAllEmptiesEverySlotAndRestartsTheIndices)
{
    Source(G1());
    for (const Kind kind : {kPoint, kPoint, kLine, kCircle, kRectangle, kRectangle}) New(kind);
    gauge_->Button_DelGauge->click();
    EXPECT_EQ(TreeTexts(), QStringList({"Image Form 0"}));
    for (const qShape* g : source_->Gauges) EXPECT_EQ(g, nullptr);
    for (const int count : source_->GaugeLiveCount) EXPECT_EQ(count, 0);
    // Made in the reverse of the kind order. The tree first shows them in the order they were
    // made, which lets the rebuild below prove that it goes by kind.
    for (const Kind kind : {kRectangle, kCircle, kLine, kPoint}) New(kind);
    EXPECT_EQ(TreeTexts(), QStringList({"Image Form 0", "qRectangleGauge0", "qCircleGauge0", "qLineGauge0",
                                        "qPointGauge0"}));
    for (const Kind kind : {kRectangle, kCircle, kLine, kPoint}) EXPECT_NE(source_->Gauges[Slot(kind, 0)], nullptr);
    // Rebuilt from the slots, the tree lists point, line, circle, rectangle.
    gauge_->FillGaugeTree();
    EXPECT_EQ(TreeTexts(), QStringList({"Image Form 0", "qPointGauge0", "qLineGauge0", "qCircleGauge0",
                                        "qRectangleGauge0"}));
}

// ----------------------------------------------------------------- rules

TEST_F(GaugeWindow, TheLastGaugeHitInKindOrderWins)
{
    Source(G1());
    New(kCircle);
    New(kPoint);  // both have their centre at (170, 170)
    Hover(source_, QPoint(170, 170));
    // The point was made last, yet the circle is selected, with the same value as in the drag test
    // above. Kind order decides between overlapping gauges, not the order in which they were made.
    EXPECT_EQ(source_->SelectedGaugeKind, 2048);
    EXPECT_EQ(source_->SelectedGaugeIndex, 0);
    // Away from both: nothing is hit, the last choice stays until a release.
    Hover(source_, QPoint(20, 20));
    EXPECT_FALSE(source_->GaugeHit);
    EXPECT_EQ(source_->SelectedGaugeKind, 2048);
}

TEST_F(GaugeWindow, ALayerPressHoldsTheSettingsUntilTheirWindowIsActivated)
{
    Source(G2());
    New(kLine);
    qLineGauge* line = At<qLineGauge>(kLine, 0);
    source_->activateWindow();
    // Activation goes through the window system and is not immediate. Without the wait, the later
    // switch to the settings window might not count as an activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(source_));
    // (20, 20) is far from the gauge at (170, 170), so even a press that hits nothing sets the
    // hold.
    Click(source_, QPoint(20, 20));
    EXPECT_TRUE(settings_->HoldApply);
    settings_->LineCX->setText("150");
    EXPECT_EQ(line->x, 170.0f);

    settings_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(settings_));
    EXPECT_FALSE(settings_->HoldApply);
    // A value other than "150" is needed, because setText with the text already present sends no
    // change signal and nothing would be applied.
    settings_->LineCX->setText("151");
    EXPECT_EQ(line->x, 151.0f);
}

TEST_F(GaugeWindow, FindGaugeNodeMatchesTheWholeText)
{
    Source(G1());
    for (int i = 0; i < 3; ++i) New(kLine);
    // The arguments are the kind, numbered as in GaugeLiveCount, and the index within it. The two
    // null results below show that both parts have to match.
    QTreeWidgetItem* node = source_->FindGaugeNode(1, 2);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->text(0), "qLineGauge2");
    EXPECT_EQ(source_->FindGaugeNode(3, 0), nullptr);
    EXPECT_EQ(source_->FindGaugeNode(0, 2), nullptr);
}

TEST_F(GaugeWindow, EveryFieldOfEveryPageAppliesWhenItChanges)
{
    Source(G1());
    for (const Kind kind : {kPoint, kLine, kCircle, kRectangle}) {
        New(kind);
        const GaugeTab& tab = settings_->Tab(kind);
        std::vector<QWidget*> fields;
        // The tab structure is shared by the four pages, and a member is null where a page lacks
        // that field, such as the sample step on the point page. These are skipped before use.
        for (QLineEdit* edit : {tab.CX, tab.CY, tab.Tolerance, tab.SizeX, tab.SizeY, tab.Angle, tab.Thickness,
                                tab.Threshold, tab.MinAmp, tab.MinArea, tab.Indx, tab.Samplestep})
            if (edit != nullptr) fields.push_back(edit);
        // Type and choice are added without a null test, since each page has both combos.
        fields.push_back(tab.Type);
        fields.push_back(tab.Choice);
        if (tab.Sampling != nullptr) fields.push_back(tab.Sampling);

        qShape* gauge = source_->Gauges[Slot(kind, 0)];
        ASSERT_NE(gauge, nullptr) << kind;
        for (QWidget* field : fields) {
            const std::string name = field->objectName().toStdString();
            // The gauge is moved away behind the page's back; an application
            // of the page puts it back where the page says.
            auto* point = dynamic_cast<qPoint*>(gauge);
            ASSERT_NE(point, nullptr);
            point->x = 11.0f;
            point->y = 13.0f;
            if (auto* edit = qobject_cast<QLineEdit*>(field)) {
                // Adding 1 makes sure the text differs, so the change signal is sent, and keeps
                // each number usable: a thickness of 1 becomes 2, an angle of 0 becomes 1.
                edit->setText(QString::number(Number(edit->text()) + 1.0));
            } else if (auto* combo = qobject_cast<QComboBox*>(field)) {
                // The modulo wraps from the last entry to the first. The point page needs it,
                // because its choice starts on "ALL", index 5 of 6, and goes to 0.
                combo->setCurrentIndex((combo->currentIndex() + 1) % combo->count());
            } else {
                const QButtonGroup* group = tab.SamplingButtons;
                // The two buttons have the ids 0 and 1, so 1 minus the checked id is always the
                // other one.
                group->button(1 - group->checkedId())->click();
            }
            // Compared with the page as it reads now, because the loop has already changed some
            // fields: after the first step CX shows 171, not 170. The cast matches the float the
            // gauge stores.
            EXPECT_EQ(point->x, static_cast<float>(Number(tab.CX->text()))) << name;
            EXPECT_EQ(point->y, static_cast<float>(Number(tab.CY->text()))) << name;
        }
    }
}

TEST_F(GaugeWindow, EveryNodeShowsThePictureOfItsKindAlsoAfterTheSourceIsChosenAgain)
{
    Source(G1());
    const QStringList nodes = {"qPointGauge0", "qLineGauge0", "qCircleGauge0", "qRectangleGauge0"};
    for (const Kind kind : {kPoint, kLine, kCircle, kRectangle}) New(kind);
    const auto picture = [this](const QString& text) {
        const QTreeWidgetItem* node = Node(text);
        // Rendered at a fixed size and turned into an image, so that comparisons go by pixels and
        // not by the identity of the icon. A missing node gives a null image, which is caught
        // below.
        return node != nullptr ? node->icon(0).pixmap(16, 16).toImage() : QImage();
    };
    // As made: four different pictures, none of them the image window's.
    std::vector<QImage> made;
    for (const QString& text : nodes) made.push_back(picture(text));
    const QImage root = picture("Image Form 0");
    for (size_t i = 0; i < made.size(); ++i) {
        ASSERT_FALSE(made[i].isNull()) << nodes[int(i)].toStdString();
        EXPECT_NE(made[i], root) << nodes[int(i)].toStdString();
        // Comparing each picture with the earlier ones covers all six pairs of the four kinds.
        for (size_t j = 0; j < i; ++j) EXPECT_NE(made[i], made[j]) << nodes[int(i)].toStdString();
    }

    // Another source and back: the tree is made again from the gauges.
    TImageForm* other = NewWindow(Write("other.png", G2()));
    PickSlot(gauge_->ComboBox_Source, other->FormNumber);
    PickSlot(gauge_->ComboBox_Source, 0);
    ASSERT_EQ(TreeTexts(), QStringList({"Image Form 0", "qPointGauge0", "qLineGauge0", "qCircleGauge0",
                                        "qRectangleGauge0"}));
    for (size_t i = 0; i < made.size(); ++i) EXPECT_EQ(picture(nodes[int(i)]), made[i]) << nodes[int(i)].toStdString();
}

// ---------------------------------------------------------------- faults

TEST_F(GaugeWindow, PressingANodeShowsItsGaugeAndMovesNothing)
{
    Source(G2());
    New(kPoint);
    settings_->pointCX->setText("100");
    settings_->pointThickness->setText("3");
    // The second gauge resets the page, but the values 100 and 3 must survive in the first gauge,
    // from which the press below reads them back.
    New(kPoint);  // the defaults go into the new gauge
    qPointGauge* first = At<qPointGauge>(kPoint, 0);
    qPointGauge* second = At<qPointGauge>(kPoint, 1);
    EXPECT_EQ(settings_->pointCX->text(), "170");
    EXPECT_EQ(settings_->pointThickness->text(), "1");

    PressNode("qPointGauge0");
    EXPECT_EQ(Current(), "qPointGauge0");
    EXPECT_EQ(settings_->pointCX->text(), "100");
    EXPECT_EQ(settings_->pointThickness->text(), "3");
    EXPECT_EQ(gauge_->Group_qPoint->title(), "qPointGauge0 Result");
    EXPECT_EQ(first->x, 100.0f);
    EXPECT_EQ(first->GetThickness(), 3u);
    // Filling the page changes fields that normally apply on change. This guards against the first
    // gauge's values being written into the second, which was current until the press.
    EXPECT_EQ(second->x, 170.0f);
    EXPECT_EQ(second->GetThickness(), 1u);
    EXPECT_EQ(first->GetSelected(), 1);
    EXPECT_EQ(second->GetSelected(), 0);

    // Dragging the other gauge shows its settings the same way.
    Hover(source_, QPoint(170, 170));
    // Only the second gauge is hit here, since the first has its centre at x = 100. The move by
    // (2, 1) then gives 172 and 171 on the page.
    Press(source_, QPoint(170, 170));
    MoveHeld(source_, QPoint(172, 171));
    Release(source_, QPoint(172, 171));
    EXPECT_EQ(Current(), "qPointGauge1");
    EXPECT_EQ(settings_->pointCX->text(), "172");
    EXPECT_EQ(settings_->pointCY->text(), "171");
    EXPECT_EQ(settings_->pointThickness->text(), "1");
    EXPECT_EQ(first->x, 100.0f);
    EXPECT_EQ(first->GetThickness(), 3u);
}

TEST_F(GaugeWindow, DraggingADeletedGaugeEndsTheDrag)
{
    Source(G2());
    New(kLine);
    Hover(source_, QPoint(170, 170));
    ASSERT_TRUE(source_->GaugeHit);
    // The deletion falls between hover and press, so the recorded hit now names an empty slot. The
    // drag handlers must check the slot before they use it.
    DeleteNode("qLineGauge0");
    ASSERT_EQ(source_->Gauges[Slot(kLine, 0)], nullptr);
    Press(source_, QPoint(170, 170));
    MoveHeld(source_, QPoint(175, 172));
    EXPECT_FALSE(source_->GaugeDragging);
    Release(source_, QPoint(175, 172));
    EXPECT_EQ(TreeTexts(), QStringList({"Image Form 0"}));
}

TEST_F(GaugeWindow, TheRightClickedNodeIsTheOneDeleted)
{
    Source(G1());
    New(kCircle);
    New(kCircle);
    const qShape* a = source_->Gauges[Slot(kCircle, 0)];
    PressNode("qCircleGauge0");
    ASSERT_EQ(Current(), "qCircleGauge0");
    // Node 0 is current while node 1 is right-clicked. Deletion has to follow the click, otherwise
    // the wrong gauge would go.
    DeleteNode("qCircleGauge1");
    EXPECT_EQ(source_->Gauges[Slot(kCircle, 0)], a);
    EXPECT_EQ(source_->Gauges[Slot(kCircle, 1)], nullptr);
    EXPECT_EQ(TreeTexts(), QStringList({"Image Form 0", "qCircleGauge0"}));
}

// "Setting" on a gauge node shows the settings window on that gauge's page
// with the gauge's own position read into it; on the root it does nothing.
TEST_F(GaugeWindow, SettingFromTheMenuShowsTheChosenGaugesPositionOnItsPage)
{
    Source(G2());
    New(kLine);    // qLineGauge0 at the defaults
    New(kCircle);  // qCircleGauge0: the circle page is showing
    qLineGauge* line = At<qLineGauge>(kLine, 0);
    ASSERT_NE(line, nullptr);
    // Moved since its page was last written.
    line->SetCenter(120.0f, 150.0f);
    // These setters change the gauge directly and leave the page's texts as they were. The values
    // checked below can therefore only come from a fresh read of the gauge.
    line->SetLength(90.0f);
    line->SetAngle(0.5f);
    line->SetTolerance(12.0f, 0.0f);
    settings_->hide();
    // Makes sure the circle page is showing, so that page 1 below is the work of the menu entry.
    ASSERT_EQ(settings_->PageControl1->currentIndex(), 2);

    PressNode("qLineGauge0", Qt::RightButton);
    ASSERT_TRUE(gauge_->Gauge_PMenu->isVisible());
    Choose(gauge_->Menu_Setting);
    EXPECT_TRUE(settings_->isVisible());
    EXPECT_EQ(settings_->PageControl1->currentIndex(), 1);
    EXPECT_EQ(settings_->LineCX->text(), "120");
    EXPECT_EQ(settings_->LineCY->text(), "150");
    EXPECT_EQ(settings_->LineLength->text(), "90");
    EXPECT_EQ(settings_->LineTolerance->text(), "12");
    // 0.5 is exact as a float, so the conversion adds no visible rounding and the tolerance can be
    // this tight, unlike the 90 degree case.
    EXPECT_NEAR(settings_->LineAngle->text().toDouble(), 28.64788975654116, 1e-9);  // 0.5 rad in degrees
    // Reading back moves nothing.
    EXPECT_EQ(line->x, 120.0f);
    EXPECT_EQ(line->y, 150.0f);
    EXPECT_EQ(line->GetAngle(), 0.5f);

    // The root names no gauge.
    settings_->hide();
    // A value that differs from the gauge's 120, so an unwanted read back on the root node would
    // show in the text.
    settings_->LineCX->setText("170");
    PressNode("Image Form 0", Qt::RightButton);
    EXPECT_FALSE(gauge_->Gauge_PMenu->isVisible());
    Choose(gauge_->Menu_Setting);
    EXPECT_FALSE(settings_->isVisible());
    EXPECT_EQ(settings_->LineCX->text(), "170");
}

TEST_F(GaugeWindow, FieldsThatAreNotUsableNumbersApplyNothing)
{
    Source(G2());
    New(kLine);
    qLineGauge* line = At<qLineGauge>(kLine, 0);
    struct Case {
        const char* field;
        const char* text;
        bool applied;
    };
    // The refused texts differ in kind: empty, not a number, "nan", a value too large for a float,
    // and for the thickness also a negative or a fractional number. The last two rows show that
    // usable numbers still apply.
    const std::vector<Case> cases = {
        {"LineCX", "", false},        {"LineCX", "abc", false},        {"LineCX", "nan", false},
        {"LineCX", "1e99", false},    {"LineThickness", "", false},    {"LineThickness", "abc", false},
        {"LineThickness", "-1", false}, {"LineThickness", "1.5", false}, {"LineThickness", "3", true},
        {"LineCX", "150.5", true},
    };
    for (const Case& c : cases) {
        // Back to a page that applies, then the typed text.
        settings_->LineCX->setText("170");
        // Both fields go back to usable values first, so a bad text left by the previous case
        // cannot block this one. The ASSERTs confirm that the page applies again.
        settings_->LineThickness->setText("1");
        ASSERT_EQ(line->x, 170.0f);
        ASSERT_EQ(line->GetThickness(), 1u);
        settings_->findChild<QLineEdit*>(c.field)->setText(c.text);
        // Looks at both values because a case may touch either field. 170 and 1 are the values
        // restored at the top of the loop.
        const bool changed = line->x != 170.0f || line->GetThickness() != 1u;
        EXPECT_EQ(changed, c.applied) << c.field << " '" << c.text << "'";
        // While one field does not parse, another field's change applies nothing either.
        if (!c.applied) {
            // The page is applied as a whole or not at all, so one bad field also holds back a
            // good change elsewhere. The gauge's row stays at 170 although the page says 180.
            settings_->LineCY->setText("180");
            EXPECT_EQ(line->y, 170.0f) << c.field << " '" << c.text << "'";
            settings_->LineCY->setText("170");
        }
    }
    // Unusable texts are passed over without a message box, which would otherwise come up while a
    // number is still being typed.
    EXPECT_TRUE(recorder_->Messages().empty());
}

TEST_F(GaugeWindow, ARefillKeepsTheSourceItsRegionAndItsGauges)
{
    Source(G1());
    New(kCircle);
    New(kLine);
    source_->CommittedImage->SetROI(10, 10, 100, 100);
    ASSERT_TRUE(source_->CommittedImage->ROIActive);
    // The clone is a copy of its own. Without it, the comparison below could look at the same
    // pixels twice and hold whatever the refill did.
    const cv::Mat committed = View(*source_->CommittedImage).clone();
    View(*source_->WorkingImage).setTo(77);  // uncommitted work
    std::vector<const qShape*> gauges(std::begin(source_->Gauges), std::end(source_->Gauges));
    const QStringList tree = TreeTexts();
    // Created just before the refill, so the signals of the earlier source choice are not counted.
    QSignalSpy handled(gauge_->ComboBox_Source, &ImageChooser::handled);

    app().MainForm->ToolButton_AddImageFormClick();  // a new window refills every chooser

    ASSERT_EQ(handled.count(), 1);
    EXPECT_EQ(handled[0][0].toInt(), 0);
    // The second argument is false for a refill that finds the same source again. Receivers can
    // use it to leave the region, the working image and the gauges alone.
    EXPECT_FALSE(handled[0][1].toBool());
    EXPECT_EQ(gauge_->SourceIndex, 0);
    EXPECT_TRUE(SameMat(View(*source_->CommittedImage), committed));
    EXPECT_TRUE(source_->CommittedImage->ROIActive);
    // Compares pointers, so gauges that were deleted and made again with equal settings would
    // fail.
    EXPECT_EQ(std::vector<const qShape*>(std::begin(source_->Gauges), std::end(source_->Gauges)), gauges);
    EXPECT_EQ(TreeTexts(), tree);
    EXPECT_TRUE(source_->Gauge_Paint->Enabled());
    EXPECT_TRUE(source_->Gauge_Paint->Visible());
}

TEST_F(GaugeWindow, ClosingTheWindowGivesTheRegionLayerBack)
{
    Source(G1());
    New(kCircle);
    EXPECT_EQ(source_->Canvas->Layers().back(), source_->Gauge_Paint);
    // Opening another tool is what closes the gauge window here, so the clean-up has to work
    // without the user closing it directly.
    app().MainForm->Menu_BlobClick();  // the tool switch closes the gauge window
    EXPECT_EQ(source_->Canvas->Layers().back(), source_->ROI_Paint);
    EXPECT_FALSE(source_->Gauge_Paint->Enabled());
    EXPECT_FALSE(source_->Gauge_Paint->Visible());
    EXPECT_EQ(source_->RoiPanel()->text(), "ROI mode");
    // Back to the value the window opens with, so the next visit starts without a source.
    EXPECT_EQ(gauge_->SourceIndex, -2);
    EXPECT_FALSE(settings_->isVisible());
    // The gauges stay with the image window.
    EXPECT_NE(source_->Gauges[Slot(kCircle, 0)], nullptr);
}

}  // namespace
