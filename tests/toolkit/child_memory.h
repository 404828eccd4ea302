#pragma once
// Runs a piece of work in a child process and reports how far the child's
// address space grew meanwhile, for the tests that must show a call asks for
// no more memory than its input warrants.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace childtest {

// The growth of the address space (VmPeak over the VmSize at the start, in
// MB) while `work` runs in a child process, and what `work` returns. The
// address space counts every allocation, also one whose pages are never
// touched, and in the sanitizer tree as well: the sanitizer's own large
// reservations are made before the child starts.
struct ChildRun {
    long growthMb = -1;
    int result = -1;
};

inline long StatusKb(const char* field)
{
    char text[4096];
    const int fd = open("/proc/self/status", O_RDONLY);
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
        const long start = StatusKb("VmSize:");
        if (limitMb > 0 && start > 0) {
            const rlim_t bytes = static_cast<rlim_t>(start + limitMb * 1024) * 1024;
            const rlimit limit{bytes, bytes};
            setrlimit(RLIMIT_AS, &limit);
        }
        ChildRun run;
        run.result = work();
        const long peak = StatusKb("VmPeak:");
        run.growthMb = start < 0 || peak < 0 ? -1 : (peak - start) / 1024;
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

}  // namespace childtest
