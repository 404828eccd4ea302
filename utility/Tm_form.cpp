/*
 * Runs template matching between three chosen windows and lists the matches. The chooser handlers
 * keep SourceIndex, TemplateIndex and DestIndex, with -2 for none, and ButtonRule enables the
 * matching and selection buttons from them. A matching or a selection goes through the source
 * window's TM, draws into the destination's WorkingImage and ends in Button_ShowListClick, which
 * refills the grid from SelectList. The matches belong to the source's TM and not to this window,
 * so a change of source has to reload the list. Handlers look their windows up again through
 * Window before using them, since a remembered slot may have none.
 */
#include "Tm_form.h"

#include "FileChooser.h"
#include "ImageChooser.h"
#include "Image_form.h"
#include "Main.h"
#include "MessageBoxSink.h"
#include "ResultGrid.h"
#include "TextFormat.h"
#include "ThumbnailBox.h"
#include "UtilityApp.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <limits>
#include <optional>

namespace {

// A typed position bound: read as a float and truncated, within the int range.
std::optional<int> ParsePositionBound(const QString& text)
{
    const std::optional<double> value = ParseFloatText(text);
    if (!value) return std::nullopt;
    // Truncation goes toward zero, so 12.9 becomes 12 and -3.7 becomes -3.
    const double whole = std::trunc(*value);
    // The test is written as a negated "inside", so NaN, which fails both comparisons, is refused
    // as well. It has to come before the cast, which is undefined for a value that int cannot
    // hold.
    if (!(whole >= std::numeric_limits<int>::min() && whole <= std::numeric_limits<int>::max())) {
        ShowNumberBox(text, QStringLiteral("is out of range (%1 to %2)")
                                .arg(std::numeric_limits<int>::min())
                                .arg(std::numeric_limits<int>::max()));
        return std::nullopt;
    }
    return static_cast<int>(whole);
}

}  // namespace

