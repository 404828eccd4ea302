#include "TextFormat.h"

#include "MessageBoxSink.h"

QString FormatFloat15(double value) { return QString::number(value, 'g', 15); }

std::optional<int> ParseIntText(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (ok) return value;
    ShowBox(QStringLiteral("Veyra_Utility"), QStringLiteral("'%1' is not a valid integer value.").arg(text),
            kIconCritical);
    return std::nullopt;
}

std::optional<double> ParseFloatText(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (ok) return value;
    ShowBox(QStringLiteral("Veyra_Utility"),
            QStringLiteral("'%1' is not a valid floating point value.").arg(text), kIconCritical);
    return std::nullopt;
}
