#pragma once
// Numbers as the program's edits show and read them, independent of the
// locale.

#include <QString>

#include <optional>

// General format with 15 significant digits ("0.1", "1e-05", "12345.6789").
QString FormatFloat15(double value);

// The trimmed text as an integer / a floating-point number. A text that is
// not one shows "'<text>' is not a valid integer value." (or "... floating
// point value.") in a box captioned "Veyra_Utility" and gives nothing.
std::optional<int> ParseIntText(const QString& text);
std::optional<double> ParseFloatText(const QString& text);
