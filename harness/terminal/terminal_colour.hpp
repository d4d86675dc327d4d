#pragma once

#include <cstdint>

namespace harness {

// The colour number handed to a terminal's set-foreground capability.
enum class TerminalColour : std::uint8_t { Red = 1, Green = 2, Yellow = 3, Cyan = 6 };

}  // namespace harness
