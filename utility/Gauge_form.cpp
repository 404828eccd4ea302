/*
 * Lists the gauges of one chosen image window in a tree and creates, deletes, selects, configures
 * and measures them. The gauges live in the image window's Gauges slots, with GaugeLiveCount kept
 * beside them, and SourceIndex names that window or is -2 while none is chosen. Settings travel
 * both ways through the page of App().GSettingForm that belongs to the kind: ApplyGaugeSettings
 * reads the page into a gauge, and ReadGaugeSettings writes a gauge onto the page. A press in the
 * tree selects a gauge, fills its page, measures it on the committed picture and shows the
 * results. A slot has to be filled before settings can be applied, because the gauge is looked up
 * by kind and index.
 */
#include "Gauge_form.h"

#include "GaugeKinds.h"
#include "Gsetting_form.h"
#include "ImageChooser.h"
#include "Image_form.h"
#include "MessageBoxSink.h"
#include "TextFormat.h"
#include "ThumbnailBox.h"
#include "UtilityApp.h"
#include "qCircleGauge.h"
#include "qLineGauge.h"
#include "qPointGauge.h"
#include "qRectangleGauge.h"

#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <optional>

// Letter and index digit of the gauge node last pressed, kept as text. Menu_DeleteClick works from
// these two, not from the tree's current item.
QString TGaugeForm::TreeKindLetter;
QString TGaugeForm::TreeGaugeIndex;
// Raised by NewGaugeClick around its call of ApplyGaugeSettings, which then fills the page with
// the kind's defaults before reading it.
bool TGaugeForm::LoadDefaults = false;

