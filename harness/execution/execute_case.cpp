#include "harness/execution/execute_case.hpp"

#include <unistd.h>

#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "harness/execution/benchmark.hpp"
#include "harness/execution/case_block.hpp"
#include "harness/execution/classify_outcome.hpp"
#include "harness/failure.hpp"
#include "harness/platform/capture/capture.hpp"
#include "harness/platform/check_record.hpp"
#include "harness/platform/clock.hpp"
#include "harness/platform/containment.hpp"
#include "harness/platform/crash/running_case_table.hpp"

namespace harness {

namespace {

// Makes a case's buffer the current thread's capture target for its lifetime
// and puts back whatever target the thread had before (normally none).
// Without a buffer, the case's block of uncaptured lines, if given, is where
// the thread's lines wait instead (the thread had none before).
class CaptureScope {
  public:
    explicit CaptureScope(std::shared_ptr<CaptureBuffer> buffer,
                          std::shared_ptr<UncapturedLines> lines = nullptr)
        : buffer_(std::move(buffer)) {
        if (!buffer_) {
            if (lines) {
                set_uncaptured_lines(lines, TargetWriters::ThisThreadOnly);
                lines_ = std::move(lines);
            }
            return;
        }
        previous_ = take_capture_target();
        // Until the case starts a thread, the worker alone writes to it.
        set_capture_target(buffer_, TargetWriters::ThisThreadOnly);
    }
    CaptureScope(const CaptureScope&) = delete;
    CaptureScope& operator=(const CaptureScope&) = delete;
    ~CaptureScope() { end(); }

    // Clears the target: later output of this thread reaches the streams.
    // Either way, what the case staged is delivered now, before its result.
    // Only the first call does anything.
    void end() {
        if (std::exchange(ended_, true))
            return;
        if (lines_) {
            // The case's lines, those of threads it started included, are
            // written now; threads that outlive it write theirs directly.
            (void)take_uncaptured_lines();
            std::exchange(lines_, nullptr)->close();
            return;
        }
        if (!buffer_) {
            flush_thread_output();
            return;
        }
        (void)take_capture_target();
        set_capture_target(std::move(previous_));
    }

    // Closes the buffer and hands over its bytes: threads the case started
    // and that still hold the buffer write to the real streams from now on.
    std::string take() { return buffer_ ? buffer_->take() : std::string{}; }

    CaptureBuffer* buffer() const { return buffer_.get(); }
    const UncapturedLines* lines() const { return lines_.get(); }

  private:
    std::shared_ptr<CaptureBuffer> buffer_;
    std::shared_ptr<CaptureBuffer> previous_;
    std::shared_ptr<UncapturedLines> lines_;
    bool ended_ = false;
};

// Gives the thread a fresh check record for the case's lifetime; threads the
// case starts inherit it, with or without output capture.
class CheckScope {
  public:
    explicit CheckScope(std::shared_ptr<CheckRecord> record) : record_(std::move(record)) {
        enable_capture_inheritance();
        previous_ = take_check_record();
        set_check_record(record_);
    }
    CheckScope(const CheckScope&) = delete;
    CheckScope& operator=(const CheckScope&) = delete;
    ~CheckScope() { set_check_record(std::move(previous_)); }

    // Closes the record and returns the message of its first failed check,
    // if any: a check that fails later, on a thread the case left behind, is
    // a stray check, never a lost one.
    std::optional<std::string> close() const { return record_->close(); }

