// The blob window and the blob list: analysis, the result picture, the
// boxes on the blob layer, row clicks, header sorts, selection and cleaning.

#include "Blob_form.h"
#include "Bloblist.h"
#include "ImageChooser.h"
#include "Image_form.h"
#include "Main.h"
#include "ResultGrid.h"
#include "support.h"

#include <QComboBox>
#include <QLabel>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextEdit>
#include <QToolButton>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using uitest::Column;
using uitest::Lines;
using uitest::MemoLine;
using uitest::ProgramTest;
using uitest::SameMat;
using uitest::View;

// Yellow is checked in two roles: the fill of the highlighted grid row and the dotted boxes of the
// blobs that are not selected. Red marks the box of the selected blob.
const QColor kYellow(255, 255, 0);
const QColor kRed(255, 0, 0);

// P1 in window 0, which is both the source and the show window.
class BlobWindow : public ProgramTest {
protected:
    // The order matters: the base fixture comes first, then P1 goes into window 0 before the blob
    // window opens, and the two picks need that window to be open. The closing assertion is fatal,
    // so the test body is skipped when the analysis button did not become enabled.
    void SetUp() override
    {
        ProgramTest::SetUp();
        Open(Form(0), Write("p1.png", uitest::P1()));
        app().MainForm->Menu_BlobClick();
        blob_ = app().BlobForm;
        PickSlot(blob_->ComboBox_Source, 0);
        PickSlot(blob_->ComboBox_Show, 0);
        ASSERT_TRUE(blob_->Button_BlobA->isEnabled());
    }

    ResultGrid* Grid() const { return app_->BlobListForm->BlobList; }
    // Grabs the painted widget, so boxes drawn over the picture are included. Shown() below reads
    // the pixels of the working image instead and never sees a box.
    QImage Canvas() const { return app_->MainForm->ImageForms[0]->Canvas->grab().toImage(); }
    int CountOnCanvas(const QColor& colour) const { return uitest::CountColour(Canvas(), colour); }
    // OpenCV addresses pixels by row and then column, hence (y, x) for a caller who passes x
    // first.
    cv::Vec3b Shown(int x, int y) const { return View(*app_->MainForm->ImageForms[0]->WorkingImage).at<cv::Vec3b>(y, x); }
    // An empty memo gives an empty string, because back() on an empty vector is undefined. A
    // comparison with the expected text then simply fails.
    std::string LastLine() const
    {
        const std::vector<MemoLine> lines = Lines(blob_->Memo_Blob);
        return lines.empty() ? std::string() : lines.back().text;
    }
    // Runs a selection by area with only a lower bound. The click acts on the current blobs, so
    // the tests run an analysis first.
    void SelectArea(const char* low)
    {
        blob_->SelectFeature->setCurrentIndex(0);
        blob_->SelectOption->setCurrentIndex(0);  // value >= low
        blob_->SelectLowTH->setText(QString::fromLatin1(low));
        blob_->SelectBlobs->click();
    }

    TBlobForm* blob_ = nullptr;
};

