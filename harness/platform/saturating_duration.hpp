#pragma once

// Duration conversions that cannot overflow. Time limits come from the
// environment and may be as large as the millisecond type holds; converting
// them to nanoseconds by multiplication would overflow, so the conversion
// clamps to the nanosecond range instead. A clamped limit (about 292 years)
// is never reached by a real execution time.

#include <chrono>

namespace harness {

constexpr std::chrono::nanoseconds saturating_nanoseconds(std::chrono::milliseconds ms) noexcept {
    using std::chrono::nanoseconds;
    constexpr auto per_ms =
        std::chrono::duration_cast<nanoseconds>(std::chrono::milliseconds{1}).count();
    if (ms.count() > nanoseconds::max().count() / per_ms)
        return nanoseconds::max();
    if (ms.count() < nanoseconds::min().count() / per_ms)
        return nanoseconds::min();
    return nanoseconds{ms.count() * per_ms};
}

}  // namespace harness
