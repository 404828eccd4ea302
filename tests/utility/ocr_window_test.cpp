// The OCR window: learning a database from a folder of glyph pictures, blob
// analysis, selection and merging, the list and its header sort, the boxes
// on the OCR layer, recognition, the clean buttons, and the typed numbers,
// refills and failures that must not leave stale results behind.

#include "ImageChooser.h"
#include "Image_form.h"
#include "Main.h"
#include "MessageBoxSink.h"
#include "Ocr_form.h"
#include "ResultGrid.h"
#include "ThumbnailBox.h"
#include "support.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QToolButton>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#ifndef VEYRA_OCR_DB_DEFAULT
// CaptionsTextsAndDefaults expects DBpath to start with exactly this text, so the value compiled
// in here has to agree with the window's own default.
#define VEYRA_OCR_DB_DEFAULT ""
#endif

namespace {

using uitest::CaptionOf;
using uitest::Column;
using uitest::ProgramTest;
using uitest::SameMat;
using uitest::View;

using Strings = std::vector<std::string>;

// CountOnCanvas and the pixel checks compare for exact equality, so a pen that blends these
// colours at its edges would change the counts.
const QColor kYellow(255, 255, 0);
const QColor kRed(255, 0, 0);

// ------------------------------------------------------------- fixtures

// Glyphs are drawn on a 70 x 80 white card with the baseline at row 60, so
// that every glyph of a folder shares one baseline.
constexpr int kCardWidth = 70;
constexpr int kCardHeight = 80;
// putText takes the bottom-left corner of the text, so digits stand on this row whatever their
// height. LineL places its dot by the same constant, on rows 58 and 59.
constexpr int kBaseline = 60;

// putText draws without antialiasing by default, so a card holds just 0 and 255. The threshold of
// 128 used by the helpers therefore splits ink from paper exactly, and Inverted() turns one into
// the other without grey leftovers.
cv::Mat Card(const std::string& text)
{
    cv::Mat card(kCardHeight, kCardWidth, CV_8UC1, cv::Scalar(255));
    cv::putText(card, text, cv::Point(10, kBaseline), cv::FONT_HERSHEY_SIMPLEX, 1.5, cv::Scalar(0), 3);
    return card;
}

// The 8-connected dark regions of a black-on-white picture.
int DarkComponents(const cv::Mat& picture)
{
    cv::Mat labels;
    // connectedComponents counts the background as label 0, hence the minus one: a card with one
    // digit returns 2 labels and gives 1.
    return cv::connectedComponents(picture < 128, labels, 8) - 1;
}

// The comparison yields a mask that is non-zero on the ink, and boundingRect encloses the non-zero
// pixels. The box is in card coordinates, so its y still tells where the glyph stands relative to
// the baseline.
cv::Rect Ink(const cv::Mat& card) { return cv::boundingRect(card < 128); }

// The line "31415": the inked boxes of the cards side by side with 10-pixel
// gaps, on their common baseline, then a 2 x 2 dot 10 pixels after the "5".
cv::Mat LineL()
{
    const std::string digits = "31415";
    // Starts with the left margin and grows by ink width plus gap, just as x does below. When both
    // loops are done x equals this width, and the extra 2 + 10 in the Mat hold the dot and the
    // right margin.
    int width = 10;
    for (const char c : digits) width += Ink(Card(std::string(1, c))).width + 10;
    cv::Mat line(kCardHeight, width + 2 + 10, CV_8UC1, cv::Scalar(255));
    int x = 10;
    for (const char c : digits) {
        const cv::Mat card = Card(std::string(1, c));
        const cv::Rect ink = Ink(card);
        // The glyph keeps its own row ink.y, and only its column changes. Pasting at a fixed row
        // instead would lift short glyphs off the common baseline.
        card(ink).copyTo(line(cv::Rect(x, ink.y, ink.width, ink.height)));
        x += ink.width + 10;
    }
    // The dot has an area of 4 pixels. It is the sixth region of the line and the one that a
    // selection of 50 removes again.
    line(cv::Rect(x, kBaseline - 2, 2, 2)).setTo(0);
    return line;
}

cv::Mat Inverted(const cv::Mat& picture) { return 255 - picture; }

// Per dark region of a black-on-white picture: its area and its box.
struct Region {
    int area;
    cv::Rect box;
};
std::vector<Region> Regions(const cv::Mat& picture)
{
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(picture < 128, labels, stats, centroids, 8);
    std::vector<Region> regions;
    // Label 0 is the background, so the regions start at 1 and the vector has n - 1 entries. An
    // all-white picture gives an empty vector.
    for (int i = 1; i < n; ++i)
        regions.push_back({stats.at<int>(i, cv::CC_STAT_AREA),
                           cv::Rect(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP),
                                    stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT))});
    return regions;
}

// Sorts as numbers before turning them into text, because as text "120" would come before "95". A
// region of exactly `minimum` pixels is kept.
Strings SortedAreas(const std::vector<Region>& regions, int minimum = 0)
{
    std::vector<int> areas;
    for (const Region& r : regions)
        if (r.area >= minimum) areas.push_back(r.area);
    std::sort(areas.begin(), areas.end());
    Strings texts;
    for (const int a : areas) texts.push_back(std::to_string(a));
    return texts;
}

// Orders cell texts by value so that they can be compared with SortedAreas without relying on the
// order the engine found the blobs in. stoll throws on a text that does not begin with a number,
// so an empty cell fails the test rather than sorting somewhere.
Strings Sorted(Strings texts)
{
    std::sort(texts.begin(), texts.end(), [](const std::string& a, const std::string& b) {
        return std::stoll(a) < std::stoll(b);
    });
    return texts;
}

