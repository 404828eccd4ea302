// The basic-processing window: choosing the windows, the operations against
// OpenCV or hand-made pictures, the bars and their labels, the pixel pen,
// and typed sizes that must not get through.

#include "Function_form.h"
#include "ImageChooser.h"
#include "Image_form.h"
#include "Main.h"
#include "PixmorphKit.h"
#include "support.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using uitest::ProgramTest;
using uitest::SameMat;
using uitest::View;

// Window 0 holds the source picture, window 1 (no file) is the destination.
class FunctionWindow : public ProgramTest {
protected:
    // Puts a test in its common starting state: the picture goes through a file into window 0, a
    // second window is added, and both are picked in the boxes. It returns void because
    // googletest's ASSERT macros need that. P7 and the other sources are handed in as matrices, so
    // a test can compute its expected picture from the same pixels.
    void Start(const cv::Mat& source)
    {
        Open(Form(0), Write("source.png", source));
        app().MainForm->ToolButton_AddImageFormClick();
        app().MainForm->Menu_BP_ImageInfoClick();
        fn_ = app().FunctionForm;
        // The picks come after both windows exist, since the boxes can only offer windows that are
        // there. The pages stay hidden until the second pick, which the assertion below relies on.
        PickSlot(fn_->ComboBox_Source, 0);
        PickSlot(fn_->ComboBox_Dest, 1);
        ASSERT_FALSE(fn_->FunctionPage->isHidden());
    }
    // View gives a matrix header over the image's own pixels, so nothing is copied here. Call it
    // again after each operation, and clone it if the pixels must survive a later one.
    cv::Mat Result() const { return View(*app_->MainForm->ImageForms[1]->WorkingImage); }
    // Empty parts are skipped, so a trailing line break adds no entry and a cleared memo gives an
    // empty list.
    QStringList Memo() const { return fn_->Memo_FForm->toPlainText().split('\n', Qt::SkipEmptyParts); }

    // Null until Start, or the test itself, fetches the form from the application. The application
    // keeps the form; the fixture only borrows the pointer.
    TFunctionForm* fn_ = nullptr;
};

// Walks through the picks one at a time instead of using Start, because the states in between are
// what is tested: with only the source chosen the pages are still hidden and the hint label is
// still shown.
TEST_F(FunctionWindow, PagesNeedBothWindowsAndTheDestinationStartsAsTheSource)
{
    const cv::Mat picture = uitest::P7();
    Open(Form(0), Write("p7.png", picture));
    app().MainForm->ToolButton_AddImageFormClick();
    app().MainForm->Menu_BP_ThresholdClick();
    fn_ = app().FunctionForm;
    EXPECT_TRUE(fn_->FunctionPage->isHidden());
    PickSlot(fn_->ComboBox_Source, 0);
    EXPECT_TRUE(fn_->FunctionPage->isHidden());
    EXPECT_FALSE(fn_->Label_SelectFirst->isHidden());
    PickSlot(fn_->ComboBox_Dest, 1);
    EXPECT_FALSE(fn_->FunctionPage->isHidden());
    EXPECT_TRUE(fn_->Label_SelectFirst->isHidden());
    EXPECT_EQ(fn_->FunctionPage->currentIndex(), 2);
    // Choosing the destination must fill all three of its pictures. If the committed one were left
    // out, a later step that goes back to it would bring up something other than the source.
    for (qCImage* image : {Form(1)->LoadedImage, Form(1)->CommittedImage, Form(1)->WorkingImage})
        EXPECT_TRUE(SameMat(View(*image), picture));
    EXPECT_EQ(Form(1)->Image_Paint->Size(), QSize(100, 100));
}

// Erosion takes the darkest neighbour, so the black square grows; dilation shrinks it. With a half
// size of 3, a 21-pixel square at 40 becomes 21 + 2 * 3 = 27 pixels at 37, and 21 - 2 * 3 = 15
// pixels at 43.
TEST_F(FunctionWindow, MorphologyTakesTheSpinValuesAsHalfSizes)
{
    Start(uitest::P7());
    struct Row {
        QPushButton* button;
        cv::Rect black;
    };
    // The second row also shows that each operation starts from the source. Dilating the eroded
    // picture would bring the 27-pixel square back to 21, not to the expected 15.
    for (const Row& r : {Row{fn_->Button_MophoRectErode, cv::Rect(37, 37, 27, 27)},
                         Row{fn_->Button_MophoRectDilate, cv::Rect(43, 43, 15, 15)}}) {
        r.button->click();
        cv::Mat expected(100, 100, CV_8UC1, cv::Scalar(255));
        expected(r.black).setTo(0);
        EXPECT_TRUE(SameMat(Result(), expected)) << r.button->objectName().toStdString();
    }
    // The preview follows the spin: 11 gives a 55-pixel shape left at 25.
    fn_->Edit_MorphoWidth->setValue(11);
    // The preview is drawn at five pixels per unit, so 11 * 5 = 55. The height spin has not been
    // touched and still reads 3 in the size text.
    EXPECT_EQ(fn_->Shape1->geometry().left(), 25);
    EXPECT_EQ(fn_->Shape1->width(), 55);
    EXPECT_EQ(fn_->Mopho_Size->text(), "11 X 3");
    fn_->ComboBox_Morpho->setCurrentIndex(1);
    EXPECT_TRUE(fn_->Shape1->Ellipse());
    // A disk has one size and takes it from the width, so the shape becomes 55 pixels high as
    // well, although the height spin holds 3. That is why the height spin is hidden for this
    // shape.
    EXPECT_EQ(fn_->Shape1->geometry(), QRect(25, 25, 55, 55));
    EXPECT_TRUE(fn_->Edit_MorphoHeight->isHidden());
    EXPECT_FALSE(fn_->Group_DiskUnit->isHidden());
    EXPECT_TRUE(fn_->Group_RectUnit->isHidden());
}

