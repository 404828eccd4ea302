// The template-matching window: matching, the list, selection, sorting,
// row clicks and the template-matching layer, saving the lists, and the
// typed values and odd templates that must not get through.

#include "FileChooser.h"
#include "ImageChooser.h"
#include "Image_form.h"
#include "Main.h"
#include "MessageBoxSink.h"
#include "ResultGrid.h"
#include "Tm_form.h"
#include "support.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTextStream>
#include <QTimer>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using uitest::Column;
using uitest::ProgramTest;
using uitest::SameMat;
using uitest::View;

using Strings = std::vector<std::string>;

// Source P2 in window 0, template T in window 1, an empty destination in window 2.
class TMWindow : public ProgramTest {
protected:
    // The base SetUp must run first, since it creates the program and window 0. The windows are
    // then opened in slot order 0, 1, 2, so that PickSlot can name them by number. The third is
    // added through the main form rather than NewWindow, which loads a file, so its working
    // picture is still empty when a test starts.
    void SetUp() override
    {
        ProgramTest::SetUp();
        Open(Form(0), Write("p2.png", uitest::P2()));
        NewWindow(Write("t.png", uitest::TemplateT()));
        app().MainForm->ToolButton_AddImageFormClick();
        dest_ = Form(2);
        app().MainForm->Menu_TMClick();
        tm_ = app().TMForm;
        PickSlot(tm_->ComboBox_Source, 0);
        PickSlot(tm_->ComboBox_Template, 1);
        PickSlot(tm_->ComboBox_Dest, 2);
        ASSERT_TRUE(tm_->Button_Matching->isEnabled());
    }

    // Scores from 80 to 100 let the three pasted copies of T through. A count of "0" sets no limit
    // here and lists all three, while "2" cuts the list to two rows.
    void Match(const char* count = "0")
    {
        tm_->Edit3->setText("80");
        tm_->Edit4->setText("100");
        tm_->Edit5->setText(QString::fromLatin1(count));
        tm_->Button_Matching->click();
    }
    ResultGrid* Grid() const { return tm_->StringGrid1; }
    // The lines `button` writes to the file `name` chosen in the save dialog
    // (none when there is no file).
    QStringList Saved(QPushButton* button, const std::string& name)
    {
        const QString path = TempPath(name);
        chooser_->saveAnswers.push_back(path);
        button->click();
        QFile file(path);
        // A missing file gives a list with no items. The split keeps empty parts, so a final line
        // end shows up as one extra empty item: two matches of three lines give 7 items. The file
        // is read without text mode, so any carriage return would stay in the lines.
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll()).split('\n');
    }
    // OpenCV addresses pixels row first, hence (y, x). The picture must hold three 8-bit channels
    // and contain the point, so call this only after something has been drawn into the
    // destination.
    cv::Vec3b DestPixel(int x, int y) const { return View(*dest_->WorkingImage).at<cv::Vec3b>(y, x); }

    TTMForm* tm_ = nullptr;
    TImageForm* dest_ = nullptr;
};

// Both constants are in OpenCV's blue, green, red order, so yellow is (0, 255, 255) here but
// QColor(255, 255, 0) when read from a grid image.
const cv::Vec3b kBlue(255, 0, 0);
const cv::Vec3b kYellowBgr(0, 255, 255);

