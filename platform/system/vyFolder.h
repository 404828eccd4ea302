#pragma once

#include <string>
#include <vector>

#include "VyPlatformExport.h"

// Folder probing and listing. Folder names are UTF-8 and reach the file
// system unchanged. Nothing here throws.

namespace vy {

// True when the folder exists as a directory (a symbolic link to one counts)
// and its entries can be read. An empty folder is readable.
VYPLATFORM_API bool IsReadableFolder(const std::string& folderUtf8) noexcept;

// The names (no folder part) of the regular files directly inside the folder,
// sorted by name in byte order; subfolders and other entries are skipped, a
// symbolic link to a regular file is listed. Returns false and leaves
// `fileNames` empty when the folder is not a readable directory or the
// listing fails part way; an existing empty folder gives true and no names.
VYPLATFORM_API bool ListFolderFiles(const std::string& folderUtf8, std::vector<std::string>& fileNames) noexcept;

}  // namespace vy
