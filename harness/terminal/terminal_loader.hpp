#pragma once

#include <optional>
#include <string>

#include "harness/terminal/terminal_description.hpp"

namespace harness {

// Loads the description of the terminal named by TERM from the compiled
// terminfo database (with the mintty fallback). Absent on any failure; the
// reason is never shown.
std::optional<TerminalDescription> load_terminal_description();

}  // namespace harness
