// A tool's result written into an image window that has no file of its own
// (the destination of basic processing, unwarp and template matching, the
// blob window's show window) is no dead end: the window's tool bar comes on,
// and the result can be committed and saved. And a tool window shows the
// results of its source only while that window is its source.

#include "Blob_form.h"
#include "Bloblist.h"
#include "Calibration_form.h"
#include "Function_form.h"
#include "ImageChooser.h"
#include "Image_form.h"
#include "Main.h"
#include "Ocr_form.h"
#include "ResultGrid.h"
#include "Tm_form.h"
#include "support.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>

#include <opencv2/imgcodecs.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using uitest::ProgramTest;
using uitest::SameMat;
using uitest::View;

// Gives both tests their receiving window. Its first tool button is off at the start, so finding
// it on later proves that the tool's result switched it on.
class ToolResults : public ProgramTest {
protected:
    // A new window without a file, whose tool bar offers only Open.
    TImageForm* EmptyWindow()
    {
        // The click comes first because NextSlot is read afterwards as the slot of the window just
        // added.
        app().MainForm->ToolButton_AddImageFormClick();
        TImageForm* form = Form(app().MainForm->NextSlot);
        // Plain expectations, since gtest's fatal ones return without a value and can't be used in
        // a function that returns the window.
        EXPECT_TRUE(form->FileName.isEmpty());
        EXPECT_FALSE(form->ToolButton1->isEnabled());
        return form;
    }
};

// Every tool goes through the same chain: run it, take the pixels of the working image, commit
// them with the update button, save them with ToolButton1, and compare both outcomes with those
// pixels.
TEST_F(ToolResults, AWindowWithoutAFileCanCommitAndSaveTheResultItReceives)
{
    UtilityApp& a = app();
    struct Row {
        const char* tool;
        std::function<TImageForm*()> run;  // gives the window that received the result
    };
    const Row rows[] = {
        {"basic processing",
         [&] {
             Open(Form(0), Write("p1.png", uitest::P1()));
             TImageForm* dest = EmptyWindow();
             a.MainForm->Menu_BP_MorphologyClick();
             PickSlot(a.FunctionForm->ComboBox_Source, 0);
             PickSlot(a.FunctionForm->ComboBox_Dest, dest->FormNumber);
             a.FunctionForm->Button_MophoRectErode->click();
             return dest;
         }},
        {"unwarp",
         [&] {
             Open(Form(0), Write("p3.png", uitest::P3()));
             TImageForm* dest = EmptyWindow();
             a.MainForm->Menu_CalibClick();
             TCalibrationForm* calib = a.CalibrationForm;
             PickSlot(calib->ComboBox_Source, 0);
             PickSlot(calib->ComboBox_Dest, dest->FormNumber);
             // Entry 0 is the automatic type, run here with a sample size and four clicks in the
             // source window. The clicks outline a slightly skewed square: its top edge runs from
             // x 10 to 90, the 80 that is typed as the size.
             calib->SelectAuto->setCurrentIndex(0);
             calib->Edit3->setText("80");
             calib->Edit4->setText("80");
             for (const QPoint p : {QPoint(10, 10), QPoint(90, 12), QPoint(8, 95), QPoint(92, 93)}) Click(Form(0), p);
             calib->Button_Calibration->click();
             return dest;
         }},
        {"template matching",
         [&] {
             Open(Form(0), Write("p2.png", uitest::P2()));
             TImageForm* templ = NewWindow(Write("t.png", uitest::TemplateT()));
             TImageForm* dest = EmptyWindow();
             a.MainForm->Menu_TMClick();
             TTMForm* tm = a.TMForm;
             PickSlot(tm->ComboBox_Source, 0);
             PickSlot(tm->ComboBox_Template, templ->FormNumber);
             PickSlot(tm->ComboBox_Dest, dest->FormNumber);
             tm->Button_Matching->click();
             return dest;
         }},
        {"blob analysis",
         [&] {
             Open(Form(0), Write("p1.png", uitest::P1()));
             TImageForm* show = EmptyWindow();
             a.MainForm->Menu_BlobClick();
             PickSlot(a.BlobForm->ComboBox_Source, 0);
             PickSlot(a.BlobForm->ComboBox_Show, show->FormNumber);
             a.BlobForm->Button_BlobA->click();
             return show;
         }},
    };
    // Gives each row a file name of its own, result0.png to result3.png, so that no row can pass
    // by reading back the file of the row before.
    int n = 0;
    // Slot 0 stays open through all rows because each run loads its source picture there.
    for (const Row& r : rows) {
        // Each tool on windows of its own: close what the row before opened.
        for (int slot = 0; slot < 20; ++slot)
            if (TImageForm* form = a.MainForm->OpenForm(slot); form != nullptr && slot > 0) form->close();

        TImageForm* dest = r.run();
        ASSERT_NE(dest->WorkingImage->Image, nullptr) << r.tool;
        EXPECT_TRUE(dest->FileName.isEmpty()) << r.tool;
        for (QToolButton* b : {dest->ToolButton1, dest->Button_ImageFormUpdate, dest->Button_ImageFormUndo,
                               dest->Button_ImageFormReset, dest->Button_ImagFormCopy})
            EXPECT_TRUE(b->isEnabled()) << r.tool << ": " << b->objectName().toStdString();

        // A deep copy, so the expected pixels stay as they are whatever the commit does to the
        // working image.
        const cv::Mat result = View(*dest->WorkingImage).clone();
        dest->Button_ImageFormUpdate->click();
        EXPECT_TRUE(SameMat(View(*dest->CommittedImage), result)) << r.tool << ": not committed";
        const QString path = TempPath("result" + std::to_string(n++) + ".png");
        // The path is queued before the click, which is when the save asks for a file name. PNG is
        // lossless and IMREAD_UNCHANGED keeps the channel count, so the file can be compared pixel
        // for pixel.
        chooser_->saveAnswers.push_back(path);
        dest->ToolButton1->click();
        EXPECT_TRUE(SameMat(cv::imread(path.toStdString(), cv::IMREAD_UNCHANGED), result)) << r.tool << ": not saved";
    }
    // Checked once for the whole loop: a message box from any of the tools fails the test here,
    // without naming the row.
    EXPECT_TRUE(recorder_->Messages().empty());
}

