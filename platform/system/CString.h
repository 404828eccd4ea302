#pragma once
// CString: the wide-string class of the second toolkit build. It stores
// UTF-16 units exactly as given (ill-formed text included); conversions to
// and from it use the text functions of vyText.h, never the process locale.

#include "VyPlatformExport.h"

#include <cstddef>
#include <string>

class VYPLATFORM_API CString {
public:
    // The units up to the terminating zero; a null text gives an empty
    // string. Implicit, so that UTF-16 literals pass where a CString is taken.
    CString(const char16_t* text) noexcept;
    CString(const std::u16string& text) noexcept;
    // Strict UTF-8 decoding: null or ill-formed UTF-8 gives an empty string.
    // Explicit, so that a narrow literal never competes with the narrow
    // overloads of an operation.
    explicit CString(const char* utf8) noexcept;

    // The units, zero-terminated; valid until this string changes or dies.
    const char16_t* GetString() const noexcept;
    // The number of UTF-16 units (embedded zeros included).
    std::size_t GetLength() const noexcept;
    bool IsEmpty() const noexcept;

    // Unit-by-unit comparison.
    bool operator==(const CString& other) const noexcept;
    bool operator!=(const CString& other) const noexcept;

private:
    std::u16string m_text;
};
