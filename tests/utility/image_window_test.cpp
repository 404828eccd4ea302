// The image window: layout, open and save, pixel information, the region
// editor, the magnifier, the pixel pen and picker, and the picture commands.

#include "Function_form.h"
#include "Helpclick.h"
#include "ImageChooser.h"
#include "Image_form.h"
#include "Main.h"
#include "MessageBoxSink.h"
#include "qShape.h"
#include "support.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using uitest::ProgramTest;
using uitest::SameMat;
using uitest::View;

// Returns a tightly owned RGB copy of the image. QImage pads each scan line to a multiple of four
// bytes, so the row length is passed to the Mat: a 210 pixel row uses 630 bytes but occupies 632.
// The clone is needed because the Mat only borrows the pixels of the local image, which is gone on
// return.
cv::Mat Rgb(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    return cv::Mat(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar*>(rgb.constBits()),
                   static_cast<size_t>(rgb.bytesPerLine()))
        .clone();
}

// Brings an OpenCV picture into the channel order that Rgb returns, so that the two can be
// compared with SameMat. A grey picture gets its value repeated in all three channels.
cv::Mat RgbOf(const cv::Mat& picture)
{
    cv::Mat rgb;
    cv::cvtColor(picture, rgb, picture.channels() == 1 ? cv::COLOR_GRAY2RGB : cv::COLOR_BGR2RGB);
    return rgb;
}

QString RoiText(const TImageForm* form) { return form->RoiPanel()->text(); }

// Reads the region from the committed picture rather than from the editor, so a test sees what the
// drag really left there. An inactive region gives nullopt, which keeps "no region" apart from a
// rectangle of any size.
std::optional<cv::Rect> CommittedRegion(TImageForm* form)
{
    if (!form->CommittedImage->ROIActive) return std::nullopt;
    const tag_REC r = form->CommittedImage->GetROI();
    return cv::Rect(r.x, r.y, r.width, r.height);
}

// ------------------------------------------------------------------ layout

using ImageWindow = ProgramTest;

