/*
 * Drives blob analysis between two image windows: the source window's Blob object analyses its
 * committed picture, and the show window displays the result picture and the blob boxes. Result
 * pictures travel through files: the Blob object saves one, and ShowResultImage loads it into the
 * show window. ListSet decides whether the list and the boxes read all blobs or the selected set,
 * and ListedRecords is the one place that resolves it, so ListSet must be set before FillBlobList
 * or a repaint. A slot of -2 means no window, and SelectedRow counts from 1 with -1 for none.
 */
#include "Blob_form.h"

#include "Bloblist.h"
#include "ImageChooser.h"
#include "Image_form.h"
#include "ResultGrid.h"
#include "TextFormat.h"
#include "ThumbnailBox.h"
#include "UtilityApp.h"
#include "qCBlob.h"

#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

// Both flags are static, so they outlive a form and are shared by every instance; the constructor
// resets them.
bool TBlobForm::AnalysisDone = false;
bool TBlobForm::ShowSelectedImage = false;

namespace {

QLabel* MakeLabel(QWidget* parent, const QString& text)
{
    return new QLabel(text, parent);
}

// The text of a whole number in the list. Numbers and sizes repeat from row
// to row and from fill to fill, so the texts of those below 65536 are made
// once and shared.
QString ListNumber(unsigned value)
{
    // A slot is filled the first time its number is asked for, and a null QString marks one not
    // made yet. Later calls return a copy that shares the same text data. The table has no lock,
    // so calls must stay on one thread.
    static std::vector<QString> texts(65536);
    if (value >= texts.size()) return QString::number(value);
    QString& text = texts[value];
    if (text.isNull()) text = QString::number(value);
    return text;
}

// The text of a feature value in the list. Box centres are always whole or
// half pixels, and so are many other centres: the texts of -1 (no grey
// centre) and of the halves from 0 to 9999.5 are made once and shared.
QString ListFloat(float value)
{
    static std::vector<QString> texts(20002);  // -1, then 0, 0.5, ... 9999.5
    const float twice = value * 2.0f;
    // Doubling turns halves into whole numbers, which floor then recognises. The last clause lets
    // -1 through but not -0.5, whose double of -1 has no slot. NaN fails the comparisons and is
    // formatted directly below.
    if (twice >= -2.0f && twice < 20000.0f && twice == std::floor(twice) && (twice >= 0.0f || twice == -2.0f)) {
        // Slot 0 is for -1, and the others are twice the value plus one: 0 goes to slot 1, 0.5 to
        // slot 2 and 9999.5 to slot 20000.
        QString& text = texts[static_cast<size_t>(twice < 0.0f ? 0 : static_cast<int>(twice) + 1)];
        if (text.isNull()) text = FormatFloat15(value);
        return text;
    }
    return FormatFloat15(value);
}

}  // namespace

// The order is significant: a name's position plus one is its feature code, which is also its
// column in the list and its place in the SelectFeature box. LimitHeight, at index 3, has code 4.
// Moving a name means changing BlobBasicCell and the codes passed to the Blob object as well.
const char* const kBlobFeatureNames[kBlobFeatureCount] = {
    "Area",           "LimitCenterX",     "LimitCenterY",   "LimitHeight",     "LimitWidth",
    "GravityCenterX", "GravityCenterY",   "CentroidCenterX", "CentroidCenterY", "SigmaX",
    "SigmaY",         "SigmaXY",          "SigmaXX",        "SigmaYY",         "PixelGrayAverage",
    "PixelGrayMin",   "PixelGrayMax",     "SumPixelGray",   "SumPixelGraySquare", "EllipseHeight",
    "EllipseWidth",   "EllipseAngle"};

// Column 0 is the row number, so column c takes name c - 1: three columns give No., Area and
// LimitCenterX. Zero or fewer columns give an empty list, and columns beyond the last feature get
// no header.
QStringList BlobListHeaders(int columns)
{
    QStringList headers;
    if (columns > 0) headers << QStringLiteral("No.");
    for (int c = 1; c < columns && c <= kBlobFeatureCount; ++c) headers << QString::fromLatin1(kBlobFeatureNames[c - 1]);
    return headers;
}

