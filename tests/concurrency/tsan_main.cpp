// main() of the test programs of the ThreadSanitizer tree. OpenCV's loops
// run on a std::thread pool for the whole run, so that the sanitizer sees
// every hand-over between the threads that run a loop's stripes.

#include "std_thread_backend.h"

#include <gtest/gtest.h>

#include <memory>

int main(int argc, char** argv)
{
    vytest::UseForOpenCv(std::make_shared<vytest::StdThreadBackend>());
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // The pool's workers end here rather than among the static destructors.
    vytest::UseForOpenCv(nullptr);
    return result;
}