TEST_F(ImageWindow, BlankWindowLayout)
{
    TImageForm* form = Form(0);
    EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(form->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(form->maximumSize(), QSize(1100, 960));
    EXPECT_EQ(form->palette().color(QPalette::Window), QColor(166, 202, 240));
    EXPECT_EQ(form->Image_ScrollBox->objectName(), "Image_ScrollBox");
    EXPECT_EQ(form->Image_ScrollBox->viewport()->palette().color(QPalette::Window), QColor(160, 160, 164));
    EXPECT_EQ(form->Image_ScrollBox->size(), QSize(400, 300));

    // Tool bar: open is the only enabled button, copy the only one with a hint.
    struct Button {
        const char* name;
        bool enabled;
        const char* hint;
    };
    for (const Button& b : {Button{"ToolButton2", true, ""}, Button{"ToolButton1", false, ""},
                            Button{"Button_ImageFormUpdate", false, ""}, Button{"Button_ImageFormUndo", false, ""},
                            Button{"Button_ImageFormReset", false, ""},
                            Button{"Button_ImagFormCopy", false, "Copy Image Form"}}) {
        const auto* button = form->findChild<QToolButton*>(b.name);
        // The assertion ends the test here when a name is not found, before the lines below would
        // dereference a null button.
        ASSERT_NE(button, nullptr) << b.name;
        EXPECT_EQ(button->isEnabled(), b.enabled) << b.name;
        EXPECT_EQ(button->toolTip(), b.hint) << b.name;
        EXPECT_FALSE(button->icon().isNull()) << b.name;
    }

    // Layers bottom to top, with their starting state.
    struct Layer {
        const char* name;
        bool visible;
        bool enabled;
    };
    const std::vector<Layer> layers = {{"Gauge_Paint", false, true}, {"Blob_Paint", true, true},
                                       {"Calib3D_Paint", true, false}, {"TM_Paint", true, false},
                                       {"Image_Paint", true, true},    {"OCR_Paint", true, false},
                                       {"ROI_Paint", true, true}};
    // The sizes must agree before the loop, because one index is used for both lists.
    ASSERT_EQ(form->Canvas->Layers().size(), layers.size());
    for (size_t i = 0; i < layers.size(); ++i) {
        const ImageLayer* layer = form->Canvas->Layers()[i];
        EXPECT_EQ(layer->objectName(), layers[i].name);
        EXPECT_EQ(layer->Visible(), layers[i].visible) << layers[i].name;
        EXPECT_EQ(layer->Enabled(), layers[i].enabled) << layers[i].name;
    }

    // Status bars: fixed panels, the last one of each bar stretching.
    const int widths[] = {95, 120, 135};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(form->StatusPanel(i)->objectName(), QString("Panel%1").arg(i));
        EXPECT_EQ(form->StatusPanel(i)->width(), widths[i]);
    }
    EXPECT_GE(form->StatusPanel(3)->width(), 100);
    EXPECT_EQ(form->StatusPanel(3)->parent(), form->ImageForm_StatusBar);
    EXPECT_EQ(form->RoiPanel()->parent(), form->ImageForm_StatusBar2);
    EXPECT_GE(form->RoiPanel()->width(), 50);

    QStringList menu;
    for (const QAction* a : form->Image_PMenu->actions()) menu << a->text();
    EXPECT_EQ(menu, QStringList({"Get ROI", "Click Help"}));

    THelpClickFrame* frame = form->HelpClickFrame;
    EXPECT_EQ(frame->size(), QSize(229, 284));
    EXPECT_TRUE(frame->isHidden());
    EXPECT_EQ(frame->parentWidget(), form->Image_ScrollBox->viewport());
    EXPECT_TRUE(frame->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(frame->HelpClickPaint->Picture().size(), QSize(210, 210));
    EXPECT_EQ(frame->Label2->text(), "Current Pixel：");
    EXPECT_EQ(frame->Label1->text(), "X = , Y = ");
}

// -------------------------------------------------------------------- open

TEST_F(ImageWindow, OpensColourGreyAndAlphaPictures)
{
    const QString colour = Write("colour.bmp", Colour640());
    const QString grey = Write("grey.bmp", Grey640());
    cv::Mat bgra(480, 640, CV_8UC4, cv::Scalar(1, 2, 3, 128));
    // Mat::at takes the row first, so this is the pixel at X 12, Y 34, the one the loop hovers
    // over. Its alpha of 77 has no part in the expected value text.
    bgra.at<cv::Vec4b>(34, 12) = cv::Vec4b(10, 20, 31, 77);
    const QString alpha = Write("alpha.png", bgra);

    struct Row {
        QString path;
        const char* size;
        const char* value;
    };
    TImageForm* form = Form(0);
    // The same window opens all three pictures in turn, so each row also checks that title, size
    // and value text of the previous picture are replaced. The picture with alpha is expected to
    // count as 24 bits, not 32.
    for (const Row& r : {Row{colour, "640×480 of 24bits", "R:31 G:20 B:10"},
                         Row{grey, "640×480 of 8bits", "Graylevel:200"},
                         Row{alpha, "640×480 of 24bits", "R:31 G:20 B:10"}}) {
        Open(form, r.path);
        EXPECT_EQ(form->windowTitle(), "Image Form No. 0:" + r.path);
        EXPECT_EQ(form->FileName, r.path);
        EXPECT_EQ(form->StatusPanel(1)->text(), r.size);
        // The scroll box is 20 larger than the picture in both directions: 640 + 20 by 480 + 20.
        EXPECT_EQ(form->Image_ScrollBox->size(), QSize(660, 500));
        EXPECT_EQ(form->Image_ScrollBox->viewport()->size(), QSize(660, 500));  // no scroll bars
        Hover(form, QPoint(12, 34));
        EXPECT_EQ(form->StatusPanel(2)->text(), "Mouse on X:12 Y:34");
        EXPECT_EQ(form->StatusPanel(3)->text(), r.value);
        EXPECT_TRUE(form->ToolButton1->isEnabled());
        EXPECT_TRUE(form->Button_ImagFormCopy->isEnabled());
        // The picture is shown pixel for pixel.
        const cv::Mat file = cv::imread(r.path.toStdString(), cv::IMREAD_COLOR);
        // The grab covers the whole canvas, margin included, so only the 640 by 480 part that
        // holds the picture is compared. The file was read as colour, which drops alpha and makes
        // three channels of grey.
        const cv::Mat shown = Rgb(form->Canvas->grab().toImage())(cv::Rect(0, 0, 640, 480));
        EXPECT_TRUE(SameMat(shown, RgbOf(file))) << r.path.toStdString();
    }
    Open(form, grey);
    // Columns run from 0 to 639, so 640 is the first one outside. The error code goes to the value
    // panel and no message box is raised.
    form->ShowPixelInfo(640, 0);
    EXPECT_EQ(form->StatusPanel(3)->text(), "ErrorCode:115");
    EXPECT_TRUE(recorder_->Messages().empty());

    // The dialog offers the picture types of its filter, PNG, TIFF and PNM included.
    ASSERT_FALSE(chooser_->filtersSeen.isEmpty());
    EXPECT_EQ(chooser_->filtersSeen.last(),
              "All Image(*.jpg *.jpeg *.bmp *.ico *.emf *.wmf);;JPEG Image File (*.jpg);;JPEG Image File (*.jpeg);;"
              "Bitmaps (*.bmp);;Icons (*.ico);;Enhanced Metafiles (*.emf);;Metafiles (*.wmf);;PNG (*.png);;"
              "TIFF (*.tif *.tiff);;PNM (*.pgm *.ppm *.pnm);;All File (*)");
}

TEST_F(ImageWindow, AFailedOpenReportsAndChangesNothing)
{
    TImageForm* form = Form(0);
    const QString good = Write("good.bmp", Colour640());
    Open(form, good);
    // View shares its pixels with the picture, as the tests that write through it rely on, so a
    // clone is needed to keep the state from before the failed opens.
    const cv::Mat committed = View(*form->CommittedImage).clone();
    const QString notPicture = TempPath("x.bmp");
    {
        QFile f(notPicture);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("this is text, not a picture\n");
    }
    // The spies are created after the good open, so their counts start at zero and any signal
    // comes from a failed open. They are held by pointer because a QSignalSpy cannot be copied or
    // moved into a vector.
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (ImageChooser* c : {app().FunctionForm->ComboBox_Source, app().FunctionForm->ComboBox_Dest})
        spies.push_back(std::make_unique<QSignalSpy>(c, &ImageChooser::handled));

    struct Row {
        QString path;
        int code;
    };
    // The two paths with no file behind them expect 116, the text file with a picture's extension
    // 113. The name with %1 and %2 checks that the path reaches the message literally: text filled
    // in with QString::arg could take those marks for placeholders.
    for (const Row& r : {Row{TempPath("missing.bmp"), 116}, Row{TempPath("50%2 off %1.bmp"), 116},
                         Row{notPicture, 113}}) {
        // Clearing first lets each row demand exactly one message of its own.
        recorder_->Clear();
        Open(form, r.path);
        ASSERT_EQ(recorder_->Messages().size(), 1u);
        EXPECT_EQ(recorder_->Messages()[0].caption, "Error");
        EXPECT_EQ(QString::fromStdString(recorder_->Messages()[0].text),
                  "Cannot open " + r.path + " (error " + QString::number(r.code) + ").");
        EXPECT_EQ(form->windowTitle(), "Image Form No. 0:" + good);
        EXPECT_EQ(form->FileName, good);
        EXPECT_TRUE(SameMat(View(*form->CommittedImage), committed));
        EXPECT_TRUE(SameMat(View(*form->WorkingImage), committed));
        EXPECT_TRUE(SameMat(View(*form->LoadedImage), committed));
    }
    for (const auto& spy : spies) EXPECT_EQ(spy->size(), 0);

    // A blank window stays blank and out of the source choosers.
    app().MainForm->ToolButton_AddImageFormClick();
    Open(Form(1), TempPath("missing.bmp"));
    EXPECT_TRUE(Form(1)->FileName.isEmpty());
    EXPECT_EQ(Form(1)->windowTitle(), "Image Form No. 1");
    EXPECT_EQ(Form(1)->WorkingImage->Image, nullptr);
    // Only window 0, which holds a picture, is offered; the second window would make this 2 if its
    // failed open had registered it.
    EXPECT_EQ(app().FunctionForm->ComboBox_Source->Count(), 1);
    EXPECT_FALSE(Form(1)->ToolButton1->isEnabled());
}

// ---------------------------------------------------------------------- ROI

struct RoiRow {
    const char* name;
    bool settledFirst;  // (20,10)-(100,50) drawn before the drag
    QPoint from;
    QPoint to;
    // The rectangle expected on the committed picture, or nullopt when the drag must leave no
    // active region.
    std::optional<cv::Rect> region;
    const char* panel;  // null: not checked
    // RoiState expected after the release: 2 for a settled rectangle, 0 for none.
    int state;
};

class RoiDrag : public ProgramTest, public ::testing::WithParamInterface<RoiRow> {};

TEST_P(RoiDrag, SettlesTheRegionOnTheCommittedPicture)
{
    const RoiRow& row = GetParam();
    TImageForm* form = Form(0);
    Open(form, Write("roi.bmp", Grey640()));
    // With a settled rectangle in place, where the second press lands decides what the drag does:
    // inside it moves the rectangle, on a handle it resizes it, and outside it starts a new one.
    if (row.settledFirst) {
        Drag(form, QPoint(20, 10), QPoint(100, 50));
        ASSERT_EQ(form->Roi.RoiState, 2);
    }
    Drag(form, row.from, row.to);
    EXPECT_EQ(CommittedRegion(form), row.region);
    // The panel keeps the points in the order they were dragged, while the region is normalised:
    // drawnBackwards shows (100,50) to (20,10), yet its region starts at (20,10).
    if (row.panel != nullptr) {
        EXPECT_EQ(RoiText(form), row.panel);
    }
    EXPECT_EQ(form->Roi.RoiState, row.state);
    EXPECT_TRUE(recorder_->Messages().empty());
}

// On the 640 wide picture a move keeps the size and stops at the border: 110 to the left would put
// the left side at -90, so it becomes 0, and 840 to the right would put it at 860, so it becomes
// 640 - 80 = 560. A resize clips the dragged side instead: 900 becomes 640, giving a width of 640
// - 20 = 620. A drag of 2 by 3 is too small, and one whose clipped width is the full 640 is
// refused; both go back to state 0.
INSTANTIATE_TEST_SUITE_P(
    Table, RoiDrag,
    ::testing::Values(
        RoiRow{"drawnBackwards", false, {100, 50}, {20, 10}, cv::Rect(20, 10, 80, 40),
               "起點：(100,50) 終點：(20,10) 寬：80 高：40", 2},
        RoiRow{"tooSmallResets", false, {30, 30}, {32, 33}, std::nullopt, "ROI重置", 0},
        RoiRow{"movedPastLeftEdge", true, {60, 30}, {-50, 30}, cv::Rect(0, 10, 80, 40), nullptr, 2},
        RoiRow{"movedPastRightEdge", true, {60, 30}, {900, 30}, cv::Rect(560, 10, 80, 40), nullptr, 2},
        RoiRow{"handle3PastRightEdge", true, {100, 30}, {900, 30}, cv::Rect(20, 10, 620, 40), nullptr, 2},
        RoiRow{"fullWidthBandRefused", false, {0, 10}, {700, 40}, std::nullopt, "ROI重置", 0},
        RoiRow{"pressOutsideStartsANewOne", true, {300, 300}, {400, 350}, cv::Rect(300, 300, 100, 50),
               "起點：(300,300) 終點：(400,350) 寬：100 高：50", 2}),
    [](const ::testing::TestParamInfo<RoiRow>& info) { return std::string(info.param.name); });

// The handles run round the rectangle from point 0, with corners at the even indexes and side
// midpoints at the odd ones. Points 0 and 4 are opposite corners, and the other six are derived
// from them.
TEST(RoiEditorTest, HandlesAreTheCornersAndTruncatedMidpoints)
{
    RoiEditor roi;
    roi.RoiPoints[0] = {10, 20};
    roi.RoiPoints[4] = {31, 41};
    // The odd sums show the truncation: (10 + 31) / 2 is 20, and (20 + 41) / 2 is 30.
    roi.DeriveHandles();
    const RoiPoint expected[8] = {{10, 20}, {20, 20}, {31, 20}, {31, 30}, {31, 41}, {20, 41}, {10, 41}, {10, 30}};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(roi.RoiPoints[i].x, expected[i].x) << i;
        EXPECT_EQ(roi.RoiPoints[i].y, expected[i].y) << i;
    }
    struct Row {
        int value, side, limited;
    };
    // The upper limit is the side itself, not side - 1, because the value is an edge and not a
    // pixel: a region from 560 to 640 is 80 wide and ends with pixel 639.
    for (const Row& r : {Row{-5, 640, 0}, Row{0, 640, 0}, Row{1, 640, 1}, Row{639, 640, 639}, Row{640, 640, 640},
                         Row{900, 640, 640}})
        EXPECT_EQ(RoiEditor::Limit(r.value, r.side), r.limited) << r.value;
}

