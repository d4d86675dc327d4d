/*
 * Copies environment values into strings of their own, so that a later change to the environment
 * cannot alter what a caller holds, and words messages about them.
 */
#include "harness/platform/environment.hpp"

#include <cstdlib>

#include "harness/platform/utf8.hpp"

namespace harness {

std::optional<std::string> read_environment_bytes(const char* name) {
    const char* value = std::getenv(name);
    // A variable set to nothing gives an empty string, not an absent value.
    if (value == nullptr)
        return std::nullopt;
    return std::string{value};
}

std::optional<std::string> read_environment_text(const char* name) {
    std::optional<std::string> value = read_environment_bytes(name);
    if (!value || !is_valid_utf8(*value))
        return std::nullopt;
    return value;
}

std::string setting_with_value(const char* name, std::string_view value) {
    return std::string{name} + " is `" + std::string{value} + "`";
}

}  // namespace harness