// The case numbers must match the headers, because BlobListSelectCell reads the box centre back
// from columns 2 and 3. Column 0 shows the row counted from 0, while SelectedRow counts from 1.
// Columns above 9 have no value here and come out empty.
QString BlobBasicCell(const _BLOBBASICFEATURE_TAG& b, int row, int column)
{
    switch (column) {
    case 0: return ListNumber(static_cast<unsigned>(row));
    case 1: return ListNumber(b.Area);
    case 2: return ListFloat(b.LimitCenterX);
    case 3: return ListFloat(b.LimitCenterY);
    case 4: return ListNumber(static_cast<unsigned>(b.LimitHeight));
    case 5: return ListNumber(static_cast<unsigned>(b.LimitWidth));
    case 6: return ListFloat(b.GravityCenterX);
    case 7: return ListFloat(b.GravityCenterY);
    case 8: return ListFloat(b.CentroidCenterX);
    case 9: return ListFloat(b.CentroidCenterY);
    default: return QString();
    }
}

TBlobForm::TBlobForm(QWidget* parent) : ToolWindow(QStringLiteral("Blob Analysis"), parent)
{
    AnalysisDone = false;
    ShowSelectedImage = false;

    ComboBox_Source = AddChooser(QStringLiteral(" Source Image Form"), QStringLiteral("ComboBox_Source"),
                                 [this](QObject* sender) { ComboBox_SourceChange(sender); });
    Image_Source = AddThumbnail(150, QStringLiteral("Image_Source"));
    ComboBox_Show = AddChooser(QStringLiteral("Show Image Form"), QStringLiteral("ComboBox_Show"),
                               [this](QObject* sender) { ComboBox_ShowChange(sender); });
    Image_Show = AddThumbnail(150, QStringLiteral("Image_Show"));

    // Page control: the choosers on the first page, the selection on the second.
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    auto* imagePage = new QWidget(PageControl1);
    imagePage->setObjectName(QStringLiteral("Tab_ImageSelect"));
    auto* imageColumn = new QVBoxLayout(imagePage);
    // The group holding the choosers leaves the form's main layout before it joins the first page,
    // since a widget should be managed by one layout at a time. Adding it to the page's layout
    // also makes the page its parent.
    Layout()->removeWidget(SelectGroup());
    imageColumn->addWidget(SelectGroup());
    imageColumn->addStretch(1);
    PageControl1->addTab(imagePage, QStringLiteral("Image Select/Analysis"));

    auto* selectPage = new QWidget(PageControl1);
    selectPage->setObjectName(QStringLiteral("Tab_BlobSelect"));
    auto* selectColumn = new QVBoxLayout(selectPage);
    auto* selectGroup = MakeGroup(selectPage, "GroupBox_SelectBlob", QStringLiteral("Select Blob"));
    auto* grid = new QGridLayout(selectGroup);
    auto* note = MakeLabel(selectGroup, QStringLiteral("※User can set the conditions to get particular blob."));
    note->setWordWrap(true);
    grid->addWidget(note, 0, 0, 1, 2);
    grid->addWidget(MakeLabel(selectGroup, QStringLiteral("Feature Type")), 1, 0);
    SelectFeature = new QComboBox(selectGroup);
    SelectFeature->setObjectName(QStringLiteral("SelectFeature"));
    for (const char* name : kBlobFeatureNames) SelectFeature->addItem(QString::fromLatin1(name));
    SelectFeature->setCurrentIndex(0);
    grid->addWidget(SelectFeature, 1, 1);
    grid->addWidget(MakeLabel(selectGroup, QStringLiteral("Select Type")), 2, 0);
    SelectOption = new QComboBox(selectGroup);
    SelectOption->setObjectName(QStringLiteral("SelectOption"));
    // SelectOptionChange turns the position into the mode by adding one, so these must stay in the
    // order of modes 1 to 4.
    SelectOption->addItems({QStringLiteral("Select_Greater_Or_Equal"), QStringLiteral("Select_Lesser_Or_Equal"),
                            QStringLiteral("Select_Range"), QStringLiteral("Select_Out_Of_Range")});
    SelectOption->setCurrentIndex(0);
    grid->addWidget(SelectOption, 2, 1);
    grid->addWidget(MakeLabel(selectGroup, QStringLiteral("Select Upper Bound")), 3, 0);
    SelectHighTH = new QLineEdit(QStringLiteral("0"), selectGroup);
    SelectHighTH->setObjectName(QStringLiteral("SelectHighTH"));
    grid->addWidget(SelectHighTH, 3, 1);
    grid->addWidget(MakeLabel(selectGroup, QStringLiteral("Select Lower Bound")), 4, 0);
    SelectLowTH = new QLineEdit(QStringLiteral("0"), selectGroup);
    SelectLowTH->setObjectName(QStringLiteral("SelectLowTH"));
    grid->addWidget(SelectLowTH, 4, 1);
    SelectBlobs = MakeButton(selectGroup, "SelectBlobs", "SelectBlobs");
    CleanSelectBlob = MakeButton(selectGroup, "CleanSelectBlob", "CleanSelectBlob");
    grid->addWidget(SelectBlobs, 5, 0);
    grid->addWidget(CleanSelectBlob, 5, 1);
    selectColumn->addWidget(selectGroup);
    selectColumn->addStretch(1);
    PageControl1->addTab(selectPage, QStringLiteral("Blob Select"));
    Layout()->addWidget(PageControl1);

    auto* analysisGroup = MakeGroup(this, "GroupBox_Analysis", QStringLiteral("Analysis"));
    auto* analysisRow = new QHBoxLayout(analysisGroup);
    analysisRow->addWidget(MakeLabel(analysisGroup, QStringLiteral("Analysis Type")));
    Analysis = new QComboBox(analysisGroup);
    Analysis->setObjectName(QStringLiteral("Analysis"));
    // The position plus one is the class code passed to DoBlobAnalysis, so Black Class is 1 and
    // High Class is 6.
    Analysis->addItems({QStringLiteral("Black Class"), QStringLiteral("White Class"),
                        QStringLiteral("Black and White Class"), QStringLiteral("Low Class"),
                        QStringLiteral("Mid Class"), QStringLiteral("High Class")});
    // Nothing picked yet: the box shows its text and the analysis is black.
    Analysis->setPlaceholderText(QStringLiteral("Black_Class"));
    Analysis->setCurrentIndex(-1);
    analysisRow->addWidget(Analysis, 1);
    Button_BlobA = MakeButton(analysisGroup, "Button_BlobA", "Blob Analysis");
    // Stays disabled until both a source and a show window are chosen; see ButtonRule.
    Button_BlobA->setEnabled(false);
    analysisRow->addWidget(Button_BlobA);
    Layout()->addWidget(analysisGroup);

    Memo_Blob = new QTextEdit(this);
    Memo_Blob->setObjectName(QStringLiteral("Memo_Blob"));
    Memo_Blob->setReadOnly(true);
    Memo_Blob->setMinimumHeight(100);
    Layout()->addWidget(Memo_Blob, 1);
    auto* buttons = new QHBoxLayout();
    BitBtn1 = new QToolButton(this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogResetButton));
    buttons->addWidget(BitBtn1);
    buttons->addStretch(1);
    Button_ShowList = new QToolButton(this);
    Button_ShowList->setObjectName(QStringLiteral("Button_ShowList"));
    Button_ShowList->setToolTip(QStringLiteral("Show Blob List"));
    Button_ShowList->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    Button_ShowList->setEnabled(false);
    buttons->addWidget(Button_ShowList);
    auto* showResult = MakeLabel(this, QStringLiteral("Show Result"));
    showResult->setObjectName(QStringLiteral("Label_ShowResult"));
    buttons->addWidget(showResult);
    Layout()->addLayout(buttons);
    resize(380, 720);

    // The signals are connected last, so filling the boxes and setting their indices above runs
    // none of these handlers on a half-built form.
    connect(Analysis, &QComboBox::currentIndexChanged, this, [this](int) { AnalysisChange(); });
    connect(SelectOption, &QComboBox::currentIndexChanged, this, [this](int) { SelectOptionChange(); });
    connect(SelectFeature, &QComboBox::currentIndexChanged, this, [this](int) { SelectFeatureChange(); });
    connect(Button_BlobA, &QPushButton::clicked, this, [this] { Button_BlobAClick(); });
    connect(SelectBlobs, &QPushButton::clicked, this, [this] { SelectBlobsClick(); });
    connect(CleanSelectBlob, &QPushButton::clicked, this, [this] { CleanSelectBlobClick(); });
    connect(Button_ShowList, &QToolButton::clicked, this, [this] { Button_ShowListClick(); });
    connect(BitBtn1, &QToolButton::clicked, this, [this] { BitBtn1Click(); });
}