// Each column of the gradient holds its own grey value from 0 to 255, so a threshold that is off
// by one changes exactly one column and fails the comparison.
TEST_F(FunctionWindow, AbsoluteThresholdRunsWhenTheBarStops)
{
    cv::Mat gradient(20, 256, CV_8UC1);
    for (int x = 0; x < 256; ++x) gradient.col(x).setTo(x);
    Start(gradient);
    fn_->FunctionPage->setCurrentIndex(2);
    fn_->Memo_FForm->setPlainText("earlier");
    // The slider is not held here, so setting the value counts as a finished move and runs the
    // threshold at once. THRESH_BINARY keeps values strictly above the limit: column 128 turns 0
    // and column 129 turns 255.
    fn_->ScrollBar_ThresholdValue1->setValue(128);
    EXPECT_EQ(fn_->Label4->text(), "Threshold Value = 128");
    cv::Mat expected;
    cv::threshold(gradient, expected, 128, 255, cv::THRESH_BINARY);
    EXPECT_TRUE(SameMat(Result(), expected));
    // A success adds its line below the text already there. A failure clears the memo first, which
    // AFailedThresholdClearsTheMemoAndSaysSo covers.
    EXPECT_EQ(Memo(), QStringList({"earlier", "Threshold Success!!"}));

    // While the slider is held only the label follows.
    fn_->ScrollBar_ThresholdValue1->setSliderDown(true);
    // Moves the handle as a drag would. The picture must still be the one made with 128, and only
    // letting go on the later setSliderDown(false) may produce the one for 10.
    fn_->ScrollBar_ThresholdValue1->setSliderPosition(10);
    EXPECT_EQ(fn_->Label4->text(), "Threshold Value = 10");
    EXPECT_TRUE(SameMat(Result(), expected));
    fn_->ScrollBar_ThresholdValue1->setSliderDown(false);
    cv::threshold(gradient, expected, 10, 255, cv::THRESH_BINARY);
    EXPECT_TRUE(SameMat(Result(), expected));
}

TEST_F(FunctionWindow, RelativeThresholdPassesTheBarAsAFraction)
{
    cv::Mat gradient(20, 256, CV_8UC1);
    for (int x = 0; x < 256; ++x) gradient.col(x).setTo(x);
    Start(gradient);
    fn_->Radio_ThresholdRelative->click();
    EXPECT_EQ(TFunctionForm::ThresholdMethod, 1);
    // The second bar is the upper limit of the double threshold, so it is off for the other
    // methods looked at here and comes on again when Double is chosen below.
    EXPECT_FALSE(fn_->ScrollBar_ThresholdValue2->isEnabled());
    fn_->ScrollBar_ThresholdValue1->setValue(0);
    // The same call made directly.
    qCImage* oracle = nullptr;
    ASSERT_EQ(qCImg_RelativeThreshold(Form(0)->CommittedImage, oracle, 0.0f), 1);
    EXPECT_TRUE(SameMat(Result(), View(*oracle)));
    delete oracle;
    // The moment method finds its own limit, so the first bar has nothing to set. The radio
    // buttons must also exclude each other, which the check on Radio_ThresholdRelative shows.
    fn_->Radio_ThresholdMoment->click();
    EXPECT_FALSE(fn_->ScrollBar_ThresholdValue1->isEnabled());
    EXPECT_FALSE(fn_->Radio_ThresholdRelative->isChecked());
    fn_->Radio_ThresholdDouble->click();
    EXPECT_TRUE(fn_->ScrollBar_ThresholdValue2->isEnabled());
}

