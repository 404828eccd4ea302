/*
 * Builds a four-page settings window and turns field changes into an immediate new measurement of
 * the selected gauge. The constructor walks the kPages table, creates the widgets of each page
 * into tabs_, and copies those pointers into the named members, so both routes reach the same
 * widgets. It writes the defaults before it connects the handlers, because from then on a changed
 * text, combo index or sampling choice runs OkButtonClick. That handler reads the kind and index
 * from the tree of the gauge window, has that window apply the page, measures the gauge and shows
 * the results. HoldApply suspends this path until the window is activated again.
 */
#include "Gsetting_form.h"

#include "GaugeKinds.h"
#include "Gauge_form.h"
#include "Image_form.h"
#include "UtilityApp.h"
#include "WindowPlacement.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

#include "TextFormat.h"

namespace {

// The position in the list is the combo index, so reordering changes which entry WriteDefaults
// selects with index 2.
const char* const kTypeItems[] = {"Black to White", "White to Black", "BW_OR_WB", "BWB", "WBW"};
// "ALL" has to stay last: the pages without it take only the first five entries, and indexes 0 to
// 4 then mean the same on every page.
const char* const kChoiceItems[] = {"FROM_BEGIN", "FROM_END", "LARGEST_AMPLITUDE", "LARGEST_AREA", "CLOSEST", "ALL"};

// What a page is made of, in the order the fields stand on it.
struct PageLayout {
    // Put in front of the field names to form object names: "Line" and "CX" give "LineCX".
    const char* prefix;  // "point", "Line", ...
    const char* tabName;
    const char* sizeLabels[2];  // labels of the size fields; null when none
    const char* sizeNames[2];   // their names after the prefix
    // Whether the page gets a "Sample step" edit; without it GaugeTab::Samplestep stays null.
    bool sampleStep;
    bool samplingGroup;
    const char* typeCombo;
    const char* choiceCombo;
    // Read only when samplingGroup is true, so it may be null on a page without the group.
    const char* radioGroup;
};

// Indexed by gauge kind, in step with tabs_: 0 point, 1 line, 2 circle, 3 rectangle. The
// constructor, WriteDefaults and the tree lookup in OkButtonClick all rely on this order.
const PageLayout kPages[4] = {
    {"point", "Point", {nullptr, nullptr}, {nullptr, nullptr}, false, true, "Combo_Point_Type",
     "Combo_Point_Choice", "RadioGroup1"},
    {"Line", "Line", {"Length", nullptr}, {"Length", nullptr}, true, true, "Combo_Line_Type", "Combo_Line_Choice",
     "RadioGroup2"},
    {"Circle", "Circle", {"Diameter", nullptr}, {"Diameter", nullptr}, true, true, "Combo_Circle_Type",
     "Combo_Circle_Choice", "RadioGroup3"},
    {"Rectangle", "Rectangle", {"SizeX", "SizeY"}, {"SizeX", "SizeY"}, true, false, "Combo_Rectangle_Type",
     "Combo_Rectangle_Choice", nullptr},
};

QLineEdit* MakeEdit(QWidget* parent, const QString& name)
{
    auto* edit = new QLineEdit(parent);
    // The name must be set here, before an UpDownButtons is built on the edit, since that control
    // derives its own names from it.
    edit->setObjectName(name);
    edit->setMaximumWidth(90);
    return edit;
}

}  // namespace

// ------------------------------------------------------------- up-down

UpDownButtons::UpDownButtons(QLineEdit* buddy, QWidget* parent) : QWidget(parent), buddy_(buddy)
{
    // Names follow the buddy: for "LineThickness" the control is "UpDown_LineThickness" and its
    // upper button "UpDown_LineThickness_Up".
    setObjectName(QStringLiteral("UpDown_") + buddy->objectName());
    auto* column = new QVBoxLayout(this);
    // Without margins and spacing the two 16 x 11 buttons stack to 16 x 22, about the height of
    // one edit row.
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    Up = new QToolButton(this);
    Up->setObjectName(objectName() + QStringLiteral("_Up"));
    Up->setArrowType(Qt::UpArrow);
    Up->setFixedSize(16, 11);
    Down = new QToolButton(this);
    Down->setObjectName(objectName() + QStringLiteral("_Down"));
    Down->setArrowType(Qt::DownArrow);
    Down->setFixedSize(16, 11);
    column->addWidget(Up);
    column->addWidget(Down);
    connect(Up, &QToolButton::clicked, this, [this] { Step(1); });
    connect(Down, &QToolButton::clicked, this, [this] { Step(-1); });
}

