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

QPoint NextTo(const QRect& anchor, QSize frameSize, const QRect& area)
{
    const QPoint wanted[3] = {
        QPoint(anchor.left(), anchor.top() + anchor.height()),  // below
        QPoint(anchor.left() + anchor.width(), anchor.top()),   // right
        QPoint(anchor.left() - frameSize.width(), anchor.top()),  // left
    };
    QPoint best;
    long long least = -1;
    for (const QPoint& at : wanted) {
        const QPoint corner = KeepInside(at, frameSize, area);
        const QRect covered = QRect(corner, frameSize).intersected(anchor);
        const long long overlap =
            covered.isEmpty() ? 0 : static_cast<long long>(covered.width()) * static_cast<long long>(covered.height());
        if (overlap == 0) return corner;
        if (least < 0 || overlap < least) {
            least = overlap;
            best = corner;
        }
    }
    return best;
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

namespace {

// Lays `window` out, then puts its frame at the corner that `place` gives for
// the frame's size and the available area of `screen` (at `wanted` when
// there is no screen).
template <class Place>
void PlaceFrame(QWidget* window, const QScreen* screen, QPoint wanted, Place place)
{
    // The size it will be shown with: a layout grows a window to its minimum
    // only when it is activated, which showing does otherwise.
    window->ensurePolished();
    if (QLayout* layout = window->layout()) layout->activate();

    if (screen == nullptr) screen = window->screen();
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    const QMargins frame = FrameMargins(window);
    const QSize size = window->size();
    QPoint corner = wanted;
    if (screen != nullptr) corner = place(size.grownBy(frame), screen->availableGeometry());
    // Set as the client's position: a position that includes the frame is
    // taken for the client's own while a window has a native window but no
    // frame yet, so only the client's position means the same every time.
    window->setGeometry(QRect(corner + QPoint(frame.left(), frame.top()), size));
}

}  // namespace

void PlaceWindow(QWidget* window, QPoint wanted)
{
    if (window == nullptr) return;
    PlaceFrame(window, QGuiApplication::screenAt(wanted), wanted,
               [wanted](QSize frameSize, const QRect& area) { return KeepInside(wanted, frameSize, area); });
}

void PlaceNextTo(QWidget* window, const QWidget* anchor)
{
    if (window == nullptr || anchor == nullptr) return;
    const QRect around = anchor->frameGeometry();
    const QScreen* screen = QGuiApplication::screenAt(around.center());
    if (screen == nullptr) screen = anchor->screen();
    PlaceFrame(window, screen, QPoint(around.left(), around.top() + around.height()),
               [around](QSize frameSize, const QRect& area) { return NextTo(around, frameSize, area); });
}
