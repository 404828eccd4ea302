// Start-up, the image-window registry, the choosers of the tool windows, the
// tool switch, the about window, uncaught exceptions and the text helpers.

#include "Aboutform.h"
#include "Blob_form.h"
#include "Bloblist.h"
#include "Gsetting_form.h"
#include "Calibration_form.h"
#include "Function_form.h"
#include "Gauge_form.h"
#include "ImageChooser.h"
#include "Image_form.h"
#include "Main.h"
#include "MessageBoxSink.h"
#include "Ocr_form.h"
#include "TextFormat.h"
#include "Tm_form.h"
#include "support.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFontMetricsF>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QTimer>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>

#include <opencv2/core.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using uitest::ProgramTest;

// Texts in box order, so a comparison with an expected list checks the order as well as the
// content. A position in the result is a place in the box, not a slot number: with window 1
// closed, position 1 is window 2.
QStringList Entries(const ImageChooser* chooser)
{
    QStringList entries;
    for (int i = 0; i < chooser->Box()->count(); ++i) entries << chooser->Box()->itemText(i);
    return entries;
}

// The same for the quick list. Its rows match slot numbers only while no lower slot is closed.
QStringList Entries(const QListWidget* list)
{
    QStringList entries;
    for (int i = 0; i < list->count(); ++i) entries << list->item(i)->text();
    return entries;
}

// ---------------------------------------------------------------- start-up

using StartUp = ProgramTest;

// The order is checked twice over the same list: by object name, which shows which window was made
// when, and by pointer, which shows that the application's members point to those very windows.
// The folder checks come last because they end by destroying the application.
TEST_F(StartUp, CreatesTheWindowsInOrderAndOpensImageFormZero)
{
    const std::vector<std::string> expected = {"MainForm",     "ImageForm",   "FunctionForm", "BlobForm",
                                               "CalibrationForm", "TMForm",   "OCRForm",      "GaugeForm",
                                               "GSettingForm", "BlobListForm", "About_Form"};
    std::vector<std::string> names;
    for (const QWidget* w : app().Windows()) names.push_back(w->objectName().toStdString());
    EXPECT_EQ(names, expected);
    // The casts bring the different form types down to QWidget*, so that the two lists can be
    // compared pointer by pointer.
    const std::vector<QWidget*> globals = {
        static_cast<QWidget*>(app().MainForm), static_cast<QWidget*>(app().ImageForm),
        static_cast<QWidget*>(app().FunctionForm), static_cast<QWidget*>(app().BlobForm),
        static_cast<QWidget*>(app().CalibrationForm), static_cast<QWidget*>(app().TMForm),
        static_cast<QWidget*>(app().OCRForm), static_cast<QWidget*>(app().GaugeForm),
        static_cast<QWidget*>(app().GSettingForm), static_cast<QWidget*>(app().BlobListForm),
        static_cast<QWidget*>(app().About_Form)};
    EXPECT_EQ(app().Windows(), globals);

    // Only the main window and the first image window are shown.
    std::vector<QWidget*> shown;
    // Qt promises no order for its top-level widgets, so only their number is checked here; which
    // two they are follows from the isVisible() checks below.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) shown.push_back(w);
    ASSERT_EQ(shown.size(), 2u);
    TImageForm* first = Form(0);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(app().MainForm->isVisible());
    // The window state is a set of flags and may hold others, such as the active one, beside the
    // maximized bit. Testing the bit keeps those from failing the check.
    EXPECT_TRUE(app().MainForm->windowState() & Qt::WindowMaximized);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->windowTitle(), "Image Form No. 0");
    EXPECT_EQ(first->FormNumber, 0);
    // The title and the status text spell the number differently: the title pads it to two places
    // ("No. 0"), the status text does not ("No.0"). Code that compares or searches these texts has
    // to use the right form.
    EXPECT_EQ(first->StatusPanel(0)->text(), "Image Form No.0");
    EXPECT_EQ(app().MainForm->OpenCount, 1);

    // The hidden window is never registered and has no pictures.
    for (TImageForm* form : app().MainForm->ImageForms) EXPECT_NE(form, app().ImageForm);
    EXPECT_FALSE(app().ImageForm->isVisible());
    EXPECT_EQ(app().ImageForm->LoadedImage, nullptr);
    EXPECT_EQ(app().ImageForm->CommittedImage, nullptr);
    EXPECT_EQ(app().ImageForm->WorkingImage, nullptr);

    // The private folder for result pictures lives as long as the program.
    const QString folder = app().TempFolder();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_TRUE(QDir(folder).exists());
    // Only the start of the name is fixed. What follows the dash is left open, so nothing should
    // rely on the full folder name.
    EXPECT_TRUE(QDir(folder).dirName().startsWith("Veyra_Utility-"));
    EXPECT_EQ(QFileInfo(folder).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    EXPECT_EQ(app().ResultPicturePath("Blob.bmp"), folder + "/Blob.bmp");
    // Destroying the application object has to remove the folder. The path was copied into a
    // string before, and the recorder is held apart from the application, so both can still be
    // used; app() must not be used after this line.
    app_.reset();
    EXPECT_FALSE(QDir(folder).exists());
    EXPECT_TRUE(recorder_->Messages().empty());
}

