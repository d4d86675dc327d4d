#pragma once

// A small text library, the code under test of the README's example suite
// (README.md, "Writing a suite"). scripts/check-readme builds that suite
// against it, so every call the example makes must exist and behave as the
// example's cases expect.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace text {

// `text` without leading and trailing blanks.
std::string trim(std::string_view text);

// The parts of `text` between the separators ("a,b" -> {"a", "b"}).
std::vector<std::string> split(std::string_view text, char separator);

// A decimal number; throws std::invalid_argument("bad input") for anything else.
int parse(std::string_view text);

// A fresh, empty folder, and removing a folder with everything in it.
std::string make_temp_dir();
void remove_all(const std::string& path);

// Writes and reads a whole file; both throw std::runtime_error on failure.
void save(const std::string& path, std::string_view content);
std::string load(const std::string& path);

// Terminal columns of UTF-8 text: East Asian wide characters take two.
std::size_t display_width(std::string_view text);

// Whether the locale is available here, and `text` in upper case under it.
// This library knows no locale, so the locale-dependent case is skipped.
bool has_locale(std::string_view name);
std::string upper(std::string_view text, std::string_view locale);

// The package index from the network; this library has no network access.
struct Index {
    bool reachable = false;
    bool ok() const { return reachable; }
};
Index fetch_index();

}  // namespace text
