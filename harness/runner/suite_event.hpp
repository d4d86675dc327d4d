#pragma once

// The lines of a suite's JSON event stream (its run with --format json, and
// its listing with --list --format json), read strictly: a line that is not
// exactly one of the suite's event lines is no event (it is output that a
// case printed past the capture, or the suite's own report of a crash).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace harness::runner {

struct RunStarted {
    std::uint64_t test_count = 0;
    std::optional<std::uint64_t> shuffle_seed;
};

struct CaseStarted {
    std::string name;
};

// The suite's warning that a case has run for over 60 s.
struct CaseOverdue {
    std::string name;
};

enum class ResultWord { ok, failed, ignored };

struct CaseResult {
    std::string name;
    ResultWord word = ResultWord::ok;
    std::optional<double> exec_time;
    std::string output;   // the "stdout" member
    std::string message;  // "message", or the "reason" text
};

// A benchmark's result line: it ran and measured.
struct BenchResult {
    std::string name;
};

struct RunFinished {
    bool ok = false;
};

struct CaseDiscovered {
    std::string name;
    bool benchmark = false;
    bool ignore = false;
    std::string ignore_message;
    std::string source_path;
    std::uint32_t start_line = 0;
};

struct DiscoveryStarted {};
struct DiscoveryFinished {
    std::uint64_t total = 0;
};

using SuiteEvent = std::variant<RunStarted, CaseStarted, CaseOverdue, CaseResult, BenchResult,
                                RunFinished, CaseDiscovered, DiscoveryStarted, DiscoveryFinished>;

// The event of one line (without its line feed); none when the line is not
// exactly an event line of the suite's format.
std::optional<SuiteEvent> parse_suite_event(std::string_view line);

}  // namespace harness::runner