namespace {

// The settings page shows angles in degrees while the gauges hold radians: 90 on the page becomes
// about 1.5708 in the gauge, and back.
constexpr double kDegToRad = 0.017453292519944444;
constexpr double kRadToDeg = 57.29577951307855;

// Set while a new gauge's page receives its defaults: the applications that
// the fields' events start meanwhile do not write the defaults again.
bool g_writingDefaults = false;

// A bold, sunken label for one result. The parent owns it, and the minimum width keeps its column
// open while the text is still empty.
QLabel* MakeValue(QWidget* parent, const char* name)
{
    auto* value = new QLabel(parent);
    value->setObjectName(QString::fromLatin1(name));
    value->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    QFont bold = value->font();
    bold.setBold(true);
    value->setFont(bold);
    value->setMinimumWidth(120);
    return value;
}

// The small pictures of the tree: an image window, then one per kind.
std::vector<QIcon> MakeImageList()
{
    // The position in this list is the picture number: 0 for the image window, then kind + 1 for
    // the gauges, as AddGaugeNode computes it. A new kind needs its picture at the matching place.
    std::vector<QIcon> icons;
    for (int i = 0; i < 5; ++i) {
        QPixmap picture(16, 16);
        // A new pixmap has undefined contents, so it is cleared before anything is drawn.
        picture.fill(Qt::transparent);
        QPainter p(&picture);
        p.setPen(QPen(QColor(0, 0, 128), 1));
        switch (i) {
        case 0:
            p.fillRect(QRect(1, 2, 14, 12), QColor(166, 202, 240));
            p.drawRect(QRect(1, 2, 13, 11));
            break;
        case 1:
            p.drawLine(8, 2, 8, 13);
            p.drawLine(3, 8, 13, 8);
            break;
        case 2: p.drawLine(2, 13, 13, 2); break;
        case 3: p.drawEllipse(QRect(2, 2, 11, 11)); break;
        default: p.drawRect(QRect(2, 4, 11, 8)); break;
        }
        icons.emplace_back(picture);
    }
    return icons;
}

// Numbers of a settings page, read with the program's rules but without a
// box: integers whole and not negative, decimals finite (as floats).
std::optional<float> ReadFinite(const QLineEdit* edit, double factor = 1.0)
{
    const std::optional<double> value = ReadFloatText(edit->text());
    if (!value) return std::nullopt;
    // Scaling and the range test are done in double, before the cast, because converting a value
    // beyond the float range is undefined.
    const double scaled = *value * factor;
    if (!(std::fabs(scaled) <= static_cast<double>(FLT_MAX))) return std::nullopt;  // NaN fails too
    return static_cast<float>(scaled);
}

std::optional<unsigned> ReadWhole(const QLineEdit* edit)
{
    const std::optional<int> value = ReadIntText(edit->text());
    // A negative number is refused here because the cast would wrap it: -1 would become
    // 4294967295.
    if (!value || *value < 0) return std::nullopt;
    return static_cast<unsigned>(*value);
}

// A decimal truncated to a whole number that an unsigned setter takes.
std::optional<unsigned> ReadTruncated(const QLineEdit* edit)
{
    const std::optional<double> value = ReadFloatText(edit->text());
    if (!value || !std::isfinite(*value)) return std::nullopt;
    // Truncating comes before the range test, so 12.9 gives 12 and -0.5 still passes as 0, while
    // -1 is refused. The test itself is needed because casting a double outside the unsigned range
    // is undefined.
    const double whole = std::trunc(*value);
    if (!(whole >= 0.0 && whole <= static_cast<double>(UINT_MAX))) return std::nullopt;
    return static_cast<unsigned>(whole);
}

// One settings page converted to the types that the gauge setters take. The initial values stand
// for fields that the page of a kind does not have.
struct PageValues {
    float cx = 0, cy = 0, tolerance = 0, sizeX = 0, sizeY = 0, angle = 0;  // angle in radians
    unsigned thickness = 0, threshold = 0, minAmp = 0, minArea = 0, index = 0, step = 0;
    GGE_TRANSITION_TYPE type = GGE_EITHER;
    GGE_TRANSITION_CHOICE choice = GGE_CLOSEST;
    int sampling = 1;
};

// Every field of the page, or nothing when one of them is not usable.
std::optional<PageValues> ReadPage(const GaugeTab& tab, int kind)
{
    PageValues v;
    // A null editor counts as success and leaves the initial value in place, since not every kind
    // has every field. A field that exists but cannot be read makes the whole page fail.
    const auto finite = [](const QLineEdit* edit, float& out, double factor = 1.0) {
        if (edit == nullptr) return true;
        const std::optional<float> value = ReadFinite(edit, factor);
        if (value) out = *value;
        return value.has_value();
    };
    const auto whole = [](const QLineEdit* edit, unsigned& out) {
        if (edit == nullptr) return true;
        const std::optional<unsigned> value = ReadWhole(edit);
        if (value) out = *value;
        return value.has_value();
    };
    // The angle is the one field with a factor: it is converted to radians here, so the gauge
    // setters can take v.angle as it is.
    if (!finite(tab.CX, v.cx) || !finite(tab.CY, v.cy) || !finite(tab.Tolerance, v.tolerance) ||
        !finite(tab.SizeX, v.sizeX) || !finite(tab.SizeY, v.sizeY) || !finite(tab.Angle, v.angle, kDegToRad))
        return std::nullopt;
    if (!whole(tab.Thickness, v.thickness) || !whole(tab.Threshold, v.threshold) || !whole(tab.Indx, v.index) ||
        !whole(tab.Samplestep, v.step))
        return std::nullopt;
    if (kind == 3) {
        // The rectangle reads these two as decimals and truncates them.
        const std::optional<unsigned> amp = ReadTruncated(tab.MinAmp);
        const std::optional<unsigned> area = ReadTruncated(tab.MinArea);
        if (!amp || !area) return std::nullopt;
        v.minAmp = *amp;
        v.minArea = *area;
    } else if (!whole(tab.MinAmp, v.minAmp) || !whole(tab.MinArea, v.minArea)) {
        return std::nullopt;
    }
    // The row number is cast straight to the enum below, so the rows of both lists must stay in
    // the order of the enum values. A list without a choice reports -1 and fails the page.
    const int type = tab.Type->currentIndex();
    const int choice = tab.Choice->currentIndex();
    if (type < 0 || choice < 0) return std::nullopt;
    v.type = static_cast<GGE_TRANSITION_TYPE>(type);
    v.choice = static_cast<GGE_TRANSITION_CHOICE>(choice);
    if (tab.SamplingButtons != nullptr) {
        // The button id is the value itself, 0 or 1 as SetSamplingQuietly uses them; checkedId
        // gives -1 when no button is checked.
        v.sampling = tab.SamplingButtons->checkedId();
        if (v.sampling < 0) return std::nullopt;
    }
    return v;
}

// Shows a stored value without the combo's change signal, so that filling a page is not taken for
// an edit. A row that does not exist leaves the present choice alone.
void SetComboQuietly(QComboBox* combo, int index)
{
    if (combo == nullptr || index < 0 || index >= combo->count()) return;
    const QSignalBlocker quiet(combo);
    combo->setCurrentIndex(index);
}

// Checks button 1 for any value but 0. The blocker silences the group's signals, not those of the
// button itself, so a slot connected directly to a button would still run.
void SetSamplingQuietly(const GaugeTab& tab, int on)
{
    if (tab.SamplingButtons == nullptr) return;
    const QSignalBlocker quiet(tab.SamplingButtons);
    if (QAbstractButton* button = tab.SamplingButtons->button(on != 0 ? 1 : 0)) button->setChecked(true);
}

// The inverse of the conversion in ReadPage: a gauge angle of about 0.7854 is shown as about 45.
QString Degrees(float radians) { return FormatFloat15(static_cast<double>(radians) * kRadToDeg); }
QString Number(float value) { return FormatFloat15(static_cast<double>(value)); }

// The edge settings that every kind keeps in a qTransition.
void ReadTransition(const GaugeTab& tab, const qTransition& t)
{
    // The counterpart of the edge fields in ReadPage. The sampling step is left to the callers,
    // because the point gauge is read without one.
    SetTextQuietly(tab.Thickness, QString::number(t.GetThickness()));
    SetTextQuietly(tab.Threshold, QString::number(t.GetThreshold()));
    SetTextQuietly(tab.MinAmp, QString::number(t.GetMinAmplitude()));
    SetTextQuietly(tab.MinArea, QString::number(t.GetMinArea()));
    SetTextQuietly(tab.Indx, QString::number(t.GetTransitionIndex()));
    SetComboQuietly(tab.Type, t.GetTransitionType());
    SetComboQuietly(tab.Choice, t.GetTransitionChoice());
    SetSamplingQuietly(tab, t.GetTransitionRectangularSamplingArea());
}

// The centre and the tolerance, which every kind has.
template <class Gauge>
void ReadCentre(const GaugeTab& tab, const Gauge& g)
{
    // Works on the concrete gauge class, so the callers cast first and pass the result.
    SetTextQuietly(tab.CX, Number(g.x));
    SetTextQuietly(tab.CY, Number(g.y));
    SetTextQuietly(tab.Tolerance, Number(g.GetTolerance()));
}

}  // namespace

// ---------------------------------------------------------------- tree

GaugeTree::GaugeTree(QWidget* parent) : QTreeWidget(parent) {}

void GaugeTree::mousePressEvent(QMouseEvent* event)
{
    // The base class handles the press first, so its own selection is finished before the node is
    // made current and the callback looks at it.
    QTreeWidget::mousePressEvent(event);
    const QPoint at = event->position().toPoint();
    // Whatever the button, the node under the mouse is the one acted on.
    if (QTreeWidgetItem* node = itemAt(at)) setCurrentItem(node);
    // Called even when the press hit no node, so the callback has to check the current item
    // itself. The position is in viewport coordinates.
    if (OnMouseDown) OnMouseDown(event->button(), event->modifiers(), at);
}

void GaugeTree::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTreeWidget::mouseDoubleClickEvent(event);
    // Qt delivers a plain press before the double-click, so OnMouseDown has already run for this
    // node.
    if (OnDblClick) OnDblClick();
}

// ---------------------------------------------------------------- window

