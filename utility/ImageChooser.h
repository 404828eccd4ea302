#pragma once
// An image-window chooser of a tool window: a QComboBox whose entries each
// carry the registry slot (and the window) they name, plus the tool window's
// change handler.
//
// The main window refills the box with its signals blocked and then calls
// the handler exactly once (CallHandler). The operator's choice calls it with
// the box as sender. WindowChanged() tells the handler whether the chosen
// slot or window differs from the previous handler call, so that side
// effects (copies, commits, resets) run only on a real change.

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

class QComboBox;
class QWidget;

class ImageChooser : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(QObject* sender)>;

    // Wraps `box` (which becomes the parent) and takes its objectName.
    ImageChooser(QComboBox* box, Handler handler);

    QComboBox* Box() const { return box_; }

    // The slot stored with the chosen entry; -2 when nothing is chosen.
    int Slot() const;
    // The window of the chosen entry; null when nothing is chosen or the
    // window is gone.
    QWidget* Window() const;
    // Whether the slot or the window differs from the previous handler call.
    bool WindowChanged() const { return windowChanged_; }

    // Refilling: entries are only added and chosen here, never announced.
    void Clear();
    void AddEntry(const QString& caption, int slot, QWidget* window);
    int Count() const;
    void Choose(int index);

    // Compares the current choice with the previous call's, calls the
    // handler with `sender`, then emits handled().
    void CallHandler(QObject* sender);

signals:
    void handled(int slot, bool windowChanged);

private:
    QComboBox* box_;
    Handler handler_;
    std::vector<QPointer<QWidget>> windows_;  // parallel to the entries
    int lastSlot_ = -2;
    QPointer<QWidget> lastWindow_;
    bool windowChanged_ = false;
};
