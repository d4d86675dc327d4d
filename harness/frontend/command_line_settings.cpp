#include <unistd.h>

#include <cstdint>
#include <string>
#include <utility>

#include "harness/execution/sharding.hpp"
#include "harness/frontend/command_line.hpp"
#include "harness/frontend/option_table.hpp"
#include "harness/platform/clock.hpp"
#include "harness/platform/environment.hpp"
#include "harness/platform/output_file.hpp"
#include "harness/platform/processor_count.hpp"
#include "harness/platform/stack_size.hpp"
#include "harness/platform/unsigned_decimal.hpp"

namespace harness {

namespace {

// A number of milliseconds as a duration. Values beyond what the duration
// type holds (hundreds of millions of years) saturate at its maximum.
std::chrono::milliseconds milliseconds_from(std::uint64_t count) {
    using Rep = std::chrono::milliseconds::rep;
    // The duration counts in a signed type, so the comparison is made in unsigned form before the
    // cast; a larger count could otherwise turn negative.
    const auto max = static_cast<std::uint64_t>(std::chrono::milliseconds::max().count());
    return std::chrono::milliseconds{static_cast<Rep>(count > max ? max : count)};
}

bool decide_use_colour(const RunOptions& options) {
    return colour_wanted(options.color, !options.no_capture && ::isatty(STDOUT_FILENO) == 1);
}

// The seed of a shuffled run: the given one, or the wall clock's nanoseconds
// since the Unix epoch; none when the run is not shuffled.
Result<std::optional<std::uint64_t>, std::string> choose_shuffle_seed(const RunOptions& options) {
    // Tested before the shuffle flag, so a given seed is kept even when --shuffle itself is
    // absent.
    if (options.shuffle_seed)
        return options.shuffle_seed;
    if (!options.shuffle)
        return std::optional<std::uint64_t>{};

    const std::optional<std::uint64_t> now = wall_clock_nanoseconds();
    // An empty clock reading must become an error here, because an empty seed returned as success
    // means "not shuffled".
    if (!now) {
        return std::string{
            "Failed to get system time: the wall clock reads earlier than the Unix epoch"};
    }
    return now;
}

}  // namespace

Result<std::size_t, std::string> default_concurrency() {
    const char* variable = option_spec(OptionId::TestThreads).environment;
    if (const auto text = read_environment_text(variable)) {
        const auto count = parse_unsigned_decimal(*text, SIZE_MAX);
        if (!count || count.value() == 0)
            return setting_with_value(variable, *text) + ", should be a positive integer.";
        return static_cast<std::size_t>(count.value());
    }
    return available_processors().value_or(1);
}

Result<std::optional<TimeLimit>, std::string> read_time_limit(const char* setting_name) {
    const std::optional<std::string> value = read_environment_text(setting_name);
    // An unset variable is a success without a limit, which callers can tell apart from a
    // malformed one.
    if (!value)
        return std::optional<TimeLimit>{};

    const std::size_t comma = value->find(',');
    if (comma == std::string::npos) {
        return "Duration variable " + std::string{setting_name} +
               " expected to have 2 numbers separated by comma, but got " + *value;
    }

    // Both parts are views into value, which outlives them. "500,2000" splits at index 3 into
    // "500" and "2000", giving limits of 500 ms and 2000 ms; a second comma would stay in the
    // critical part.
    const std::string_view text = *value;
    const std::string_view warn_text = text.substr(0, comma);
    const std::string_view critical_text = text.substr(comma + 1);
    const auto warn = parse_unsigned_decimal(warn_text);
    const auto critical = parse_unsigned_decimal(critical_text);
    // The warn part is checked first, so it is the one named when both are bad. After the loop
    // both results are known to hold a number.
    for (const auto& [number, part] : {std::pair{&warn, warn_text}, {&critical, critical_text}}) {
        if (!*number) {
            return "Duration value in variable " + std::string{setting_name} +
                   " is expected to be a number, but got " + std::string{part};
        }
    }
    // Equal times are accepted.
    if (warn.value() > critical.value())
        return std::string{"Test execution warn time should be less or equal to the critical time"};
    return std::optional<TimeLimit>{
        TimeLimit{milliseconds_from(warn.value()), milliseconds_from(critical.value())}};
}

Result<RunSettings, ParseError> resolve_run_settings(RunOptions options) {
    RunSettings settings;
    if (!options.list) {
        if (options.test_threads) {
            settings.thread_count = *options.test_threads;
        } else {
            HARNESS_TRY_ASSIGN(settings.thread_count, default_concurrency(),
                               environment_setting_error);
        }
        HARNESS_TRY_ASSIGN(options.shuffle_seed, choose_shuffle_seed(options),
                           environment_setting_error);
        // Both would be written at once: the file would hold a mix of the two.
        if (options.log_file && options.junit_output_file &&
            same_file(*options.log_file, *options.junit_output_file)) {
            return ParseError{"the log file (--logfile " + *options.log_file +
                              ") and the JUnit "
                              "report (" +
                              std::string{kXmlOutputFileVar} + "=" + *options.junit_output_file +
                              ") are the same file"};
        }
    }
    settings.worker_stack_size = worker_stack_size();
    settings.use_colour = decide_use_colour(options);
    settings.options = std::move(options);
    return settings;
}

}  // namespace harness
