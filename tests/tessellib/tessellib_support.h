#pragma once
// Helpers shared by the second build's tests: a private folder whose files
// can be named by UTF-8 paths or by UTF-16 CStrings, and the exact
// comparison of two Mats. Picture views and pictures made from Mats come
// from the toolkit tests' picture_support.h.

#include "../toolkit/picture_support.h"

#include "CString.h"
#include "vyText.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace tessellibtest {

// A private folder, removed with everything in it.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vy_tessellib_XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // A narrow (UTF-8) path inside the folder.
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    // The same path as a CString built from UTF-16 units.
    CString Name(const std::u16string& name) const
    {
        std::u16string folder;
        EXPECT_TRUE(vy::Utf8ToUtf16(path_.string(), folder));
        return CString(folder + u"/" + name);
    }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Same size, type and values; two empty Mats of one type are equal.
inline bool Equal(const cv::Mat& a, const cv::Mat& b)
{
    return a.size() == b.size() && a.type() == b.type() && (a.empty() || cv::norm(a, b, cv::NORM_INF) == 0);
}

}  // namespace tessellibtest
