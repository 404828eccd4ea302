// Where the program puts its windows: each one whole, frame included, inside
// the available area of its screen, at the position the program chose before
// the window was shown (so that a window manager cannot place it first).
// The tests run on one 1920 x 1080 offscreen screen whose windows have a
// frame of 2 pixels on every side.

#include "Aboutform.h"
#include "Blob_form.h"
#include "Bloblist.h"
#include "Gauge_form.h"
#include "Gsetting_form.h"
#include "ImageChooser.h"
#include "Image_form.h"
#include "Main.h"
#include "WindowPlacement.h"
#include "support.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <map>

namespace {

using uitest::ProgramTest;

TEST(KeepInside, MovesAFrameJustEnoughToLieInsideTheArea)
{
    struct Row {
        const char* what;
        QPoint wanted;
        QSize frame;
        QRect area;
        QPoint expected;
    };
    const QRect hd(0, 0, 1920, 1080);
    const Row rows[] = {
        {"fits as wanted", {550, 250}, {472, 399}, hd, {550, 250}},
        {"touches the bottom right corner", {1448, 681}, {472, 399}, hd, {1448, 681}},
        {"gauge settings below a tall gauge window", {0, 922}, {302, 581}, hd, {0, 499}},
        {"image window 19", {1310, 1010}, {472, 399}, hd, {1310, 681}},
        {"image window 19, small screen", {1310, 1010}, {472, 399}, {0, 0, 1366, 768}, {894, 369}},
        {"second screen with a panel on top", {1310, 1010}, {472, 399}, {1366, 30, 1366, 738}, {1366, 369}},
        {"left of and above the area", {-50, -20}, {300, 200}, {1366, 30, 1366, 738}, {1366, 30}},
        {"larger than the area keeps its corner inside", {100, 100}, {2000, 1200}, hd, {0, 0}},
        {"far away", {INT_MAX, INT_MAX}, {300, 200}, hd, {1620, 880}},
    };
    for (const Row& r : rows) EXPECT_EQ(KeepInside(r.wanted, r.frame, r.area), r.expected) << r.what;
}

TEST(NextTo, GoesBelowElseRightElseLeftWithoutCoveringTheAnchor)
{
    struct Row {
        const char* what;
        QRect anchor;
        QRect area;
        QPoint expected;
    };
    const QRect hd(0, 0, 1920, 1080);
    const QSize frame(304, 564);
    const Row rows[] = {
        {"fits below", {0, 140, 644, 300}, hd, {0, 440}},
        {"below, moved left to stay inside", {1700, 100, 200, 300}, hd, {1616, 400}},
        {"no room below: right, level with the top", {0, 140, 644, 624}, hd, {644, 140}},
        {"right, moved up to stay inside", {0, 600, 644, 470}, hd, {644, 516}},
        {"no room below or right: left", {1300, 140, 620, 700}, hd, {996, 140}},
        {"second screen with a panel on top", {1366, 170, 644, 624}, {1366, 30, 1366, 738}, {2010, 170}},
        // Below would cover 304 x 534 of it, right and left 204 x 564 each.
        {"no room anywhere: the least covered, right before left", {100, 50, 1720, 1000}, hd, {1616, 50}},
    };
    for (const Row& r : rows) {
        const QPoint corner = NextTo(r.anchor, frame, r.area);
        EXPECT_EQ(corner, r.expected) << r.what;
        EXPECT_TRUE(r.area.contains(QRect(corner, frame))) << r.what;
    }
}

// Records, for every top-level window, where its client area was when its
// native window was first made visible (the moment a window manager would
// place it); an image window made by the main window is shown inside the
// click that makes it, so only a filter sees that moment.
class ShowPositions : public QObject {
public:
    ShowPositions() { qApp->installEventFilter(this); }
    ~ShowPositions() override { qApp->removeEventFilter(this); }
    std::map<const QWidget*, QRect> seen;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* native = qobject_cast<QWindow*>(watched);
        if (event->type() != QEvent::Show || native == nullptr) return false;
        for (const QWidget* widget : QApplication::topLevelWidgets())
            if (widget->windowHandle() == native && !seen.count(widget)) seen[widget] = widget->geometry();
        return false;
    }
};

class Placement : public ProgramTest {
protected:
    static QRect Area(const QWidget* window) { return window->screen()->availableGeometry(); }
    static bool Inside(const QWidget* window) { return Area(window).contains(window->frameGeometry()); }
};

