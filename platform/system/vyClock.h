#pragma once

#include <cstdint>

#include "VyPlatformExport.h"

namespace vy {

// Monotonic tick count of std::chrono::steady_clock, in nanoseconds.
VYPLATFORM_API std::int64_t ClockTicks() noexcept;

// Ticks per second of ClockTicks(): always 1'000'000'000.
VYPLATFORM_API std::int64_t ClockFrequency() noexcept;

}  // namespace vy
