#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/terminal/terminal_description.hpp"

namespace harness {

// Loads the description of the terminal named by TERM from the compiled
// terminfo database (with the mintty fallback). Absent on any failure; the
// reason is never shown.
std::optional<TerminalDescription> load_terminal_description();

// The directories searched for compiled descriptions, in order, from TERMINFO,
// TERMINFO_DIRS, HOME (or the password database) and the standard places.
// Directories that do not exist are listed too; the search skips them.
std::vector<std::string> terminfo_directories();

// The path of the compiled description of `term`: in each existing directory
// of terminfo_directories(), "<dir>/<first character>/<term>" then
// "<dir>/<first character's code point in hex>/<term>". The first candidate
// that exists ends the search, whatever it holds. Absent when `term` is empty
// or nothing exists.
std::optional<std::string> find_description_file(std::string_view term);

// Compiled descriptions larger than this are not read.
inline constexpr std::size_t kMaxDescriptionFileSize = 1024 * 1024;

// Reads and parses the compiled description at `path`. Absent when the path
// is not a readable regular file of at most kMaxDescriptionFileSize bytes or
// its content is rejected.
std::optional<TerminalDescription> read_description_file(const std::string& path);

}  // namespace harness
