#pragma once

// The lock of one thread's staging (ThreadOutput). Owned by the staging it
// guards. Its owning thread takes it around every piece it stages once its
// state is listed, so for a thread that prints a line in several pieces it
// is taken several times a line; another thread takes it only on the paths
// of a process that is ending (and then with a bounded wait).
//
// So the owner's side is made as cheap as a lock can be: while no other
// thread has ever taken a staging lock, the owner only marks itself inside
// (a plain store and a load, no atomic read-modify-write), and the first
// other taker pays for the order instead, with one barrier on every thread
// of the process (process_barrier.hpp). Why that excludes both at once:
// the other taker announces itself, then the barrier runs on the owner's
// thread at some point. If the owner looked for an announcement after that
// point, it saw it and takes the lock the ordinary way (one atomic
// exchange, `taken_`), which the other taker takes too. If it looked
// before, its mark was stored before that point too, so the other taker,
// which reads the mark after the barrier, sees it and waits until the
// owner leaves. Once announced, the owners take `taken_` for good. Where
// the process can issue no barrier (and in builds with a thread
// sanitizer, which cannot see its order), owners always take `taken_`.
//
// A thread that finds the lock taken waits by sleeping, since whoever
// holds it is writing to a descriptor.

#include <time.h>

#include <atomic>

#include "harness/platform/annotated_mutex.hpp"
#include "harness/platform/process_barrier.hpp"
#include "harness/platform/thread_annotations.hpp"

namespace harness {

class HARNESS_CAPABILITY("mutex") StagingLock {
  public:
    constexpr StagingLock() noexcept = default;
    StagingLock(const StagingLock&) = delete;
    StagingLock& operator=(const StagingLock&) = delete;

    // Lets owners take their locks by a mark alone from now on, where the
    // process can issue a barrier, unless another thread has taken a
    // staging lock already. Called once, when the routing is set up.
    static void allow_marking_owners() noexcept {
        if (!process_barrier_available())
            return;
        int expected = kOwnersTakeLock;
        (void)owners_.compare_exchange_strong(expected, kOwnersMark, std::memory_order_acq_rel);
    }

    // The owning thread's side.
    void lock() noexcept HARNESS_ACQUIRE() {
        if (owners_.load(std::memory_order_relaxed) == kOwnersMark) {
            owner_inside_.store(true, std::memory_order_relaxed);
            // Only the compiler must keep the mark before the second look:
            // the other taker's barrier orders them on the processor.
            std::atomic_signal_fence(std::memory_order_seq_cst);
            if (owners_.load(std::memory_order_relaxed) == kOwnersMark) [[likely]] {
                owner_marked_ = true;
                return;
            }
            owner_inside_.store(false, std::memory_order_release);
        }
        owner_marked_ = false;
        while (taken_.exchange(true, std::memory_order_acquire))
            pause();
    }
    void unlock() noexcept HARNESS_RELEASE() {
        if (owner_marked_)
            owner_inside_.store(false, std::memory_order_release);
        else
            taken_.store(false, std::memory_order_release);
    }

    // Another thread's side, as Mutex::lock_within_bounds: for about 50 ms
    // at most, using only async-signal-safe calls; the analysis learns
    // nothing from it, and a caller that goes on as the holder says so with
    // assume_held() and gives the lock back with unlock_as_other_thread().
    bool lock_as_other_thread_within_bounds() noexcept {
        announce_other_taker();
        return try_within_bounds([this] {
            if (owner_inside_.load(std::memory_order_acquire))
                return false;
            return !taken_.exchange(true, std::memory_order_acquire);
        });
    }
    void unlock_as_other_thread() noexcept HARNESS_RELEASE() {
        taken_.store(false, std::memory_order_release);
    }

    void assume_held() const noexcept HARNESS_ASSERT_CAPABILITY(this) {}

  private:
    // How owners take their locks, for the whole process.
    static constexpr int kOwnersTakeLock = 0;  // the atomic exchange
    static constexpr int kOwnersMark = 1;      // the mark alone
    static constexpr int kAnnouncing = 2;      // an other taker's barrier is under way
    static constexpr int kAnnounced = 3;       // the exchange, for good

    // Turns owners to the exchange for good; returns once every owner that
    // may still be inside by its mark alone is visible as such.
    static void announce_other_taker() noexcept {
        int mode = owners_.load(std::memory_order_acquire);
        // While owners take the exchange, it is enough that they never
        // start marking.
        if (mode == kOwnersTakeLock &&
            owners_.compare_exchange_strong(mode, kAnnounced, std::memory_order_acq_rel))
            return;
        if (mode == kOwnersMark &&
            owners_.compare_exchange_strong(mode, kAnnouncing, std::memory_order_acq_rel)) {
            // Without a barrier (a failed system call) the marks are read
            // as they are: the best a process that is ending can do.
            (void)issue_process_barrier();
            owners_.store(kAnnounced, std::memory_order_release);
            return;
        }
        if (mode == kAnnouncing)
            (void)try_within_bounds(
                [] { return owners_.load(std::memory_order_acquire) == kAnnounced; });
    }

    static void pause() noexcept {
        const timespec pause{0, 50'000};
        ::nanosleep(&pause, nullptr);
    }

    static constinit inline std::atomic<int> owners_{kOwnersTakeLock};

    std::atomic<bool> taken_{false};
    std::atomic<bool> owner_inside_{false};
    // Which way the owner took the lock; the owner's alone.
    bool owner_marked_ = false;
};

static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace harness