TEST_F(ImageWindow, RegionOutlineAndHandlesArePaintedFromTheEditorState)
{
    TImageForm* form = Form(0);
    Open(form, Write("paint.bmp", Grey640()));  // grey pixels are never pure red
    // Grabs the canvas anew on every call, so each check sees the outline as it is at that moment.
    const auto red = [&](int x, int y) {
        const QImage shown = form->Canvas->grab().toImage();
        return shown.pixelColor(x, y) == QColor(255, 0, 0);
    };
    Drag(form, QPoint(20, 10), QPoint(100, 50));
    EXPECT_TRUE(red(40, 10));   // top side
    EXPECT_TRUE(red(100, 40));  // right side
    EXPECT_TRUE(red(17, 13));   // handle 0 square, half size 3
    // Handle 0 is centred on (20,10) and reaches 3 pixels each way, so (17,13) is its last corner
    // pixel and (16,14) lies just outside.
    EXPECT_FALSE(red(16, 14));

    // A grabbed handle grows by one until the first move, then by two.
    Press(form, QPoint(100, 30));  // handle 3
    // Pressing handle 3 puts its index into RoiState. Its square around (100,30) now reaches 4
    // pixels, so (96,34) is still red and (95,35) is not.
    EXPECT_EQ(form->Roi.RoiState, 3);
    EXPECT_TRUE(red(96, 34));
    EXPECT_FALSE(red(95, 35));
    MoveHeld(form, QPoint(110, 30));
    // The handle has moved to (110,30) and reaches 5 pixels, which makes (105,35) its corner.
    EXPECT_TRUE(red(105, 35));
    Release(form, QPoint(110, 30));
    // Handle 3 is the middle of the right side, so only the width changes: 110 - 20 = 90.
    EXPECT_EQ(CommittedRegion(form), cv::Rect(20, 10, 90, 40));

    // A refused rectangle leaves no outline behind.
    Drag(form, QPoint(0, 10), QPoint(700, 40));
    // This point would lie on the top side of the refused band, far from any corner.
    EXPECT_FALSE(red(300, 10));

    // Nor does opening a file over a settled one.
    Drag(form, QPoint(20, 10), QPoint(100, 50));
    // Confirms that the outline was there, without which the check after reopening would prove
    // nothing.
    ASSERT_TRUE(red(40, 10));
    Open(form, form->FileName);
    EXPECT_EQ(form->Roi.RoiState, 0);
    EXPECT_FALSE(red(40, 10));
    EXPECT_EQ(CommittedRegion(form), std::nullopt);
}

