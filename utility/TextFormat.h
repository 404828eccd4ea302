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

// The same rules without the box: nothing when the text is not a number.
std::optional<int> ReadIntText(const QString& text);
std::optional<double> ReadFloatText(const QString& text);

// As above, and within lo..hi (both included). A number outside shows
// "'<text>' is out of range (<lo> to <hi>)." in the same box and gives
// nothing; so does a floating-point text that is not finite.
std::optional<int> ParseIntInRange(const QString& text, int lo, int hi);
std::optional<double> ParseFloatInRange(const QString& text, double lo, double hi);

// The box for a number that was read but cannot be used: `what` follows the
// quoted text, for example "is out of range (1 to 9999)".
void ShowNumberBox(const QString& text, const QString& what);
