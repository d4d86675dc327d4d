#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace harness {

// The value of an environment setting as text. Absent when the setting is
// unset or when its value is not valid UTF-8 (such a value counts as absent).
std::optional<std::string> read_environment_text(const char* name);

// The value of an environment setting as it is, any bytes; absent when unset.
// For values that are paths, which need not be text.
std::optional<std::string> read_environment_bytes(const char* name);

// How messages about a rejected setting show it: "NAME is `VALUE`".
std::string setting_with_value(const char* name, std::string_view value);

}  // namespace harness
