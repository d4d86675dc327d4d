#include "harness/execution/execute_case.hpp"

#include <unistd.h>

#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "harness/execution/benchmark.hpp"
#include "harness/execution/classify_outcome.hpp"
#include "harness/failure.hpp"
#include "harness/platform/capture.hpp"
#include "harness/platform/check_record.hpp"
#include "harness/platform/clock.hpp"
#include "harness/platform/containment.hpp"
#include "harness/platform/running_cases.hpp"

namespace harness {

// Everything the worker of one case uses, made on the driver's thread before
// the worker starts (see HandedOverCase). The worker only reads the case and
// fills in the prepared result; the driver takes the descriptor back once the
// worker has ended.
struct CaseRun : std::enable_shared_from_this<CaseRun> {
    CaseRun(std::size_t id, TestCaseDescriptor&& announced, const CaseBody* case_body,
            const RunOptions& options, const ResultSender& s)
        : case_id(id),
          desc(std::move(announced)),
          body(case_body),
          settings(CaseSettings::from(options)),
          sender(s),
          check_record(desc.name),
          exit_checks(desc.name) {}

    std::size_t case_id;
    TestCaseDescriptor desc;
    // The registered body, or `once` for a benchmark run as a plain case.
    const CaseBody* body;
    CaseBody once;
    CaseSettings settings;
    ResultSender sender;
    // The slot the result is sent in, so that sending it needs no memory.
    ResultSlot result;
    // What the worker thread uses while it runs (its signal stack above
    // all), so that starting it needs no memory either.
    WorkerStart worker_start;
    // Shared with the worker's capture routing and with threads the case
    // starts (through aliasing pointers to this block).
    CaptureBuffer capture_buffer;
    // Where the case's lines wait when its output is not captured.
    UncapturedLines uncaptured_lines;
    CheckRecord check_record;
    // Lent to the worker while it runs the case and then its exit steps, so
    // that it needs no output state or record slot of its own (see
    // LentThreadOutput).
    ThreadOutput worker_output;
    CheckRecordSlot worker_record_slot;
    // What the exit steps of the worker (at_worker_exit) check and print:
    // they run after the result was sent, and complete() adds them to it.
    CheckRecord exit_checks;
    CaptureBuffer exit_output;
    bool exit_steps_failed = false;
    // Set by the worker before it sends the slot: whether the slot holds the
    // case's result, and the reason of a skip.
    bool reported = false;
    std::optional<std::string> skip_reason;
    // Why the work failed before its result was sent, when known.
    std::string failure_reason;
};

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
                set_uncaptured_lines(lines);
                lines_ = std::move(lines);
            }
            return;
        }
        previous_ = take_capture_target();
        set_capture_target(buffer_);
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

    // A case with a failed check ends in a fatal failure whose message is
    // the first failed check's text, however its body ended.
    // The record closes here: a check that fails later, on a thread the
    // case left behind, is a stray check, never a lost one.
    BodyResult apply(BodyResult result) const {
        std::optional<std::string> first = record_->close();
        if (!first)
            return result;
        return BodyFatalFailure{FailurePayload{std::move(first), "harness::Failure"}};
    }

  private:
    std::shared_ptr<CheckRecord> record_;
    std::shared_ptr<CheckRecord> previous_;
};

void send_ignored(std::size_t case_id, TestCaseDescriptor desc, const ResultSender& sender) {
    CompletedCase completed;
    completed.case_id = case_id;
    completed.descriptor = std::move(desc);
    completed.outcome = CaseOutcome::ignored();
    sender.send(std::move(completed));
}