TTMForm::TTMForm(QWidget* parent) : ToolWindow(QStringLiteral("TMForm"), parent)
{
    // Matching property.
    auto* property = MakeGroup(this, "GroupBox_MatchingProperty", QStringLiteral("Matching Property"));
    auto* propertyGrid = new QGridLayout(property);
    Edit3 = MakeEdit(property, "Edit3", "80.0");
    Edit4 = MakeEdit(property, "Edit4", "100.0");
    Edit5 = MakeEdit(property, "Edit5", "0");
    propertyGrid->addWidget(Edit3, 0, 0);
    propertyGrid->addWidget(new QLabel(QStringLiteral("≦ Similarity (%) ≦"), property), 0, 1);
    propertyGrid->addWidget(Edit4, 0, 2);
    propertyGrid->addWidget(new QLabel(QStringLiteral("Matching count ≦"), property), 1, 0, 1, 2);
    propertyGrid->addWidget(Edit5, 1, 2);
    propertyGrid->addWidget(new QLabel(QStringLiteral("※Set \"0\" as unlimited."), property), 2, 0, 1, 2);
    Button_Matching = MakeButton(property, "Button_Matching", "Matching");
    // Disabled until ButtonRule finds a source, a template and a destination.
    Button_Matching->setEnabled(false);
    propertyGrid->addWidget(Button_Matching, 2, 2);
    // Left the matching and its list, right the choosers.
    auto* row = new QHBoxLayout();
    auto* left = new QVBoxLayout();
    row->addLayout(left, 1);
    Layout()->addLayout(row, 1);
    left->addWidget(property);

    // Selection.
    auto* select = MakeGroup(this, "GroupBox_Select", QStringLiteral("Select"));
    auto* selectGrid = new QGridLayout(select);
    Edit2 = MakeEdit(select, "Edit2", "0");
    ComboBox1 = new QComboBox(select);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->addItems({QStringLiteral("Select by Score"), QStringLiteral("Select by X"), QStringLiteral("Select by Y")});
    ComboBox1->setCurrentIndex(0);
    Edit1 = MakeEdit(select, "Edit1", "100");
    selectGrid->addWidget(Edit2, 0, 0);
    selectGrid->addWidget(new QLabel(QStringLiteral("≦"), select), 0, 1);
    selectGrid->addWidget(ComboBox1, 0, 2);
    selectGrid->addWidget(new QLabel(QStringLiteral("≦"), select), 0, 3);
    selectGrid->addWidget(Edit1, 0, 4);
    Button_Select = MakeButton(select, "Button_Select", "Select");
    Button_Select->setEnabled(false);
    Button_CleanSelect = MakeButton(select, "Button_CleanSelect", "Clear Select");
    selectGrid->addWidget(Button_Select, 1, 0, 1, 2);
    selectGrid->addWidget(Button_CleanSelect, 1, 2, 1, 3);
    left->addWidget(select);

    // The list: the grid scrolls itself.
    TMList_ScrollBox = new QFrame(this);
    TMList_ScrollBox->setObjectName(QStringLiteral("TMList_ScrollBox"));
    auto* listBox = new QVBoxLayout(TMList_ScrollBox);
    listBox->setContentsMargins(0, 0, 0, 0);
    StringGrid1 = new ResultGrid(QStringLiteral("StringGrid1"),
                                 {QString(), QStringLiteral("Score"), QStringLiteral("X"), QStringLiteral("Y")}, 64,
                                 TMList_ScrollBox);
    StringGrid1->setMinimumHeight(24 * 6);
    listBox->addWidget(StringGrid1);
    left->addWidget(TMList_ScrollBox, 1);
    auto* saves = new QHBoxLayout();
    Button_SaveSelectList = MakeButton(this, "Button_SaveSelectList", "Save Select List");
    Button_SaveAllList = MakeButton(this, "Button_SaveAllList", "Save All List");
    saves->addWidget(Button_SaveSelectList);
    saves->addWidget(Button_SaveAllList);
    left->addLayout(saves);

    // The choosers stay in the "Image Form Select" group, each with its thumbnail.
    Layout()->removeWidget(SelectGroup());
    // The base constructor placed this group in the outer layout. Taken out of there, it can stand
    // beside the list, and the choosers added below still land inside it, because AddChooser and
    // AddThumbnail append to the group's own layout.
    row->addWidget(SelectGroup(), 0, Qt::AlignTop);
    // The order of the three AddChooser calls matters. The base FormShow runs the handlers in this
    // order and gives the focus to the first chooser, so the source handler refills the template
    // chooser before the template's own handler reads it.
    ComboBox_Source = AddChooser(QStringLiteral(" Source Image Form"), QStringLiteral("ComboBox_Source"),
                                 [this](QObject* sender) { ComboBox_SourceChange(sender); });
    Image_Source = AddThumbnail(130, QStringLiteral("Image_Source"));
    ComboBox_Template = AddChooser(QStringLiteral("Template Image Form"), QStringLiteral("ComboBox_Template"),
                                   [this](QObject* sender) { ComboBox_TemplateChange(sender); });
    Image_Template = AddThumbnail(130, QStringLiteral("Image_Template"));
    ComboBox_Dest = AddChooser(QStringLiteral("Dest Image Form"), QStringLiteral("ComboBox_Dest"),
                               [this](QObject* sender) { ComboBox_DestChange(sender); });
    Image_Dest = AddThumbnail(130, QStringLiteral("Image_Dest"));
    resize(720, 620);

    StringGrid1->DrawCell = [this](QPainter& painter, const QRect& rect, int row, int column) {
        return StringGrid1DrawCell(painter, rect, row, column);
    };
    StringGrid1->ConnectHandlers(
        this, [this](int row, int column) { StringGrid1SelectCell(row, column); },
        [this](int column) { StringGrid1MouseDown(column); }, [this](int column) { StringGrid1MouseUp(column); });
    connect(Button_Matching, &QPushButton::clicked, this, [this] { Button_MatchingClick(); });
    connect(Button_Select, &QPushButton::clicked, this, [this] { Button_SelectClick(); });
    connect(Button_CleanSelect, &QPushButton::clicked, this, [this] { Button_CleanSelectClick(); });
    connect(Button_SaveSelectList, &QPushButton::clicked, this, [this] { Button_SaveSelectListClick(); });
    connect(Button_SaveAllList, &QPushButton::clicked, this, [this] { Button_SaveAllListClick(); });
}

// ------------------------------------------------------------- helpers