TEST_F(ImageWindow, CursorFollowsTheHandleUnderTheMouse)
{
    TImageForm* form = Form(0);
    Open(form, Write("cursor.bmp", Grey640()));
    struct Row {
        QPoint from, to;      // how the rectangle was drawn
        QPoint hover;
        Qt::CursorShape shape;
    };
    // The third row draws from bottom-left to top-right, so point 0 is not the top-left corner.
    // The expected cursor follows where the corner lies on the rectangle, not its index. Hover
    // points up to two pixels off a handle still count as on it, (50,40) is inside but on no
    // handle, and (300,300) is outside.
    for (const Row& r : {Row{{20, 10}, {100, 50}, {21, 11}, Qt::SizeFDiagCursor},   // top-left corner
                         Row{{20, 10}, {100, 50}, {100, 10}, Qt::SizeBDiagCursor},  // top-right corner
                         Row{{20, 50}, {100, 10}, {20, 50}, Qt::SizeBDiagCursor},   // first corner bottom-left
                         Row{{20, 10}, {100, 50}, {60, 12}, Qt::SizeVerCursor},
                         Row{{20, 10}, {100, 50}, {98, 30}, Qt::SizeHorCursor},
                         Row{{20, 10}, {100, 50}, {50, 40}, Qt::SizeAllCursor},
                         Row{{20, 10}, {100, 50}, {300, 300}, Qt::ArrowCursor}}) {
        // Without the reopening, the next drag would begin on the rectangle of the row before and
        // move or resize it.
        Open(form, form->FileName);  // a fresh start: no rectangle
        Drag(form, r.from, r.to);
        ASSERT_EQ(form->Roi.RoiState, 2);
        Hover(form, r.hover);
        EXPECT_EQ(form->Canvas->cursor().shape(), r.shape) << r.hover.x() << "," << r.hover.y();
    }
}

