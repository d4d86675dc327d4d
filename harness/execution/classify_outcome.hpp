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

// Calls a plain case body inside a containment boundary. A returned failure
// is reported on the thread's standard error as a fatal failure with its
// message would be.
BodyResult call_case_body(const CaseBody& body);

// The outcome of a case from how its body ended, its expectation and, when
// time limits are enforced, its execution time. A returned failure counts as
// a fatal failure whose payload is its message; a skipped case is ignored.
CaseOutcome classify_outcome(const TestCaseDescriptor& desc, const BodyResult& result,
                             const std::optional<TimingOptions>& timing,
                             std::optional<std::chrono::nanoseconds> exec_time);

}  // namespace harness
