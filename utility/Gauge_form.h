#pragma once
// The gauge window (shell): its source chooser, which keeps its choice by
// window number.

#include "ToolWindow.h"

class ImageChooser;

class TGaugeForm : public ToolWindow {
    Q_OBJECT
public:
    explicit TGaugeForm(QWidget* parent = nullptr);

    int SourceIndex = -2;

    ImageChooser* ComboBox_Source;

    void FormShow() override;
    void ComboBox_SourceChange(QObject* sender);
    // Empties the gauge tree (the tree comes with the gauge tools).
    void ClearGaugeTree();
};