TGaugeForm::TGaugeForm(QWidget* parent) : ToolWindow(QStringLiteral("GaugeForm"), parent)
{
    // The sender is passed through, but ComboBox_SourceChange does not use it; it asks the chooser
    // for its slot.
    ComboBox_Source = AddChooser(QStringLiteral(" Source Image Form"), QStringLiteral("ComboBox_Source"),
                                 [this](QObject* sender) { ComboBox_SourceChange(sender); });
    Image_Source = AddThumbnail(150, QStringLiteral("Image_Source"));

    // Left: the source and the results; right: the tree and its commands.
    auto* row = new QHBoxLayout();
    auto* left = new QVBoxLayout();
    auto* right = new QVBoxLayout();
    // The chooser group is taken out of the window's own layout before it goes to the left column,
    // since a widget belongs to one layout at a time.
    Layout()->removeWidget(SelectGroup());
    left->addWidget(SelectGroup());
    row->addLayout(left);
    row->addLayout(right, 1);
    Layout()->addLayout(row, 1);

    Group_qPoint = new QGroupBox(this);
    Group_qPoint->setObjectName(QStringLiteral("Group_qPoint"));
    auto* pointColumn = new QVBoxLayout(Group_qPoint);
    StringGrid = new QTableWidget(1, 3, Group_qPoint);
    StringGrid->setObjectName(QStringLiteral("StringGrid"));
    StringGrid->setHorizontalHeaderLabels({QStringLiteral("Result No."), QStringLiteral("CenterX"),
                                           QStringLiteral("CenterY")});
    StringGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid->verticalHeader()->hide();
    // The minimum has to be lowered first: Qt does not let a section be smaller than it, and the
    // rows are to be 15 pixels high. The same holds for the 44 pixel column.
    StringGrid->verticalHeader()->setMinimumSectionSize(1);
    StringGrid->verticalHeader()->setDefaultSectionSize(15);
    StringGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    StringGrid->horizontalHeader()->setMinimumSectionSize(1);
    StringGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    StringGrid->horizontalHeader()->setFixedHeight(15);
    QFont small = StringGrid->font();
    small.setPixelSize(11);
    StringGrid->setFont(small);
    StringGrid->horizontalHeader()->setFont(small);
    const int widths[3] = {44, 75, 67};
    for (int c = 0; c < 3; ++c) StringGrid->setColumnWidth(c, widths[c]);
    // The columns add up to 186, and 20 more give a width of 206. The height of 105 holds the 15
    // pixel header and up to six rows; further results are reached by scrolling.
    StringGrid->setFixedSize(44 + 75 + 67 + 20, 15 * 7);
    pointColumn->addWidget(StringGrid);
    left->addWidget(Group_qPoint);

    // Builds one box of caption and value rows. The values are passed as addresses of the members,
    // so the labels made here are stored in the form itself.
    const auto resultGroup = [&](QGroupBox*& group, const char* name, std::initializer_list<const char*> labels,
                                 std::initializer_list<QLabel**> values,
                                 std::initializer_list<const char*> names) {
        group = new QGroupBox(this);
        group->setObjectName(QString::fromLatin1(name));
        auto* grid = new QGridLayout(group);
        int r = 0;
        auto label = labels.begin();
        auto value = values.begin();
        auto valueName = names.begin();
        // Three lists are walked in step, but the end is tested on the captions alone, so all
        // three must have the same length.
        for (; label != labels.end(); ++label, ++value, ++valueName, ++r) {
            grid->addWidget(new QLabel(QString::fromLatin1(*label), group), r, 0);
            **value = MakeValue(group, *valueName);
            grid->addWidget(**value, r, 1);
        }
        left->addWidget(group);
    };
    resultGroup(Group_qLine, "Group_qLine", {"CenterX:", "Y:", "Angle:"},
                {&LineResult_CX, &LineResult_CY, &LineResult_Angle},
                {"LineResult_CX", "LineResult_CY", "LineResult_Angle"});
    resultGroup(Group_qCircle, "Group_qCircle", {"CenterX:", "Y:", "Diameter:"},
                {&CircleResult_CX, &CircleResult_CY, &CircleResult_Diameter},
                {"CircleResult_CX", "CircleResult_CY", "CircleResult_Diameter"});
    resultGroup(Group_qRectangle, "Group_qRectangle", {"CenterX:", "Y:", "SizeX:", "Y:", "Angle:"},
                {&RectangleResult_CX, &RectangleResult_CY, &RectangleResult_SizeX, &RectangleResult_SizeY,
                 &RectangleResult_Angle},
                {"RectangleResult_CX", "RectangleResult_CY", "RectangleResult_SizeX", "RectangleResult_SizeY",
                 "RectangleResult_Angle"});
    left->addStretch(1);
    // Needs the four result boxes to exist, because it sets their titles without a null test.
    ResetGroupCaptions();

    ImageList1 = MakeImageList();
    TreeView1 = new GaugeTree(this);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView1->setSelectionMode(QAbstractItemView::SingleSelection);
    // A double-click opens the settings, so it must not fold the tree as well.
    TreeView1->setExpandsOnDoubleClick(false);
    right->addWidget(TreeView1, 1);
    ComboBox_GaugeType = new QComboBox(this);
    ComboBox_GaugeType->setObjectName(QStringLiteral("ComboBox_GaugeType"));
    // The order is the kind order, because NewGaugeClick uses the chosen row as the kind.
    ComboBox_GaugeType->addItems({QStringLiteral("Point"), QStringLiteral("Line"), QStringLiteral("Circle"),
                                  QStringLiteral("Rectangle")});
    ComboBox_GaugeType->setCurrentIndex(0);
    right->addWidget(ComboBox_GaugeType);
    auto* buttons = new QHBoxLayout();
    Button_NewGauge = MakeButton(this, "Button_NewGauge", "New");
    // Disabled until ComboBox_SourceChange finds a window to hold the gauge.
    Button_NewGauge->setEnabled(false);
    // The keyboard's way to a new gauge.
    Button_NewGauge->setShortcut(QKeySequence::New);
    Button_DelGauge = MakeButton(this, "Button_DelGauge", "Delete All");
    buttons->addWidget(Button_NewGauge);
    buttons->addWidget(Button_DelGauge);
    right->addLayout(buttons);

    Gauge_PMenu = new QMenu(this);
    Gauge_PMenu->setObjectName(QStringLiteral("Gauge_PMenu"));
    Menu_Delete = Gauge_PMenu->addAction(QStringLiteral("Delete"));
    Menu_Delete->setObjectName(QStringLiteral("Menu_Delete"));
    Menu_Setting = Gauge_PMenu->addAction(QStringLiteral("Setting"));
    Menu_Setting->setObjectName(QStringLiteral("Menu_Setting"));
    resize(640, 620);

    // The tree reports presses and double-clicks through these two function members instead of
    // signals. The press carries its position for placing the popup menu.
    TreeView1->OnMouseDown = [this](Qt::MouseButton button, Qt::KeyboardModifiers mods, QPoint at) {
        TreeView1MouseDown(TreeView1, button, mods, at.x(), at.y());
    };
    TreeView1->OnDblClick = [this] { TreeView1DblClick(TreeView1); };
    connect(Menu_Delete, &QAction::triggered, this, [this] { Menu_DeleteClick(); });
    connect(Menu_Setting, &QAction::triggered, this, [this] { Menu_SettingClick(); });
    connect(Button_DelGauge, &QPushButton::clicked, this, [this] { Button_DelGaugeClick(); });
    connect(Button_NewGauge, &QPushButton::clicked, this, [this] { NewGaugeClick(); });
}

