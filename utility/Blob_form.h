#pragma once
// The blob-analysis window (shell): its source and show choosers.

#include "ToolWindow.h"

class ImageChooser;

class TBlobForm : public ToolWindow {
    Q_OBJECT
public:
    explicit TBlobForm(QWidget* parent = nullptr);

    int SourceIndex = -2;
    int ShowIndex = -2;

    ImageChooser* ComboBox_Source;
    ImageChooser* ComboBox_Show;

    void FormShow() override;
    void ComboBox_SourceChange(QObject* sender);
    void ComboBox_ShowChange(QObject* sender);
};
