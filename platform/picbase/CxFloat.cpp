// The floating-point formats the toolkit's image class writes, from 8-bit
// pictures on the 0 to 1 scale (grey level / 255): PFM ("Pf" grey, "PF"
// R, G, B; little-endian floats, bottom row first) and Radiance RGBE (flat
// scanlines of R, G, B mantissas and a shared exponent, grey replicated).
// Neither holds alpha.

#include "CxCodecs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace picbase::codec {
namespace {

// The channel order of the written samples: R, G, B from B, G, R.
constexpr int kRgb[3] = {2, 1, 0};

bool GreyOrColour(const cv::Mat& image) noexcept
{
    return image.depth() == CV_8U && (image.channels() == 1 || image.channels() == 3) && !image.empty();
}

}  // namespace

bool WritePfm(const cv::Mat& image, Bytes& out)
{
    if (!GreyOrColour(image))
        return false;
    const int channels = image.channels();
    // A negative scale: the samples are little-endian.
    const std::string header = std::string(channels == 1 ? "Pf\n" : "PF\n") + std::to_string(image.cols) + " " +
                               std::to_string(image.rows) + "\n-1.000000\n";
    Bytes file(header.begin(), header.end());
    file.reserve(header.size() + image.total() * static_cast<std::size_t>(channels) * 4);
    for (int y = image.rows - 1; y >= 0; --y) {
        const unsigned char* row = image.ptr<unsigned char>(y);
        for (int x = 0; x < image.cols; ++x) {
            for (int c = 0; c < channels; ++c) {
                const unsigned char level = row[x * channels + (channels == 1 ? 0 : kRgb[c])];
                const float value = static_cast<float>(level) / 255.0f;
                std::uint32_t bits = 0;
                std::memcpy(&bits, &value, sizeof bits);
                PutLe32(file, bits);
            }
        }
    }
    out.swap(file);
    return true;
}

bool WriteRadiance(const cv::Mat& image, Bytes& out)
{
    if (!GreyOrColour(image))
        return false;
    const int channels = image.channels();
    const std::string header = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(image.rows) + " +X " +
                               std::to_string(image.cols) + "\n";
    Bytes file(header.begin(), header.end());
    file.reserve(header.size() + image.total() * 4);
    for (int y = 0; y < image.rows; ++y) {
        const unsigned char* row = image.ptr<unsigned char>(y);
        for (int x = 0; x < image.cols; ++x) {
            float rgb[3];
            for (int c = 0; c < 3; ++c)
                rgb[c] = static_cast<float>(row[x * channels + (channels == 1 ? 0 : kRgb[c])]) / 255.0f;
            const float largest = std::max(rgb[0], std::max(rgb[1], rgb[2]));
            if (largest < 1e-32f) {
                file.insert(file.end(), {0, 0, 0, 0});
                continue;
            }
            // largest = mantissa * 2^exponent, mantissa in [0.5, 1): the
            // shared exponent, and mantissas of 8 bits.
            int exponent = 0;
            const float scale = std::frexp(largest, &exponent) * 256.0f / largest;
            for (int c = 0; c < 3; ++c)
                file.push_back(static_cast<unsigned char>(rgb[c] * scale));
            file.push_back(static_cast<unsigned char>(exponent + 128));
        }
    }
    out.swap(file);
    return true;
}

}  // namespace picbase::codec