// ------------------------------------------------------------- helpers

void TBlobForm::ListedRecords(const _BLOBANALYSIS_TAG*& record, const _BLOBBASICFEATURE_TAG*& basic) const
{
    // The two pointers come back both set or both null, so callers need to test just one. They
    // point at data obtained from the source's Blob object and are not freed here; fetch them
    // again after an analysis, selection, sort or clean instead of keeping them.
    record = nullptr;
    basic = nullptr;
    TImageForm* source = Window(SourceIndex);
    if (source == nullptr) return;
    if (ListSet == Select) {
        record = source->Blob.GetSelectBlobParameter();
        basic = source->Blob.GetSelectBlobBasicFeature();
    } else {
        record = source->Blob.GetBlobParameter();
        basic = source->Blob.GetBlobBasicFeature();
    }
    if (record == nullptr || basic == nullptr) {
        record = nullptr;
        basic = nullptr;
    }
}

void TBlobForm::AddMemoLine(const QString& text, bool red)
{
    // A separate cursor writes at the end of the document without moving the operator's own cursor
    // or selection.
    QTextCursor cursor(Memo_Blob->document());
    cursor.movePosition(QTextCursor::End);
    // The first line goes into the block an empty document already has; inserting another would
    // leave a blank line on top.
    if (!Memo_Blob->document()->isEmpty()) cursor.insertBlock();
    QTextCharFormat format;
    // Black is set explicitly too, so that a line following a red one does not take over its
    // colour.
    format.setForeground(red ? QColor(255, 0, 0) : QColor(0, 0, 0));
    cursor.insertText(text, format);
}