TEST_F(Placement, EveryPlacedWindowLiesInsideTheScreenWhereItWasPutBeforeItShowed)
{
    UtilityApp& a = app();
    Open(Form(0), Write("p1.png", uitest::P1()));
    ShowPositions shown;

    struct Row {
        const char* what;
        std::function<QWidget*()> open;
    };
    const Row rows[] = {
        {"a tool window at (0, 140)",
         [&]() -> QWidget* {
             a.MainForm->Menu_BlobClick();
             EXPECT_EQ(a.BlobForm->frameGeometry().topLeft(), QPoint(0, 140));
             return a.BlobForm;
         }},
        {"the blob list right of a blob window near the right edge",
         [&]() -> QWidget* {
             a.BlobForm->move(Area(a.BlobForm).right() - a.BlobForm->frameGeometry().width() - 10, 140);
             a.BlobForm->Button_ShowListClick();
             return a.BlobListForm;
         }},
        {"image window 19",
         [&]() -> QWidget* {
             for (int i = 1; i < 20; ++i) a.MainForm->ToolButton_AddImageFormClick();
             return Form(19);
         }},
        {"the about window, centred on the main window",
         [&]() -> QWidget* {
             a.MainForm->Button_About->click();
             return a.About_Form;
         }},
    };
    for (const Row& r : rows) {
        QWidget* window = r.open();
        ASSERT_TRUE(window->isVisible()) << r.what;
        EXPECT_TRUE(Inside(window)) << r.what << ": " << window->frameGeometry().bottom() << " "
                                    << window->frameGeometry().right();
        ASSERT_TRUE(shown.seen.count(window)) << r.what;
        EXPECT_EQ(shown.seen[window], window->geometry()) << r.what << ": moved after it was shown";
    }
    // Image windows step down by 40 from (550, 250) as far as they fit.
    EXPECT_EQ(Form(3)->frameGeometry().topLeft(), QPoint(670, 370));
    EXPECT_EQ(Form(19)->frameGeometry().bottom(), Area(Form(19)).bottom());
    EXPECT_EQ(Form(19)->frameGeometry().left(), 1310);
}

TEST_F(Placement, AnImageWindowThatGrowsForALargerPictureStaysOnTheScreen)
{
    TImageForm* form = Form(0);
    const QRect area = Area(form);
    const QSize frame = form->frameGeometry().size();
    form->move(area.right() - frame.width() - 20, area.bottom() - frame.height() - 20);
    ASSERT_TRUE(form->isVisible());
    ASSERT_TRUE(Inside(form)) << form->frameGeometry().right() << " " << form->frameGeometry().bottom();
    const QPoint before = form->frameGeometry().topLeft();

    Open(form, Write("large.png", cv::Mat(700, 900, CV_8UC1, cv::Scalar(90))));
    EXPECT_TRUE(Inside(form)) << form->frameGeometry().right() << " " << form->frameGeometry().bottom();
    // Moved left and up just enough, not back to where the program first put it.
    EXPECT_EQ(form->frameGeometry().right(), area.right());
    EXPECT_EQ(form->frameGeometry().bottom(), area.bottom());

    // A smaller picture leaves the window where it is.
    const QPoint grown = form->frameGeometry().topLeft();
    Open(form, Write("small.png", uitest::P1()));
    EXPECT_EQ(form->frameGeometry().topLeft(), grown);
    EXPECT_NE(grown, before);
}

TEST_F(Placement, GaugeSettingsNeverCoverTheGaugeWindow)
{
    UtilityApp& a = app();
    Open(Form(0), Write("p1.png", uitest::P1()));
    a.MainForm->Menu_GaugeClick();
    TGaugeForm* gauge = a.GaugeForm;
    PickSlot(gauge->ComboBox_Source, 0);
    TGSettingForm* settings = a.GSettingForm;
    const QRect area = Area(gauge);

    // Where the gauge window is put, and near the right edge of the screen.
    struct Row {
        const char* what;
        bool nearRightEdge;
    };
    for (const Row& r : {Row{"at (0, 140)", false}, Row{"at the right edge", true}}) {
        settings->hide();
        if (r.nearRightEdge) gauge->move(area.right() - gauge->frameGeometry().width() - 10, 140);
        const QRect g = gauge->frameGeometry();
        gauge->ComboBox_GaugeType->setCurrentIndex(0);  // point
        gauge->Button_NewGauge->click();
        ASSERT_TRUE(settings->isVisible()) << r.what;
        const QRect s = settings->frameGeometry();
        // No room below the gauge window on this screen.
        ASSERT_GT(g.bottom() + s.height(), area.bottom()) << r.what;
        EXPECT_FALSE(s.intersects(g)) << r.what << ": settings " << s.x() << "," << s.y() << " gauge " << g.x()
                                      << "," << g.y();
        EXPECT_TRUE(Inside(settings)) << r.what;
        EXPECT_EQ(s.top(), g.top()) << r.what;
        if (r.nearRightEdge)
            EXPECT_EQ(s.right() + 1, g.left()) << r.what;
        else
            EXPECT_EQ(s.left(), g.right() + 1) << r.what;

        // The operator moves them away; a new line gauge hides and shows
        // them at the same place.
        settings->move(900, 40);
        gauge->ComboBox_GaugeType->setCurrentIndex(1);
        gauge->Button_NewGauge->click();
        ASSERT_TRUE(settings->isVisible()) << r.what;
        EXPECT_EQ(settings->PageControl1->currentIndex(), 1) << r.what;
        EXPECT_EQ(settings->frameGeometry(), s) << r.what;
    }
}

}  // namespace
