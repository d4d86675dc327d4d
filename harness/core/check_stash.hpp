#pragma once

#include <string>

namespace harness::detail {

// Stashes ready-made lines (each ending in a newline) for the text of the
// check that fails next on this thread, as the stash_ functions of
// check.hpp do with values.
void stash_lines(std::string lines);

}  // namespace harness::detail
