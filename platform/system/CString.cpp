/*
 * Stores UTF-16 text and turns failed construction into an empty string: the constructors copy or
 * decode into m_text, and the accessors and comparisons read it.
 */
#include "CString.h"

#include "vyText.h"

// Out of memory while copying leaves the string empty.

CString::CString(const char16_t* text) noexcept
{
    if (text == nullptr) return;
    // Assigning in the body lets the catch work; a throwing member initialiser would end the
    // program under noexcept.
    try {
        m_text = text;
    } catch (...) {
        m_text.clear();
    }
}

CString::CString(const std::u16string& text) noexcept
{
    try {
        m_text = text;
    } catch (...) {
        m_text.clear();
    }
}

CString::CString(const char* utf8) noexcept
{
    if (utf8 == nullptr) return;
    // Utf8ToUtf16 leaves the string empty on failure.
    vy::Utf8ToUtf16(utf8, m_text);
}

const char16_t* CString::GetString() const noexcept
{
    return m_text.c_str();
}

std::size_t CString::GetLength() const noexcept
{
    // A character stored as a surrogate pair counts as 2.
    return m_text.size();
}

bool CString::IsEmpty() const noexcept
{
    return m_text.empty();
}

bool CString::operator==(const CString& other) const noexcept
{
    return m_text == other.m_text;
}

bool CString::operator!=(const CString& other) const noexcept
{
    return m_text != other.m_text;
}
