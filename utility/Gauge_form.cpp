#include "Gauge_form.h"

#include "ImageChooser.h"

TGaugeForm::TGaugeForm(QWidget* parent) : ToolWindow(QStringLiteral("GaugeForm"), parent)
{
    ComboBox_Source = AddChooser(QStringLiteral("Source Image Form"), QStringLiteral("ComboBox_Source"),
                                 [this](QObject* sender) { ComboBox_SourceChange(sender); });
}

void TGaugeForm::FormShow()
{
    SourceIndex = -2;
    ToolWindow::FormShow();
}

void TGaugeForm::ComboBox_SourceChange(QObject*) { SourceIndex = ComboBox_Source->Slot(); }

void TGaugeForm::ClearGaugeTree() {}