TEST_F(TMWindow, MatchingListsTheMatchesWithTheirCorrelationScores)
{
    Match();
    EXPECT_EQ(Column(Grid(), 0), (Strings{"0", "1", "2"}));
    EXPECT_EQ(Column(Grid(), 2), (Strings{"40", "100", "130"}));
    EXPECT_EQ(Column(Grid(), 3), (Strings{"30", "60", "100"}));
    cv::Mat scores;
    cv::matchTemplate(uitest::P2(), uitest::TemplateT(), scores, cv::TM_CCOEFF_NORMED);
    for (int r = 0; r < 3; ++r) {
        // The list gives the centre of a match, while matchTemplate stores its score at the top
        // left corner. T is 21 pixels wide and high, so the corner lies 10 before the centre:
        // centre (40, 30) gives corner (30, 20).
        const int x = std::stoi(Column(Grid(), 2)[r]) - 10;
        const int y = std::stoi(Column(Grid(), 3)[r]) - 10;
        EXPECT_NEAR(std::stod(Column(Grid(), 1)[r]), 100.0 * scores.at<float>(y, x), 1e-4) << r;
    }
    // The destination shows the picture with the matches framed in blue.
    EXPECT_EQ(dest_->WorkingImage->GetWidth(), 160);
    // The match centred at (100, 60) covers x 90 to 110 and y 50 to 70, so (90, 52) is on the left
    // side of its frame, just below the corner.
    EXPECT_EQ(DestPixel(90, 52), kBlue);
    EXPECT_EQ(dest_->Image_Paint->Size(), QSize(160, 120));
    EXPECT_EQ(dest_->TM_Paint->Size(), QSize(160, 120));

    Match("2");
    EXPECT_EQ(Grid()->rowCount(), 2);
}

TEST_F(TMWindow, AColourPictureWithAlphaGivesTheSameMatches)
{
    cv::Mat bgra;
    cv::cvtColor(uitest::P2(), bgra, cv::COLOR_GRAY2BGRA);
    Open(Form(0), Write("p2-alpha.png", bgra));
    // Confirms that the alpha channel survived loading; otherwise the matching below would not be
    // run on a 32-bit picture.
    ASSERT_EQ(Form(0)->CommittedImage->GetBitsPerPixel(), 32);
    PickSlot(tm_->ComboBox_Source, 0);  // the new caption dropped the choice
    PickSlot(tm_->ComboBox_Dest, 2);
    Match();
    EXPECT_EQ(Column(Grid(), 2), (Strings{"40", "100", "130"}));
    EXPECT_EQ(Column(Grid(), 3), (Strings{"30", "60", "100"}));
}

TEST_F(TMWindow, HeaderPressesAlternateDescendingAndAscending)
{
    Match();
    uitest::ClickHeader(Grid(), 2);
    EXPECT_EQ(Column(Grid(), 2), (Strings{"130", "100", "40"}));
    // Column 0 numbers the rows as shown and does not travel with the matches, so it reads 0, 1, 2
    // after a sort as well.
    EXPECT_EQ(Column(Grid(), 0), (Strings{"0", "1", "2"}));
    // -1 means that no row is selected.
    EXPECT_EQ(tm_->SelectedRow, -1);
    uitest::ClickHeader(Grid(), 2);
    EXPECT_EQ(Column(Grid(), 2), (Strings{"40", "100", "130"}));
    uitest::ClickHeader(Grid(), 3);  // the order is shared: descending again
    EXPECT_EQ(Column(Grid(), 3), (Strings{"100", "60", "30"}));
}

TEST_F(TMWindow, SelectByXKeepsTheMatchesInTheRangeAndRedrawsTheDestination)
{
    Match();
    tm_->ComboBox1->setCurrentIndex(1);
    // Edit2 holds the lower bound and Edit1 the upper one. With entry 1 of ComboBox1 the range
    // applies to x, so 50 to 120 keeps 100 and drops 40 and 130.
    tm_->Edit2->setText("50");
    tm_->Edit1->setText("120");
    tm_->Button_Select->click();
    EXPECT_EQ(Column(Grid(), 2), (Strings{"100"}));
    EXPECT_EQ(Column(Grid(), 3), (Strings{"60"}));
    EXPECT_EQ(DestPixel(90, 52), kBlue);
    EXPECT_NE(DestPixel(30, 22), kBlue);  // the first match is no longer framed
    // Bounds are read as floats and truncated; beyond the int range they are refused.
    tm_->Edit2->setText("99.9");
    tm_->Edit1->setText("1e10");
    tm_->Button_Select->click();
    ASSERT_EQ(recorder_->Messages().size(), 1u);
    EXPECT_EQ(recorder_->Messages()[0].text, "'1e10' is out of range (-2147483648 to 2147483647).");
    // The refused bound leaves the list as the previous select made it.
    EXPECT_EQ(Column(Grid(), 2), (Strings{"100"}));
}

