/*
 * Checks that the clock in vyClock.h counts nanoseconds on steady_clock's own timeline, by its
 * reported rate, by its order over many reads and by bracketing it with direct steady_clock reads.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "vyClock.h"

namespace {

using std::chrono::nanoseconds;
using std::chrono::steady_clock;

std::int64_t SteadyNanos()
{
    return std::chrono::duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

TEST(Clock, FrequencyIsNanoseconds)
{
    EXPECT_EQ(vy::ClockFrequency(), 1'000'000'000);
}

TEST(Clock, TicksNeverGoBackwards)
{
    std::int64_t previous = vy::ClockTicks();
    for (int i = 0; i < 200'000; ++i) {
        const std::int64_t now = vy::ClockTicks();
        // Equal neighbours pass, because two reads can fall within one step of the clock.
        ASSERT_GE(now, previous) << "at read " << i;
        previous = now;
    }
}

TEST(Clock, TicksReadSteadyClockInNanoseconds)
{
    // A tick read between two steady_clock reads lies between them, which pins
    // both the unit and the origin.
    const std::int64_t before = SteadyNanos();
    const std::int64_t ticks = vy::ClockTicks();
    const std::int64_t after = SteadyNanos();
    EXPECT_LE(before, ticks);
    EXPECT_LE(ticks, after);
}

TEST(Clock, SleepMeasuresAtLeastItsLength)
{
    const std::int64_t start = vy::ClockTicks();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::int64_t elapsed = vy::ClockTicks() - start;

    // 20 ms is 20,000,000 ticks, which divided by 1,000,000,000 gives 0.020. sleep_for blocks for
    // at least the time asked, so the lower bound needs no tolerance.
    const double seconds = static_cast<double>(elapsed) / static_cast<double>(vy::ClockFrequency());
    EXPECT_GE(seconds, 0.020);
    EXPECT_LT(seconds, 2.0);  // generous: loaded machines and sanitizers
}

}  // namespace
