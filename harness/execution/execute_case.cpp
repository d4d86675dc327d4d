#include "harness/execution/execute_case.hpp"

#include <unistd.h>

#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "harness/execution/benchmark.hpp"
#include "harness/execution/classify_outcome.hpp"
#include "harness/platform/capture.hpp"
#include "harness/platform/check_record.hpp"
#include "harness/platform/clock.hpp"
#include "harness/platform/containment.hpp"
#include "harness/platform/running_cases.hpp"

namespace harness {

namespace {

// Makes a case's buffer the current thread's capture target for its lifetime
// and puts back whatever target the thread had before (normally none).
class CaptureScope {
  public:
    explicit CaptureScope(bool capture) {
        if (!capture)
            return;
        buffer_ = std::make_shared<CaptureBuffer>();
        previous_ = take_capture_target();
        set_capture_target(buffer_);
        active_ = true;
    }
    CaptureScope(const CaptureScope&) = delete;
    CaptureScope& operator=(const CaptureScope&) = delete;
    ~CaptureScope() { end(); }

    // Clears the target: later output of this thread reaches the streams.
    // Either way, what the case staged is delivered now, before its result.
    void end() {
        if (!active_) {
            flush_thread_output();
            return;
        }
        active_ = false;
        (void)take_capture_target();
        set_capture_target(std::move(previous_));
    }

    // Closes the buffer and hands over its bytes: threads the case started
    // and that still hold the buffer write to the real streams from now on.
    std::string take() { return buffer_ ? buffer_->take() : std::string{}; }

    CaptureBuffer* buffer() const { return buffer_.get(); }

  private:
    std::shared_ptr<CaptureBuffer> buffer_;
    std::shared_ptr<CaptureBuffer> previous_;
    bool active_ = false;
};

// The result sent when the worker cannot send its own, allocated before the
// case runs.
ResultSender::Prepared prepare_fallback(std::size_t case_id, const TestCaseDescriptor& desc) {
    CompletedCase completed;
    completed.case_id = case_id;
    completed.descriptor = desc;
    completed.outcome = CaseOutcome::failed_with_message(kEndedWithoutResult);
    return ResultSender::prepare(std::move(completed));
}

// Gives the thread a fresh check record for the case's lifetime; threads the
// case starts inherit it, with or without output capture.
class CheckScope {
  public:
    CheckScope() : record_(std::make_shared<CheckRecord>()) {
        enable_capture_inheritance();
        previous_ = take_check_record();
        set_check_record(record_);
    }
    CheckScope(const CheckScope&) = delete;
    CheckScope& operator=(const CheckScope&) = delete;
    ~CheckScope() { set_check_record(std::move(previous_)); }

