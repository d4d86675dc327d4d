#pragma once

// The lock of one thread's staging (ThreadOutput). Owned by the staging it
// guards. Its owning thread takes it around every piece it stages once its
// state is listed, so for a thread that prints a line in several pieces it
// is taken several times a line; anyone else takes it only on the paths of a
// process that is ending (and then with a bounded wait). Such a lock is
// nearly never contended: one atomic exchange takes it and a release store
// gives it back, inline, where a mutex costs two atomic read-modify-writes
// and two calls into the C library. A thread that finds it taken waits by
// sleeping, since whoever holds it is writing to a descriptor.

#include <time.h>

#include <atomic>

#include "harness/platform/annotated_mutex.hpp"
#include "harness/platform/thread_annotations.hpp"

namespace harness {

class HARNESS_CAPABILITY("mutex") StagingLock {
  public:
    constexpr StagingLock() noexcept = default;
    StagingLock(const StagingLock&) = delete;
    StagingLock& operator=(const StagingLock&) = delete;

    void lock() noexcept HARNESS_ACQUIRE() {
        while (taken_.exchange(true, std::memory_order_acquire))
            pause();
    }
    void unlock() noexcept HARNESS_RELEASE() { taken_.store(false, std::memory_order_release); }

    // As Mutex::lock_within_bounds: for about 50 ms at most, using only
    // async-signal-safe calls; the analysis learns nothing from it, and a
    // caller that goes on as the holder says so with assume_held().
    bool lock_within_bounds() noexcept {
        return try_within_bounds(
            [this] { return !taken_.exchange(true, std::memory_order_acquire); });
    }

    void assume_held() const noexcept HARNESS_ASSERT_CAPABILITY(this) {}

  private:
    static void pause() noexcept {
        const timespec pause{0, 50'000};
        ::nanosleep(&pause, nullptr);
    }

    std::atomic<bool> taken_{false};
};

static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace harness