// The work of one plain case on the current thread: captures its output
// (unless capture is off), times it when timing is on, calls the body in a
// containment boundary, classifies the result and sends it in the prepared
// slot. Allocates nothing of its own for a case that passes quietly.
void execute_case(const std::shared_ptr<CaseRun>& run) {
    const TestCaseDescriptor& desc = run->desc;
    const CaseSettings& settings = run->settings;
    // An earlier case may have left the standard streams broken, rerouted or
    // formatting differently; each case starts with them as the harness set
    // them.
    restore_standard_streams();
    const LentThreadOutput output_state{run->worker_output};
    const LentCheckRecordSlot record_slot{run->worker_record_slot};
    CaptureScope capture{
        settings.capture ? std::shared_ptr<CaptureBuffer>(run, &run->capture_buffer) : nullptr,
        settings.capture ? nullptr : std::shared_ptr<UncapturedLines>(run, &run->uncaptured_lines)};
    const CheckScope checks{std::shared_ptr<CheckRecord>(run, &run->check_record)};
    std::optional<MonotonicTime> start;
    if (settings.timing)
        start = monotonic_now();

    BodyResult result = [&] {
        const RunningCaseEntry running{desc.name, capture.buffer(), capture.lines()};
        return checks.apply(call_case_body(*run->body));
    }();
    // A case body that forked returns (or throws) in the child too. That
    // process must not go on as a copy of the harness (its locks may be held
    // by threads that do not exist in it).
    leave_process_forked_by_case(std::holds_alternative<BodySucceeded>(result));

    std::optional<std::chrono::nanoseconds> exec_time;
    if (start)
        exec_time = monotonic_now() - *start;
    capture.end();

    CompletedCase& completed = run->result.front();
    completed.case_id = run->case_id;
    completed.outcome = classify_outcome(desc, result, settings.timing, exec_time);
    completed.exec_time = exec_time;
    completed.captured_output = capture.take();
    if (auto* skipped = std::get_if<BodySkipped>(&result))
        run->skip_reason = std::move(skipped->reason);
    run->reported = true;
    run->sender.send_prepared(run->result);
}

// The steps the case registered to run when its worker ends
// (at_worker_exit) run after its result was sent, still on the case's
// behalf: a check that fails in one fails the case, and what they print
// joins the case's output (HandedOverCase::complete).
void run_case_exit_steps(const std::shared_ptr<CaseRun>& run) {
    if (!worker_exit_steps_registered())
        return;
    const LentThreadOutput output_state{run->worker_output};
    const LentCheckRecordSlot record_slot{run->worker_record_slot};
    set_check_record(std::shared_ptr<CheckRecord>(run, &run->exit_checks));
    if (run->settings.capture)
        set_capture_target(std::shared_ptr<CaptureBuffer>(run, &run->exit_output));
    run->exit_steps_failed = run_worker_exit_steps();
    if (run->settings.capture)
        (void)take_capture_target();
}

// Exactly one result per case: when the work fails before its result is
// sent, the slot goes unreported, and the driver gives the case its failure.
void work_on_case(const std::shared_ptr<CaseRun>& run) {
    bool sent = false;
    try {
        execute_case(run);
        sent = true;
    } catch (const std::exception& error) {
        try {
            run->failure_reason = error.what();
        } catch (...) {
        }
    } catch (...) {
    }
    if (!sent) {
        run->reported = false;
        run->sender.send_prepared(run->result);
    }
    run_case_exit_steps(run);
}

}  // namespace

void execute_benchmark(std::size_t case_id, TestCaseDescriptor desc, const BenchmarkBody& body,
                       bool capture_on, const ResultSender& sender) {
    restore_standard_streams();
    CaptureScope capture{capture_on ? std::make_shared<CaptureBuffer>() : nullptr};
    const CheckScope checks{std::make_shared<CheckRecord>(desc.name)};
    Bencher bencher = Bencher::measuring();
    std::optional<CaseResult> returned;
    std::optional<std::string> skipped;
    const std::optional<FailurePayload> fatal = [&] {
        const RunningCaseEntry running{desc.name, capture.buffer(), capture.lines()};
        return run_contained([&] {
            try {
                returned.emplace(body(bencher));
            } catch (CaseSkipped& skip) {
                skipped = std::move(skip.reason);
            }
        });
    }();
    const bool checks_failed =
        !std::holds_alternative<BodySucceeded>(checks.apply(BodySucceeded{}));
    leave_process_forked_by_case(!fatal && !checks_failed && returned && returned->ok());
    capture.end();

    CompletedCase completed;
    completed.case_id = case_id;
    if (fatal || checks_failed) {
        completed.outcome = CaseOutcome::failed();
    } else if (skipped) {
        // Reported as a plain case that skips itself is: as declared
        // ignored with that reason, without output.
        completed.outcome = CaseOutcome::ignored();
        desc.ignore = true;
        desc.ignore_message = std::move(skipped);
        completed.descriptor = std::move(desc);
        (void)capture.take();
        sender.send(std::move(completed));
        return;
    } else if (!returned->ok()) {
        completed.outcome = CaseOutcome::failed_with_message(std::string{returned->message()});
    } else {
        completed.outcome = CaseOutcome::benchmarked(bencher.summary().value_or(BenchSummary{}));
    }
    completed.descriptor = std::move(desc);
    completed.captured_output = capture.take();
    sender.send(std::move(completed));
}

