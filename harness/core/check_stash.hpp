#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace harness::detail {

// Stashes ready-made lines (each ending in a newline) for the text of the
// check that fails next on this thread, as the stash_ functions of
// check.hpp do with values.
void stash_lines(std::string lines);

// "LABEL: VALUE\n", the label right-aligned to `width` columns: the lines
// under a failed check's first line.
std::string labelled_line(std::string_view label, std::string_view value, std::size_t width);
// The same, with the lines of `value` after the first indented to start
// under its first.
std::string labelled_lines(std::string_view label, std::string_view value, std::size_t width);

}  // namespace harness::detail
