#pragma once
// Writes that fail as users meet them, for the tests of every writer of the
// kit. Each case runs in a child process (so a file-size limit, a mount or a
// call that hangs stays there; an alarm ends a hang): a folder holds the old
// file, the failure is arranged, the writer runs, and the child checks that
// the old file is byte for byte what it was, that nothing else is left in
// the folder, and what the call reported.
//
// Full and read-only devices are small tmpfs mounts in the child's own mount
// namespace; where that is not permitted the kinds that need it are skipped.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

namespace writetest {

// What a writer's call reported.
enum class Outcome { Failed, Written, WrongCode };

// A call that writes one file. `folder` is where it writes and `path` the
// file it makes there (folder + "/" + file); writers that take a folder use
// the first, the others the second.
struct Writer {
    std::string name;
    std::string file;
    std::function<Outcome(const std::string& folder, const std::string& path)> write;
};

// Outcome of a call that returns 1 on success and sets an error code.
inline Outcome Reported(int result, int code, int expectedCode)
{
    if (result == 1)
        return Outcome::Written;
    return code == expectedCode ? Outcome::Failed : Outcome::WrongCode;
}

inline Outcome Reported(bool written) { return written ? Outcome::Written : Outcome::Failed; }

enum class Kind {
    SizeLimit,       // files may grow to a few bytes only (an old file and a new one)
    FullDevice,      // a full tmpfs
    MissingFolder,   // the folder does not exist
    ReadOnlyFolder,  // a tmpfs mounted read-only
    Pipe,            // a named pipe nobody reads: refused at once
    LinkToFile,      // succeeds through a relative link: link kept, its file replaced
    LinkSizeLimit,   // fails through a link: link and file as they were
    Replace,         // succeeds: permission bits of the old file kept, a new file 0666 & ~umask
};

inline const Kind kKinds[] = {Kind::SizeLimit, Kind::FullDevice,   Kind::MissingFolder, Kind::ReadOnlyFolder,
                              Kind::Pipe,      Kind::LinkToFile,   Kind::LinkSizeLimit, Kind::Replace};

inline std::string KindName(Kind kind)
{
    switch (kind) {
    case Kind::SizeLimit: return "SizeLimit";
    case Kind::FullDevice: return "FullDevice";
    case Kind::MissingFolder: return "MissingFolder";
    case Kind::ReadOnlyFolder: return "ReadOnlyFolder";
    case Kind::Pipe: return "Pipe";
    case Kind::LinkToFile: return "LinkToFile";
    case Kind::LinkSizeLimit: return "LinkSizeLimit";
    case Kind::Replace: return "Replace";
    }
    return "?";
}

inline void PrintTo(Kind kind, std::ostream* os) { *os << KindName(kind); }

inline std::string ParamName(const testing::TestParamInfo<Kind>& info) { return KindName(info.param); }

inline const std::string kOldContent = std::string("the old file, kept byte for byte\n\0\x01\xFF", 37);
constexpr mode_t kOldMode = 0604;
constexpr mode_t kUmask = 027;
constexpr rlim_t kSizeLimit = 24;  // below every writer's output
constexpr unsigned kAlarmSeconds = 10;

inline std::string ReadFile(const std::string& path, bool& ok)
{
    std::ifstream in(path, std::ios::binary);
    ok = static_cast<bool>(in);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    return static_cast<bool>(out);
}

// Every entry under the folder (hidden ones included, links not followed),
// with its kind, sorted.
inline std::vector<std::string> Entries(const std::string& folder)
{
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::file_status s = it->symlink_status();
        const char* type = fs::is_symlink(s) ? "link" : fs::is_directory(s) ? "folder" : fs::is_fifo(s) ? "pipe"
                           : fs::is_regular_file(s)                         ? "file"
                                                                            : "other";
        names.push_back(fs::relative(it->path(), folder, ec).string() + " (" + type + ")");
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A private folder, removed with everything in it.
class Scratch {
public:
    Scratch()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vy-writes-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr)
            path_ = pattern;
    }
    ~Scratch()
    {
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// A character device (the "full" device, 1:7) made in the folder, so that a
// test that names a device never names one of the system's own: a writer
// that wrongly replaced it would replace this one. Empty when making a
// device is not permitted here.
inline std::string MakeDevice(const std::string& folder, const std::string& name = "device")
{
    const std::string path = folder + "/" + name;
    return ::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, 7)) == 0 ? path : std::string();
}

// Runs body() in a child, which is killed by an alarm after `seconds`; the
// child's exit status, or -1 - signal when it did not exit.
template <class Body>
int InChild(Body body, unsigned seconds = kAlarmSeconds)
{
    const pid_t child = ::fork();
    if (child < 0)
        return -1000;
    if (child == 0) {
        ::alarm(seconds);
        ::_exit(body());
    }
    int status = 0;
    pid_t waited;
    do
        waited = ::waitpid(child, &status, 0);
    while (waited < 0 && errno == EINTR);
    if (waited != child)
        return -1000;
    if (WIFSIGNALED(status))
        return -WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1000;
}