// Slots equal to -2 stand for no choice; one missing window is enough to disable the button.
void TBlobForm::ButtonRule() { Button_BlobA->setEnabled(SourceIndex != -2 && ShowIndex != -2); }

void TBlobForm::ShowListWindow()
{
    TBlobListForm* list = App().BlobListForm;
    if (list == nullptr) return;
    // The list is raised as well as shown, because it may already be open behind another window.
    list->show();
    list->FormShow();
    list->raise();
}

// ----------------------------------------------------------- show, close

void TBlobForm::FormShow()
{
    // The slots are emptied before the base class call; doing it afterwards would discard any
    // window chosen during that call.
    SourceIndex = -2;
    ShowIndex = -2;
    ToolWindow::FormShow();
    // Code 1 and mode 1 are the first entries of their boxes, Area and Select_Greater_Or_Equal.
    // SortOrder 1 makes the first sort ascending.
    SelectFeatureCode = 1;
    SortOrder = 1;
    SelectMode = 1;
    AnalysisClass = 1;
    SelectImageFile.clear();
    BlobImageFile.clear();
    SelectedRow = -1;
    // The boxes show what the fields now say.
    for (QComboBox* box : {SelectFeature, SelectOption}) {
        // The fields are already set, so the change handlers are kept quiet while the boxes catch
        // up.
        const QSignalBlocker blocker(box);
        box->setCurrentIndex(0);
    }
    const QSignalBlocker blocker(Analysis);
    // Index -1 brings back the placeholder text, which agrees with AnalysisClass 1, the black
    // class.
    Analysis->setCurrentIndex(-1);
}

void TBlobForm::FormClose()
{
    // The windows are looked up through the slots, so their layers must be restored before the
    // slots are reset below.
    for (int slot : {SourceIndex, ShowIndex})
        if (TImageForm* form = Window(slot)) form->RestoreRoiLayer();
    SourceIndex = -2;
    ShowIndex = -2;
    SelectedRow = -1;
    if (App().BlobListForm != nullptr) App().BlobListForm->hide();
    HideLayerEverywhere(&TImageForm::Blob_Paint);
    // The next showing starts without choices, and refills meanwhile choose nothing.
    for (ImageChooser* chooser : Choosers()) {
        // The handler is run by hand with this form as sender, not the box, so it goes through the
        // same path as a refill and updates the thumbnail and slot to match the empty choice.
        chooser->Choose(-1);
        chooser->CallHandler(this);
    }
}

