/*
 * Tests the conversions between UTF-8 and wide strings in two ways. Well-formed text is converted
 * by iconv, plane by plane, and the result is the reference for both directions; malformed text is
 * held against a hand-written table of expected replacements. The strict converters return success
 * and fill an output argument, which must come back empty on failure, while the lenient decoder
 * returns its string directly. Outputs are often preset to "stale" so that a converter leaving old
 * content behind is caught.
 */
#include <gtest/gtest.h>


#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "iconv_oracle.h"
#include "vyText.h"

namespace {

using vytest::FirstDifference;
using vytest::Iconv;
using vytest::IconvResult;
using vytest::ScalarsOfPlane;
using vytest::Utf32Le;

// Rebuilds each value from four bytes, lowest first: AC 20 00 00 gives 0xAC | 0x20 << 8 = 0x20AC.
// The cast to unsigned char keeps bytes of 0x80 and above from being sign-extended over the higher
// bits. One to three leftover bytes at the end are dropped.
std::vector<char32_t> FromUtf32Le(std::string_view bytes)
{
    std::vector<char32_t> values(bytes.size() / 4);
    for (std::size_t i = 0; i < values.size(); ++i) {
        char32_t v = 0;
        for (int b = 0; b < 4; ++b) v |= char32_t{static_cast<unsigned char>(bytes[i * 4 + b])} << (8 * b);
        values[i] = v;
    }
    return values;
}

// Copies one value into one wchar_t, with no surrogate pairs. This needs a 32-bit wchar_t, as on
// Linux; a 16-bit one would cut off values above 0xFFFF.
std::wstring Wide(const std::vector<char32_t>& values)
{
    return std::wstring(values.begin(), values.end());
}

std::vector<char32_t> Values(const std::wstring& wide)
{
    std::vector<char32_t> values;
    for (const wchar_t c : wide) values.push_back(static_cast<char32_t>(c));
    return values;
}

// ---------------------------------------------------------------------------
// Every scalar value, compared with iconv one plane at a time.

TEST(Text, EveryScalarValueMatchesIconvAndRoundTrips)
{
    for (char32_t plane = 0; plane <= 0x10; ++plane) {
        SCOPED_TRACE(testing::Message() << "plane " << static_cast<unsigned>(plane));
        const std::vector<char32_t> scalars = ScalarsOfPlane(plane);
        const std::wstring wide = Wide(scalars);

        const IconvResult expectedUtf8 = Iconv("UTF-8", "UTF-32LE", Utf32Le(scalars));
        ASSERT_TRUE(expectedUtf8.ok);

        std::string utf8 = "stale";
        ASSERT_TRUE(vy::WideToUtf8(wide, utf8));
        ASSERT_EQ(utf8.size(), expectedUtf8.bytes.size());
        // The comparison sits inside ASSERT_TRUE so that a failure prints only the index of the
        // first difference, not two buffers holding a whole plane.
        ASSERT_TRUE(utf8 == expectedUtf8.bytes)
            << "first differing byte at " << FirstDifference(utf8, expectedUtf8.bytes);

        // Decoding starts from iconv's bytes, not from the encoder's output, so an encoder and a
        // decoder with matching mistakes cannot cancel each other out.
        const IconvResult expectedWide = Iconv("UTF-32LE", "UTF-8", expectedUtf8.bytes);
        ASSERT_TRUE(expectedWide.ok);
        const std::vector<char32_t> iconvValues = FromUtf32Le(expectedWide.bytes);

        std::wstring decoded = L"stale";
        ASSERT_TRUE(vy::Utf8ToWide(expectedUtf8.bytes, decoded));
        const std::vector<char32_t> decodedValues = Values(decoded);
        ASSERT_TRUE(decodedValues == iconvValues)
            << "first differing character at " << FirstDifference(decodedValues, iconvValues);
        ASSERT_TRUE(decoded == wide);

        // Well-formed input decodes the same way leniently.
        ASSERT_TRUE(vy::Utf8ToWideLenient(expectedUtf8.bytes) == wide);
    }
}

TEST(Text, EmptyStrings)
{
    std::wstring wide = L"stale";
    EXPECT_TRUE(vy::Utf8ToWide("", wide));
    EXPECT_TRUE(wide.empty());

    std::string narrow = "stale";
    EXPECT_TRUE(vy::WideToUtf8(L"", narrow));
    EXPECT_TRUE(narrow.empty());

    EXPECT_TRUE(vy::Utf8ToWideLenient("").empty());
}

TEST(Text, EmbeddedNulIsAnOrdinaryCharacter)
{
    // Both lengths are given because the pointer constructors would stop at the first NUL. The
    // five bytes are a, NUL, C3 A9 and a final NUL; C3 A9 is one character, which leaves four wide
    // ones.
    const std::string narrow("a\0\xC3\xA9\0", 5);
    const std::wstring wide(L"a\0\u00E9\0", 4);

    std::wstring decoded;
    ASSERT_TRUE(vy::Utf8ToWide(narrow, decoded));
    EXPECT_EQ(decoded, wide);
    EXPECT_EQ(vy::Utf8ToWideLenient(narrow), wide);

    std::string encoded;
    ASSERT_TRUE(vy::WideToUtf8(wide, encoded));
    EXPECT_EQ(encoded, narrow);
}

// ---------------------------------------------------------------------------
// Malformed UTF-8: strict decoding fails, lenient decoding replaces each
// maximal subpart with one U+FFFD.

struct MalformedCase {
    const char* name;
    std::string bytes;
    std::wstring lenient;
};

const std::vector<MalformedCase>& MalformedCases()
{
    // The number of U+FFFD depends on how far the bytes could still begin a valid sequence. E2 82
    // is a valid start, so it gives one replacement. After E0 only A0 to BF may follow, so in E0
    // 80 80 the lead stands alone and each 80 is a stray: three replacements. Some literals are
    // split, as in "\xBF" "B", because a hex escape would otherwise take the following letter as
    // another digit.
    static const std::vector<MalformedCase> cases = {
        {"overlong C0 80", "\xC0\x80", L"\uFFFD\uFFFD"},
        {"overlong C1 BF", "\xC1\xBF", L"\uFFFD\uFFFD"},
        {"overlong E0 80 80", "\xE0\x80\x80", L"\uFFFD\uFFFD\uFFFD"},
        {"overlong E0 9F BF", "\xE0\x9F\xBF", L"\uFFFD\uFFFD\uFFFD"},
        {"overlong F0 80 80 80", "\xF0\x80\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"overlong F0 8F BF BF", "\xF0\x8F\xBF\xBF", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"surrogate ED A0 80", "\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},
        {"surrogate ED BF BF", "\xED\xBF\xBF", L"\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF F4 90 80 80", "\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"invalid lead F5 80 80 80", "\xF5\x80\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"invalid lead FF", "\xFF", L"\uFFFD"},
        {"lone continuation 80", "\x80", L"\uFFFD"},
        {"continuation after ASCII", "A\xBF" "B", L"A\uFFFDB"},
        {"truncated E2 82 at end", "\xE2\x82", L"\uFFFD"},
        {"truncated F0 9F 98 at end", "\xF0\x9F\x98", L"\uFFFD"},
        {"lead byte alone at end", "ab\xE2", L"ab\uFFFD"},
        {"truncated E2 82 before ASCII", "\xE2\x82" "A", L"\uFFFDA"},
        {"truncated in the middle", "x\xF0\x9F\x98y\xC3\xA9", L"x\uFFFDy\u00E9"},
        {"truncated before a valid sequence", "\xE2\xE2\x82\xAC", L"\uFFFD\u20AC"},
        // The mixed example from the Unicode core text on U+FFFD substitution.
        {"mixed", "a\xF1\x80\x80\xE1\x80\xC2" "b\x80" "c\x80\xBF" "d",
         L"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
    };
    return cases;
}

TEST(Text, MalformedUtf8)
{
    for (const MalformedCase& c : MalformedCases()) {
        SCOPED_TRACE(c.name);

        std::wstring strict = L"stale";
        EXPECT_FALSE(vy::Utf8ToWide(c.bytes, strict));
        // The output must be empty even where valid characters come before the error, as in
        // "ab\xE2"; no decoded prefix may remain.
        EXPECT_TRUE(strict.empty());

        EXPECT_EQ(vy::Utf8ToWideLenient(c.bytes), c.lenient);

        // glibc refuses the same input.
        EXPECT_FALSE(Iconv("UTF-32LE", "UTF-8", c.bytes).ok);
    }
}

// ---------------------------------------------------------------------------
// Wide characters that are not scalar values cannot be encoded.

TEST(Text, WideNonScalarValuesFail)
{
    struct Case {
        const char* name;
        std::wstring wide;
    };
    // These values bracket the encodable range: both ends of the surrogates, the first value past
    // U+10FFFF, and the extremes of a signed 32-bit wchar_t. Minus one becomes 0xFFFFFFFF when
    // read as unsigned, so a range check made on the signed value alone would let it through.
    const std::vector<Case> cases = {
        {"first surrogate", std::wstring(1, static_cast<wchar_t>(0xD800))},
        {"last surrogate", std::wstring(1, static_cast<wchar_t>(0xDFFF))},
        {"just above U+10FFFF", std::wstring(1, static_cast<wchar_t>(0x110000))},
        {"largest positive", std::wstring(1, static_cast<wchar_t>(0x7FFFFFFF))},
        {"minus one", std::wstring(1, static_cast<wchar_t>(-1))},
        {"surrogate inside text", std::wstring(L"ab") + static_cast<wchar_t>(0xDC00) + L"cd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = "stale";
        EXPECT_FALSE(vy::WideToUtf8(c.wide, out));
        EXPECT_TRUE(out.empty());
    }
}

}  // namespace
