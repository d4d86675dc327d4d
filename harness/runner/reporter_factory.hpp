#pragma once

// The reports of a supervised run that its options ask for: what a person
// sees on standard output, and the files for machines (--junit, --json).

#include <memory>
#include <vector>

#include "harness/platform/io_error.hpp"
#include "harness/runner/run_reporter.hpp"
#include "harness/runner/runner_options.hpp"

namespace harness::runner {

// Every reporter of the run, in the order they are told of events; an error
// when a report file cannot be created.
IoResult<std::vector<std::unique_ptr<RunReporter>>> make_reporters(const RunnerOptions& options);

}  // namespace harness::runner