void TTMForm::ButtonRule()
{
    // Clearing and selecting also wait for all three windows, although their handlers themselves
    // need only the source.
    const bool all = SourceIndex != -2 && TemplateIndex != -2 && DestIndex != -2;
    for (QPushButton* b : {Button_Matching, Button_CleanSelect, Button_Select}) b->setEnabled(all);
}

void TTMForm::ShowDestination()
{
    if (TImageForm* dest = Window(DestIndex)) dest->ShowWorkingImage();
}

// ----------------------------------------------------------- show, close

void TTMForm::FormShow()
{
    // The indexes are reset before the base call because that call runs the chooser handlers,
    // which compare the chosen slot with them. From -2, a chosen window counts as new, so the
    // source handler loads the list and the destination handler raises the matching layer.
    SourceIndex = TemplateIndex = DestIndex = -2;
    ToolWindow::FormShow();
}

void TTMForm::FormClose()
{
    // The release needs DestIndex, so it comes before the reset. The choosers are emptied last: by
    // then the indexes hold -2, and the handlers find no former source or destination to deal
    // with.
    ReleaseWindow(DestIndex);
    SourceIndex = TemplateIndex = DestIndex = -2;
    HideLayerEverywhere(&TImageForm::TM_Paint);
    for (ImageChooser* chooser : Choosers()) {
        chooser->Choose(-1);
        chooser->CallHandler(this);
    }
}

// ------------------------------------------------------------- choosers

void TTMForm::ComboBox_SourceChange(QObject* sender)
{
    const int slot = ComboBox_Source->Slot();
    TImageForm* form = Window(slot);
    if (form == nullptr) {
        Image_Source->Clear();
        // Remembered before the index is overwritten, so that the list is emptied when a source is
        // lost and not on each call without one.
        const bool had = SourceIndex != -2;
        SourceIndex = -2;
        // No source: no matches of the window that was one (it may have closed).
        if (had || ComboBox_Source->WindowChanged()) ShowSourceList();
        ButtonRule();
        return;
    }
    // Compared before SourceIndex takes the new slot; afterwards the two would be equal. The
    // thumbnail is redrawn on each call, but the refill of the template chooser and the reload of
    // the list, which drops the highlight, happen only on a change.
    const bool changed = ComboBox_Source->WindowChanged() || SourceIndex != slot;
    SourceIndex = slot;
    Image_Source->Show(form->CommittedImage);
    if (changed) {
        // The template chooser never offers the source.
        App().MainForm->FillImageFormCombo(sender, ComboBox_Template, false, true, slot);
        // The list shows this source's matches, not the previous one's.
        ShowSourceList();
    }
    ButtonRule();
}

void TTMForm::ShowSourceList()
{
    // The highlighted row number belongs to the list that is about to be replaced, so it is
    // dropped first.
    SelectedRow = -1;
    if (Window(SourceIndex) != nullptr)
        Button_ShowListClick();
    else
        StringGrid1->Fill(0, [](int, int) { return QString(); });
    // The highlight is painted from SelectedRow by StringGrid1DrawCell, so taking it away needs a
    // repaint.
    StringGrid1->viewport()->update();
}

void TTMForm::ComboBox_TemplateChange(QObject*)
{
    const int slot = ComboBox_Template->Slot();
    TImageForm* form = Window(slot);
    if (form == nullptr) {
        Image_Template->Clear();
        TemplateIndex = -2;
        ButtonRule();
        return;
    }
    // No test for a change is needed here: only the thumbnail and the index depend on the
    // template. The matcher gets the template picture when Matching is pressed.
    TemplateIndex = slot;
    Image_Template->Show(form->CommittedImage);
    ButtonRule();
}

void TTMForm::ComboBox_DestChange(QObject*)
{
    const int slot = ComboBox_Dest->Slot();
    TImageForm* form = Window(slot);
    if (form == nullptr) {
        // The window that was the destination takes no more presses.
        if (TImageForm* old = Window(DestIndex)) {
            old->TM_Paint->SendToBack();
            old->TM_Paint->SetEnabled(false);
        }
        Image_Dest->Clear();
        DestIndex = -2;
        ButtonRule();
        return;
    }
    // The same window chosen again only gets a fresh thumbnail. Going on would release it, which
    // brings its ROI_Paint to the front and runs its update handler.
    if (!ComboBox_Dest->WindowChanged() && DestIndex == slot) {
        ShowOutput(Image_Dest, form);
        ButtonRule();
        return;
    }
    // The release comes before the new layer is raised. When a different window has taken the same
    // slot, both steps act on one window, and releasing it afterwards would put ROI_Paint in front
    // of TM_Paint.
    ReleaseWindow(DestIndex);
    DestIndex = slot;
    ShowOutput(Image_Dest, form);
    form->TM_Paint->SetEnabled(true);
    form->TM_Paint->SetVisible(true);
    form->TM_Paint->BringToFront();
    ButtonRule();
}

