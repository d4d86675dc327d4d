#pragma once

// The cases that failed in the last supervised run, remembered per working
// directory for --failed-first and --only-failed, in the file
// ".harness-run/failed-cases" under that directory.

#include <string>
#include <vector>

#include "harness/platform/io_error.hpp"

namespace harness::runner {

struct FailedCase {
    std::string suite;  // as named on the command line
    std::string name;

    friend bool operator==(const FailedCase&, const FailedCase&) = default;
};

// What the last run in `directory` remembered; empty when nothing was (no
// file, or one that cannot be read).
std::vector<FailedCase> load_failed_cases(const std::string& directory);

// Replaces what `directory` remembers with `failed` (none: the file goes).
IoResult<> save_failed_cases(const std::string& directory, const std::vector<FailedCase>& failed);

}  // namespace harness::runner
