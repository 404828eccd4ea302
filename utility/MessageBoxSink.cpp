#include "MessageBoxSink.h"

#include "Main.h"
#include "UtilityApp.h"

#include <QApplication>
#include <QByteArray>
#include <QMessageBox>
#include <QPointer>
#include <QWindow>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The program's windows in the order they were last activated, the latest
// last. Popups and tool tips are not windows an operator works in.
std::vector<QPointer<QWidget>>& ActivationHistory()
{
    static std::vector<QPointer<QWidget>> history;
    return history;
}

void Activated(QWindow* window)
{
    if (window == nullptr) return;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->windowHandle() != window) continue;
        const Qt::WindowType type = widget->windowType();
        if (type != Qt::Window && type != Qt::Dialog) return;
        std::vector<QPointer<QWidget>>& history = ActivationHistory();
        history.erase(std::remove_if(history.begin(), history.end(),
                                     [widget](const QPointer<QWidget>& w) { return w.isNull() || w == widget; }),
                      history.end());
        history.emplace_back(widget);
        return;
    }
}

// Follows the activations from now on; once per application object.
void TrackActivation()
{
    static QPointer<QCoreApplication> tracked;
    if (qApp == nullptr || tracked == qApp) return;
    tracked = qApp;
    ActivationHistory().clear();
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, qApp, &Activated);
    if (QWidget* active = QApplication::activeWindow()) Activated(active->windowHandle());
}

// The window that owns a box.
QWidget* MessageBoxOwner()
{
    if (QWidget* active = QApplication::activeWindow()) return active;
    const std::vector<QPointer<QWidget>>& history = ActivationHistory();
    for (auto it = history.rbegin(); it != history.rend(); ++it)
        if (!it->isNull() && (*it)->isVisible()) return *it;
    UtilityApp* app = UtilityApp::Instance();
    return app != nullptr ? app->MainForm : nullptr;
}

}  // namespace

void ShowBox(const QString& caption, const QString& text, vy::MessageIcon icon)
{
    const QByteArray c = caption.toUtf8();
    const QByteArray t = text.toUtf8();
    vy::ShowMessage(std::string_view(c.constData(), static_cast<size_t>(c.size())),
                    std::string_view(t.constData(), static_cast<size_t>(t.size())), icon);
}

void InstallMessageBoxHandler()
{
    TrackActivation();
    vy::SetMessageHandler([](const std::string& caption, const std::string& text, vy::MessageIcon icon) {
        QMessageBox::Icon shown = QMessageBox::NoIcon;
        if (icon == vy::MessageIcon::Warning) shown = QMessageBox::Warning;
        if (icon == kIconCritical) shown = QMessageBox::Critical;
        QMessageBox box(shown, QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::Ok,
                        MessageBoxOwner());
        // Modal before the flags: a message box's modality resets its flags.
        box.setWindowModality(Qt::ApplicationModal);
        // Above the image and tool windows, which stay on top themselves,
        // whichever window owns it.
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
        box.show();
        box.raise();
        box.activateWindow();
        box.exec();
    });
}
