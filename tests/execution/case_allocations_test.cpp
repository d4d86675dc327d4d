#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "harness/check.hpp"
#include "harness/execution/scheduler.hpp"

// Counts the allocations made on the threads that mark themselves (the
// worker threads of the cases measured below); every other thread's, the
// driver's among them, are not counted. Replaces every allocating form of
// operator new of this test binary, so that none goes uncounted.
namespace {
std::atomic<long> g_marked_allocations{0};
thread_local bool t_marked = false;

void* counted_allocation(std::size_t size) noexcept {
    if (t_marked)
        g_marked_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}

void* counted_aligned_allocation(std::size_t size, std::align_val_t align) noexcept {
    if (t_marked)
        g_marked_allocations.fetch_add(1, std::memory_order_relaxed);
    const auto alignment = static_cast<std::size_t>(align);
    const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
    return std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded);
}

// Kept out of line, where the compiler would otherwise see free() meet a
// pointer that came from operator new.
[[gnu::noinline]] void release(void* block) noexcept {
    std::free(block);
}
}  // namespace

void* operator new(std::size_t size) {
    if (void* block = counted_allocation(size))
        return block;
    throw std::bad_alloc{};
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return counted_allocation(size);
}
void* operator new(std::size_t size, std::align_val_t align) {
    if (void* block = counted_aligned_allocation(size, align))
        return block;
    throw std::bad_alloc{};
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return counted_aligned_allocation(size, align);
}
void operator delete(void* block) noexcept {
    release(block);
}
void operator delete(void* block, std::size_t) noexcept {
    release(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
    release(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
    release(block);
}

namespace harness {
namespace {

struct Measured {
    bool spawned = false;
    CompletedCase completed;
    long allocations = 0;
};

// Runs `test_case` alone on a worker thread of its own and counts what that
// thread allocates from the moment its work on the case begins until the
// thread ends (joined before the case is reported).
Measured run_counting_worker_allocations(const TestCase& test_case, const RunOptions& options) {
    Measured measured;
    SchedulerSettings settings;
    settings.thread_count = 1;
    settings.worker.spawn = [&measured](std::shared_ptr<WorkerStart> start, std::string_view name,
                                        std::size_t stack_size, WorkerThread::Main& main) {
        WorkerThread::Main marked = [work = std::move(main)] {
            t_marked = true;
            work();
        };
        SpawnResult spawned = WorkerThread::spawn_in(std::move(start), name, stack_size, marked);
        measured.spawned = static_cast<bool>(spawned);
        return spawned;
    };
    RunPlan plan;
    plan.plain_cases.push_back({0, &test_case, false, false});
    const RunEventHandler handle = [&measured](RunEvent event) -> IoResult<> {
        if (auto* finished = std::get_if<CaseFinished>(&event))
            measured.completed = std::move(finished->completed);
        return {};
    };
    const long before = g_marked_allocations.load();
    const RunResult<> run = schedule_cases(std::move(plan), options, handle, settings);
    measured.allocations = g_marked_allocations.load() - before;
    EXPECT_TRUE(static_cast<bool>(run));
    return measured;
}

CaseResult quiet() {
    return CaseResult::success();
}

CaseResult checks_that_pass() {
    HARNESS_CHECK(1 + 1 == 2);
    HARNESS_CHECK_EQ(2, 2);
    return CaseResult::success();
}

CaseResult allocates_once() {
    const std::unique_ptr<int> held = std::make_unique<int>(7);
    HARNESS_CHECK(*held == 7);
    return CaseResult::success();
}

struct AllocationCase {
    const char* label;
    CaseResult (*body)();
    bool capture;
    bool timing;
    long expected;
};

// Everything the work on a case needs lives in the block made for it on the
// driver's thread: its worker allocates nothing for a case that passes
// quietly, with or without capture and timing. The last row shows that the
// count sees what the worker allocates.
TEST(CaseAllocations, WorkerOfAQuietPassingCaseAllocatesNothing) {
    const AllocationCase cases[] = {
        {"quiet, captured", &quiet, true, false, 0},
        {"quiet, not captured", &quiet, false, false, 0},
        {"quiet, timed", &quiet, true, true, 0},
        {"passing checks", &checks_that_pass, true, false, 0},
        {"body allocates one object", &allocates_once, true, false, 1},
    };
    for (const AllocationCase& c : cases) {
        TestCase test_case;
        test_case.descriptor.name = "counted_case_with_a_name_longer_than_short_strings";
        test_case.descriptor.kind = CaseKind::Unit;
        test_case.body = CaseBody{c.body};
        RunOptions options;
        options.no_capture = !c.capture;
        if (c.timing)
            options.timing = TimingOptions{};
        const Measured measured = run_counting_worker_allocations(test_case, options);
        ASSERT_TRUE(measured.spawned) << c.label;
        EXPECT_EQ(measured.completed.outcome, CaseOutcome::passed()) << c.label;
        EXPECT_EQ(measured.completed.captured_output, "") << c.label;
        EXPECT_EQ(measured.allocations, c.expected) << c.label;
    }
}

}  // namespace
}  // namespace harness