// Starts from the typed number if the text reads as one, else from position_, and writes the
// clamped result back. With 200 in the edit, a step up stays at 200; a typed 500 stepped down
// becomes 200, since 499 is clamped. With unreadable text and position_ 7, a step up gives 8.
// Setting a different text emits textChanged, which is how a click on an arrow reaches the gauge.
void UpDownButtons::Step(int delta)
{
    // Wider than int, so adding delta to a typed number near the int limit cannot overflow before
    // the clamp.
    long long value = position_;
    if (const std::optional<int> typed = ReadIntText(buddy_->text())) value = *typed;
    value = std::clamp<long long>(value + delta, Minimum, Maximum);
    position_ = static_cast<int>(value);
    buddy_->setText(QString::number(position_));
}

// ------------------------------------------------------------- window

void SetTextQuietly(QLineEdit* edit, const QString& text)
{
    // An unchanged text is left alone: a drag rewrites every position field
    // on every move, and most of them keep their text.
    if (edit == nullptr || edit->text() == text) return;
    // Blocks the signals of the edit until the function returns, so textChanged does not reach
    // OkButtonClick and start a measurement for a text the program wrote itself.
    const QSignalBlocker quiet(edit);
    edit->setText(text);
}

// The order matters: pages first, then the named pointers, then the defaults, then the
// connections. Connecting before WriteDefaults would run the apply handler for half-filled pages
// during construction. The widgets are owned through their Qt parents, so nothing is deleted by
// hand.
TGSettingForm::TGSettingForm(QWidget* parent) : PlainWindow(QStringLiteral("GSettingForm"), parent)
{
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    auto* column = new QVBoxLayout(this);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    column->addWidget(PageControl1);
    OkButton = new QPushButton(QStringLiteral("Ok"), this);
    OkButton->setObjectName(QStringLiteral("OkButton"));
    // The button is never laid out, but it stays connected, so a programmatic click still applies
    // the page.
    OkButton->hide();
    connect(OkButton, &QPushButton::clicked, this, [this] { OkButtonClick(OkButton); });

    for (int kind = 0; kind < 4; ++kind) {
        const PageLayout& page = kPages[kind];
        const QString prefix = QString::fromLatin1(page.prefix);
        GaugeTab& tab = tabs_[kind];
        auto* sheet = new QWidget(PageControl1);
        sheet->setObjectName(QStringLiteral("Tab_") + QString::fromLatin1(page.tabName));
        auto* sheetColumn = new QVBoxLayout(sheet);

        // Position: centre, tolerance, size and angle, without up-downs.
        auto* position = new QGroupBox(QStringLiteral("Position"), sheet);
        position->setObjectName(QStringLiteral("GroupBox_") + prefix + QStringLiteral("Position"));
        auto* positionGrid = new QGridLayout(position);
        // Shared by both groups of the page: addField captures it by reference and advances it,
        // and it is set back to 0 before the second grid is filled.
        int row = 0;
        // One row of a group: caption, edit and, when asked, its up-down.
        const auto addField = [&row](QGroupBox* group, QGridLayout* grid, const QString& label, const QString& name,
                                     bool withUpDown) {
            auto* caption = new QLabel(label, group);
            caption->setObjectName(QStringLiteral("Label_") + name);
            QLineEdit* edit = MakeEdit(group, name);
            // A null up-down leaves column 2 of that row empty, as in the whole position group.
            QWidget* upDown = withUpDown ? new UpDownButtons(edit, group) : nullptr;
            grid->addWidget(caption, row, 0);
            grid->addWidget(edit, row, 1);
            if (upDown != nullptr) grid->addWidget(upDown, row, 2);
            ++row;
            return edit;
        };
        const auto addPosition = [&](const QString& label, const QString& name) {
            return addField(position, positionGrid, label, name, false);
        };
        tab.CX = addPosition(QStringLiteral("Center X"), prefix + QStringLiteral("CX"));
        tab.CY = addPosition(QStringLiteral("Center Y"), prefix + QStringLiteral("CY"));
        tab.Tolerance = addPosition(QStringLiteral("Tolerance"), prefix + QStringLiteral("Tolerance"));
        // A size field the kind lacks keeps its null pointer in GaugeTab. Point has neither, line
        // and circle use only SizeX, rectangle uses both.
        if (page.sizeNames[0] != nullptr)
            tab.SizeX = addPosition(QString::fromLatin1(page.sizeLabels[0]), prefix + QString::fromLatin1(page.sizeNames[0]));
        if (page.sizeNames[1] != nullptr)
            tab.SizeY = addPosition(QString::fromLatin1(page.sizeLabels[1]), prefix + QString::fromLatin1(page.sizeNames[1]));
        tab.Angle = addPosition(QStringLiteral("Angle"), prefix + QStringLiteral("Angle"));
        sheetColumn->addWidget(position);

        // Gauge parameter: thickness to sample step, each with an up-down.
        auto* parameter = new QGroupBox(QStringLiteral("Gauge parameter"), sheet);
        parameter->setObjectName(QStringLiteral("GroupBox_") + prefix + QStringLiteral("Parameter"));
        auto* parameterGrid = new QGridLayout(parameter);
        // Restarts the count for the new grid; otherwise its first row would continue after the
        // last row of the position group.
        row = 0;
        const auto addParameter = [&](const QString& label, const QString& name) {
            return addField(parameter, parameterGrid, label, name, true);
        };
        tab.Thickness = addParameter(QStringLiteral("Thickness"), prefix + QStringLiteral("Thickness"));
        tab.Threshold = addParameter(QStringLiteral("Threshold"), prefix + QStringLiteral("Threshold"));
        tab.MinAmp = addParameter(QStringLiteral("Min Amplitude"), prefix + QStringLiteral("MinAmp"));
        tab.MinArea = addParameter(QStringLiteral("Min Area"), prefix + QStringLiteral("MinArea"));
        tab.Indx = addParameter(QStringLiteral("Index"), prefix + QStringLiteral("Indx"));
        if (page.sampleStep) tab.Samplestep = addParameter(QStringLiteral("Sample step"), prefix + QStringLiteral("Samplestep"));
        sheetColumn->addWidget(parameter);

        // Edge settings.
        auto* edges = new QGridLayout();
        auto* typeLabel = new QLabel(QStringLiteral("B/W Type"), sheet);
        typeLabel->setObjectName(QStringLiteral("Label_") + QString::fromLatin1(page.typeCombo));
        tab.Type = new QComboBox(sheet);
        tab.Type->setObjectName(QString::fromLatin1(page.typeCombo));
        for (const char* item : kTypeItems) tab.Type->addItem(QString::fromLatin1(item));
        auto* choiceLabel = new QLabel(QStringLiteral("Peak Choice"), sheet);
        choiceLabel->setObjectName(QStringLiteral("Label_") + QString::fromLatin1(page.choiceCombo));
        tab.Choice = new QComboBox(sheet);
        tab.Choice->setObjectName(QString::fromLatin1(page.choiceCombo));
        // Cutting the count to 5 drops only the last entry, so index 4 is "CLOSEST" on all pages,
        // while index 5 exists on the point page alone.
        const int choices = kind == 0 ? 6 : 5;  // "ALL" on the point page only
        for (int i = 0; i < choices; ++i) tab.Choice->addItem(QString::fromLatin1(kChoiceItems[i]));
        edges->addWidget(typeLabel, 0, 0);
        edges->addWidget(tab.Type, 0, 1);
        edges->addWidget(choiceLabel, 1, 0);
        edges->addWidget(tab.Choice, 1, 1);
        sheetColumn->addLayout(edges);

        if (page.samplingGroup) {
            tab.Sampling = new QGroupBox(QStringLiteral("Rectangular Sampling"), sheet);
            tab.Sampling->setObjectName(QString::fromLatin1(page.radioGroup));
            auto* radios = new QHBoxLayout(tab.Sampling);
            // The group makes the two radios exclusive and gives them the ids 0 and 1, which match
            // FALSE and TRUE.
            tab.SamplingButtons = new QButtonGroup(tab.Sampling);
            tab.SamplingButtons->setObjectName(QString::fromLatin1(page.radioGroup) + QStringLiteral("Buttons"));
            for (int id = 0; id < 2; ++id) {
                auto* radio = new QRadioButton(id == 0 ? QStringLiteral("FALSE") : QStringLiteral("TRUE"), tab.Sampling);
                radio->setObjectName(QString::fromLatin1(page.radioGroup) + (id == 0 ? QStringLiteral("_FALSE")
                                                                                       : QStringLiteral("_TRUE")));
                tab.SamplingButtons->addButton(radio, id);
                radios->addWidget(radio);
            }
            // Checked before the handlers are connected, so nothing is applied. WriteDefaults does
            // not touch this choice, so TRUE is set only here.
            tab.SamplingButtons->button(1)->setChecked(true);
            sheetColumn->addWidget(tab.Sampling);
        }
        sheetColumn->addStretch(1);
        PageControl1->addTab(sheet, QString::fromLatin1(page.tabName));
    }

    // From here on the named members are second pointers to the widgets in tabs_. A field added to
    // a page needs an assignment here as well if it is to have a named member.
    const GaugeTab& p = tabs_[0];
    pointCX = p.CX, pointCY = p.CY, pointTolerance = p.Tolerance, pointAngle = p.Angle;
    pointThickness = p.Thickness, pointThreshold = p.Threshold, pointMinAmp = p.MinAmp, pointMinArea = p.MinArea,
    pointIndx = p.Indx;
    Combo_Point_Type = p.Type, Combo_Point_Choice = p.Choice, RadioGroup1 = p.Sampling;
    const GaugeTab& l = tabs_[1];
    // SizeX holds the length on this page; for the circle below it holds the diameter.
    LineCX = l.CX, LineCY = l.CY, LineTolerance = l.Tolerance, LineLength = l.SizeX, LineAngle = l.Angle;
    LineThickness = l.Thickness, LineThreshold = l.Threshold, LineMinAmp = l.MinAmp, LineMinArea = l.MinArea,
    LineIndx = l.Indx, LineSamplestep = l.Samplestep;
    Combo_Line_Type = l.Type, Combo_Line_Choice = l.Choice, RadioGroup2 = l.Sampling;
    const GaugeTab& c = tabs_[2];
    CircleCX = c.CX, CircleCY = c.CY, CircleTolerance = c.Tolerance, CircleDiameter = c.SizeX, CircleAngle = c.Angle;
    CircleThickness = c.Thickness, CircleThreshold = c.Threshold, CircleMinAmp = c.MinAmp,
    CircleMinArea = c.MinArea, CircleIndx = c.Indx, CircleSamplestep = c.Samplestep;
    Combo_Circle_Type = c.Type, Combo_Circle_Choice = c.Choice, RadioGroup3 = c.Sampling;
    const GaugeTab& r = tabs_[3];
    RectangleCX = r.CX, RectangleCY = r.CY, RectangleTolerance = r.Tolerance, RectangleSizeX = r.SizeX,
    RectangleSizeY = r.SizeY, RectangleAngle = r.Angle;
    RectangleThickness = r.Thickness, RectangleThreshold = r.Threshold, RectangleMinAmp = r.MinAmp,
    RectangleMinArea = r.MinArea, RectangleIndx = r.Indx, RectangleSamplestep = r.Samplestep;
    // No radio group is assigned, as the rectangle page has none.
    Combo_Rectangle_Type = r.Type, Combo_Rectangle_Choice = r.Choice;

    // The pages start with the defaults, before any handler is connected.
    for (int kind = 0; kind < 4; ++kind) WriteDefaults(kind);

    // Every field applies the page when it changes.
    for (int kind = 0; kind < 4; ++kind) {
        const GaugeTab& tab = tabs_[kind];
        // Lists the optional fields too; the null check skips them where the page has none, such
        // as SizeX, SizeY and Samplestep on the point page.
        for (QLineEdit* edit : {tab.CX, tab.CY, tab.Tolerance, tab.SizeX, tab.SizeY, tab.Angle, tab.Thickness,
                                tab.Threshold, tab.MinAmp, tab.MinArea, tab.Indx, tab.Samplestep}) {
            if (edit == nullptr) continue;
            connect(edit, &QLineEdit::textChanged, this, [this, edit] { OkButtonClick(edit); });
        }
        for (QComboBox* combo : {tab.Type, tab.Choice})
            connect(combo, &QComboBox::currentIndexChanged, this, [this, combo] { OkButtonClick(combo); });
        if (tab.SamplingButtons != nullptr) {
            QGroupBox* group = tab.Sampling;
            // Switching the choice toggles two buttons, one off and one on. Reacting only to the
            // checked one gives a single application for each switch.
            connect(tab.SamplingButtons, &QButtonGroup::idToggled, this, [this, group](int, bool checked) {
                if (checked) OkButtonClick(group);
            });
        }
    }
    resize(300, 560);
}