TEST_F(ImageWindow, GetRoiCropsTheCommittedPictureIntoBoth)
{
    TImageForm* form = Form(0);
    const cv::Mat file = Colour640();
    Open(form, Write("crop.bmp", file));
    Drag(form, QPoint(100, 100), QPoint(200, 150));
    ASSERT_EQ(CommittedRegion(form), cv::Rect(100, 100, 100, 50));
    // Taken before the crop, to be compared with the height of the window afterwards.
    const int heightBefore = form->height();
    form->GetROI->trigger();
    const cv::Mat crop = file(cv::Rect(100, 100, 100, 50));
    EXPECT_TRUE(SameMat(View(*form->CommittedImage), crop));
    EXPECT_TRUE(SameMat(View(*form->WorkingImage), crop));
    EXPECT_FALSE(form->CommittedImage->ROIActive);
    EXPECT_EQ(form->Roi.RoiState, 0);
    // The loaded picture stays whole, while the crop goes to the committed and working ones.
    EXPECT_TRUE(SameMat(View(*form->LoadedImage), file));
    EXPECT_EQ(form->StatusPanel(1)->text(), "100×50 of 24bits");
    EXPECT_EQ(form->Image_Paint->Size(), QSize(100, 50));
    // The window follows its smaller picture.
    EXPECT_EQ(form->Image_ScrollBox->size(), QSize(120, 70));
    EXPECT_EQ(form->Canvas->size(), QSize(120, 70));
    // The scroll box alone shrinks from 500 to 70, a drop of 430; the check asks for more than 300
    // and so leaves room for the rest of the layout.
    EXPECT_LT(form->height(), heightBefore - 300);
}

TEST_F(ImageWindow, RightPressPopsUpTheWindowMenu)
{
    TImageForm* form = Form(0);
    Open(form, Write("menu.bmp", Grey640()));
    Press(form, QPoint(30, 40), Qt::RightButton);
    // Press returns with the menu still open, so its visibility and position can be read here. It
    // is hidden again below so that the popup does not outlast the test.
    EXPECT_TRUE(form->Image_PMenu->isVisible());
    EXPECT_EQ(form->Image_PMenu->pos(), form->Canvas->mapToGlobal(QPoint(30, 40)));
    Release(form, QPoint(30, 40), Qt::RightButton);
    form->Image_PMenu->hide();
    // The right button must not start a region.
    EXPECT_EQ(form->Roi.RoiState, 0);
}

// --------------------------------------------------------------- magnifier

