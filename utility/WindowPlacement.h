#pragma once
// Where the program puts its top-level windows. Every window the program
// places (image windows, tool windows, the gauge settings, the blob list,
// the about window) goes through PlaceWindow, which sets the position before
// the window is shown, so that a window manager takes it as given instead of
// placing the window itself first, and keeps the whole window, frame
// included, inside the available area of its screen.

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// The top-left corner for a frame of `frameSize` that is wanted at `wanted`:
// moved left and up just enough to end inside `area`, and never left of or
// above it (a frame larger than the area keeps its top-left corner, and so
// its title bar, inside).
QPoint KeepInside(QPoint wanted, QSize frameSize, const QRect& area);

// The top-left corner for a frame of `frameSize` that goes next to the frame
// `anchor` without covering it, kept inside `area`: below it, level with its
// left edge, when it fits there; else right of it, level with its top; else
// left of it. When none of the three has room, the one of them that covers
// the least of `anchor` (the first of them on a tie).
QPoint NextTo(const QRect& anchor, QSize frameSize, const QRect& area);

// The window manager's frame around `window`: its own while it is shown and
// framed; otherwise the widest frame among the program's other shown windows
// (those of normal windows first, a maximised window's only when there is no
// other), which is what a window manager gives every window alike; none when
// no window is framed (as on a headless display).
QMargins FrameMargins(const QWidget* window);

// Puts the frame of the top-level `window` at `wanted`, kept inside the
// available area of the screen that holds `wanted` (else the window's own
// screen). Lays the window out first, so that the size is the one it will be
// shown with. Works the same before the window is shown and while it is
// shown.
void PlaceWindow(QWidget* window, QPoint wanted);

// Puts the frame of the top-level `window` next to the frame of `anchor`
// (see NextTo), inside the available area of the anchor's screen.
void PlaceNextTo(QWidget* window, const QWidget* anchor);
