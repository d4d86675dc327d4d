#pragma once

// The texts that the terminal and the plain reporter of a supervised run
// share: how a case, its verdict, its failure and the run's summary read.
// Both write through a ConsoleOutput, which colours only when asked to and
// only on a terminal sink.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "harness/platform/io_error.hpp"
#include "harness/report/console_output.hpp"
#include "harness/runner/case_record.hpp"
#include "harness/terminal/terminal_colour.hpp"

namespace harness::runner {

// The word a case line starts with: "PASS", "FAIL", "CRASH", "TIMEOUT",
// "FLAKY" or "SKIP".
std::string_view verdict_word(CaseVerdict verdict);
// Green for a pass, red for what fails the run, yellow for a flaky pass (red
// when flaky cases fail the run) and for an ignored case.
TerminalColour verdict_colour(CaseVerdict verdict, bool flaky_fails);
// How a failed attempt ended in words: "failed", "crashed" or "timed out"
// ("failed" for the endings that are no failure).
std::string_view ending_words(AttemptEnding ending);
// The column the words are padded to: the longest word and a space.
inline constexpr std::size_t kWordColumn = 8;

// Text that stays on its line: control bytes (C0 and DEL) as \n \r \t or
// \xHH, bytes that are not well-formed UTF-8 as \xHH; everything else as is.
// Names are shown this way; the machine reports carry them exactly.
std::string shown_text(std::string_view bytes);

// "<suite> <name>", both shown with shown_text.
std::string case_title(std::string_view suite, std::string_view name);

// The wall time of all the case's attempts together.
double case_seconds(const CaseRecord& record);
// "0.012": seconds to the millisecond, as the runner's files write every
// time ("0.000" for a time that is no positive number).
std::string seconds_number(double seconds);
// "0.012 s": seconds_number and the unit.
std::string seconds_text(double seconds);

// "running 3 cases from 1 suite[ (shuffle seed: S)]\n".
std::string run_start_line(std::size_t cases, std::uint32_t suites,
                           std::optional<std::uint64_t> shuffle_seed);

// Writes the line of a finished case (the word padded to kWordColumn, in its
// colour, then the label and the time; an ignored case shows its reason) and,
// when its last attempt did not pass, that attempt's message and output.
IoResult<> write_case_finished(ConsoleOutput& out, const CaseRecord& record, bool flaky_fails);
// Writes "RETRY" and the failed attempt's line, message and output: the last
// attempt of the record, which is to run again.
IoResult<> write_attempt_failed(ConsoleOutput& out, const CaseRecord& so_far);
// "SLOW    <suite> <name> has been running for over 60 s\n".
IoResult<> write_case_overdue(ConsoleOutput& out, std::string_view suite, std::string_view name);

// The end of the run: the cases that failed, crashed, timed out or were
// flaky, with their messages; the cases an interrupt stopped, with their
// output; the suites' own errors; the ten slowest cases; and the totals
// line. `selected` is how many cases the run was to finish (those neither
// finished nor interrupted are counted as not run).
IoResult<> write_run_summary(ConsoleOutput& out, const RunSummary& summary, std::size_t selected);

}  // namespace harness::runner
