#pragma once
// The OCR window (shell): its source chooser.

#include "ToolWindow.h"

class ImageChooser;

class TOCRForm : public ToolWindow {
    Q_OBJECT
public:
    explicit TOCRForm(QWidget* parent = nullptr);

    int SourceIndex = -2;

    ImageChooser* ComboBox_Source;

    void FormShow() override;
    void ComboBox_SourceChange(QObject* sender);
};
