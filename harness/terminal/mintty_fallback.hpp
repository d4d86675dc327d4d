#pragma once

#include "harness/terminal/terminal_description.hpp"

namespace harness {

// The built-in description used under mintty when no compiled description
// can be read: name "cygwin", eight colours, and the sgr0, bold, setaf and
// setab sequences of an ANSI terminal.
TerminalDescription mintty_fallback_description();

}  // namespace harness