TEST_F(StartUp, MainWindowCarriesItsMenusAndButtons)
{
    TMainForm* main = app().MainForm;
    EXPECT_EQ(main->windowTitle(), "Veyra Utility");
    EXPECT_EQ(main->palette().color(QPalette::Window), QColor(128, 128, 128));

    QStringList bar;
    for (const QAction* a : main->menuBar()->actions()) bar << a->text();
    EXPECT_EQ(bar, QStringList({"Basic Processing", "Calibration", "Template Matching", "Blob Analysis", "OCR",
                                "Gauge/Measure", "Information"}));
    QStringList entries, names;
    // Texts and object names are gathered in one pass, so that position i of both lists belongs to
    // the same action. Other tests find the actions by object name, so a renamed action breaks
    // them even if its text stays.
    for (const QAction* a : main->Menu_BP->actions()) {
        entries << a->text();
        names << a->objectName();
    }
    EXPECT_EQ(entries, QStringList({"Image Info.", "Morphology", "Threshold", "Filter", "Rotation/Resize"}));
    EXPECT_EQ(names, QStringList({"Menu_BP_ImageInfo", "Menu_BP_Morphology", "Menu_BP_Threshold",
                                  "Menu_BP_Filter", "Menu_BP_RotationResize"}));
    for (const char* name : {"Menu_Calib", "Menu_TM", "Menu_Blob", "Menu_OCR", "Menu_Gauge"})
        EXPECT_NE(main->findChild<QAction*>(name), nullptr) << name;

    EXPECT_EQ(main->ToolButton_AddImageForm->toolTip(), "Create new Image Form");
    // isHidden() asks whether the button itself was hidden, while !isVisible() would also be true
    // if just a parent were not shown.
    EXPECT_TRUE(main->ToolButton_SwitchForm->isHidden());
    EXPECT_EQ(main->StatusPanel->text(), "v 1.0.0 Last update 2011/9/26");
    QStringList hints;
    // The search goes through the whole widget tree and also meets tool buttons that Qt makes for
    // itself, such as the one in the menu bar. Those without a tool tip are skipped, and the add
    // button is left out because it was checked above.
    for (const QToolButton* b : main->findChildren<QToolButton*>())
        if (!b->toolTip().isEmpty() && b != main->ToolButton_AddImageForm) hints << b->toolTip();
    EXPECT_EQ(hints, QStringList({"Basic Processing", "Calibration", "Template Matching", "Blob Analysis",
                                  "Optical Character Recognition", "Gauge/Measure"}));
}

// ---------------------------------------------------------------- registry

using Registry = ProgramTest;

TEST_F(Registry, CaptionsAndQuickListEntriesByNumber)
{
    // Ten clicks on top of the window opened at start-up fill slots 0 to 10. The rows below take
    // the first slot and the two on either side of the step from one digit to two, where the
    // padded title ("No. 9", "No.10") and the unpadded quick entry ("No.9", "No.10") differ and
    // then agree.
    for (int i = 1; i <= 10; ++i) app().MainForm->ToolButton_AddImageFormClick();
    struct Row {
        int slot;
        const char* caption;
        const char* quick;
    };
    const QStringList quick = Entries(app().MainForm->ListBox);
    // Stops the test before quick[10] is read from a list that is too short.
    ASSERT_EQ(quick.size(), 11);
    for (const Row& r : {Row{0, "Image Form No. 0", "Image Form No.0"}, Row{9, "Image Form No. 9", "Image Form No.9"},
                         Row{10, "Image Form No.10", "Image Form No.10"}}) {
        EXPECT_EQ(Form(r.slot)->windowTitle(), r.caption);
        EXPECT_EQ(quick[r.slot], r.quick);
        EXPECT_EQ(Form(r.slot)->StatusPanel(0)->text(), r.quick);
    }
}

// Follows a slot through its life: filled, refused when none is left, closed but still holding its
// window, then refilled. The steps build on each other and cannot be reordered.
TEST_F(Registry, TwentyWindowsAtMostThenAClosedSlotIsRefilled)
{
    TMainForm* main = app().MainForm;
    // Starts at 1 because window 0 is already open, so 19 clicks reach the limit of 20.
    for (int i = 1; i < 20; ++i) main->ToolButton_AddImageFormClick();
    ASSERT_EQ(main->OpenCount, 20);
    // A copy of the slot pointers, taken before the refused click. Counters alone would not show
    // that a window had been replaced by another one.
    std::vector<TImageForm*> before(std::begin(main->ImageForms), std::end(main->ImageForms));

    main->ToolButton_AddImageFormClick();
    ASSERT_EQ(recorder_->Messages().size(), 1u);
    EXPECT_EQ(recorder_->Messages()[0].text, "超過Image Form數量上限!!!");
    EXPECT_EQ(recorder_->Messages()[0].caption, "Error");
    EXPECT_EQ(recorder_->Messages()[0].icon, vy::MessageIcon::None);
    // With the slots numbered 0 to 19, a NextSlot of 20 is one past the end and means that no free
    // slot was found. It must not be used as an index in that state, while HighestSlot stays at
    // the last real slot.
    EXPECT_EQ(main->NextSlot, 20);
    EXPECT_EQ(main->OpenCount, 20);
    EXPECT_EQ(main->HighestSlot, 19);
    EXPECT_EQ(std::vector<TImageForm*>(std::begin(main->ImageForms), std::end(main->ImageForms)), before);

    // A copy needs a new window too: the same box, nothing copied.
    Form(0)->Button_ImagFormCopyClick();
    ASSERT_EQ(recorder_->Messages().size(), 2u);
    EXPECT_EQ(recorder_->Messages()[1].text, "超過Image Form數量上限!!!");
    EXPECT_EQ(main->OpenCount, 20);

    // The QPointer turns null when the window is destroyed, which tells a closed window from a
    // deleted one. After close() the object must still exist, with FormNumber -1 marking its slot
    // as free.
    QPointer<TImageForm> closed = Form(7);
    closed->close();
    EXPECT_EQ(closed->FormNumber, -1);
    EXPECT_FALSE(closed->isVisible());
    EXPECT_EQ(main->OpenCount, 19);
    EXPECT_EQ(Form(7), closed.data());  // the slot keeps the closed window

    main->ToolButton_AddImageFormClick();
    EXPECT_EQ(main->NextSlot, 7);
    // No event loop runs between the click and this check, so the old window has to be deleted at
    // once; a deleteLater() would still leave it alive here. Pointers to a closed window therefore
    // must not be kept across the opening of a new one.
    EXPECT_TRUE(closed.isNull());  // replaced and destroyed
    ASSERT_NE(Form(7), nullptr);
    EXPECT_EQ(Form(7)->FormNumber, 7);
    EXPECT_EQ(Form(7)->windowTitle(), "Image Form No. 7");
    EXPECT_EQ(main->HighestSlot, 19);
    EXPECT_EQ(main->OpenCount, 20);
}