TEST_F(TMWindow, ARowClickFramesThatMatchInYellow)
{
    Match();
    uitest::ClickCell(Grid(), 1, 1);
    // SelectedRow counts from 1 while the grid counts from 0, so a click on grid row 1 gives 2.
    EXPECT_EQ(tm_->SelectedRow, 2);
    EXPECT_EQ(DestPixel(90, 52), kYellowBgr);
    EXPECT_NE(DestPixel(30, 22), kYellowBgr);
    const QImage grid = Grid()->viewport()->grab().toImage();
    // The click was in column 1 but the sample is taken in column 3, which shows that the colour
    // is not confined to the clicked cell. The point is 2 pixels in from the cell's bottom right
    // corner.
    EXPECT_EQ(grid.pixelColor(Grid()->visualItemRect(Grid()->item(1, 3)).bottomRight() - QPoint(2, 2)),
              QColor(255, 255, 0));
    // A press on the destination picks the nearest listed match and its row.
    Press(dest_, QPoint(125, 95));
    Release(dest_, QPoint(125, 95));
    // (125, 95) is about 7 pixels from the centre (130, 100) and about 43 from (100, 60), so the
    // third match wins: SelectedRow 3, grid row 2.
    EXPECT_EQ(tm_->SelectedRow, 3);
    EXPECT_EQ(Grid()->currentRow(), 2);
    EXPECT_EQ(DestPixel(120, 92), kYellowBgr);
}

TEST_F(TMWindow, ALayerPressSearchesOnlyTheListedMatches)
{
    Match();
    tm_->ComboBox1->setCurrentIndex(1);
    // The smallest x among the matches is 40, so the range 0 to 10 empties the list although the
    // matching did find three.
    tm_->Edit2->setText("0");
    tm_->Edit1->setText("10");
    tm_->Button_Select->click();
    ASSERT_EQ(Grid()->rowCount(), 0);
    // This is the exact centre of a match that was found but is no longer listed, so a search
    // through the unfiltered results would select it.
    Press(dest_, QPoint(100, 60));
    Release(dest_, QPoint(100, 60));
    EXPECT_EQ(tm_->SelectedRow, -1);
    EXPECT_NE(DestPixel(90, 52), kYellowBgr);

    // After a sort the rows and the marks follow the listed order.
    tm_->Button_CleanSelect->click();
    tm_->Edit1->setText("200");
    tm_->Button_Select->click();
    uitest::ClickHeader(Grid(), 2);  // x descending: 130, 100, 40
    // The nearest match is (40, 30). It was found first but is last in the descending list, so the
    // expected row is 3 and not 1.
    Press(dest_, QPoint(41, 31));
    Release(dest_, QPoint(41, 31));
    EXPECT_EQ(tm_->SelectedRow, 3);
}

TEST_F(TMWindow, ADestinationThatLoadsAFileTakesNoMorePresses)
{
    Match();
    const cv::Mat other = uitest::P7();
    Open(dest_, Write("p7.png", other));
    // -2 is the index of a chooser with no window chosen.
    EXPECT_EQ(tm_->DestIndex, -2);
    EXPECT_FALSE(dest_->TM_Paint->Enabled());
    EXPECT_FALSE(tm_->Button_Matching->isEnabled());
    const int row = tm_->SelectedRow;
    // The point is inside the new 100 x 100 picture, so the press is not ignored merely for
    // missing it. A frame drawn by the layer would change the pixels compared below.
    Press(dest_, QPoint(50, 50));
    Release(dest_, QPoint(50, 50));
    EXPECT_TRUE(SameMat(View(*dest_->WorkingImage), other));
    EXPECT_EQ(tm_->SelectedRow, row);
    // Not even through the handler itself.
    dest_->TM_PaintMouseDown(Btn::Left, Qt::NoModifier, 50, 50);
    EXPECT_TRUE(SameMat(View(*dest_->WorkingImage), other));
}

