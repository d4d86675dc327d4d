#pragma once

// A mutex that clang's thread-safety analysis can follow, and the guard that
// holds it for a scope. std::mutex carries no annotations of its own.

#include <pthread.h>
#include <time.h>

#include <mutex>
#include <type_traits>

#include "harness/platform/thread_annotations.hpp"

namespace harness {

// The bounded wait of the paths of an ending process: tries `try_once` for
// about 50 ms at most, since the holder may be the very thread a fatal
// signal interrupted. Only async-signal-safe calls, if `try_once` is one.
template <typename TryOnce>
bool try_within_bounds(TryOnce try_once) noexcept {
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (try_once())
            return true;
        const timespec pause{0, 1'000'000};
        ::nanosleep(&pause, nullptr);
    }
    return false;
}

class HARNESS_CAPABILITY("mutex") Mutex {
  public:
    constexpr Mutex() noexcept = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() HARNESS_ACQUIRE() { mutex_.lock(); }
    void unlock() HARNESS_RELEASE() { mutex_.unlock(); }
    bool try_lock() HARNESS_TRY_ACQUIRE(true) { return mutex_.try_lock(); }

    // The two ways to take a lock against the lock order, or on a path that
    // keeps it for good or goes on without it; neither waits for good, so
    // neither can deadlock. The analysis learns nothing from them: a caller
    // that goes on as the lock's holder says so with assume_held().
    //
    // Once, without waiting.
    bool try_lock_against_order() noexcept { return mutex_.try_lock(); }
    // For about 50 ms at most, since the holder may be the very thread a
    // fatal signal interrupted. Only async-signal-safe calls (try_lock is one
    // atomic operation in practice).
    bool lock_within_bounds() noexcept {
        return try_within_bounds([this] { return mutex_.try_lock(); });
    }

    // From here on the analysis treats the lock as held (and checks no lock
    // order for it); nothing happens at run time.
    void assume_held() const noexcept HARNESS_ASSERT_CAPABILITY(this) {}

    // In a forked child: a fresh lock, whichever thread of the parent held
    // it at the fork. Through the C library, which also tells a thread
    // sanitizer that the lock is new.
    void reset_in_forked_child() noexcept {
        (void)::pthread_mutex_init(mutex_.native_handle(), nullptr);
    }

  private:
    std::mutex mutex_;
};

// Locks that the process never destroys (threads may still print while it
// exits) are plain objects of static storage; that is safe only because
// their destructor does nothing.
static_assert(std::is_trivially_destructible_v<Mutex>);

// Holds a Mutex from its construction to its destruction.
class HARNESS_SCOPED_CAPABILITY MutexLock {
  public:
    explicit MutexLock(Mutex& mutex) HARNESS_ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;
    ~MutexLock() HARNESS_RELEASE() { mutex_.unlock(); }

  private:
    Mutex& mutex_;
};

}  // namespace harness