TEST_F(Registry, ClosingTwiceCountsOnce)
{
    TMainForm* main = app().MainForm;
    main->ToolButton_AddImageFormClick();
    Form(1)->close();
    // The slot still holds the closed window, so Form(1) is valid here. The count goes from 2 to 1
    // with the first close and must stay there; counting the second one too would give 0 with
    // window 0 still open.
    Form(1)->close();
    EXPECT_EQ(main->OpenCount, 1);
}

// ---------------------------------------------------------------- choosers

// Windows 0 and 2 are open, 1 is closed, and only 2 has a file.
class Choosers : public ProgramTest {
protected:
    // The base class creates the application, so it has to run first. The two clicks open windows
    // 1 and 2, and closing 1 leaves a gap on purpose: entry 1 of a destination box is then window
    // 2, so code that mixes up entry positions and slot numbers fails these tests.
    void SetUp() override
    {
        ProgramTest::SetUp();
        app().MainForm->ToolButton_AddImageFormClick();
        app().MainForm->ToolButton_AddImageFormClick();
        Form(1)->close();
        file_ = Write("a.bmp", Colour640());
        Open(Form(2), file_);
    }

    // The order in which a refill calls the handlers, form by form and, within a form, box by box.
    // One test compares the real call order with this list, so a chooser that is added or moved in
    // the refill has to be changed here as well.
    std::vector<ImageChooser*> RefillOrder() const
    {
        const UtilityApp& a = *app_;
        return {a.CalibrationForm->ComboBox_Source, a.CalibrationForm->ComboBox_Ground,
                a.CalibrationForm->ComboBox_Dest,   a.TMForm->ComboBox_Source,
                a.TMForm->ComboBox_Template,        a.TMForm->ComboBox_Dest,
                a.BlobForm->ComboBox_Source,        a.BlobForm->ComboBox_Show,
                a.OCRForm->ComboBox_Source,         a.GaugeForm->ComboBox_Source,
                a.FunctionForm->ComboBox_Source,    a.FunctionForm->ComboBox_Dest};
    }

    // The operator picks entry `index`.
    static void Pick(ImageChooser* chooser, int index)
    {
        chooser->Box()->setCurrentIndex(index);
        // Qt emits activated() only for a choice made by the user, not for setCurrentIndex(). It
        // is sent by hand, after the index is set, so that a handler reading the box finds the new
        // entry.
        emit chooser->Box()->activated(index);
    }

    QString file_;
};

TEST_F(Choosers, QuickListNamesOpenWindowsAndBringsThemForward)
{
    QListWidget* list = app().MainForm->ListBox;
    EXPECT_EQ(Entries(list), QStringList({"Image Form No.0", "Image Form No.2"}));

    // The main window is made active first, so that window 2 becoming active afterwards can only
    // come from the click.
    app().MainForm->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(app().MainForm));
    // Item views take their mouse events in the viewport, and visualItemRect() gives viewport
    // coordinates. Row 1 is window 2, because the closed window 1 has no row.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(list->item(1)).center());
    EXPECT_TRUE(QTest::qWaitForWindowActive(Form(2)));
    EXPECT_EQ(QApplication::activeWindow(), Form(2));
}

TEST_F(Choosers, SourcesListWindowsWithAFileDestinationsEveryOpenWindow)
{
    const QString loaded = "Image Form No. 2:" + file_;
    EXPECT_EQ(Form(2)->windowTitle(), loaded);
    EXPECT_EQ(Entries(app().FunctionForm->ComboBox_Source), QStringList({loaded}));
    EXPECT_EQ(Entries(app().FunctionForm->ComboBox_Dest), QStringList({"Image Form No. 0", loaded}));
    EXPECT_EQ(Entries(app().GaugeForm->ComboBox_Source), QStringList({loaded}));
    EXPECT_EQ(Entries(app().BlobForm->ComboBox_Show), QStringList({"Image Form No. 0", loaded}));
    // A refill chooses nothing that was not chosen before.
    for (ImageChooser* c : RefillOrder()) EXPECT_EQ(c->Slot(), -2) << c->objectName().toStdString();
}

