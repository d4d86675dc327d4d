/*
 * Turns what was seen of one case into the outcome it is reported with. call_case_body() reduces
 * the way a body ended to a BodyResult, which reaches decide_verdict() as one of the case's facts.
 * That function weighs the facts in a fixed order, leaving unmeasured cases to classify_outcome(),
 * and apply_verdict() writes the decision into the completed case. Deciding changes none of its
 * inputs; calling the body may print, and applying overwrites the completed case.
 */
#include "harness/execution/classify_outcome.hpp"

#include "harness/execution/quote_escaping_code_points.hpp"
#include "harness/failure.hpp"
#include "harness/output.hpp"
#include "harness/platform/capture/capture.hpp"
#include "harness/platform/fatal.hpp"
#include "harness/platform/saturating_duration.hpp"
#include "harness/platform/thread_name.hpp"

namespace harness {

namespace {

// The payload a failure carries: returned failures are text payloads.
const FailurePayload* fatal_payload(const BodyResult& result) {
    if (const auto* fatal = std::get_if<BodyFatalFailure>(&result))
        return &fatal->payload;
    return nullptr;
}

// Expects a result that is a returned or fatal failure; classify_outcome() has dealt with skips
// and successes before calling it. The match is an exact, case-sensitive substring search: "out of
// range" accepts "index out of range: 7", and an empty expectation accepts any text.
CaseOutcome expected_text_outcome(const std::string& expected, const BodyResult& result) {
    const std::string* text = nullptr;
    std::string type_name;
    if (const auto* returned = std::get_if<BodyReturnedFailure>(&result)) {
        text = &returned->message;
    } else if (const FailurePayload* payload = fatal_payload(result)) {
        if (payload->text)
            text = &*payload->text;
        type_name = payload->type_name;
    }
    // Reached with a fatal payload that carries no text, so the message names the payload's type
    // instead.
    if (text == nullptr) {
        return CaseOutcome::failed_with_message(
            "expected panic with string value,\n found non-string value: `" + type_name +
            "`\n     expected substring: " + quote_escaping_code_points(expected));
    }
    if (text->find(expected) != std::string::npos)
        return CaseOutcome::passed();
    return CaseOutcome::failed_with_message(
        "panic did not contain expected string\n      panic message: " +
        quote_escaping_code_points(*text) +
        "\n expected substring: " + quote_escaping_code_points(expected));
}

std::string did_not_fail_message(const TestCaseDescriptor& descriptor) {
    std::string message = "test did not panic as expected";
    // With a source path the message ends like " at a.cpp:12:5"; without one the position is left
    // out altogether.
    if (!descriptor.source_path.empty()) {
        message += " at " + descriptor.source_path + ":" + std::to_string(descriptor.start_line) +
                   ":" + std::to_string(descriptor.start_col);
    }
    return message;
}

CaseOutcome apply_time_check(CaseOutcome outcome, const TestCaseDescriptor& descriptor,
                             const std::optional<TimingOptions>& timing,
                             std::optional<std::chrono::nanoseconds> exec_time) {
    // A case that already failed keeps its own explanation, however long it took.
    if (outcome.kind != CaseOutcome::Kind::Passed)
        return outcome;
    if (!timing || !timing->ensure_time || !exec_time)
        return outcome;
    const std::chrono::nanoseconds critical =
        saturating_nanoseconds(time_limit_for(*timing, descriptor.kind).critical);
    // The limit itself counts as exceeded: with a critical limit of 100 ms, a run of exactly 100
    // ms fails.
    if (*exec_time >= critical)
        return CaseOutcome::time_limit_exceeded();
    return outcome;
}

std::string lost_result_message(const CaseFacts& facts) {
    std::string message = kEndedWithoutResult;
    if (!facts.lost_result_reason.empty())
        message.append(": ").append(facts.lost_result_reason);
    return message;
}

// A measured benchmark has no expectation and no time limit.
CaseVerdict benchmark_verdict(const BodyResult& ending, const BenchSummary& measured) {
    if (std::holds_alternative<BodyFatalFailure>(ending))
        return {CaseOutcome::failed(), std::nullopt, true};
    if (const auto* skipped = std::get_if<BodySkipped>(&ending))
        return {CaseOutcome::ignored(), skipped->reason, false};
    if (const auto* returned = std::get_if<BodyReturnedFailure>(&ending))
        return {CaseOutcome::failed_with_message(returned->message), std::nullopt, true};
    return {CaseOutcome::benchmarked(measured), std::nullopt, true};
}

}  // namespace

CaseVerdict decide_verdict(const TestCaseDescriptor& descriptor, const CaseFacts& facts,
                           const std::optional<TimingOptions>& timing) {
    // Comes first because the other facts may be unfinished: `body` starts out as BodySucceeded,
    // so reading on could report a lost case as passed.
    if (!facts.result_handed_over)
        return {CaseOutcome::failed_with_message(lost_result_message(facts)), std::nullopt, false};

    // Made only for a failed check: a passing case copies nothing.
    std::optional<BodyResult> failed_check_ending;
    // Carries the check's message as payload text, so a case that expects a failure with a message
    // can be satisfied by a failed check.
    if (facts.failed_check)
        failed_check_ending.emplace(
            BodyFatalFailure{FailurePayload{facts.failed_check, "harness::Failure"}});
    // Refers to the local replacement or to the facts, and `skipped` below points into it. After a
    // failed check it is never a skip, even when the body skipped.
    const BodyResult& ending = failed_check_ending ? *failed_check_ending : facts.body;
    if (facts.measured)
        return benchmark_verdict(ending, *facts.measured);

    CaseVerdict verdict{classify_outcome(descriptor, ending, timing, facts.exec_time), std::nullopt,
                        true};
    const auto* skipped = std::get_if<BodySkipped>(&ending);
    if (facts.exit_check_failed) {
        // Also fails a case that passed by failing as expected. Outcomes such as an exceeded time
        // limit stay, since they already count against the case.
        if (verdict.outcome.kind == CaseOutcome::Kind::Passed || skipped)
            verdict.outcome = CaseOutcome::failed();
        // Forgetting the skip keeps the case from being reported as ignored and leaves its output
        // and time visible.
        skipped = nullptr;
    }
    // Returns before the worker's ending is looked at, so a skipped case stays ignored even if an
    // exit step let an exception escape.
    if (skipped) {
        verdict.ignore_reason = skipped->reason;
        verdict.shows_output_and_time = false;
        return verdict;
    }
    const bool worker_failed_at_end = facts.exit_step_failed || facts.thread_ended_in_failure;
    // When an exit check failed too, the outcome is no longer a pass here and this message is not
    // used.
    if (worker_failed_at_end && verdict.outcome.kind == CaseOutcome::Kind::Passed)
        verdict.outcome = CaseOutcome::failed_with_message(kFailedAfterSuccess);
    return verdict;
}

void apply_verdict(CaseVerdict verdict, const CaseFacts& facts, CompletedCase& completed) {
    completed.outcome = std::move(verdict.outcome);
    if (verdict.shows_output_and_time) {
        completed.exec_time = facts.exec_time;
    } else {
        // Clears what was filled in earlier, so nothing of it reaches the report.
        completed.exec_time.reset();
        completed.captured_output.clear();
    }
    if (verdict.ignore_reason) {
        completed.descriptor.ignore = true;
        completed.descriptor.ignore_message = std::move(verdict.ignore_reason);
    }
}

BodyResult call_case_body(const CaseBody& body) {
    std::optional<CaseResult> returned;
    std::optional<std::string> skipped;
    // The skip is caught inside the boundary; if it got as far as run_contained(), it would be
    // taken for a fatal failure.
    if (std::optional<FailurePayload> payload = run_contained([&] {
            try {
                returned.emplace(body());
            } catch (CaseSkipped& skip) {
                skipped = std::move(skip.reason);
            }
        })) {
        return BodyFatalFailure{std::move(*payload)};
    }
    if (skipped)
        return BodySkipped{std::move(*skipped)};
    // `returned` holds a value here: the body neither failed fatally nor skipped, so its call came
    // back.
    if (!returned->ok()) {
        // A returned failure's message is its only explanation: show it
        // where a thrown failure's would be.
        eprint(fatal_failure_report(current_thread_name(), returned->message()));
        return BodyReturnedFailure{std::string{returned->message()}};
    }
    return BodySucceeded{};
}

CaseOutcome classify_outcome(const TestCaseDescriptor& descriptor, const BodyResult& result,
                             const std::optional<TimingOptions>& timing,
                             std::optional<std::chrono::nanoseconds> exec_time) {
    // Tested before the expectation, so a skip neither meets nor breaks an expected failure.
    if (std::holds_alternative<BodySkipped>(result))
        return CaseOutcome::ignored();
    const bool succeeded = std::holds_alternative<BodySucceeded>(result);
    CaseOutcome outcome;
    switch (descriptor.panic_expectation.kind) {
        case PanicExpectation::Kind::No:
            outcome = succeeded ? CaseOutcome::passed() : CaseOutcome::failed();
            break;
        case PanicExpectation::Kind::Yes:
            outcome = succeeded ? CaseOutcome::failed_with_message(did_not_fail_message(descriptor))
                                : CaseOutcome::passed();
            break;
        case PanicExpectation::Kind::YesWithMessage:
            outcome = succeeded
                          ? CaseOutcome::failed_with_message(did_not_fail_message(descriptor))
                          : expected_text_outcome(descriptor.panic_expectation.message, result);
            break;
    }
    // Applies to expected failures as well: a case that failed as it should, but too slowly, still
    // exceeds its limit.
    return apply_time_check(std::move(outcome), descriptor, timing, exec_time);
}

}  // namespace harness
