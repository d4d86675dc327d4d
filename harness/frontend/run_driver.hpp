#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "harness/core/outcome.hpp"
#include "harness/core/report_writer.hpp"
#include "harness/core/run_error.hpp"
#include "harness/core/run_options.hpp"
#include "harness/core/run_state.hpp"
#include "harness/platform/io_error.hpp"
#include "harness/registration.hpp"

namespace harness {

// Runs the cases and reports them on standard output. On success: the
// writer's verdict (true when no case failed).
RunResult<bool> run_cases(const RunSettings& settings, CaseRegistry cases);

// The width to which marked (benchmark) names are padded.
std::size_t compute_name_width(CaseRegistry cases);

// Writes the case's line to the log file, when there is one.
IoResult<> write_log_line(RunState& state, const CompletedCase& completed);

// The log line of a finished case, without the trailing line feed.
std::string log_line(const CompletedCase& completed);

}  // namespace harness