// Records the choosers as their handlers run. Comparing whole lists catches a chooser that is left
// out, called twice or called out of turn.
TEST_F(Choosers, EveryRefillCallsEachHandlerOnceInTableOrder)
{
    std::vector<ImageChooser*> calls;
    for (ImageChooser* c : RefillOrder())
        QObject::connect(c, &ImageChooser::handled, c, [&calls, c](int, bool) { calls.push_back(c); });
    Form(0)->ComboBoxHandle(Form(0));
    EXPECT_EQ(calls, RefillOrder());
}

TEST_F(Choosers, HandlersSeeWhetherTheChosenWindowReallyChanged)
{
    ImageChooser* dest = app().FunctionForm->ComboBox_Dest;
    QSignalSpy spy(dest, &ImageChooser::handled);

    // The box holds windows 0 and 2, so entry 1 is slot 2. In the signal, argument 0 is the slot
    // and argument 1 tells whether the choice differs from that of the previous call.
    Pick(dest, 1);  // window 2
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 2);
    EXPECT_TRUE(spy.at(0).at(1).toBool());
    EXPECT_EQ(app().FunctionForm->DestIndex, 2);

    // Unrelated window events refill with the same choice.
    app().MainForm->ToolButton_AddImageFormClick();  // opens slot 1 again
    ASSERT_EQ(spy.size(), 2);
    EXPECT_EQ(spy.at(1).at(0).toInt(), 2);
    EXPECT_FALSE(spy.at(1).at(1).toBool());

    // Closing the chosen window chooses nothing rather than its neighbour.
    Form(2)->close();
    ASSERT_EQ(spy.size(), 3);
    EXPECT_EQ(spy.at(2).at(0).toInt(), -2);
    EXPECT_TRUE(spy.at(2).at(1).toBool());
    EXPECT_EQ(dest->Box()->currentIndex(), -1);
    EXPECT_EQ(dest->Box()->currentText(), "");
    EXPECT_EQ(app().FunctionForm->DestIndex, -2);
    EXPECT_EQ(Entries(dest), QStringList({"Image Form No. 0", "Image Form No. 1"}));
}

// The same refill treats two choosers differently. The gauge chooser finds its window again by
// slot, although the entry text now names another file; the function source loses its choice and
// has to be picked again.
TEST_F(Choosers, ANewFileKeepsTheGaugeChoiceByNumberAndDropsTheOthers)
{
    ImageChooser* gauge = app().GaugeForm->ComboBox_Source;
    ImageChooser* source = app().FunctionForm->ComboBox_Source;
    Pick(gauge, 0);
    Pick(source, 0);
    ASSERT_EQ(gauge->Slot(), 2);
    ASSERT_EQ(source->Slot(), 2);

    // The spies are set up after the picks, so they count only what the new file causes.
    QSignalSpy gaugeSpy(gauge, &ImageChooser::handled);
    QSignalSpy sourceSpy(source, &ImageChooser::handled);
    const QString other = Write("b.png", Grey640());
    Open(Form(2), other);

    ASSERT_EQ(gaugeSpy.size(), 1);
    EXPECT_EQ(gauge->Slot(), 2);
    EXPECT_EQ(gauge->Box()->currentText(), "Image Form No. 2:" + other);
    // The slot and the window are the same as before, so the flag is false even though the picture
    // is new. A handler of this chooser cannot learn of a new file from the flag alone.
    EXPECT_FALSE(gaugeSpy.at(0).at(1).toBool());
    EXPECT_EQ(app().GaugeForm->SourceIndex, 2);

    ASSERT_EQ(sourceSpy.size(), 1);
    EXPECT_EQ(source->Slot(), -2);
    EXPECT_TRUE(sourceSpy.at(0).at(1).toBool());
    EXPECT_EQ(app().FunctionForm->SourceIndex, -2);
}

