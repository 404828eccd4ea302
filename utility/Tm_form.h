#pragma once
// The template-matching window (shell): its three image-window choosers.

#include "ToolWindow.h"

class ImageChooser;

class TTMForm : public ToolWindow {
    Q_OBJECT
public:
    explicit TTMForm(QWidget* parent = nullptr);

    int SourceIndex = -2;
    int TemplateIndex = -2;
    int DestIndex = -2;

    ImageChooser* ComboBox_Source;
    ImageChooser* ComboBox_Template;
    ImageChooser* ComboBox_Dest;

    void FormShow() override;
    void ComboBox_SourceChange(QObject* sender);
    void ComboBox_TemplateChange(QObject* sender);
    void ComboBox_DestChange(QObject* sender);
};