TEST_F(ImageWindow, MagnifierShowsTheCommittedPixelsAroundTheMouse)
{
    TImageForm* form = Form(0);
    const cv::Mat file = Colour640();
    Open(form, Write("mag.bmp", file));
    form->ClickHelp1->trigger();
    ASSERT_FALSE(form->HelpClickFrame->isHidden());
    // Held by reference, so that the checks after each Hover read the picture as last redrawn.
    const QImage& picture = form->HelpClickFrame->HelpClickPaint->Picture();
    const auto pixel = [&](int x, int y) {
        const cv::Vec3b bgr = file.at<cv::Vec3b>(y, x);
        return QColor(bgr[2], bgr[1], bgr[0]);
    };
    const QColor black(0, 0, 0), red(255, 0, 0);

    Hover(form, QPoint(0, 0));
    EXPECT_EQ(picture.pixelColor(50, 50), black);  // left of and above the picture
    // The magnifier draws each source pixel as a 10 by 10 cell, 21 cells across its 210 pixels,
    // with the mouse pixel in the cell from 100 to 109. Thus (155,155) is five pixels right and
    // down, while (50,50) is five left and up, which is outside the picture when the mouse is at
    // (0,0).
    EXPECT_EQ(picture.pixelColor(105, 105), pixel(0, 0));
    EXPECT_EQ(picture.pixelColor(155, 155), pixel(5, 5));
    EXPECT_EQ(picture.pixelColor(105, 40), red);
    EXPECT_EQ(picture.pixelColor(40, 105), red);
    // The bars leave out their right and bottom edges and the centre pixel.
    EXPECT_EQ(picture.pixelColor(110, 40), black);
    EXPECT_EQ(picture.pixelColor(40, 110), black);
    // This is in the column of the upper bar but just past its end, as the bar covers rows 0 to
    // 79. The cell stands for picture row -2, hence black.
    EXPECT_EQ(picture.pixelColor(105, 80), black);
    EXPECT_EQ(form->HelpClickFrame->Label1->text(), "X = 0, Y = 0");
    EXPECT_EQ(form->HelpClickFrame->pos(), QPoint(15, 20));

    Hover(form, QPoint(639, 479));
    EXPECT_EQ(picture.pixelColor(105, 105), pixel(639, 479));
    // Cell 18 is eight past the centre, which is pixel (647,487) and so beyond the last one,
    // (639,479).
    EXPECT_EQ(picture.pixelColor(180, 180), black);

    // A working picture larger than the committed one: beyond the committed
    // picture everything reads black.
    ASSERT_EQ(form->WorkingImage->Create(700, 500, 24, 0), 1);
    form->ShowWorkingImage();
    // The working picture now reaches to 700 by 500, so this is a valid mouse position. The cells
    // cover columns 680 to 700 and rows 485 to 505, all outside the committed 640 by 480.
    Hover(form, QPoint(690, 495));
    const cv::Mat shown = Rgb(picture);
    cv::Mat notBars = cv::Mat::ones(210, 210, CV_8U);
    // The four bars lie in the centre column and row of cells and leave out the pixels from 80 to
    // 129, five cells around the mouse pixel.
    for (const cv::Rect bar : {cv::Rect(100, 0, 10, 80), cv::Rect(100, 130, 10, 80), cv::Rect(0, 100, 80, 10),
                               cv::Rect(130, 100, 80, 10)})
        notBars(bar).setTo(0);
    cv::Mat grey;
    cv::cvtColor(shown, grey, cv::COLOR_RGB2GRAY);
    EXPECT_EQ(cv::countNonZero(grey & notBars), 0);
    EXPECT_EQ(form->HelpClickFrame->Label1->text(), "X = 690, Y = 495");
}

TEST_F(ImageWindow, DeactivatingTheWindowHidesTheMagnifier)
{
    TImageForm* form = Form(0);
    Open(form, Write("deact.bmp", Grey640()));
    form->activateWindow();
    // Activation is asynchronous. The window has to be active before the magnifier opens, since
    // only an active window can be deactivated by the switch below.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    form->ClickHelp1Click();
    ASSERT_FALSE(form->HelpClickFrame->isHidden());
    app().MainForm->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(app().MainForm));
    EXPECT_TRUE(form->HelpClickFrame->isHidden());
}

// ---------------------------------------------------------- pen and picker

TEST_F(ImageWindow, PenPaintsFromALeftPressToTheRelease)
{
    TImageForm* form = Form(0);
    const cv::Mat file = Grey640();
    Open(form, Write("pen.bmp", file));
    TFunctionForm* tools = app().FunctionForm;
    tools->SetPenOn(true);
    tools->SetGreyValue(77);
    // ROI_Paint is normally the topmost layer. The picture layer is raised so that the press
    // reaches the pen instead of starting a region.
    form->Image_Paint->BringToFront();
    const auto at = [&](int x, int y) { return View(*form->WorkingImage).at<unsigned char>(y, x); };

    // The pen is on but no button is held, so moving the mouse must change nothing.
    Hover(form, QPoint(5, 5));
    EXPECT_FALSE(form->PaintingPixels);
    EXPECT_TRUE(SameMat(View(*form->WorkingImage), file));

    Press(form, QPoint(5, 5));
    EXPECT_TRUE(form->PaintingPixels);
    MoveHeld(form, QPoint(6, 5));
    Release(form, QPoint(6, 5));
    EXPECT_FALSE(form->PaintingPixels);
    // The first pixel comes from the press itself, the second from the move with the button held.
    EXPECT_EQ(at(5, 5), 77);
    EXPECT_EQ(at(6, 5), 77);

    cv::Mat expected = file.clone();
    expected.at<unsigned char>(5, 5) = 77;
    // Row 5, column 6, which is X 6, Y 5.
    expected.at<unsigned char>(5, 6) = 77;
    // These moves come after the release; a pen that was still painting would leave marks at (7,5)
    // and (8,9).
    Hover(form, QPoint(7, 5));
    Hover(form, QPoint(8, 9));
    EXPECT_TRUE(SameMat(View(*form->WorkingImage), expected));
    EXPECT_TRUE(SameMat(View(*form->CommittedImage), file));  // only the working picture

    // The shown picture has the painted pixels too.
    const QImage shown = form->Canvas->grab().toImage();
    EXPECT_EQ(shown.pixelColor(6, 5), QColor(77, 77, 77));

    // The pen goes off before the picker is used, so this press reads a pixel instead of painting
    // it. The grey value has to change from the 77 set above to the picture's 200.
    tools->SetPenOn(false);
    tools->SetPickerOn(true);
    Press(form, QPoint(12, 34));
    Release(form, QPoint(12, 34));
    EXPECT_EQ(tools->GreyValue(), 200);
}

