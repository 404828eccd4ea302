// The gauge window and the gauge-settings window as they open: captions,
// texts, combo items, field defaults and the ranges of the arrow buttons.

#include "Gauge_form.h"
#include "Gsetting_form.h"
#include "ThumbnailBox.h"
#include "support.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using uitest::CaptionOf;
using uitest::Items;
using uitest::ProgramTest;

// The texts of a group's captions (labels without an objectName of their
// own are the captions; the value fields are named).
QStringList Captions(const QGroupBox* group)
{
    QStringList texts;
    // findChildren searches at any depth, so a label inside a nested widget would count as well.
    // Callers compare the result as an ordered list, so adding or reordering unnamed labels in a
    // group changes what they see.
    for (const QLabel* label : group->findChildren<QLabel*>())
        if (label->objectName().isEmpty()) texts << label->text();
    return texts;
}

using GaugeLayout = ProgramTest;

TEST_F(GaugeLayout, GaugeWindow)
{
    TGaugeForm* w = app().GaugeForm;
    EXPECT_EQ(w->windowTitle(), "GaugeForm");
    EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
    QStringList labels;
    // All label texts are gathered and one is looked up by exact match, so the leading space in
    // the expected caption is part of the check.
    for (const QLabel* label : w->findChildren<QLabel*>()) labels << label->text();
    EXPECT_TRUE(labels.contains(" Source Image Form"));

    // One row per widget, found by object name. The caption is read through CaptionOf, because the
    // rows mix group boxes, push buttons and a combo box; for the combo the expected text is its
    // current entry.
    struct Control {
        const char* name;
        const char* caption;
        bool enabled;
    };
    // "New" is the one row that starts disabled. The window tests find it enabled once a source
    // image has been chosen.
    for (const Control& c : std::vector<Control>{{"Group_qPoint", "qPointGauge Result", true},
                                                 {"Group_qLine", "qLineGauge Result", true},
                                                 {"Group_qCircle", "qCircleGauge Result", true},
                                                 {"Group_qRectangle", "qRectangleGauge Result", true},
                                                 {"Button_NewGauge", "New", false},
                                                 {"Button_DelGauge", "Delete All", true},
                                                 {"ComboBox_GaugeType", "Point", true}}) {
        const QWidget* widget = w->findChild<QWidget*>(c.name);
        ASSERT_NE(widget, nullptr) << c.name;
        EXPECT_EQ(CaptionOf(widget), c.caption) << c.name;
        EXPECT_EQ(widget->isEnabled(), c.enabled) << c.name;
    }
    // The order matters beyond looks: the window tests choose a gauge kind by its index in this
    // list, 0 for "Point" up to 3 for "Rectangle".
    EXPECT_EQ(Items(w->ComboBox_GaugeType), QStringList({"Point", "Line", "Circle", "Rectangle"}));

    // Result groups: captions and named value fields, bold and lowered.
    struct Group {
        const QGroupBox* group;
        QStringList captions;
        // Runs parallel to names: entry i of one belongs to entry i of the other, so a new value
        // field needs an entry in both lists.
        std::vector<const QLabel*> values;
        QStringList names;
    };
    // The rectangle group has "Y:" twice, once after the centre and once after the size. Comparing
    // whole lists keeps both duplicates and their places under test.
    const std::vector<Group> groups = {
        {w->Group_qLine, {"CenterX:", "Y:", "Angle:"},
         {w->LineResult_CX, w->LineResult_CY, w->LineResult_Angle},
         {"LineResult_CX", "LineResult_CY", "LineResult_Angle"}},
        {w->Group_qCircle, {"CenterX:", "Y:", "Diameter:"},
         {w->CircleResult_CX, w->CircleResult_CY, w->CircleResult_Diameter},
         {"CircleResult_CX", "CircleResult_CY", "CircleResult_Diameter"}},
        {w->Group_qRectangle, {"CenterX:", "Y:", "SizeX:", "Y:", "Angle:"},
         {w->RectangleResult_CX, w->RectangleResult_CY, w->RectangleResult_SizeX, w->RectangleResult_SizeY,
          w->RectangleResult_Angle},
         {"RectangleResult_CX", "RectangleResult_CY", "RectangleResult_SizeX", "RectangleResult_SizeY",
          "RectangleResult_Angle"}},
    };
    for (const Group& g : groups) {
        EXPECT_EQ(Captions(g.group), g.captions) << g.group->objectName().toStdString();
        for (size_t i = 0; i < g.values.size(); ++i) {
            // The form's member pointer and the object name must denote the same label. A member
            // wired to the wrong field fails here, even though both labels exist.
            EXPECT_EQ(g.values[i]->objectName(), g.names[static_cast<int>(i)]);
            EXPECT_EQ(g.values[i]->parentWidget(), g.group);
            EXPECT_TRUE(g.values[i]->text().isEmpty());
        }
    }
    // Font and frame are sampled on two fields of the rectangle group rather than on each value
    // field.
    for (const QLabel* value : {w->RectangleResult_CX, w->RectangleResult_Angle}) {
        EXPECT_TRUE(value->font().bold());
        EXPECT_EQ(value->frameShadow(), QFrame::Sunken);
    }

    // The point grid: three columns under their header, one empty row.
    const QTableWidget* grid = w->StringGrid;
    EXPECT_EQ(grid->parentWidget(), w->Group_qPoint);
    // Stops the test on a wrong column count, because horizontalHeaderItem returns null for a
    // column without a header item and the loop below dereferences it.
    ASSERT_EQ(grid->columnCount(), 3);
    QStringList headers;
    for (int c = 0; c < 3; ++c) headers << grid->horizontalHeaderItem(c)->text();
    EXPECT_EQ(headers, QStringList({"Result No.", "CenterX", "CenterY"}));
    EXPECT_EQ(grid->columnWidth(0), 44);
    EXPECT_EQ(grid->columnWidth(1), 75);
    EXPECT_EQ(grid->columnWidth(2), 67);
    EXPECT_EQ(grid->verticalHeader()->defaultSectionSize(), 15);
    // isVisibleTo asks whether the header would show if the window did. Plain isVisible would be
    // false for a window not on screen and so prove nothing about the header.
    EXPECT_FALSE(grid->verticalHeader()->isVisibleTo(w));
    // The opening state has one row. A measurement that finds no point leaves zero rows, so the
    // two states can be told apart.
    EXPECT_EQ(grid->rowCount(), 1);

    const auto* thumb = w->findChild<ThumbnailBox*>("Image_Source");
    ASSERT_NE(thumb, nullptr);
    EXPECT_EQ(thumb->size(), QSize(150, 150));
    // (75, 75) is the middle of the 150 x 150 box, so this reads the picture area and not a
    // border.
    EXPECT_EQ(thumb->Picture().pixelColor(75, 75), QColor(0, 0, 0));

    EXPECT_EQ(w->TreeView1->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(w->TreeView1->topLevelItemCount(), 0);
    ASSERT_EQ(w->ImageList1.size(), 5u);
    for (const QIcon& icon : w->ImageList1) EXPECT_FALSE(icon.isNull());
    QStringList menu;
    for (const QAction* a : w->Gauge_PMenu->actions()) menu << a->text();
    EXPECT_EQ(menu, QStringList({"Delete", "Setting"}));
    // Closing the gauge window brings the same value back, so it must stay distinct from the slot
    // numbers, which start at 0.
    EXPECT_EQ(w->SourceIndex, -2);
}

TEST_F(GaugeLayout, SettingsWindow)
{
    TGSettingForm* w = app().GSettingForm;
    EXPECT_EQ(w->windowTitle(), "GSettingForm");
    EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
    // While this flag is set, edits on the pages do not reach the gauge. It has to start false for
    // the fields to apply from the beginning.
    EXPECT_FALSE(w->HoldApply);
    ASSERT_EQ(w->PageControl1->count(), 4);
    QStringList tabs;
    for (int i = 0; i < 4; ++i) tabs << w->PageControl1->tabText(i);
    EXPECT_EQ(tabs, QStringList({"Point", "Line", "Circle", "Rectangle"}));
    EXPECT_EQ(w->OkButton->text(), "Ok");
    // isHidden reports a widget that was hidden explicitly. It tells that apart from a button that
    // is merely not on screen because its window is not.
    EXPECT_TRUE(w->OkButton->isHidden());

    // Every edit: its page, its label, its group, its default; the
    // "Gauge parameter" edits have arrow buttons, the "Position" ones none.
    struct Field {
        // The base name from which three lookups are made: "LineThreshold" is the edit itself,
        // "Label_LineThreshold" its label and "UpDown_LineThreshold" its arrows. It is a
        // std::string because the parameter rows build it from a page prefix.
        std::string name;
        int page;
        const char* label;
        const char* text;
    };
    const char* const kPosition = "Position";
    const std::vector<Field> position = {
        {"pointCX", 0, "Center X", "170"},       {"pointCY", 0, "Center Y", "170"},
        {"pointTolerance", 0, "Tolerance", "150"}, {"pointAngle", 0, "Angle", "0"},
        {"LineCX", 1, "Center X", "170"},        {"LineCY", 1, "Center Y", "170"},
        {"LineTolerance", 1, "Tolerance", "8"},  {"LineLength", 1, "Length", "160"},
        {"LineAngle", 1, "Angle", "0"},          {"CircleCX", 2, "Center X", "170"},
        {"CircleCY", 2, "Center Y", "170"},      {"CircleTolerance", 2, "Tolerance", "8"},
        {"CircleDiameter", 2, "Diameter", "75"}, {"CircleAngle", 2, "Angle", "0"},
        {"RectangleCX", 3, "Center X", "170"},   {"RectangleCY", 3, "Center Y", "170"},
        {"RectangleTolerance", 3, "Tolerance", "8"}, {"RectangleSizeX", 3, "SizeX", "100"},
        {"RectangleSizeY", 3, "SizeY", "100"},   {"RectangleAngle", 3, "Angle", "0"},
    };
    // The same five or six parameters on every page; no sample step on the point page.
    std::vector<Field> parameter;
    // The array index is the tab index. Only "point" is in lower case, and findChild compares
    // object names with case, so the spelling must match the form exactly.
    const char* const prefixes[4] = {"point", "Line", "Circle", "Rectangle"};
    for (int page = 0; page < 4; ++page) {
        const std::string prefix = prefixes[page];
        parameter.push_back({prefix + "Thickness", page, "Thickness", "1"});
        parameter.push_back({prefix + "Threshold", page, "Threshold", "20"});
        parameter.push_back({prefix + "MinAmp", page, "Min Amplitude", "10"});
        parameter.push_back({prefix + "MinArea", page, "Min Area", "0"});
        parameter.push_back({prefix + "Indx", page, "Index", "0"});
        // The point page gets five rows and the other three get six, 5 + 3 * 6 = 23 in all.
        if (page != 0) parameter.push_back({prefix + "Samplestep", page, "Sample step", "5"});
    }

    // An ASSERT inside this lambda returns from the lambda only. A missing widget therefore ends
    // the check of that one field, and the loops below go on to the next.
    const auto check = [&](const Field& f, const char* groupTitle, bool arrows) {
        const QString name = QString::fromStdString(f.name);
        const auto* edit = w->findChild<QLineEdit*>(name);
        ASSERT_NE(edit, nullptr) << f.name;
        EXPECT_EQ(edit->text(), f.text) << f.name;
        // isAncestorOf accepts any depth below the tab page, while the group box that follows must
        // be the direct parent of the edit.
        EXPECT_TRUE(w->PageControl1->widget(f.page)->isAncestorOf(edit)) << f.name;
        const auto* group = qobject_cast<const QGroupBox*>(edit->parentWidget());
        ASSERT_NE(group, nullptr) << f.name;
        EXPECT_EQ(group->title(), groupTitle) << f.name;
        const auto* label = w->findChild<QLabel*>(QStringLiteral("Label_") + name);
        ASSERT_NE(label, nullptr) << f.name;
        EXPECT_EQ(label->text(), f.label) << f.name;
        const auto* upDown = w->findChild<UpDownButtons*>(QStringLiteral("UpDown_") + name);
        // Tests both directions: arrows missing from a parameter field fail, and so do arrows that
        // turn up beside a position field.
        EXPECT_EQ(upDown != nullptr, arrows) << f.name;
    };
    for (const Field& f : position) check(f, kPosition, false);
    for (const Field& f : parameter) check(f, "Gauge parameter", true);
    // The tables above can only find what is missing. These names would go unnoticed if the point
    // page grew a field it should not have.
    for (const char* absent : {"pointLength", "pointSamplestep", "pointDiameter"})
        EXPECT_EQ(w->findChild<QLineEdit*>(absent), nullptr) << absent;

    // The arrows step by one within 0..200 and do not wrap.
    auto* arrows = w->findChild<UpDownButtons*>("UpDown_LineThreshold");
    ASSERT_NE(arrows, nullptr);
    struct Step {
        const char* from;
        int delta;
        const char* to;
    };
    // The expected texts match stepping first and limiting afterwards. From "250" one step down
    // gives 249, which becomes 200; limiting first would have given 199. Likewise 200 + 1 = 201
    // stays at 200, and 0 - 1 stays at 0.
    for (const Step& s : std::vector<Step>{{"20", 1, "21"}, {"20", -1, "19"}, {"200", 1, "200"}, {"0", -1, "0"},
                                           {"199", 1, "200"}, {"250", -1, "200"}}) {
        // Typed text is not limited by itself: "250" stays in the edit until an arrow is clicked.
        // The click runs its handlers before returning, so the text can be read straight after.
        w->LineThreshold->setText(s.from);
        (s.delta > 0 ? arrows->Up : arrows->Down)->click();
        EXPECT_EQ(w->LineThreshold->text(), s.to) << s.from << " " << s.delta;
    }
    w->LineThreshold->setText("20");

    // Combos: the type lists, the choices ("ALL" on the point page only) and
    // their defaults.
    const QStringList types = {"Black to White", "White to Black", "BW_OR_WB", "BWB", "WBW"};
    // The window tests select FROM_BEGIN by index 0, so the order of these entries matters as well
    // as their wording.
    const QStringList choices = {"FROM_BEGIN", "FROM_END", "LARGEST_AMPLITUDE", "LARGEST_AREA", "CLOSEST"};
    struct Combos {
        const QComboBox* type;
        const QComboBox* choice;
        int page;
        QStringList choiceItems;
        const char* choiceDefault;
    };
    for (const Combos& c : std::vector<Combos>{
             {w->Combo_Point_Type, w->Combo_Point_Choice, 0, choices + QStringList{"ALL"}, "ALL"},
             {w->Combo_Line_Type, w->Combo_Line_Choice, 1, choices, "CLOSEST"},
             {w->Combo_Circle_Type, w->Combo_Circle_Choice, 2, choices, "CLOSEST"},
             {w->Combo_Rectangle_Type, w->Combo_Rectangle_Choice, 3, choices, "CLOSEST"}}) {
        EXPECT_EQ(Items(c.type), types) << c.page;
        EXPECT_EQ(c.type->currentText(), "BW_OR_WB") << c.page;
        EXPECT_EQ(Items(c.choice), c.choiceItems) << c.page;
        EXPECT_EQ(c.choice->currentText(), c.choiceDefault) << c.page;
        EXPECT_TRUE(w->PageControl1->widget(c.page)->isAncestorOf(c.type));
        EXPECT_TRUE(w->PageControl1->widget(c.page)->isAncestorOf(c.choice));
    }

    // "Rectangular Sampling" on the first three pages, "TRUE" chosen.
    const QGroupBox* radios[3] = {w->RadioGroup1, w->RadioGroup2, w->RadioGroup3};
    for (int page = 0; page < 3; ++page) {
        ASSERT_NE(radios[page], nullptr);
        EXPECT_EQ(radios[page]->title(), "Rectangular Sampling");
        EXPECT_TRUE(w->PageControl1->widget(page)->isAncestorOf(radios[page]));
        QStringList texts;
        // Stays empty when no button is checked, so the comparison with "TRUE" below also fails
        // for a group without a choice.
        QString checked;
        for (const QRadioButton* r : radios[page]->findChildren<QRadioButton*>()) {
            texts << r->text();
            if (r->isChecked()) checked = r->text();
        }
        EXPECT_EQ(texts, QStringList({"FALSE", "TRUE"}));
        EXPECT_EQ(checked, "TRUE");
    }
    // The rectangle page has no sampling choice, so code that walks the pages must allow for a
    // page without this group.
    EXPECT_TRUE(w->PageControl1->widget(3)->findChildren<QRadioButton*>().isEmpty());
}

}  // namespace