// Reads row 0 alone, which is the one row the recognition list has. A missing item gives an empty
// string, so the result has as many entries as the grid has columns and a gap cannot pass
// unnoticed.
Strings Row(const QTableWidget* grid)
{
    Strings texts;
    for (int c = 0; c < grid->columnCount(); ++c) {
        const QTableWidgetItem* item = grid->item(0, c);
        texts.push_back(item != nullptr ? item->text().toStdString() : std::string());
    }
    return texts;
}

// The running program with the OCR window shown, window 0 holding `line`
// and chosen as its source, and the glyph folders written.
class OcrWindow : public ProgramTest {
protected:
    void SetUp() override
    {
        // The base class starts the program and installs the fake chooser, and everything below
        // depends on both.
        ProgramTest::SetUp();
        blackFolder_ = WriteFolder("glyphs", false);
        whiteFolder_ = WriteFolder("glyphs-white", true);
        linePath_ = Write("line.png", LineL());
        // The picture is opened before the source is picked, since loading a file empties the
        // chooser and would undo the choice.
        Open(Form(0), linePath_);
        app().MainForm->Menu_OCRClick();
        ocr_ = app().OCRForm;
        PickSlot(ocr_->ComboBox_Source, 0);
        // A fatal failure inside PickSlot returns from PickSlot alone. Checking the outcome here
        // stops the setup as well, and googletest then skips the test body.
        ASSERT_EQ(ocr_->SourceIndex, 0);
        ASSERT_TRUE(ocr_->Button_BlobA->isEnabled());
    }

    // "0.png" to "9.png", each one dark region (or one bright region when inverted).
    QString WriteFolder(const char* name, bool inverted)
    {
        const QString folder = TempPath(name);
        EXPECT_TRUE(QDir().mkpath(folder));
        for (char c = '0'; c <= '9'; ++c) {
            const cv::Mat card = Card(std::string(1, c));
            // A digit drawn in two pieces would upset both the learning and the count of six
            // regions in the line, so the cards are checked before they are written.
            EXPECT_EQ(DarkComponents(card), 1) << c;
            // The file name carries the character the picture stands for, which is how the
            // recognised texts "3", "1", "4" can be traced back to the folder.
            const std::string path = (folder + QLatin1Char('/') + QLatin1Char(c) + ".png").toStdString();
            EXPECT_TRUE(cv::imwrite(path, inverted ? Inverted(card) : card)) << path;
        }
        return folder;
    }

    // The operator browses for `folder` and learns it.
    void Learn(const QString& folder)
    {
        // The answer has to be queued before the click, because the fake chooser replies at once
        // from its queue and takes an empty queue as a cancel. The chosen folder lands in DBpath,
        // where the learn button finds it.
        chooser_->folderAnswers.push_back(folder);
        ocr_->SpeedButton1->click();
        ocr_->Button_LearnDB->click();
    }

    // Takes the area as text because it is typed into the edit field. The button then runs the
    // same path as an operator's click, including the parsing.
    void SelectLarger(const char* area)
    {
        ocr_->Edit_Select->setText(QString::fromLatin1(area));
        ocr_->Button_Select->click();
    }

    ResultGrid* Grid() const { return ocr_->BlobList; }
    // Grabs the widget as painted, with the layers over the picture. Tests address the result with
    // picture coordinates, which works while the canvas shows the picture unscaled from its
    // top-left corner.
    QImage Canvas(int slot = 0) { return Form(slot)->Canvas->grab().toImage(); }
    int CountOnCanvas(const QColor& colour, int slot = 0) { return uitest::CountColour(Canvas(slot), colour); }

    TOCRForm* ocr_ = nullptr;
    QString blackFolder_;
    QString whiteFolder_;
    QString linePath_;
};

// --------------------------------------------------------- main road

