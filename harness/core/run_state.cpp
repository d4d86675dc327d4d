#include "harness/core/run_state.hpp"

namespace harness {

void record_outcome(RunState& state, const CompletedCase& completed) {
    // Copied only into the list that keeps it.
    const auto record = [&] { return CaseRecord{completed.descriptor, completed.captured_output}; };
    switch (completed.outcome.kind) {
        case CaseOutcome::Kind::Passed:
            ++state.passed;
            state.successes.push_back(record());
            break;
        case CaseOutcome::Kind::Failed:
            ++state.failed;
            state.failures.push_back(record());
            break;
        case CaseOutcome::Kind::FailedWithMessage:
            ++state.failed;
            state.failures.push_back({completed.descriptor, completed.captured_output + "note: " +
                                                                completed.outcome.message});
            break;
        case CaseOutcome::Kind::Ignored:
            ++state.ignored;
            state.ignores.push_back(record());
            break;
        case CaseOutcome::Kind::Benchmarked:
            ++state.measured;
            state.bench_metrics[completed.descriptor.name] =
                BenchMetric{completed.outcome.bench.median, completed.outcome.bench.deviation()};
            break;
        case CaseOutcome::Kind::TimeLimitExceeded:
            ++state.failed;
            state.time_limit_failures.push_back(record());
            break;
    }
}

}  // namespace harness
