#pragma once
// What the six tool windows share: a top-level window that stays on top,
// placed at (0, 140) when shown (kept inside the screen), with image-window
// choosers. The main
// window's tool switch calls FormShow / FormClose directly and then shows or
// hides the window; the title bar's close button runs FormClose through
// closeEvent.

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class ImageChooser;
class ImageLayer;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class TImageForm;
class ThumbnailBox;

class ToolWindow : public QWidget {
    Q_OBJECT
public:
    explicit ToolWindow(const QString& caption, QWidget* parent = nullptr);

    // Places the window at (0, 140), kept inside the screen, runs every
    // chooser's handler once and puts the keyboard in the first chooser.
    virtual void FormShow();
    virtual void FormClose();

    // In the order the window made them.
    const std::vector<ImageChooser*>& Choosers() const { return choosers_; }

    // The open image window in `slot`, or null.
    TImageForm* Window(int slot) const;
    // The open image window in `slot` gives up this tool: its region layer
    // comes back to the front and its working picture is committed. Returns
    // the window, or null when none is open there.
    TImageForm* ReleaseWindow(int slot) const;

protected:
    void closeEvent(QCloseEvent* event) override;

    // A labelled chooser in the "Image Form Select" group; the QComboBox
    // gets `name` as its objectName. `labelOut` receives the label.
    ImageChooser* AddChooser(const QString& label, const QString& name, std::function<void(QObject*)> handler,
                             QLabel** labelOut = nullptr);
    // A thumbnail of `side` pixels below what the group holds so far, with
    // `name` as its objectName.
    ThumbnailBox* AddThumbnail(int side, const QString& name);
    // An output window's thumbnail: its committed picture once the window
    // has a file name, empty before.
    static void ShowOutput(ThumbnailBox* thumbnail, const TImageForm* window);
    // In every image window the program holds, the tool's `layer` goes to
    // the back of its stack, disabled and hidden.
    static void HideLayerEverywhere(ImageLayer* TImageForm::*layer);

    QVBoxLayout* Layout() const { return layout_; }
    // The "Image Form Select" group, first in Layout() until a window moves it.
    QGroupBox* SelectGroup() const { return group_; }

private:
    QVBoxLayout* layout_;
    QGroupBox* group_;
    QVBoxLayout* selectLayout_;
    std::vector<ImageChooser*> choosers_;
};

// A plain window of the program that is not part of the tool switch.
class PlainWindow : public QWidget {
    Q_OBJECT
public:
    explicit PlainWindow(const QString& caption, QWidget* parent = nullptr);
};

// A push button and a line edit of a tool window, with their texts (Latin-1)
// and their control names as objectName.
QPushButton* MakeButton(QWidget* parent, const char* name, const char* text);
QLineEdit* MakeEdit(QWidget* parent, const char* name, const char* text);
// A group box with its title and its control name as objectName.
QGroupBox* MakeGroup(QWidget* parent, const char* name, const QString& title);
