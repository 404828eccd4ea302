// The layer stack of the image canvas: which layer gets the mouse, in which
// order the handlers run, and how the layers are painted.

#include "ImageCanvas.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Three layers: "low" 40 x 40, "mid" 30 x 30, "top" 20 x 20, bottom to top;
// every handler writes a line to the log.
class CanvasTest : public ::testing::Test {
protected:
    // Each new layer goes on top of the earlier ones, so the order of these calls is the stacking
    // order. All three start at (0, 0): (5, 5) lies in all of them, (25, 5) in "mid" and "low",
    // and (35, 35) in "low" alone.
    void SetUp() override
    {
        canvas_.setWindowFlag(Qt::Window);
        low_ = Make("low", 40, 40, Qt::red);
        mid_ = Make("mid", 30, 30, Qt::green);
        top_ = Make("top", 20, 20, Qt::blue);
        canvas_.show();
    }

    ImageLayer* Make(const char* name, int w, int h, QColor colour)
    {
        auto* layer = new ImageLayer(name, &canvas_);
        layer->SetSize(w, h);
        // The handlers capture this copy by value, so they do not depend on the caller's pointer
        // staying valid.
        const std::string n = name;
        // The fill is far larger than any layer, so only clipping by the canvas keeps each colour
        // inside its own rectangle.
        layer->OnPaint = [colour](QPainter& p) { p.fillRect(QRect(-100, -100, 1000, 1000), colour); };
        layer->OnMouseDown = [this, n](Btn b, Qt::KeyboardModifiers, int x, int y) {
            log_.push_back(n + " down " + Name(b) + " " + std::to_string(x) + "," + std::to_string(y));
        };
        layer->OnMouseMove = [this, n](Qt::KeyboardModifiers, int x, int y) {
            log_.push_back(n + " move " + std::to_string(x) + "," + std::to_string(y));
        };
        layer->OnMouseUp = [this, n](Btn b, Qt::KeyboardModifiers, int x, int y) {
            log_.push_back(n + " up " + Name(b) + " " + std::to_string(x) + "," + std::to_string(y));
        };
        layer->OnClick = [this, n] { log_.push_back(n + " click"); };
        return layer;
    }

    static std::string Name(Btn b) { return b == Btn::Left ? "L" : b == Btn::Right ? "R" : "M"; }

    // sendEvent() delivers the move before it returns, so the log and the cursor can be checked on
    // the next line. No button is set, which makes it a hover and not a drag.
    void HoverAt(QPoint p)
    {
        QMouseEvent move(QEvent::MouseMove, QPointF(p), QPointF(canvas_.mapToGlobal(p)), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&canvas_, &move);
    }

    QColor At(int x, int y) { return canvas_.grab().toImage().pixelColor(x, y); }

    ImageCanvas canvas_;
    ImageLayer* low_ = nullptr;
    ImageLayer* mid_ = nullptr;
    ImageLayer* top_ = nullptr;
    std::vector<std::string> log_;
};

TEST_F(CanvasTest, PaintsVisibleLayersBottomToTopEachInItsOwnRectangle)
{
    // The canvas takes the size of its largest layer, here "low".
    EXPECT_EQ(canvas_.size(), QSize(40, 40));
    EXPECT_EQ(At(5, 5), QColor(Qt::blue));
    EXPECT_EQ(At(25, 5), QColor(Qt::green));
    EXPECT_EQ(At(35, 35), QColor(Qt::red));
    top_->SetVisible(false);
    EXPECT_EQ(At(5, 5), QColor(Qt::green));
    // Behind "low", "mid" is fully covered, so red shows although "mid" is still visible.
    mid_->SendToBack();
    EXPECT_EQ(At(5, 5), QColor(Qt::red));
    mid_->BringToFront();
    EXPECT_EQ(At(5, 5), QColor(Qt::green));
    EXPECT_EQ(canvas_.Layers().back(), mid_);
}

