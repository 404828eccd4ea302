#pragma once
// Every message box of the program goes through the kit's message sink, so
// that the libraries' boxes and the program's own look the same and tests
// can record them.

#include "vyMessage.h"

#include <QString>

// The sink passes icon values through unchanged; the program's handler shows
// this one, beyond the sink's named icons, as a critical box.
inline constexpr vy::MessageIcon kIconCritical = static_cast<vy::MessageIcon>(2);

// Sends a box through the sink.
void ShowBox(const QString& caption, const QString& text, vy::MessageIcon icon);

// Installs the program's handler: a modal QMessageBox with an OK button that
// stays on top of every window of the program (the image and tool windows
// stay on top too), comes to the front and takes the keyboard focus. It is
// owned by the program's active window; while none is active (for a moment
// after a dialog closes, say), by the shown window that was active last;
// failing that, by the main window.
void InstallMessageBoxHandler();