// An out-of-range kind yields the nearest page instead of reading outside the array: -1 gives the
// point page, 7 the rectangle page.
const GaugeTab& TGSettingForm::Tab(int kind) const { return tabs_[std::clamp(kind, 0, 3)]; }

void TGSettingForm::WriteDefaults(int kind)
{
    // Unlike Tab(), an unknown kind is ignored here, so a bad value cannot overwrite the fields of
    // another page.
    if (kind < 0 || kind > 3) return;
    const GaugeTab& tab = tabs_[kind];
    // Once the handlers are connected, each line that changes a value runs OkButtonClick by
    // itself, so a reset can measure several times with a mix of old and new values. The gauge
    // measured is the one selected in the tree, whatever kind is passed.
    tab.CX->setText(QStringLiteral("170"));
    tab.CY->setText(QStringLiteral("170"));
    tab.Tolerance->setText(kind == 0 ? QStringLiteral("150") : QStringLiteral("8"));
    // SizeX exists on three kinds with a different default each; SizeY exists on the rectangle
    // only, so these lines must stay behind their kind checks.
    if (kind == 1) tab.SizeX->setText(QStringLiteral("160"));
    if (kind == 2) tab.SizeX->setText(QStringLiteral("75"));
    if (kind == 3) {
        tab.SizeX->setText(QStringLiteral("100"));
        tab.SizeY->setText(QStringLiteral("100"));
    }
    tab.Angle->setText(QStringLiteral("0"));
    tab.Thickness->setText(QStringLiteral("1"));
    tab.Threshold->setText(QStringLiteral("20"));
    tab.MinAmp->setText(QStringLiteral("10"));
    tab.MinArea->setText(QStringLiteral("0"));
    tab.Indx->setText(QStringLiteral("0"));
    if (tab.Samplestep != nullptr) tab.Samplestep->setText(QStringLiteral("5"));
    tab.Type->setCurrentIndex(2);                  // BW_OR_WB
    tab.Choice->setCurrentIndex(kind == 0 ? 5 : 4);  // ALL on the point page, else CLOSEST
}

