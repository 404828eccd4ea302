#include "Gsetting_form.h"

TGSettingForm::TGSettingForm(QWidget* parent) : PlainWindow(QStringLiteral("GSettingForm"), parent) {}