  private:
    std::shared_ptr<CheckRecord> record_;
    std::shared_ptr<CheckRecord> previous_;
};

void send_ignored(std::size_t case_id, TestCaseDescriptor descriptor, const ResultSender& sender) {
    CompletedCase completed;
    completed.case_id = case_id;
    completed.descriptor = std::move(descriptor);
    completed.outcome = CaseOutcome::ignored();
    sender.send(std::move(completed));
}

// The work of one plain case on the current thread: captures its output
// (unless capture is off), times it when timing is on, calls the body in a
// containment boundary, records the facts of its run and sends the prepared
// result; the driver decides the verdict. Allocates nothing of its own for a
// case that passes quietly.
void execute_case(CaseBlock& block) {
    const CaseSettings& settings = block.settings();
    CaseFacts& facts = block.facts();
    // An earlier case may have left the standard streams broken, rerouted or
    // formatting differently; each case starts with them as the harness set
    // them.
    restore_standard_streams();
    const LentThreadOutput output_state{block.worker_output()};
    const LentCheckRecordSlot record_slot{block.worker_record_slot()};
    CaptureScope capture{settings.capture ? block.shared_capture_buffer() : nullptr,
                         settings.capture ? nullptr : block.shared_uncaptured_lines()};
    const CheckScope checks{block.shared_check_record()};
    std::optional<MonotonicTime> start;
    if (settings.timing)
        start = monotonic_now();

    {
        const RunningCaseEntry running{block.descriptor().name, capture.buffer(), capture.lines()};
        facts.body = call_case_body(block.body());
        facts.failed_check = checks.close();
    }
    // A case body that forked returns (or throws) in the child too. That
    // process must not go on as a copy of the harness (its locks may be held
    // by threads that do not exist in it).
    leave_process_forked_by_case(std::holds_alternative<BodySucceeded>(facts.body) &&
                                 !facts.failed_check);

    if (start)
        facts.exec_time = monotonic_now() - *start;
    capture.end();
    block.prepared_result().captured_output = capture.take();
    facts.result_handed_over = true;
    block.hand_over_result();
}

// The steps the case registered to run when its worker ends
// (at_worker_exit) run after its result was sent, still on the case's
// behalf: a check that fails in one fails the case, and what they print
// joins the case's output (HandedOverCase::complete).
void run_case_exit_steps(CaseBlock& block) {
    if (!worker_exit_steps_registered())
        return;
    const LentThreadOutput output_state{block.worker_output()};
    const LentCheckRecordSlot record_slot{block.worker_record_slot()};
    set_check_record(block.shared_exit_checks());
    if (block.settings().capture)
        set_capture_target(block.shared_exit_output(), TargetWriters::ThisThreadOnly);
    block.facts().exit_step_failed = run_worker_exit_steps();
    if (block.settings().capture)
        (void)take_capture_target();
}

// Exactly one result per case: when the work fails before its result is
// handed over, the unfinished result goes to the driver all the same, and
// the verdict on the lost result fails the case.
void work_on_case(CaseBlock& block) {
    bool sent = false;
    try {
        execute_case(block);
        sent = true;
    } catch (const std::exception& error) {
        try {
            block.facts().lost_result_reason = error.what();
        } catch (...) {
        }
    } catch (...) {
    }
    if (!sent)
        block.hand_over_result();
    run_case_exit_steps(block);
}

}  // namespace

void execute_benchmark(std::size_t case_id, TestCaseDescriptor descriptor,
                       const BenchmarkBody& body, bool capture_on, const ResultSender& sender) {
    restore_standard_streams();
    CaptureScope capture{capture_on ? std::make_shared<CaptureBuffer>() : nullptr};
    const CheckScope checks{std::make_shared<CheckRecord>(descriptor.name)};
    Bencher bencher = Bencher::measuring();
    std::optional<CaseResult> returned;
    std::optional<std::string> skipped;
    CaseFacts facts;
    {
        const RunningCaseEntry running{descriptor.name, capture.buffer(), capture.lines()};
        if (std::optional<FailurePayload> fatal = run_contained([&] {
                try {
                    returned.emplace(body(bencher));
                } catch (CaseSkipped& skip) {
                    skipped = std::move(skip.reason);
                }
            })) {
            facts.body = BodyFatalFailure{std::move(*fatal)};
        } else if (skipped) {
            facts.body = BodySkipped{std::move(*skipped)};
        } else if (!returned->ok()) {
            facts.body = BodyReturnedFailure{std::string{returned->message()}};
        }
    }
    facts.failed_check = checks.close();
    leave_process_forked_by_case(std::holds_alternative<BodySucceeded>(facts.body) &&
                                 !facts.failed_check);
    capture.end();
    facts.measured = bencher.summary().value_or(BenchSummary{});
    facts.result_handed_over = true;

    CompletedCase completed;
    completed.case_id = case_id;
    completed.descriptor = std::move(descriptor);
    completed.captured_output = capture.take();
    apply_verdict(decide_verdict(completed.descriptor, facts, std::nullopt), facts, completed);
    sender.send(std::move(completed));
}

HandedOverCase::HandedOverCase(std::shared_ptr<CaseBlock> block, std::optional<WorkerThread> worker)
    : block_(std::move(block)), worker_(std::move(worker)) {}

HandedOverCase::HandedOverCase(HandedOverCase&&) noexcept = default;
HandedOverCase& HandedOverCase::operator=(HandedOverCase&&) noexcept = default;
HandedOverCase::~HandedOverCase() = default;

const TestCaseDescriptor& HandedOverCase::descriptor() const {
    return block_ ? block_->descriptor() : settled_->descriptor;
}

void HandedOverCase::join() {
    if (!worker_)
        return;
    ended_in_failure_ = worker_->join();
    worker_.reset();
}

void HandedOverCase::complete(CompletedCase& received) {
    join();
    if (!block_)
        return;
    // The worker has ended (or the case ran here): the block is the
    // driver's alone now.
    CaseBlock& block = *block_;
    CaseFacts& facts = block.facts();
    facts.exit_check_failed = block.exit_checks().close().has_value();
    facts.thread_ended_in_failure = ended_in_failure_;
    CaseVerdict verdict = decide_verdict(block.descriptor(), facts, block.settings().timing);
    received.descriptor = block.take_descriptor();
    // What the worker's exit steps printed follows the body's output.
    if (verdict.shows_output_and_time)
        received.captured_output += block.exit_output().take();
    apply_verdict(std::move(verdict), facts, received);
    block_.reset();
}

Result<HandedOverCase, HarnessFailure> run_case(const RunOptions& options, bool force_ignore,
                                                const PlannedCase& planned,
                                                TestCaseDescriptor announced,
                                                const ResultSender& sender,
                                                const WorkerSettings& worker_settings) {
    const TestCase& registered = *planned.test_case;
    if (force_ignore || announced.ignore) {
        send_ignored(planned.case_id, std::move(announced), sender);
        return HandedOverCase{registered};
    }
    const auto* bench = std::get_if<BenchmarkBody>(&registered.body);
    if (bench && planned.benchmark) {
        execute_benchmark(planned.case_id, std::move(announced), *bench, !options.no_capture,
                          sender);
        return HandedOverCase{registered};
    }

    std::shared_ptr<CaseBlock> block =
        CaseBlock::make(planned.case_id, std::move(announced), registered, options, sender);
    // The thread keeps the block alive while it runs (its start block lives
    // there): the function needs no reference of its own.
    WorkerThread::Main main = [raw = block.get()] { work_on_case(*raw); };
    SpawnResult spawned = worker_settings.spawn(
        block->shared_worker_start(), block->descriptor().name, worker_settings.stack_size, main);
    if (spawned)
        return HandedOverCase{std::move(block), std::move(spawned).value()};

    const SpawnError& error = spawned.error();
    if (!error.is_temporary())
        return HarnessFailure{"failed to spawn thread to run test: " + error.description()};
    // No thread to be had right now: run the case here, to its end. Its exit
    // steps run too, but there is no worker whose ending could fail.
    main();
    (void)run_worker_exit_steps();
    return HandedOverCase{std::move(block), std::nullopt};
}

}  // namespace harness
