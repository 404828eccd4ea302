// A tool's result written into an image window that has no file of its own
// (the destination of basic processing, unwarp and template matching, the
// blob window's show window) is no dead end: the window's tool bar comes on,
// and the result can be committed and saved.

#include "Blob_form.h"
#include "Calibration_form.h"
#include "Function_form.h"
#include "ImageChooser.h"
#include "Image_form.h"
#include "Main.h"
#include "Tm_form.h"
#include "support.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

#include <opencv2/imgcodecs.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using uitest::ProgramTest;
using uitest::SameMat;
using uitest::View;

class ToolResults : public ProgramTest {
protected:
    // A new window without a file, whose tool bar offers only Open.
    TImageForm* EmptyWindow()
    {
        app().MainForm->ToolButton_AddImageFormClick();
        TImageForm* form = Form(app().MainForm->NextSlot);
        EXPECT_TRUE(form->FileName.isEmpty());
        EXPECT_FALSE(form->ToolButton1->isEnabled());
        return form;
    }
};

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
    int n = 0;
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

        const cv::Mat result = View(*dest->WorkingImage).clone();
        dest->Button_ImageFormUpdate->click();
        EXPECT_TRUE(SameMat(View(*dest->CommittedImage), result)) << r.tool << ": not committed";
        const QString path = TempPath("result" + std::to_string(n++) + ".png");
        chooser_->saveAnswers.push_back(path);
        dest->ToolButton1->click();
        EXPECT_TRUE(SameMat(cv::imread(path.toStdString(), cv::IMREAD_UNCHANGED), result)) << r.tool << ": not saved";
    }
    EXPECT_TRUE(recorder_->Messages().empty());
}

}  // namespace