TEST_F(ToolResults, WhatAToolShowsOfItsSourceGoesWithTheSource)
{
    UtilityApp& a = app();
    // The rows keep pointers to these strings, so they have to stay in scope until the loops below
    // end.
    const QString p1 = Write("p1.png", uitest::P1());
    const QString p2 = Write("p2.png", uitest::P2());
    const QString p3 = Write("p3.png", uitest::P3());
    const QString t = Write("t.png", uitest::TemplateT());
    const QString white = Write("white.png", cv::Mat(60, 80, CV_8UC1, cv::Scalar(255)));

    struct Row {
        const char* tool;
        const QString* picture;  // of the source
        // Makes and shows results of `source`; gives the source chooser.
        std::function<ImageChooser*(TImageForm* source)> run;
        // How many results of its source the tool window shows.
        std::function<int()> shown;
    };
    // The names also serve the check at the end of the loop: only the blob analysis row begins
    // with "blob".
    const Row rows[] = {
        {"blob analysis (3 blobs listed)", &p1,
         [&](TImageForm* source) {
             TImageForm* show = EmptyWindow();
             a.MainForm->Menu_BlobClick();
             PickSlot(a.BlobForm->ComboBox_Source, source->FormNumber);
             PickSlot(a.BlobForm->ComboBox_Show, show->FormNumber);
             a.BlobForm->Button_BlobA->click();
             return a.BlobForm->ComboBox_Source;
         },
         [&] { return a.BlobListForm->BlobList->rowCount(); }},
        {"template matching (3 matches listed)", &p2,
         [&](TImageForm* source) {
             TImageForm* templ = NewWindow(t);
             TImageForm* dest = EmptyWindow();
             a.MainForm->Menu_TMClick();
             PickSlot(a.TMForm->ComboBox_Source, source->FormNumber);
             PickSlot(a.TMForm->ComboBox_Template, templ->FormNumber);
             PickSlot(a.TMForm->ComboBox_Dest, dest->FormNumber);
             a.TMForm->Button_Matching->click();
             return a.TMForm->ComboBox_Source;
         },
         [&] { return a.TMForm->StringGrid1->rowCount(); }},
        {"OCR (3 blobs listed)", &p1,
         [&](TImageForm* source) {
             a.MainForm->Menu_OCRClick();
             PickSlot(a.OCRForm->ComboBox_Source, source->FormNumber);
             a.OCRForm->Button_BlobA->click();
             return a.OCRForm->ComboBox_Source;
         },
         [&] { return a.OCRForm->BlobList->rowCount(); }},
        {"calibration (2 points listed)", &p3,
         [&](TImageForm* source) {
             TImageForm* dest = EmptyWindow();
             a.MainForm->Menu_CalibClick();
             PickSlot(a.CalibrationForm->ComboBox_Source, source->FormNumber);
             PickSlot(a.CalibrationForm->ComboBox_Dest, dest->FormNumber);
             Click(source, QPoint(10, 10));
             Click(source, QPoint(90, 12));
             return a.CalibrationForm->ComboBox_Source;
         },
         [&] {
             // An item with "-1" in its text counts as a point not set. After the two clicks of
             // this row two items are free of it, which gives 2.
             int set = 0;
             for (int i = 0; i < a.CalibrationForm->PointList->count(); ++i)
                 set += a.CalibrationForm->PointList->item(i)->text().contains("-1") ? 0 : 1;
             return set;
         }},
    };
    struct Way {
        const char* what;
        bool close;  // else the operator chooses a window without results
    };
    // Four tools by two ways make eight runs, each with fresh windows, because the first way uses
    // up the source window.
    for (const Row& r : rows) {
        for (const Way& way : {Way{"the source closes", true}, Way{"another source is chosen", false}}) {
            // The source gets a new window instead of slot 0, so that it can be closed below. Both
            // windows open before the tool runs, which leaves only the change under test between
            // the two counts.
            for (int slot = 1; slot < 20; ++slot)
                if (TImageForm* form = a.MainForm->OpenForm(slot)) form->close();
            TImageForm* source = NewWindow(*r.picture);
            TImageForm* other = NewWindow(white);
            ImageChooser* chooser = r.run(source);
            // Without a result to start with, the zero expected below would prove nothing. The
            // bound is 2 because calibration lists only two points where the others list three.
            const int before = r.shown();
            ASSERT_GE(before, 2) << r.tool << ", " << way.what;

            if (way.close)
                source->close();
            else
                PickSlot(chooser, other->FormNumber);
            EXPECT_EQ(r.shown(), 0) << r.tool << ", " << way.what;
            // A match at position 0 means the name starts with "blob". "OCR (3 blobs listed)"
            // contains the word further on and is left out, so the list window is checked for blob
            // analysis alone.
            if (std::string(r.tool).rfind("blob", 0) == 0) {
                EXPECT_FALSE(a.BlobListForm->isVisible()) << way.what;
            }
        }
    }
}

}  // namespace