TEST_F(TMWindow, AFailedMatchingSaysSoWithItsCodeAndChangesNothing)
{
    Match();
    // View looks at the live pixels, so without clone() the later comparison would be the picture
    // against itself.
    const cv::Mat shown = View(*dest_->WorkingImage).clone();
    struct Row {
        const char* what;
        cv::Size source;  // empty: P2 stays the source
        cv::Size templ;
    };
    // Sizes are width by height, and P2 is 160 x 120. 200 x 150 exceeds both sides, while 170 x 50
    // exceeds the width alone and would pass a check of the height only.
    const Row rows[] = {
        {"template wider and higher than the picture", {}, {200, 150}},
        {"template wider than the picture", {}, {170, 50}},
        {"80 x 80 template in a 1 x 1 picture", {1, 1}, {80, 80}},
    };
    int n = 0;
    for (const Row& r : rows) {
        // Each row gets its own file names, so a later row does not overwrite a picture written
        // for an earlier one.
        const std::string tag = std::to_string(n++);
        if (!r.source.empty()) {
            TImageForm* source = NewWindow(Write("s" + tag + ".png", cv::Mat(r.source, CV_8UC1, cv::Scalar(90))));
            PickSlot(tm_->ComboBox_Source, source->FormNumber);
        }
        TImageForm* big = NewWindow(Write("big" + tag + ".png", cv::Mat(r.templ, CV_8UC1, cv::Scalar(7))));
        PickSlot(tm_->ComboBox_Template, big->FormNumber);
        ASSERT_TRUE(tm_->Button_Matching->isEnabled()) << r.what;
        // Read after the choosers have changed and just before the click, so the comparison below
        // shows the effect of the failed matching alone.
        const Strings listed = Column(Grid(), 2);
        if (r.source.empty()) {
            ASSERT_EQ(listed, (Strings{"40", "100", "130"})) << r.what;
        }
        // Clearing here makes the count of one apply to this click and not to earlier rows.
        recorder_->Clear();
        tm_->Button_Matching->click();

        ASSERT_EQ(recorder_->Messages().size(), 1u) << r.what;
        const uitest::Message& box = recorder_->Messages()[0];
        EXPECT_EQ(box.caption, "Error") << r.what;
        EXPECT_EQ(box.text, "Template matching failed (error 155).") << r.what;
        EXPECT_EQ(box.icon, kIconCritical) << r.what;
        EXPECT_EQ(Column(Grid(), 2), listed) << r.what;
        EXPECT_TRUE(SameMat(View(*dest_->WorkingImage), shown)) << r.what;
    }
}

TEST_F(TMWindow, TypedScoresAndCountsOutsideTheirRangesAreRefused)
{
    struct Row {
        const char* edit3;
        const char* edit4;
        const char* edit5;
        const char* message;
    };
    // Each row has a single bad value. "nan" is accepted as a number and then refused by the
    // range, unlike "abc", which is refused as text. The count must be a whole number, so "2.5"
    // fails before any range applies.
    for (const Row& r : {Row{"80", "-10", "0", "'-10' is out of range (0 to 100)."},
                         Row{"abc", "100", "0", "'abc' is not a valid floating point value."},
                         Row{"-1", "100", "0", "'-1' is out of range (0 to 100)."},
                         Row{"80", "100.5", "0", "'100.5' is out of range (0 to 100)."},
                         Row{"80", "nan", "0", "'nan' is out of range (0 to 100)."},
                         Row{"80", "100", "-1", "'-1' is out of range (0 to 2147483647)."},
                         Row{"80", "100", "2.5", "'2.5' is not a valid integer value."}}) {
        recorder_->Clear();
        tm_->Edit3->setText(r.edit3);
        tm_->Edit4->setText(r.edit4);
        tm_->Edit5->setText(r.edit5);
        tm_->Button_Matching->click();
        ASSERT_EQ(recorder_->Messages().size(), 1u) << r.message;
        EXPECT_EQ(recorder_->Messages()[0].text, r.message);
        EXPECT_EQ(recorder_->Messages()[0].caption, "Veyra_Utility");
        // No matching has run in this test, so a zero count, an empty grid and an empty
        // destination mean that the refused click started nothing.
        EXPECT_EQ(Form(0)->TM.Matched, 0) << r.message;
        EXPECT_EQ(Grid()->rowCount(), 0);
        EXPECT_EQ(dest_->WorkingImage->Image, nullptr);
    }
}