// ------------------------------------------------------------- handlers

void TGSettingForm::OkButtonClick(QObject*)
{
    // While the flag is set, field changes stay in the page and are not applied. What is applied
    // otherwise depends on the tree selection, not on the field that changed.
    if (HoldApply) return;
    UtilityApp* app = UtilityApp::Instance();
    TGaugeForm* gauges = app != nullptr ? app->GaugeForm : nullptr;
    if (gauges == nullptr) return;
    const QTreeWidgetItem* node = gauges->TreeView1->currentItem();
    if (node == nullptr) return;
    // The node text carries the address of the gauge: its second character is the kind letter and
    // its last character the index. The length check keeps at(1) in range.
    const QString text = node->text(0);
    if (text.size() < 2) return;
    const int kind = GaugeKindOfLetter(text.at(1));
    if (kind < 0) return;  // the root names no kind
    // Reads one character only, so the index is 0 to 9; a character that is not a digit gives 0.
    const int index = text.right(1).toInt();
    TImageForm* source = gauges->Source();
    if (source == nullptr) return;
    // A page with a field that is not a number applies nothing.
    if (!gauges->ApplyGaugeSettings(kind, index)) return;
    // Fetched only after the settings were accepted. Measuring must follow the apply step and
    // precede WriteGaugeResults, or the results shown would belong to the former settings.
    qShape* gauge = source->Gauges[GaugeSlot(kind, index)];
    MeasureGauge(kind, gauge, source->CommittedImage);
    gauges->WriteGaugeResults(kind, gauge);
}

void TGSettingForm::FormShow()
{
    // Without an application object or gauge window the placement is skipped, but the window is
    // still raised.
    UtilityApp* app = UtilityApp::Instance();
    const TGaugeForm* gauges = app != nullptr ? app->GaugeForm : nullptr;
    if (gauges != nullptr) PlaceNextTo(this, gauges);
    raise();
}

void TGSettingForm::FormActivate() { HoldApply = false; }

void TGSettingForm::showEvent(QShowEvent* event)
{
    // Spontaneous show events come from the window system, for example on restoring a minimised
    // window. Skipping them keeps the window where the operator moved it; only a show from the
    // program places it anew.
    if (!event->spontaneous()) FormShow();
    PlainWindow::showEvent(event);
}

void TGSettingForm::changeEvent(QEvent* event)
{
    // The event arrives both when the window gains and when it loses activation; the second test
    // lets only the gain release HoldApply.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
    PlainWindow::changeEvent(event);
}
