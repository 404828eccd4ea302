#pragma once
// ImageMagick as the independent maker and decoder of picture files in the
// tests, with a private folder and whole-file helpers. ImageMagick is
// installed by test.sh.

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace magick {

using Bytes = std::vector<unsigned char>;

// A private folder, removed with everything in it.
class Folder {
public:
    Folder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vy-files-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr)
            path_ = pattern;
    }
    ~Folder()
    {
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline Bytes ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// Runs `convert <source> <options> <target>`; true when it succeeded.
inline bool Convert(const std::string& source, const std::string& options, const std::string& target)
{
    const std::string command = "convert " + Quoted(source) + " " + options + " " + Quoted(target) + " 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

// The first picture of a file as ImageMagick decodes it, as 8-bit B, G, R, A;
// empty when it cannot. `readOptions` come right after the file (for example
// "-set colorspace sRGB" to take a linear file's values as they are stored).
inline cv::Mat Decode(const std::string& path, const std::string& readOptions = "")
{
    const std::string command =
        "convert " + Quoted(path + "[0]") + " " + readOptions + " -print '%w %h\\n' -depth 8 rgba:- 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return {};
    Bytes out;
    unsigned char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.insert(out.end(), buffer, buffer + got);
    if (pclose(pipe) != 0)
        return {};
    // "width height\n", then the samples.
    const auto end = std::find(out.begin(), out.end(), '\n');
    if (end == out.end())
        return {};
    const std::string head(out.begin(), end);
    const std::size_t used = head.size() + 1;
    int width = 0, height = 0;
    if (std::sscanf(head.c_str(), "%d %d", &width, &height) != 2 || width <= 0 || height <= 0)
        return {};
    if (out.size() != used + static_cast<std::size_t>(width) * height * 4)
        return {};
    cv::Mat bgra;
    cv::cvtColor(cv::Mat(height, width, CV_8UC4, out.data() + used), bgra, cv::COLOR_RGBA2BGRA);
    return bgra;
}

// The first `channels` channels of a B, G, R, A picture: 1 takes the red
// channel (ImageMagick gives grey as equal channels), 3 drops the alpha.
inline cv::Mat Channels(const cv::Mat& bgra, int channels)
{
    if (bgra.empty() || channels == 4)
        return bgra;
    cv::Mat out;
    if (channels == 3) {
        cv::cvtColor(bgra, out, cv::COLOR_BGRA2BGR);
    } else {
        cv::extractChannel(bgra, out, 2);
    }
    return out;
}

// ------------------------------------------------------ building files by hand

inline void PutLe16(Bytes& out, unsigned v)
{
    out.push_back(static_cast<unsigned char>(v & 0xFF));
    out.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}

inline void PutLe32(Bytes& out, std::uint32_t v)
{
    PutLe16(out, v & 0xFFFF);
    PutLe16(out, v >> 16);
}

inline void PutBe32(Bytes& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>((v >> shift) & 0xFF));
}

// The CRC-32 of PNG chunks (and zip), bit by bit.
inline std::uint32_t Crc32(const unsigned char* data, std::size_t size)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

}  // namespace magick
