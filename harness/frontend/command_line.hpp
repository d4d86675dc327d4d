#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "harness/core/run_options.hpp"
#include "harness/platform/environment_names.hpp"
#include "harness/platform/io_error.hpp"
#include "harness/platform/result.hpp"

namespace harness {

// Help was requested and has been printed to standard output.
struct HelpPrinted {
    friend bool operator==(const HelpPrinted&, const HelpPrinted&) = default;
};

// Where a rejected setting came from. The two are reported differently: a
// command-line error as "error: MESSAGE", an environment setting read after
// the command line was accepted through the fatal-failure report of the
// harness thread.
enum class SettingSource { CommandLine, Environment };

// The command line or a setting was rejected.
struct ParseError {
    std::string message;
    SettingSource source = SettingSource::CommandLine;
    friend bool operator==(const ParseError&, const ParseError&) = default;
};

// The message of an environment setting that was rejected after the command
// line was accepted, as a ParseError; the context that says so to
// HARNESS_TRY.
inline ParseError environment_setting_error(std::string message) {
    return ParseError{std::move(message), SettingSource::Environment};
}

using ParseAnswer = std::variant<RunOptions, HelpPrinted, ParseError>;

// Turns the arguments (program name first) and the environment into the
// options of one run. The first problem found is the answer; environment
// settings read after the command line was accepted (shuffle seed, time
// limits) give errors whose source is SettingSource::Environment.
ParseAnswer parse_run_options(std::span<const std::string> args);

// Completes parsed options with what the environment and the process decide
// for a run: the effective thread count (only read for runs, not listings),
// the worker stack size, the colour choice and the shuffle seed (drawn from
// the wall clock when shuffling without a given seed).
Result<RunSettings, ParseError> resolve_run_settings(RunOptions options);

// The usage text for the program name, exactly as --help prints it.
std::string help_text(std::string_view program_name);

// Writes help_text() to standard output in one write.
IoResult<> print_help(std::string_view program_name);

// The thread count when --test-threads is absent: HARNESS_TEST_THREADS, or
// the processors available to the process (affinity and CPU quota), or 1.
// An invalid setting gives its message.
Result<std::size_t, std::string> default_concurrency();

// Reads one time-limit setting ("WARN,CRITICAL" in milliseconds); absent when
// the setting is. An invalid value gives its message.
Result<std::optional<TimeLimit>, std::string> read_time_limit(const char* setting_name);

}  // namespace harness