// ------------------------------------------------------------- helpers

TImageForm* TGaugeForm::Source() const { return Window(SourceIndex); }

// The kinds 0 to 3 have a box; any other number gives null, so callers check the kind before they
// use the result.
QGroupBox* TGaugeForm::ResultGroup(int kind) const
{
    switch (kind) {
    case 0: return Group_qPoint;
    case 1: return Group_qLine;
    case 2: return Group_qCircle;
    case 3: return Group_qRectangle;
    default: return nullptr;
    }
}

QString TGaugeForm::ResultCaption(int kind)
{
    // Kind 1, for example, gives "qLineGauge Result"; an unknown kind gives an empty caption.
    if (kind < 0 || kind >= kGaugeKinds) return QString();
    return QString::fromLatin1(kGaugeKindInfo[kind].className) + QStringLiteral(" Result");
}

void TGaugeForm::ResetGroupCaptions()
{
    // Takes back the gauge number that TreeView1MouseDown puts in a title, such as "qLineGauge3
    // Result".
    for (int kind = 0; kind < kGaugeKinds; ++kind) ResultGroup(kind)->setTitle(ResultCaption(kind));
}

QTreeWidgetItem* TGaugeForm::AddGaugeNode(QTreeWidgetItem* root, int kind, int index)
{
    // Picture 0 is the image window's; each kind has its own after it.
    const int image = kind + 1;
    // Creating the item with a parent appends it there and gives the parent ownership. Its text is
    // more than a caption: the tree handlers read the kind from the second character and the index
    // from the digit at the end.
    auto* node = new QTreeWidgetItem(root, QStringList(GaugeNodeText(kind, index)));
    node->setIcon(0, ImageList1[static_cast<size_t>(image)]);
    node->setData(0, Qt::UserRole, image);
    TreeView1->expandAll();
    return node;
}

// ----------------------------------------------------------- show, close

void TGaugeForm::FormShow()
{
    // Reset before the base class runs, so that a window chosen during its work counts as new:
    // ComboBox_SourceChange keeps its state only when SourceIndex already equals the slot.
    SourceIndex = -2;
    ToolWindow::FormShow();
}

void TGaugeForm::FormClose()
{
    // Has to come before SourceIndex is reset, because Source() finds the window through it.
    if (TImageForm* source = Source()) source->RestoreRoiLayer();
    HideLayerEverywhere(&TImageForm::Gauge_Paint);
    SourceIndex = -2;
    // Refills meanwhile choose nothing, and the next choice is a change.
    ComboBox_Source->Choose(-1);
    ComboBox_Source->CallHandler(this);
    // The settings window edits gauges of the source window that has just been given up, so it
    // closes too.
    if (App().GSettingForm != nullptr) App().GSettingForm->close();
}

// ------------------------------------------------------------- chooser

void TGaugeForm::ComboBox_SourceChange(QObject*)
{
    // There are three outcomes: no window, the same window after a refill, or another window. The
    // last one alone takes over the gauge layer and rebuilds the tree.
    const int slot = ComboBox_Source->Slot();
    TImageForm* form = Window(slot);
    if (form == nullptr) {
        Image_Source->Clear();
        Button_NewGauge->setEnabled(false);
        // A refill that still chooses nothing leaves the layers alone.
        if (!ComboBox_Source->WindowChanged() && SourceIndex == -2) return;
        // The source is gone or no longer chosen. The layers are hidden and the tree is emptied,
        // but no gauge is deleted here: they stay with their image window.
        HideLayerEverywhere(&TImageForm::Gauge_Paint);
        SourceIndex = -2;
        ClearGaugeTree();
        return;
    }
    // Both tests are needed: the slot must be the one in use, and the chooser must report that its
    // window did not change.
    if (!ComboBox_Source->WindowChanged() && SourceIndex == slot) {
        // A refill that kept the window: its region, pictures, gauges and
        // tree stay as they are.
        Image_Source->Show(form->CommittedImage);
        Button_NewGauge->setEnabled(true);
        return;
    }
    // Must run while SourceIndex still names the previous window; on the first choice it receives
    // -2.
    ReleaseWindow(SourceIndex);
    SourceIndex = slot;
    // The gauges measure the whole committed picture.
    if (form->CommittedImage != nullptr && form->CommittedImage->Image != nullptr) form->CommittedImage->ResetROI();
    // The region state goes together with the region of the picture above, and the two refreshes
    // below redraw the layers that showed it.
    form->Roi.RoiState = 0;
    form->ROI_Paint->Refresh();
    form->Image_Paint->Refresh();
    Image_Source->Show(form->CommittedImage);
    form->raise();
    // All gauge layers are hidden before this one is shown, so the gauges of the former source do
    // not stay visible.
    HideLayerEverywhere(&TImageForm::Gauge_Paint);
    form->Gauge_Paint->BringToFront();
    form->Gauge_Paint->SetEnabled(true);
    form->Gauge_Paint->SetVisible(true);
    form->Gauge_Paint->Refresh();
    Button_NewGauge->setEnabled(true);
    // The tree is built from Source(), so this has to follow the assignment of SourceIndex.
    FillGaugeTree();
    ResetGroupCaptions();
}