TEST_F(OcrWindow, LearnsAnalysesSelectsAndReadsTheLine)
{
    Learn(blackFolder_);
    EXPECT_EQ(chooser_->folderTitlesSeen, QStringList({QStringLiteral("選擇資料夾")}));
    EXPECT_EQ(ocr_->DBpath->text(), blackFolder_);
    EXPECT_EQ(ocr_->Label4->text(), "Database learning success!");

    ocr_->Button_BlobA->click();
    const std::vector<Region> regions = Regions(LineL());
    // Five digits and the dot. The numbers in the first column therefore run from 0 to 5.
    ASSERT_EQ(regions.size(), 6u);
    EXPECT_EQ(Column(Grid(), 0), (Strings{"0", "1", "2", "3", "4", "5"}));
    // Both sides are sorted since the order of the rows is the engine's own and not part of what
    // is promised here.
    EXPECT_EQ(Sorted(Column(Grid(), 1)), SortedAreas(regions));
    EXPECT_EQ(Grid()->columnCount(), 10);
    EXPECT_EQ(ocr_->ListSet, TOCRForm::UnSelect);
    EXPECT_EQ(ocr_->CharType, 1);

    // The label picture came back through the private folder into the
    // working picture; the committed one is still the line.
    const QString file = app().ResultPicturePath("BlobOCR.bmp");
    EXPECT_EQ(ocr_->BlobImageFile, file);
    ASSERT_TRUE(QFileInfo(file).isFile());
    // IMREAD_UNCHANGED keeps the channel count of the file. By default imread would return three
    // channels, and SameMat treats a different type as a difference.
    EXPECT_TRUE(SameMat(View(*Form(0)->WorkingImage), cv::imread(file.toStdString(), cv::IMREAD_UNCHANGED)));
    EXPECT_TRUE(SameMat(View(*Form(0)->CommittedImage), LineL()));
    // Where a drive letter has no meaning, "C:\\BlobOCR.bmp" is a plain file name in the current
    // folder, so both spellings are looked for, with and without the drive.
    for (const char* stray : {"C:\\BlobOCR.bmp", "BlobOCR.bmp", "C:\\selectBlob.bmp", "selectBlob.bmp"})
        EXPECT_FALSE(QDir::current().exists(QString::fromLatin1(stray))) << stray;

    SelectLarger("50");
    EXPECT_EQ(ocr_->ListSet, TOCRForm::Select);
    // The dot is gone and the survivors are numbered 0 to 4 without a gap.
    EXPECT_EQ(Column(Grid(), 0), (Strings{"0", "1", "2", "3", "4"}));
    EXPECT_EQ(Sorted(Column(Grid(), 1)), SortedAreas(regions, 50));
    EXPECT_EQ(ocr_->SelectImageFile, app().ResultPicturePath("selectBlob.bmp"));
    ASSERT_TRUE(QFileInfo(ocr_->SelectImageFile).isFile());
    // The selection's picture was loaded over the label picture.
    EXPECT_TRUE(SameMat(View(*Form(0)->WorkingImage),
                        cv::imread(ocr_->SelectImageFile.toStdString(), cv::IMREAD_UNCHANGED)));
    EXPECT_FALSE(SameMat(View(*Form(0)->WorkingImage), cv::imread(file.toStdString(), cv::IMREAD_UNCHANGED)));

    ocr_->Button_qOCR->click();
    // One character per column, in reading order from left to right. The two "1" cells show that a
    // glyph may match more than once.
    EXPECT_EQ(Row(ocr_->OCRList), (Strings{"3", "1", "4", "1", "5"}));
    EXPECT_EQ(ocr_->OCRList->rowCount(), 1);
    EXPECT_EQ(ocr_->Label_OCRResult->text(), QStringLiteral("OCR Result：5 words."));
    EXPECT_TRUE(recorder_->Messages().empty());
}

TEST_F(OcrWindow, WhiteCharactersReadWithAnInvertedFolder)
{
    // Window 0 stays open with the dark line. The white line goes into a second window, whose
    // number is then picked as the source.
    TImageForm* white = NewWindow(Write("line-white.png", Inverted(LineL())));
    PickSlot(ocr_->ComboBox_Source, white->FormNumber);
    // The character type must be set before the analysis, which uses it to decide whether dark or
    // bright pixels form the blobs. The folder learned next has bright glyphs to match.
    ocr_->WhiteChar->click();
    Learn(whiteFolder_);
    ASSERT_EQ(ocr_->Label4->text(), "Database learning success!");
    ocr_->Button_BlobA->click();
    EXPECT_EQ(ocr_->CharType, 2);
    // The same six regions as in the dark line, because inverting swaps ink and paper without
    // moving a pixel.
    EXPECT_EQ(Grid()->rowCount(), 6);
    SelectLarger("50");
    ocr_->Button_qOCR->click();
    EXPECT_EQ(Row(ocr_->OCRList), (Strings{"3", "1", "4", "1", "5"}));
}

TEST_F(OcrWindow, LearningReportsOnlySuccessOrFailure)
{
    // A cancelled browser keeps the path.
    ocr_->DBpath->setText(blackFolder_);
    // No folder answer is queued, so the fake chooser returns false, which stands for a cancelled
    // dialog.
    ocr_->SpeedButton1->click();
    EXPECT_EQ(ocr_->DBpath->text(), blackFolder_);

    struct Case {
        QString folder;
        const char* label;
    };
    // A folder without pictures.
    const QString notes = TempPath("notes");
    ASSERT_TRUE(QDir().mkpath(notes));
    // The name "0.txt" has the base name of a real glyph, so the folder fails for its lack of
    // pictures and not for a name that does not fit.
    QFile text(notes + "/0.txt");
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("0");
    text.close();
    // The order matters: a success sits between failures, so the label has to change from "failed"
    // to "success" and back. A label that was written once and then left alone would not get
    // through.
    const Case cases[] = {{QString(), "Database learning failed!"},
                          {TempPath("missing"), "Database learning failed!"},
                          {blackFolder_, "Database learning success!"},
                          {notes, "Database learning failed!"}};
    for (const Case& c : cases) {
        ocr_->DBpath->setText(c.folder);
        ocr_->Button_LearnDB->click();
        EXPECT_EQ(ocr_->Label4->text(), c.label) << c.folder.toStdString();
    }
    EXPECT_TRUE(recorder_->Messages().empty());
}

TEST_F(OcrWindow, AutoMergeJoinsTheStrokesOfACharacter)
{
    const cv::Mat equals = Card("=");
    // The test is meaningful only if the strokes really are separate, so the two regions are
    // confirmed before the merge has to make one of them.
    ASSERT_EQ(DarkComponents(equals), 2);
    TImageForm* e = NewWindow(Write("equals.png", equals));
    PickSlot(ocr_->ComboBox_Source, e->FormNumber);
    ocr_->Button_BlobA->click();
    ASSERT_EQ(Grid()->rowCount(), 2);

    ocr_->Button_MergeA->click();  // 40 x 40
    EXPECT_EQ(ocr_->ListSet, TOCRForm::Select);
    ASSERT_EQ(Grid()->rowCount(), 1);
    const cv::Rect ink = Ink(equals);
    // The list gives the distance between the extreme pixels, while cv::Rect counts pixels. Ink on
    // rows 30 to 49 has a Rect height of 20 and a LimitHeight of 19, hence the minus one here and
    // in the width.
    EXPECT_EQ(Column(Grid(), 4), Strings{std::to_string(ink.height - 1)});  // LimitHeight: max - min
    EXPECT_EQ(Column(Grid(), 5), Strings{std::to_string(ink.width - 1)});
    EXPECT_EQ(ocr_->SelectImageFile, app().ResultPicturePath("selectBlob.bmp"));
}