// ------------------------------------------------------------- matching

void TTMForm::Button_MatchingClick()
{
    TImageForm* source = Window(SourceIndex);
    TImageForm* templ = Window(TemplateIndex);
    TImageForm* dest = Window(DestIndex);
    if (source == nullptr || templ == nullptr || dest == nullptr) return;
    // Each parser shows its own box, so a failure just returns here. All three fields are read
    // before the matcher is touched, and a bad entry leaves its settings and matches as they were.
    const std::optional<double> minScore = ParseFloatInRange(Edit3->text(), 0.0, 100.0);
    if (!minScore) return;
    const std::optional<double> maxScore = ParseFloatInRange(Edit4->text(), 0.0, 100.0);
    if (!maxScore) return;
    const std::optional<int> maxCount = ParseIntInRange(Edit5->text(), 0, std::numeric_limits<int>::max());
    if (!maxCount) return;
    qCTM& matcher = source->TM;
    // The scores are handed over as percentages, as typed: "80.0" arrives as 80 and not as 0.8. A
    // count of 0 is let through and stands for no limit.
    matcher.SetProperty(static_cast<float>(*minScore), static_cast<float>(*maxScore), *maxCount);
    matcher.SetTemplateImage(templ->CommittedImage);
    // A failed matching (a template larger than the picture included)
    // changes neither the list nor the destination.
    if (matcher.DoTemplateMatching(source->CommittedImage) != 1) {
        ShowBox(QStringLiteral("Error"),
                QStringLiteral("Template matching failed (error %1).").arg(matcher.GetErrorCode()), kIconCritical);
        return;
    }
    // Reached only after a successful matching. The matches are drawn into the destination's
    // WorkingImage; the source's CommittedImage serves only as input.
    matcher.GetAllMatchingImage(dest->WorkingImage);
    dest->ShowToolResult();
    Button_ShowListClick();
}

void TTMForm::Button_ShowListClick()
{
    TImageForm* source = Window(SourceIndex);
    if (source == nullptr) return;
    const qCTM& matcher = source->TM;
    // A missing list or a negative count gives an empty grid, so the cell function below is not
    // asked for entries that do not exist.
    const int n = matcher.SelectList != nullptr ? std::max(matcher.SelectCount, 0) : 0;
    const MATCH_ENTRY* list = matcher.SelectList;
    StringGrid1->Fill(n, [list](int row, int column) -> QString {
        switch (column) {
        // Matches are numbered from 0 here, while SelectedRow counts from 1.
        case 0: return QString::number(row);
        case 1: return FormatFloat15(list[row].score);
        case 2: return QString::number(list[row].x);
        case 3: return QString::number(list[row].y);
        default: return QString();
        }
    });
}

void TTMForm::Button_SelectClick()
{
    TImageForm* source = Window(SourceIndex);
    if (source == nullptr) return;
    qCTM& matcher = source->TM;
    switch (ComboBox1->currentIndex()) {
    case 0: {
        // Edit1, on the right of the row, holds the upper bound and Edit2 the lower one; the
        // select calls take the upper bound first. Unlike the matching scores, these bounds are
        // not held to 0..100.
        const std::optional<double> upper = ParseFloatText(Edit1->text());
        if (!upper) return;
        const std::optional<double> lower = ParseFloatText(Edit2->text());
        if (!lower) return;
        matcher.SelectMatchByScore(*upper, *lower);
        break;
    }
    case 1:
    case 2: {
        // X and Y are whole pixels, so a typed fraction is cut off: "12.9" selects with 12. Both
        // bounds must be readable before the selection changes.
        const std::optional<int> upper = ParsePositionBound(Edit1->text());
        if (!upper) return;
        const std::optional<int> lower = ParsePositionBound(Edit2->text());
        if (!lower) return;
        if (ComboBox1->currentIndex() == 1)
            matcher.SelectMatchByX(*upper, *lower);
        else
            matcher.SelectMatchByY(*upper, *lower);
        break;
    }
    default: return;
    }
    // The destination is optional at this point: without one the selection is still made and
    // listed, only not drawn.
    if (TImageForm* dest = Window(DestIndex)) {
        matcher.GetSelectMatchingImage(dest->WorkingImage);
        dest->ShowToolResult();
    }
    Button_ShowListClick();
}

