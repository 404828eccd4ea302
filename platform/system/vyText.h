#pragma once

#include <string>
#include <string_view>

#include "VyPlatformExport.h"

// Conversions between narrow strings (UTF-8), wide strings (std::wstring,
// 32-bit wchar_t, UTF-32) and UTF-16 strings (std::u16string). Independent of
// the process locale. Lengths come from the views, so embedded NUL characters
// are ordinary characters.

namespace vy {

// Strict decoding. Returns false and leaves `out` empty on malformed input:
// overlong forms, encoded surrogates, values above U+10FFFF, stray
// continuation bytes and truncated sequences.
VYPLATFORM_API bool Utf8ToWide(std::string_view in, std::wstring& out);

// Lenient decoding: each maximal subpart of an ill-formed sequence becomes one
// U+FFFD, and every byte that cannot start or continue a sequence becomes one
// U+FFFD. Returns an empty string only for empty input (or out of memory).
VYPLATFORM_API std::wstring Utf8ToWideLenient(std::string_view in);

// Strict encoding. Returns false and leaves `out` empty when a character is a
// surrogate (U+D800..U+DFFF), above U+10FFFF, or negative.
VYPLATFORM_API bool WideToUtf8(std::wstring_view in, std::string& out);

// ---- UTF-16
// A UTF-16 unit sequence is ill-formed where it holds a lone surrogate: a
// high surrogate (D800..DBFF) not followed by a low one (DC00..DFFF), or a
// low surrogate not preceded by a high one.

// Strict decoding. Returns false and leaves `out` empty when the input holds a
// lone surrogate.
VYPLATFORM_API bool Utf16ToUtf8(std::u16string_view in, std::string& out);
VYPLATFORM_API bool Utf16ToWide(std::u16string_view in, std::wstring& out);

// Lenient decoding: each lone surrogate becomes one U+FFFD. Returns an empty
// string only for empty input (or out of memory).
VYPLATFORM_API std::string Utf16ToUtf8Lenient(std::u16string_view in);
VYPLATFORM_API std::wstring Utf16ToWideLenient(std::u16string_view in);

// Surrogate pairs become their code points and every lone surrogate is kept
// as its own value, so a wide string that cannot be encoded results instead
// of a replacement (empty only for empty input or out of memory).
VYPLATFORM_API std::wstring Utf16ToWideKeepingLoneSurrogates(std::u16string_view in);

// Strict UTF-8 decoding into UTF-16, with the failures of Utf8ToWide.
VYPLATFORM_API bool Utf8ToUtf16(std::string_view in, std::u16string& out);

// Lenient UTF-8 decoding into UTF-16, with the replacements of
// Utf8ToWideLenient.
VYPLATFORM_API std::u16string Utf8ToUtf16Lenient(std::string_view in);

// Strict encoding. Returns false and leaves `out` empty when a character is a
// surrogate (U+D800..U+DFFF), above U+10FFFF, or negative.
VYPLATFORM_API bool WideToUtf16(std::wstring_view in, std::u16string& out);

}  // namespace vy