// ------------------------------------------------------ list and layer

TEST_F(OcrWindow, ARowClickHighlightsTheRowAndTheBox)
{
    ocr_->Button_BlobA->click();
    ASSERT_EQ(Grid()->rowCount(), 6);
    // The box of a blob runs through its top-left pixel.
    const auto topLeftOf = [this](int row) {
        const double cx = Grid()->Text(row, 2).toDouble();
        const double cy = Grid()->Text(row, 3).toDouble();
        for (const Region& r : Regions(LineL()))
            if (r.box.x + (r.box.width - 1) / 2.0 == cx && r.box.y + (r.box.height - 1) / 2.0 == cy)
                return QPoint(r.box.x, r.box.y);
        // ASSERT macros return without a value and do not compile in a lambda that returns a
        // point, so the failure is recorded and an empty point handed back.
        ADD_FAILURE() << "no region centred at row " << row;
        return QPoint();
    };
    const QPoint corner = topLeftOf(2);
    const QPoint other = topLeftOf(0);
    // Taken before the click, so that the red found afterwards must come from the click and not
    // from the picture.
    EXPECT_NE(Canvas().pixelColor(corner), kRed);

    uitest::ClickCell(Grid(), 2, 1);
    // SelectedRow counts from 1 while grid rows count from 0: a click on row 2 gives 3. The value
    // -1 means that no row is selected.
    EXPECT_EQ(ocr_->SelectedRow, 3);
    EXPECT_EQ(Canvas().pixelColor(corner), kRed);
    EXPECT_NE(Canvas().pixelColor(other), kRed);
    EXPECT_GT(CountOnCanvas(kYellow), 0);  // the other boxes, dotted
    const QImage grid = Grid()->viewport()->grab().toImage();
    // Two pixels in from the cell's corner avoids both the grid line and the text. Row 1 is probed
    // at the same place to show that the colour belongs to the selected row.
    EXPECT_EQ(grid.pixelColor(Grid()->visualItemRect(Grid()->item(2, 3)).bottomRight() - QPoint(2, 2)), kYellow);
    EXPECT_NE(grid.pixelColor(Grid()->visualItemRect(Grid()->item(1, 3)).bottomRight() - QPoint(2, 2)), kYellow);

    // A left press on the layer picks the blob under it and selects its row;
    // a press outside every blob's circle picks nothing.
    const int cx = static_cast<int>(Grid()->Text(4, 2).toDouble());
    const int cy = static_cast<int>(Grid()->Text(4, 3).toDouble());
    Click(Form(0), QPoint(cx, cy));
    EXPECT_EQ(ocr_->SelectedRow, 5);
    EXPECT_EQ(Grid()->currentRow(), 4);
    // The same column but near the top edge of the picture, far above the glyphs. The press must
    // clear the old selection, and with it the red box, rather than leave it standing.
    Click(Form(0), QPoint(cx, 2));
    EXPECT_EQ(ocr_->SelectedRow, -1);
    EXPECT_EQ(CountOnCanvas(kRed), 0);
}

TEST_F(OcrWindow, AdvancedFeaturesWidenTheListToEveryFeature)
{
    // White characters: every blob pixel is 255, so the grey sums follow from the areas.
    TImageForm* white = NewWindow(Write("line-white.png", Inverted(LineL())));
    PickSlot(ocr_->ComboBox_Source, white->FormNumber);
    ocr_->WhiteChar->click();
    ocr_->Button_BlobA->click();
    ASSERT_EQ(Grid()->columnCount(), 10);
    // The feature calculation is called on the form's blob object directly, and the window learns
    // of it when GetSelectedListClick rebuilds the list. Until then the grid keeps its ten
    // columns.
    ASSERT_EQ(white->OcrBlob.CalculateAdvancedFeature(white->CommittedImage, 24), 1);
    ocr_->GetSelectedListClick();

    ASSERT_EQ(Grid()->columnCount(), 23);
    QStringList headers;
    // Columns 0 to 9 are the basic features, so the thirteen added ones are 10 to 22.
    for (int c = 10; c < 23; ++c) headers << Grid()->horizontalHeaderItem(c)->text();
    EXPECT_EQ(headers, QStringList({"SigmaX", "SigmaY", "SigmaXY", "SigmaXX", "SigmaYY", "PixelGrayAverage",
                                    "PixelGrayMin", "PixelGrayMax", "SumPixelGray", "SumPixelGraySquare",
                                    "EllipseHeight", "EllipseWidth", "EllipseAngle"}));
    ASSERT_EQ(Grid()->rowCount(), 6);
    for (int r = 0; r < Grid()->rowCount(); ++r) {
        // With all pixels at 255 the sums are multiples of the area: 100 pixels give 25500 and
        // 6502500. The area is a long long because 255 * 255 * area leaves the 32-bit range from
        // 33026 pixels on.
        const long long area = Grid()->Text(r, 1).toLongLong();
        EXPECT_EQ(Grid()->Text(r, 15), "255") << r;
        EXPECT_EQ(Grid()->Text(r, 16), "255") << r;
        EXPECT_EQ(Grid()->Text(r, 17), "255") << r;
        EXPECT_EQ(Grid()->Text(r, 18), QString::number(255 * area)) << r;
        EXPECT_EQ(Grid()->Text(r, 19), QString::number(255 * 255 * area)) << r;
    }
    // A new analysis has no advanced features again.
    ocr_->Button_BlobA->click();
    EXPECT_EQ(Grid()->columnCount(), 10);
}

