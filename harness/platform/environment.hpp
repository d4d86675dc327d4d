#pragma once

#include <optional>
#include <string>

namespace harness {

// The value of an environment setting as text. Absent when the setting is
// unset or when its value is not valid UTF-8 (such a value counts as absent).
std::optional<std::string> read_environment_text(const char* name);

// The value of an environment setting as it is, any bytes; absent when unset.
// For values that are paths, which need not be text.
std::optional<std::string> read_environment_bytes(const char* name);

}  // namespace harness
