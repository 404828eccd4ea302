#include "Tm_form.h"

#include "ImageChooser.h"

TTMForm::TTMForm(QWidget* parent) : ToolWindow(QStringLiteral("TMForm"), parent)
{
    ComboBox_Source = AddChooser(QStringLiteral("Source Image Form"), QStringLiteral("ComboBox_Source"),
                                 [this](QObject* sender) { ComboBox_SourceChange(sender); });
    ComboBox_Template = AddChooser(QStringLiteral("Template Image Form"), QStringLiteral("ComboBox_Template"),
                                   [this](QObject* sender) { ComboBox_TemplateChange(sender); });
    ComboBox_Dest = AddChooser(QStringLiteral("Dest Image Form"), QStringLiteral("ComboBox_Dest"),
                               [this](QObject* sender) { ComboBox_DestChange(sender); });
}

void TTMForm::FormShow()
{
    SourceIndex = TemplateIndex = DestIndex = -2;
    ToolWindow::FormShow();
}

void TTMForm::ComboBox_SourceChange(QObject*) { SourceIndex = ComboBox_Source->Slot(); }
void TTMForm::ComboBox_TemplateChange(QObject*) { TemplateIndex = ComboBox_Template->Slot(); }
void TTMForm::ComboBox_DestChange(QObject*) { DestIndex = ComboBox_Dest->Slot(); }