TEST_F(TMWindow, TheTemplateChooserNeverOffersTheSource)
{
    // Reads the slot number stored with each entry, so the checks do not depend on captions or on
    // entry positions.
    const auto listed = [&] {
        std::vector<int> v;
        for (int i = 0; i < tm_->ComboBox_Template->Count(); ++i)
            v.push_back(tm_->ComboBox_Template->Box()->itemData(i).toInt());
        return v;
    };
    EXPECT_EQ(listed(), std::vector<int>({1}));
    NewWindow(Write("p7.png", uitest::P7()));  // a refill, slot 3
    EXPECT_EQ(listed(), (std::vector<int>{1, 3}));
    // The refill must keep the operator's choice, even though the entries were rebuilt around it.
    EXPECT_EQ(tm_->ComboBox_Template->Slot(), 1);
    // The template window becomes the source: it leaves the template chooser.
    PickSlot(tm_->ComboBox_Source, 1);
    // Slot 0 is no longer the source and comes back, while slot 1 leaves. As slot 1 was also the
    // chosen template, the choice is lost and matching is disabled.
    EXPECT_EQ(listed(), (std::vector<int>{0, 3}));
    EXPECT_EQ(tm_->TemplateIndex, -2);
    EXPECT_FALSE(tm_->Button_Matching->isEnabled());
    Form(0)->ComboBoxHandle(Form(0));
    EXPECT_EQ(listed(), (std::vector<int>{0, 3}));
}

TEST_F(TMWindow, ListsAreSavedThreeLinesPerMatchInListOrder)
{
    Match();
    uitest::ClickHeader(Grid(), 2);  // 130, 100, 40
    const QString path = TempPath("select.txt");
    chooser_->saveAnswers.push_back(path);
    tm_->Button_SaveSelectList->click();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    // Skipping empty parts drops the piece after the last line end, leaving 3 matches x 3 lines =
    // 9.
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 9);
    const char* const positions[3] = {"(x, y) = (130, 100)", "(x, y) = (100, 60)", "(x, y) = (40, 30)"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(lines[3 * i], positions[i]);
        // T was pasted into P2 unchanged, so the correlation is 1, saved as 100.
        EXPECT_EQ(lines[3 * i + 1], "Score = 100");
        EXPECT_EQ(lines[3 * i + 2], "----------");
    }
    // Without an extension the list gets ".txt".
    chooser_->saveAnswers.push_back(TempPath("all"));
    tm_->Button_SaveAllList->click();
    EXPECT_TRUE(QFile::exists(TempPath("all.txt")));
    EXPECT_TRUE(recorder_->Messages().empty());

    // The parent folders do not exist, so the file cannot be created and the save has to report
    // it.
    const QString nowhere = TempPath("no/such/folder/list.txt");
    chooser_->saveAnswers.push_back(nowhere);
    tm_->Button_SaveSelectList->click();
    ASSERT_EQ(recorder_->Messages().size(), 1u);
    EXPECT_EQ(recorder_->Messages()[0].caption, "Error");
    EXPECT_EQ(QString::fromStdString(recorder_->Messages()[0].text), "Cannot save " + nowhere + " (error 154).");
}

