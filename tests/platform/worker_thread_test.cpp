/*
 * Runs real threads through WorkerThread and checks the verdict of join, the order of the exit
 * steps, and who owns the start block while a thread runs, after it ends and when it is refused.
 * Workers write to locals of the test, which reads them after join or once an atomic flag tells
 * that the worker is done. The SpawnError tests need no capture and stand outside the fixture; one
 * of them forks.
 */
#include "harness/platform/worker_thread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "harness/output.hpp"
#include "harness/platform/capture/capture.hpp"
#include "harness/platform/thread_name.hpp"

namespace harness {
namespace {

// Aborts after recording the failure, because without a thread there is no WorkerThread to return.
// The stack size is 1 << 20 bytes, 1 MiB.
WorkerThread spawn_or_fail(const std::string& name, WorkerThread::Main main) {
    SpawnResult spawned = WorkerThread::spawn(name, 1 << 20, main);
    if (!spawned) {
        ADD_FAILURE() << "spawn failed: " << spawned.error().description();
        std::abort();
    }
    return std::move(spawned).value();
}

// Keeps the fatal-failure reports that these tests provoke out of the log.
class WorkerThreadTest : public ::testing::Test {
  protected:
    void SetUp() override { set_capture_target(std::make_shared<CaptureBuffer>()); }
    void TearDown() override { (void)take_capture_target(); }
};

TEST_F(WorkerThreadTest, RecordsTheFullNameAndGivesTheKernelAPrefix) {
    const std::string name = "parity_case_with_a_rather_long_name";
    std::string recorded;
    char kernel_name[32] = {};
    WorkerThread worker = spawn_or_fail(name, [&] {
        recorded = current_thread_name();
        (void)::pthread_getname_np(::pthread_self(), kernel_name, sizeof kernel_name);
    });
    EXPECT_FALSE(worker.join());
    EXPECT_EQ(recorded, name);
    // Linux keeps 16 bytes for a thread's name, the closing NUL among them, so 15 characters
    // remain: "parity_case_wit".
    EXPECT_EQ(std::string{kernel_name}, name.substr(0, 15));
}

TEST_F(WorkerThreadTest, JoinTellsWhetherTheThreadEndedInAFatalFailure) {
    WorkerThread clean = spawn_or_fail("clean", [] {});
    EXPECT_FALSE(clean.join());
    EXPECT_FALSE(clean.joinable());

    // The exception must end up in join's verdict; leaving the function of a plain std::thread, it
    // would terminate the process.
    WorkerThread throwing = spawn_or_fail("throwing", [] { throw std::runtime_error{"main"}; });
    EXPECT_TRUE(throwing.join());
}

TEST_F(WorkerThreadTest, ExitStepsRunAfterMainInReverseOrderAndCanFailTheThread) {
    std::vector<std::string> order;
    WorkerThread worker = spawn_or_fail("steps", [&] {
        at_worker_exit([&] { order.push_back("first registered"); });
        // Registered second of three, so one step runs before it and one after: its exception must
        // not keep "first registered" from running.
        at_worker_exit([&] {
            order.push_back("failing");
            throw std::runtime_error{"clean-up failed"};
        });
        at_worker_exit([&] { order.push_back("last registered"); });
        order.push_back("main");
    });
    // True although main itself returned normally: the failing step alone decides it.
    EXPECT_TRUE(worker.join());
    EXPECT_EQ(order,
              (std::vector<std::string>{"main", "last registered", "failing", "first registered"}));
}

TEST_F(WorkerThreadTest, ExitStepsRunOnTheCallingThreadWhenAskedTo) {
    int ran = 0;
    at_worker_exit([&] { ++ran; });
    EXPECT_FALSE(run_worker_exit_steps());
    EXPECT_FALSE(run_worker_exit_steps());  // cleared after running
    EXPECT_EQ(ran, 1);
}

TEST_F(WorkerThreadTest, AnUnjoinedWorkerIsDetachedAndFinishesAlone) {
    // Shared, so that the flag lives as long as either side needs it. `release` can stay a plain
    // local: the worker reads it for the last time before it sets `finished`, and the test waits
    // for that.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> release{false};
    {
        // The worker still spins on `release` when this scope ends, so the destructor meets a
        // running thread that nobody has joined.
        WorkerThread worker = spawn_or_fail("detached", [&release, finished] {
            while (!release.load())
                std::this_thread::yield();
            finished->store(true);
        });
    }
    release.store(true);
    while (!finished->load())
        std::this_thread::yield();
    EXPECT_TRUE(finished->load());
}

// A block of the caller's own that holds the thread's start block, and tells
// when it is destroyed.
struct CallerBlock {
    explicit CallerBlock(std::atomic<bool>& destroyed_flag) : destroyed(destroyed_flag) {}
    // Runs before the members are destroyed and is the block's last use of the flag, which must
    // outlive the block.
    ~CallerBlock() { destroyed.store(true); }

