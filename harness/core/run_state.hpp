#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "harness/core/outcome.hpp"
#include "harness/platform/output_file.hpp"
#include "harness/registration.hpp"

namespace harness {

// A case and the output it printed, as the run keeps it for the sections.
struct CaseRecord {
    TestCaseDescriptor descriptor;
    std::string captured_output;
};

// The median nanoseconds per iteration of a benchmark and its spread.
struct BenchMetric {
    double value = 0;
    double noise = 0;
};

// The run driver's state for one run; writers read it.
struct RunState {
    std::optional<OutputFile> log_sink;
    std::size_t total = 0;
    std::size_t passed = 0;
    std::size_t failed = 0;
    std::size_t ignored = 0;
    std::size_t filtered_out = 0;
    std::size_t measured = 0;
    std::optional<std::chrono::nanoseconds> run_duration;
    std::map<std::string, BenchMetric> bench_metrics;
    std::vector<CaseRecord> failures;
    std::vector<CaseRecord> successes;  // only when show_output
    std::vector<CaseRecord> ignores;
    std::vector<CaseRecord> time_limit_failures;
    bool show_output = false;
};

// Counts a finished case in the run state and keeps its record in the list
// the report sections read (a returned failure's message is appended to its
// output as a "note: " line).
void record_outcome(RunState& state, const CompletedCase& completed);
// The same, moving the case's record (captured output included) into the
// state instead of copying it. A passing case is kept only when the run
// shows passing output: nothing else reads `successes`.
void record_outcome(RunState& state, CompletedCase&& completed);

// The listing driver's state.
struct ListingState {
    std::optional<OutputFile> log_sink;
    std::size_t tests = 0;
    std::size_t benchmarks = 0;
    std::size_t ignored = 0;
};

}  // namespace harness
