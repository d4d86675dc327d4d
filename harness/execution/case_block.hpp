#pragma once

// The block of one case that runs on a worker thread of its own.

#include <cstddef>
#include <memory>
#include <optional>

#include "harness/core/outcome.hpp"
#include "harness/core/run_options.hpp"
#include "harness/execution/classify_outcome.hpp"
#include "harness/execution/result_channel.hpp"
#include "harness/platform/capture/capture.hpp"
#include "harness/platform/check_record.hpp"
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

// Everything the work on one case uses, in one block made on the driver's
// thread before the case's worker starts, so that the worker neither copies
// the case nor allocates on its way: the case as announced, its settings,
// the room its result is sent in, its worker's start block, its capture
// buffer and check record, the output state and record slot lent to its
// worker, what its exit steps leave, and the facts of its run.
//
// Owners. A shared pointer owns the block, and whoever lets go of it last
// frees it:
// - the driver, through the case's HandedOverCase, until it completed the
//   case's result (after joining the worker) or dropped the case unjoined
//   (a fail-fast stop, an I/O error of the report);
// - the worker thread, through its start block (shared_worker_start()),
//   until its very last step, so that it frees the block when the driver
//   left it to finish alone;
// - the case's result while it waits in the result channel
//   (hand_over_result()), until the driver takes it;
// - every thread that holds one of the block's parts as its capture target,
//   uncaptured lines or check record (shared_capture_buffer() and the like
//   share the block): the worker while it runs the case, and threads the
//   case started, which may outlive everything else.
// Not owned: the registered case, whose body body() runs (the registry
// outlives every run); the result channel, which the sender shares; the
// run's options, copied into settings().
//
// Who touches what: the driver makes the block; the worker reads the case,
// fills in the result and records the facts; once the worker has ended
// (joined, or the case ran on the driver's thread) the driver alone reads
// the facts, adds its own and takes the descriptor back.
class CaseBlock : public std::enable_shared_from_this<CaseBlock> {
    // Blocks are made by make() alone (through std::make_shared).
    struct MakeKey {};

  public:
    // A block for `registered` as the run announced it (`announced`); a
    // benchmark runs its body once as a plain case.
    static std::shared_ptr<CaseBlock> make(std::size_t case_id, TestCaseDescriptor announced,
                                           const TestCase& registered, const RunOptions& options,
                                           const ResultSender& sender);
    CaseBlock(MakeKey, std::size_t case_id, TestCaseDescriptor&& announced,
              const TestCase& registered, const RunOptions& options, const ResultSender& sender);

    CaseBlock(const CaseBlock&) = delete;
    CaseBlock& operator=(const CaseBlock&) = delete;

    // The descriptor as the run announced it, until take_descriptor().
    const TestCaseDescriptor& descriptor() const { return desc_; }
    // Moves the descriptor out; for the driver, once the worker has ended.
    TestCaseDescriptor take_descriptor() { return std::move(desc_); }
    const CaseBody& body() const { return *body_; }
    const CaseSettings& settings() const { return settings_; }

    // The result to fill in before it is handed over: case_id is set, the
    // outcome is undecided (Failed) until the driver decides the verdict.
    CompletedCase& prepared_result() { return result_.front(); }
    // Sends the prepared result without allocating; once: the result must
    // not be touched again until the driver took it.
    void hand_over_result() noexcept { sender_.send_prepared(result_); }

    // What the worker records; the driver adds its own once the worker has
    // ended.
    CaseFacts& facts() { return facts_; }

    // The parts that threads hold: each pointer shares the block.
    std::shared_ptr<WorkerStart> shared_worker_start() { return share(worker_start_); }
    std::shared_ptr<CaptureBuffer> shared_capture_buffer() { return share(capture_buffer_); }
    std::shared_ptr<UncapturedLines> shared_uncaptured_lines() { return share(uncaptured_lines_); }
    std::shared_ptr<CheckRecord> shared_check_record() { return share(check_record_); }
    std::shared_ptr<CheckRecord> shared_exit_checks() { return share(exit_checks_); }
    std::shared_ptr<CaptureBuffer> shared_exit_output() { return share(exit_output_); }

    // Lent to the worker while it runs the case and then its exit steps, so
    // that it needs no output state or record slot of its own (see
    // LentThreadOutput).
    ThreadOutput& worker_output() { return worker_output_; }
    CheckRecordSlot& worker_record_slot() { return worker_record_slot_; }

    // What the exit steps of the worker (at_worker_exit) checked and
    // printed; for the driver once the worker has ended.
    CheckRecord& exit_checks() { return exit_checks_; }
    CaptureBuffer& exit_output() { return exit_output_; }

  private:
    template <class Part>
    std::shared_ptr<Part> share(Part& part) {
        return std::shared_ptr<Part>(shared_from_this(), &part);
    }

    std::size_t case_id_;
    TestCaseDescriptor desc_;
    // The registered body, or once_ for a benchmark run as a plain case.
    const CaseBody* body_;
    CaseBody once_;
    CaseSettings settings_;
    ResultSender sender_;
    ResultSlot result_;
    WorkerStart worker_start_;
    CaptureBuffer capture_buffer_;
    // Where the case's lines wait when its output is not captured.
    UncapturedLines uncaptured_lines_;
    CheckRecord check_record_;
    ThreadOutput worker_output_;
    CheckRecordSlot worker_record_slot_;
    CheckRecord exit_checks_;
    CaptureBuffer exit_output_;
    CaseFacts facts_;
};

}  // namespace harness
