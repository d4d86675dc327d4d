#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace harness {

// The monotonic clock: execution times, long-running warnings, run duration.
using MonotonicClock = std::chrono::steady_clock;
using MonotonicTime = MonotonicClock::time_point;

inline MonotonicTime monotonic_now() noexcept {
    return MonotonicClock::now();
}

// The wall clock in nanoseconds since the Unix epoch; none when the clock
// reads earlier than the epoch.
inline std::optional<std::uint64_t> wall_clock_nanoseconds() noexcept {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    if (ns < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(ns);
}

}  // namespace harness
