#include "vyText.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace vy {
namespace {

static_assert(sizeof(wchar_t) == 4, "wide strings hold UTF-32 code units");

constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
    char32_t value;      // the scalar value, valid only when ok
    std::size_t length;  // bytes consumed (>= 1)
    bool ok;
};

bool IsContinuation(unsigned char byte)
{
    return (byte & 0xC0u) == 0x80u;
}

// Decodes the sequence starting at in[pos] (pos < in.size()). On failure the
// consumed length is the maximal subpart: the lead byte plus the continuation
// bytes that were still acceptable, or one byte when the lead itself is bad.
Decoded DecodeOne(std::string_view in, std::size_t pos)
{
    const auto lead = static_cast<unsigned char>(in[pos]);
    if (lead < 0x80u) return {lead, 1, true};

    std::size_t need;           // continuation bytes after the lead
    unsigned char low = 0x80u;  // accepted range of the first continuation byte
    unsigned char high = 0xBFu;
    char32_t value;
    if (lead >= 0xC2u && lead <= 0xDFu) {
        need = 1;
        value = lead & 0x1Fu;
    } else if (lead >= 0xE0u && lead <= 0xEFu) {
        need = 2;
        value = lead & 0x0Fu;
        if (lead == 0xE0u) low = 0xA0u;   // below: overlong
        if (lead == 0xEDu) high = 0x9Fu;  // above: surrogates
    } else if (lead >= 0xF0u && lead <= 0xF4u) {
        need = 3;
        value = lead & 0x07u;
        if (lead == 0xF0u) low = 0x90u;   // below: overlong
        if (lead == 0xF4u) high = 0x8Fu;  // above: beyond U+10FFFF
    } else {
        // 80..BF stray continuation, C0/C1 always overlong, F5..FF never valid.
        return {0, 1, false};
    }

    std::size_t length = 1;
    for (std::size_t k = 0; k < need; ++k) {
        if (pos + length >= in.size()) return {0, length, false};
        const auto byte = static_cast<unsigned char>(in[pos + length]);
        const bool accepted = (k == 0) ? (byte >= low && byte <= high) : IsContinuation(byte);
        if (!accepted) return {0, length, false};
        value = (value << 6) | (byte & 0x3Fu);
        ++length;
    }
    return {value, length, true};
}

std::uint32_t ScalarOf(wchar_t c)
{
    // Negative values of a signed wchar_t map above 0x10FFFF here.
    return static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<wchar_t>>(c));
}

bool IsSurrogate(std::uint32_t v)
{
    return v >= 0xD800u && v <= 0xDFFFu;
}

// Appends the UTF-8 form of a scalar value (not a surrogate, at most
// U+10FFFF).
void AppendUtf8(std::string& out, std::uint32_t v)
{
    if (v < 0x80u) {
        out.push_back(static_cast<char>(v));
    } else if (v < 0x800u) {
        out.push_back(static_cast<char>(0xC0u | (v >> 6)));
        out.push_back(static_cast<char>(0x80u | (v & 0x3Fu)));
    } else if (v < 0x10000u) {
        out.push_back(static_cast<char>(0xE0u | (v >> 12)));
        out.push_back(static_cast<char>(0x80u | ((v >> 6) & 0x3Fu)));
        out.push_back(static_cast<char>(0x80u | (v & 0x3Fu)));
    } else {
        out.push_back(static_cast<char>(0xF0u | (v >> 18)));
        out.push_back(static_cast<char>(0x80u | ((v >> 12) & 0x3Fu)));
        out.push_back(static_cast<char>(0x80u | ((v >> 6) & 0x3Fu)));
        out.push_back(static_cast<char>(0x80u | (v & 0x3Fu)));
    }
}