TEST(ImageChooserTest, ComparesSlotAndWindowWithThePreviousCall)
{
    QComboBox box;
    box.setObjectName("ComboBox_Source");
    int calls = 0;
    QObject* seen = nullptr;
    // The handler is given the sender that was passed to CallHandler(), which lets the test check
    // below that it arrives unchanged.
    ImageChooser chooser(&box, [&](QObject* sender) {
        ++calls;
        seen = sender;
    });
    EXPECT_EQ(chooser.objectName(), "ComboBox_Source");
    QSignalSpy spy(&chooser, &ImageChooser::handled);
    // Plain widgets stand for the image windows. They are held by pointer so that one can be
    // destroyed in the middle of the table while the chooser still knows it from the call before.
    auto first = std::make_unique<QWidget>();
    auto second = std::make_unique<QWidget>();

    struct Step {
        const char* what;
        std::function<void()> act;
        int slot;
        bool changed;
    };
    // The steps share one chooser, and the expected flag always refers to the state at the
    // previous handler call, so a step cannot be moved or dropped alone. Clearing and refilling
    // with the same window gives false, because the empty state in between was never handled. A
    // new window in slot 3 gives true although the slot is equal, also when the previous window
    // has been destroyed meanwhile.
    const std::vector<Step> steps = {
        {"nothing chosen at first", [] {}, -2, false},
        {"window A in slot 3", [&] { chooser.AddEntry("A", 3, first.get()); chooser.Choose(0); }, 3, true},
        {"the same again", [] {}, 3, false},
        {"refilled, same entry", [&] { chooser.Clear(); chooser.AddEntry("A", 3, first.get()); chooser.Choose(0); }, 3, false},
        {"another window in slot 3", [&] { chooser.Clear(); chooser.AddEntry("B", 3, second.get()); chooser.Choose(0); }, 3, true},
        {"window B destroyed, A's twin in slot 3", [&] { second.reset(); chooser.Clear(); chooser.AddEntry("A", 3, first.get()); chooser.Choose(0); }, 3, true},
        {"nothing chosen", [&] { chooser.Choose(-1); }, -2, true},
    };
    for (const Step& step : steps) {
        step.act();
        chooser.CallHandler(&box);
        ASSERT_FALSE(spy.isEmpty()) << step.what;
        EXPECT_EQ(spy.last().at(0).toInt(), step.slot) << step.what;
        EXPECT_EQ(spy.last().at(1).toBool(), step.changed) << step.what;
        EXPECT_EQ(chooser.WindowChanged(), step.changed) << step.what;
        EXPECT_EQ(seen, &box) << step.what;
    }
    EXPECT_EQ(calls, static_cast<int>(steps.size()));
    // Adding entries alone chooses nothing and calls nothing.
    chooser.Clear();
    chooser.AddEntry("A", 1, first.get());
    // The box must stay without a current entry after a plain refill, although Qt by itself
    // selects the first item added to an empty combo box.
    EXPECT_EQ(box.currentIndex(), -1);
    EXPECT_EQ(calls, static_cast<int>(steps.size()));
}

// ------------------------------------------------------------- tool switch

using ToolSwitch = ProgramTest;

TEST_F(ToolSwitch, MenuShowsOneToolWindowAndClosesTheOthers)
{
    UtilityApp& a = app();
    const std::vector<ToolWindow*> tools = {a.FunctionForm, a.CalibrationForm, a.TMForm,
                                            a.BlobForm,     a.OCRForm,         a.GaugeForm};
    // Looks at the windows anew on every call, so the same lambda serves after each switch.
    // Comparing the whole list shows both that the wanted window is open and that no other one is.
    auto shown = [&] {
        std::vector<ToolWindow*> v;
        for (ToolWindow* t : tools)
            if (t->isVisible()) v.push_back(t);
        return v;
    };

    a.MainForm->Menu_GaugeClick();
    EXPECT_EQ(shown(), std::vector<ToolWindow*>({a.GaugeForm}));

    // Triggering the action instead of calling the slot also tests the connection behind the menu
    // entry. Page 2 is the third tab, Threshold, so the menu and the order of the tabs have to be
    // changed together.
    a.MainForm->findChild<QAction*>("Menu_BP_Threshold")->trigger();
    EXPECT_EQ(a.MainForm->ToolCode, 1);
    EXPECT_EQ(shown(), std::vector<ToolWindow*>({a.FunctionForm}));
    EXPECT_EQ(a.FunctionForm->FunctionPage->currentIndex(), 2);
    EXPECT_EQ(a.FunctionForm->pos(), QPoint(0, 140));
    EXPECT_TRUE(a.FunctionForm->windowFlags() & Qt::WindowStaysOnTopHint);

    a.MainForm->findChild<QAction*>("Menu_Calib")->trigger();
    EXPECT_EQ(shown(), std::vector<ToolWindow*>({a.CalibrationForm}));
    // These two are not in the list above, so they are checked separately.
    EXPECT_FALSE(a.BlobListForm->isVisible());
    EXPECT_FALSE(a.GSettingForm->isVisible());
}

TEST_F(ToolSwitch, ToolWindowsHaveTheirCaptionsAndPages)
{
    UtilityApp& a = app();
    EXPECT_EQ(a.FunctionForm->windowTitle(), "FunctionForm");
    EXPECT_EQ(a.CalibrationForm->windowTitle(), "Calibration");
    EXPECT_EQ(a.TMForm->windowTitle(), "TMForm");
    EXPECT_EQ(a.BlobForm->windowTitle(), "Blob Analysis");
    EXPECT_EQ(a.OCRForm->windowTitle(), "Optical Character Recognition");
    EXPECT_EQ(a.GaugeForm->windowTitle(), "GaugeForm");
    EXPECT_EQ(a.GSettingForm->windowTitle(), "GSettingForm");
    EXPECT_EQ(a.BlobListForm->windowTitle(), "Blob Analysis List");
    QStringList pages;
    for (int i = 0; i < a.FunctionForm->FunctionPage->count(); ++i) pages << a.FunctionForm->FunctionPage->tabText(i);
    EXPECT_EQ(pages, QStringList({"Image Info", "Morphology", "Threshold", "Filter", "Rotation / ReSize"}));
}

// ------------------------------------------------------------------- about

using About = ProgramTest;

