#pragma once

#include <cstddef>
#include <string>

#include "VyPlatformExport.h"

// Replacing a file as a whole. The new content goes into a new file beside
// the target (same folder, so same device) under a short hidden random name,
// and is renamed over the target only once it is completely written and
// flushed. So a failed write leaves the old file byte for byte, or no file
// where there was none, and no temporary file.
//
// The target is the end of its chain of symbolic links (at most 40, relative
// links taken against the link's own folder): the links stay, and the file
// they lead to gets the new content. A target that exists and is not a
// regular file (folder, pipe, device, socket) is refused before anything is
// opened, as is an existing file the caller may not write. A new file gets
// mode 0666 less the umask; a replaced file keeps its permission bits
// (0777). Paths are UTF-8 and reach the file system unchanged. Nothing here
// throws.

namespace vy {

// The streaming form: Begin, any number of Append, then Commit. An object
// destroyed (or begun again) without a successful Commit abandons the new
// file and leaves the target as it was.
class VYPLATFORM_API ReplacingFile {
public:
    ReplacingFile() noexcept;
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Makes the new file for `path`. False, with nothing made, for a null or
    // empty path, a missing folder, a target that is not a regular file, a
    // loop of links, or a folder where no file can be made.
    bool Begin(const char* path) noexcept;

    // Writes the bytes to the new file. False when nothing was begun or a
    // write failed; a failed write abandons the new file at once.
    bool Append(const void* data, std::size_t size) noexcept;

    // Flushes and closes the new file and renames it over the target. False
    // when any step failed; then the new file is gone and the target is as
    // it was. Nothing is left begun either way.
    bool Commit() noexcept;

    // Removes the new file; the target is left as it was.
    void Abandon() noexcept;

private:
    int folder_;  // the target's folder, held open for every step
    int file_;    // the new file
    std::string temporary_;  // the new file's name in the folder
    std::string target_;     // the target's name in the folder
};

// The one-call form: the whole content as the new file at `path`. True once
// it replaced (or made) the target.
VYPLATFORM_API bool ReplaceFile(const char* path, const void* data, std::size_t size) noexcept;

}  // namespace vy
