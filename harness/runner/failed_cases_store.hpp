#pragma once

// The cases that failed in the last supervised run in a working directory,
// kept between runs so that the next one can run them first or alone. The
// file is <dir>/.harness-run/last-failed:
//
//     harness-run failed cases 1
//     <suite>\t<name>
//     ...
//
// one line per case, suite and name as the bytes the runner had, with the
// backslash, tab, line feed and carriage return written as \\ \t \n \r and
// the other control bytes (below 0x20, and 0x7F) as \xHH; every other byte,
// ill-formed UTF-8 included, is kept as it is. A missing file is an empty
// list. The file is replaced whole, never left half written.

#include <string>
#include <string_view>
#include <vector>

#include "harness/platform/io_error.hpp"
#include "harness/runner/case_record.hpp"

namespace harness::runner {

struct FailedCase {
    std::string suite;
    std::string name;

    friend bool operator==(const FailedCase&, const FailedCase&) = default;
    friend auto operator<=>(const FailedCase&, const FailedCase&) = default;
};

inline constexpr std::string_view kFailedCasesFolder = ".harness-run";
inline constexpr std::string_view kFailedCasesFile = "last-failed";

// "<dir>/.harness-run/last-failed".
std::string failed_cases_path(const std::string& dir);

// The file's content for the cases (in the order given).
std::string encode_failed_cases(const std::vector<FailedCase>& cases);
// The cases of a file's content; InvalidData naming the line when the
// content is not such a file.
IoResult<std::vector<FailedCase>> decode_failed_cases(std::string_view content);

// The cases the last run in `dir` remembered; empty when it remembered none
// or there is no file.
IoResult<std::vector<FailedCase>> load_failed_cases(const std::string& dir);
// Remembers the cases of the run that count as failures (flaky ones only
// under summary.flaky_fails), ordered by suite and name, creating the folder
// when needed. A run without failures leaves an empty list.
IoResult<> save_failed_cases(const std::string& dir, const RunSummary& summary);

}  // namespace harness::runner
