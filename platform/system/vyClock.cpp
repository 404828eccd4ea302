/*
 * Reads steady_clock as nanosecond ticks with a fixed frequency; a tick difference divided by that
 * frequency gives seconds.
 */
#include "vyClock.h"

#include <chrono>

namespace vy {

std::int64_t ClockTicks() noexcept
{
    const auto sinceEpoch = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::int64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count());
}

std::int64_t ClockFrequency() noexcept
{
    return 1'000'000'000;
}

}  // namespace vy
