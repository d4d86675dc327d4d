#pragma once

// The settings of one supervised run, read from harness-run's own command
// line:
//
//   harness-run [OPTIONS] SUITE... [-- SUITE_ARGUMENTS...]
//
// The suite arguments go unchanged to every listing and run of every suite.
// Plain values, owned by whoever holds them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "harness/core/run_options.hpp"
#include "harness/platform/result.hpp"

namespace harness::runner {

struct RunnerOptions {
    std::vector<std::string> suites;           // executables, as given
    std::vector<std::string> suite_arguments;  // after "--"
    std::size_t jobs = 1;                      // cases at once, over all suites
    std::optional<double> timeout_seconds;     // per case, wall clock
    // The time a suite's listing may take when no --timeout is given (with
    // one, a listing has as long as a case). Not on the command line: a
    // listing that never ends must not hang the run.
    double listing_limit_seconds = 60;
    std::uint32_t retries = 0;
    bool flaky_fails = false;
    bool isolate = false;
    bool failed_first = false;
    bool only_failed = false;
    bool fail_fast = false;
    bool shuffle = false;
    std::optional<std::uint64_t> shuffle_seed;
    bool no_capture = false;
    bool allow_no_cases = false;
    ColorMode color = ColorMode::Auto;
    std::optional<std::string> junit_file;
    std::optional<std::string> json_file;
};

struct RunnerHelp {};

// What the command line asks for: a run, or help (printed by the caller).
using RunnerCommand = std::variant<RunnerOptions, RunnerHelp>;

// Reads the arguments after the program name. `processors` is the default
// of --jobs. A usage error is the message to print after "error: ".
Result<RunnerCommand, std::string> parse_runner_options(std::span<const std::string> args,
                                                        std::size_t processors);

// The text --help prints.
std::string runner_help_text();

}  // namespace harness::runner
