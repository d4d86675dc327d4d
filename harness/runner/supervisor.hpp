#pragma once

// The engine of harness-run: lists the suites' cases, runs them in suite
// processes it starts and watches (their JSON event streams, their ends),
// and decides what happened to each case, whatever the case did to its
// process. It reruns what a crashed or stopped process left unfinished in a
// new process, retries failed cases alone, stops cases that run too long,
// keeps the run within the jobs budget and answers SIGINT and SIGTERM. What
// it learns goes to one RunReporter, from this thread only.

#include <optional>
#include <string>

#include "harness/platform/io_error.hpp"
#include "harness/platform/result.hpp"
#include "harness/runner/case_record.hpp"
#include "harness/runner/run_reporter.hpp"
#include "harness/runner/runner_options.hpp"

namespace harness::runner {

struct SupervisedRun {
    RunSummary summary;
    bool passed = false;  // the exit status is 0
    // The first error a report returned (the run went on without it).
    std::optional<IoError> report_error;
};

// Runs the suites of `options`. `state_directory` is where the failed cases
// are remembered (the working directory for harness-run). The error is a
// one-line message for a run that could not start: a suite that cannot be
// started or listed, no case selected (unless allowed).
Result<SupervisedRun, std::string> supervise(const RunnerOptions& options, RunReporter& reporter,
                                             const std::string& state_directory);

}  // namespace harness::runner