TEST_F(OcrWindow, HeaderClicksSortSilentlyInTheBlobWindowsCycle)
{
    ocr_->Button_BlobA->click();
    // A row is selected first so that the later check for -1 proves that sorting drops the
    // selection. A row number would point at another blob once the rows have moved.
    uitest::ClickCell(Grid(), 0, 1);
    const Strings ascending = SortedAreas(Regions(LineL()));
    const Strings descending(ascending.rbegin(), ascending.rend());

    // Three clicks on one header go through ascending, the engine's order and descending. The
    // middle step is checked by SortOrder alone.
    uitest::ClickHeader(Grid(), 1);  // ascending
    EXPECT_EQ(Column(Grid(), 1), ascending);
    EXPECT_EQ(ocr_->ListSet, TOCRForm::Select);
    EXPECT_EQ(ocr_->SelectedRow, -1);
    uitest::ClickHeader(Grid(), 1);  // the engine's order
    EXPECT_EQ(ocr_->SortOrder, 2);
    uitest::ClickHeader(Grid(), 1);  // descending
    EXPECT_EQ(Column(Grid(), 1), descending);
    EXPECT_EQ(ocr_->SortOrder, 1);
    // Column 0 is the running number, which is no feature to sort by. The list must keep the
    // descending order of the previous step.
    uitest::ClickHeader(Grid(), 0);  // no feature: nothing
    EXPECT_EQ(Column(Grid(), 1), descending);
    EXPECT_TRUE(recorder_->Messages().empty());
}

// ---------------------------------------------------------- clean buttons

TEST_F(OcrWindow, CleanButtonsDropTheResultsAndTheDatabase)
{
    Learn(blackFolder_);
    ocr_->Button_BlobA->click();
    SelectLarger("50");
    ocr_->Button_qOCR->click();
    ASSERT_EQ(ocr_->OCRList->columnCount(), 5);

    ocr_->Button_CleanOCR->click();
    EXPECT_EQ(ocr_->OCRList->columnCount(), 0);
    EXPECT_EQ(ocr_->Label_OCRResult->text(), QStringLiteral("OCR Result：0 words."));

    ocr_->Button_CleanDB->click();
    EXPECT_EQ(ocr_->Label4->text(), "Database learning status");
    // The blobs are still selected at this point, so the missing database is the one reason for an
    // empty result. It also brings up no message the test waits for.
    ocr_->Button_qOCR->click();  // no database: nothing is read
    EXPECT_EQ(ocr_->OCRList->columnCount(), 0);
    EXPECT_EQ(ocr_->Label_OCRResult->text(), QStringLiteral("OCR Result：0 words."));

    // Learning again reads again.
    ocr_->Button_LearnDB->click();
    // Cleaning the database left the path in DBpath and the selection in place, so learning is
    // enough and neither browsing nor a new analysis is needed.
    ocr_->Button_qOCR->click();
    EXPECT_EQ(Row(ocr_->OCRList), (Strings{"3", "1", "4", "1", "5"}));
}

TEST_F(OcrWindow, CommandsDoNothingWithoutASource)
{
    Learn(blackFolder_);
    ocr_->Button_BlobA->click();
    SelectLarger("50");
    ocr_->Button_qOCR->click();
    // Index -1 is the combo box's "nothing chosen", which the window records as a SourceIndex of
    // -2.
    PickIndex(ocr_->ComboBox_Source, -1);
    EXPECT_EQ(ocr_->SourceIndex, -2);
    EXPECT_FALSE(ocr_->Button_BlobA->isEnabled());
    // The thumbnail is 150 x 150, so (75, 75) is its middle. Black there means that the preview
    // was cleared too.
    EXPECT_EQ(ocr_->Image_Source->Picture().pixelColor(75, 75), QColor(0, 0, 0));

    // What the window showed of its source went with the choice.
    EXPECT_EQ(Grid()->rowCount(), 0);
    EXPECT_EQ(ocr_->OCRList->columnCount(), 0);

    // Unlike Button_BlobA these buttons may still be enabled without a source, so their handlers
    // have to cope with SourceIndex -2 themselves.
    for (QPushButton* b : {ocr_->Button_CleanOCR, ocr_->Button_CleanDB, ocr_->Button_LearnDB, ocr_->Button_Select,
                           ocr_->Button_MergeA, ocr_->Button_qOCR})
        b->click();
    // click() has no effect on a disabled button, so the handler is called directly to reach its
    // own check for a source.
    ocr_->Button_BlobAClick();
    EXPECT_EQ(ocr_->OCRList->columnCount(), 0);
    EXPECT_EQ(ocr_->Label4->text(), "Database learning success!");
    EXPECT_EQ(Grid()->rowCount(), 0);
    EXPECT_TRUE(recorder_->Messages().empty());
    // Window 0 keeps its database and results: chosen again, it lists its
    // five selected blobs, and reads them.
    EXPECT_EQ(Form(0)->OCR.GetRecognitionCount(), 5);
    PickSlot(ocr_->ComboBox_Source, 0);
    EXPECT_EQ(Grid()->rowCount(), 5);
    ocr_->Button_qOCR->click();
    EXPECT_EQ(Row(ocr_->OCRList), (Strings{"3", "1", "4", "1", "5"}));
}

// ------------------------------------------------------------- faults

