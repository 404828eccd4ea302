// The toolkit's microsecond stopwatch.

#include "qDraw.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using std::chrono::steady_clock;

long long MicrosecondsBetween(steady_clock::time_point a, steady_clock::time_point b)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(b - a).count();
}

// Runs in a child process that re-executes this program for this test alone,
// so no other test can have started the library's stopwatch before it.
[[noreturn]] void StopWithoutStarting()
{
    const int value = qStopClock(0);
    std::fprintf(stderr, "stopped before any start: %d\n", value);
    std::exit(value == 0 ? 0 : 1);
}

TEST(ClockInFreshProcessDeathTest, StopBeforeAnyStartGivesZero)
{
    const std::string savedStyle = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // re-execute rather than fork this process
    EXPECT_EXIT(StopWithoutStarting(), ::testing::ExitedWithCode(0), "stopped before any start: 0\n");
    GTEST_FLAG_SET(death_test_style, savedStyle);
}

TEST(Clock, MeasuresASleepInWholeMicroseconds)
{
    const auto before = steady_clock::now();
    qStartClock();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const int first = qStopClock(0);
    qTrueTimingResolution();  // changes nothing
    const int second = qStopClock(-12345);  // the argument is ignored; the stopwatch keeps running
    const auto after = steady_clock::now();

    EXPECT_GE(first, 50000);
    EXPECT_LE(first, second);
    EXPECT_LE(second, MicrosecondsBetween(before, after));  // both read the same monotonic clock
    EXPECT_LT(second, 5'000'000);                           // loose: loaded machines and sanitizers
}

TEST(Clock, ASecondStartRestarts)
{
    qStartClock();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const auto before = steady_clock::now();
    qStartClock();
    const int elapsed = qStopClock(0);
    const auto after = steady_clock::now();
    EXPECT_GE(elapsed, 0);
    EXPECT_LE(elapsed, MicrosecondsBetween(before, after));
}

TEST(Clock, TicksConvertToWholeMicrosecondsWithoutOverflow)
{
    constexpr std::int64_t kNs = 1'000'000'000;  // the platform clock's frequency
    constexpr std::int64_t kMax64 = INT64_MAX;
    struct Case {
        std::int64_t ticks, frequency;
        int micro;
    };
    const Case cases[] = {
        {0, kNs, 0},
        {999, kNs, 0},                          // truncated
        {1000, kNs, 1},
        {1999, kNs, 1},
        {20'000'001'000, kNs, 20'000'001},      // 20.000001 s: still exact past 16.7 s
        {2'147'483'646'999, kNs, 2'147'483'646},
        {2'147'483'647'000, kNs, INT_MAX},      // 2147.483647 s
        {3'000'000'000'000, kNs, INT_MAX},      // 3000 s saturates
        {kMax64, kNs, INT_MAX},
        {1, 3, 333'333},                        // other frequencies
        {3'579'545, 3'579'545, 1'000'000},
        {kMax64 - 1, kMax64, 999'999},          // ticks x 10^6 beyond 64 bits
        {kMax64, kMax64, 1'000'000},
        {-5, kNs, 0},                           // no negative times
        {5, 0, 0},                              // no counter: no division by zero
        {5, -1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tessel::TicksToMicroseconds(c.ticks, c.frequency), c.micro)
            << c.ticks << " ticks at " << c.frequency << " per second";
}

}  // namespace
