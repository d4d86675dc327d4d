#pragma once

#include <vector>

#include "harness/frontend/report_writer.hpp"
#include "harness/frontend/run_options.hpp"
#include "harness/frontend/test_case.hpp"
#include "harness/platform/io_error.hpp"

namespace harness {

// Lists the cases a run with the same options would select, in registry
// order, on standard output.
IoResult<> list_cases(const RunOptions& options, std::vector<TestCase> cases);

// The same listing through a writer the caller supplies.
IoResult<> list_cases(const RunOptions& options, std::vector<TestCase> cases, ReportWriter& writer);

}  // namespace harness
