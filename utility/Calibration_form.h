#pragma once
// The calibration window (shell): its three image-window choosers.

#include "ToolWindow.h"

class ImageChooser;

class TCalibrationForm : public ToolWindow {
    Q_OBJECT
public:
    explicit TCalibrationForm(QWidget* parent = nullptr);

    int SourceIndex = -2;
    int GroundIndex = -2;
    int DestIndex = -2;

    ImageChooser* ComboBox_Source;
    ImageChooser* ComboBox_Ground;
    ImageChooser* ComboBox_Dest;

    void FormShow() override;
    void ComboBox_SourceChange(QObject* sender);
    void ComboBox_GroundChange(QObject* sender);
    void ComboBox_DestChange(QObject* sender);
};
