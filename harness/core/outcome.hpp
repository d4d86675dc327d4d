#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "harness/bencher.hpp"
#include "harness/registration.hpp"

namespace harness {

// The text reports print after "bench: " and the log file prints as the
// result word of a measured benchmark: "<median> ns/iter (+/- <max - min>)",
// both rounded to whole nanoseconds with "," thousands separators, followed
// by " = <n> MB/s" when the throughput is not 0, e.g.
// "1,234 ns/iter (+/- 56) = 789 MB/s".
std::string format_bench_summary(const BenchSummary& summary);

// The outcome of one case.
struct CaseOutcome {
    enum class Kind { Passed, Failed, FailedWithMessage, Ignored, Benchmarked, TimeLimitExceeded };

    Kind kind = Kind::Passed;
    std::string message;  // FailedWithMessage only
    BenchSummary bench;   // Benchmarked only

    static CaseOutcome passed() { return {Kind::Passed, {}, {}}; }
    static CaseOutcome failed() { return {Kind::Failed, {}, {}}; }
    static CaseOutcome failed_with_message(std::string m) {
        return {Kind::FailedWithMessage, std::move(m), {}};
    }
    static CaseOutcome ignored() { return {Kind::Ignored, {}, {}}; }
    static CaseOutcome benchmarked(BenchSummary s) { return {Kind::Benchmarked, {}, s}; }
    static CaseOutcome time_limit_exceeded() { return {Kind::TimeLimitExceeded, {}, {}}; }

    bool is_failure() const {
        return kind == Kind::Failed || kind == Kind::FailedWithMessage ||
               kind == Kind::TimeLimitExceeded;
    }

    friend bool operator==(const CaseOutcome&, const CaseOutcome&) = default;
};

// The result of one case, moved whole from the thread that produced it to the
// driver.
struct CompletedCase {
    std::size_t case_id = 0;
    TestCaseDescriptor descriptor;
    CaseOutcome outcome;
    // Present exactly when the case ran as a plain case with time reporting on.
    std::optional<std::chrono::nanoseconds> exec_time;
    // Bytes the case wrote while capture was on; may hold invalid UTF-8.
    std::string captured_output;
};

}  // namespace harness