    // A case with a failed check ends in a fatal failure whose message is
    // the first failed check's text, however its body ended.
    BodyResult apply(BodyResult result) const {
        std::optional<std::string> first = record_->first_failure();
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

}  // namespace

void execute_case(std::size_t case_id, TestCaseDescriptor desc, const CaseBody& body,
                  const CaseSettings& settings, const ResultSender& sender) {
    CaptureScope capture{settings.capture};
    const CheckScope checks;
    std::optional<MonotonicTime> start;
    if (settings.timing)
        start = monotonic_now();

    const BodyResult result = [&] {
        const RunningCaseEntry running{desc.name, capture.buffer()};
        return checks.apply(call_case_body(body));
    }();
    // A case body that forked returns (or throws) in the child too. That
    // process must not go on as a copy of the harness (its locks may be held
    // by threads that do not exist in it).
    leave_process_forked_by_case(std::holds_alternative<BodySucceeded>(result));

    std::optional<std::chrono::nanoseconds> exec_time;
    if (start)
        exec_time = monotonic_now() - *start;
    capture.end();

    CompletedCase completed;
    completed.case_id = case_id;
    completed.outcome = classify_outcome(desc, result, settings.timing, exec_time);
    completed.descriptor = std::move(desc);
    completed.exec_time = exec_time;
    completed.captured_output = capture.take();
    if (const auto* skipped = std::get_if<BodySkipped>(&result)) {
        // Reported exactly as a case declared ignored with that reason,
        // which has neither output nor a run time.
        completed.descriptor.ignore = true;
        completed.descriptor.ignore_message = skipped->reason;
        completed.exec_time.reset();
        completed.captured_output.clear();
    }
    sender.send(std::move(completed));
}

void execute_benchmark(std::size_t case_id, TestCaseDescriptor desc, const BenchmarkBody& body,
                       bool capture_on, const ResultSender& sender) {
    CaptureScope capture{capture_on};
    const CheckScope checks;
    Bencher bencher = Bencher::measuring();
    std::optional<CaseResult> returned;
    const std::optional<FailurePayload> fatal = [&] {
        const RunningCaseEntry running{desc.name, capture.buffer()};
        return run_contained([&] { returned.emplace(body(bencher)); });
    }();
    const bool checks_failed =
        !std::holds_alternative<BodySucceeded>(checks.apply(BodySucceeded{}));
    leave_process_forked_by_case(!fatal && !checks_failed && returned && returned->ok());
    capture.end();

    CompletedCase completed;
    completed.case_id = case_id;
    if (fatal || checks_failed) {
        completed.outcome = CaseOutcome::failed();
    } else if (!returned->ok()) {
        completed.outcome = CaseOutcome::failed_with_message(std::string{returned->message()});
    } else {
        completed.outcome = CaseOutcome::benchmarked(bencher.summary().value_or(BenchSummary{}));
    }
    completed.descriptor = std::move(desc);
    completed.captured_output = capture.take();
    sender.send(std::move(completed));
}

Result<std::optional<WorkerThread>, HarnessFailure> run_case(
    const RunOptions& options, bool force_ignore, std::size_t case_id, TestCase test_case,
    const ResultSender& sender, const WorkerSettings& worker_settings) {
    if (force_ignore || test_case.desc.ignore) {
        send_ignored(case_id, std::move(test_case.desc), sender);
        return std::optional<WorkerThread>{};
    }
    if (const auto* bench = std::get_if<BenchmarkBody>(&test_case.body)) {
        execute_benchmark(case_id, std::move(test_case.desc), *bench, !options.no_capture, sender);
        return std::optional<WorkerThread>{};
    }

    std::string name = test_case.desc.name;
    ResultSender::Prepared fallback = prepare_fallback(case_id, test_case.desc);
    WorkerThread::Main main = [case_id, settings = CaseSettings::from(options),
                               test_case = std::move(test_case), sender,
                               fallback = std::move(fallback)]() mutable {
        // Exactly one result per case: when the work fails before its result
        // is sent, the prepared failure goes instead.
        try {
            execute_case(case_id, std::move(test_case.desc), std::get<CaseBody>(test_case.body),
                         settings, sender);
            return;
        } catch (const std::exception& error) {
            try {
                fallback.front().outcome.message += std::string{": "} + error.what();
            } catch (...) {
            }
        } catch (...) {
        }
        sender.send_prepared(fallback);
    };
    SpawnResult spawned = worker_settings.spawn(std::move(name), worker_settings.stack_size, main);
    if (spawned)
        return std::optional<WorkerThread>{std::move(spawned).value()};

    const SpawnError& error = spawned.error();
    if (!error.is_temporary())
        return HarnessFailure{"failed to spawn thread to run test: " + error.description()};
    // No thread to be had right now: run the case here, to its end. Its exit
    // steps run too, but there is no worker whose ending could fail.
    main();
    (void)run_worker_exit_steps();
    return std::optional<WorkerThread>{};
}

void join_worker(std::optional<WorkerThread> worker, CompletedCase& completed) {
    if (!worker)
        return;
    const bool ended_in_failure = worker->join();
    if (ended_in_failure && completed.outcome.kind == CaseOutcome::Kind::Passed) {
        completed.outcome = CaseOutcome::failed_with_message(kFailedAfterSuccess);
    }
}

}  // namespace harness
