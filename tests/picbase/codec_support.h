#pragma once
// The pixels a CxImage holds, as an OpenCV matrix, for the tests that read
// picture files through Picbase.

#include "CxImage.h"

#include <opencv2/core.hpp>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

namespace codectest {

// A copy of the picture a CxImage holds (8-bit depths), row 0 on top; empty
// when it holds no picture or one of another depth.
inline cv::Mat ToMat(CxImage& image)
{
    const unsigned bpp = image.GetBpp();
    if (bpp != 8 && bpp != 24 && bpp != 32)
        return {};
    cv::Mat out(static_cast<int>(image.GetHeight()), static_cast<int>(image.GetWidth()), CV_8UC(bpp / 8));
    for (int y = 0; y < out.rows; ++y) {
        const unsigned char* row = image.GetBits(static_cast<unsigned>(y));
        if (row == nullptr)
            return {};
        std::memcpy(out.ptr(y), row, out.cols * out.elemSize());
    }
    return out;
}

// Runs body() in a child process in which files may grow to `bytes` bytes
// only (a write past that fails instead of raising SIGXFSZ), and returns the
// child's exit status: body()'s result, or -1 when the child did not exit.
template <class Body>
int ExitStatusWithFileLimit(rlim_t bytes, Body body)
{
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, bytes};
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(body());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

}  // namespace codectest
