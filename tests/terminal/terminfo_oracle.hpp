#pragma once

// The system's terminfo library, used by the tests only as an independent
// oracle for the reader and the expander. Everything here is unavailable
// (available() is false) when the tests were built without that library.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace harness::terminfo_oracle {

bool available();

// The library's standard capability names, in order.
std::vector<std::string> boolean_names();
std::vector<std::string> numeric_names();
std::vector<std::string> string_names();

// The library's tparm of `capability` with nine parameters. Absent when it
// gives no result.
std::optional<std::string> tparm(const std::string& capability,
                                 const std::array<std::int32_t, 9>& params);

// A description as the library loads it: the standard capabilities that are
// set or present, under their short names.
struct LoadedDescription {
    std::map<std::string, bool> flags;
    std::map<std::string, std::int64_t> numbers;
    std::map<std::string, std::string> strings;
};

// Loads the description `term` with the library, searching only `directory`.
std::optional<LoadedDescription> load(const std::string& directory, const std::string& term);

}  // namespace harness::terminfo_oracle
