// A command that no other test gives: the "Setting" entry of the gauge
// tree's pop-up menu.

#include "Gauge_form.h"
#include "Gsetting_form.h"
#include "ImageChooser.h"
#include "Image_form.h"
#include "Main.h"
#include "support.h"
#include "qLineGauge.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

using uitest::ProgramTest;

// ------------------------------------------------------ gauge "Setting"

class GaugeSettingMenu : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        cv::Mat step(340, 340, CV_8UC1, cv::Scalar(0));
        step.rowRange(200, 340).setTo(255);
        Open(Form(0), Write("step.png", step));
        app().MainForm->Menu_GaugeClick();
        gauge_ = app().GaugeForm;
        settings_ = app().GSettingForm;
        PickSlot(gauge_->ComboBox_Source, 0);
        ASSERT_TRUE(gauge_->Button_NewGauge->isEnabled());
    }

    void New(int kind)
    {
        gauge_->ComboBox_GaugeType->setCurrentIndex(kind);
        gauge_->Button_NewGauge->click();
    }

    // A right press on the node, as the operator opens the pop-up menu.
    void RightPress(const QString& text)
    {
        const auto found = gauge_->TreeView1->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_FALSE(found.isEmpty()) << text.toStdString();
        const QPoint at = gauge_->TreeView1->visualItemRect(found.first()).center();
        QTest::mousePress(gauge_->TreeView1->viewport(), Qt::RightButton, Qt::NoModifier, at);
        QTest::mouseRelease(gauge_->TreeView1->viewport(), Qt::RightButton, Qt::NoModifier, at);
    }

    // "Setting" chosen from the menu.
    void ChooseSetting()
    {
        gauge_->Menu_Setting->trigger();
        gauge_->Gauge_PMenu->hide();
    }

    TGaugeForm* gauge_ = nullptr;
    TGSettingForm* settings_ = nullptr;
};

// "Setting" on a gauge node shows the settings window on that gauge's page
// with the gauge's own position read into it; on the root it does nothing.
TEST_F(GaugeSettingMenu, ShowsTheChosenGaugesPositionOnItsPage)
{
    New(1);  // qLineGauge0 at the defaults
    New(2);  // qCircleGauge0: the circle page is showing
    auto* line = dynamic_cast<qLineGauge*>(Form(0)->Gauges[5]);
    ASSERT_NE(line, nullptr);
    // Moved since its page was last written.
    line->SetCenter(120.0f, 150.0f);
    line->SetLength(90.0f);
    line->SetAngle(0.5f);
    line->SetTolerance(12.0f, 0.0f);
    settings_->hide();
    ASSERT_EQ(settings_->PageControl1->currentIndex(), 2);

    RightPress("qLineGauge0");
    ASSERT_TRUE(gauge_->Gauge_PMenu->isVisible());
    ChooseSetting();
    EXPECT_TRUE(settings_->isVisible());
    EXPECT_EQ(settings_->PageControl1->currentIndex(), 1);
    EXPECT_EQ(settings_->LineCX->text(), "120");
    EXPECT_EQ(settings_->LineCY->text(), "150");
    EXPECT_EQ(settings_->LineLength->text(), "90");
    EXPECT_EQ(settings_->LineTolerance->text(), "12");
    EXPECT_NEAR(settings_->LineAngle->text().toDouble(), 28.64788975654116, 1e-9);  // 0.5 rad in degrees
    // Reading back moves nothing.
    EXPECT_EQ(line->x, 120.0f);
    EXPECT_EQ(line->y, 150.0f);
    EXPECT_EQ(line->GetAngle(), 0.5f);

    // The root names no gauge.
    settings_->hide();
    settings_->LineCX->setText("170");
    RightPress("Image Form 0");
    EXPECT_FALSE(gauge_->Gauge_PMenu->isVisible());
    ChooseSetting();
    EXPECT_FALSE(settings_->isVisible());
    EXPECT_EQ(settings_->LineCX->text(), "170");
}

}  // namespace