TEST_F(ImageWindow, PickerReadsTheThreeColourValues)
{
    TImageForm* form = Form(0);
    Open(form, Write("pick.bmp", Colour640()));
    TFunctionForm* tools = app().FunctionForm;
    tools->SetPickerOn(true);
    // As with the pen, the picture layer must be in front to receive the press.
    form->Image_Paint->BringToFront();
    Press(form, QPoint(12, 34));
    Release(form, QPoint(12, 34));
    EXPECT_EQ(tools->RedValue(), 31);
    EXPECT_EQ(tools->GreenValue(), 20);
    EXPECT_EQ(tools->BlueValue(), 10);
}

// ---------------------------------------------------------------- commands

TEST_F(ImageWindow, UpdateUndoResetMoveThePictureBetweenItsRoles)
{
    TImageForm* form = Form(0);
    const cv::Mat file = Grey640();
    Open(form, Write("cmd.bmp", file));
    // The views are taken anew on each call, so a command that replaces a picture's buffer is not
    // checked through an outdated one.
    const auto working = [&] { return View(*form->WorkingImage); };
    const auto committed = [&] { return View(*form->CommittedImage); };

    working().at<unsigned char>(3, 4) = 1;
    // Set by hand to stand for a settled rectangle, which undo has to clear.
    form->Roi.RoiState = 2;
    // Undo copies committed to working, so the 1 written above is lost and the committed picture
    // stays as it was.
    form->Button_ImageFormUndo->click();
    EXPECT_TRUE(SameMat(working(), committed()));
    EXPECT_TRUE(SameMat(committed(), file));
    EXPECT_EQ(form->Roi.RoiState, 0);

    working().at<unsigned char>(3, 4) = 2;
    // Update goes the other way, from working to committed, and the 2 arrives there.
    form->Button_ImageFormUpdate->click();
    EXPECT_EQ(committed().at<unsigned char>(3, 4), 2);
    EXPECT_TRUE(SameMat(working(), committed()));

    // Reset fills both pictures from the loaded one. That one was not touched by the update, so
    // the original pixels come back.
    form->Button_ImageFormReset->click();
    EXPECT_TRUE(SameMat(committed(), file));
    EXPECT_TRUE(SameMat(working(), file));
}

TEST_F(ImageWindow, CopyOpensAWindowWithTheSamePicturesAndFile)
{
    TImageForm* form = Form(0);
    const cv::Mat file = Colour640();
    const QString path = Write("copy.bmp", file);
    Open(form, path);
    // The changed pixel tells the roles apart: a copy that took its working picture from the
    // committed one would fail below.
    View(*form->WorkingImage).at<cv::Vec3b>(0, 0) = cv::Vec3b(1, 2, 3);  // working differs from committed

    form->Button_ImagFormCopy->click();
    TImageForm* copy = Form(1);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isVisible());
    EXPECT_TRUE(SameMat(View(*copy->LoadedImage), View(*form->LoadedImage)));
    EXPECT_TRUE(SameMat(View(*copy->CommittedImage), View(*form->CommittedImage)));
    EXPECT_TRUE(SameMat(View(*copy->WorkingImage), View(*form->WorkingImage)));
    EXPECT_EQ(copy->FileName, path);
    EXPECT_EQ(copy->windowTitle(), "Image Form No. 1:" + path);
    EXPECT_TRUE(copy->ToolButton1->isEnabled());
    for (const ImageLayer* layer : {copy->Image_Paint, copy->ROI_Paint, copy->Gauge_Paint})
        EXPECT_EQ(layer->Size(), QSize(640, 480)) << layer->objectName().toStdString();
    EXPECT_EQ(copy->StatusPanel(1)->text(), "640×480 of 24bits");
    // It is offered as a source, as the window it was copied from is.
    EXPECT_EQ(app().FunctionForm->ComboBox_Source->Count(), 2);
    EXPECT_EQ(app().FunctionForm->ComboBox_Source->Box()->itemText(1), "Image Form No. 1:" + path);
}

