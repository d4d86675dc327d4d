#include <cstdint>
#include <string>

#include "harness/frontend/command_line.hpp"
#include "harness/frontend/environment.hpp"
#include "harness/frontend/processor_count.hpp"
#include "harness/platform/fatal.hpp"
#include "harness/platform/unsigned_decimal.hpp"

namespace harness {

namespace {

// A number of milliseconds as a duration. Values beyond what the duration
// type holds (hundreds of millions of years) saturate at its maximum.
std::chrono::milliseconds milliseconds_from(std::uint64_t count) {
    using Rep = std::chrono::milliseconds::rep;
    const auto max = static_cast<std::uint64_t>(std::chrono::milliseconds::max().count());
    return std::chrono::milliseconds{static_cast<Rep>(count > max ? max : count)};
}

}  // namespace

std::size_t default_concurrency() {
    if (const auto text = read_environment_text(kThreadsVar)) {
        const auto count = parse_unsigned_decimal(*text, SIZE_MAX);
        const auto* value = std::get_if<std::uint64_t>(&count);
        if (value == nullptr || *value == 0) {
            fatal_failure(std::string{kThreadsVar} + " is `" + *text +
                          "`, should be a positive integer.");
        }
        return static_cast<std::size_t>(*value);
    }
    return available_processors().value_or(1);
}

std::optional<TimeLimit> read_time_limit(const char* setting_name) {
    const std::optional<std::string> value = read_environment_text(setting_name);
    if (!value)
        return std::nullopt;

    const std::size_t comma = value->find(',');
    if (comma == std::string::npos) {
        fatal_failure("Duration variable " + std::string{setting_name} +
                      " expected to have 2 numbers separated by comma, but got " + *value);
    }

    const auto read_part = [&](std::string_view part) {
        const auto number = parse_unsigned_decimal(part);
        if (const auto* milliseconds = std::get_if<std::uint64_t>(&number))
            return *milliseconds;
        fatal_failure("Duration value in variable " + std::string{setting_name} +
                      " is expected to be a number, but got " + std::string{part});
    };
    const std::string_view text = *value;
    const std::uint64_t warn = read_part(text.substr(0, comma));
    const std::uint64_t critical = read_part(text.substr(comma + 1));
    if (warn > critical) {
        fatal_failure("Test execution warn time should be less or equal to the critical time");
    }
    return TimeLimit{milliseconds_from(warn), milliseconds_from(critical)};
}

}  // namespace harness