TEST_F(About, EveryLineOfTheNotesIsOneWholeLineOfTheMemo)
{
    TAbout_Form* about = app().About_Form;
    app().MainForm->Button_About->click();
    // The memo's width and line layout are settled only once the window is shown. Measured
    // earlier, the line counts and the room below would mean nothing.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(about));
    QPlainTextEdit* memo = about->Memo1;
    const QStringList lines = TAbout_Form::MemoLines();
    ASSERT_EQ(memo->blockCount(), lines.size());
    // The room between the document margins, as the memo lays its text out.
    const qreal room = memo->viewport()->width() - 2 * memo->document()->documentMargin();
    for (int i = 0; i < lines.size(); ++i) {
        const QTextBlock block = memo->document()->findBlockByNumber(i);
        ASSERT_NE(block.layout(), nullptr);
        // Two checks are needed. The line count finds a text that wraps, but without wrapping an
        // overlong text still counts as one line, so its width is compared with the room as well.
        EXPECT_EQ(block.layout()->lineCount(), 1) << "line " << i + 1 << " wraps: " << lines[i].toStdString();
        EXPECT_LE(QFontMetricsF(memo->font()).horizontalAdvance(lines[i]), room)
            << "line " << i + 1 << " is cut: " << lines[i].toStdString();
    }
}

TEST_F(About, MemoHoldsTheReleaseNotesAndTheWindowCentresOnTheMainWindow)
{
    TAbout_Form* about = app().About_Form;
    EXPECT_FALSE(about->isVisible());
    EXPECT_EQ(about->windowTitle(), "Veyra Utility Information");
    EXPECT_TRUE(about->windowFlags() & Qt::WindowStaysOnTopHint);

    QPlainTextEdit* memo = about->Memo1;
    EXPECT_EQ(memo->objectName(), "Memo1");
    EXPECT_EQ(memo->size(), QSize(273, 193));
    EXPECT_TRUE(memo->isReadOnly());
    EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // Written out in full instead of taken from MemoLines(), so that a change to the notes cannot
    // change the expected text along with it. Some entries are short because a sentence was broken
    // by hand to fit the memo's width.
    const QStringList lines = {
        "若對本utility有任何疑問或者建議，可將碰到的",
        "問題或者您寶貴的建議Email至：",
        "veyra-support@example.com",
        "",
        "您的任何回饋都將使Veyra Utility更加完整實",
        "用。",
        "",
        "=========================================",
        "Patch Note 2011/9/2",
        "1.加入部分Hint",
        "2.確認各個功能頁面的起始點。",
        "",
        "Patch Note 2011/8/15",
        "1.Veyra Utility release初版，確認於compiler中",
        "以",
        "release重新編譯過。",
        "2.各項介面視窗開啟正常。",
        "3.加入About Form，顯示Veyra Utility相關資訊",
        "、改",
        "版與更新。",
        "4.Release 版號 v1.0。",
    };
    ASSERT_EQ(memo->blockCount(), 21);
    for (int i = 0; i < 21; ++i) EXPECT_EQ(memo->document()->findBlockByNumber(i).text(), lines[i]) << i + 1;

    // Centred on the main window; kept inside the screen where centring
    // would leave it.
    TMainForm* main = app().MainForm;
    // The main window starts maximized, so it is brought back to normal before it gets a geometry
    // of its own.
    main->showNormal();
    main->setGeometry(400, 300, 900, 600);
    main->Button_About->click();
    EXPECT_TRUE(about->isVisible());
    const QPoint centre = about->frameGeometry().center();
    const QPoint mainCentre = main->frameGeometry().center();
    // Centres are whole pixels, and halving an odd size rounds, so a difference of one pixel is
    // allowed.
    EXPECT_LE(std::abs(centre.x() - mainCentre.x()), 1);
    EXPECT_LE(std::abs(centre.y() - mainCentre.y()), 1);
    about->hide();
    // The main window now spans x from -600 to 300, with its middle near -150. Centring there
    // would put the about window off the left edge, so it is moved to x = 0, while vertically it
    // still follows the main window.
    main->setGeometry(-600, 300, 900, 600);
    main->Button_About->click();
    EXPECT_EQ(about->frameGeometry().left(), 0);
    EXPECT_LE(std::abs(about->frameGeometry().center().y() - main->frameGeometry().center().y()), 1);
}

// ----------------------------------------------------------- message boxes

using MessageBoxes = ProgramTest;

TEST_F(MessageBoxes, TheProgramsHandlerShowsAModalBoxOverTheActiveWindow)
{
    recorder_.reset();  // back to no handler, then the program's own
    InstallMessageBoxHandler();

    // Values copied out of the box while it is open, since the checks run only after ShowBox() has
    // returned and the box may be gone.
    struct Seen {
        QString caption, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QWidget* parent = nullptr;
        bool modal = false;
        QList<QAbstractButton*> buttons;
    };
    struct Row {
        vy::MessageIcon icon;
        QMessageBox::Icon shown;
    };
    for (const Row& r : {Row{vy::MessageIcon::None, QMessageBox::NoIcon}, Row{vy::MessageIcon::Warning, QMessageBox::Warning},
                         Row{kIconCritical, QMessageBox::Critical}}) {
        Form(0)->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form(0)));
        std::optional<Seen> seen;
        // ShowBox() does not return until its box is closed, so the look at the box has to be
        // queued first; the timer then fires inside the box's own event loop. accept() ends that
        // loop, and without it the test would hang. If no message box is found, seen stays empty
        // and the check after the call fails.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) return;
            seen = Seen{box->windowTitle(), box->text(), box->icon(), box->parentWidget(), box->isModal(), box->buttons()};
            box->accept();
        });
        ShowBox("Error", "超過Image Form數量上限!!!", r.icon);
        ASSERT_TRUE(seen.has_value());
        EXPECT_EQ(seen->caption, "Error");
        EXPECT_EQ(seen->text, "超過Image Form數量上限!!!");
        EXPECT_EQ(seen->icon, r.shown);
        EXPECT_EQ(seen->parent, Form(0));
        EXPECT_TRUE(seen->modal);
        EXPECT_EQ(seen->buttons.size(), 1);
    }
    // Takes the program's handler out again, so that a message in a later test does not open a
    // real box and wait for an answer.
    vy::SetMessageHandler({});
}

