#pragma once

#include "harness/core/report_writer.hpp"
#include "harness/core/run_options.hpp"
#include "harness/platform/io_error.hpp"
#include "harness/registration.hpp"

namespace harness {

// Lists the cases a run with the same options would select, in registry
// order, on standard output.
IoResult<> list_cases(const RunOptions& options, CaseRegistry cases);

}  // namespace harness
