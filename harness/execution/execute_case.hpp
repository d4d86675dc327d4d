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
#include "harness/execution/classify_outcome.hpp"
#include "harness/execution/result_channel.hpp"
#include "harness/execution/run_plan.hpp"
#include "harness/platform/stack_size.hpp"
#include "harness/platform/worker_thread.hpp"
#include "harness/registration.hpp"

namespace harness {

// How the worker thread of a case is made.
struct WorkerSettings {
    std::size_t stack_size = kDefaultWorkerStackSize;
    SpawnWorker spawn = &WorkerThread::spawn_in;
};

// Measures a benchmark case on the current thread, with the same capture
// rule, and sends Benchmarked, or Failed (fatal failure) or FailedWithMessage
// (returned failure, its message).
void execute_benchmark(std::size_t case_id, TestCaseDescriptor descriptor,
                       const BenchmarkBody& body, bool capture, const ResultSender& sender);

class CaseBlock;

// A case that run_case handed over, on the driver's thread. Its result
// arrives through the channel; complete() makes what arrived into the case's
// CompletedCase. A case settled at hand-over (ignored, or a benchmark
// measured at once) knows only its registered case, whose result is decided
// already; a case with a worker shares its CaseBlock (see there for who else
// owns it) until complete(), and owns the worker's thread handle.
class HandedOverCase {
  public:
    HandedOverCase(HandedOverCase&&) noexcept;
    HandedOverCase& operator=(HandedOverCase&&) noexcept;
    ~HandedOverCase();

    // The case's descriptor as the run knows it, until complete(): as
    // announced for a case with a worker, as registered for a settled one.
    const TestCaseDescriptor& descriptor() const;

    // Waits for the case's worker thread, if any, to end; no-op after the
    // first call.
    void join();

    // Makes the result received for the case into its CompletedCase, in
    // place: joins the worker first, then decides the case's verdict from
    // the facts of its run (decide_verdict). A settled case's result stays
    // as received.
    void complete(CompletedCase& received);

  private:
    friend Result<HandedOverCase, HarnessFailure> run_case(const RunOptions&, bool,
                                                           const PlannedCase&, TestCaseDescriptor,
                                                           const ResultSender&,
                                                           const WorkerSettings&);
    explicit HandedOverCase(const TestCase& settled) : settled_(&settled) {}
    HandedOverCase(std::shared_ptr<CaseBlock> block, std::optional<WorkerThread> worker);

    // Exactly one of the two is set until complete().
    const TestCase* settled_ = nullptr;
    std::shared_ptr<CaseBlock> block_;
    std::optional<WorkerThread> worker_;
    bool ended_in_failure_ = false;
};

// Starts or settles one planned case under the descriptor the run announced
// for it (`planned.descriptor()`); its result always goes through the
// channel. Ignored (forced or by that descriptor): Ignored is sent at once,
// no thread. Measured benchmark: measured at once on this thread. Otherwise
// a worker thread named after the case captures its output (unless capture
// is off), times it when timing is on, calls the registered body (a
// benchmark's once) in a containment boundary, records the facts of the run
// and sends the result, whose verdict HandedOverCase::complete() decides;
// when the system refuses the thread for lack of resources the case runs
// here, to its end. Any other refusal is a HarnessFailure, and
// nothing is sent. The registered case must outlive the returned object.
Result<HandedOverCase, HarnessFailure> run_case(const RunOptions& options, bool force_ignore,
                                                const PlannedCase& planned,
                                                TestCaseDescriptor announced,
                                                const ResultSender& sender,
                                                const WorkerSettings& worker = {});

}  // namespace harness
