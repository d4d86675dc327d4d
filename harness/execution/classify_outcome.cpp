#include "harness/execution/classify_outcome.hpp"

#include "harness/execution/debug_quote.hpp"
#include "harness/failure.hpp"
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
    if (text == nullptr) {
        return CaseOutcome::failed_with_message(
            "expected panic with string value,\n found non-string value: `" + type_name +
            "`\n     expected substring: " + debug_quote(expected));
    }
    if (text->find(expected) != std::string::npos)
        return CaseOutcome::passed();
    return CaseOutcome::failed_with_message(
        "panic did not contain expected string\n      panic message: " + debug_quote(*text) +
        "\n expected substring: " + debug_quote(expected));
}

std::string did_not_fail_message(const TestCaseDescriptor& desc) {
    std::string message = "test did not panic as expected";
    if (!desc.source_path.empty()) {
        message += " at " + desc.source_path + ":" + std::to_string(desc.start_line) + ":" +
                   std::to_string(desc.start_col);
    }
    return message;
}

CaseOutcome apply_time_check(CaseOutcome outcome, const TestCaseDescriptor& desc,
                             const std::optional<TimingOptions>& timing,
                             std::optional<std::chrono::nanoseconds> exec_time) {
    if (outcome.kind != CaseOutcome::Kind::Passed)
        return outcome;
    if (!timing || !timing->ensure_time || !exec_time)
        return outcome;
    const std::chrono::nanoseconds critical =
        saturating_nanoseconds(time_limit_for(*timing, desc.kind).critical);
    if (*exec_time >= critical)
        return CaseOutcome::time_limit_exceeded();
    return outcome;
}

}  // namespace

BodyResult call_case_body(const CaseBody& body) {
    std::optional<CaseResult> returned;
    std::optional<std::string> skipped;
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
    if (!returned->ok()) {
        // A returned failure's message is its only explanation: show it
        // where a thrown failure's would be.
        eprint(fatal_failure_report(current_thread_name(), returned->message()));
        return BodyReturnedFailure{std::string{returned->message()}};
    }
    return BodySucceeded{};
}

CaseOutcome classify_outcome(const TestCaseDescriptor& desc, const BodyResult& result,
                             const std::optional<TimingOptions>& timing,
                             std::optional<std::chrono::nanoseconds> exec_time) {
    if (std::holds_alternative<BodySkipped>(result))
        return CaseOutcome::ignored();
    const bool succeeded = std::holds_alternative<BodySucceeded>(result);
    CaseOutcome outcome;
    switch (desc.panic_expectation.kind) {
        case PanicExpectation::Kind::No:
            outcome = succeeded ? CaseOutcome::passed() : CaseOutcome::failed();
            break;
        case PanicExpectation::Kind::Yes:
            outcome = succeeded ? CaseOutcome::failed_with_message(did_not_fail_message(desc))
                                : CaseOutcome::passed();
            break;
        case PanicExpectation::Kind::YesWithMessage:
            outcome = succeeded ? CaseOutcome::failed_with_message(did_not_fail_message(desc))
                                : expected_text_outcome(desc.panic_expectation.message, result);
            break;
    }
    return apply_time_check(std::move(outcome), desc, timing, exec_time);
}

}  // namespace harness