// In a child: files may grow to `bytes` only, and a write past that fails
// instead of raising SIGXFSZ.
inline bool LimitFileSize(rlim_t bytes)
{
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, bytes};
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

inline bool WriteProcFile(const char* path, const char* text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const ssize_t length = static_cast<ssize_t>(std::strlen(text));
    const bool ok = ::write(fd, text, static_cast<std::size_t>(length)) == length;
    ::close(fd);
    return ok;
}

// In a child: a private mount namespace (as root, or through a user
// namespace mapping the caller to root), with a small tmpfs at `folder`.
// Only system calls: it also runs in a plain fork of a process that may have
// other threads.
inline bool MountTmpfs(const char* folder)
{
    const unsigned uid = ::geteuid();
    const unsigned gid = ::getegid();
    if (::unshare(CLONE_NEWNS) != 0) {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return false;
        char uidMap[32];
        char gidMap[32];
        std::snprintf(uidMap, sizeof uidMap, "0 %u 1", uid);
        std::snprintf(gidMap, sizeof gidMap, "0 %u 1", gid);
        WriteProcFile("/proc/self/setgroups", "deny");
        if (!WriteProcFile("/proc/self/uid_map", uidMap) || !WriteProcFile("/proc/self/gid_map", gidMap))
            return false;
    }
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("tmpfs", folder, "tmpfs", 0, "size=64k,mode=0777") == 0;
}

// Empty when the kind can be arranged here; otherwise why not.
inline std::string Unavailable(Kind kind)
{
    if (kind != Kind::FullDevice && kind != Kind::ReadOnlyFolder)
        return "";
    Scratch scratch;
    if (scratch.Path().empty())
        return "no temporary folder";
    const char* folder = scratch.Path().c_str();
    if (InChild([folder] { return MountTmpfs(folder) ? 0 : 1; }) == 0)
        return "";
    return "a tmpfs in a private mount namespace is not permitted here (needs root or user namespaces)";
}

// Bits of the child's report.
enum : int {
    kBadOutcome = 1,     // success where failure was due, or the other way round
    kBadCode = 2,        // failed with another error code
    kOldChanged = 4,     // the old file is not byte for byte what it was
    kEntries = 8,        // a stray (temporary) file, or an entry gone or changed in kind
    kLinkChanged = 16,   // the link is gone or points elsewhere
    kBadMode = 32,       // permission bits not kept, or a new file not 0666 & ~umask
    kBadContent = 64,    // the replaced file does not hold what a plain save writes
    kNoSetup = 100,      // the child could not arrange the case
    kNotRun = -2000,     // not run in this process (see CaseInNewProcess)
};

inline std::string Explain(int status)
{
    if (status == -SIGALRM)
        return "the call hung (ended by the alarm)";
    if (status < 0)
        return "the child died (signal " + std::to_string(-status) + ")";
    if (status == kNoSetup)
        return "the case could not be arranged";
    std::string text;
    const std::pair<int, const char*> bits[] = {
        {kBadOutcome, "wrong success or failure"}, {kBadCode, "wrong error code"},
        {kOldChanged, "old file changed or gone"}, {kEntries, "folder entries changed (stray or lost file)"},
        {kLinkChanged, "link changed"},            {kBadMode, "permission bits wrong"},
        {kBadContent, "new content wrong"},
    };
    for (const auto& [bit, what] : bits)
        if (status & bit)
            text += std::string(text.empty() ? "" : "; ") + what;
    return text;
}

