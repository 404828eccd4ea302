/*
 * Implements the OCR tool window, which finds characters as blobs in a chosen image window and
 * recognises them against a learned database. The blob results (OcrBlob) and the recognition
 * engine (OCR) belong to the source image window; this window keeps its slot in SourceIndex, with
 * -2 for none, and looks the window up again in its handlers because it may have closed. The usual
 * path is: choose a source, learn a database, analyse, optionally select, merge or sort blobs,
 * then recognise. ListSet says whether the list, the boxes and the recognition use the full blob
 * set or the selected one. Analysis and recognition read CommittedImage, while result pictures are
 * loaded into WorkingImage, so showing a result does not alter the next input.
 */
#include "Ocr_form.h"

#include "Blob_form.h"
#include "FileChooser.h"
#include "ImageChooser.h"
#include "Image_form.h"
#include "MessageBoxSink.h"
#include "ResultGrid.h"
#include "TextFormat.h"
#include "ThumbnailBox.h"
#include "UtilityApp.h"
#include "qCBlob.h"
#include "qCOCR.h"

#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <optional>
#include <string>

// The database folder the window starts with, a setting of the build.
#ifndef VEYRA_OCR_DB_DEFAULT
#define VEYRA_OCR_DB_DEFAULT ""
#endif

// One flag for the class, not one per source window: it holds the outcome of the last analysis,
// and ShowBlobClick loads no picture while it is false.
bool TOCRForm::OcrAnalysisDone = false;