TEST_F(ImageWindow, SaveAddsBmpAndReportsAFailedWrite)
{
    TImageForm* form = Form(0);
    Open(form, Write("save.png", Colour640()));
    // Changed only in the committed picture, so the file read back shows which of the three
    // pictures was saved.
    View(*form->CommittedImage).at<cv::Vec3b>(1, 1) = cv::Vec3b(9, 8, 7);

    // The name has no extension, so the file is expected as out.bmp.
    chooser_->saveAnswers.push_back(TempPath("out"));
    form->ToolButton1->click();
    // Read unchanged, so that the comparison also covers the number of channels in the file.
    const cv::Mat back = cv::imread(TempPath("out.bmp").toStdString(), cv::IMREAD_UNCHANGED);
    EXPECT_TRUE(SameMat(back, View(*form->CommittedImage)));
    EXPECT_TRUE(recorder_->Messages().empty());

    // The folder does not exist, which makes the write fail. The name already has an extension,
    // and the message must show it as given.
    const QString nowhere = TempPath("no/such/folder/out.png");
    chooser_->saveAnswers.push_back(nowhere);
    form->ToolButton1->click();
    ASSERT_EQ(recorder_->Messages().size(), 1u);
    EXPECT_EQ(recorder_->Messages()[0].caption, "Error");
    EXPECT_EQ(QString::fromStdString(recorder_->Messages()[0].text),
              "Cannot save " + nowhere + " (error 119).");
    EXPECT_FALSE(QFileInfo::exists(nowhere));
}

// A stand-in gauge that reports its destruction.
class CountingShape : public qShape {
public:
    explicit CountingShape(int* destroyed) : destroyed_(destroyed) {}
    // The shapes are held as base pointers, so the count depends on the destructor being virtual.
    ~CountingShape() override { ++*destroyed_; }
    INS_SHAPE_TYPES GetType() const override { return INS_POINT_GAUGE; }
    // This and the overrides below do nothing; they are there so that the class can be
    // instantiated.
    void Rescale(float) override {}
    void Draw(HDC, INS_DRAWING_MODES) override {}
    int HitTest() override { return 0; }
    void Drag(int, int) override {}
    void Closest() override {}

protected:
    void ArrangeDaughters() override {}

private:
    // The counter belongs to the test and is not freed here. It must outlive the shape, because
    // the destructor writes to it.
    int* destroyed_;
};

TEST_F(ImageWindow, AClosedWindowKeepsItsGaugesUntilItsSlotIsReused)
{
    app().MainForm->ToolButton_AddImageFormClick();
    TImageForm* form = Form(1);
    int destroyed = 0;
    // The window takes over the shapes: the test never deletes them and expects their destruction
    // when the slot is reused.
    form->Gauges[0] = new CountingShape(&destroyed);
    form->Gauges[12] = new CountingShape(&destroyed);
    form->GaugeLiveCount[0] = 1;
    form->GaugeLiveCount[2] = 1;
    form->close();
    // Closing does not delete the window object, so its gauges can still be read through the old
    // pointer. That pointer must not be used once the slot has been taken again.
    EXPECT_EQ(destroyed, 0);
    EXPECT_NE(form->Gauges[0], nullptr);
    app().MainForm->ToolButton_AddImageFormClick();  // reuses slot 1
    EXPECT_EQ(destroyed, 2);
}

// Every cycle opens a window with a picture and closes it; the next cycle
// reuses the slot and the closed window goes with its pictures (the
// sanitizer build checks that nothing is left behind).
TEST_F(ImageWindow, OpenCloseCyclesReuseTheSlot)
{
    const QString path = Write("cycle.bmp", Colour640());
    // A QPointer turns null when its object is destroyed, so it can be asked about a window that
    // may be gone.
    std::vector<QPointer<TImageForm>> windows;
    for (int i = 0; i < 50; ++i) {
        app().MainForm->ToolButton_AddImageFormClick();
        // Every cycle has to get slot 1 again; a slot that was not released would push the number
        // up.
        ASSERT_EQ(app().MainForm->NextSlot, 1);
        TImageForm* form = Form(1);
        windows.emplace_back(form);
        Open(form, path);
        form->close();
        // The closed window is still alive here, but it has given up its number, file name and
        // picture.
        EXPECT_EQ(form->FormNumber, -1);
        EXPECT_TRUE(form->FileName.isEmpty());
        EXPECT_EQ(form->WorkingImage->Image, nullptr);
    }
    // The last window is left out because no later cycle has replaced it: of 50 windows the first
    // 49 are gone and the closed fiftieth still exists.
    for (size_t i = 0; i + 1 < windows.size(); ++i) EXPECT_TRUE(windows[i].isNull()) << i;
    EXPECT_FALSE(windows.back().isNull());
    // Only window 0 is still open.
    EXPECT_EQ(app().MainForm->OpenCount, 1);
    EXPECT_EQ(app().MainForm->HighestSlot, 1);
}

}  // namespace
