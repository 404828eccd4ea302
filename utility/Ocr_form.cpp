#include "Ocr_form.h"

#include "ImageChooser.h"

TOCRForm::TOCRForm(QWidget* parent) : ToolWindow(QStringLiteral("Optical Character Recognition"), parent)
{
    ComboBox_Source = AddChooser(QStringLiteral("Source Image Form"), QStringLiteral("ComboBox_Source"),
                                 [this](QObject* sender) { ComboBox_SourceChange(sender); });
}

void TOCRForm::FormShow()
{
    SourceIndex = -2;
    ToolWindow::FormShow();
}

void TOCRForm::ComboBox_SourceChange(QObject*) { SourceIndex = ComboBox_Source->Slot(); }
