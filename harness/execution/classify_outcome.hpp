#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <variant>

#include "harness/core/outcome.hpp"
#include "harness/core/run_options.hpp"
#include "harness/platform/containment.hpp"
#include "harness/registration.hpp"

namespace harness {

// How a case body ended.
struct BodySucceeded {
    friend bool operator==(const BodySucceeded&, const BodySucceeded&) = default;
};
struct BodyReturnedFailure {
    std::string message;
    friend bool operator==(const BodyReturnedFailure&, const BodyReturnedFailure&) = default;
};
struct BodyFatalFailure {
    FailurePayload payload;
    friend bool operator==(const BodyFatalFailure&, const BodyFatalFailure&) = default;
};
// The body ended the case as ignored through harness::skip(reason).
struct BodySkipped {
    std::string reason;
    friend bool operator==(const BodySkipped&, const BodySkipped&) = default;
};
using BodyResult = std::variant<BodySucceeded, BodyReturnedFailure, BodyFatalFailure, BodySkipped>;

// The text of the message a case gets when its worker thread failed after the
// case passed.
inline constexpr const char* kFailedAfterSuccess = "panicked after reporting success";

// The message of a case whose worker could not hand over its result (for
// example for lack of memory); the reason follows after ": " when known.
inline constexpr const char* kEndedWithoutResult = "worker thread ended without reporting a result";

// What was seen of one case while it ran. Each fact is written once, by the
// one who saw it (the worker while it works on the case, the driver once the
// worker has ended), and never rewritten: decide_verdict() alone makes the
// case's outcome of them. A new fact is a new field whose default means "not
// seen", so that the verdict of every earlier combination stays as it was.
struct CaseFacts {
    // Seen by the worker, before it hands over the result:
    // Whether it filled in and handed over the case's result; when not (its
    // work failed on the way, e.g. for lack of memory, and the unfinished
    // result went to the driver instead), why, when known.
    bool result_handed_over = false;
    std::string lost_result_reason;
    // How the body ended, as its containment boundary saw it.
    BodyResult body = BodySucceeded{};
    // The message of the first check that failed while the case ran (in the
    // body or on a thread it started), until its check record closed.
    std::optional<std::string> failed_check;
    // How long the body ran, when timing was on.
    std::optional<std::chrono::nanoseconds> exec_time;
    // The body was measured as a benchmark: what the measurement found.
    std::optional<BenchSummary> measured;

    // Seen in the steps that run when the worker's thread ends
    // (at_worker_exit), after it handed over the result:
    // A check failed in one of them.
    bool exit_check_failed = false;
    // One of them let an exception escape.
    bool exit_step_failed = false;

    // Seen by the driver when it joined the worker:
    // The thread ended in a fatal failure.
    bool thread_ended_in_failure = false;
};

// How a case is reported, as decided from its facts.
struct CaseVerdict {
    CaseOutcome outcome;
    // The case skipped itself with this reason: it is reported exactly as a
    // case declared ignored with that reason.
    std::optional<std::string> ignore_reason;
    // Whether its captured output and execution time are reported (a case
    // that skipped itself or lost its result has neither).
    bool shows_output_and_time = true;

    friend bool operator==(const CaseVerdict&, const CaseVerdict&) = default;
};

// The verdict on a case from its facts, its descriptor and the run's timing
// options; nothing else counts. In order:
// - a lost result fails the case with kEndedWithoutResult;
// - a failed check counts as a fatal failure with the check's message,
//   however the body ended (a skip included);
// - a measured benchmark is Failed on a fatal failure, FailedWithMessage
//   with the message of a returned failure, ignored when it skipped itself,
//   else Benchmarked;
// - otherwise classify_outcome() decides;
// - a check that failed in an exit step fails a case that passed or skipped
//   itself (other outcomes stay);
// - a worker that failed while ending turns a pass into FailedWithMessage
//   kFailedAfterSuccess.
CaseVerdict decide_verdict(const TestCaseDescriptor& descriptor, const CaseFacts& facts,
                           const std::optional<TimingOptions>& timing);

// Makes `completed` (its descriptor and captured output filled in) report the
// verdict, with the execution time in `facts`.
void apply_verdict(CaseVerdict verdict, const CaseFacts& facts, CompletedCase& completed);

// Calls a plain case body inside a containment boundary. A returned failure
// is reported on the thread's standard error as a fatal failure with its
// message would be.
BodyResult call_case_body(const CaseBody& body);

// The outcome of a case from how its body ended, its expectation and, when
// time limits are enforced, its execution time. A returned failure counts as
// a fatal failure whose payload is its message; a skipped case is ignored.
CaseOutcome classify_outcome(const TestCaseDescriptor& descriptor, const BodyResult& result,
                             const std::optional<TimingOptions>& timing,
                             std::optional<std::chrono::nanoseconds> exec_time);

}  // namespace harness
