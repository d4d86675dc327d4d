#pragma once

// Running one case: handing it over (run_case), the work on its worker
// thread, and completing its result once the worker has ended
// (HandedOverCase::complete).

#include <cstddef>
#include <memory>
#include <optional>

#include "harness/core/outcome.hpp"
#include "harness/core/run_error.hpp"
#include "harness/core/run_options.hpp"
#include "harness/execution/result_channel.hpp"
#include "harness/execution/run_plan.hpp"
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
    SpawnWorker spawn = &WorkerThread::spawn_in;
};

// The text of the message a case gets when its worker thread failed after the
// case passed.
inline constexpr const char* kFailedAfterSuccess = "panicked after reporting success";

// The message of a case whose worker could not hand over its result (for
// example for lack of memory); the reason follows after ": " when known.
inline constexpr const char* kEndedWithoutResult = "worker thread ended without reporting a result";

// Measures a benchmark case on the current thread, with the same capture
// rule, and sends Benchmarked, or Failed (fatal failure) or FailedWithMessage
// (returned failure, its message).
void execute_benchmark(std::size_t case_id, TestCaseDescriptor descriptor,
                       const BenchmarkBody& body, bool capture, const ResultSender& sender);

struct CaseRun;

// A case that run_case handed over. Its result arrives through the channel;
// complete() makes what arrived into the case's CompletedCase.
//
// A case with a thread of its own keeps everything its worker uses (the case
// itself, its capture buffer and check record, the slot its result is sent
// in) in one block made on the driver's thread, so that the worker neither
// copies the case nor allocates on its way; the block is freed on the
// driver's thread once the worker was joined, or by the worker when it was
// left to finish alone.
class HandedOverCase {
  public:
    HandedOverCase(HandedOverCase&&) noexcept;
    HandedOverCase& operator=(HandedOverCase&&) noexcept;
    ~HandedOverCase();

    // The case's descriptor as the run knows it, until complete().
    const TestCaseDescriptor& descriptor() const { return *descriptor_; }

    // Waits for the case's worker thread, if any, to end; no-op after the
    // first call.
    void join();

    // Makes the result received for the case into its CompletedCase, in
    // place: joins the worker first. When the worker ended in a fatal
    // failure and the case had passed, the outcome becomes FailedWithMessage
    // "panicked after reporting success"; when the worker could not report
    // its result, the outcome is FailedWithMessage kEndedWithoutResult.
    void complete(CompletedCase& received);

  private:
    friend Result<HandedOverCase, HarnessFailure> run_case(const RunOptions&, bool,
                                                           const PlannedCase&, TestCaseDescriptor,
                                                           const ResultSender&,
                                                           const WorkerSettings&);
    explicit HandedOverCase(const TestCaseDescriptor& settled) : descriptor_(&settled) {}
    HandedOverCase(std::shared_ptr<CaseRun> run, std::optional<WorkerThread> worker);

    const TestCaseDescriptor* descriptor_;
    std::shared_ptr<CaseRun> run_;
    std::optional<WorkerThread> worker_;
    bool ended_in_failure_ = false;
};

// Starts or settles one planned case under the descriptor the run announced
// for it (`planned.descriptor()`); its result always goes through the
// channel. Ignored (forced or by that descriptor): Ignored is sent at once,
// no thread. Measured benchmark: measured at once on this thread. Otherwise
// a worker thread named after the case captures its output (unless capture
// is off), times it when timing is on, calls the registered body (a
// benchmark's once) in a containment boundary, classifies the result and
// sends it; when the system refuses the thread for lack of resources the
// case runs here, to its end. Any other refusal is a HarnessFailure, and
// nothing is sent. The registered case must outlive the returned object.
Result<HandedOverCase, HarnessFailure> run_case(const RunOptions& options, bool force_ignore,
                                                const PlannedCase& planned,
                                                TestCaseDescriptor announced,
                                                const ResultSender& sender,
                                                const WorkerSettings& worker = {});

}  // namespace harness
