// Two commands that no other test gives: the "Setting" entry of the gauge
// tree's pop-up menu, and "Save All List" of the template-matching window.

#include "Gauge_form.h"
#include "Gsetting_form.h"
#include "ImageChooser.h"
#include "Image_form.h"
#include "Main.h"
#include "ResultGrid.h"
#include "Tm_form.h"
#include "support.h"
#include "qLineGauge.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// ------------------------------------------------ matching "Save All List"

// Source P2 in window 0, template T in window 1, an empty destination in
// window 2; matched with the scores 80 to 100.
class SaveAllList : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        Open(Form(0), Write("p2.png", uitest::P2()));
        NewWindow(Write("t.png", uitest::TemplateT()));
        app().MainForm->ToolButton_AddImageFormClick();
        app().MainForm->Menu_TMClick();
        tm_ = app().TMForm;
        PickSlot(tm_->ComboBox_Source, 0);
        PickSlot(tm_->ComboBox_Template, 1);
        PickSlot(tm_->ComboBox_Dest, 2);
        tm_->Edit3->setText("80");
        tm_->Edit4->setText("100");
        tm_->Edit5->setText("0");
        tm_->Button_Matching->click();
    }

    QStringList Saved(QPushButton* button, const std::string& name)
    {
        const QString path = TempPath(name);
        chooser_->saveAnswers.push_back(path);
        button->click();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll()).split('\n');
    }

    TTMForm* tm_ = nullptr;
};

// "Save All List" writes every match in the order the matching found them,
// three lines each, whatever the list shows after a select and a sort.
TEST_F(SaveAllList, WritesEveryMatchInTheOrderFound)
{
    // Straight after the matching the list shows every match as found: the
    // three places T was pasted into P2, centred at (40, 30), (100, 60) and
    // (130, 100).
    const std::vector<std::string> xs = uitest::Column(tm_->StringGrid1, 2);
    const std::vector<std::string> ys = uitest::Column(tm_->StringGrid1, 3);
    ASSERT_EQ(xs.size(), 3u);
    QStringList expected;
    QStringList places;
    for (size_t i = 0; i < xs.size(); ++i) {
        const QString place = QStringLiteral("(x, y) = (%1, %2)").arg(xs[i].c_str(), ys[i].c_str());
        expected << place << "Score = 100" << "----------";
        places << place;
    }
    expected << "";  // the last line ends too
    places.sort();
    EXPECT_EQ(places, QStringList({"(x, y) = (100, 60)", "(x, y) = (130, 100)", "(x, y) = (40, 30)"}));

    // The list narrowed to two matches and sorted.
    tm_->ComboBox1->setCurrentIndex(1);  // by x
    tm_->Edit2->setText("90");
    tm_->Edit1->setText("200");
    tm_->Button_Select->click();
    uitest::ClickHeader(tm_->StringGrid1, 2);
    ASSERT_EQ(tm_->StringGrid1->rowCount(), 2);

    EXPECT_EQ(Saved(tm_->Button_SaveAllList, "all.txt"), expected);
    EXPECT_EQ(Saved(tm_->Button_SaveSelectList, "select.txt").size(), 7);  // two matches
    EXPECT_TRUE(recorder_->Messages().empty());
}

}  // namespace