TEST_F(FunctionWindow, RotationTurnsByWholeDegreesAndShowsTenths)
{
    cv::Mat noise(100, 100, CV_8UC1);
    // The fixed seed gives the same noise in every run. Noise rather than a plain shape makes a
    // small error in the angle visible all over the picture.
    cv::RNG(99).fill(noise, cv::RNG::UNIFORM, 0, 256);
    Start(noise);
    // The bar counts tenths of a degree. 455 is shown as 45.5, but the turn uses the whole part,
    // 455 div 10 = 45.
    fn_->ScrollBar_Rotation->setValue(455);
    EXPECT_EQ(fn_->Label15->text(), "Rotation Angle = 45.5 degree");
    EXPECT_EQ(TFunctionForm::RotationAngle, 45.0f);
    // Builds the reference picture: a turn about the point (50, 50) without scaling, with bilinear
    // sampling, and black where the turned picture leaves the frame uncovered.
    const auto rotated = [&](double degrees) {
        cv::Mat out;
        cv::warpAffine(noise, out, cv::getRotationMatrix2D(cv::Point2f(50, 50), degrees, 1.0), noise.size(),
                       cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
        return out;
    };
    EXPECT_TRUE(SameMat(Result(), rotated(45.0)));
    // Makes sure the noise can tell 45 from 45.5 degrees. Without this the check above could pass
    // for either angle.
    EXPECT_FALSE(SameMat(Result(), rotated(45.5)));
    // Below 10 the whole part is zero, yet the label must still show the tenth and its leading
    // zero.
    fn_->ScrollBar_Rotation->setValue(3);
    EXPECT_EQ(fn_->Label15->text(), "Rotation Angle = 0.3 degree");
}

TEST_F(FunctionWindow, AffineResizesACopyOfTheSourceAndRefusesSizesOutOfRange)
{
    cv::Mat noise(100, 100, CV_8UC3);
    cv::RNG(5).fill(noise, cv::RNG::UNIFORM, 0, 256);
    Start(noise);
    fn_->FunctionPage->setCurrentIndex(4);
    // Opening the page fills the two fields with the size of the source, so the operator starts
    // from the present size.
    EXPECT_EQ(fn_->Edit_SizeWidth->text(), "100");
    EXPECT_EQ(fn_->Edit_SizeHeight->text(), "100");
    fn_->Edit_SizeWidth->setText("50");
    fn_->Edit_SizeHeight->setText("40");
    fn_->Button_Size->click();
    cv::Mat expected;
    cv::resize(noise, expected, cv::Size(50, 40), 0, 0, cv::INTER_LINEAR);
    EXPECT_TRUE(SameMat(Result(), expected));
    EXPECT_EQ(Form(1)->Image_Paint->Size(), QSize(50, 40));

    // One refused entry: the combo index (0 for a size in pixels, 1 for a ratio), the two typed
    // texts and the exact message expected.
    struct Row {
        int combo;
        const char* first;
        const char* second;
        const char* message;
    };
    // Ratios are judged by the size they lead to. For the 100-pixel source 500 gives 50000, above
    // 9999, and 0.001 gives 0.1, below 1, while the 1.0 beside them gives 100 and is accepted. In
    // the last row 1e3 is refused because a pixel size must be written as a plain integer.
    for (const Row& r : {Row{1, "500", "1.0", "'500' gives a size out of range (1 to 9999)."},
                         Row{1, "1.0", "0.001", "'0.001' gives a size out of range (1 to 9999)."},
                         Row{1, "x", "1.0", "'x' is not a valid floating point value."},
                         Row{0, "100000", "10", "'100000' is out of range (1 to 9999)."},
                         Row{0, "-1", "10", "'-1' is out of range (1 to 9999)."},
                         Row{0, "10", "1e3", "'1e3' is not a valid integer value."}}) {
        // Messages gathered so far are dropped, so that the count of one below means one message
        // for this click.
        recorder_->Clear();
        fn_->Combo_Size->setCurrentIndex(r.combo);
        QLineEdit* first = r.combo == 1 ? fn_->Edit_RatioWidth : fn_->Edit_SizeWidth;
        QLineEdit* second = r.combo == 1 ? fn_->Edit_RatioHeight : fn_->Edit_SizeHeight;
        first->setText(r.first);
        second->setText(r.second);
        fn_->Button_Size->click();
        ASSERT_EQ(recorder_->Messages().size(), 1u) << r.message;
        EXPECT_EQ(recorder_->Messages()[0].text, r.message);
        EXPECT_EQ(recorder_->Messages()[0].caption, "Veyra_Utility");
        // A refused size must leave the destination alone, so it still shows the 50 x 40 picture
        // from the accepted resize.
        EXPECT_TRUE(SameMat(Result(), expected)) << r.message;
    }
    // The last rows left the combo on sizes in pixels, so the ratio page has to be chosen again.
    fn_->Combo_Size->setCurrentIndex(1);
    EXPECT_TRUE(fn_->Group_ByNumber->isHidden());
    fn_->Edit_RatioWidth->setText("0.5");
    fn_->Edit_RatioHeight->setText("2");
    fn_->Button_Size->click();
    // The ratios apply to the 100 x 100 source: 100 * 0.5 = 50 and 100 * 2 = 200. Applied to the
    // 50 x 40 picture in the destination they would give 25 x 80.
    EXPECT_EQ(Result().size(), cv::Size(50, 200));
}

TEST_F(FunctionWindow, BarsSetTheSwatchAndTheirLabels)
{
    Start(uitest::P7());
    EXPECT_FALSE(fn_->Group_Gray->isHidden());  // an 8-bit source
    EXPECT_TRUE(fn_->Group_RGB->isHidden());
    // Two moves in a row: the swatch and the label must follow the last one. 100 is 0x64, which
    // appears in all three bytes of the colour.
    fn_->ScrollBar_ImageInfoGrayColor->setValue(37);
    fn_->ScrollBar_ImageInfoGrayColor->setValue(100);
    EXPECT_EQ(TFunctionForm::SwatchColour, 0x646464u);
    EXPECT_EQ(fn_->Label_Gray->text(), "Gray = 100");
    EXPECT_EQ(fn_->Image_ColorShow->grab().toImage().pixelColor(25, 25), QColor(100, 100, 100));
    fn_->ScrollBar_ImageInfoRedColor->setValue(1);
    fn_->ScrollBar_ImageInfoGreenColor->setValue(2);
    fn_->ScrollBar_ImageInfoBlueColor->setValue(3);
    // The colour is packed with red in the lowest byte and blue in the highest, so red 1, green 2
    // and blue 3 read 0x030201. The pixel check below guards against swapping the two ends.
    EXPECT_EQ(TFunctionForm::SwatchColour, 0x030201u);
    EXPECT_EQ(fn_->Label19->text(), "Green = 2");
    EXPECT_EQ(fn_->Image_ColorShow->grab().toImage().pixelColor(25, 25), QColor(1, 2, 3));
}

TEST_F(FunctionWindow, ThePenPaintsTheSourceFromPressToRelease)
{
    const cv::Mat picture = uitest::P7();
    Start(picture);
    TImageForm* source = Form(0);
    fn_->Button_ImageInfoPen->click();
    EXPECT_TRUE(fn_->PenOn());
    // The pen being on and painting being under way are separate states. Painting starts with a
    // press and ends with the release, which is why hovering below changes nothing.
    EXPECT_FALSE(source->PaintingPixels);
    EXPECT_EQ(fn_->Edit_ImageInfo->text(), "Set Pixel Mode");
    // The last layer of the canvas decides which paint box is in front. The pen needs the picture
    // there; in ROI mode the region layer takes that place again.
    EXPECT_EQ(source->Canvas->Layers().back(), source->Image_Paint);

    Hover(source, QPoint(30, 30));
    Hover(source, QPoint(35, 30));
    EXPECT_TRUE(SameMat(View(*source->WorkingImage), picture));
    Press(source, QPoint(30, 30));
    MoveHeld(source, QPoint(35, 30));
    Release(source, QPoint(35, 30));
    const cv::Mat painted = View(*source->WorkingImage);
    // at() takes the row first, so the point (35, 30) of the move is read as at(30, 35) on the
    // next line.
    EXPECT_EQ(painted.at<uchar>(30, 30), 100);
    EXPECT_EQ(painted.at<uchar>(30, 35), 100);
    EXPECT_EQ(painted.at<uchar>(30, 33), 255);  // a move paints where it lands
    EXPECT_FALSE(source->PaintingPixels);

    // The picker switches the pen off.
    fn_->Button_ImageInfoAbsorb->click();
    EXPECT_FALSE(fn_->PenOn());
    EXPECT_TRUE(fn_->PickerOn());
    // This point lies inside the black square of the picture, so the picked grey is 0. The points
    // painted above lie outside it.
    Press(source, QPoint(45, 45));
    Release(source, QPoint(45, 45));
    EXPECT_EQ(fn_->GreyValue(), 0);
    fn_->Button_ImageInfoAbsorb->click();
    EXPECT_FALSE(fn_->PickerOn());
    EXPECT_EQ(fn_->Edit_ImageInfo->text(), "ROI Mode");
    EXPECT_EQ(source->Canvas->Layers().back(), source->ROI_Paint);
}

TEST_F(FunctionWindow, ARefillKeepsTheDestinationsCommittedResult)
{
    cv::Mat gradient(20, 256, CV_8UC1);
    for (int x = 0; x < 256; ++x) gradient.col(x).setTo(x);
    Start(gradient);
    // Execute changes only the working picture. The update click after it commits that picture,
    // and the test needs both steps to have a committed result that could be lost.
    fn_->Button_ThresholdExecute->click();
    Form(1)->Button_ImageFormUpdateClick();
    // The clone is needed because View shares the image's pixels. Without it the comparison at the
    // end would look at the same memory twice.
    const cv::Mat committed = View(*Form(1)->CommittedImage).clone();
    // If the committed picture equalled the source, a refill that wrongly copied the source again
    // would go unnoticed.
    ASSERT_FALSE(SameMat(committed, gradient));
    // A third window makes the boxes fill their lists again. The destination is then chosen anew
    // by the program, not by the operator, and this must not start it over from the source.
    app().MainForm->ToolButton_AddImageFormClick();
    EXPECT_EQ(fn_->DestIndex, 1);
    EXPECT_TRUE(SameMat(View(*Form(1)->CommittedImage), committed));
    EXPECT_TRUE(SameMat(View(*Form(1)->WorkingImage), committed));
}

TEST_F(FunctionWindow, FiltersRunByTheChosenKind)
{
    cv::Mat noise(60, 80, CV_8UC1);
    cv::RNG(3).fill(noise, cv::RNG::UNIFORM, 0, 256);
    Start(noise);
    // Ties a radio button to the number it stores in FilterKind and to the library call that
    // number must lead to. The three rows sample the fixed filters; Commands goes through the
    // others.
    struct Row {
        QRadioButton* radio;
        int kind;
        int (*call)(qCImage*, qCImage*&) noexcept;  // null: by size
    };
    for (const Row& r : {Row{fn_->Radio_FilterLP2, 4, &qCImg_ConvLowPass2}, Row{fn_->Radio_FilterEdgePrewittY, 12, &qCImg_ConvPrewittY},
                         Row{fn_->Radio_FilterEdgeGradient, 16, &qCImg_ConvGradient}}) {
        r.radio->click();
        EXPECT_EQ(TFunctionForm::FilterKind, r.kind);
        fn_->Button_FilterExecute->click();
        qCImage* oracle = nullptr;
        ASSERT_EQ(r.call(Form(0)->CommittedImage, oracle), 1);
        EXPECT_TRUE(SameMat(Result(), View(*oracle))) << r.kind;
        delete oracle;
    }
    fn_->Radio_FilterMedian->click();
    // The median has a single size, taken from the width, so the height spin is off. The Gaussian
    // filter uses both and has to switch it on again.
    EXPECT_FALSE(fn_->Edit_FilterHeight->isEnabled());
    fn_->Edit_FilterWidth->setValue(5);
    fn_->Button_FilterExecute->click();
    qCImage* oracle = nullptr;
    ASSERT_EQ(qCImg_Median(Form(0)->CommittedImage, oracle, 5), 1);
    EXPECT_TRUE(SameMat(Result(), View(*oracle)));
    delete oracle;
    fn_->Radio_FilterGaussian->click();
    EXPECT_TRUE(fn_->Edit_FilterHeight->isEnabled());
}

TEST_F(FunctionWindow, ColourPlanesAndEqualisation)
{
    cv::Mat colour(40, 50, CV_8UC3);
    cv::RNG(8).fill(colour, cv::RNG::UNIFORM, 0, 256);
    Start(colour);
    EXPECT_FALSE(fn_->Group_RGB->isHidden());
    fn_->Green_RB->click();
    cv::Mat planes[3];
    cv::split(colour, planes);
    // OpenCV stores colours as blue, green, red, so index 1 is the green plane.
    EXPECT_TRUE(SameMat(Result(), planes[1]));
    // Equalisation works on what the destination already shows, twice over.
    qCImage expected;
    // The copy must be taken before the clicks, because they change the working picture it starts
    // from.
    ASSERT_EQ(expected.GetCopy(Form(1)->WorkingImage), 1);
    fn_->Button_ColorHistoEq->click();
    fn_->Button_ColorHistoEq->click();
    // The library takes its result pointer by reference, so it needs a named pointer. Source and
    // result are the same image here, which lets the second call build on the first, as the second
    // click does. The image lives on the stack and must not be deleted.
    qCImage* e = &expected;
    qCImg_Equalize(e, e);
    qCImg_Equalize(e, e);
    EXPECT_TRUE(SameMat(Result(), View(expected)));
    // Shows that the clicks did change the green plane, so the match above is not just two
    // untouched pictures.
    EXPECT_FALSE(SameMat(Result(), planes[1]));
}

// ------------------------------------------ every command against the library

// One command as the operator gives it, and the same operation called
// directly on the source's committed picture.
struct Command {
    // Shown in the trace of a failure, to tell which command of the loop it belongs to.
    const char* name;
    // Sets every control the command depends on before starting it, so a command does not rely on
    // what an earlier one left in the form.
    std::function<void(TFunctionForm*)> run;
    // Writes through the pointer it is given, with its parameters fixed to the values that run
    // sets on the form.
    std::function<int(qCImage*, qCImage*&)> direct;
    bool threshold = false;  // reports "Threshold Success!!"
};

// Pairs each operator command with its library call. Adding a command takes one row here, and the
// test runs it for both the grey and the colour source.
std::vector<Command> Commands()
{
    using W = TFunctionForm;
    // Morphology with the box (shape 0) or the disk (shape 1): half sizes
    // 4 x 3, two iterations; the disk takes the width.
    const auto morphology = [](int shape, QPushButton* W::*button) {
        // The returned function runs after this helper has ended, so it holds copies of the shape
        // and the button rather than references.
        return [shape, button](W* w) {
            w->ComboBox_Morpho->setCurrentIndex(shape);
            w->Edit_MorphoWidth->setValue(4);
            w->Edit_MorphoHeight->setValue(3);
            w->Edit_MorphoIteration->setValue(2);
            (w->*button)->click();
        };
    };
    // box and disk refer to morphology, which is fine because they are called only inside
    // Commands. What they return holds its own copies.
    const auto box = [&](QPushButton* W::*button) { return morphology(0, button); };
    const auto disk = [&](QPushButton* W::*button) { return morphology(1, button); };
    // Thresholds with the bars at 90 and 170.
    const auto threshold = [](QRadioButton* W::*radio) {
        // The click on Execute is needed: Qt sends no signal when a bar is set to the value it
        // already has, so after the first threshold command the bars alone would start nothing.
        // For the relative method 90 reaches the library as 90 * 0.00392156862745098, about 0.353.
        return [radio](W* w) {
            (w->*radio)->click();
            w->ScrollBar_ThresholdValue1->setValue(90);
            w->ScrollBar_ThresholdValue2->setValue(170);
            w->Button_ThresholdExecute->click();
        };
    };
    // Filters with the width spin at 5 and the height spin at 2.
    const auto filter = [](QRadioButton* W::*radio) {
        // The spins are set for every kind. The Gaussian and uniform filters use 5 and 2, the
        // median only 5, and the fixed filters neither.
        return [radio](W* w) {
            (w->*radio)->click();
            w->Edit_FilterWidth->setValue(5);
            w->Edit_FilterHeight->setValue(2);
            w->Button_FilterExecute->click();
        };
    };
    // Rotations: the bar released at `position` turns by position div 10 degrees.
    const auto rotation = [](int mode, int position) {
        // The last digit of the position is dropped, not rounded: 307 turns by 30 degrees and 419
        // by 41, not 42. Setting the bar is what starts the turn, so each row uses another
        // position than the one before.
        return [mode, position](W* w) {
            w->Combo_Rotation->setCurrentIndex(mode);
            w->ScrollBar_Rotation->setValue(position);
        };
    };
    // The parameter is auto because the colour commands sit on members of differing widget types;
    // only click() is needed from them.
    const auto click = [](auto button) { return [button](W* w) { (w->*button)->click(); }; };
    using Plain = int (*)(qCImage*, qCImage*&) noexcept;
    // Wraps a library call that takes no parameters beyond the two images.
    const auto plain = [](Plain op) { return [op](qCImage* s, qCImage*& d) { return op(s, d); }; };

    return {
        {"Red", click(&W::Red_RB), plain(qCImg_RGB2Red)},
        {"Green", click(&W::Green_RB), plain(qCImg_RGB2Green)},
        {"Blue", click(&W::Blue_RB), plain(qCImg_RGB2Blue)},
        {"Gray", click(&W::Gray), plain(qCImg_RGB2GRAY)},
        {"RectErode", box(&W::Button_MophoRectErode), [](qCImage* s, qCImage*& d) { return qCImg_ErodeBox(s, d, 4, 3, 2); }},
        {"RectDilate", box(&W::Button_MophoRectDilate), [](qCImage* s, qCImage*& d) { return qCImg_DilateBox(s, d, 4, 3, 2); }},
        {"RectOpen", box(&W::Button_MophoRectOpen), [](qCImage* s, qCImage*& d) { return qCImg_OpenBox(s, d, 4, 3, 2); }},
        {"RectClose", box(&W::Button_MophoRectClose), [](qCImage* s, qCImage*& d) { return qCImg_CloseBox(s, d, 4, 3, 2); }},
        {"DiskErode", disk(&W::Button_MophoDiskErode), [](qCImage* s, qCImage*& d) { return qCImg_ErodeDisk(s, d, 4, 2); }},
        {"DiskDilate", disk(&W::Button_MophoDiskDilate), [](qCImage* s, qCImage*& d) { return qCImg_DilateDisk(s, d, 4, 2); }},
        {"DiskOpen", disk(&W::Button_MophoDiskOpen), [](qCImage* s, qCImage*& d) { return qCImg_OpenDisk(s, d, 4, 2); }},
        {"DiskClose", disk(&W::Button_MophoDiskClose), [](qCImage* s, qCImage*& d) { return qCImg_CloseDisk(s, d, 4, 2); }},
        {"Absolute", threshold(&W::Radio_ThresholdAbsolute),
         [](qCImage* s, qCImage*& d) { return qCImg_AbsoluteThreshold(s, d, 90); }, true},
        {"Relative", threshold(&W::Radio_ThresholdRelative),
         [](qCImage* s, qCImage*& d) { return qCImg_RelativeThreshold(s, d, static_cast<float>(90 * 0.00392156862745098)); },
         true},
        {"Double", threshold(&W::Radio_ThresholdDouble),
         [](qCImage* s, qCImage*& d) { return qCImg_DoubleThreshold(s, d, 90, 170); }, true},
        {"Moment", threshold(&W::Radio_ThresholdMoment), plain(qCImg_MomentThreshold), true},
        {"Isodata", threshold(&W::Radio_ThresholdIso), plain(qCImg_IsodataThreshold), true},
        {"MaxEntropy", threshold(&W::Radio_ThresholdMax), plain(qCImg_MaxEntropyThreshold), true},
        {"Gaussian", filter(&W::Radio_FilterGaussian), [](qCImage* s, qCImage*& d) { return qCImg_ConvGaussian(s, d, 5, 2); }},
        {"Uniform", filter(&W::Radio_FilterUniform), [](qCImage* s, qCImage*& d) { return qCImg_ConvUniform(s, d, 5, 2); }},
        {"Median", filter(&W::Radio_FilterMedian), [](qCImage* s, qCImage*& d) { return qCImg_Median(s, d, 5); }},
        {"LowPass1", filter(&W::Radio_FilterLP1), plain(qCImg_ConvLowPass1)},
        {"LowPass2", filter(&W::Radio_FilterLP2), plain(qCImg_ConvLowPass2)},
        {"LowPass3", filter(&W::Radio_FilterLP3), plain(qCImg_ConvLowPass3)},
        {"HighPass1", filter(&W::Radio_FilterHP1), plain(qCImg_ConvHighPass1)},
        {"HighPass2", filter(&W::Radio_FilterHP2), plain(qCImg_ConvHighPass2)},
        {"SobelX", filter(&W::Radio_FilterEdgeSobelX), plain(qCImg_ConvSobelX)},
        {"SobelY", filter(&W::Radio_FilterEdgeSobelY), plain(qCImg_ConvSobelY)},
        {"Sobel", filter(&W::Radio_FilterEdgeSobel), plain(qCImg_ConvSobel)},
        {"PrewittX", filter(&W::Radio_FilterEdgePrewittX), plain(qCImg_ConvPrewittX)},
        {"PrewittY", filter(&W::Radio_FilterEdgePrewittY), plain(qCImg_ConvPrewittY)},
        {"Prewitt", filter(&W::Radio_FilterEdgePrewitt), plain(qCImg_ConvPrewitt)},
        {"GradientX", filter(&W::Radio_FilterEdgeGradientX), plain(qCImg_ConvGradientX)},
        {"GradientY", filter(&W::Radio_FilterEdgeGradientY), plain(qCImg_ConvGradientY)},
        {"Gradient", filter(&W::Radio_FilterEdgeGradient), plain(qCImg_ConvGradient)},
        {"Rotation1", rotation(0, 307), [](qCImage* s, qCImage*& d) { return qCImg_Rotation1(s, d, 30.0f); }},
        {"Rotation2", rotation(1, 419), [](qCImage* s, qCImage*& d) { return qCImg_Rotation2(s, d, 41.0f); }},
        {"Rotation3", rotation(2, 1205), [](qCImage* s, qCImage*& d) { return qCImg_Rotation3(s, d, 120.0f); }},
        {"Rotation4", rotation(3, 2553), [](qCImage* s, qCImage*& d) { return qCImg_Rotation4(s, d, 255.0f); }},
    };
}

// A grey or a colour source, 80 x 60: smoothed noise over a ramp.
class FunctionCommands : public FunctionWindow, public ::testing::WithParamInterface<int> {
protected:
    // The ramp climbs by 3 per column, from 0 to 79 * 3 = 237, so it never clips. Mixed half and
    // half with the noise, the mean runs from about 64 at the left to about 182 at the right, so
    // that the limits 90 and 170 both fall inside the picture's range.
    static cv::Mat Source(int channels)
    {
        cv::Mat noise(60, 80, CV_8UC(channels));
        cv::RNG(17).fill(noise, cv::RNG::UNIFORM, 0, 256);
        cv::GaussianBlur(noise, noise, cv::Size(5, 5), 1.5);
        cv::Mat ramp(60, 80, CV_8UC(channels));
        for (int x = 0; x < 80; ++x) ramp.col(x).setTo(cv::Scalar::all(x * 3));
        cv::addWeighted(noise, 0.5, ramp, 0.5, 0, noise);
        return noise;
    }
};

// Each command writes into the destination what the library's own call
// gives for the same source, and shows it: the destination's canvas is the
// result's size and shows its pixels. Before each command the destination
// holds a small picture of its own, so that a command that writes nothing
// cannot pass on the previous one's result.
TEST_P(FunctionCommands, EachCommandGivesTheLibrarysResult)
{
    Start(Source(GetParam()));
    TImageForm* dest = Form(1);
    const cv::Mat placeholder(5, 7, CV_8UC1, cv::Scalar(77));
    // The image takes width before height, whereas the matrix above takes rows before columns;
    // both are 7 wide and 5 high. The match matters, because copyTo writes into the image's pixels
    // only if size and type agree, and otherwise allocates a new matrix.
    auto held = std::make_unique<qCImage>(7, 5, 8, 0);
    placeholder.copyTo(View(*held));
    for (const Command& c : Commands()) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(dest->WorkingImage->GetCopy(held.get()), 1);
        dest->ShowWorkingImage();
        // With the memo empty, a success line found later must come from this command.
        fn_->Memo_FForm->clear();

        c.run(fn_);
        auto oracle = std::make_unique<qCImage>();
        qCImage* out = oracle.get();
        c.direct(Form(0)->CommittedImage, out);
        // Given an image, the library must fill that one and not put another in its place. The
        // unique_ptr still owns the first, so a changed pointer would make the comparison look at
        // the wrong image.
        ASSERT_EQ(out, oracle.get());
        const cv::Mat result = Result();
        EXPECT_TRUE(SameMat(result, View(*oracle)));

        // Fatal, as are the two size checks below, because the crop further down would reach
        // outside the grabbed picture if the sizes were wrong.
        ASSERT_EQ(dest->Image_Paint->Size(), QSize(result.cols, result.rows));
        const cv::Mat shown = uitest::Bgr(dest->Canvas->grab().toImage());
        ASSERT_GE(shown.cols, result.cols);
        ASSERT_GE(shown.rows, result.rows);
        // The grabbed canvas has three channels, so a grey result is spread over three before
        // comparing.
        cv::Mat expected;
        if (result.channels() == 1)
            cv::cvtColor(result, expected, cv::COLOR_GRAY2BGR);
        else
            expected = result;
        // The canvas may be larger than the picture, so only the top left part, the size of the
        // result, is compared.
        EXPECT_TRUE(SameMat(shown(cv::Rect(0, 0, result.cols, result.rows)), expected));
        if (c.threshold) {
            ASSERT_FALSE(Memo().isEmpty());
            EXPECT_EQ(Memo().last(), "Threshold Success!!");
        }
    }
}

