#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "harness/frontend/outcome.hpp"
#include "harness/frontend/report_writer.hpp"
#include "harness/frontend/run_options.hpp"
#include "harness/frontend/run_state.hpp"
#include "harness/frontend/test_case.hpp"
#include "harness/platform/io_error.hpp"

namespace harness {

// Runs the cases and reports them on standard output. On success: the
// writer's verdict (true when no case failed).
IoResult<bool> run_cases(const RunOptions& options, std::vector<TestCase> cases);

// The same run, reported through a writer the caller supplies.
IoResult<bool> run_cases(const RunOptions& options, std::vector<TestCase> cases,
                         ReportWriter& writer);

// The width to which marked (benchmark) names are padded.
std::size_t compute_name_width(std::span<const TestCase> cases);

// Counts a finished case in the run state.
void record_outcome(RunState& state, const CompletedCase& completed);
// The same, moving the case's record (captured output included) into the
// state instead of copying it.
void record_outcome(RunState& state, CompletedCase&& completed);

// Writes the case's line to the log file, when there is one.
IoResult<> write_log_line(RunState& state, const CompletedCase& completed);

// The log line of a finished case, without the trailing line feed.
std::string log_line(const CompletedCase& completed);

}  // namespace harness
