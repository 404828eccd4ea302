/*
 * Turns doubles into text of up to 15 significant digits and reads typed numbers back.
 * FormatFloat15 gets rounded digits and a decimal exponent from RoundTo15, drops trailing zeros
 * and lays the rest out in plain or exponent form. Reading is layered: the Read functions only
 * convert, the Parse functions add a message box for text that is no number, and the InRange
 * functions add a bounds check with a box of its own. A failure comes back as an empty optional.
 */
#include "TextFormat.h"

#include "MessageBoxSink.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// The significant digits of |value| rounded to 15, ties away from zero (the
// way QString::number rounds), and the decimal exponent of the first one.
// Only finite non-zero values come here.
void RoundTo15(double magnitude, char digits[15], int& exponent)
{
    // 17 correctly rounded digits tell the rounding at 15 unless they end in
    // "50", where only the exact expansion (at most 767 digits) can.
    char text[832];
    const char* end = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific, 16).ptr;
    // "d.dddddddddddddddde+XX": digit i stands at text[i + 1] for i >= 1.
    char seventeen[17];
    seventeen[0] = text[0];
    for (int i = 1; i < 17; ++i) seventeen[i] = text[i + 1];
    const char* e = text + 18;
    // from_chars accepts a minus sign but no plus sign, so a plus is skipped together with the e:
    // "e+04" is read from "04", "e-05" from "-05".
    std::from_chars(e + (e[1] == '+' ? 2 : 1), end, exponent);
    bool up = seventeen[15] >= '5';
    if (seventeen[15] == '5' && seventeen[16] == '0') {
        std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific, 800);
        // text[16] is the sixteenth digit, because the point takes text[1]. If the exact value
        // lies just below the half, this digit is a 4 and the number stays down.
        up = text[16] >= '5';  // an exact half and above go up
    }
    std::copy(seventeen, seventeen + 15, digits);
    if (!up) return;
    int i = 14;
    while (i >= 0 && digits[i] == '9') digits[i--] = '0';
    if (i >= 0) {
        ++digits[i];
    } else {  // 9.99...9 became 10.00...0
        digits[0] = '1';
        ++exponent;
    }
}

}  // namespace

QString FormatFloat15(double value)
{
    // The output of QString::number(value, 'g', 15), made without its slow
    // exact-rounding path: "%.15g" with ties rounded away from zero.
    if (std::isnan(value)) return QStringLiteral("nan");
    if (std::isinf(value)) return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    if (value == 0.0) return QStringLiteral("0");
    char digits[15];
    int exponent = 0;
    RoundTo15(std::fabs(value), digits, exponent);
    // Trailing zeros go but the first digit stays: 100 has a 1 and fourteen zeros with exponent 2,
    // so count becomes 1.
    int count = 15;
    while (count > 1 && digits[count - 1] == '0') --count;

    char out[64];
    int n = 0;
    if (value < 0) out[n++] = '-';
    if (exponent < -4 || exponent >= 15) {
        out[n++] = digits[0];
        if (count > 1) {
            out[n++] = '.';
            for (int i = 1; i < count; ++i) out[n++] = digits[i];
        }
        out[n++] = 'e';
        out[n++] = exponent < 0 ? '-' : '+';
        const int magnitude = exponent < 0 ? -exponent : exponent;
        if (magnitude < 10) out[n++] = '0';
        n = static_cast<int>(std::to_chars(out + n, out + sizeof out, magnitude).ptr - out);
    } else if (exponent < 0) {
        out[n++] = '0';
        out[n++] = '.';
        // Exponent -4 gives three zeros here, so 0.00012 is written out in full; 0.000012 has
        // exponent -5 and went through the first branch as 1.2e-05.
        for (int i = -1; i > exponent; --i) out[n++] = '0';
        for (int i = 0; i < count; ++i) out[n++] = digits[i];
    } else {
        // Places before the point that have no kept digit are filled with zeros: 100, with count 1
        // and exponent 2, prints 1, 0, 0.
        for (int i = 0; i <= exponent; ++i) out[n++] = i < count ? digits[i] : '0';
        if (count > exponent + 1) {
            out[n++] = '.';
            for (int i = exponent + 1; i < count; ++i) out[n++] = digits[i];
        }
    }
    return QString::fromLatin1(out, n);
}

std::optional<int> ReadIntText(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (ok) return value;
    return std::nullopt;
}

std::optional<double> ReadFloatText(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (ok) return value;
    return std::nullopt;
}

std::optional<int> ParseIntText(const QString& text)
{
    if (const std::optional<int> value = ReadIntText(text)) return value;
    ShowBox(QStringLiteral("Veyra_Utility"), QStringLiteral("'%1' is not a valid integer value.").arg(text),
            kIconCritical);
    return std::nullopt;
}

std::optional<double> ParseFloatText(const QString& text)
{
    if (const std::optional<double> value = ReadFloatText(text)) return value;
    ShowBox(QStringLiteral("Veyra_Utility"),
            QStringLiteral("'%1' is not a valid floating point value.").arg(text), kIconCritical);
    return std::nullopt;
}

void ShowNumberBox(const QString& text, const QString& what)
{
    // Both values go into one arg call, which replaces the markers in a single pass, so a typed
    // "%2" is shown as it stands.
    ShowBox(QStringLiteral("Veyra_Utility"), QStringLiteral("'%1' %2.").arg(text, what), kIconCritical);
}

std::optional<int> ParseIntInRange(const QString& text, int lo, int hi)
{
    const std::optional<int> value = ParseIntText(text);
    // ParseIntText has already shown its box for this text, so no second one follows.
    if (!value) return std::nullopt;
    if (*value < lo || *value > hi) {
        ShowNumberBox(text, QStringLiteral("is out of range (%1 to %2)").arg(lo).arg(hi));
        return std::nullopt;
    }
    return value;
}

std::optional<double> ParseFloatInRange(const QString& text, double lo, double hi)
{
    const std::optional<double> value = ParseFloatText(text);
    if (!value) return std::nullopt;
    if (!(*value >= lo && *value <= hi)) {  // NaN fails too
        ShowNumberBox(text, QStringLiteral("is out of range (%1 to %2)").arg(FormatFloat15(lo), FormatFloat15(hi)));
        return std::nullopt;
    }
    return value;
}