namespace {

// The list's columns: "No.", then every feature at the column of its code.
constexpr int kAllColumns = 1 + kBlobFeatureCount;

// The count form of the result label, so 5 gives "OCR Result：5 words."; ShowSourceResults uses the
// bare prefix instead, to tell "nothing recognised yet" from a count of 0.
QString ResultLabel(unsigned count) { return QStringLiteral("OCR Result：%1 words.").arg(count); }

// Picture paths go to the blob engine in the platform's file-name encoding, the same one
// ShowBlobClick uses when it loads the files back. Saving and loading must keep agreeing on this,
// or names outside ASCII may not be found again.
std::string FileArgument(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

// On a cancelled dialog the path is dropped as well, so a caller that gets false also gets an
// empty path, whatever the chooser returned.
std::pair<bool, QString> SelectDatabaseFolder(QWidget* parent)
{
    const std::pair<bool, QString> answer = App().FileChooser().FolderName(parent, QStringLiteral("選擇資料夾"));
    if (!answer.first) return {false, QString()};
    return answer;
}

// Builds the controls first and connects them last, so setting initial texts and checks here runs
// none of the handlers below.
TOCRForm::TOCRForm(QWidget* parent) : ToolWindow(QStringLiteral("Optical Character Recognition"), parent)
{
    OcrAnalysisDone = false;

    ComboBox_Source = AddChooser(QStringLiteral(" Source Image Form"), QStringLiteral("ComboBox_Source"),
                                 [this](QObject* sender) { ComboBox_SourceChange(sender); });
    Image_Source = AddThumbnail(150, QStringLiteral("Image_Source"));

    // Left column: the chooser, the database and the analysis; right: the
    // list and the recognition.
    auto* row = new QHBoxLayout();
    auto* left = new QVBoxLayout();
    auto* right = new QVBoxLayout();
    row->addLayout(left);
    row->addLayout(right, 1);
    // The chooser group is taken out of the window's own layout before it joins the left column,
    // because a widget may sit in one layout at a time.
    Layout()->removeWidget(SelectGroup());
    left->addWidget(SelectGroup());
    Layout()->addLayout(row, 1);

    // Database.
    GroupBox_Database = MakeGroup(this, "GroupBox_Database", QStringLiteral("Database Select"));
    auto* database = new QGridLayout(GroupBox_Database);
    Button_LearnDB = MakeButton(GroupBox_Database, "Button_LearnDB", "Learning DataBase");
    database->addWidget(Button_LearnDB, 0, 0, 1, 3);
    auto* pathLabel = new QLabel(QStringLiteral("Path"), GroupBox_Database);
    pathLabel->setObjectName(QStringLiteral("Label_Path"));
    database->addWidget(pathLabel, 1, 0);
    // Decoded as UTF-8, which matches the way Button_LearnDBClick encodes the text again before it
    // hands the folder to the engine.
    DBpath = new QLineEdit(QString::fromUtf8(VEYRA_OCR_DB_DEFAULT), GroupBox_Database);
    DBpath->setObjectName(QStringLiteral("DBpath"));
    database->addWidget(DBpath, 1, 1);
    SpeedButton1 = new QToolButton(GroupBox_Database);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    database->addWidget(SpeedButton1, 1, 2);
    Label4 = new QLabel(QStringLiteral("Database learning status"), GroupBox_Database);
    Label4->setObjectName(QStringLiteral("Label4"));
    database->addWidget(Label4, 2, 0, 1, 3);
    Button_CleanDB = MakeButton(GroupBox_Database, "Button_CleanDB", "Clean Database");
    Button_CleanOCR = MakeButton(GroupBox_Database, "Button_CleanOCR", "Clean OCR");
    auto* cleans = new QHBoxLayout();
    cleans->addWidget(Button_CleanDB);
    cleans->addWidget(Button_CleanOCR);
    database->addLayout(cleans, 3, 0, 1, 3);
    left->addWidget(GroupBox_Database);

    // Blob analysis, selection and merge.
    GroupBox_BlobAnalysis = MakeGroup(this, "GroupBox_BlobAnalysis", QStringLiteral("Blob Analysis"));
    auto* analysis = new QVBoxLayout(GroupBox_BlobAnalysis);
    Button_BlobA = MakeButton(GroupBox_BlobAnalysis, "Button_BlobA", "Blob Analysis");
    // Stays disabled until ComboBox_SourceChange finds an open source window; the other buttons
    // stay enabled and rely on the null check at the start of their handlers.
    Button_BlobA->setEnabled(false);
    analysis->addWidget(Button_BlobA);
    GroupBox_CharType = MakeGroup(GroupBox_BlobAnalysis, "GroupBox_CharType", QStringLiteral("黑字或白字"));
    auto* charType = new QHBoxLayout(GroupBox_CharType);
    BlackChar = new QRadioButton(QStringLiteral("黑字"), GroupBox_CharType);
    BlackChar->setObjectName(QStringLiteral("BlackChar"));
    // Radio buttons with the same parent exclude each other, so checking this one at the start
    // means that either black or white is chosen from then on.
    BlackChar->setChecked(true);
    WhiteChar = new QRadioButton(QStringLiteral("白字"), GroupBox_CharType);
    WhiteChar->setObjectName(QStringLiteral("WhiteChar"));
    charType->addWidget(BlackChar);
    charType->addWidget(WhiteChar);
    analysis->addWidget(GroupBox_CharType);
    GroupBox_Select = MakeGroup(GroupBox_BlobAnalysis, "GroupBox_Select", QStringLiteral("Select Blob(by area)"));
    auto* select = new QHBoxLayout(GroupBox_Select);
    auto* larger = new QLabel(QStringLiteral("Larger than"), GroupBox_Select);
    larger->setObjectName(QStringLiteral("Label_LargerThan"));
    select->addWidget(larger);
    Edit_Select = MakeEdit(GroupBox_Select, "Edit_Select", "0");
    select->addWidget(Edit_Select);
    Button_Select = MakeButton(GroupBox_Select, "Button_Select", "Select Blob");
    select->addWidget(Button_Select);
    analysis->addWidget(GroupBox_Select);
    GroupBox_MergeA = MakeGroup(GroupBox_BlobAnalysis, "GroupBox_MergeA", QStringLiteral("Merge Blob"));
    auto* merge = new QGridLayout(GroupBox_MergeA);
    auto* widthLabel = new QLabel(QStringLiteral("Width"), GroupBox_MergeA);
    widthLabel->setObjectName(QStringLiteral("Label_Width"));
    auto* heightLabel = new QLabel(QStringLiteral("Height"), GroupBox_MergeA);
    heightLabel->setObjectName(QStringLiteral("Label_Height"));
    MergeWidth = MakeEdit(GroupBox_MergeA, "MergeWidth", "40");
    MergeHeight = MakeEdit(GroupBox_MergeA, "MergeHeight", "40");
    Button_MergeA = MakeButton(GroupBox_MergeA, "Button_MergeA", "Auto Merge");
    merge->addWidget(widthLabel, 0, 0);
    merge->addWidget(MergeWidth, 0, 1);
    merge->addWidget(heightLabel, 1, 0);
    merge->addWidget(MergeHeight, 1, 1);
    merge->addWidget(Button_MergeA, 0, 2, 2, 1);
    analysis->addWidget(GroupBox_MergeA);
    left->addWidget(GroupBox_BlobAnalysis);
    left->addStretch(1);

    // The list: the grid scrolls itself.
    Label_BlobResult = new QLabel(QStringLiteral("Blob Analysis Result"), this);
    Label_BlobResult->setObjectName(QStringLiteral("Label_BlobResult"));
    right->addWidget(Label_BlobResult);
    BlobList_ScrollBox = new QFrame(this);
    BlobList_ScrollBox->setObjectName(QStringLiteral("BlobList_ScrollBox"));
    auto* listBox = new QVBoxLayout(BlobList_ScrollBox);
    listBox->setContentsMargins(0, 0, 0, 0);
    // Starts with the basic columns and no rows; GetSelectedListClick widens it to the full set
    // once advanced features are there.
    BlobList = new ResultGrid(QStringLiteral("BlobList"), BlobListHeaders(kBlobBasicColumns), 0, BlobList_ScrollBox);
    BlobList->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    listBox->addWidget(BlobList);
    right->addWidget(BlobList_ScrollBox, 1);

    // Recognition.
    GroupBox_OCR = MakeGroup(this, "GroupBox_OCR", QStringLiteral("OCR"));
    auto* ocr = new QGridLayout(GroupBox_OCR);
    Button_qOCR = MakeButton(GroupBox_OCR, "Button_qOCR", "qOCR");
    ocr->addWidget(Button_qOCR, 0, 0);
    Label_RunTime = new QLabel(QStringLiteral("Run Time"), GroupBox_OCR);
    Label_RunTime->setObjectName(QStringLiteral("Label_RunTime"));
    ocr->addWidget(Label_RunTime, 0, 1);
    Label_OCRResult = new QLabel(QStringLiteral("OCR Result："), GroupBox_OCR);
    Label_OCRResult->setObjectName(QStringLiteral("Label_OCRResult"));
    ocr->addWidget(Label_OCRResult, 1, 0, 1, 2);
    // One row that grows sideways: each recognised word gets a column, and Button_qOCRClick sets
    // the column count.
    OCRList = new QTableWidget(1, 0, GroupBox_OCR);
    OCRList->setObjectName(QStringLiteral("OCRList"));
    OCRList->horizontalHeader()->hide();
    OCRList->verticalHeader()->hide();
    // The smallest permitted width is lowered first, so that a style's larger minimum does not
    // stand in the way of the 18-pixel columns set next.
    OCRList->horizontalHeader()->setMinimumSectionSize(1);
    OCRList->horizontalHeader()->setDefaultSectionSize(18);
    OCRList->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    OCRList->verticalHeader()->setDefaultSectionSize(24);
    OCRList->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    OCRList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    OCRList->setSortingEnabled(false);
    OCRList->setWordWrap(false);
    // Room for the 24-pixel row, the frame above and below, and a horizontal scroll bar, which
    // would otherwise cover the only row. With a frame of 1 and a bar of 17 this gives 24 + 2 + 17
    // = 43.
    OCRList->setFixedHeight(24 + 2 * OCRList->frameWidth() + OCRList->horizontalScrollBar()->sizeHint().height());
    ocr->addWidget(OCRList, 2, 0, 1, 2);
    right->addWidget(GroupBox_OCR);
    resize(820, 720);

    // The grid asks this hook about its cells; the hook paints those of the selected row itself
    // and answers false for the others.
    BlobList->DrawCell = [this](QPainter& painter, const QRect& rect, int r, int c) {
        return BlobListDrawCell(painter, rect, r, c);
    };
    BlobList->ConnectHandlers(
        this, [this](int r, int c) { BlobListSelectCell(r, c); }, [this](int c) { BlobListMouseDown(c); },
        [this](int c) { BlobListMouseUp(c); });
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(Button_LearnDB, &QPushButton::clicked, this, [this] { Button_LearnDBClick(); });
    connect(Button_CleanDB, &QPushButton::clicked, this, [this] { Button_CleanDBClick(); });
    connect(Button_CleanOCR, &QPushButton::clicked, this, [this] { Button_CleanOCRClick(); });
    connect(Button_BlobA, &QPushButton::clicked, this, [this] { Button_BlobAClick(); });
    connect(Button_Select, &QPushButton::clicked, this, [this] { Button_SelectClick(); });
    connect(Button_MergeA, &QPushButton::clicked, this, [this] { Button_MergeAClick(); });
    connect(Button_qOCR, &QPushButton::clicked, this, [this] { Button_qOCRClick(); });
}

// ------------------------------------------------------------- helpers

void TOCRForm::ListedRecords(const _BLOBANALYSIS_TAG*& record, const _BLOBBASICFEATURE_TAG*& basic,
                             const _BLOBADVANCEDFEATURE_TAG*& advanced) const
{
    // The outputs are cleared before the first return, so callers may test record alone to learn
    // whether there is anything to list.
    record = nullptr;
    basic = nullptr;
    advanced = nullptr;
    TImageForm* source = Window(SourceIndex);
    if (source == nullptr) return;
    qCBlob& blobs = source->OcrBlob;
    // The selected set is filled by selecting, merging or sorting; the other branch gives the
    // blobs as the analysis found them.
    if (ListSet == Select) {
        record = blobs.GetSelectBlobParameter();
        basic = blobs.GetSelectBlobBasicFeature();
        advanced = blobs.GetSelectBlobAdvancedFeature();
    } else {
        record = blobs.GetBlobParameter();
        basic = blobs.GetBlobBasicFeature();
        advanced = blobs.GetBlobAdvancedFeature();
    }
    // A record without basic features counts as no result. Callers rely on this and index basic
    // without a check of its own once record is not null; advanced may still be null beside a
    // valid record and has to be tested separately.
    if (record == nullptr || basic == nullptr) {
        record = nullptr;
        basic = nullptr;
        advanced = nullptr;
    }
}

// ----------------------------------------------------------- show, close

void TOCRForm::FormShow()
{
    // Cleared before the base class shows the window, so that a chooser handler run from there
    // would not meet the slot of an earlier session.
    SourceIndex = -2;
    ToolWindow::FormShow();
    // Back to the first sort order and to black characters. The picture paths are emptied too, so
    // ShowBlobClick does not load files of an earlier session.
    SortOrder = 1;
    CharType = 1;
    SelectImageFile.clear();
    BlobImageFile.clear();
}

void TOCRForm::FormClose()
{
    // Must come before SourceIndex is cleared, since the source window is found through it.
    if (TImageForm* source = Window(SourceIndex)) source->RestoreRoiLayer();
    SourceIndex = -2;
    SelectedRow = -1;
    ComboBox_Source->Choose(-1);
    // The handler is run by hand with nothing chosen, which clears the thumbnail and disables the
    // analysis button. SourceIndex is already -2, so the results are reset here only if the
    // chooser reports a changed window.
    ComboBox_Source->CallHandler(this);
    HideLayerEverywhere(&TImageForm::OCR_Paint);
}

// ------------------------------------------------------------- chooser

void TOCRForm::ComboBox_SourceChange(QObject*)
{
    const int slot = ComboBox_Source->Slot();
    TImageForm* form = Window(slot);
    if (form == nullptr) {
        Image_Source->Clear();
        Button_BlobA->setEnabled(false);
        // Remembered before SourceIndex is overwritten. ShowSourceResults must run after the
        // overwrite, because it refills the list through SourceIndex and would otherwise look up
        // the old slot.
        const bool had = SourceIndex != -2;
        SourceIndex = -2;
        // No source: no results of the window that was one (it may have closed).
        if (had || ComboBox_Source->WindowChanged()) ShowSourceResults();
        return;
    }
    // Both tests are needed: the slot number may be unchanged while another window now occupies
    // it. For the same window the list, selection and recognised text are kept.
    if (!ComboBox_Source->WindowChanged() && SourceIndex == slot) {
        // A refill that kept the window: the label picture it shows is not
        // committed, so the next analysis still reads the source's picture.
        Image_Source->Show(form->CommittedImage);
        Button_BlobA->setEnabled(true);
        return;
    }
    // The former source is released while SourceIndex still names it; after the next line its slot
    // would be lost.
    ReleaseWindow(SourceIndex);
    SourceIndex = slot;
    Image_Source->Show(form->CommittedImage);
    // The OCR layer of the new source has to lie on top, enabled and visible, to take the mouse
    // and show the blob boxes.
    form->OCR_Paint->BringToFront();
    form->OCR_Paint->SetEnabled(true);
    form->OCR_Paint->SetVisible(true);
    form->OCR_Paint->Refresh();
    Button_BlobA->setEnabled(true);
    ShowSourceResults();
}

void TOCRForm::ShowSourceResults()
{
    // The selection is dropped before the refill, since a row number from the former source means
    // nothing in the new list. Blob rows are read again from the new source's own engine, but
    // recognised words are cleared and reappear only after another recognition.
    SelectedRow = -1;
    GetSelectedListClick();
    BlobList->viewport()->update();
    OCRList->setColumnCount(0);
    Label_OCRResult->setText(QStringLiteral("OCR Result："));
}

// ------------------------------------------------------------- database

void TOCRForm::SpeedButton1Click()
{
    const auto [chosen, path] = SelectDatabaseFolder(this);
    if (chosen) DBpath->setText(path);
}

void TOCRForm::Button_LearnDBClick()
{
    TImageForm* source = Window(SourceIndex);
    if (source == nullptr) return;
    const std::string folder = DBpath->text().toUtf8().toStdString();
    qCOCR& ocr = source->OCR;
    // Emptied before the new folder is tried, so a failed learning does not leave the former
    // database in use behind the failure text.
    ocr.CleanDataBaseBuffer();
    // 2 for white, 1 for black, 0 if neither is checked. The buttons are read directly rather than
    // through CharType, which changes only when an analysis starts, so learning may come before
    // it.
    ocr.SetDataBaseCharacterType(WhiteChar->isChecked() ? 2 : BlackChar->isChecked() ? 1 : 0);
    const bool learned = ocr.DistanceTransformDataBase(folder) != 0;
    Label4->setText(learned ? QStringLiteral("Database learning success!") : QStringLiteral("Database learning failed!"));
}

void TOCRForm::Button_CleanDBClick()
{
    TImageForm* source = Window(SourceIndex);
    if (source == nullptr) return;
    // Clears the learned database alone; the recognised words in OCRList stay as they are.
    source->OCR.CleanDataBaseBuffer();
    Label4->setText(QStringLiteral("Database learning status"));
}

void TOCRForm::Button_CleanOCRClick()
{
    TImageForm* source = Window(SourceIndex);
    if (source == nullptr) return;
    // The counterpart for results: the engine's buffer and the displayed words go, and Label4
    // keeps the learning status.
    source->OCR.CleanBuffer();
    OCRList->setColumnCount(0);
    Label_OCRResult->setText(ResultLabel(0));
}

// ------------------------------------------------------------- analysis

void TOCRForm::Button_BlobAClick()
{
    TImageForm* source = Window(SourceIndex);
    if (source == nullptr) return;
    // Keeps the polarity of this run, 1 for black and 2 for white, the same codes that the
    // learning uses.
    CharType = BlackChar->isChecked() ? 1 : 2;
    OcrAnalysisDone = source->OcrBlob.DoBlobAnalysis(source->CommittedImage, static_cast<unsigned char>(CharType)) != 0;
    // No rows or boxes of an earlier analysis stay behind a failed one.
    if (!OcrAnalysisDone) source->OcrBlob.CleanBuffer();
    BlobImageFile = App().ResultPicturePath(QStringLiteral("BlobOCR.bmp"));
    // The save needs a path, and a return other than 1 counts as failure. BlobImageFile is then
    // emptied below, so an older file of the same name is not shown as this result.
    const bool saved = !BlobImageFile.isEmpty() && source->OcrBlob.SaveBlobImage(FileArgument(BlobImageFile)) == 1;
    // A new analysis goes back to the full set. This must precede the refill, the picture and the
    // boxes, which choose their data by ListSet.
    ListSet = UnSelect;
    if (!saved) BlobImageFile.clear();
    GetSelectedListClick();
    ShowBlobClick();
    Button_ShowBlobClick();
}

void TOCRForm::Button_SelectClick()
{
    TImageForm* source = Window(SourceIndex);
    if (source == nullptr) return;
    const std::optional<int> area = ParseIntText(Edit_Select->text());
    // Text that is not a whole number ends the handler before the engine is called, so the list
    // and the earlier selection stay untouched.
    if (!area) return;
    const int ok = source->OcrBlob.SelectBlobUsingFeature(1, 1, *area, 0);
    AfterSelection(source, ok != 0);
}

void TOCRForm::Button_MergeAClick()
{
    TImageForm* source = Window(SourceIndex);
    if (source == nullptr) return;
    // Both sizes are parsed before the merge starts, so one bad field leaves the blobs as they
    // were.
    const std::optional<int> width = ParseIntText(MergeWidth->text());
    if (!width) return;
    const std::optional<int> height = ParseIntText(MergeHeight->text());
    if (!height) return;
    const int ok = source->OcrBlob.AutoMerge(source->CommittedImage, *width, *height);
    AfterSelection(source, ok != 0);
}

void TOCRForm::AfterSelection(TImageForm* source, bool ok)
{
    SelectImageFile = App().ResultPicturePath(QStringLiteral("selectBlob.bmp"));
    // The tests run from left to right, so the picture is written only after a successful step and
    // with a path to write to. An empty SelectImageFile then makes ShowBlobClick fall back to the
    // picture of the full analysis.
    if (!ok || SelectImageFile.isEmpty() || source->OcrBlob.SaveSelectBlobImage(FileArgument(SelectImageFile)) != 1)
        SelectImageFile.clear();
    // The list turns to the selected set even after a failure; ListedRecords decides what is
    // there, and no record gives an empty grid.
    ListSet = Select;
    GetSelectedListClick();
    ShowBlobClick();
    Button_ShowBlobClick();
}

// ---------------------------------------------------------------- list

void TOCRForm::GetSelectedListClick()
{
    const _BLOBANALYSIS_TAG* record = nullptr;
    const _BLOBBASICFEATURE_TAG* basic = nullptr;
    const _BLOBADVANCEDFEATURE_TAG* advanced = nullptr;
    ListedRecords(record, basic, advanced);
    if (record != nullptr) {
        // The width follows the data: without advanced features the grid shrinks to the basic
        // columns. With no record at all the columns stay as they are and just the rows go.
        const int columns = advanced != nullptr ? kAllColumns : kBlobBasicColumns;
        if (BlobList->columnCount() != columns) {
            BlobList->setColumnCount(columns);
            BlobList->setHorizontalHeaderLabels(BlobListHeaders(columns));
        }
    }
    // Every column at least 64 wide and wide enough for its header.
    BlobList->FitColumnsToHeaders(64);

    // No record means 0 rows, so there is no row for which the callback would index the null basic
    // pointer. The callback holds pointers into the engine's results, so those must not be
    // replaced while the grid is being filled.
    const int rows = record != nullptr ? record->BlobCount : 0;
    BlobList->Fill(rows, [basic, advanced](int row, int column) -> QString {
        if (column < kBlobBasicColumns) return BlobBasicCell(basic[row], row, column);
        if (advanced == nullptr) return QString();
        const _BLOBADVANCEDFEATURE_TAG& a = advanced[row];
        // Column numbers double as the engine's feature codes, which BlobListMouseUp passes on for
        // sorting. Reordering these cases without the headers and codes would show one feature and
        // sort by another.
        switch (column) {
        case 10: return FormatFloat15(a.SigmaX);
        case 11: return FormatFloat15(a.SigmaY);
        case 12: return FormatFloat15(a.SigmaXY);
        case 13: return FormatFloat15(a.SigmaXX);
        case 14: return FormatFloat15(a.SigmaYY);
        case 15: return FormatFloat15(a.PixelGrayAverage);
        case 16: return QString::number(static_cast<int>(a.PixelGrayMin));
        case 17: return QString::number(static_cast<int>(a.PixelGrayMax));
        case 18: return QString::number(a.SumPixelGray);
        case 19: return QString::number(a.SumPixelGraySquare);
        case 20: return FormatFloat15(a.EllipseHeight);
        case 21: return FormatFloat15(a.EllipseWidth);
        case 22: return FormatFloat15(a.EllipseAngle);
        default: return QString();
        }
    });
}

bool TOCRForm::BlobListDrawCell(QPainter& painter, const QRect& rect, int row, int column)
{
    // SelectedRow counts from 1 while grid rows count from 0, so SelectedRow 5 highlights row 4;
    // -1 highlights nothing.
    if (SelectedRow < 1 || row + 1 != SelectedRow) return false;
    PaintHighlightedCell(painter, rect, BlobList->Text(row, column));
    return true;
}

void TOCRForm::BlobListSelectCell(int row, int)
{
    TImageForm* source = Window(SourceIndex);
    if (source == nullptr) return;
    // Columns 2 and 3 hold the blob's centre. An empty cell means a row without a blob and is
    // ignored.
    const QString centreX = BlobList->Text(row, 2);
    if (centreX.isEmpty()) return;
    const std::optional<int> x = CellPixel(centreX);
    const std::optional<int> y = CellPixel(BlobList->Text(row, 3));
    if (!x || !y) return;
    // Set before the click is passed on, so the layer's handler already finds the new selection.
    SelectedRow = row + 1;
    // Choosing a row acts as a middle click at the blob's centre in the source picture, so list
    // and picture share one handler.
    source->OCR_PaintMouseDown(Btn::Middle, Qt::NoModifier, *x, *y);
}

void TOCRForm::BlobListMouseDown(int column)
{
    // The header shows the press itself; the sort waits for the release.
    if (column >= 1) BlobList->horizontalHeader()->viewport()->update();
}

void TOCRForm::BlobListMouseUp(int column)
{
    // Column 0 is the running number and cannot be sorted by; the upper limits keep the code
    // within the columns shown and the known features.
    if (column < 1 || column >= BlobList->columnCount() || column >= kAllColumns) return;
    TImageForm* source = Window(SourceIndex);
    if (source == nullptr) return;
    // Sorting works on the selected set, so the list leaves the full set here, and a later
    // recognition uses the selected blobs too.
    ListSet = Select;
    source->OcrBlob.SortBlobUsingFeature(column, SortOrder);
    // Steps through 1, 3, 2 and back to 1: (1 + 1) % 3 + 1 = 3, (3 + 1) % 3 + 1 = 2, (2 + 1) % 3 +
    // 1 = 1. The cycle is shared by the columns, so clicking another header continues it rather
    // than restarting it.
    SortOrder = (SortOrder + 1) % 3 + 1;
    GetSelectedListClick();
    // After sorting, the same row number may belong to a different blob, so the selection is
    // dropped rather than moved.
    SelectedRow = -1;
    BlobList->viewport()->update();
    source->OCR_Paint->Refresh();
}

// -------------------------------------------------- picture and boxes

void TOCRForm::ShowBlobClick()
{
    // After a failed analysis the source keeps the picture it is showing.
    if (!OcrAnalysisDone) return;
    TImageForm* source = Window(SourceIndex);
    if (source == nullptr || source->WorkingImage == nullptr) return;
    // A failed load (an empty path included) keeps what the picture holds.
    if (!BlobImageFile.isEmpty()) source->WorkingImage->Load(QFile::encodeName(BlobImageFile).constData());
    // Loaded over the full blob picture, so if this load fails the full one remains visible.
    if (ListSet == Select && !SelectImageFile.isEmpty())
        source->WorkingImage->Load(QFile::encodeName(SelectImageFile).constData());
    source->ShowWorkingImage();
}

void TOCRForm::Button_ShowBlobClick()
{
    // Only asks the layer to repaint; the boxes themselves are drawn by the overload that takes a
    // painter.
    if (TImageForm* source = Window(SourceIndex)) source->OCR_Paint->Refresh();
}

void TOCRForm::Button_ShowBlobClick(QPainter& painter)
{
    if (SourceIndex == -2) return;
    const _BLOBANALYSIS_TAG* record = nullptr;
    const _BLOBBASICFEATURE_TAG* basic = nullptr;
    const _BLOBADVANCEDFEATURE_TAG* advanced = nullptr;
    ListedRecords(record, basic, advanced);
    if (record == nullptr) return;
    // ListedRecords guarantees basic whenever record is set. SelectedRow goes along in its 1-based
    // form, with -1 for no selection.
    PaintBlobBoxes(painter, *record, basic, SelectedRow);
}

// ---------------------------------------------------------- recognition

void TOCRForm::Button_qOCRClick()
{
    TImageForm* source = Window(SourceIndex);
    if (source == nullptr) return;
    qCOCR& ocr = source->OCR;
    // Recognition follows the set the list shows: the full set straight after an analysis, the
    // selected one after a selection, merge or sort.
    const int ok = ListSet == UnSelect ? ocr.DistanceTransformRecognition(source->CommittedImage, source->OcrBlob)
                                       : ocr.SelectDistanceTransformRecognition(source->CommittedImage, source->OcrBlob);
    // A failed recognition leaves the engine's results as they stand; the
    // grid and the label show them, and a box says that this one failed.
    const unsigned short count = ocr.GetRecognitionCount();
    const PRecognition* results = ocr.GetSortResult();
    OCRList->setColumnCount(count);
    Label_OCRResult->setText(ResultLabel(count));
    if (results != nullptr) {
        for (int i = 0; i < count; ++i) {
            const wchar_t* text = results[i].Text;
            // An item is set even for a null text, because the column may still hold a word from
            // an earlier run. The table owns its items and deletes the one it replaces.
            OCRList->setItem(0, i, new QTableWidgetItem(text != nullptr ? QString::fromWCharArray(text) : QString()));
        }
    }
    // Comes last because the program's box is modal: the grid and label are already up to date
    // while it waits for OK.
    if (ok == 0)
        ShowBox(QStringLiteral("Error"), QStringLiteral("Recognition failed (error %1).").arg(ocr.GetErrorCode()),
                kIconCritical);
}