// ---------------------------------------------------------------- tree

void TGaugeForm::ClearGaugeTree() { TreeView1->clear(); }

void TGaugeForm::FillGaugeTree()
{
    // Clearing deletes the items, so a node pointer obtained earlier must not be used after this
    // call.
    TreeView1->clear();
    auto* root = new QTreeWidgetItem(TreeView1, QStringList(QStringLiteral("Image Form %1").arg(SourceIndex)));
    root->setIcon(0, ImageList1[0]);
    root->setData(0, Qt::UserRole, 0);
    // The order is by kind and then by index, not by slot: points in slots 10 to 14 come first,
    // and rectangles in slots 0 to 4 come last. Empty slots are skipped.
    if (TImageForm* source = Source()) {
        for (int kind = 0; kind < kGaugeKinds; ++kind)
            for (int j = 0; j < kGaugesPerKind; ++j)
                if (source->Gauges[GaugeSlot(kind, j)] != nullptr) AddGaugeNode(root, kind, j);
    }
    TreeView1->expandAll();
    // The root becomes the current item. It has no parent, so the tree handlers take it for "no
    // gauge" and do nothing until a gauge node is chosen.
    TreeView1->setCurrentItem(root);
}

void TGaugeForm::TreeView1MouseDown(QObject*, Qt::MouseButton button, Qt::KeyboardModifiers, int x, int y)
{
    const QTreeWidgetItem* node = TreeView1->currentItem();
    // The root stands for the image window and is not a gauge, so a press on it changes no
    // selection.
    if (node == nullptr || node->parent() == nullptr) return;
    const QString text = node->text(0);
    if (text.size() < 2) return;
    TreeKindLetter = text.mid(1, 1);
    // For "qLineGauge3" the second character is L, which gives kind 1; the class name is ten
    // characters long, so the character at position 10 is the index, 3. One digit is enough while
    // a kind has at most ten slots.
    const int kind = GaugeKindOfLetter(text.at(1));
    if (kind < 0) return;
    const QString className = QString::fromLatin1(kGaugeKindInfo[kind].className);
    TreeGaugeIndex = text.mid(className.size(), 1);
    // The gauge is selected, read and measured before the menu opens, so the page and the results
    // already show the gauge that a menu command will act on.
    SelectGauge(kind, TreeGaugeIndex.toInt());
    ResultGroup(kind)->setTitle(className + TreeGaugeIndex + QStringLiteral(" Result"));
    // The position is relative to the viewport, so the viewport does the mapping. popup() returns
    // at once; the chosen command arrives later through the action's signal.
    if (button == Qt::RightButton) Gauge_PMenu->popup(TreeView1->viewport()->mapToGlobal(QPoint(x, y)));
}

void TGaugeForm::TreeView1DblClick(QObject*)
{
    // Works on the current item, so the menu command can share this method with the double-click.
    const QTreeWidgetItem* node = TreeView1->currentItem();
    if (TreeView1->topLevelItemCount() == 0 || node == nullptr || node->parent() == nullptr) return;
    const QString text = node->text(0);
    if (text.size() < 2) return;
    const int kind = GaugeKindOfLetter(text.at(1));
    if (kind < 0) return;
    TGSettingForm* settings = App().GSettingForm;
    // The settings pages are in kind order. The page is chosen and filled before the window is
    // shown, so it appears with the values of this gauge.
    settings->PageControl1->setCurrentIndex(kind);
    ReadGaugeSettings(kind, text.right(1).toInt());
    settings->show();
    settings->raise();
}

// The argument only marks where the call comes from; the gauge is the tree's current item, as with
// a double-click.
void TGaugeForm::Menu_SettingClick() { TreeView1DblClick(Menu_Setting); }

void TGaugeForm::Menu_DeleteClick()
{
    TImageForm* source = Source();
    if (source == nullptr) return;
    bool ok = false;
    // The ok flag matters: before any gauge node was pressed the text is empty and toInt gives 0,
    // which would otherwise pass for gauge 0.
    const int index = TreeGaugeIndex.toInt(&ok);
    const int kind = TreeKindLetter.isEmpty() ? -1 : GaugeKindOfLetter(TreeKindLetter.at(0));
    // GaugeSlot also refuses a kind of -1, so a letter that names no kind ends here with slot -1.
    const int slot = ok ? GaugeSlot(kind, index) : -1;
    // The null test keeps the live count right when the same gauge is asked for again, since the
    // stored letter and index outlive the deletion.
    if (slot >= 0 && source->Gauges[slot] != nullptr) {
        delete source->Gauges[slot];
        // The slot is emptied at once, because a null slot is how the tree, the selection and the
        // search for a free place recognise that no gauge is there.
        source->Gauges[slot] = nullptr;
        source->GaugeLiveCount[GaugeCountIndex(kind)] -= 1;
    }
    source->Gauge_Paint->Refresh();
    // Rebuilding leaves the root current, so no deleted gauge's node remains in the tree.
    FillGaugeTree();
}

void TGaugeForm::Button_DelGaugeClick()
{
    TImageForm* source = Source();
    if (source == nullptr) return;
    // The loop variable is a reference to the slot, so the slot itself is set to null and not a
    // copy. Deleting an empty slot does nothing.
    for (qShape*& gauge : source->Gauges) {
        delete gauge;
        gauge = nullptr;
    }
    // The counts are kept apart from the slots and have to be reset with them, or NewGaugeClick
    // would still report a full kind.
    for (int& count : source->GaugeLiveCount) count = 0;
    source->Gauge_Paint->Refresh();
    FillGaugeTree();
}

// ------------------------------------------------------------ new gauge

