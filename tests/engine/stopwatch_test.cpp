// The engine's internal stopwatch.

#include "Stopwatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace {

// Elapsed reads what Stop stored, so it gives 0.0 for every unit index on a new watch and still
// does once Start has run.
TEST(Stopwatch, NothingElapsedBeforeFirstStop)
{
    veyra::Stopwatch watch;
    for (unsigned unit = 0; unit <= 5; ++unit)
        EXPECT_EQ(watch.Elapsed(unit), 0.0) << "unit " << unit;
    EXPECT_EQ(watch.Start(), 1);
    // A reading taken live from the clock would give at least 1 here in unit 1 instead of 0.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(watch.Elapsed(1), 0.0);
}

TEST(Stopwatch, StopWithoutStartIsFiniteAndNotNegative)
{
    veyra::Stopwatch watch;
    const double seconds = watch.Stop();
    EXPECT_TRUE(std::isfinite(seconds));
    EXPECT_GE(seconds, 0.0);
    EXPECT_EQ(watch.Elapsed(0), seconds);
}

TEST(Stopwatch, UnitsScaleTheSameStoredValue)
{
    veyra::Stopwatch watch;
    // Taken before Start, while the matching reading follows Stop, so the outer interval encloses
    // the measured one.
    const auto before = std::chrono::steady_clock::now();
    ASSERT_EQ(watch.Start(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    const double seconds = watch.Stop();
    const double outside =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();

    EXPECT_GE(seconds, 0.003);
    EXPECT_LE(seconds, outside + 1e-9);  // measured inside the outer interval
    EXPECT_EQ(watch.Elapsed(0), seconds);
    // Index 5 gives plain seconds, the same as index 0.
    EXPECT_EQ(watch.Elapsed(5), seconds);
    EXPECT_DOUBLE_EQ(watch.Elapsed(1), seconds * 1e3);
    EXPECT_DOUBLE_EQ(watch.Elapsed(2), seconds * 1e6);
    EXPECT_DOUBLE_EQ(watch.Elapsed(3), seconds * 1e9);
    EXPECT_DOUBLE_EQ(watch.Elapsed(4), seconds * 1e12);

    // The stored value does not move until the next Stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(watch.Elapsed(0), seconds);
    // Stop does not end the interval: this second call still measures from the first Start.
    const double later = watch.Stop();
    EXPECT_GE(later, seconds + 0.002);

    // Start begins a new interval.
    ASSERT_EQ(watch.Start(), 1);
    const double fresh = watch.Stop();
    EXPECT_GE(fresh, 0.0);
    // The later value spans both sleeps, at least 5 ms; this interval has none.
    EXPECT_LT(fresh, later);
}

}  // namespace
