// Measures what the scheduler costs per case: 10,000 trivial cases run
// through schedule_cases with two threads and with one, beside the cost of a
// bare thread create-and-join measured in the same run. Only the ratios mean
// something; the absolute figures depend on the machine and its load.

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "harness/execution/scheduler.hpp"
#include "harness/platform/capture/capture.hpp"
#include "harness/platform/clock.hpp"
#include "harness/platform/stack_size.hpp"
#include "harness/platform/worker_thread.hpp"

namespace {

// Every measurement uses this as its loop count or divisor, so the figures are comparable per
// unit; schedule_cost also requires exactly this many finished cases.
constexpr std::size_t kCases = 10'000;

double nanoseconds_per(std::chrono::nanoseconds total, std::size_t count) {
    return static_cast<double>(total.count()) / static_cast<double>(count);
}

// The registry of trivial cases, which the plan points into.
std::vector<harness::TestCase> trivial_cases() {
    std::vector<harness::TestCase> cases(kCases);
    for (std::size_t i = 0; i < kCases; ++i) {
        cases[i].descriptor.name = "trivial_case_" + std::to_string(i);
        cases[i].body = harness::CaseBody{[] { return harness::CaseResult::success(); }};
    }
    return cases;
}

// The plan holds addresses of the vector's elements, so the caller must keep the vector alive and
// unresized until the plan has been run.
harness::RunPlan trivial_plan(const std::vector<harness::TestCase>& cases) {
    harness::RunPlan plan;
    plan.plain_cases.reserve(cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        plan.plain_cases.push_back({i, &cases[i]});
    return plan;
}

// Cases and plan are built before the clock starts, so only schedule_cases and its calls to the
// handler are timed. The result is wall time divided by cases, not by threads: 50 ms for 10,000
// cases gives 5,000 ns with one thread or two.
double schedule_cost(std::size_t threads) {
    harness::RunOptions options;
    harness::SchedulerSettings settings;
    settings.thread_count = threads;
    std::size_t finished = 0;
    const harness::RunEventHandler handle = [&](harness::RunEvent event) {
        if (std::holds_alternative<harness::CaseFinished>(event))
            ++finished;
        return harness::IoResult<>{};
    };
    const std::vector<harness::TestCase> cases = trivial_cases();
    harness::RunPlan plan = trivial_plan(cases);
    const auto start = harness::monotonic_now();
    const harness::RunResult<> result =
        harness::schedule_cases(std::move(plan), options, handle, settings);
    const auto elapsed = harness::monotonic_now() - start;
    // A run that stopped early would look cheap, so an error or a missing case ends the benchmark
    // instead of yielding a figure.
    if (!result || finished != kCases) {
        std::fprintf(stderr, "scheduling failed\n");
        std::exit(1);
    }
    return nanoseconds_per(elapsed, kCases);
}

// Each thread is joined before the next is created, so the figure is a full round trip with no
// overlap between threads.
double bare_std_thread_cost() {
    const auto start = harness::monotonic_now();
    for (std::size_t i = 0; i < kCases; ++i)
        std::thread{[] {}}.join();
    return nanoseconds_per(harness::monotonic_now() - start, kCases);
}

// Repeats the loop of bare_std_thread_cost with the harness's own thread type and stack size,
// which separates their cost from that of scheduling.
double bare_worker_thread_cost() {
    const auto start = harness::monotonic_now();
    for (std::size_t i = 0; i < kCases; ++i) {
        harness::WorkerThread::Main main = [] {};
        harness::SpawnResult spawned =
            harness::WorkerThread::spawn("worker", harness::worker_stack_size(), main);
        (void)spawned.value().join();
    }
    return nanoseconds_per(harness::monotonic_now() - start, kCases);
}

}  // namespace

int main() {
    // Held in a named local so that it lives until main returns; a discarded result would be
    // destroyed before the first measurement.
    const harness::CaptureHooks hooks = harness::CaptureHooks::install();
    // Warm the allocator and the thread stack cache once.
    (void)bare_std_thread_cost();

    // The divisor of every ratio below: with 10,000 ns here, a scheduled case of 15,000 ns prints
    // as 1.50x.
    const double bare = bare_std_thread_cost();
    const double worker = bare_worker_thread_cost();
    const double serial = schedule_cost(1);
    const double parallel = schedule_cost(2);

    std::printf("%zu trivial cases, capture on\n", kCases);
    std::printf("bare std::thread create+join:          %8.0f ns\n", bare);
    std::printf("bare WorkerThread (2 MiB) create+join: %8.0f ns  (%.2fx bare)\n", worker,
                worker / bare);
    std::printf("schedule_cases T=1, per case:          %8.0f ns  (%.2fx bare)\n", serial,
                serial / bare);
    std::printf("schedule_cases T=2, per case:          %8.0f ns  (%.2fx bare)\n", parallel,
                parallel / bare);
    return 0;
}
