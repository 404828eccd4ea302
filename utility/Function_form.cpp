#include "Function_form.h"

#include "ImageChooser.h"

#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {
int Bar(int v) { return std::clamp(v, 0, 255); }
}  // namespace

TFunctionForm::TFunctionForm(QWidget* parent) : ToolWindow(QStringLiteral("FunctionForm"), parent)
{
    ComboBox_Source = AddChooser(QStringLiteral(" Source Image Form"), QStringLiteral("ComboBox_Source"),
                                 [this](QObject* sender) { ComboBox_SourceChange(sender); });
    ComboBox_Dest = AddChooser(QStringLiteral("Dest Image Form"), QStringLiteral("ComboBox_Dest"),
                               [this](QObject* sender) { ComboBox_DestChange(sender); });

    FunctionPage = new QTabWidget(this);
    FunctionPage->setObjectName(QStringLiteral("FunctionPage"));
    const char* const pages[][2] = {{"Tab_Image", "Image Info"},
                                    {"Tab_Morphology", "Morphology"},
                                    {"Tab_Threshold", "Threshold"},
                                    {"Tab_Filter", "Filter"},
                                    {"Tab_Rotation", "Rotation / ReSize"}};
    for (const auto& page : pages) {
        auto* tab = new QWidget(FunctionPage);
        tab->setObjectName(QString::fromLatin1(page[0]));
        FunctionPage->addTab(tab, QString::fromLatin1(page[1]));
    }
    Layout()->addWidget(FunctionPage, 1);
}

void TFunctionForm::FormShow()
{
    SourceIndex = -2;
    DestIndex = -2;
    ToolWindow::FormShow();
}

void TFunctionForm::ComboBox_SourceChange(QObject*) { SourceIndex = ComboBox_Source->Slot(); }

void TFunctionForm::ComboBox_DestChange(QObject*) { DestIndex = ComboBox_Dest->Slot(); }

void TFunctionForm::SetGreyValue(int v) { grey_ = Bar(v); }
void TFunctionForm::SetRedValue(int v) { red_ = Bar(v); }
void TFunctionForm::SetGreenValue(int v) { green_ = Bar(v); }
void TFunctionForm::SetBlueValue(int v) { blue_ = Bar(v); }