void TGaugeForm::NewGaugeClick()
{
    TImageForm* source = Source();
    if (source == nullptr) return;
    // A gauge is measured as soon as it is made, so a picture is required before anything is
    // created.
    if (source->CommittedImage == nullptr || source->CommittedImage->IsBlank()) {
        ShowBox(QStringLiteral("Warning"), QStringLiteral("No Image!"), vy::MessageIcon::None);
        return;
    }
    // Holds GaugeBusy up for the rest of the method. The destructor lowers it on each way out,
    // including the early returns below.
    struct Busy {
        TImageForm* form;
        explicit Busy(TImageForm* f) : form(f) { form->GaugeBusy = true; }
        ~Busy() { form->GaugeBusy = false; }
    } busy(source);

    const int kind = ComboBox_GaugeType->currentIndex();
    if (kind < 0 || kind >= kGaugeKinds) {
        source->Gauge_Paint->Refresh();
        return;
    }
    TGSettingForm* settings = App().GSettingForm;
    const auto showPage = [settings](int page) {
        settings->PageControl1->setCurrentIndex(page);
        settings->show();
        settings->raise();
    };
    // The counts are ordered by slot block, not by kind: a point is kind 0, but its block starts
    // at slot 10, so its count is number 10 / 5 = 2.
    const int countIndex = GaugeCountIndex(kind);
    // Tells whether the kind has used its five places, and shows the warning itself when it has.
    const auto full = [&] {
        if (source->GaugeLiveCount[countIndex] < kGaugesPerKind) return false;
        // The class name without its leading "q": "PointGauge".
        const QString name = QString::fromLatin1(kGaugeKindInfo[kind].className).mid(1);
        ShowBox(QStringLiteral("Warning"), QStringLiteral("Reached the maximum trial number of %1!").arg(name),
                vy::MessageIcon::None);
        return true;
    };
    if (kind == 3) showPage(3);  // the rectangle page shows even when no gauge is made
    if (full()) return;
    if (kind == 1) settings->hide();
    if (kind != 3) showPage(kind);

    // Takes the lowest free place, so numbers are used again: with gauges 0, 1 and 2, deleting 1
    // makes the next new gauge number 1.
    int index = -1;
    for (int j = 0; j < kGaugesPerKind; ++j) {
        if (source->Gauges[GaugeSlot(kind, j)] == nullptr) {
            index = j;
            break;
        }
    }
    if (index < 0) return;  // a count that does not match the slots
    qShape* gauge = nullptr;
    switch (kind) {
    case 0: gauge = new qPointGauge(0.0f, 0.0f); break;
    case 1: gauge = new qLineGauge(); break;
    case 2: gauge = new qCircleGauge(); break;
    default: gauge = new qRectangleGauge(); break;
    }
    // Stored before the settings are applied, because ApplyGaugeSettings finds the gauge through
    // its slot. From here on the image window holds the gauge, and the delete commands free it
    // there.
    source->Gauges[GaugeSlot(kind, index)] = gauge;

    QTreeWidgetItem* root = TreeView1->topLevelItem(0);
    if (root == nullptr) {
        FillGaugeTree();
        root = TreeView1->topLevelItem(0);
    }
    QTreeWidgetItem* node = AddGaugeNode(root, kind, index);
    // Makes the new node current in code, without a mouse press, so TreeKindLetter and
    // TreeGaugeIndex keep their former values.
    TreeView1->setCurrentItem(node);

    // The flag covers this one call. Left raised, it would make later applications put the
    // defaults back over what the user typed.
    LoadDefaults = true;
    ApplyGaugeSettings(kind, index);
    LoadDefaults = false;
    MeasureGauge(kind, gauge, source->CommittedImage);
    // The page may have held the defaults already, so that no field's
    // event showed the new gauge's results.
    WriteGaugeResults(kind, gauge);
    // The early returns above happen before a gauge is stored, so none of them has to touch the
    // count.
    source->GaugeLiveCount[countIndex] += 1;
    source->Gauge_Paint->Refresh();
}

// ------------------------------------------------------------- settings

namespace {

// The edge settings of a line or circle gauge, in the order they are applied.
template <class Gauge>
void ApplyEdgeSettings(Gauge& g, const PageValues& v)
{
    // A template, because the setters are called on the concrete gauge class. The point and the
    // rectangle have their own sequences in ApplyGaugeSettings.
    g.SetThickness(v.thickness);
    g.SetThreshold(v.threshold);
    g.SetMinAmplitude(v.minAmp);
    g.SetMinArea(v.minArea);
    g.SetTransitionIndex(v.index);
    g.SetTransitionRectangularSamplingArea(v.sampling);
    // The page holds the step as a whole number, while the setter takes a float.
    g.SetSamplingStep(static_cast<float>(v.step));
    g.SetTransitionChoice(v.choice);
    g.SetTransitionType(v.type);
}

}  // namespace

