#include "WindowPlacement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

QMargins MarginsOf(const QWidget* window)
{
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    return QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                    frame.bottom() - client.bottom());
}

QMargins Widest(const QMargins& a, const QMargins& b)
{
    return QMargins(std::max(a.left(), b.left()), std::max(a.top(), b.top()), std::max(a.right(), b.right()),
                    std::max(a.bottom(), b.bottom()));
}

bool IsPlainWindow(const QWidget* widget)
{
    const Qt::WindowType type = widget->windowType();
    return type == Qt::Window || type == Qt::Dialog;
}

}  // namespace

QPoint KeepInside(QPoint wanted, QSize frameSize, const QRect& area)
{
    // In 64 bits: a wanted point far outside must not overflow.
    const auto keep = [](long long at, long long size, long long low, long long length) {
        at = std::min(at, low + length - size);
        return static_cast<int>(std::max(at, low));
    };
    return QPoint(keep(wanted.x(), frameSize.width(), area.x(), area.width()),
                  keep(wanted.y(), frameSize.height(), area.y(), area.height()));
}

QMargins FrameMargins(const QWidget* window)
{
    if (window != nullptr && window->isVisible()) {
        const QMargins own = MarginsOf(window);
        if (!own.isNull()) return own;
    }
    QMargins normal;
    QMargins maximised;
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        if (other == window || !other->isVisible() || !IsPlainWindow(other)) continue;
        const QMargins margins = MarginsOf(other);
        if (other->isMaximized() || other->isFullScreen())
            maximised = Widest(maximised, margins);
        else
            normal = Widest(normal, margins);
    }
    return normal.isNull() ? maximised : normal;
}

void PlaceWindow(QWidget* window, QPoint wanted)
{
    if (window == nullptr) return;
    // The size it will be shown with: a layout grows a window to its minimum
    // only when it is activated, which showing does otherwise.
    window->ensurePolished();
    if (QLayout* layout = window->layout()) layout->activate();

    const QScreen* screen = QGuiApplication::screenAt(wanted);
    if (screen == nullptr) screen = window->screen();
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    const QMargins frame = FrameMargins(window);
    const QSize size = window->size();
    QPoint corner = wanted;
    if (screen != nullptr)
        corner = KeepInside(wanted, size.grownBy(frame), screen->availableGeometry());
    // Set as the client's position: a position that includes the frame is
    // taken for the client's own while a window has a native window but no
    // frame yet, so only the client's position means the same every time.
    window->setGeometry(QRect(corner + QPoint(frame.left(), frame.top()), size));
}
