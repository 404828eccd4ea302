// UTF-16 conversions of vyText and the UTF-16 string class CString, with
// glibc's iconv as the reference converter.

#include <gtest/gtest.h>


#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "CString.h"
#include "iconv_oracle.h"
#include "vyText.h"

namespace {

using vytest::FirstDifference;
using vytest::Iconv;
using vytest::IconvResult;
using vytest::ScalarsOfPlane;
using vytest::Utf32Le;

// Writes each unit low byte first, the layout iconv reads as UTF-16LE: 0xD83D becomes 3D D8. Units
// are not checked, so lone surrogates reach iconv unchanged and it can be seen to refuse them.
std::string Utf16Le(std::u16string_view units)
{
    std::string bytes;
    for (const char16_t u : units) {
        bytes.push_back(static_cast<char>(u & 0xFFu));
        bytes.push_back(static_cast<char>(u >> 8));
    }
    return bytes;
}

// Reverses Utf16Le: 3D D8 gives 0x3D | 0xD8 << 8 = 0xD83D. Without the unsigned char casts a low
// byte of 0x80 or more would be sign-extended and overwrite the high half. An odd last byte is
// dropped.
std::u16string FromUtf16Le(std::string_view bytes)
{
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                         (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    }
    return units;
}

std::u16string Units(std::initializer_list<unsigned> values)
{
    std::u16string s;
    for (const unsigned v : values) s.push_back(static_cast<char16_t>(v));
    return s;
}

// Every scalar value, one plane at a time: the UTF-16 form and the UTF-8
// form come from iconv, and every direction agrees with them.
TEST(Utf16, EveryScalarValueMatchesIconvInEveryDirection)
{
    for (char32_t plane = 0; plane <= 0x10; ++plane) {
        SCOPED_TRACE(testing::Message() << "plane " << static_cast<unsigned>(plane));
        const std::vector<char32_t> scalars = ScalarsOfPlane(plane);
        const std::wstring wide(scalars.begin(), scalars.end());
        // Both references are made from the same UTF-32 bytes, so neither depends on the
        // converters under test. Naming the byte order in "UTF-16LE" also keeps iconv from writing
        // a byte order mark, which would shift the comparison by one unit.
        const IconvResult utf16Bytes = Iconv("UTF-16LE", "UTF-32LE", Utf32Le(scalars));
        const IconvResult utf8 = Iconv("UTF-8", "UTF-32LE", Utf32Le(scalars));
        ASSERT_TRUE(utf16Bytes.ok);
        ASSERT_TRUE(utf8.ok);
        const std::u16string utf16 = FromUtf16Le(utf16Bytes.bytes);

        std::string narrow = "stale";
        ASSERT_TRUE(vy::Utf16ToUtf8(utf16, narrow));
        ASSERT_TRUE(narrow == utf8.bytes) << "first difference at " << FirstDifference(narrow, utf8.bytes);
        ASSERT_TRUE(vy::Utf16ToUtf8Lenient(utf16) == utf8.bytes);

        std::wstring decoded = L"stale";
        ASSERT_TRUE(vy::Utf16ToWide(utf16, decoded));
        ASSERT_TRUE(decoded == wide) << "first difference at " << FirstDifference(decoded, wide);
        ASSERT_TRUE(vy::Utf16ToWideLenient(utf16) == wide);
        // ScalarsOfPlane leaves out the surrogates, so the surrogates in utf16 all come in proper
        // pairs and the three decoders must agree.
        ASSERT_TRUE(vy::Utf16ToWideKeepingLoneSurrogates(utf16) == wide);

        std::u16string encoded = u"stale";
        ASSERT_TRUE(vy::WideToUtf16(wide, encoded));
        ASSERT_TRUE(encoded == utf16) << "first difference at " << FirstDifference(encoded, utf16);

        std::u16string fromNarrow = u"stale";
        ASSERT_TRUE(vy::Utf8ToUtf16(utf8.bytes, fromNarrow));
        ASSERT_TRUE(fromNarrow == utf16) << "first difference at " << FirstDifference(fromNarrow, utf16);
        ASSERT_TRUE(vy::Utf8ToUtf16Lenient(utf8.bytes) == utf16);
    }
}

TEST(Utf16, EmptyAndEmbeddedZero)
{
    std::string narrow = "stale";
    EXPECT_TRUE(vy::Utf16ToUtf8(u"", narrow));
    EXPECT_TRUE(narrow.empty());
    std::u16string units = u"stale";
    EXPECT_TRUE(vy::Utf8ToUtf16("", units));
    EXPECT_TRUE(units.empty());

    // Three units, with the zero in the middle, become four bytes because U+00E9 takes two in
    // UTF-8. The way back must return the same three units.
    const std::u16string withZero(u"a\0\u00E9", 3);
    ASSERT_TRUE(vy::Utf16ToUtf8(withZero, narrow));
    EXPECT_EQ(narrow, std::string("a\0\xC3\xA9", 4));
    ASSERT_TRUE(vy::Utf8ToUtf16(narrow, units));
    EXPECT_EQ(units, withZero);
}

// Ill-formed UTF-16: strict decoding fails and leaves the output empty;
// lenient decoding replaces each lone surrogate with one U+FFFD and keeps
// everything around it; the surrogate-keeping form keeps the unit's value.
TEST(Utf16, LoneSurrogates)
{
    struct Case {
        const char* name;
        std::u16string units;
        std::u16string lenient;  // as UTF-16, U+FFFD in place of each lone unit
        // One wchar_t for each lone surrogate, with its value kept, and one for each joined pair.
        std::wstring kept;
    };
    // Pairing goes from left to right. In D800 D800 DC00 the first unit is followed by another
    // high one and stays alone, while the second joins DC00 to make 0x10000. In DBFF DFFF DC00 the
    // first two make 0x10FFFF and the last is left over.
    const std::vector<Case> cases = {
        {"high alone", Units({0xD800}), Units({0xFFFD}), {wchar_t(0xD800)}},
        {"low alone", Units({0xDFFF}), Units({0xFFFD}), {wchar_t(0xDFFF)}},
        {"high at the end", Units({'a', 0xDBFF}), Units({'a', 0xFFFD}), {L'a', wchar_t(0xDBFF)}},
        {"high before a letter", Units({0xD800, 'A'}), Units({0xFFFD, 'A'}), {wchar_t(0xD800), L'A'}},
        {"low before high", Units({0xDC00, 0xD800}), Units({0xFFFD, 0xFFFD}), {wchar_t(0xDC00), wchar_t(0xD800)}},
        {"two highs then a low", Units({0xD800, 0xD800, 0xDC00}), Units({0xFFFD, 0xD800, 0xDC00}),
         {wchar_t(0xD800), wchar_t(0x10000)}},
        {"pair then a low", Units({0xDBFF, 0xDFFF, 0xDC00}), Units({0xDBFF, 0xDFFF, 0xFFFD}),
         {wchar_t(0x10FFFF), wchar_t(0xDC00)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string narrow = "stale";
        EXPECT_FALSE(vy::Utf16ToUtf8(c.units, narrow));
        EXPECT_TRUE(narrow.empty());
        std::wstring wide = L"stale";
        EXPECT_FALSE(vy::Utf16ToWide(c.units, wide));
        EXPECT_TRUE(wide.empty());
        EXPECT_FALSE(Iconv("UTF-8", "UTF-16LE", Utf16Le(c.units)).ok);

        // The expected lenient results, converted by iconv from well-formed
        // UTF-16.
        const IconvResult lenient8 = Iconv("UTF-8", "UTF-16LE", Utf16Le(c.lenient));
        ASSERT_TRUE(lenient8.ok);
        EXPECT_EQ(vy::Utf16ToUtf8Lenient(c.units), lenient8.bytes);
        std::wstring lenientWide;
        // The strict decoder serves as the reference here because c.lenient is well-formed; the
        // plane-by-plane test checks that decoder against iconv's data.
        ASSERT_TRUE(vy::Utf16ToWide(c.lenient, lenientWide));
        EXPECT_EQ(vy::Utf16ToWideLenient(c.units), lenientWide);

        EXPECT_EQ(vy::Utf16ToWideKeepingLoneSurrogates(c.units), c.kept);
    }
}

TEST(Utf16, EncodingRefusesNonScalarsAndUtf8DecodingFollowsTheUtf8Rules)
{
    const std::wstring refused[] = {
        std::wstring(1, static_cast<wchar_t>(0xD800)),
        std::wstring(L"ab") + static_cast<wchar_t>(0xDFFF),
        std::wstring(1, static_cast<wchar_t>(0x110000)),
        std::wstring(1, static_cast<wchar_t>(-1)),
    };
    for (const std::wstring& w : refused) {
        // The second refused string begins with the valid letters "ab", so an empty result shows
        // that a partly encoded prefix is discarded too.
        std::u16string out = u"stale";
        EXPECT_FALSE(vy::WideToUtf16(w, out));
        EXPECT_TRUE(out.empty());
    }

    // Malformed UTF-8 (an encoded surrogate, an overlong form, a truncated
    // sequence): strict fails, lenient gives one U+FFFD per maximal subpart.
    struct Case {
        std::string bytes;
        std::u16string lenient;
    };
    // ED may be followed only by 80 to 9F, so ED A0 80 breaks into three subparts, and C0 can
    // never lead, which gives two. F0 9F 98 is a valid start cut short by y and counts once. The
    // last case decodes F0 9F 98 80 to U+1F600, units D83D DE00, before replacing FF.
    const Case cases[] = {
        {"\xED\xA0\x80", Units({0xFFFD, 0xFFFD, 0xFFFD})},
        {"\xC0\x80", Units({0xFFFD, 0xFFFD})},
        {"x\xF0\x9F\x98y", Units({'x', 0xFFFD, 'y'})},
        {"\xF0\x9F\x98\x80\xFF", Units({0xD83D, 0xDE00, 0xFFFD})},
    };
    for (const Case& c : cases) {
        std::u16string out = u"stale";
        EXPECT_FALSE(vy::Utf8ToUtf16(c.bytes, out));
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(vy::Utf8ToUtf16Lenient(c.bytes), c.lenient);
    }
}

// ---------------------------------------------------------------------------
// CString

TEST(CStringClass, KeepsUnitsExactlyAsGiven)
{
    const std::u16string units = Units({'a', 0xD800, 0, 0xDC00, 'z'});
    const CString fromString(units);
    EXPECT_EQ(fromString.GetLength(), 5u);
    // The length has to go along with the pointer: the third unit is zero, so reading up to a
    // terminator would return only two units.
    EXPECT_EQ(std::u16string(fromString.GetString(), fromString.GetLength()), units);
    EXPECT_EQ(fromString.GetString()[5], u'\0');  // zero-terminated
    EXPECT_FALSE(fromString.IsEmpty());

    // From a pointer: the units up to the first zero.
    const CString fromPointer(units.c_str());
    EXPECT_EQ(fromPointer.GetLength(), 2u);
    EXPECT_EQ(fromPointer, CString(Units({'a', 0xD800})));

    // The cast picks the UTF-16 pointer constructor, since CString also takes const char*. A null
    // pointer gives an empty string whose GetString still points to a readable terminator.
    const CString none(static_cast<const char16_t*>(nullptr));
    EXPECT_TRUE(none.IsEmpty());
    EXPECT_EQ(none.GetLength(), 0u);
    EXPECT_EQ(none.GetString()[0], u'\0');
}

TEST(CStringClass, FromUtf8IsStrict)
{
    // The literal is split before e, which would otherwise be read as another hex digit of \x9F.
    // The length counts units: six for the letters and the space, plus two for the emoji.
    const CString text("Gr\xC3\xB6\xC3\x9F" "e \xF0\x9F\x98\x80");
    EXPECT_EQ(text, CString(u"Gr\u00F6\u00DFe \U0001F600"));
    EXPECT_EQ(text.GetLength(), 8u);  // the emoji is two units

    // A truncated sequence, an encoded surrogate after a valid letter, and an invalid lead before
    // valid letters. Each empties the whole string; neither the leading "a" nor the trailing "abc"
    // survives.
    for (const char* bad : {"\xC3", "a\xED\xA0\x80", "\xFF" "abc"}) {
        const CString refused(bad);
        EXPECT_TRUE(refused.IsEmpty());
    }
    EXPECT_TRUE(CString(static_cast<const char*>(nullptr)).IsEmpty());
}

TEST(CStringClass, ComparesUnitByUnit)
{
    struct Case {
        std::u16string a, b;
        bool equal;
    };
    // The pair that differs only after a zero shows that comparison covers the full length and
    // does not stop at a terminator. The last pair shows that a lone surrogate is not treated as
    // equal to U+FFFD, the character that lenient conversion puts in its place.
    const Case cases[] = {
        {u"abc", u"abc", true},
        {u"abc", u"abd", false},
        {u"abc", u"ab", false},
        {std::u16string(u"a\0b", 3), std::u16string(u"a\0c", 3), false},
        {u"", u"", true},
        {Units({0xD800}), Units({0xFFFD}), false},
    };
    for (const Case& c : cases) {
        // Both operators are checked on each pair, so == and != cannot drift apart.
        EXPECT_EQ(CString(c.a) == CString(c.b), c.equal);
        EXPECT_EQ(CString(c.a) != CString(c.b), !c.equal);
    }
}

}  // namespace
