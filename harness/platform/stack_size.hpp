#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "harness/platform/environment_names.hpp"

namespace harness {

// The stack size of a worker thread when the variable is absent or invalid.
inline constexpr std::size_t kDefaultWorkerStackSize = 2 * 1024 * 1024;

// Reads a stack size: an unsigned decimal number, digits with an optional
// leading "+" and nothing else, that fits in std::size_t. Absent otherwise.
std::optional<std::size_t> parse_stack_size(std::string_view text);

// The stack size for worker threads: the variable's value when valid, else
// the default. The variable is read once per process, on the first call.
std::size_t worker_stack_size();

}  // namespace harness
