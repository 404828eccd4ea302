#pragma once
// The blob-list window (shell).

#include "ToolWindow.h"

class TBlobListForm : public PlainWindow {
    Q_OBJECT
public:
    explicit TBlobListForm(QWidget* parent = nullptr);
};
