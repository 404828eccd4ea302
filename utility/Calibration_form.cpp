#include "Calibration_form.h"

#include "ImageChooser.h"

TCalibrationForm::TCalibrationForm(QWidget* parent) : ToolWindow(QStringLiteral("Calibration"), parent)
{
    ComboBox_Source = AddChooser(QStringLiteral("Source Image Form"), QStringLiteral("ComboBox_Source"),
                                 [this](QObject* sender) { ComboBox_SourceChange(sender); });
    ComboBox_Ground = AddChooser(QStringLiteral("Ground Image Form"), QStringLiteral("ComboBox_Ground"),
                                 [this](QObject* sender) { ComboBox_GroundChange(sender); });
    ComboBox_Dest = AddChooser(QStringLiteral("Dest Image Form"), QStringLiteral("ComboBox_Dest"),
                               [this](QObject* sender) { ComboBox_DestChange(sender); });
}

void TCalibrationForm::FormShow()
{
    SourceIndex = GroundIndex = DestIndex = -2;
    ToolWindow::FormShow();
}

void TCalibrationForm::ComboBox_SourceChange(QObject*) { SourceIndex = ComboBox_Source->Slot(); }
void TCalibrationForm::ComboBox_GroundChange(QObject*) { GroundIndex = ComboBox_Ground->Slot(); }
void TCalibrationForm::ComboBox_DestChange(QObject*) { DestIndex = ComboBox_Dest->Slot(); }