HandedOverCase::HandedOverCase(std::shared_ptr<CaseRun> run, std::optional<WorkerThread> worker)
    : descriptor_(&run->desc), run_(std::move(run)), worker_(std::move(worker)) {}

HandedOverCase::HandedOverCase(HandedOverCase&&) noexcept = default;
HandedOverCase& HandedOverCase::operator=(HandedOverCase&&) noexcept = default;
HandedOverCase::~HandedOverCase() = default;

void HandedOverCase::join() {
    if (!worker_)
        return;
    ended_in_failure_ = worker_->join();
    worker_.reset();
}

void HandedOverCase::complete(CompletedCase& received) {
    join();
    if (run_) {
        // The worker has ended (or the case ran here): the block is the
        // driver's alone now.
        if (!run_->reported) {
            std::string message = kEndedWithoutResult;
            if (!run_->failure_reason.empty())
                message.append(": ").append(run_->failure_reason);
            received.case_id = run_->case_id;
            received.outcome = CaseOutcome::failed_with_message(std::move(message));
            received.exec_time.reset();
            received.captured_output.clear();
        }
        received.descriptor = std::move(run_->desc);
        descriptor_ = nullptr;
        // What the worker's exit steps checked and printed: a failed check
        // there fails a case that passed or skipped itself, as one in the
        // body does, and their output follows the body's.
        if (run_->exit_checks.close() && run_->reported) {
            if (received.outcome.kind == CaseOutcome::Kind::Passed || run_->skip_reason)
                received.outcome = CaseOutcome::failed();
            run_->skip_reason.reset();
        }
        if (run_->reported && !run_->skip_reason)
            received.captured_output += run_->exit_output.take();
        ended_in_failure_ = ended_in_failure_ || run_->exit_steps_failed;
        if (run_->reported && run_->skip_reason) {
            // Reported exactly as a case declared ignored with that reason,
            // which has neither output nor a run time.
            received.descriptor.ignore = true;
            received.descriptor.ignore_message = std::move(run_->skip_reason);
            received.exec_time.reset();
            received.captured_output.clear();
        }
        run_.reset();
    }
    if (ended_in_failure_ && received.outcome.kind == CaseOutcome::Kind::Passed)
        received.outcome = CaseOutcome::failed_with_message(kFailedAfterSuccess);
}

Result<HandedOverCase, HarnessFailure> run_case(const RunOptions& options, bool force_ignore,
                                                const PlannedCase& planned,
                                                TestCaseDescriptor announced,
                                                const ResultSender& sender,
                                                const WorkerSettings& worker_settings) {
    const TestCase& registered = *planned.test_case;
    if (force_ignore || announced.ignore) {
        send_ignored(planned.case_id, std::move(announced), sender);
        return HandedOverCase{registered.desc};
    }
    const auto* bench = std::get_if<BenchmarkBody>(&registered.body);
    if (bench && planned.benchmark) {
        execute_benchmark(planned.case_id, std::move(announced), *bench, !options.no_capture,
                          sender);
        return HandedOverCase{registered.desc};
    }

    auto run = std::make_shared<CaseRun>(planned.case_id, std::move(announced),
                                         std::get_if<CaseBody>(&registered.body), options, sender);
    if (bench) {
        run->once = CaseBody{[bench] { return run_benchmark_once(*bench); }};
        run->body = &run->once;
    }
    run->result.set_owner(run);
    // The start block lives in the case's block, which the thread keeps alive
    // while it runs: the function needs no reference of its own.
    WorkerThread::Main main = [case_run = run.get()] {
        work_on_case(case_run->shared_from_this());
    };
    SpawnResult spawned =
        worker_settings.spawn(std::shared_ptr<WorkerStart>(run, &run->worker_start), run->desc.name,
                              worker_settings.stack_size, main);
    if (spawned)
        return HandedOverCase{std::move(run), std::move(spawned).value()};

    const SpawnError& error = spawned.error();
    if (!error.is_temporary())
        return HarnessFailure{"failed to spawn thread to run test: " + error.description()};
    // No thread to be had right now: run the case here, to its end. Its exit
    // steps run too, but there is no worker whose ending could fail.
    main();
    (void)run_worker_exit_steps();
    return HandedOverCase{std::move(run), std::nullopt};
}

}  // namespace harness