TEST_F(OcrWindow, NoStaleRowsOrBoxesAfterAFailedAnalysisOrAnEmptySelection)
{
    ocr_->Button_BlobA->click();
    uitest::ClickCell(Grid(), 0, 1);
    ASSERT_GT(CountOnCanvas(kRed), 0);

    // The line is at most 422 x 80 = 33760 pixels, so no blob can reach this limit and the
    // selection comes out empty.
    SelectLarger("100000");
    EXPECT_EQ(Grid()->rowCount(), 0);
    EXPECT_EQ(CountOnCanvas(kRed), 0);

    // The same source, now holding a picture with no dark blob at all.
    const QString blank = Write("white.png", cv::Mat(60, 80, CV_8UC1, cv::Scalar(255)));
    // Selecting starts again from the analysed set and not from the previous selection. Otherwise
    // the six rows could not return after an empty one.
    SelectLarger("0");
    ASSERT_EQ(Grid()->rowCount(), 6);
    Open(Form(0), blank);  // a new file empties the chooser: choose the window again
    PickSlot(ocr_->ComboBox_Source, 0);
    ocr_->Button_BlobA->click();
    // The flag is static and shared by whichever source is chosen, so an analysis that finds
    // nothing has to take back the true left by an earlier one.
    EXPECT_FALSE(TOCRForm::OcrAnalysisDone);
    EXPECT_EQ(Grid()->rowCount(), 0);
    EXPECT_EQ(Form(0)->OcrBlob.GetBlobParameter(), nullptr);
    EXPECT_EQ(CountOnCanvas(kYellow), 0);

    // A picture the analysis refuses keeps the engine's earlier sets, so the
    // window drops them itself.
    Open(Form(0), linePath_);
    PickSlot(ocr_->ComboBox_Source, 0);
    ocr_->Button_BlobA->click();
    ASSERT_EQ(Grid()->rowCount(), 6);
    // Leaves the window chosen but without a committed picture, so the analysis is refused
    // although the button is enabled and six rows are listed.
    Form(0)->CommittedImage->Release();
    ocr_->Button_BlobA->click();
    EXPECT_EQ(Grid()->rowCount(), 0);
    EXPECT_EQ(Form(0)->OcrBlob.GetBlobParameter(), nullptr);

    // Another source with no dark blob, after a successful analysis of the line.
    Open(Form(0), linePath_);
    PickSlot(ocr_->ComboBox_Source, 0);
    ocr_->Button_BlobA->click();
    ASSERT_EQ(Grid()->rowCount(), 6);
    // This time the form itself is new and has no blobs of its own. Rows or boxes that appear here
    // could have come only from the window's memory of the previous source.
    TImageForm* white = NewWindow(blank);
    PickSlot(ocr_->ComboBox_Source, white->FormNumber);
    ocr_->Button_BlobA->click();
    EXPECT_FALSE(TOCRForm::OcrAnalysisDone);
    EXPECT_EQ(Grid()->rowCount(), 0);
    EXPECT_EQ(white->OcrBlob.GetBlobParameter(), nullptr);
    EXPECT_EQ(CountOnCanvas(kYellow, white->FormNumber), 0);
    EXPECT_EQ(CountOnCanvas(kRed, white->FormNumber), 0);
    // A selection after the failed analysis must not bring the line's blobs back, even with the
    // limit at 0.
    SelectLarger("0");
    EXPECT_EQ(Grid()->rowCount(), 0);
}

TEST_F(OcrWindow, AFailedRecognitionSaysSoAndKeepsTheEngineResults)
{
    Learn(blackFolder_);
    ocr_->Button_BlobA->click();
    SelectLarger("50");
    ocr_->Button_qOCR->click();
    ASSERT_EQ(Row(ocr_->OCRList), (Strings{"3", "1", "4", "1", "5"}));
    ASSERT_TRUE(recorder_->Messages().empty());

    // `before` brings window 0 into the failing state, and `box` is the full text the message box
    // must show for it.
    struct Case {
        const char* what;
        std::function<void()> before;
        const char* box;
    };
    // The cases share one window and run in order, so the state carries over: the first leaves a
    // blank picture behind, and the second has to open and analyse the line again before it can
    // fail for its own reason.
    const Case cases[] = {
        {"a picture without characters",
         [&] {
             Open(Form(0), Write("white.png", cv::Mat(60, 80, CV_8UC1, cv::Scalar(255))));
             PickSlot(ocr_->ComboBox_Source, 0);
             ocr_->Button_BlobA->click();  // finds nothing
         },
         "Recognition failed (error 105)."},
        {"after a learning that failed",
         [&] {
             Open(Form(0), linePath_);
             PickSlot(ocr_->ComboBox_Source, 0);
             ocr_->Button_BlobA->click();
             SelectLarger("50");
             ocr_->DBpath->setText(TempPath("missing"));
             ocr_->Button_LearnDB->click();
             // An ASSERT here leaves just the lambda, and the loop below would still go on to the
             // recognition with the failure already recorded.
             ASSERT_EQ(ocr_->Label4->text(), "Database learning failed!");
         },
         "Recognition failed (error 11103)."},
    };
    for (const Case& c : cases) {
        c.before();
        // Cleared after the preparation, so that the single message expected next can come from
        // nothing but the recognition.
        recorder_->Clear();
        ocr_->Button_qOCR->click();
        ASSERT_EQ(recorder_->Messages().size(), 1u) << c.what;
        EXPECT_EQ(recorder_->Messages()[0].caption, "Error") << c.what;
        EXPECT_EQ(recorder_->Messages()[0].text, c.box) << c.what;
        EXPECT_EQ(recorder_->Messages()[0].icon, kIconCritical) << c.what;
        // The engine keeps the last line it read, and the window shows it
        // as it stands.
        EXPECT_EQ(Form(0)->OCR.GetRecognitionCount(), 5) << c.what;
        EXPECT_EQ(Row(ocr_->OCRList), (Strings{"3", "1", "4", "1", "5"})) << c.what;
        EXPECT_EQ(ocr_->Label_OCRResult->text(), QStringLiteral("OCR Result：5 words.")) << c.what;
    }
}

