// The staging lock: mutual exclusion between its owner and another thread,
// the owner's cheap way of taking it and the change to the ordinary way
// when another thread first takes one, and the bounded wait of the paths of
// an ending process.

#include "harness/platform/capture/staging_lock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "harness/platform/process_barrier.hpp"

namespace harness {
namespace {

using namespace std::chrono_literals;

// The owner bumps a pair of plain counters under the lock while another
// thread takes it again and again; the other thread must never see the pair
// torn nor see it change while it holds the lock. Returns whether all was
// well; exits the process with 1 when not (for the fresh-process rows).
bool owner_and_other_thread_exclude_each_other() {
    StagingLock lock;
    long first = 0;
    long second = 0;
    std::atomic<bool> stop{false};
    std::atomic<bool> owner_started{false};
    std::thread owner{[&] {
        owner_started = true;
        while (!stop.load(std::memory_order_relaxed)) {
            lock.lock();
            lock.assume_held();
            ++first;
            ++second;
            lock.unlock();
        }
    }};
    while (!owner_started)
        std::this_thread::yield();
    std::this_thread::sleep_for(1ms);  // the owner is busy taking the lock
    bool well = true;
    for (int round = 0; round < 200 && well; ++round) {
        if (!lock.lock_as_other_thread_within_bounds()) {
            well = false;
            break;
        }
        lock.assume_held();
        const long seen_first = first;
        const long seen_second = second;
        std::this_thread::sleep_for(20us);
        well = seen_first == seen_second && first == seen_first && second == seen_second;
        lock.unlock_as_other_thread();
        std::this_thread::sleep_for(10us);
    }
    stop = true;
    owner.join();
    return well && first == second;
}

TEST(StagingLock, OwnerAndAnotherThreadExcludeEachOther) {
    EXPECT_TRUE(owner_and_other_thread_exclude_each_other());
}

// The first other taker of a process whose owners take their locks by a
// mark alone finds the owner inside: it must wait for the owner to leave
// (and then see everything the owner did), or give up after its bounded
// wait. Exits with 0 when all was well, 1 when the other thread got in
// early, 2 when it gave up too soon or took too long.
int first_other_taker_waits_for_an_owner_inside(std::chrono::milliseconds owner_stays) {
    StagingLock lock;
    long first = 0;
    long second = 0;
    std::atomic<bool> inside{false};
    std::thread owner{[&] {
        lock.lock();
        lock.assume_held();
        inside = true;
        std::this_thread::sleep_for(owner_stays / 2);
        first = 1;
        std::this_thread::sleep_for(owner_stays / 2);
        second = 1;
        lock.unlock();
    }};
    while (!inside)
        std::this_thread::yield();
    const bool taken = lock.lock_as_other_thread_within_bounds();
    int status = 0;
    if (taken) {
        lock.assume_held();
        if (first != 1 || second != 1)
            status = 1;
        else if (owner_stays > 100ms)
            status = 2;
        lock.unlock_as_other_thread();
    } else if (owner_stays < 40ms) {
        status = 2;
    }
    owner.join();
    return status;
}

// Each row runs in a fresh process, whose owners have not yet been turned
// to the ordinary way by an other taker: with the marks, and without them.
TEST(StagingLock, FirstOtherTakerWaitsForAnOwnerInside) {
    prepare_process_barrier();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const bool marks : {true, false}) {
        for (const auto stays : {std::chrono::milliseconds{10}, std::chrono::milliseconds{200}}) {
            if (marks && !process_barrier_available())
                continue;  // this kernel or build issues no process-wide barrier
            EXPECT_EXIT(
                {
                    if (marks)
                        StagingLock::allow_marking_owners();
                    std::_Exit(first_other_taker_waits_for_an_owner_inside(stays));
                },
                ::testing::ExitedWithCode(0), "")
                << (marks ? "owners mark, " : "owners take the lock, ") << "owner stays "
                << stays.count() << " ms";
        }
    }
}

TEST(StagingLock, BoundedWaitGivesUpWhileHeldAndTakesItOnceFree) {
    StagingLock lock;
    lock.lock();
    bool taken = true;
    const auto started = std::chrono::steady_clock::now();
    std::thread ending{[&] { taken = lock.lock_as_other_thread_within_bounds(); }};
    ending.join();
    EXPECT_FALSE(taken);
    // About 50 waits of a millisecond each.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 40ms);
    lock.unlock();

    std::thread later{[&] {
        taken = lock.lock_as_other_thread_within_bounds();
        if (taken) {
            lock.assume_held();
            lock.unlock_as_other_thread();
        }
    }};
    later.join();
    EXPECT_TRUE(taken);
}

// An owner that finds the lock held by an ending process's path waits until
// that path lets go, then holds it.
TEST(StagingLock, LockWaitsForAHolderToLetGo) {
    StagingLock lock;
    ASSERT_TRUE(lock.lock_as_other_thread_within_bounds());
    lock.assume_held();
    std::atomic<bool> owner_has_it{false};
    std::thread owner{[&] {
        lock.lock();
        owner_has_it = true;
        lock.unlock();
    }};
    std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(owner_has_it.load());
    lock.unlock_as_other_thread();
    owner.join();
    EXPECT_TRUE(owner_has_it.load());
}

}  // namespace
}  // namespace harness
