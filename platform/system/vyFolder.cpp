#include "vyFolder.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace vy {
namespace {

namespace fs = std::filesystem;

// A name with an embedded NUL would reach the system truncated, naming
// another folder; such a name and the empty name never name a folder.
bool UsableName(const std::string& folder) noexcept
{
    return !folder.empty() && folder.find('\0') == std::string::npos;
}

// Reads the entries of a readable directory; false on any failure.
bool ReadFolder(const std::string& folder, std::vector<std::string>* names)
{
    if (!UsableName(folder))
        return false;
    const fs::path path(folder);
    std::error_code ec;
    if (!fs::is_directory(path, ec) || ec)
        return false;
    fs::directory_iterator it(path, ec);
    if (ec)
        return false;
    if (names == nullptr)
        return true;  // opening it was the probe
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            return false;
        std::error_code typeEc;
        // Follows symbolic links: a link to a regular file is listed, a
        // dangling one is not.
        if (it->is_regular_file(typeEc) && !typeEc)
            names->push_back(it->path().filename().string());
    }
    if (ec)
        return false;
    std::sort(names->begin(), names->end());  // char_traits<char> compares bytes as unsigned
    return true;
}

}  // namespace

bool IsReadableFolder(const std::string& folderUtf8) noexcept
{
    try {
        return ReadFolder(folderUtf8, nullptr);
    } catch (...) {
        return false;
    }
}

bool ListFolderFiles(const std::string& folderUtf8, std::vector<std::string>& fileNames) noexcept
{
    fileNames.clear();
    try {
        std::vector<std::string> names;
        if (!ReadFolder(folderUtf8, &names))
            return false;
        fileNames.swap(names);
        return true;
    } catch (...) {
        fileNames.clear();
        return false;
    }
}

}  // namespace vy
