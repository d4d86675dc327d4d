/*
 * Derives counts, orderings and the pass or fail answer from a finished run's records, changing
 * none of them. counts_as_failure is the one rule for a single case, and run_passed applies it to
 * the whole run. The lookups return pointers into the caller's records, which must outlive them.
 */
#include "harness/runner/run_verdict.hpp"

#include <algorithm>
#include <tuple>

namespace harness::runner {

bool counts_as_failure(const CaseRecord& record, bool flaky_fails) {
    switch (record.verdict) {
        case CaseVerdict::failed:
        case CaseVerdict::crashed:
        case CaseVerdict::timed_out:
            return true;
        case CaseVerdict::flaky:
            return flaky_fails;
        case CaseVerdict::passed:
        case CaseVerdict::ignored:
            return false;
    }
    // Reached only by a value outside the enumerators, which counts as a failure rather than a
    // pass.
    return true;
}

std::size_t not_run_count(const RunSummary& summary, std::size_t selected) {
    // With 10 selected, 6 finished and 1 interrupted, 3 did not run. The comparison below keeps
    // the unsigned subtraction from wrapping.
    const std::size_t accounted = summary.cases.size() + summary.interrupted_cases.size();
    return selected > accounted ? selected - accounted : 0;
}

// Covers finished cases only; interrupted ones are in no count.
VerdictCounts count_verdicts(const RunSummary& summary) {
    VerdictCounts counts;
    for (const CaseRecord& record : summary.cases) {
        switch (record.verdict) {
            case CaseVerdict::passed:
                ++counts.passed;
                break;
            case CaseVerdict::failed:
                ++counts.failed;
                break;
            case CaseVerdict::crashed:
                ++counts.crashed;
                break;
            case CaseVerdict::timed_out:
                ++counts.timed_out;
                break;
            case CaseVerdict::flaky:
                ++counts.flaky;
                break;
            case CaseVerdict::ignored:
                ++counts.ignored;
                break;
        }
    }
    return counts;
}

std::vector<const CaseRecord*> records_by_suite_and_name(const RunSummary& summary) {
    return sorted_by_suite_and_name(summary.cases);
}

std::vector<const CaseRecord*> sorted_by_suite_and_name(const std::vector<CaseRecord>& cases) {
    std::vector<const CaseRecord*> records;
    records.reserve(cases.size());
    for (const CaseRecord& record : cases)
        records.push_back(&record);
    // Stable, so records with the same suite and name keep their order in the input.
    std::stable_sort(records.begin(), records.end(), [](const CaseRecord* a, const CaseRecord* b) {
        return std::tie(a->suite, a->name) < std::tie(b->suite, b->name);
    });
    return records;
}

bool attempt_failed(const Attempt& attempt) {
    return attempt.ending == AttemptEnding::failed || attempt.ending == AttemptEnding::crashed ||
           attempt.ending == AttemptEnding::timed_out;
}

const Attempt* last_failed_attempt(const CaseRecord& record) {
    // Searched from the back: for failed, crashed, passed it returns the crashed attempt.
    for (auto it = record.attempts.rbegin(); it != record.attempts.rend(); ++it)
        if (attempt_failed(*it))
            return &*it;
    return nullptr;
}

bool run_passed(const RunSummary& summary) {
    if (summary.interrupted || !summary.interrupted_cases.empty() || !summary.suite_errors.empty())
        return false;
    // none_of is true for an empty list, hence a run without cases passes.
    return std::none_of(summary.cases.begin(), summary.cases.end(), [&](const CaseRecord& record) {
        return counts_as_failure(record, summary.flaky_fails);
    });
}

}  // namespace harness::runner
