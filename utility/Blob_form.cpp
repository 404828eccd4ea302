#include "Blob_form.h"

#include "ImageChooser.h"

TBlobForm::TBlobForm(QWidget* parent) : ToolWindow(QStringLiteral("Blob Analysis"), parent)
{
    ComboBox_Source = AddChooser(QStringLiteral("Source Image Form"), QStringLiteral("ComboBox_Source"),
                                 [this](QObject* sender) { ComboBox_SourceChange(sender); });
    ComboBox_Show = AddChooser(QStringLiteral("Show Image Form"), QStringLiteral("ComboBox_Show"),
                               [this](QObject* sender) { ComboBox_ShowChange(sender); });
}

void TBlobForm::FormShow()
{
    SourceIndex = ShowIndex = -2;
    ToolWindow::FormShow();
}

void TBlobForm::ComboBox_SourceChange(QObject*) { SourceIndex = ComboBox_Source->Slot(); }
void TBlobForm::ComboBox_ShowChange(QObject*) { ShowIndex = ComboBox_Show->Slot(); }