bool TGaugeForm::ApplyGaugeSettings(int kind, int index)
{
    TImageForm* source = Source();
    const int slot = GaugeSlot(kind, index);
    // False means that the settings were not applied; an empty slot is an ordinary case here,
    // since field events can arrive when no such gauge exists.
    if (source == nullptr || slot < 0 || source->Gauges[slot] == nullptr) return false;
    TGSettingForm* settings = App().GSettingForm;
    // LoadDefaults is still raised while WriteDefaults runs. Without the second flag, a field
    // event that leads back here would write the defaults again, and that could repeat without
    // end.
    if (LoadDefaults && !g_writingDefaults) {
        g_writingDefaults = true;
        settings->WriteDefaults(kind);
        g_writingDefaults = false;
        // The fields' events may have emptied the slot meanwhile.
        if (Source() != source || source->Gauges[slot] == nullptr) return false;
    }
    // The whole page is read before the first setter is called, so one unusable field, such as a
    // half-typed number, leaves the gauge as it was and not partly changed.
    const std::optional<PageValues> read = ReadPage(settings->Tab(kind), kind);
    if (!read) return false;
    const PageValues& v = *read;
    settings->SourceIndex = SourceIndex;
    qShape* shape = source->Gauges[slot];
    const auto dragMode = static_cast<INS_DRAGGING_MODES>(1);

    switch (kind) {
    case 0: {
        auto* g = dynamic_cast<qPointGauge*>(shape);
        if (g == nullptr) return false;
        g->SetCenter(v.cx, v.cy);  // moves the tolerance segment too
        // For a point the page's angle is the angle of its tolerance segment, which
        // ReadGaugeSettings reads back with GetToleranceAngle.
        g->SetTolerance(v.tolerance, v.angle);
        g->SetTransitionRectangularSamplingArea(v.sampling);
        g->SetActive(1);
        g->SetDragable(1);
        g->SetDraggingMode(dragMode);
        // Of the four kinds only the point is marked selected here; for the others this method
        // leaves the selection as it is.
        g->SetSelected(1);
        g->SetZoom(1.0f, 1.0f);
        g->SetThickness(v.thickness);
        g->SetThreshold(v.threshold);
        g->SetMinAmplitude(v.minAmp);
        g->SetMinArea(v.minArea);
        g->SetTransitionType(v.type);
        g->SetTransitionChoice(v.choice);
        g->SetTransitionIndex(v.index);
        break;
    }
    case 1: {
        auto* g = dynamic_cast<qLineGauge*>(shape);
        if (g == nullptr) return false;
        // The qualified name runs qPoint's own SetCenter, even if the gauge class has another one.
        // The point case calls the gauge's own method instead, as its tolerance segment has to
        // move along.
        g->qPoint::SetCenter(v.cx, v.cy);
        // The SizeX field has a meaning per kind: the length of a line, the diameter of a circle
        // and the first size of a rectangle.
        g->SetLength(v.sizeX);
        g->SetTolerance(v.tolerance, v.angle);
        // The one angle field feeds both the tolerance and the line itself, so both get the same
        // angle.
        g->SetAngle(v.angle);
        // The line is set to 0 here, while the circle and the rectangle are set to 1.
        g->SetResizable(0);
        g->SetActive(1);
        g->SetDragable(1);
        g->SetDraggingMode(dragMode);
        ApplyEdgeSettings(*g, v);
        break;
    }
    case 2: {
        auto* g = dynamic_cast<qCircleGauge*>(shape);
        if (g == nullptr) return false;
        g->qPoint::SetCenter(v.cx, v.cy);
        g->SetDiameter(v.sizeX);
        g->SetTolerance(v.tolerance, v.angle);
        g->SetResizable(1);
        g->SetActive(1);
        g->SetDragable(1);
        g->SetDraggingMode(dragMode);
        ApplyEdgeSettings(*g, v);
        break;
    }
    case 3: {
        auto* g = dynamic_cast<qRectangleGauge*>(shape);
        if (g == nullptr) return false;
        g->qPoint::SetCenter(v.cx, v.cy);
        g->SetSize(v.sizeX, v.sizeY);
        // The rectangle's tolerance takes no angle; the page's angle goes to the rectangle as a
        // whole in the next call.
        g->SetTolerance(v.tolerance);
        g->SetAngle(v.angle);
        g->SetResizable(1);
        g->SetActive(1);
        g->SetDragable(1);
        g->SetDraggingMode(dragMode);
        g->SetThickness(v.thickness);
        g->SetThreshold(v.threshold);
        g->SetMinAmplitude(v.minAmp);
        g->SetMinArea(v.minArea);
        // The rectangle's index is shown but has no setter: not applied.
        g->SetSamplingStep(static_cast<float>(v.step));
        g->SetTransitionChoice(v.choice);
        g->SetTransitionType(v.type);
        break;
    }
    default: return false;
    }
    // Redraws the gauge with its new settings but does not measure. A caller that needs new
    // results calls MeasureGauge afterwards, as NewGaugeClick does.
    source->Gauge_Paint->Refresh();
    return true;
}

void TGaugeForm::ReadGaugeSettings(int kind, int index)
{
    TImageForm* source = Source();
    const int slot = GaugeSlot(kind, index);
    // Without such a gauge the page keeps what it shows.
    if (source == nullptr || slot < 0 || source->Gauges[slot] == nullptr) return;
    const GaugeTab& tab = App().GSettingForm->Tab(kind);
    qShape* shape = source->Gauges[slot];
    switch (kind) {
    case 0:
        // The pointer casts in this switch give null for a gauge of another class, and the page
        // then stays unchanged.
        if (const auto* g = dynamic_cast<const qPointGauge*>(shape)) {
            ReadCentre(tab, *g);
            SetTextQuietly(tab.Angle, Degrees(g->GetToleranceAngle()));
            ReadTransition(tab, *g);
        }
        break;
    case 1:
        if (const auto* g = dynamic_cast<const qLineGauge*>(shape)) {
            ReadCentre(tab, *g);
            SetTextQuietly(tab.SizeX, Number(g->GetLength()));
            SetTextQuietly(tab.Angle, Degrees(g->GetAngle()));
            ReadTransition(tab, *g);
            // The step is read separately, because ReadTransition covers just the settings that
            // the point shares.
            SetTextQuietly(tab.Samplestep, Number(g->GetSamplingStep()));
        }
        break;
    case 2:
        if (const auto* g = dynamic_cast<const qCircleGauge*>(shape)) {
            ReadCentre(tab, *g);
            SetTextQuietly(tab.SizeX, Number(g->GetDiameter()));
            SetTextQuietly(tab.Angle, Degrees(g->GetAngle()));
            ReadTransition(tab, *g);
            SetTextQuietly(tab.Samplestep, Number(g->GetSamplingStep()));
        }
        break;
    case 3:
        if (const auto* g = dynamic_cast<const qRectangleGauge*>(shape)) {
            ReadCentre(tab, *g);
            SetTextQuietly(tab.SizeX, Number(g->GetSizeX()));
            SetTextQuietly(tab.SizeY, Number(g->GetSizeY()));
            SetTextQuietly(tab.Angle, Degrees(g->GetAngle()));
            // The rectangle's edge settings come from its own getters and not through
            // ReadTransition, and the sampling buttons are left alone.
            SetTextQuietly(tab.Thickness, QString::number(g->GetThickness()));
            SetTextQuietly(tab.Threshold, QString::number(g->GetThreshold()));
            SetTextQuietly(tab.MinAmp, QString::number(g->GetMinAmplitude()));
            SetTextQuietly(tab.MinArea, QString::number(g->GetMinArea()));
            // The transition index is kept per side; the left side's value stands for the whole
            // rectangle on the page.
            SetTextQuietly(tab.Indx, QString::number(g->GetSideSettings(qRectangleGauge::kLeft).GetTransitionIndex()));
            SetTextQuietly(tab.Samplestep, Number(g->GetSamplingStep()));
            SetComboQuietly(tab.Type, g->GetTransitionType());
            SetComboQuietly(tab.Choice, g->GetTransitionChoice());
        }
        break;
    default: break;
    }
}