TEST_F(MessageBoxes, ABoxStaysAboveEveryWindowAndTakesTheFocusFromItsOwner)
{
    recorder_.reset();
    InstallMessageBoxHandler();
    QWidget* main = app().MainForm;
    TImageForm* image = Form(0);  // stays on top, as the tool windows do

    // Activation arrives as an event, so the request alone proves nothing; the result tells
    // whether the window really became active.
    const auto activate = [](QWidget* window) {
        window->activateWindow();
        return QTest::qWaitForWindowActive(window);
    };
    struct Row {
        const char* what;
        std::function<bool()> before;  // false: the row could not be set up
        QWidget* owner;
    };
    const Row rows[] = {
        {"the main window active", [&] { return activate(main); }, main},
        {"an image window active", [&] { return activate(image); }, image},
        // A dialog of the image window (as the open dialog) has just closed
        // and no window is active yet: the image window still owns the box.
        {"no window active after a dialog closed",
         [&] {
             if (!activate(image)) return false;
             {
                 // The inner block destroys the dialog before the active window is cleared. This
                 // fixes the moment between a closing dialog and the next activation, which would
                 // otherwise depend on timing.
                 QDialog dialog(image);
                 dialog.show();
                 if (!activate(&dialog)) return false;
             }
             QApplication::setActiveWindow(nullptr);
             return QApplication::activeWindow() == nullptr;
         },
         image},
    };
    for (const Row& r : rows) {
        ASSERT_TRUE(r.before()) << r.what;
        struct Seen {
            QWidget* parent = nullptr;
            bool onTop = false;
            bool active = false;
            bool focused = false;
        };
        std::optional<Seen> seen;
        QTimer::singleShot(0, [&] {
            // Guarded, because the key press below may close and destroy the box while this lambda
            // still uses it.
            QPointer<QMessageBox> box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) return;
            // Waits for up to two seconds, as the box becomes active only through later events.
            // The findings are then stored before the key is sent, while the box surely exists.
            const bool active = QTest::qWaitFor([&] { return QApplication::activeWindow() == box; }, 2000);
            const QWidget* focus = QApplication::focusWidget();
            seen = Seen{box->parentWidget(), box->windowFlags().testFlag(Qt::WindowStaysOnTopHint), active,
                        focus != nullptr && box->isAncestorOf(focus)};
            // The keyboard closes it, as the operator's Enter does.
            if (focus != nullptr) QTest::keyClick(const_cast<QWidget*>(focus), Qt::Key_Return);
            // If the key did not close the box, it is closed here, so that ShowBox() returns and
            // the checks report the failure instead of the test hanging.
            if (box != nullptr && box->isVisible()) box->done(0);
        });
        ShowBox("Error", "Cannot open x.bmp (error 113).", kIconCritical);
        ASSERT_TRUE(seen.has_value()) << r.what;
        EXPECT_EQ(seen->parent, r.owner) << r.what;
        EXPECT_TRUE(seen->onTop) << r.what;
        EXPECT_TRUE(seen->active) << r.what;
        EXPECT_TRUE(seen->focused) << r.what;
    }
    vy::SetMessageHandler({});
}

// -------------------------------------------------------------- exceptions

class Thrower : public QWidget {
public:
    enum class Kind { Std, Other };
    explicit Thrower(Kind kind) : kind_(kind) {}
    int presses = 0;

protected:
    // Only the first press throws, and it is counted before that. A count of 2 therefore proves
    // that the press after the exception was delivered normally.
    void mousePressEvent(QMouseEvent*) override
    {
        ++presses;
        if (presses > 1) return;
        if (kind_ == Kind::Std) throw std::runtime_error("boom");
        throw 42;
    }

private:
    Kind kind_;
};

TEST(Exceptions, AnEscapingExceptionIsShownAndTheLoopGoesOn)
{
    struct Row {
        Thrower::Kind kind;
        const char* text;
    };
    // An exception derived from std::exception is shown with its what() text. Any other type, here
    // an int, has no text to offer and gives an empty message.
    for (const Row& r : {Row{Thrower::Kind::Std, "boom"}, Row{Thrower::Kind::Other, ""}}) {
        // Made anew for each row, so the count of one message below belongs to this row alone.
        uitest::MessageRecorder recorder;
        Thrower widget(r.kind);
        widget.resize(50, 50);
        widget.show();
        // The press is delivered inside this call. An exception that was not caught during
        // delivery would leave it and end the test before the second click.
        QTest::mouseClick(&widget, Qt::LeftButton);
        QTest::mouseClick(&widget, Qt::LeftButton);
        EXPECT_EQ(widget.presses, 2);
        ASSERT_EQ(recorder.Messages().size(), 1u);
        EXPECT_EQ(recorder.Messages()[0].caption, "Veyra_Utility");
        EXPECT_EQ(recorder.Messages()[0].text, r.text);
        EXPECT_EQ(recorder.Messages()[0].icon, kIconCritical);
    }
}

