// The staging lock: mutual exclusion between its owner and another thread,
// and the bounded wait of the paths of an ending process.

#include "harness/platform/capture/staging_lock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace harness {
namespace {

// Two threads bump a pair of plain counters under the lock; without mutual
// exclusion increments are lost or the pair is seen torn.
TEST(StagingLock, ExcludesAnotherThreadBetweenLockAndUnlock) {
    StagingLock lock;
    long first = 0;
    long second = 0;
    std::atomic<bool> torn{false};
    constexpr long kRounds = 200'000;
    const auto bump = [&] {
        for (long i = 0; i < kRounds; ++i) {
            lock.lock();
            lock.assume_held();
            if (first != second)
                torn = true;
            ++first;
            ++second;
            lock.unlock();
        }
    };
    std::thread other{bump};
    bump();
    other.join();
    EXPECT_FALSE(torn.load());
    EXPECT_EQ(first, 2 * kRounds);
    EXPECT_EQ(second, 2 * kRounds);
}

TEST(StagingLock, BoundedWaitGivesUpWhileHeldAndTakesItOnceFree) {
    StagingLock lock;
    lock.lock();
    bool taken = true;
    const auto started = std::chrono::steady_clock::now();
    std::thread ending{[&] { taken = lock.lock_within_bounds(); }};
    ending.join();
    EXPECT_FALSE(taken);
    // About 50 waits of a millisecond each.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds{40});
    lock.unlock();

    std::thread later{[&] {
        taken = lock.lock_within_bounds();
        if (taken) {
            lock.assume_held();
            lock.unlock();
        }
    }};
    later.join();
    EXPECT_TRUE(taken);
}

// An owner that finds the lock held by an ending process's path waits until
// that path lets go, then holds it.
TEST(StagingLock, LockWaitsForAHolderToLetGo) {
    StagingLock lock;
    ASSERT_TRUE(lock.lock_within_bounds());
    lock.assume_held();
    std::atomic<bool> owner_has_it{false};
    std::thread owner{[&] {
        lock.lock();
        owner_has_it = true;
        lock.unlock();
    }};
    std::this_thread::sleep_for(std::chrono::milliseconds{5});
    EXPECT_FALSE(owner_has_it.load());
    lock.unlock();
    owner.join();
    EXPECT_TRUE(owner_has_it.load());
}

}  // namespace
}  // namespace harness