    std::atomic<bool>& destroyed;
    std::string name = "a_name_that_lives_in_the_caller_block";
    WorkerStart start;
};

// The aliasing constructor of shared_ptr: the result points at `start` but shares ownership of the
// whole block, so it counts in block.use_count() and keeps `name` alive too.
std::shared_ptr<WorkerStart> start_of(const std::shared_ptr<CallerBlock>& block) {
    return {block, &block->start};
}

TEST_F(WorkerThreadTest, AThreadInACallersBlockKeepsTheBlockUntilItEnds) {
    std::atomic<bool> destroyed{false};
    std::atomic<bool> release{false};
    std::atomic<bool> block_alive_in_main{false};
    {
        auto block = std::make_shared<CallerBlock>(destroyed);
        WorkerThread::Main main = [&] {
            while (!release.load())
                std::this_thread::yield();
            block_alive_in_main.store(!destroyed.load());
        };
        SpawnResult spawned = WorkerThread::spawn_in(start_of(block), block->name, 1 << 20, main);
        ASSERT_TRUE(spawned);
        // The caller lets go of the block and of the thread, which goes on alone.
    }
    // Checked before the release, while the thread cannot have left its main; its share alone now
    // keeps the block.
    EXPECT_FALSE(destroyed.load());
    release.store(true);
    while (!destroyed.load())
        std::this_thread::yield();
    EXPECT_TRUE(block_alive_in_main.load());
}

TEST_F(WorkerThreadTest, AJoinedThreadLeavesItsBlockToTheCaller) {
    std::atomic<bool> destroyed{false};
    auto block = std::make_shared<CallerBlock>(destroyed);
    std::string recorded;
    WorkerThread::Main main = [&] { recorded = current_thread_name(); };
    SpawnResult spawned = WorkerThread::spawn_in(start_of(block), block->name, 1 << 20, main);
    ASSERT_TRUE(spawned);
    EXPECT_FALSE(std::move(spawned).value().join());
    EXPECT_EQ(recorded, block->name);
    // By the time join has returned, the thread's share is gone and only `block` is left, so the
    // reset below destroys the block at once.
    EXPECT_EQ(block.use_count(), 1);
    EXPECT_FALSE(destroyed.load());
    block.reset();
    EXPECT_TRUE(destroyed.load());
}

// No address space holds a stack this large: creation fails, and the caller
// gets its function and its block back as they were.
TEST_F(WorkerThreadTest, ARefusedThreadHandsBackItsFunctionAndItsBlock) {
    std::atomic<bool> destroyed{false};
    auto block = std::make_shared<CallerBlock>(destroyed);
    bool ran = false;
    WorkerThread::Main main = [&ran] { ran = true; };
    // The shift starts from a std::size_t because 62 is too far for an int.
    SpawnResult spawned =
        WorkerThread::spawn_in(start_of(block), block->name, std::size_t{1} << 62, main);
    ASSERT_FALSE(spawned);
    EXPECT_TRUE(spawned.error().is_temporary()) << spawned.error().description();
    EXPECT_EQ(block.use_count(), 1);
    // Not empty, so the failed spawn did not keep the function; the call then shows that it is
    // still the same one.
    ASSERT_TRUE(main);
    main();
    EXPECT_TRUE(ran);
}

TEST(SpawnErrorTest, TellsATemporaryRefusalFromOtherFailures) {
    EXPECT_TRUE(SpawnError{EAGAIN}.is_temporary());
    EXPECT_FALSE(SpawnError{EINVAL}.is_temporary());
    EXPECT_FALSE(SpawnError{EPERM}.is_temporary());
    EXPECT_EQ(SpawnError{EINVAL}.description(), "Invalid argument");
    EXPECT_EQ(SpawnError{EAGAIN}.description(), "Resource temporarily unavailable");
}

// A real refusal: in a child process running as an unprivileged user whose
// process limit is already reached, thread creation fails with EAGAIN and
// the failed spawn hands the main function back untouched.
TEST(SpawnErrorTest, ProcessLimitGivesATemporaryRefusal) {
    // Only a privileged process may change to another user, and Linux does not hold root to
    // RLIMIT_NPROC.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to switch to an unprivileged user";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The limit counts threads of the real user, and the child is already one, so a second
        // thread goes over it.
        const rlimit limit{1, 1};
        // The group goes first: once the user is no longer root, setgid would be refused. Lowering
        // a limit needs no privilege and can follow.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(10);
        if (::setrlimit(RLIMIT_NPROC, &limit) != 0)
            ::_exit(11);
        bool ran = false;
        WorkerThread::Main main = [&ran] { ran = true; };
        SpawnResult spawned = WorkerThread::spawn("refused", 1 << 20, main);
        const SpawnError* error = spawned ? nullptr : &spawned.error();
        // The child leaves by _exit, which skips the exit handlers and buffers copied from the
        // parent, and its status names the step that failed: 12 when a thread was created after
        // all, 13 for a refusal that is not temporary, 14 for a lost function, 15 for one that ran
        // without effect.
        if (error == nullptr)
            ::_exit(12);
        if (!error->is_temporary())
            ::_exit(13);
        if (!main)
            ::_exit(14);
        main();
        ::_exit(ran ? 0 : 15);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Fails if a signal ended the child, in which case there is no exit status to read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace harness