void TGaugeForm::SelectGauge(int kind, int index)
{
    TImageForm* source = Source();
    const int slot = GaugeSlot(kind, index);
    if (source == nullptr || slot < 0 || source->Gauges[slot] == nullptr) return;
    qShape* gauge = source->Gauges[slot];
    // All gauges of the window are deselected first, whatever their kind, so that one gauge is
    // selected afterwards.
    for (qShape* other : source->Gauges)
        if (other != nullptr) other->SetSelected(0);
    gauge->SetSelected(1);
    ReadGaugeSettings(kind, index);
    // Measured anew at each selection, so the results shown next belong to the present picture and
    // not to an earlier one.
    MeasureGauge(kind, gauge, source->CommittedImage);
    WriteGaugeResults(kind, gauge);
    source->Gauge_Paint->Refresh();
}

// ------------------------------------------------------------- results

void TGaugeForm::WriteGaugePosition(int kind, qShape* gauge)
{
    // Writes just the geometry: centre, tolerance, angle and size. The edge fields keep their
    // contents, unlike in ReadGaugeSettings, which fills those as well.
    const GaugeTab& tab = App().GSettingForm->Tab(kind);
    switch (kind) {
    case 0:
        if (const auto* g = dynamic_cast<const qPointGauge*>(gauge)) {
            ReadCentre(tab, *g);
            SetTextQuietly(tab.Angle, Degrees(g->GetToleranceAngle()));
        }
        break;
    case 1:
        if (const auto* g = dynamic_cast<const qLineGauge*>(gauge)) {
            ReadCentre(tab, *g);
            SetTextQuietly(tab.Angle, Degrees(g->GetToleranceAngle()));
            SetTextQuietly(tab.SizeX, Number(g->GetLength()));
        }
        break;
    case 2:
        if (const auto* g = dynamic_cast<const qCircleGauge*>(gauge)) {
            ReadCentre(tab, *g);
            SetTextQuietly(tab.Angle, Degrees(g->GetToleranceAngle()));
            SetTextQuietly(tab.SizeX, Number(g->GetDiameter()));
        }
        break;
    case 3:
        if (const auto* g = dynamic_cast<const qRectangleGauge*>(gauge)) {
            ReadCentre(tab, *g);
            // The rectangle shows its own angle, while the three other kinds show the angle of
            // their tolerance here.
            SetTextQuietly(tab.Angle, Degrees(g->GetAngle()));
            SetTextQuietly(tab.SizeX, Number(g->GetSizeX()));
            SetTextQuietly(tab.SizeY, Number(g->GetSizeY()));
        }
        break;
    default: break;
    }
}

void TGaugeForm::WriteGaugeResults(int kind, qShape* gauge)
{
    switch (kind) {
    case 0:
        if (const auto* g = dynamic_cast<const qPointGauge*>(gauge)) {
            const unsigned n = g->GetNumMeasuredPoints();
            // The limit is applied while the number is still unsigned, so the cast to int cannot
            // overflow: 250000 points give 100000 rows, and 12 points give 12.
            const int rows = n > 100000u ? 100000 : static_cast<int>(n);
            // Fewer rows than before discard the cells beyond the end, and no points at all empty
            // the table, so no result of an earlier gauge remains.
            StringGrid->setRowCount(rows);
            for (int i = 0; i < rows; ++i) {
                const qPoint p = g->GetMeasuredPoint(static_cast<unsigned>(i));
                const QString texts[3] = {QString::number(i), Number(p.x), Number(p.y)};
                for (int c = 0; c < 3; ++c) {
                    // Rows that were already there have cells, which take the new text; rows just
                    // added have none, so item() gives null and a cell is created. The table owns
                    // the cells it is given.
                    if (QTableWidgetItem* cell = StringGrid->item(i, c))
                        cell->setText(texts[c]);
                    else
                        StringGrid->setItem(i, c, new QTableWidgetItem(texts[c]));
                }
            }
        }
        break;
    case 1:
        if (const auto* g = dynamic_cast<const qLineGauge*>(gauge)) {
            const qLine line = g->GetMeasuredLine();
            LineResult_CX->setText(Number(line.x));
            LineResult_CY->setText(Number(line.y));
            // The measured angle is in radians, like the angles set on the gauge, and is shown in
            // degrees as on the settings page.
            LineResult_Angle->setText(Degrees(line.angle));
        }
        break;
    case 2:
        if (const auto* g = dynamic_cast<const qCircleGauge*>(gauge)) {
            const qCircle circle = g->GetMeasuredCircle();
            CircleResult_CX->setText(Number(circle.x));
            CircleResult_CY->setText(Number(circle.y));
            // Shown as a diameter, the same measure that the page's SizeX field holds for a
            // circle, so the two can be compared directly.
            CircleResult_Diameter->setText(Number(circle.GetDiameter()));
        }
        break;
    case 3:
        if (const auto* g = dynamic_cast<const qRectangleGauge*>(gauge)) {
            if (g->GetFound() == 0) break;  // the texts keep the last rectangle found
            const qRectangle r = g->GetMeasuredRectangle();
            RectangleResult_CX->setText(Number(r.x));
            RectangleResult_CY->setText(Number(r.y));
            RectangleResult_SizeX->setText(Number(r.GetSizeX()));
            RectangleResult_SizeY->setText(Number(r.GetSizeY()));
            RectangleResult_Angle->setText(Degrees(r.angle));
        }
        break;
    default: break;
    }
}