// "Save All List" writes every match in the order the matching found them,
// three lines each, whatever the list shows after a select and a sort.
TEST_F(TMWindow, SaveAllListWritesEveryMatchInTheOrderFound)
{
    Match();
    // Straight after the matching the list shows every match as found: the
    // three places T was pasted into P2, centred at (40, 30), (100, 60) and
    // (130, 100).
    const Strings xs = Column(Grid(), 2);
    const Strings ys = Column(Grid(), 3);
    ASSERT_EQ(xs.size(), 3u);
    QStringList expected;
    QStringList places;
    // The expected text is built from the grid before it is narrowed and sorted, because that is
    // when it still shows the order found.
    for (size_t i = 0; i < xs.size(); ++i) {
        const QString place = QStringLiteral("(x, y) = (%1, %2)").arg(xs[i].c_str(), ys[i].c_str());
        expected << place << "Score = 100" << "----------";
        places << place;
    }
    expected << "";  // the last line ends too
    // Only this copy is sorted, and as text, so "(130" comes before "(40". The check fixes which
    // places were found without assuming their order; `expected` keeps the order found.
    places.sort();
    EXPECT_EQ(places, QStringList({"(x, y) = (100, 60)", "(x, y) = (130, 100)", "(x, y) = (40, 30)"}));

    // The list narrowed to two matches and sorted.
    tm_->ComboBox1->setCurrentIndex(1);  // by x
    // x from 90 to 200 keeps 100 and 130, and the header press then puts 130 first, so the shown
    // list differs from the full one in both length and order.
    tm_->Edit2->setText("90");
    tm_->Edit1->setText("200");
    tm_->Button_Select->click();
    uitest::ClickHeader(Grid(), 2);
    ASSERT_EQ(Grid()->rowCount(), 2);

    EXPECT_EQ(Saved(tm_->Button_SaveAllList, "all.txt"), expected);
    EXPECT_EQ(Saved(tm_->Button_SaveSelectList, "select.txt").size(), 7);  // two matches
    EXPECT_TRUE(recorder_->Messages().empty());
}

TEST_F(TMWindow, BothSaveButtonsOfferSelectListTxtAsTheName)
{
    Match();
    chooser_->saveAnswers = {TempPath("select.txt"), TempPath("all.txt")};
    tm_->Button_SaveSelectList->click();
    tm_->Button_SaveAllList->click();
    EXPECT_EQ(chooser_->defaultNamesSeen, QStringList({"SelectList.txt", "SelectList.txt"}));
    // Just the last two entries are compared, because filtersSeen can also hold filters from
    // dialogs answered during SetUp.
    EXPECT_EQ(chooser_->filtersSeen.mid(chooser_->filtersSeen.size() - 2), QStringList({"*.txt", "*.txt"}));

    // The program's own dialog starts with that name in the current folder.
    QStringList offered;
    // SaveFileName blocks until the dialog closes, so the timer is set beforehand and fires inside
    // the dialog's own event loop. It reads the offered name and rejects the dialog; without that
    // the test would wait forever.
    QTimer::singleShot(0, [&] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            offered = dialog->selectedFiles();
            dialog->reject();
        }
    });
    EXPECT_TRUE(QFileDialogChooser().SaveFileName(tm_, "*.txt", "SelectList.txt").isEmpty());
    EXPECT_EQ(offered, QStringList({QDir::current().absoluteFilePath("SelectList.txt")}));
}

TEST_F(TMWindow, ASelectBeforeAnyMatchingShowsABlankPicture)
{
    tm_->ComboBox1->setCurrentIndex(0);
    tm_->Button_Select->click();
    EXPECT_EQ(Grid()->rowCount(), 0);
    // With no matching done there is nothing to draw on, so the destination has no picture and its
    // layer is 0 x 0, and no message appears.
    EXPECT_EQ(dest_->WorkingImage->Image, nullptr);
    EXPECT_EQ(dest_->Image_Paint->Size(), QSize(0, 0));
    EXPECT_TRUE(recorder_->Messages().empty());
}

TEST_F(TMWindow, ClosingCommitsTheDestinationAndDisablesTheLayers)
{
    Match();
    // Matching draws into the working picture alone; the committed one stays empty until the
    // window closes.
    ASSERT_EQ(dest_->CommittedImage->Image, nullptr);
    app().MainForm->Menu_BlobClick();  // closes the matching window
    EXPECT_TRUE(SameMat(View(*dest_->CommittedImage), View(*dest_->WorkingImage)));
    EXPECT_FALSE(dest_->TM_Paint->Enabled());
    // ROI_Paint has to be the last layer in the canvas list once the matching window has let go of
    // the destination.
    EXPECT_EQ(dest_->Canvas->Layers().back(), dest_->ROI_Paint);
    EXPECT_EQ(tm_->ComboBox_Dest->Slot(), -2);
    EXPECT_EQ(tm_->DestIndex, -2);
}

}  // namespace