TEST_F(BlobWindow, AnalysisListsTheBlobsAndShowsTheLabelPicture)
{
    blob_->Button_BlobA->click();

    const std::vector<MemoLine> lines = Lines(blob_->Memo_Blob);
    // The count is asserted before lines[0] and lines[1] are read, so a short memo stops the test
    // instead of indexing past the end.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "Blob Analysis success!");
    EXPECT_FALSE(lines[0].red);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Run Time: \\d+\\.\\d{6} ms$"))
                    .match(QString::fromStdString(lines[1].text))
                    .hasMatch())
        << lines[1].text;

    EXPECT_EQ(Column(Grid(), 0), (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_EQ(Column(Grid(), 1), (std::vector<std::string>{"100", "400", "900"}));
    EXPECT_EQ(Column(Grid(), 2), (std::vector<std::string>{"14.5", "59.5", "134.5"}));
    EXPECT_EQ(Column(Grid(), 5), (std::vector<std::string>{"9", "19", "29"}));
    // The areas as OpenCV counts the 8-connected dark regions, in raster order.
    cv::Mat labels, stats, centroids;
    // OpenCV labels nonzero pixels, so the picture is inverted to turn the dark squares into
    // foreground. Label 0 is the background, which makes n four for three blobs.
    const int n = cv::connectedComponentsWithStats(255 - uitest::P1(), labels, stats, centroids, 8);
    ASSERT_EQ(n, 4);
    // Label i corresponds to grid row i - 1, since the grid has no row for the background.
    for (int i = 1; i < n; ++i)
        EXPECT_EQ(Column(Grid(), 1)[i - 1], std::to_string(stats.at<int>(i, cv::CC_STAT_AREA))) << i;
    // Every basic column against OpenCV's boxes and centres: the box centre
    // and size (columns 2 to 5), the centre of the pixels (6, 7); the
    // grey-weighted centre (8, 9) of these black squares has no weight and
    // reads -1.
    for (int i = 1; i < n; ++i) {
        // The element types must match the matrices: stats holds int and centroids holds double.
        // Storing the box as double also keeps the halving below from dropping the .5.
        const double left = stats.at<int>(i, cv::CC_STAT_LEFT), top = stats.at<int>(i, cv::CC_STAT_TOP);
        const double width = stats.at<int>(i, cv::CC_STAT_WIDTH), height = stats.at<int>(i, cv::CC_STAT_HEIGHT);
        const double cx = centroids.at<double>(i, 0), cy = centroids.at<double>(i, 1);
        // The grid measures from first to last pixel, one less than OpenCV's pixel count. The
        // second square has left 50 and width 20, which gives the centre 50 + 19 / 2 = 59.5 and
        // the width 19. Height comes before width, in columns 4 and 5.
        const double expected[] = {left + (width - 1) / 2, top + (height - 1) / 2, height - 1, width - 1, cx, cy, -1, -1};
        for (int column = 2; column <= 9; ++column)
            EXPECT_NEAR(std::stod(Column(Grid(), column)[i - 1]), expected[column - 2], 1e-3)
                << "blob " << i << ", column " << column;
    }
    EXPECT_TRUE(app().BlobListForm->isVisible());
    EXPECT_TRUE(blob_->Button_ShowList->isEnabled());

    // The label picture came back through the private folder.
    EXPECT_EQ(Shown(14, 14), cv::Vec3b(184, 113, 35));
    EXPECT_EQ(Shown(59, 39), cv::Vec3b(197, 230, 254));
    EXPECT_EQ(Shown(0, 0), cv::Vec3b(0, 0, 0));
    // The same pixel as in the first Shown() check: OpenCV stores blue, green, red, while QColor
    // takes red, green, blue. The equal coordinates also show that the canvas draws the picture
    // unscaled.
    EXPECT_EQ(Canvas().pixelColor(14, 14), QColor(35, 113, 184));
    const QString file = app().ResultPicturePath("Blob.bmp");
    EXPECT_EQ(blob_->BlobImageFile, file);
    EXPECT_TRUE(QFileInfo(file).isFile());
    // Where a backslash is an ordinary character, writing to a Windows path creates a file of
    // exactly that name in the current directory, so that spelling is checked too.
    for (const char* stray : {"C:\\Blob.bmp", "Blob.bmp", "selectblob.bmp"})
        EXPECT_FALSE(QDir::current().exists(QString::fromLatin1(stray))) << stray;
    // Only the working picture shows it.
    EXPECT_TRUE(SameMat(View(*Form(0)->CommittedImage), uitest::P1()));
}

TEST_F(BlobWindow, ARowClickHighlightsTheRowAndTheBox)
{
    blob_->Button_BlobA->click();
    uitest::ClickCell(Grid(), 1, 1);
    // SelectedRow counts from 1 while grid rows count from 0, so row 1 is stored as 2.
    EXPECT_EQ(blob_->SelectedRow, 2);

    const QImage grid = Grid()->viewport()->grab().toImage();
    const QRect cell = Grid()->visualItemRect(Grid()->item(1, 3));
    // The sample is taken in column 3, not in the clicked column, to show that the highlight
    // covers the row. Two pixels in from the corner keeps it off the cell border and away from the
    // text.
    EXPECT_EQ(grid.pixelColor(cell.bottomRight() - QPoint(2, 2)), kYellow);
    const QRect other = Grid()->visualItemRect(Grid()->item(0, 3));
    EXPECT_NE(grid.pixelColor(other.bottomRight() - QPoint(2, 2)), kYellow);

    // Blob 1's box, 50..68 x 30..48, is solid red; the others are dotted yellow.
    const QImage shown = Canvas();
    // The box is built from truncated numbers: centre 59 and half width 19 / 2 = 9 give 50..68,
    // although the square itself reaches 69.
    for (const QPoint p : {QPoint(59, 30), QPoint(50, 30), QPoint(68, 48), QPoint(50, 40), QPoint(68, 35)})
        EXPECT_EQ(shown.pixelColor(p), kRed) << p.x() << "," << p.y();
    EXPECT_NE(shown.pixelColor(49, 30), kRed);
    EXPECT_NE(shown.pixelColor(59, 29), kRed);
    int yellowOnBox0 = 0;
    // Box 0 has centre 14 and half width 9 / 2 = 4, so its top edge covers the nine pixels 10..18.
    // A dotted line must colour some of them but not all nine.
    for (int x = 10; x <= 18; ++x) yellowOnBox0 += shown.pixelColor(x, 10) == kYellow ? 1 : 0;
    EXPECT_GT(yellowOnBox0, 0);
    EXPECT_LT(yellowOnBox0, 9);  // dotted
}

TEST_F(BlobWindow, ALayerPressPicksTheBlobWhoseCircleHoldsIt)
{
    blob_->Button_BlobA->click();
    // Blob 1: centre (59, 39) after truncation, halves 9 and 9: radius² 162.
    Press(Form(0), QPoint(71, 39));  // d² = 144
    Release(Form(0), QPoint(71, 39));
    EXPECT_EQ(blob_->SelectedRow, 2);
    EXPECT_EQ(Grid()->currentRow(), 1);
    EXPECT_EQ(Canvas().pixelColor(59, 30), kRed);

    // One pixel further, 13² = 169 exceeds 162, and the other two blobs are much too far away. A
    // miss is not ignored: it resets the selection to -1 and the red box goes.
    Press(Form(0), QPoint(72, 39));  // d² = 169
    Release(Form(0), QPoint(72, 39));
    EXPECT_EQ(blob_->SelectedRow, -1);
    EXPECT_NE(Canvas().pixelColor(59, 30), kRed);
}

TEST_F(BlobWindow, HeaderPressesCycleOneOrderForAllColumns)
{
    blob_->Button_BlobA->click();
    // The first press after an analysis gives Ascending, and Default sits between Ascending and
    // Descending.
    const std::vector<std::string> expected = {"Sorting by Area with Ascending order.",
                                               "Sorting by Area with Default order.",
                                               "Sorting by Area with Descending order."};
    for (const std::string& line : expected) {
        uitest::ClickHeader(Grid(), 1);
        EXPECT_EQ(LastLine(), line);
        // Every sort puts the list into the Select state, including the one that returns to the
        // default order.
        EXPECT_EQ(blob_->ListSet, TBlobForm::Select);
    }
    EXPECT_EQ(Column(Grid(), 1), (std::vector<std::string>{"900", "400", "100"}));
    // Two lines from the analysis plus one for each of the three sorts.
    EXPECT_EQ(Lines(blob_->Memo_Blob).size(), 5u);  // appended, never cleared
    // The fourth press is on another column and takes the step that follows Descending, which is
    // Ascending again.
    uitest::ClickHeader(Grid(), 5);
    EXPECT_EQ(LastLine(), "Sorting by LimitWidth with Ascending order.");
    EXPECT_EQ(Column(Grid(), 5), (std::vector<std::string>{"9", "19", "29"}));
    // The first column is no feature: nothing happens.
    uitest::ClickHeader(Grid(), 0);
    EXPECT_EQ(Lines(blob_->Memo_Blob).size(), 6u);
}

TEST_F(BlobWindow, SelectionShowsItsPictureAndCleaningBringsBackAllBlobs)
{
    blob_->Button_BlobA->click();
    SelectArea("400");
    // The selection's message is the first line, so the analysis lines were cleared before it was
    // written.
    EXPECT_EQ(Lines(blob_->Memo_Blob).front().text, "Blob Select success!");
    // The bound is inclusive: the blob of exactly 400 stays and only the one of 100 drops out.
    EXPECT_EQ(Column(Grid(), 1), (std::vector<std::string>{"400", "900"}));
    EXPECT_EQ(Shown(14, 14), cv::Vec3b(0, 0, 0));
    EXPECT_EQ(blob_->SelectImageFile, app().ResultPicturePath("selectblob.bmp"));

    blob_->CleanSelectBlob->click();
    EXPECT_EQ(Grid()->rowCount(), 3);
    EXPECT_EQ(Shown(14, 14), cv::Vec3b(184, 113, 35));
    // Cleaning empties the selection's path but keeps the analysis path, whose picture is the one
    // shown again.
    EXPECT_TRUE(blob_->SelectImageFile.isEmpty());
    EXPECT_FALSE(blob_->BlobImageFile.isEmpty());
}

TEST_F(BlobWindow, NothingLeftBehindAfterAnEmptySelectionOrAFailedAnalysis)
{
    blob_->Button_BlobA->click();
    uitest::ClickCell(Grid(), 0, 1);
    // A red box has to be there first, otherwise the zero counts after the selection would prove
    // nothing.
    ASSERT_GT(CountOnCanvas(kRed), 0);

    // The largest area is 900, so no blob qualifies. An empty result still counts as a success and
    // is not reported in red.
    SelectArea("1000");
    EXPECT_EQ(Grid()->rowCount(), 0);
    EXPECT_EQ(CountOnCanvas(kRed), 0);
    EXPECT_EQ(CountOnCanvas(kYellow), 0);
    const std::vector<MemoLine> lines = Lines(blob_->Memo_Blob);
    ASSERT_GE(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "Blob Select success!");
    EXPECT_FALSE(lines[0].red);

    // Another source without dark blobs: the failure leaves no rows and no boxes.
    blob_->CleanSelectBlob->click();
    // The rows must be back before the failing analysis, so that the zero rows afterwards are its
    // doing.
    ASSERT_EQ(Grid()->rowCount(), 3);
    TImageForm* white = NewWindow(Write("p6.png", uitest::P6()));
    // Only the source changes. Window 0 stays the show window, so CountOnCanvas() still looks at
    // the right canvas, while the blob data is checked in the source window.
    PickSlot(blob_->ComboBox_Source, white->FormNumber);
    blob_->Button_BlobA->click();
    const std::vector<MemoLine> failed = Lines(blob_->Memo_Blob);
    ASSERT_GE(failed.size(), 1u);
    EXPECT_EQ(failed[0].text, "Blob Analysis failed!");
    EXPECT_TRUE(failed[0].red);
    EXPECT_EQ(Grid()->rowCount(), 0);
    EXPECT_EQ(CountOnCanvas(kYellow), 0);
    EXPECT_EQ(white->Blob.GetBlobParameter(), nullptr);
}

TEST_F(BlobWindow, ARefillCommitsNothingIntoTheSource)
{
    blob_->Button_BlobA->click();
    ASSERT_EQ(Shown(14, 14), cv::Vec3b(184, 113, 35));
    app().MainForm->ToolButton_AddImageFormClick();  // refills every chooser
    EXPECT_EQ(blob_->ShowIndex, 0);
    // The working picture now holds the labels. Had the refill acted like a real change of show
    // window, they would have been committed over P1 and become the next source.
    EXPECT_TRUE(SameMat(View(*Form(0)->CommittedImage), uitest::P1()));
    // So the next analysis still reads P1.
    blob_->Button_BlobA->click();
    EXPECT_EQ(Column(Grid(), 1), (std::vector<std::string>{"100", "400", "900"}));
}

TEST_F(BlobWindow, AResultPictureThatCannotBeWrittenIsReported)
{
    // A directory that already has the picture's name makes writing a file there fail, whatever
    // the user's permissions are.
    ASSERT_TRUE(QDir(app().TempFolder()).mkdir("Blob.bmp"));
    blob_->Button_BlobA->click();
    const std::vector<MemoLine> lines = Lines(blob_->Memo_Blob);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "Blob Analysis success!");
    EXPECT_FALSE(lines[1].red);
    EXPECT_EQ(lines[2].text, "Failed to create Blob Image!");
    EXPECT_TRUE(lines[2].red);
    // The failed picture does not undo the analysis: the rows stay, and only the path is left
    // empty so that nothing is loaded from it.
    EXPECT_EQ(Grid()->rowCount(), 3);
    EXPECT_TRUE(blob_->BlobImageFile.isEmpty());
}

