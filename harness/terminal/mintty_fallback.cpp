/*
 * Builds a fixed description in code; its colour strings take one parameter, so 1 turns "setaf"
 * into the sequence ESC[31m.
 */
#include "harness/terminal/mintty_fallback.hpp"

namespace harness {

TerminalDescription mintty_fallback_description() {
    TerminalDescription description;
    description.names = {"cygwin"};
    description.numbers = {{"colors", 8}};
    description.strings = {
        {"sgr0", "\x1b[0m"},
        {"bold", "\x1b[1m"},
        {"setaf", "\x1b[3%p1%dm"},
        {"setab", "\x1b[4%p1%dm"},
    };
    return description;
}

}  // namespace harness
