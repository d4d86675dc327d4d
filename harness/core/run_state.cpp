/*
 * Files one finished case into the run's totals and lists: the copying overload duplicates it for
 * the moving one, where the outcome's kind picks the counter and the record's destination.
 */
#include "harness/core/run_state.hpp"

#include <string>
#include <utility>

namespace harness {

void record_outcome(RunState& state, const CompletedCase& completed) {
    CompletedCase copy = completed;
    // The cast selects the rvalue overload; passing the named copy plainly would call this
    // function again without end.
    record_outcome(state, std::move(copy));
}

void record_outcome(RunState& state, CompletedCase&& completed) {
    // Moved into the list that keeps it: captured output may be large.
    const auto record = [&] {
        return CaseRecord{std::move(completed.descriptor), std::move(completed.captured_output)};
    };
    switch (completed.outcome.kind) {
        case CaseOutcome::Kind::Passed:
            ++state.passed;
            // Only --show-output shows passing cases (their section): without
            // it nothing of them is kept.
            if (state.show_output)
                state.successes.push_back(record());
            break;
        case CaseOutcome::Kind::Failed:
            ++state.failed;
            state.failures.push_back(record());
            break;
        case CaseOutcome::Kind::FailedWithMessage:
            ++state.failed;
            // Appended before record() moves the output away: "x\n" with the message "boom" is
            // kept as "x\nnote: boom".
            completed.captured_output += "note: ";
            completed.captured_output += completed.outcome.message;
            state.failures.push_back(record());
            break;
        case CaseOutcome::Kind::Ignored:
            ++state.ignored;
            state.ignores.push_back(record());
            break;
        case CaseOutcome::Kind::Benchmarked:
            ++state.measured;
            // A second benchmark of the same name replaces this entry, while measured counts both.
            state.bench_metrics[completed.descriptor.name] =
                BenchMetric{completed.outcome.bench.median, completed.outcome.bench.deviation()};
            break;
        case CaseOutcome::Kind::TimeLimitExceeded:
            ++state.failed;
            // Counted in failed but listed apart from failures.
            state.time_limit_failures.push_back(record());
            break;
    }
}

}  // namespace harness