TEST_F(OcrWindow, ARefillCommitsNothingIntoTheSource)
{
    ocr_->Button_BlobA->click();
    // Remembered for the second analysis below. If the refill had committed the label picture,
    // that analysis would work on labels and give other areas.
    const Strings areas = Column(Grid(), 1);
    ASSERT_FALSE(SameMat(View(*Form(0)->WorkingImage), LineL()));  // the label picture is shown

    // The spy sees how the chooser reports the refill: one signal, whose second argument is false
    // here.
    QSignalSpy spy(ocr_->ComboBox_Source, &ImageChooser::handled);
    app().MainForm->ToolButton_AddImageFormClick();  // refills every chooser
    ASSERT_EQ(spy.size(), 1);
    EXPECT_FALSE(spy.at(0).at(1).toBool());
    EXPECT_EQ(ocr_->SourceIndex, 0);
    EXPECT_TRUE(SameMat(View(*Form(0)->CommittedImage), LineL()));

    ocr_->Button_BlobA->click();
    EXPECT_EQ(Column(Grid(), 1), areas);

    // A real change of source commits the previous source's picture.
    TImageForm* other = NewWindow(Write("white.png", cv::Mat(60, 80, CV_8UC1, cv::Scalar(255))));
    PickSlot(ocr_->ComboBox_Source, other->FormNumber);
    // After the analysis the working picture is the label picture. Leaving the source makes it the
    // committed one, so the line is lost from window 0 at this point and not before.
    EXPECT_TRUE(SameMat(View(*Form(0)->CommittedImage), View(*Form(0)->WorkingImage)));
    EXPECT_FALSE(SameMat(View(*Form(0)->CommittedImage), LineL()));
    // Choosing a source moves its OCR layer to the end of the layer list and enables it, so that
    // the new form takes the presses.
    EXPECT_EQ(other->Canvas->Layers().back(), other->OCR_Paint);
    EXPECT_TRUE(other->OCR_Paint->Enabled());
}

TEST_F(OcrWindow, TypedNumbersThatAreNotIntegersDoNothing)
{
    ocr_->Button_BlobA->click();
    ASSERT_EQ(Grid()->rowCount(), 6);
    for (QLineEdit* edit : {ocr_->Edit_Select, ocr_->MergeWidth, ocr_->MergeHeight}) {
        recorder_->Clear();
        // The old text is put back at the end of each round. An "abc" left in MergeWidth would set
        // off the message while MergeHeight is being tested, and the test could not tell them
        // apart.
        const QString kept = edit->text();
        edit->setText("abc");
        (edit == ocr_->Edit_Select ? ocr_->Button_Select : ocr_->Button_MergeA)->click();
        ASSERT_EQ(recorder_->Messages().size(), 1u) << edit->objectName().toStdString();
        EXPECT_EQ(recorder_->Messages()[0].text, "'abc' is not a valid integer value.");
        // Besides the message, nothing may have happened: the list still shows the unselected set
        // with its six rows.
        EXPECT_EQ(ocr_->ListSet, TOCRForm::UnSelect);
        EXPECT_EQ(Grid()->rowCount(), 6);
        edit->setText(kept);
    }
}

TEST_F(OcrWindow, ClosingAndReopeningShowsTheBoxesAgain)
{
    ocr_->Button_BlobA->click();
    // The exact count serves as a fingerprint of the drawn boxes and is compared again after the
    // window has been reopened.
    const int boxes = CountOnCanvas(kYellow);
    ASSERT_GT(boxes, 0);

    app().MainForm->Menu_BlobClick();  // closes the OCR window
    EXPECT_EQ(ocr_->SourceIndex, -2);
    EXPECT_EQ(ocr_->SelectedRow, -1);
    EXPECT_FALSE(Form(0)->OCR_Paint->Visible());
    EXPECT_FALSE(Form(0)->OCR_Paint->Enabled());
    // Closing hands the canvas back: the ROI layer is last in the list again, so presses no longer
    // pick blobs.
    EXPECT_EQ(Form(0)->Canvas->Layers().back(), Form(0)->ROI_Paint);
    EXPECT_EQ(Form(0)->RoiPanel()->text(), "ROI mode");
    const int without = CountOnCanvas(kYellow);
    // Asks for fewer yellow pixels and not for none, so yellow from another source on the canvas
    // would not break the test.
    EXPECT_LT(without, boxes);

    app().MainForm->Menu_OCRClick();
    EXPECT_EQ(ocr_->ComboBox_Source->Slot(), -2);
    PickSlot(ocr_->ComboBox_Source, 0);
    // No analysis was run since the window came back. The form kept its blobs, and choosing it
    // again is enough to set the flag and to draw the same boxes.
    EXPECT_TRUE(TOCRForm::OcrAnalysisDone);
    EXPECT_EQ(CountOnCanvas(kYellow), boxes);
}

// -------------------------------------------------------------- layout

using OcrLayout = ProgramTest;

