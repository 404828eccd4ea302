#include "vyFile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <utility>

namespace vy {
namespace {

// Links followed from the given path to the file it names, as the kernel's
// own limit.
constexpr int kMaxLinkHops = 40;
// Tries at a free temporary name before giving up.
constexpr int kNameTries = 100;

class Descriptor {
public:
    Descriptor() noexcept = default;
    explicit Descriptor(int fd) noexcept : fd_(fd) {}
    ~Descriptor() { Reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        if (this != &other) {
            Reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }

    int Get() const noexcept { return fd_; }
    int Release() noexcept { return std::exchange(fd_, -1); }
    void Reset() noexcept
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// Opens the folder part of `path` (taken against `at` when relative) and
// gives the last part as `name`. A path ending in '/' names no file.
bool OpenFolderOf(int at, const std::string& path, Descriptor& folder, std::string& name)
{
    const std::size_t slash = path.rfind('/');
    std::string folderPart;
    if (slash == std::string::npos) {
        folderPart = ".";
        name = path;
    } else {
        folderPart = slash == 0 ? std::string("/") : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
    if (name.empty())
        return false;
    // O_PATH neither reads the folder nor blocks; a non-folder fails.
    const int fd = ::openat(at, folderPart.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    folder = Descriptor(fd);
    return true;
}

// The text of the link `name` in `folder`.
bool ReadLink(int folder, const std::string& name, std::string& text)
{
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t length = ::readlinkat(folder, name.c_str(), buffer.data(), buffer.size());
        if (length < 0)
            return false;
        if (static_cast<std::size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(length));
            text = std::move(buffer);
            return !text.empty();
        }
        if (buffer.size() >= (std::size_t{1} << 16))
            return false;
        buffer.resize(buffer.size() * 2);
    }
}

// Follows the chain of links from `path` to the file at its end: its folder,
// its name there, and whether it exists (with its status when it does).
bool ResolveTarget(const std::string& path, Descriptor& folder, std::string& name, bool& exists,
                   struct stat& status)
{
    if (!OpenFolderOf(AT_FDCWD, path, folder, name))
        return false;
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        if (::fstatat(folder.Get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            exists = false;
            return errno == ENOENT;  // a new file; any other failure refuses
        }
        if (!S_ISLNK(status.st_mode)) {
            exists = true;
            return true;
        }
        std::string text;
        if (!ReadLink(folder.Get(), name, text))
            return false;
        Descriptor next;
        std::string nextName;
        // openat ignores the folder for an absolute link.
        if (!OpenFolderOf(folder.Get(), text, next, nextName))
            return false;
        folder = std::move(next);
        name = std::move(nextName);
    }
    return false;  // a loop, or a chain too long
}

// A short hidden name: ".vy" and eight letters or digits.
std::string TemporaryName()
{
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::atomic<std::uint64_t> counter{0};
    unsigned char random[8] = {};
    if (::getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        // No entropy yet: the clock, the process and a counter; the exclusive
        // create still guards against a clash.
        std::uint64_t mix = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        mix ^= static_cast<std::uint64_t>(::getpid()) << 32;
        mix += counter.fetch_add(1, std::memory_order_relaxed) * 0x9E3779B97F4A7C15ull;
        for (unsigned char& byte : random) {
            mix ^= mix >> 29;
            mix *= 0xBF58476D1CE4E5B9ull;
            byte = static_cast<unsigned char>(mix >> 56);
        }
    }
    std::string name = ".vy";
    for (const unsigned char byte : random)
        name += kAlphabet[byte % (sizeof kAlphabet - 1)];
    return name;
}

}  // namespace

ReplacingFile::ReplacingFile() noexcept : folder_(-1), file_(-1) {}

ReplacingFile::~ReplacingFile() { Abandon(); }

bool ReplacingFile::Begin(const char* path) noexcept
{
    Abandon();
    if (path == nullptr || *path == '\0')
        return false;
    try {
        Descriptor folder;
        std::string target;
        bool exists = false;
        struct stat status {};
        if (!ResolveTarget(path, folder, target, exists, status))
            return false;
        if (exists && (!S_ISREG(status.st_mode) || ::faccessat(folder.Get(), target.c_str(), W_OK, AT_EACCESS) != 0))
            return false;  // never opened: a pipe or device could block or be changed
        for (int attempt = 0; attempt < kNameTries; ++attempt) {
            std::string name = TemporaryName();
            const int fd = ::openat(folder.Get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0) {
                if (errno == EEXIST || errno == EINTR)
                    continue;
                return false;
            }
            folder_ = folder.Release();
            file_ = fd;
            temporary_ = std::move(name);
            target_ = std::move(target);
            if (exists && ::fchmod(file_, status.st_mode & 0777) != 0) {
                Abandon();
                return false;
            }
            return true;
        }
        return false;
    } catch (...) {
        Abandon();
        return false;
    }
}

bool ReplacingFile::Append(const void* data, std::size_t size) noexcept
{
    if (file_ < 0 || (data == nullptr && size > 0))
        return false;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(file_, p, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            Abandon();
            return false;
        }
        p += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool ReplacingFile::Commit() noexcept
{
    if (file_ < 0)
        return false;
    int synced;
    do
        synced = ::fsync(file_);
    while (synced != 0 && errno == EINTR);
    const int closed = ::close(std::exchange(file_, -1));
    if (synced != 0 || closed != 0 ||
        ::renameat(folder_, temporary_.c_str(), folder_, target_.c_str()) != 0) {
        Abandon();
        return false;
    }
    temporary_.clear();
    Abandon();  // only closes the folder now
    return true;
}

void ReplacingFile::Abandon() noexcept
{
    if (file_ >= 0)
        ::close(std::exchange(file_, -1));
    if (folder_ >= 0) {
        if (!temporary_.empty())
            ::unlinkat(folder_, temporary_.c_str(), 0);
        ::close(std::exchange(folder_, -1));
    }
    temporary_.clear();
    target_.clear();
}

bool ReplaceFile(const char* path, const void* data, std::size_t size) noexcept
{
    ReplacingFile file;
    return file.Begin(path) && file.Append(data, size) && file.Commit();
}

}  // namespace vy
