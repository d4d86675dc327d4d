#pragma once

#include <chrono>
#include <cstdint>

namespace harness {

// The monotonic clock: execution times, long-running warnings, run duration.
using MonotonicClock = std::chrono::steady_clock;
using MonotonicTime = MonotonicClock::time_point;

inline MonotonicTime monotonic_now() noexcept {
    return MonotonicClock::now();
}

// The wall clock in nanoseconds since the Unix epoch (0 before it).
inline std::uint64_t wall_clock_nanoseconds() noexcept {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    return ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
}

}  // namespace harness
