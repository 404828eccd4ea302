#pragma once
// The gauge-settings window (shell).

#include "ToolWindow.h"

class TGSettingForm : public PlainWindow {
    Q_OBJECT
public:
    explicit TGSettingForm(QWidget* parent = nullptr);
};