// Appends the UTF-16 form of a scalar value (not a surrogate, at most
// U+10FFFF).
void AppendUtf16(std::u16string& out, std::uint32_t v)
{
    if (v < 0x10000u) {
        out.push_back(static_cast<char16_t>(v));
    } else {
        v -= 0x10000u;
        out.push_back(static_cast<char16_t>(0xD800u | (v >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00u | (v & 0x3FFu)));
    }
}

struct Decoded16 {
    std::uint32_t value;  // the scalar value, or the lone surrogate itself
    std::size_t length;   // units consumed: 2 for a pair, else 1
    bool ok;              // false for a lone surrogate
};

// Decodes the unit or surrogate pair starting at in[pos] (pos < in.size()).
Decoded16 DecodeUtf16(std::u16string_view in, std::size_t pos)
{
    const std::uint32_t unit = in[pos];
    if (!IsSurrogate(unit)) return {unit, 1, true};
    if (unit <= 0xDBFFu && pos + 1 < in.size()) {
        const std::uint32_t low = in[pos + 1];
        if (low >= 0xDC00u && low <= 0xDFFFu)
            return {0x10000u + ((unit - 0xD800u) << 10) + (low - 0xDC00u), 2, true};
    }
    return {unit, 1, false};
}

// How a UTF-16 decoder treats a lone surrogate.
enum class LoneSurrogate { Fail, Replace, Keep };

// Decodes UTF-16 into any string type through `append` (output, value).
// False only when `lone` is Fail and a lone surrogate occurs.
template <typename Out, typename Append>
bool DecodeUtf16Into(std::u16string_view in, Out& out, LoneSurrogate lone, Append append)
{
    out.reserve(in.size());
    for (std::size_t pos = 0; pos < in.size();) {
        const Decoded16 d = DecodeUtf16(in, pos);
        if (d.ok || lone == LoneSurrogate::Keep) {
            append(out, d.value);
        } else if (lone == LoneSurrogate::Replace) {
            append(out, kReplacement);
        } else {
            return false;
        }
        pos += d.length;
    }
    return true;
}

void AppendWide(std::wstring& out, std::uint32_t v)
{
    out.push_back(static_cast<wchar_t>(v));
}

// Decodes UTF-8 into any string type through `append`. False only when
// `lenient` is off and an ill-formed sequence occurs; when it is on, each
// ill-formed sequence becomes U+FFFD.
template <typename Out, typename Append>
bool DecodeUtf8Into(std::string_view in, Out& out, bool lenient, Append append)
{
    out.reserve(in.size());
    for (std::size_t pos = 0; pos < in.size();) {
        const Decoded d = DecodeOne(in, pos);
        if (!d.ok && !lenient) return false;
        append(out, d.ok ? d.value : kReplacement);
        pos += d.length;
    }
    return true;
}

// Encodes wide text (one code point per unit) through `append`; false at a
// surrogate or a value beyond U+10FFFF.
template <typename Out, typename Append>
bool EncodeWideInto(std::wstring_view in, Out& out, Append append)
{
    out.reserve(in.size());
    for (const wchar_t c : in) {
        const std::uint32_t v = ScalarOf(c);
        if (IsSurrogate(v) || v > 0x10FFFFu) return false;
        append(out, v);
    }
    return true;
}

// A strict conversion: `out` receives the whole result or stays empty.
template <typename Out, typename Convert>
bool Strictly(Out& out, Convert convert)
{
    out.clear();
    try {
        Out result;
        if (!convert(result)) return false;
        out.swap(result);
        return true;
    } catch (...) {
        out.clear();
        return false;
    }
}

// A lenient conversion: the result, or an empty text when memory runs out.
template <typename Out, typename Convert>
Out Leniently(Convert convert)
{
    try {
        Out result;
        convert(result);
        return result;
    } catch (...) {
        return Out();
    }
}

}  // namespace

bool Utf8ToWide(std::string_view in, std::wstring& out)
{
    return Strictly(out, [in](std::wstring& r) { return DecodeUtf8Into(in, r, false, AppendWide); });
}

std::wstring Utf8ToWideLenient(std::string_view in)
{
    return Leniently<std::wstring>([in](std::wstring& r) { return DecodeUtf8Into(in, r, true, AppendWide); });
}

bool WideToUtf8(std::wstring_view in, std::string& out)
{
    return Strictly(out, [in](std::string& r) { return EncodeWideInto(in, r, AppendUtf8); });
}

// ---- UTF-16

bool Utf16ToUtf8(std::u16string_view in, std::string& out)
{
    return Strictly(out, [in](std::string& r) { return DecodeUtf16Into(in, r, LoneSurrogate::Fail, AppendUtf8); });
}

bool Utf16ToWide(std::u16string_view in, std::wstring& out)
{
    return Strictly(out, [in](std::wstring& r) { return DecodeUtf16Into(in, r, LoneSurrogate::Fail, AppendWide); });
}

std::string Utf16ToUtf8Lenient(std::u16string_view in)
{
    return Leniently<std::string>(
        [in](std::string& r) { return DecodeUtf16Into(in, r, LoneSurrogate::Replace, AppendUtf8); });
}

std::wstring Utf16ToWideLenient(std::u16string_view in)
{
    return Leniently<std::wstring>(
        [in](std::wstring& r) { return DecodeUtf16Into(in, r, LoneSurrogate::Replace, AppendWide); });
}

std::wstring Utf16ToWideKeepingLoneSurrogates(std::u16string_view in)
{
    return Leniently<std::wstring>(
        [in](std::wstring& r) { return DecodeUtf16Into(in, r, LoneSurrogate::Keep, AppendWide); });
}

bool Utf8ToUtf16(std::string_view in, std::u16string& out)
{
    return Strictly(out, [in](std::u16string& r) { return DecodeUtf8Into(in, r, false, AppendUtf16); });
}

std::u16string Utf8ToUtf16Lenient(std::string_view in)
{
    return Leniently<std::u16string>([in](std::u16string& r) { return DecodeUtf8Into(in, r, true, AppendUtf16); });
}

bool WideToUtf16(std::wstring_view in, std::u16string& out)
{
    return Strictly(out, [in](std::u16string& r) { return EncodeWideInto(in, r, AppendUtf16); });
}

}  // namespace vy