// The parameter is the number of channels. The name function turns it into a readable test suffix,
// which googletest limits to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Sources, FunctionCommands, ::testing::Values(1, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == 1 ? "Grey" : "Colour");
                         });

// A threshold that the library refuses (the moment threshold of a picture
// whose pixels are all 0 or 1) clears the memo and reports the failure.
TEST_F(FunctionWindow, AFailedThresholdClearsTheMemoAndSaysSo)
{
    cv::Mat zeroOne(30, 40, CV_8UC1, cv::Scalar(0));
    // Half of the 40 x 30 picture becomes 1 and the rest stays 0.
    zeroOne(cv::Rect(0, 0, 20, 30)).setTo(1);
    Start(zeroOne);
    fn_->Memo_FForm->setPlainText("earlier");
    fn_->Radio_ThresholdMoment->click();
    fn_->Button_ThresholdExecute->click();
    EXPECT_EQ(Memo(), QStringList({"Threshold Failed!!"}));
    qCImage* oracle = nullptr;
    // The library answers 0 for the refusal but still hands back an image. The window shows that
    // same image, so a failure does change the destination, and the oracle has to be deleted here
    // too.
    EXPECT_EQ(qCImg_MomentThreshold(Form(0)->CommittedImage, oracle), 0);
    ASSERT_NE(oracle, nullptr);
    EXPECT_TRUE(SameMat(Result(), View(*oracle)));
    delete oracle;
    // The next success appends to the failure line.
    fn_->Radio_ThresholdAbsolute->click();
    fn_->Button_ThresholdExecute->click();
    EXPECT_EQ(Memo(), QStringList({"Threshold Failed!!", "Threshold Success!!"}));
}

