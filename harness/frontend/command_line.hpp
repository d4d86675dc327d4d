#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "harness/frontend/run_options.hpp"
#include "harness/platform/io_error.hpp"

namespace harness {

// Environment settings read by the harness.
inline constexpr const char* kBootstrapVar = "HARNESS_BOOTSTRAP";
inline constexpr const char* kNoCaptureVar = "HARNESS_TEST_NOCAPTURE";
inline constexpr const char* kShuffleVar = "HARNESS_TEST_SHUFFLE";
inline constexpr const char* kShuffleSeedVar = "HARNESS_TEST_SHUFFLE_SEED";
inline constexpr const char* kThreadsVar = "HARNESS_TEST_THREADS";
inline constexpr const char* kUnitTimeVar = "HARNESS_TEST_TIME_UNIT";
inline constexpr const char* kIntegrationTimeVar = "HARNESS_TEST_TIME_INTEGRATION";
inline constexpr const char* kDocTimeVar = "HARNESS_TEST_TIME_DOC";

// Help was requested and has been printed to standard output.
struct HelpPrinted {
    friend bool operator==(const HelpPrinted&, const HelpPrinted&) = default;
};

// The command line was rejected; `message` goes after "error: ".
struct ParseError {
    std::string message;
    friend bool operator==(const ParseError&, const ParseError&) = default;
};

using ParseAnswer = std::variant<RunOptions, HelpPrinted, ParseError>;

// Turns the arguments (program name first) and the environment into the
// settings of one run. Invalid environment settings read after the command
// line was accepted end the process through fatal_failure().
ParseAnswer parse_run_options(std::span<const std::string> args);

// The usage text for the program name, exactly as --help prints it.
std::string help_text(std::string_view program_name);

// Writes help_text() to standard output in one write.
IoResult<> print_help(std::string_view program_name);

// The thread count when --test-threads is absent: HARNESS_TEST_THREADS, or
// the processors available to the process (affinity and CPU quota), or 1.
std::size_t default_concurrency();

// Reads one time-limit setting ("WARN,CRITICAL" in milliseconds); absent when
// the setting is. Invalid values end the process through fatal_failure().
std::optional<TimeLimit> read_time_limit(const char* setting_name);

}  // namespace harness
