/*
 * Prints a run as rows of single characters, broken up by failure lines and benchmark lines.
 * on_run_start stores the case count that later progress lines and the closing check in
 * on_run_finish rely on, so it has to come before any result. on_case_result then picks the form
 * of each outcome, while progress_count_ and row_length_ carry the position in the run and in the
 * current row from one result to the next. The summary, the sections and the verdict come from the
 * RunState instead, not from these counters.
 */
#include "harness/report/terse_report_writer.hpp"

#include <string>
#include <utility>

namespace harness {

TerseReportWriter::TerseReportWriter(ReportSink sink, ConsoleLayout layout)
    : out_(std::move(sink), layout.use_colour),
      name_width_(layout.name_width),
      multithreaded_(layout.multithreaded) {}

IoResult<> TerseReportWriter::on_discovery_start() {
    return {};
}

IoResult<> TerseReportWriter::on_case_discovered(const TestCaseDescriptor& descriptor,
                                                 std::string_view kind_word) {
    return out_.emit_plain(discovered_case_line(descriptor, kind_word));
}

IoResult<> TerseReportWriter::on_discovery_finish(const ListingState& /*state*/) {
    return {};
}

IoResult<> TerseReportWriter::on_run_start(std::size_t case_count,
                                           std::optional<std::uint64_t> shuffle_seed) {
    expected_total_ = case_count;
    return out_.emit_plain(run_header(case_count, shuffle_seed));
}

IoResult<> TerseReportWriter::on_case_start(const TestCaseDescriptor& descriptor) {
    // Only aligned (benchmark) names get a label up front, and only when
    // cases run one at a time.
    if (multithreaded_ || !descriptor.pad_right)
        return {};
    return out_.emit_case_label(descriptor, name_width_);
}

IoResult<> TerseReportWriter::on_case_timeout(const TestCaseDescriptor& descriptor) {
    return out_.emit_plain(case_timeout_line(descriptor));
}

IoResult<> TerseReportWriter::on_case_result(const TestCaseDescriptor& descriptor,
                                             const CaseOutcome& outcome,
                                             std::optional<std::chrono::nanoseconds> /*exec_time*/,
                                             std::string_view /*captured_output*/,
                                             const RunState& /*state*/) {
    switch (outcome.kind) {
        case CaseOutcome::Kind::Passed:
            return write_short_result(".", TerminalColour::Green);
        case CaseOutcome::Kind::Ignored:
            return write_short_result("i", TerminalColour::Yellow);
        case CaseOutcome::Kind::Failed:
        case CaseOutcome::Kind::FailedWithMessage:
        case CaseOutcome::Kind::TimeLimitExceeded:
            return write_failure_line(descriptor);
        case CaseOutcome::Kind::Benchmarked:
            // With cases running one at a time, on_case_start has already printed the label of a
            // padded name, and the result continues that line. In a multithreaded run it printed
            // nothing, so the label has to come first here.
            if (multithreaded_)
                HARNESS_TRY(out_.emit_plain(case_label(descriptor, name_width_)));
            HARNESS_TRY(out_.emit_coloured("bench", TerminalColour::Cyan));
            return out_.emit_plain(": " + format_bench_summary(outcome.bench) + "\n");
    }
    return {};
}

IoResult<> TerseReportWriter::write_short_result(std::string_view character,
                                                 TerminalColour colour) {
    HARNESS_TRY(out_.emit_coloured(character, colour));
    ++progress_count_;
    ++row_length_;
    // With a period of 88 this holds when row_length_ reaches 87. In a run of 200 passing cases
    // the first row therefore ends in " 87/200" and the second in " 174/200".
    if (row_length_ % TERSE_ROW_PERIOD == TERSE_ROW_PERIOD - 1)
        return write_progress_line();
    return {};
}

IoResult<> TerseReportWriter::write_failure_line(const TestCaseDescriptor& descriptor) {
    // A failure gets a line of its own: a started row is closed first, with a
    // count that does not yet include this case.
    if (row_length_ != 0)
        HARNESS_TRY(write_progress_line());
    // After three passes in a run of ten, a failure first closes the row with " 3/10" and then
    // raises the count to 4. The failure line shows no count itself; the next progress line
    // includes it.
    ++progress_count_;
    HARNESS_TRY(out_.emit_plain(descriptor.name + " --- "));
    HARNESS_TRY(out_.emit_coloured("FAILED", TerminalColour::Red));
    return out_.emit_plain("\n");
}

IoResult<> TerseReportWriter::write_progress_line() {
    HARNESS_TRY(out_.emit_plain(" " + std::to_string(progress_count_) + "/" +
                                std::to_string(expected_total_) + "\n"));
    // The reset starts the next row's count afresh. It also means that a failure right after a
    // full row finds 0 and does not print the same progress count twice.
    row_length_ = 0;
    return {};
}

IoResult<bool> TerseReportWriter::on_run_finish(const RunState& state) {
    if (state.show_output)
        HARNESS_TRY(out_.write_section("successes", state.successes));
    // Failures beyond their time limit have no section here; they showed on
    // their own failure lines.
    if (state.failed != 0)
        HARNESS_TRY(out_.write_section("failures", state.failures));
    HARNESS_TRY(out_.write_summary_line(state));

    // The reason for ignoring is shown only when the run consisted of a single case and that case
    // was ignored. The size check also guarantees that front() has an element to return.
    if (expected_total_ == 1 && state.ignores.size() == 1) {
        const TestCaseDescriptor& only = state.ignores.front().descriptor;
        if (only.ignore_message) {
            HARNESS_TRY(out_.emit_plain("test: " + only.name +
                                        ", ignore_message: " + *only.ignore_message + "\n\n"));
        }
    }
    return state.failed == 0;
}

}  // namespace harness