// ------------------------------------------------------------- text helpers

TEST(TextFormatTest, FifteenSignificantDigitsInTheCLocaleForm)
{
    struct Row {
        double value;
        const char* text;
    };
    // The rows cover the exponent with at least two digits, the dropped trailing zeros and
    // rounding at the fifteenth digit: 1.23456789012345678 becomes 1.23456789012346.
    for (const Row& r : {Row{0.1, "0.1"}, Row{1e-5, "1e-05"}, Row{-2.5, "-2.5"}, Row{1.0 / 3.0, "0.333333333333333"},
                         Row{123456789012345678.0, "1.23456789012346e+17"}, Row{100.0, "100"}}) {
        EXPECT_EQ(FormatFloat15(r.value).toStdString(), r.text) << r.value;
    }
    // The C library's "%.15g" as the reference for a spread of values.
    cv::RNG rng(15);
    for (int i = 0; i < 200; ++i) {
        // The upper bound for integers is exclusive, so the powers run from -12 to 12, which
        // covers both the plain and the exponent form. The fixed seed gives the same values in
        // every run.
        const double value = rng.uniform(-1.0, 1.0) * std::pow(10.0, rng.uniform(-12, 13));
        char expected[64];
        // snprintf takes the decimal sign from the C locale, which main() sets to "C" after
        // creating the application object. With a comma locale this reference would be wrong, not
        // the function.
        std::snprintf(expected, sizeof expected, "%.15g", value);
        EXPECT_EQ(FormatFloat15(value).toStdString(), expected);
    }
}

// The list texts are made without Qt's number formatting, for speed; they
// must still read exactly as Qt writes them, exact halves at the 16th digit
// (rounded away from zero) and the signs of zero and NaN included.
TEST(TextFormatTest, FifteenSignificantDigitsAsQtWritesThem)
{
    // Picked edge cases. 239.7965087890625 has sixteen digits and ends in an exact half;
    // 999999999999999.5 rounds up to 1e+15 and so changes to exponent form; 0.0001 is still
    // written plainly while 1e-5 is not; 5e-324 is the smallest positive double.
    std::vector<double> values = {0.0, -0.0, std::nan(""), -std::nan(""), HUGE_VAL, -HUGE_VAL, 5e-324,
                                  1.7976931348623157e308, 239.7965087890625, -2214.677978515625,
                                  9.999999999999995, 999999999999999.5, 1e15, 1e-5, 0.0001, 14.5};
    cv::RNG rng(0x15);
    for (int i = 0; i < 20000; ++i) {
        // Random bit patterns reach very large and very small values, infinities and NaNs, which a
        // uniform range would hardly ever give. memcpy turns the bits into a number without
        // breaking the aliasing rules.
        const auto bits = static_cast<std::uint32_t>(rng.next());
        float f = 0;
        std::memcpy(&f, &bits, sizeof f);
        values.push_back(f);  // floats as the blob records hold them
        const std::uint64_t wide = (static_cast<std::uint64_t>(rng.next()) << 32) | rng.next();
        double d = 0;
        std::memcpy(&d, &wide, sizeof d);
        values.push_back(d);
        values.push_back(static_cast<float>(rng.uniform(0.0, 4000.0)));
    }
    // Compares texts, not numbers: 0.0 and -0.0 are equal as numbers and a NaN equals nothing, but
    // here both must read exactly as Qt writes them.
    for (const double v : values) EXPECT_EQ(FormatFloat15(v), QString::number(v, 'g', 15)) << v;
}

TEST(TextFormatTest, ParsingAcceptsTrimmedNumbersAndReportsTheRest)
{
    uitest::MessageRecorder recorder;
    // The parsers return an optional, which can be compared with a number directly; an empty one
    // is unequal to any number, so a failed parse fails the check.
    EXPECT_EQ(ParseIntText(" 42 "), 42);
    EXPECT_EQ(ParseIntText("-7"), -7);
    EXPECT_EQ(ParseFloatText("\t2.5 "), 2.5);
    EXPECT_EQ(ParseFloatText("1e-05"), 1e-05);
    EXPECT_TRUE(recorder.Messages().empty());

    struct Row {
        bool integer;
        const char* text;
        const char* message;
    };
    // An integer field refuses "1.5" instead of cutting it to 1, and an empty text is an error,
    // not zero. A comma is not taken as a decimal sign. The message quotes the text that was
    // entered.
    for (const Row& r : {Row{true, "abc", "'abc' is not a valid integer value."},
                         Row{true, "1.5", "'1.5' is not a valid integer value."},
                         Row{true, "", "'' is not a valid integer value."},
                         Row{false, "1,5", "'1,5' is not a valid floating point value."},
                         Row{false, "x1", "'x1' is not a valid floating point value."}}) {
        // Empties the recorder, so that the one message expected below comes from this row.
        recorder.Clear();
        const bool parsed = r.integer ? ParseIntText(r.text).has_value() : ParseFloatText(r.text).has_value();
        EXPECT_FALSE(parsed) << r.text;
        ASSERT_EQ(recorder.Messages().size(), 1u) << r.text;
        EXPECT_EQ(recorder.Messages()[0].caption, "Veyra_Utility");
        EXPECT_EQ(recorder.Messages()[0].text, r.message);
    }
}

}  // namespace
