#pragma once
// The engine's internal stopwatch over the platform's monotonic tick counter.

#include "vyClock.h"

#include <cstdint>

namespace veyra {

class Stopwatch {
public:
    Stopwatch() noexcept
        : frequency_(vy::ClockFrequency()), start_(vy::ClockTicks())
    {
        available_ = frequency_ > 0 ? 1 : 0;
    }
    virtual ~Stopwatch() = default;

    // Takes the start count. Returns 1, or 0 when no counter is available.
    int Start() noexcept
    {
        if (!available_)
            return 0;
        start_ = vy::ClockTicks();
        return 1;
    }

    // Elapsed seconds since Start (or construction), kept for Elapsed.
    double Stop() noexcept
    {
        if (!available_)
            return 0.0;
        const std::int64_t difference = vy::ClockTicks() - start_;
        elapsed_ = static_cast<double>(difference) / static_cast<double>(frequency_);
        return elapsed_;
    }

    // The last stopped time in ms (unit 1), us (2), ns (3), ps (4), else s.
    double Elapsed(unsigned unit) const noexcept
    {
        switch (unit) {
        case 1: return elapsed_ * 1e3;
        case 2: return elapsed_ * 1e6;
        case 3: return elapsed_ * 1e9;
        case 4: return elapsed_ * 1e12;
        default: return elapsed_;
        }
    }

private:
    double elapsed_ = 0.0;
    int available_ = 0;
    std::int64_t frequency_ = 0;
    std::int64_t start_ = 0;
};

}  // namespace veyra
