#pragma once

// How a supervised run's cases add up: the counts every report shows and the
// verdict that decides the runner's exit status. Pure functions of the
// records.

#include <cstddef>
#include <vector>

#include "harness/runner/case_record.hpp"

namespace harness::runner {

// Whether the case makes the run fail: failed, crashed and timed-out cases
// always do; a flaky case only when flaky cases are counted as failures.
bool counts_as_failure(const CaseRecord& record, bool flaky_fails);

// The cases of a run by verdict.
struct VerdictCounts {
    std::size_t passed = 0;
    std::size_t failed = 0;
    std::size_t crashed = 0;
    std::size_t timed_out = 0;
    std::size_t flaky = 0;
    std::size_t ignored = 0;

    std::size_t total() const { return passed + failed + crashed + timed_out + flaky + ignored; }
    friend bool operator==(const VerdictCounts&, const VerdictCounts&) = default;
};

VerdictCounts count_verdicts(const RunSummary& summary);

// The run's records ordered by suite, then name (bytes): the order of every
// report that lists cases, so that it does not depend on the finishing order.
std::vector<const CaseRecord*> records_by_suite_and_name(const RunSummary& summary);
// The same order for any list of records (the interrupted cases, say).
std::vector<const CaseRecord*> sorted_by_suite_and_name(const std::vector<CaseRecord>& cases);

// How many of the `selected` cases neither finished nor were interrupted:
// an interrupted or fail-fast run never started them.
std::size_t not_run_count(const RunSummary& summary, std::size_t selected);

// The last attempt that failed, crashed or timed out; null when none did.
const Attempt* last_failed_attempt(const CaseRecord& record);
// Whether the attempt failed, crashed or timed out.
bool attempt_failed(const Attempt& attempt);

// Whether the run passed: it was not interrupted, no suite had an error of
// its own and no case counts as a failure (flaky cases pass unless summary.flaky_fails). A run
// without any case passes here; refusing an empty selection is the caller's decision.
bool run_passed(const RunSummary& summary);

}  // namespace harness::runner
