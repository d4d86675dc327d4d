#pragma once

#include <chrono>
#include <cstddef>

#include "harness/core/run_error.hpp"
#include "harness/core/run_event.hpp"
#include "harness/core/run_options.hpp"
#include "harness/execution/execute_case.hpp"
#include "harness/execution/run_plan.hpp"
#include "harness/platform/worker_thread.hpp"

namespace harness {

// How long a case may run in a parallel run before CaseOverdue is delivered.
inline constexpr std::chrono::nanoseconds kLongRunningWarning = std::chrono::seconds{60};

// Everything schedule_cases takes besides the plan, options and handler.
struct SchedulerSettings {
    std::chrono::nanoseconds warning_time = kLongRunningWarning;
    // The effective thread count T (RunSettings::thread_count).
    std::size_t thread_count = 1;
    // How worker threads are made: their stack size and the spawner.
    WorkerSettings worker;
};

// Runs the plan: starts cases in plan order, at most the effective thread
// count at a time and as their exclusivity allows (a case that runs alone
// waits for the running ones and holds back the rest; one that names a
// resource waits while another case naming it runs, letting later cases
// start meanwhile), and delivers CaseStarting, CaseOverdue and CaseFinished to
// the handler on the calling thread. Returns the first handler error, or the
// failure that stopped the harness itself.
RunResult<> schedule_cases(RunPlan plan, const RunOptions& options, const RunEventHandler& handle,
                           const SchedulerSettings& settings);

}  // namespace harness