TEST_F(BlobWindow, AResultPictureThatCannotBeReadIsReported)
{
    blob_->Button_BlobA->click();
    // The clone has its own pixels, so a later change to the working image cannot alter the
    // reference as well.
    const cv::Mat before = View(*Form(0)->WorkingImage).clone();
    // The selection's picture is replaced by text before it is loaded back.
    blob_->SelectImageFile = app().ResultPicturePath("broken.bmp");
    {
        // The inner scope closes the file, which flushes the text to disk before the window tries
        // to load it.
        QFile f(blob_->SelectImageFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
    }
    // The flag makes ShowResultImage() take the selection's path. Without it the intact analysis
    // picture would load and no error would appear.
    TBlobForm::ShowSelectedImage = true;
    blob_->ShowResultImage();
    EXPECT_EQ(Lines(blob_->Memo_Blob).back().text, "Failed to load Result Image!");
    EXPECT_TRUE(Lines(blob_->Memo_Blob).back().red);
    EXPECT_TRUE(SameMat(View(*Form(0)->WorkingImage), before));
    // An empty path loads nothing and says nothing.
    const size_t count = Lines(blob_->Memo_Blob).size();
    blob_->SelectImageFile.clear();
    blob_->ShowResultImage();
    EXPECT_EQ(Lines(blob_->Memo_Blob).size(), count);
}

TEST_F(BlobWindow, AFeatureChoiceIsTheSelectionFeature)
{
    blob_->Button_BlobA->click();
    blob_->SelectFeature->setCurrentIndex(4);  // LimitWidth
    // Feature codes start at 1, so index 4 becomes code 5. The option index 1 likewise becomes
    // mode 2 below.
    EXPECT_EQ(blob_->SelectFeatureCode, 5);
    blob_->SelectOption->setCurrentIndex(1);  // value <= high
    EXPECT_EQ(blob_->SelectMode, 2);
    blob_->SelectHighTH->setText("19");
    blob_->SelectBlobs->click();
    // The upper bound is inclusive too: 19 stays and 29 goes.
    EXPECT_EQ(Column(Grid(), 5), (std::vector<std::string>{"9", "19"}));
    // An advanced feature needs advanced features computed: the engine refuses.
    blob_->SelectFeature->setCurrentIndex(14);  // PixelGrayAverage
    blob_->SelectBlobs->click();
    EXPECT_EQ(Lines(blob_->Memo_Blob).front().text, "Blob Select failed!");
    EXPECT_TRUE(Lines(blob_->Memo_Blob).front().red);
    // Showing the window again starts from "Area".
    app().MainForm->Menu_TMClick();
    app().MainForm->Menu_BlobClick();
    // Both the visible choice and the stored code have to return to the start, or the next
    // selection would use a feature other than the one displayed.
    EXPECT_EQ(blob_->SelectFeature->currentText(), "Area");
    EXPECT_EQ(blob_->SelectFeatureCode, 1);
}

TEST_F(BlobWindow, TypedBoundsThatAreNotIntegersDoNothing)
{
    blob_->Button_BlobA->click();
    // The text starts with a digit, so a lenient parser would read 4. All three areas exceed 4, so
    // the row count alone could not reveal that; the unchanged list state and memo do.
    blob_->SelectLowTH->setText("4x");
    blob_->SelectBlobs->click();
    ASSERT_EQ(recorder_->Messages().size(), 1u);
    EXPECT_EQ(recorder_->Messages()[0].text, "'4x' is not a valid integer value.");
    EXPECT_EQ(Grid()->rowCount(), 3);
    EXPECT_EQ(blob_->ListSet, TBlobForm::UnSelect);
    EXPECT_EQ(Lines(blob_->Memo_Blob).front().text, "Blob Analysis success!");
}

TEST_F(BlobWindow, AnotherShowWindowTakesTheLayerAndCommitsThePreviousOne)
{
    blob_->Button_BlobA->click();
    TImageForm* other = NewWindow(Write("p6.png", uitest::P6()));
    // Changing the show window commits what the old one displays, so window 0 ends up with the
    // label picture in place of P1.
    PickSlot(blob_->ComboBox_Show, other->FormNumber);
    // The previous show window's displayed picture became its committed one.
    EXPECT_EQ(View(*Form(0)->CommittedImage).at<cv::Vec3b>(14, 14), cv::Vec3b(184, 113, 35));
    EXPECT_FALSE(Form(0)->Blob_Paint->Visible());
    EXPECT_TRUE(other->Blob_Paint->Visible());
    // The active layer is the last in the canvas's list. The blob layer holds that place while the
    // blob window uses this canvas, and the ROI layer takes it back on closing.
    EXPECT_EQ(other->Canvas->Layers().back(), other->Blob_Paint);
    // The new show window shows the analysis picture.
    EXPECT_EQ(View(*other->WorkingImage).at<cv::Vec3b>(14, 14), cv::Vec3b(184, 113, 35));

    app().MainForm->Menu_TMClick();  // closes the blob window
    EXPECT_FALSE(other->Blob_Paint->Visible());
    EXPECT_EQ(other->Canvas->Layers().back(), other->ROI_Paint);
    EXPECT_EQ(other->RoiPanel()->text(), "ROI mode");
    EXPECT_FALSE(app().BlobListForm->isVisible());
}

TEST_F(BlobWindow, AnalysisNeedsASourceAndAShowWindow)
{
    // The fixture has already picked both slots, so the window is closed and reopened to start
    // without a choice.
    app().MainForm->Menu_TMClick();
    app().MainForm->Menu_BlobClick();  // shown again: nothing chosen
    EXPECT_FALSE(blob_->Button_BlobA->isEnabled());
    PickSlot(blob_->ComboBox_Source, 0);
    EXPECT_FALSE(blob_->Button_BlobA->isEnabled());
    PickSlot(blob_->ComboBox_Show, 0);
    EXPECT_TRUE(blob_->Button_BlobA->isEnabled());
    // Choosing the source again forgets the analysis and hides the list.
    blob_->Button_BlobA->click();
    ASSERT_TRUE(TBlobForm::AnalysisDone);
    // Picking the slot that is already current still counts as a new choice, although the index
    // does not change.
    PickSlot(blob_->ComboBox_Source, 0);
    EXPECT_FALSE(TBlobForm::AnalysisDone);
    EXPECT_FALSE(app().BlobListForm->isVisible());
    EXPECT_FALSE(blob_->Button_ShowList->isEnabled());
    // A refill does not.
    blob_->Button_BlobA->click();
    app().MainForm->ToolButton_AddImageFormClick();
    EXPECT_TRUE(TBlobForm::AnalysisDone);
}

}  // namespace