TEST_F(FunctionWindow, ClosingHandsBackTheRegionLayerAndSwitchesThePenOff)
{
    Start(uitest::P7());
    fn_->Button_ImageInfoPen->click();
    // Needed first: if the pen had not brought the picture layer to the front, finding the region
    // layer there after the close would prove nothing.
    ASSERT_EQ(Form(0)->Canvas->Layers().back(), Form(0)->Image_Paint);
    app().MainForm->Menu_BlobClick();  // closes the basic-processing window
    for (TImageForm* form : {Form(0), Form(1)}) {
        EXPECT_EQ(form->Canvas->Layers().back(), form->ROI_Paint);
        EXPECT_EQ(form->RoiPanel()->text(), "ROI mode");
    }
    // The form is read after its window has closed, so closing must leave the object alive. Both
    // the index and the box go to -2 and no longer point at window 0 or 1.
    EXPECT_FALSE(fn_->PenOn());
    EXPECT_EQ(fn_->SourceIndex, -2);
    EXPECT_EQ(fn_->ComboBox_Dest->Slot(), -2);
    // The region editor works again on the former source.
    Drag(Form(0), QPoint(10, 10), QPoint(50, 40));
    EXPECT_EQ(Form(0)->Roi.RoiState, 2);
    EXPECT_TRUE(Form(0)->CommittedImage->ROIActive);
}

}  // namespace