// The child's part of one case: 0 when everything held.
inline int RunCase(const Writer& writer, Kind kind, const std::string& base)
{
    ::umask(kUmask);
    const std::string work = base + "/work";
    const std::string fresh = base + "/fresh";
    const std::string reference = base + "/reference";
    if (::mkdir(work.c_str(), 0777) != 0 || ::mkdir(fresh.c_str(), 0777) != 0 ||
        ::mkdir(reference.c_str(), 0777) != 0)
        return kNoSetup;
    const bool succeeds = kind == Kind::LinkToFile || kind == Kind::Replace;
    const bool linked = kind == Kind::LinkToFile || kind == Kind::LinkSizeLimit;
    int report = 0;

    // What a plain save into an empty folder writes, with its mode.
    std::string expected;
    if (succeeds) {
        if (writer.write(reference, reference + "/" + writer.file) != Outcome::Written)
            return kNoSetup;
        bool read = false;
        expected = ReadFile(reference + "/" + writer.file, read);
        struct stat st {};
        if (!read || ::stat((reference + "/" + writer.file).c_str(), &st) != 0)
            return kNoSetup;
        if ((st.st_mode & 07777) != (0666 & ~kUmask))
            report |= kBadMode;
    }

    if ((kind == Kind::FullDevice || kind == Kind::ReadOnlyFolder) && !MountTmpfs(work.c_str()))
        return kNoSetup;
    std::string folder = work;
    const std::string linkText = "real/" + writer.file;
    std::string oldPath = work + "/" + writer.file;
    switch (kind) {
    case Kind::MissingFolder:
        folder = work + "/missing";
        oldPath.clear();
        break;
    case Kind::Pipe:
        if (::mkfifo(oldPath.c_str(), 0666) != 0)
            return kNoSetup;
        oldPath.clear();
        break;
    case Kind::LinkToFile:
    case Kind::LinkSizeLimit:
        if (::mkdir((work + "/real").c_str(), 0777) != 0 || ::symlink(linkText.c_str(), oldPath.c_str()) != 0)
            return kNoSetup;
        oldPath = work + "/" + linkText;
        break;
    default: break;
    }
    if (!oldPath.empty() && (!WriteFile(oldPath, kOldContent) || ::chmod(oldPath.c_str(), kOldMode) != 0))
        return kNoSetup;

    switch (kind) {
    case Kind::SizeLimit:
    case Kind::LinkSizeLimit:
        if (!LimitFileSize(kSizeLimit))
            return kNoSetup;
        break;
    case Kind::FullDevice: {
        const int fd = ::open((work + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0)
            return kNoSetup;
        const std::string block(4096, 'f');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        ::close(fd);
        break;
    }
    case Kind::ReadOnlyFolder:
        if (::mount("tmpfs", work.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k") != 0)
            return kNoSetup;
        break;
    default: break;
    }

    const std::vector<std::string> before = Entries(work);
    const Outcome outcome = writer.write(folder, folder + "/" + writer.file);
    if (outcome == Outcome::WrongCode)
        report |= kBadCode;
    else if ((outcome == Outcome::Written) != succeeds)
        report |= kBadOutcome;
    if (Entries(work) != before)
        report |= kEntries;

    if (linked) {
        char text[4096] = {};
        const ssize_t length = ::readlink((work + "/" + writer.file).c_str(), text, sizeof text - 1);
        if (length < 0 || std::string(text, static_cast<std::size_t>(length)) != linkText)
            report |= kLinkChanged;
    }
    if (!oldPath.empty()) {
        bool read = false;
        const std::string now = ReadFile(oldPath, read);
        struct stat st {};
        if (!read || ::stat(oldPath.c_str(), &st) != 0)
            report |= kOldChanged;
        else if ((st.st_mode & 07777) != kOldMode)
            report |= kBadMode;
        if (read && now != (succeeds ? expected : kOldContent))
            report |= succeeds ? kBadContent : kOldChanged;
    }
    // Under a size limit a new file is not left behind either.
    if (kind == Kind::SizeLimit) {
        if (writer.write(fresh, fresh + "/" + writer.file) == Outcome::Written)
            report |= kBadOutcome;
        if (!Entries(fresh).empty())
            report |= kEntries;
    }
    return report;
}

// Runs one case in a new process: the test program started again for this
// test alone (GoogleTest's "threadsafe" death-test style), which builds the
// test's objects afresh and runs the case on its own thread. A plain fork
// would copy a process whose other threads (OpenCV's workers) may hold a lock
// of the allocator, and the child could wait for it for ever. The child
// removes its folder itself. The child's exit status as InChild gives it, or
// kNotRun in such a child for the cases before the one it runs.
inline int CaseInNewProcess(const Writer& writer, Kind kind)
{
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    int status = -1000;
    bool ran = false;
    Scratch scratch;
    const std::string base = scratch.Path();
    EXPECT_EXIT(
        {
            ::alarm(kAlarmSeconds);
            const int report = base.empty() ? kNoSetup : RunCase(writer, kind, base);
            ::umount2((base + "/work").c_str(), MNT_DETACH);
            std::error_code ec;
            std::filesystem::remove_all(base, ec);
            ::_exit(report);
        },
        [&](int waitStatus) {
            ran = true;
            status = WIFSIGNALED(waitStatus) ? -WTERMSIG(waitStatus)
                     : WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus)
                                             : -1000;
            return true;
        },
        "");
    GTEST_FLAG_SET(death_test_style, style);
    return ran ? status : kNotRun;
}

// Runs every writer for the kind, each in a process of its own, and reports
// what did not hold; skips the test when the kind cannot be arranged here.
inline void ExpectKeepsOldFile(const std::vector<Writer>& writers, Kind kind)
{
    const std::string why = Unavailable(kind);
    if (!why.empty())
        GTEST_SKIP() << why;
    for (const Writer& writer : writers) {
        const int status = CaseInNewProcess(writer, kind);
        if (status != 0 && status != kNotRun)
            ADD_FAILURE() << writer.name << ": " << Explain(status);
    }
}

}  // namespace writetest
