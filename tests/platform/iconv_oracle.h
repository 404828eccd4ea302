#pragma once
// glibc's iconv as the reference converter of the text tests, the byte forms
// it reads and writes, and the helpers the text tests share.

#include <gtest/gtest.h>

#include <iconv.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vytest {

// ok is false when iconv refuses any of the input.
struct IconvResult {
    bool ok = false;
    std::string bytes;
};

inline IconvResult Iconv(const char* to, const char* from, std::string_view in)
{
    IconvResult result;
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "iconv_open(" << to << ", " << from << ") failed";
        return result;
    }
    std::string input(in);
    std::vector<char> output(in.size() * 4 + 16);
    char* inPtr = input.data();
    std::size_t inLeft = input.size();
    char* outPtr = output.data();
    std::size_t outLeft = output.size();
    const std::size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    result.ok = rc != static_cast<std::size_t>(-1) && inLeft == 0;
    result.bytes.assign(output.data(), output.size() - outLeft);
    return result;
}

// Code points as UTF-32LE bytes.
inline std::string Utf32Le(const std::vector<char32_t>& values)
{
    std::string bytes;
    bytes.reserve(values.size() * 4);
    for (const char32_t v : values) {
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>((v >> shift) & 0xFFu));
    }
    return bytes;
}

// Every scalar value of a plane (0..0x10) but U+0000 and the surrogates.
inline std::vector<char32_t> ScalarsOfPlane(char32_t plane)
{
    std::vector<char32_t> scalars;
    for (char32_t v = plane << 16; v <= ((plane << 16) | 0xFFFFu); ++v) {
        if (v == 0 || (v >= 0xD800 && v <= 0xDFFF)) continue;
        scalars.push_back(v);
    }
    return scalars;
}

// Index of the first difference, for readable failures on huge buffers.
template <typename A, typename B>
std::size_t FirstDifference(const A& a, const B& b)
{
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return i;
}

}  // namespace vytest