void TTMForm::Button_CleanSelectClick()
{
    if (TImageForm* source = Window(SourceIndex)) source->TM.ClearSelect();
}

void TTMForm::SaveList(bool selected)
{
    TImageForm* source = Window(SourceIndex);
    if (source == nullptr) return;
    QString path = App().FileChooser().SaveFileName(this, QStringLiteral("*.txt"), QStringLiteral("SelectList.txt"));
    // An empty path means that no file was chosen, and nothing is written.
    if (path.isEmpty()) return;
    // Only a name without a suffix is completed: "list" becomes "list.txt", while "list.csv" stays
    // as it is.
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".txt");
    // The encoded name is kept in a local variable because constData points into it and must stay
    // valid during the save call.
    const QByteArray name = QFile::encodeName(path);
    qCTM& matcher = source->TM;
    const int ok = selected ? matcher.SaveSelectMatchingList(name.constData()) : matcher.SaveAllMatchingList(name.constData());
    if (ok != 1)
        ShowBox(QStringLiteral("Error"),
                QStringLiteral("Cannot save %1 (error %2).").arg(path, QString::number(matcher.GetErrorCode())),
                kIconCritical);
}

void TTMForm::Button_SaveSelectListClick() { SaveList(true); }

void TTMForm::Button_SaveAllListClick() { SaveList(false); }

// ---------------------------------------------------------------- grid

bool TTMForm::StringGrid1DrawCell(QPainter& painter, const QRect& rect, int row, int column)
{
    // SelectedRow is the row plus 1, so the first row is highlighted at 1, and both the initial 0
    // and -1 mean none. The result tells whether the cell was painted here.
    if (SelectedRow < 1 || row + 1 != SelectedRow) return false;
    PaintHighlightedCell(painter, rect, StringGrid1->Text(row, column));
    return true;
}

void TTMForm::StringGrid1SelectCell(int row, int)
{
    TImageForm* dest = Window(DestIndex);
    if (Window(SourceIndex) == nullptr || dest == nullptr) return;
    // The row is highlighted before the position is read, so it stays marked even when the cells
    // hold no numbers.
    SelectedRow = row + 1;
    StringGrid1->viewport()->update();
    bool okX = false;
    bool okY = false;
    // The position is read back from the cell texts, so columns 2 and 3 must stay the X and Y that
    // Button_ShowListClick writes. An empty cell fails the conversion and ends the handler below.
    const int x = StringGrid1->Text(row, 2).toInt(&okX);
    const int y = StringGrid1->Text(row, 3).toInt(&okY);
    if (!okX || !okY) return;
    // The row click is passed on as a middle-button press on the destination's matching layer at
    // the position of the match.
    dest->TM_PaintMouseDown(Btn::Middle, Qt::NoModifier, x, y);
}

void TTMForm::StringGrid1MouseDown(int column)
{
    // The header shows the press itself; the sort waits for the release.
    if (column >= 1) StringGrid1->horizontalHeader()->viewport()->update();
}

void TTMForm::StringGrid1MouseUp(int column)
{
    // Column 0 only numbers the rows and cannot be sorted. The others map to sort keys 0 to 2:
    // Score 0, X 1, Y 2.
    if (column < 1 || column > 3) return;
    TImageForm* source = Window(SourceIndex);
    if (source == nullptr) return;
    source->TM.SortMatch(column - 1, SortAscending);
    // One flag serves all columns, so a click on Score followed by one on X sorts first
    // descending, then ascending. It flips only when a sort was made.
    SortAscending = 1 - SortAscending;
    Button_ShowListClick();
    // After the sort the same row may hold another match, so the highlight is removed and not
    // carried along.
    SelectedRow = -1;
    StringGrid1->viewport()->update();
}
