/*
 * Gives the tool windows their common frame: a group of image choosers with thumbnails, the
 * opening and closing sequence, and access to the open image windows. A derived window adds its
 * choosers while it is being built; FormShow then runs their handlers in that order, and
 * closeEvent calls the virtual FormClose for the cleanup. Image windows are addressed by slot
 * number and looked up through Window for each use. The free Make functions create named controls.
 */
#include "ToolWindow.h"

#include "ImageChooser.h"
#include "Image_form.h"
#include "Main.h"
#include "ThumbnailBox.h"
#include "UtilityApp.h"
#include "WindowPlacement.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

ToolWindow::ToolWindow(const QString& caption, QWidget* parent) : QWidget(parent, Qt::Window)
{
    setWindowTitle(caption);
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    layout_ = new QVBoxLayout(this);
    group_ = new QGroupBox(QStringLiteral("Image Form Select"), this);
    group_->setObjectName(QStringLiteral("GroupBox_ImageFormSelect"));
    selectLayout_ = new QVBoxLayout(group_);
    layout_->addWidget(group_);
    resize(360, 600);
    move(0, 140);
}

ImageChooser* ToolWindow::AddChooser(const QString& label, const QString& name,
                                     std::function<void(QObject*)> handler, QLabel** labelOut)
{
    auto* caption = new QLabel(label, this);
    if (labelOut != nullptr) *labelOut = caption;
    auto* box = new QComboBox(this);
    box->setObjectName(name);
    box->setMinimumWidth(250);
    selectLayout_->addWidget(caption);
    selectLayout_->addWidget(box);
    auto* chooser = new ImageChooser(box, std::move(handler));
    // The order of these calls is the order on screen, the order in which FormShow runs the
    // handlers, and it decides which chooser gets the focus.
    choosers_.push_back(chooser);
    return chooser;
}

ThumbnailBox* ToolWindow::AddThumbnail(int side, const QString& name)
{
    auto* thumbnail = new ThumbnailBox(side, this);
    thumbnail->setObjectName(name);
    selectLayout_->addWidget(thumbnail);
    return thumbnail;
}

void ToolWindow::ShowOutput(ThumbnailBox* thumbnail, const TImageForm* window)
{
    // A window without a file name gets a black thumbnail, whatever its committed picture holds.
    if (window->FileName.isEmpty())
        thumbnail->Clear();
    else
        thumbnail->Show(window->CommittedImage);
}

// The layer is given as a pointer to member, such as &TImageForm::TM_Paint, so one loop can hide
// any kind of layer in each open window.
void ToolWindow::HideLayerEverywhere(ImageLayer* TImageForm::*layer)
{
    const UtilityApp* app = UtilityApp::Instance();
    const TMainForm* main = app != nullptr ? app->MainForm : nullptr;
    if (main == nullptr) return;
    // HighestSlot is itself a slot in use, hence the <=; the second test keeps the index below 20.
    for (int i = 0; i <= main->HighestSlot && i < 20; ++i) {
        TImageForm* form = main->ImageForms[i];
        if (form == nullptr) continue;
        ImageLayer* hidden = form->*layer;
        hidden->SendToBack();
        hidden->SetEnabled(false);
        hidden->SetVisible(false);
    }
}

void ToolWindow::FormShow()
{
    PlaceWindow(this, QPoint(0, 140));
    for (ImageChooser* chooser : choosers_) chooser->CallHandler(this);
    // The keyboard starts in the first chooser, the source.
    if (!choosers_.empty()) choosers_.front()->Box()->setFocus();
}

void ToolWindow::FormClose() {}

void ToolWindow::closeEvent(QCloseEvent* event)
{
    // The derived cleanup runs before the base class handles the event.
    FormClose();
    QWidget::closeEvent(event);
}

PlainWindow::PlainWindow(const QString& caption, QWidget* parent) : QWidget(parent, Qt::Window)
{
    setWindowTitle(caption);
    resize(400, 400);
}

TImageForm* ToolWindow::Window(int slot) const
{
    const UtilityApp* app = UtilityApp::Instance();
    return app != nullptr && app->MainForm != nullptr ? app->MainForm->OpenForm(slot) : nullptr;
}

TImageForm* ToolWindow::ReleaseWindow(int slot) const
{
    TImageForm* window = Window(slot);
    if (window != nullptr) {
        // Puts the ROI layer back in front, so a tool must raise its own layer after this call and
        // not before.
        window->ROI_Paint->BringToFront();
        window->Button_ImageFormUpdateClick();
    }
    return window;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* text)
{
    // Name and text are read as Latin-1; a label with other characters, such as ≦, has to be built
    // as a QString.
    auto* button = new QPushButton(QString::fromLatin1(text), parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, const char* text)
{
    auto* edit = new QLineEdit(QString::fromLatin1(text), parent);
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
}

QGroupBox* MakeGroup(QWidget* parent, const char* name, const QString& title)
{
    auto* group = new QGroupBox(title, parent);
    group->setObjectName(QString::fromLatin1(name));
    return group;
}
