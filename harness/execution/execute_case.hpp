#pragma once

// Running one case: handing it over (run_case), the work on its worker thread
// (execute_case) and joining the worker (join_worker).

#include <cstddef>
#include <optional>

#include "harness/core/outcome.hpp"
#include "harness/core/run_error.hpp"
#include "harness/core/run_options.hpp"
#include "harness/execution/result_channel.hpp"
#include "harness/platform/stack_size.hpp"
#include "harness/platform/worker_thread.hpp"
#include "harness/registration.hpp"

namespace harness {

// The settings of the run that the work of one case needs, copied so that a
// worker outliving the run holds nothing of it.
struct CaseSettings {
    bool capture = true;
    std::optional<TimingOptions> timing;

    static CaseSettings from(const RunOptions& options) {
        return {!options.no_capture, options.timing};
    }
};

// How the worker thread of a case is made.
struct WorkerSettings {
    std::size_t stack_size = kDefaultWorkerStackSize;
    SpawnWorker spawn = &WorkerThread::spawn;
};

// The text of the message a case gets when its worker thread failed after the
// case passed.
inline constexpr const char* kFailedAfterSuccess = "panicked after reporting success";

// The message of a case whose worker could not hand over its result (for
// example for lack of memory); the reason follows after ": " when known.
inline constexpr const char* kEndedWithoutResult = "worker thread ended without reporting a result";

// The work of one plain case on the current thread: captures its output
// (unless capture is off), times it when timing is on, calls the body in a
// containment boundary, classifies the result and sends the CompletedCase.
void execute_case(std::size_t case_id, TestCaseDescriptor desc, const CaseBody& body,
                  const CaseSettings& settings, const ResultSender& sender);

// Measures a benchmark case on the current thread, with the same capture
// rule, and sends Benchmarked, or Failed (fatal failure) or FailedWithMessage
// (returned failure, its message).
void execute_benchmark(std::size_t case_id, TestCaseDescriptor desc, const BenchmarkBody& body,
                       bool capture, const ResultSender& sender);

// Starts or settles one case; its CompletedCase always goes through the
// channel. Ignored (forced or by its descriptor): Ignored is sent at once, no
// thread. Benchmark: measured at once on this thread. Otherwise a worker
// thread named after the case runs execute_case and is returned; when the
// system refuses the thread for lack of resources the case runs here, to its
// end. Any other refusal is a HarnessFailure, and nothing is sent.
Result<std::optional<WorkerThread>, HarnessFailure> run_case(const RunOptions& options,
                                                             bool force_ignore, std::size_t case_id,
                                                             TestCase test_case,
                                                             const ResultSender& sender,
                                                             const WorkerSettings& worker = {});

// Waits for the case's worker thread, if any, to end. When the thread ended
// in a fatal failure and the case had passed, the outcome becomes
// FailedWithMessage "panicked after reporting success".
void join_worker(std::optional<WorkerThread> worker, CompletedCase& completed);

}  // namespace harness
