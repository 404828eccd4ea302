#pragma once
// Work run in a child process and measured from outside the code under test:
// the growth of its address space and the bytes it read. And files with
// holes, so that a reader can be handed gigabytes that cost no disk.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace childtest {

// A field of /proc/self/status (in kB) or /proc/self/io (in bytes); -1 when
// it cannot be read.
inline long ProcField(const char* file, const char* field)
{
    char text[4096];
    const int fd = open(file, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0)
        return -1;
    text[got] = '\0';
    const char* at = std::strstr(text, field);
    return at == nullptr ? -1 : std::strtol(at + std::strlen(field), nullptr, 10);
}

// What `work` returned in the child, the growth of the address space while
// it ran (VmPeak over the VmSize at the start, in MB), and the bytes it read
// (in MB). The address space counts every allocation, also one whose pages
// are never touched, and in the sanitizer tree as well: the sanitizer's own
// large reservations are made before the child starts. It also counts files
// mapped into memory.
struct ChildRun {
    long growthMb = -1;
    long readMb = -1;
    int result = -1;
};

// With `limitMb` above 0 the child's address space may grow by that much
// only (RLIMIT_AS): an allocation past it fails at once, instead of taking
// the machine's memory and time, and a child that dies of it reports a
// result of -1.
template <class Work>
ChildRun RunInChild(Work work, long limitMb = 0)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        const long start = ProcField("/proc/self/status", "VmSize:");
        if (limitMb > 0 && start > 0) {
            const rlim_t bytes = static_cast<rlim_t>(start + limitMb * 1024) * 1024;
            const rlimit limit{bytes, bytes};
            setrlimit(RLIMIT_AS, &limit);
        }
        const long readBefore = ProcField("/proc/self/io", "rchar:");
        ChildRun run;
        run.result = work();
        const long readAfter = ProcField("/proc/self/io", "rchar:");
        const long peak = ProcField("/proc/self/status", "VmPeak:");
        run.growthMb = start < 0 || peak < 0 ? -1 : (peak - start) / 1024;
        run.readMb = readBefore < 0 || readAfter < 0 ? -1 : (readAfter - readBefore) >> 20;
        const ssize_t put = write(fds[1], &run, sizeof run);
        _exit(put == static_cast<ssize_t>(sizeof run) ? 0 : 1);
    }
    close(fds[1]);
    ChildRun run;
    if (child < 0 || read(fds[0], &run, sizeof run) != static_cast<ssize_t>(sizeof run))
        run = {};
    close(fds[0]);
    int status = 0;
    if (child > 0)
        waitpid(child, &status, 0);
    return run;
}

// A file of `size` bytes: `head` at its start, `tail` at `tailAt`, and a
// hole of zeros between.
struct SparseFile {
    std::vector<unsigned char> head;
    std::uint64_t size = 0;  // at least the end of the head and of the tail
    std::uint64_t tailAt = 0;
    std::vector<unsigned char> tail;
};

inline bool WriteSparse(const std::string& path, const SparseFile& file)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const auto put = [fd](const std::vector<unsigned char>& bytes, std::uint64_t at) {
        return bytes.empty() ||
               pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)) == static_cast<ssize_t>(bytes.size());
    };
    const bool ok = put(file.head, 0) && put(file.tail, file.tailAt) && ftruncate(fd, static_cast<off_t>(file.size)) == 0;
    return close(fd) == 0 && ok;
}

}  // namespace childtest
