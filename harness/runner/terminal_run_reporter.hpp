#pragma once

// The report of a supervised run for a person at a terminal: one status line
// that the ticks redraw in place (cases finished of all, failed, running,
// elapsed, the case running longest), each failure printed when it happens,
// and the summary at the end. The status line is erased before anything else
// is written, so it never mixes with other lines. Owns its ConsoleOutput.

#include <cstddef>
#include <string>

#include "harness/report/console_output.hpp"
#include "harness/report/report_sink.hpp"
#include "harness/runner/run_reporter.hpp"
#include "harness/terminal/terminal_description.hpp"

namespace harness::runner {

// How the status line is drawn on one particular terminal.
struct StatusLineStyle {
    // The terminal's width; the line is cut to one column less, so that it
    // never wraps.
    std::size_t columns = 80;
    // The expanded "el" (clear to end of line) capability; empty when the
    // terminal has none, and the line is then erased with spaces.
    std::string clear_to_end;
};

// The style for a terminal of `columns` columns described by `description`.
StatusLineStyle status_line_style(const TerminalDescription* description, std::size_t columns);

class TerminalRunReporter final : public RunReporter {
  public:
    TerminalRunReporter(ReportSink sink, bool use_colour, bool flaky_fails, StatusLineStyle style);

    IoResult<> on_run_start(std::uint32_t suites, std::size_t cases,
                            std::optional<std::uint64_t> shuffle_seed) override;
    IoResult<> on_case_start(std::string_view suite, std::string_view name) override;
    IoResult<> on_case_overdue(std::string_view suite, std::string_view name) override;
    IoResult<> on_attempt_failed(const CaseRecord& so_far) override;
    IoResult<> on_case_finished(const CaseRecord& record) override;
    IoResult<> on_tick(std::chrono::steady_clock::duration elapsed, std::size_t running,
                       std::string_view longest_suite, std::string_view longest_name) override;
    IoResult<> on_run_finish(const RunSummary& summary) override;

  private:
    // Erases the status line when one is shown.
    IoResult<> clear_status();

    ConsoleOutput out_;
    bool flaky_fails_;
    StatusLineStyle style_;
    std::size_t selected_ = 0;
    std::size_t finished_ = 0;
    std::size_t failed_ = 0;
    // The columns of the status line on screen; 0 when none is shown.
    std::size_t shown_columns_ = 0;
};

// The status line's text, cut to `columns` - 1 columns: "[3/10] 1 failed,
// 2 running, 4.2 s, longest: <suite> <name>" (no longest without running
// cases).
std::string status_line_text(std::size_t finished, std::size_t selected, std::size_t failed,
                             std::chrono::steady_clock::duration elapsed, std::size_t running,
                             std::string_view longest_suite, std::string_view longest_name,
                             std::size_t columns);

}  // namespace harness::runner
