#pragma once

// Reading a suite's own report of a process that ended in the middle of its
// run. On standard error it names the cases that ran, one line each,
//   "error: case 'NAME' called exit() before it finished"
//   "error: case 'NAME' ended the process with signal SIGSEGV"
//   "error: case 'NAME' called std::terminate"
//   "error: case 'NAME' was still running"
// the case that ended the process first; on standard output it shows each
// running case's captured output under "---- NAME stdout ----" followed by
// an empty line. Names are written as they are, so the report is read
// against the names the runner knows to have been running, never split on
// quotes or line feeds.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace harness::runner {

// The case that ended the process and what it did ("crashed: SIGSEGV",
// "called exit()", "called exit(3)", "called std::terminate").
struct Culprit {
    std::size_t index = 0;  // into the running names
    std::string what;
};

// Which of `running` the report on standard error `err` names as the case
// that ended the process; none when it names none of them.
std::optional<Culprit> find_culprit(std::string_view err, std::span<const std::string> running);

// The output shown for case `name` in the report on standard output
// `report`, when the report has a block for it; the other running cases'
// headers end the block.
std::optional<std::string> shown_output(std::string_view report, const std::string& name,
                                        std::span<const std::string> running);

// `err` without the report's lines that only say what the runner knows
// already: "was still running" for each of `running`, and the line that
// the run "was interrupted by" a signal, when the runner sent it.
std::string without_known_lines(std::string_view err, std::span<const std::string> running,
                                bool stopped_by_runner);

// Where the report on standard output begins in `text`: the first header of
// one of the running cases at the start of a line; npos when there is none.
std::size_t report_start(std::string_view text, std::span<const std::string> running);

}  // namespace harness::runner