// Runs on the plain program fixture, without the picture, source and folders of OcrWindow, so it
// sees the values the window starts with. The window is opened late, for the parts that depend on
// its being shown.
TEST_F(OcrLayout, CaptionsTextsAndDefaults)
{
    TOCRForm* w = app().OCRForm;
    EXPECT_EQ(w->windowTitle(), "Optical Character Recognition");
    EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);

    struct Text {
        const char* name;
        const char* caption;
        bool enabled;
    };
    // Button_BlobA is the one entry that starts disabled, since there is no source to analyse yet.
    // The widgets are looked up by object name, so renaming one breaks its row here.
    const Text texts[] = {
        {"GroupBox_Database", "Database Select", true},
        {"Button_LearnDB", "Learning DataBase", true},
        {"Label_Path", "Path", true},
        {"DBpath", VEYRA_OCR_DB_DEFAULT, true},
        {"Label4", "Database learning status", true},
        {"Button_CleanDB", "Clean Database", true},
        {"Button_CleanOCR", "Clean OCR", true},
        {"GroupBox_BlobAnalysis", "Blob Analysis", true},
        {"Button_BlobA", "Blob Analysis", false},
        {"GroupBox_CharType", "黑字或白字", true},
        {"BlackChar", "黑字", true},
        {"WhiteChar", "白字", true},
        {"GroupBox_Select", "Select Blob(by area)", true},
        {"Label_LargerThan", "Larger than", true},
        {"Edit_Select", "0", true},
        {"Button_Select", "Select Blob", true},
        {"GroupBox_MergeA", "Merge Blob", true},
        {"Label_Width", "Width", true},
        {"Label_Height", "Height", true},
        {"MergeWidth", "40", true},
        {"MergeHeight", "40", true},
        {"Button_MergeA", "Auto Merge", true},
        {"Label_BlobResult", "Blob Analysis Result", true},
        {"GroupBox_OCR", "OCR", true},
        {"Button_qOCR", "qOCR", true},
        {"Label_RunTime", "Run Time", true},
        {"Label_OCRResult", "OCR Result：", true},
    };
    for (const Text& t : texts) {
        const QWidget* widget = w->findChild<QWidget*>(QString::fromLatin1(t.name));
        ASSERT_NE(widget, nullptr) << t.name;
        // The captions include Chinese text in UTF-8, so they are decoded as such, while the
        // object names are plain Latin-1.
        EXPECT_EQ(CaptionOf(widget), QString::fromUtf8(t.caption)) << t.name;
        EXPECT_EQ(widget->isEnabled(), t.enabled) << t.name;
    }
    EXPECT_TRUE(w->BlackChar->isChecked());
    EXPECT_FALSE(w->WhiteChar->isChecked());
    // This label is searched by its text and not by name. The leading blank is part of the caption
    // and has to match.
    QStringList labels;
    for (const QLabel* label : w->findChildren<QLabel*>()) labels << label->text();
    EXPECT_TRUE(labels.contains(" Source Image Form"));
    EXPECT_NE(w->findChild<QWidget*>("SpeedButton1"), nullptr);
    EXPECT_NE(w->findChild<QWidget*>("ComboBox_Source"), nullptr);

    // Fields and the module-wide flag.
    EXPECT_EQ(w->SortOrder, 1);
    EXPECT_EQ(w->CharType, 1);
    EXPECT_TRUE(w->BlobImageFile.isEmpty());
    EXPECT_TRUE(w->SelectImageFile.isEmpty());
    EXPECT_EQ(w->SourceIndex, -2);
    EXPECT_EQ(w->SelectedRow, -1);
    EXPECT_EQ(w->ListSet, TOCRForm::UnSelect);
    // Static, so tests that run in one process share it. A fresh start of the program has to bring
    // it back to false whatever an earlier test left.
    EXPECT_FALSE(TOCRForm::OcrAnalysisDone);

    // The thumbnail, black.
    EXPECT_EQ(w->Image_Source->size(), QSize(150, 150));
    EXPECT_EQ(w->Image_Source->Picture().pixelColor(75, 75), QColor(0, 0, 0));

    // The blob list: the basic header, rows of 24, a sky-blue header, in its scroll box.
    app().MainForm->Menu_OCRClick();
    EXPECT_EQ(w->pos(), QPoint(0, 140));
    ResultGrid* grid = w->BlobList;
    EXPECT_EQ(grid->parentWidget(), w->BlobList_ScrollBox);
    QStringList headers;
    for (int c = 0; c < grid->columnCount(); ++c) headers << grid->horizontalHeaderItem(c)->text();
    EXPECT_EQ(headers, QStringList({"No.", "Area", "LimitCenterX", "LimitCenterY", "LimitHeight", "LimitWidth",
                                    "GravityCenterX", "GravityCenterY", "CentroidCenterX", "CentroidCenterY"}));
    EXPECT_EQ(grid->verticalHeader()->defaultSectionSize(), 24);
    EXPECT_EQ(grid->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_FALSE(grid->isSortingEnabled());
    const QImage header = grid->horizontalHeader()->grab().toImage();
    // Four pixels inside the second section, clear of its border and of the centred caption.
    EXPECT_EQ(header.pixelColor(grid->horizontalHeader()->sectionPosition(1) + 4, 4), QColor(166, 202, 240));

    // The recognition grid: one row, no headers, columns 18 wide.
    QTableWidget* list = w->OCRList;
    EXPECT_EQ(list->rowCount(), 1);
    EXPECT_EQ(list->columnCount(), 0);
    EXPECT_TRUE(list->horizontalHeader()->isHidden());
    EXPECT_TRUE(list->verticalHeader()->isHidden());
    // The list has no columns at the start, so three are added to see the width that new columns
    // receive. They are removed again at the end.
    list->setColumnCount(3);
    EXPECT_EQ(list->columnWidth(2), 18);
    list->setColumnCount(0);
}

}  // namespace
