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

// Installs the program's handler: a modal QMessageBox with an OK button,
// parented to the active window, else to the main window, so that it stays
// above windows that stay on top.
void InstallMessageBoxHandler();