// ------------------------------------------------------------- choosers

void TBlobForm::ComboBox_SourceChange(QObject* sender)
{
    // The operator's choice, and a refill after which the chooser names
    // another window or none (the source window closed, say), drop the
    // results of the window that was the source.
    if (sender == ComboBox_Source->Box() || ComboBox_Source->WindowChanged()) {
        // AnalysisDone is cleared first, which stops ShowResultImage from loading the former
        // source's picture while the new window is being set up.
        AnalysisDone = false;
        Button_ShowList->setEnabled(false);
        if (TBlobListForm* list = App().BlobListForm) {
            list->hide();
            list->BlobList->Fill(0, [](int, int) { return QString(); });
        }
        SelectedRow = -1;
        Button_BlobA->setEnabled(false);
        // The boxes are drawn on the show window's layer, so that window is the one to repaint,
        // not the source.
        if (TImageForm* show = Window(ShowIndex)) show->Blob_Paint->Refresh();
    }
    const int slot = ComboBox_Source->Slot();
    TImageForm* form = Window(slot);
    if (form == nullptr) {
        Image_Source->Clear();
        SourceIndex = -2;
        Button_BlobA->setEnabled(false);
        return;
    }
    SourceIndex = slot;
    // The thumbnail shows the committed picture, which is also the one Button_BlobAClick analyses.
    Image_Source->Show(form->CommittedImage);
    ButtonRule();
}

void TBlobForm::ComboBox_ShowChange(QObject*)
{
    const int slot = ComboBox_Show->Slot();
    TImageForm* form = Window(slot);
    if (form == nullptr) {
        Image_Show->Clear();
        ShowIndex = -2;
        Button_BlobA->setEnabled(false);
        return;
    }
    if (!ComboBox_Show->WindowChanged() && ShowIndex == slot) {
        // A refill that kept the window: nothing is committed or reloaded.
        ShowOutput(Image_Show, form);
        ButtonRule();
        return;
    }
    // The former window must be released while ShowIndex still names it.
    ReleaseWindow(ShowIndex);
    ShowIndex = slot;
    ShowOutput(Image_Show, form);
    // Hiding the layer everywhere first leaves the newly chosen window as the one that shows blob
    // boxes.
    HideLayerEverywhere(&TImageForm::Blob_Paint);
    form->Blob_Paint->BringToFront();
    form->Blob_Paint->SetEnabled(true);
    form->Blob_Paint->SetVisible(true);
    form->Blob_Paint->Refresh();
    if (SourceIndex != -2 && ShowIndex != -2) {
        Button_BlobA->setEnabled(true);
        // A newly chosen window starts with the picture of all blobs. ShowResultImage does nothing
        // if no analysis has succeeded yet.
        ShowSelectedImage = false;
        ShowResultImage();
    } else {
        Button_BlobA->setEnabled(false);
    }
}

// Index -1, set when the form is shown, leaves the class as it was. White Class at index 1 becomes
// class 2.
void TBlobForm::AnalysisChange()
{
    if (Analysis->currentIndex() >= 0) AnalysisClass = Analysis->currentIndex() + 1;
}

// Modes run from 1 in the order of the box, so Select_Range at index 2 is mode 3.
void TBlobForm::SelectOptionChange()
{
    if (SelectOption->currentIndex() >= 0) SelectMode = SelectOption->currentIndex() + 1;
}

// The code equals the list column of the same feature, so the box and a click on a header name a
// feature by the same number.
void TBlobForm::SelectFeatureChange()
{
    if (SelectFeature->currentIndex() >= 0) SelectFeatureCode = SelectFeature->currentIndex() + 1;
}

// ------------------------------------------------------------- analysis