TEST_F(CanvasTest, APressGoesToTheTopmostVisibleEnabledLayerWhichKeepsTheMouse)
{
    // (25, 5) is outside the 20 x 20 "top" but inside "mid", so "mid" takes the press and keeps it
    // until the release.
    QTest::mousePress(&canvas_, Qt::LeftButton, Qt::NoModifier, QPoint(25, 5));
    QTest::mouseMove(&canvas_, QPoint(-7, 60));  // far outside: still "mid", unlimited
    QTest::mouseRelease(&canvas_, Qt::LeftButton, Qt::NoModifier, QPoint(-7, 60));
    EXPECT_EQ(log_, (std::vector<std::string>{"mid down L 25,5", "mid move -7,60", "mid up L -7,60"}));

    // Disabled or hidden layers are passed over.
    log_.clear();
    // With "top" disabled the right click falls to "mid", and once "mid" is hidden the middle
    // click falls to "low". Neither button adds a "click" line.
    top_->SetEnabled(false);
    QTest::mouseClick(&canvas_, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    mid_->SetVisible(false);
    QTest::mouseClick(&canvas_, Qt::MiddleButton, Qt::NoModifier, QPoint(5, 5));
    QTest::mouseClick(&canvas_, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));  // on no layer
    EXPECT_EQ(log_, (std::vector<std::string>{"mid down R 5,5", "mid up R 5,5", "low down M 5,5", "low up M 5,5"}));
}

TEST_F(CanvasTest, ALeftClickCallsTheClickHandlerBeforeMouseUp)
{
    QTest::mouseClick(&canvas_, Qt::LeftButton, Qt::NoModifier, QPoint(3, 4));
    EXPECT_EQ(log_, (std::vector<std::string>{"top down L 3,4", "top click", "top up L 3,4"}));
    // Released outside the layer: no click.
    log_.clear();
    QTest::mousePress(&canvas_, Qt::LeftButton, Qt::NoModifier, QPoint(3, 4));
    QTest::mouseRelease(&canvas_, Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
    // The release still goes to "top", which holds the mouse, but (30, 30) is outside its 20 x 20
    // area.
    EXPECT_EQ(log_, (std::vector<std::string>{"top down L 3,4", "top up L 30,30"}));
}

TEST_F(CanvasTest, MovesWithoutAButtonGoToTheLayerUnderTheMouseWithItsCursor)
{
    mid_->SetCursor(Qt::CrossCursor);
    HoverAt(QPoint(25, 5));
    HoverAt(QPoint(5, 5));
    // Beyond the 40 x 40 layer nobody is called and the cursor returns to the arrow, though "mid"
    // has a cursor of its own.
    HoverAt(QPoint(60, 60));
    EXPECT_EQ(log_, (std::vector<std::string>{"mid move 25,5", "top move 5,5"}));
    EXPECT_EQ(canvas_.cursor().shape(), Qt::ArrowCursor);
    HoverAt(QPoint(25, 5));
    EXPECT_EQ(canvas_.cursor().shape(), Qt::CrossCursor);
    // A handler that changes its layer's cursor shows at once.
    mid_->SetCursor(Qt::SizeAllCursor);
    EXPECT_EQ(canvas_.cursor().shape(), Qt::SizeAllCursor);
    mid_->UnsetCursor();
    EXPECT_EQ(canvas_.cursor().shape(), Qt::ArrowCursor);
}

TEST_F(CanvasTest, AGrabLostToAPopupDoesNotStealTheNextPress)
{
    // A right press whose release goes to a pop-up menu instead.
    const auto press = [this](QPoint p, Qt::MouseButton button) {
        QMouseEvent e(QEvent::MouseButtonPress, QPointF(p), QPointF(canvas_.mapToGlobal(p)), button, button,
                      Qt::NoModifier);
        // Sent directly, so that no release follows and the canvas is left holding "mid" from the
        // first press.
        QApplication::sendEvent(&canvas_, &e);
    };
    press(QPoint(25, 5), Qt::RightButton);
    ASSERT_EQ(canvas_.MouseLayer(), mid_);
    log_.clear();
    low_->BringToFront();  // now "low" covers (5, 5)
    // (5, 5) lies in "mid" too, so if the old grab still counted, the log would read "mid down L
    // 5,5". A new press has to look up its layer afresh.
    press(QPoint(5, 5), Qt::LeftButton);
    EXPECT_EQ(log_, (std::vector<std::string>{"low down L 5,5"}));
}

}  // namespace
