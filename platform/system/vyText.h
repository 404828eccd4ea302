#pragma once

#include <string>
#include <string_view>

#include "VyPlatformExport.h"

// UTF-8 <-> UTF-32 conversion between narrow strings (UTF-8) and wide strings
// (std::wstring, 32-bit wchar_t). Independent of the process locale. Lengths
// come from the views, so embedded NUL characters are ordinary characters.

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

}  // namespace vy