void TBlobForm::Button_BlobAClick()
{
    TImageForm* source = Window(SourceIndex);
    if (source == nullptr) return;
    const int ok = source->Blob.DoBlobAnalysis(source->CommittedImage, static_cast<unsigned char>(AnalysisClass));
    // This flag gates ShowResultImage, so after a failed run the show window keeps the picture it
    // had.
    AnalysisDone = ok != 0;
    Memo_Blob->clear();
    if (AnalysisDone) {
        AddMemoLine(QStringLiteral("Blob Analysis success!"));
        Button_ShowList->setEnabled(true);
    } else {
        AddMemoLine(QStringLiteral("Blob Analysis failed!"), true);
        // No list or boxes from an earlier analysis stay behind.
        source->Blob.CleanBuffer();
    }
    BlobImageFile = App().ResultPicturePath(QStringLiteral("Blob.bmp"));
    // An empty path skips the save and counts as not saved. The save is also tried after a failed
    // analysis, but its failure is reported only when the analysis succeeded, as the memo already
    // says the analysis failed.
    const bool saved =
        !BlobImageFile.isEmpty() && source->Blob.SaveBlobImage(QFile::encodeName(BlobImageFile).toStdString()) == 1;
    // The list and boxes go back to the full set of blobs; this has to precede FillBlobList, which
    // reads through ListSet.
    ListSet = UnSelect;
    AddMemoLine(QStringLiteral("Run Time: %1 ms").arg(QString::number(source->Blob.GetBlobAnalysisTime(), 'f', 6)));
    if (!saved) {
        if (AnalysisDone) AddMemoLine(QStringLiteral("Failed to create Blob Image!"), true);
        // An empty path makes ShowResultImage return early, so an older file of the same name is
        // not shown as this result.
        BlobImageFile.clear();
    }
    FillBlobList();
    // Selects BlobImageFile over SelectImageFile, so it must come before ShowResultImage.
    ShowSelectedImage = false;
    ShowResultImage();
    if (TImageForm* show = Window(ShowIndex)) show->Blob_Paint->Refresh();
    ShowListWindow();
}

// Loads the saved picture that ShowSelectedImage points to into the show window's working image.
// Without a successful analysis, a show window or a path it returns quietly; a failed load is
// reported in the memo and skips ShowToolResult.
void TBlobForm::ShowResultImage()
{
    if (!AnalysisDone) return;
    TImageForm* show = Window(ShowIndex);
    if (show == nullptr) return;
    const QString path = ShowSelectedImage ? SelectImageFile : BlobImageFile;
    if (path.isEmpty()) return;
    if (show->WorkingImage->Load(QFile::encodeName(path).constData()) != 1) {
        AddMemoLine(QStringLiteral("Failed to load Result Image!"), true);
        return;
    }
    show->ShowToolResult();
}

void TBlobForm::FillBlobList()
{
    TBlobListForm* list = App().BlobListForm;
    if (list == nullptr) return;
    ResultGrid* grid = list->BlobList;
    const _BLOBANALYSIS_TAG* record = nullptr;
    const _BLOBBASICFEATURE_TAG* basic = nullptr;
    ListedRecords(record, basic);
    // No record gives zero rows, which empties the grid, so a null basic is not indexed.
    const int rows = record != nullptr ? record->BlobCount : 0;
    // The column of a feature is its feature code.
    grid->Fill(rows, [basic](int row, int column) { return BlobBasicCell(basic[row], row, column); });
}

// The basic array must hold at least record.BlobCount entries. The painter's pen and antialiasing
// setting are left changed for the caller.
void PaintBlobBoxes(QPainter& painter, const _BLOBANALYSIS_TAG& record, const _BLOBBASICFEATURE_TAG* basic,
                    int selectedRow)
{
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QPen yellow(QColor(255, 255, 0), 1, Qt::DotLine);
    const QPen red(QColor(255, 0, 0), 1, Qt::SolidLine);
    for (int i = 0; i < record.BlobCount; ++i) {
        const _BLOBBASICFEATURE_TAG& b = basic[i];
        // A centre that is infinite or not a number has no pixel, and converting it to int would
        // be undefined.
        if (!std::isfinite(b.LimitCenterX) || !std::isfinite(b.LimitCenterY)) continue;
        // Half sizes in whole pixels, then the corners truncated.
        const int w = b.LimitWidth / 2;
        const int h = b.LimitHeight / 2;
        // A centre of 12 and a width of 5 give w = 2 and edges 10 and 14. A centre of 10.5 and a
        // width of 6 give w = 3, so 7.5 and 13.5 are cut to 7 and 13.
        const double x1 = std::trunc(static_cast<double>(b.LimitCenterX - static_cast<float>(w)));
        const double x2 = std::trunc(static_cast<double>(b.LimitCenterX + static_cast<float>(w)));
        const double y1 = std::trunc(static_cast<double>(b.LimitCenterY - static_cast<float>(h)));
        const double y2 = std::trunc(static_cast<double>(b.LimitCenterY + static_cast<float>(h)));
        // Corners beyond a million pixels are skipped, which keeps the conversions to int below
        // within range.
        if (std::fabs(x1) > 1e6 || std::fabs(x2) > 1e6 || std::fabs(y1) > 1e6 || std::fabs(y2) > 1e6) continue;
        // Blobs are numbered from 1 here, as the list rows are.
        painter.setPen(selectedRow == i + 1 ? red : yellow);
        const QPoint a(static_cast<int>(x1), static_cast<int>(y1));
        const QPoint bR(static_cast<int>(x2), static_cast<int>(y1));
        const QPoint c(static_cast<int>(x2), static_cast<int>(y2));
        const QPoint d(static_cast<int>(x1), static_cast<int>(y2));
        painter.drawLine(a, bR);
        painter.drawLine(bR, c);
        painter.drawLine(c, d);
        painter.drawLine(d, a);
    }
}

void TBlobForm::DrawBlobBoxes(QPainter& painter)
{
    if (SourceIndex == -2 || ShowIndex == -2) return;
    const _BLOBANALYSIS_TAG* record = nullptr;
    const _BLOBBASICFEATURE_TAG* basic = nullptr;
    ListedRecords(record, basic);
    // Testing record is enough, since ListedRecords clears both pointers together.
    if (record == nullptr) return;
    PaintBlobBoxes(painter, *record, basic, SelectedRow);
}

// ----------------------------------------------------- select and clean

void TBlobForm::SelectBlobsClick()
{
    TImageForm* source = Window(SourceIndex);
    if (source == nullptr || Window(ShowIndex) == nullptr) return;
    // Both bounds are parsed before anything is changed, so text that is not a whole number leaves
    // the list, memo and picture as they were. Both must parse even for the one-sided modes.
    const std::optional<int> low = ParseIntText(SelectLowTH->text());
    if (!low) return;
    const std::optional<int> high = ParseIntText(SelectHighTH->text());
    if (!high) return;
    ListSet = Select;
    SelectImageFile = App().ResultPicturePath(QStringLiteral("selectblob.bmp"));
    // Keeping nothing is a success too: the list is then empty.
    const int ok = source->Blob.SelectBlobUsingFeature(SelectFeatureCode, SelectMode, *low, *high);
    Memo_Blob->clear();
    if (ok != 0)
        AddMemoLine(QStringLiteral("Blob Select success!"));
    else
        AddMemoLine(QStringLiteral("Blob Select failed!"), true);
    // A failed save clears the path, so ShowResultImage loads nothing and the show window keeps
    // its present picture.
    if (SelectImageFile.isEmpty() ||
        source->Blob.SaveSelectBlobImage(QFile::encodeName(SelectImageFile).toStdString()) != 1) {
        AddMemoLine(QStringLiteral("Failed to create Selected Image!"), true);
        SelectImageFile.clear();
    }
    ListSet = Select;
    // The row number belonged to the former list and could mark a different blob in the new one.
    SelectedRow = -1;
    ShowSelectedImage = true;
    ShowResultImage();
    if (TImageForm* show = Window(ShowIndex)) show->Blob_Paint->Refresh();
    FillBlobList();
}

void TBlobForm::CleanSelectBlobClick()
{
    TImageForm* source = Window(SourceIndex);
    TImageForm* show = Window(ShowIndex);
    if (source == nullptr || show == nullptr) return;
    // The selected set is emptied and ListSet switched together, so the list and boxes return to
    // all blobs of the last analysis without running it again.
    source->Blob.CleanSelectBuffer();
    ListSet = UnSelect;
    // The picture of all blobs is still there to show.
    SelectImageFile.clear();
    SelectedRow = -1;
    ShowSelectedImage = false;
    ShowResultImage();
    show->Blob_Paint->Refresh();
    FillBlobList();
}

void TBlobForm::Button_ShowListClick() { ShowListWindow(); }

void TBlobForm::BitBtn1Click() { Memo_Blob->clear(); }

// ---------------------------------------------------------- list grid

bool TBlobForm::BlobListDrawCell(QPainter& painter, const QRect& rect, int row, int column)
{
    // Returns false for cells this form does not paint. SelectedRow counts from 1, so with
    // SelectedRow at 5 the cells of grid row 4 are highlighted.
    if (SelectedRow < 1 || row + 1 != SelectedRow) return false;
    const TBlobListForm* list = App().BlobListForm;
    PaintHighlightedCell(painter, rect, list != nullptr ? list->BlobList->Text(row, column) : QString());
    return true;
}

void TBlobForm::BlobListSelectCell(int row, int)
{
    if (SourceIndex == -2 || ShowIndex == -2) return;
    TImageForm* show = Window(ShowIndex);
    const TBlobListForm* list = App().BlobListForm;
    if (show == nullptr || list == nullptr) return;
    // Columns 2 and 3 hold LimitCenterX and LimitCenterY, the centre of the blob's box. An empty
    // text means the row has no blob.
    const QString centreX = list->BlobList->Text(row, 2);
    if (centreX.isEmpty()) return;
    const std::optional<int> x = CellPixel(centreX);
    const std::optional<int> y = CellPixel(list->BlobList->Text(row, 3));
    if (!x || !y) return;
    // The row is stored only once both coordinates are valid, and before the press is passed on,
    // so that a repaint caused by the press already draws this box in red.
    SelectedRow = row + 1;
    // Choosing a row is handed to the show window as a middle-button press at the blob's centre.
    show->Blob_PaintMouseDown(Btn::Middle, Qt::NoModifier, *x, *y);
}

void TBlobForm::BlobListMouseDown(int column)
{
    // The header shows the press itself; the sort waits for the release.
    const TBlobListForm* list = App().BlobListForm;
    if (list != nullptr && column >= 1) list->BlobList->horizontalHeader()->viewport()->update();
}

void TBlobForm::BlobListMouseUp(int column)
{
    const TBlobListForm* list = App().BlobListForm;
    // Column 0 is the row number and not a feature, so it cannot be sorted by.
    if (list == nullptr || column < 1 || column >= list->BlobList->columnCount()) return;
    TImageForm* source = Window(SourceIndex);
    TImageForm* show = Window(ShowIndex);
    if (source == nullptr || show == nullptr) return;
    // The sorted blobs are listed from the selected set, so FillBlobList below must read that one.
    ListSet = Select;
    const int ok = source->Blob.SortBlobUsingFeature(column, SortOrder);
    const QTableWidgetItem* header = list->BlobList->horizontalHeaderItem(column);
    const QString name = header != nullptr ? header->text() : QString();
    if (ok != 0) {
        // The text is chosen before SortOrder moves on, so it names the order just used.
        const char* order = SortOrder == 1 ? " with Ascending order." : SortOrder == 2 ? " with Descending order."
                                                                                        : " with Default order.";
        AddMemoLine(QStringLiteral("Sorting by ") + name + QString::fromLatin1(order));
    } else {
        AddMemoLine(QStringLiteral("Sorting failed!"));
    }
    // The order goes 1, 3, 2 and back to 1: (1 + 1) % 3 + 1 = 3, (3 + 1) % 3 + 1 = 2, (2 + 1) % 3
    // + 1 = 1. Successive clicks thus give ascending, default, descending. The step is shared by
    // all columns and is taken after a failed sort too.
    SortOrder = (SortOrder + 1) % 3 + 1;
    FillBlobList();
    // Rows have moved, so the old number may now stand for another blob; it is dropped before the
    // boxes are redrawn.
    SelectedRow = -1;
    show->Blob_Paint->Refresh();
}
