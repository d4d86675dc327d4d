/*
 * Turns the run's events into console text by handing each one that is shown to a writer function
 * together with the one ConsoleOutput, whose write error goes straight back to the caller. The
 * number of selected cases arrives with on_run_start and is kept for the summary, so the start
 * must come before the finish.
 */
#include "harness/runner/plain_run_reporter.hpp"

#include <utility>

#include "harness/runner/console_text.hpp"

namespace harness::runner {

PlainRunReporter::PlainRunReporter(ReportSink sink, bool use_colour, bool flaky_fails)
    : out_(std::move(sink), use_colour), flaky_fails_(flaky_fails) {}

IoResult<> PlainRunReporter::on_run_start(std::uint32_t suites, std::size_t cases,
                                          std::optional<std::uint64_t> shuffle_seed) {
    selected_ = cases;
    return out_.emit_plain(run_start_line(cases, suites, shuffle_seed));
}

IoResult<> PlainRunReporter::on_case_start(std::string_view, std::string_view) {
    return {};
}

IoResult<> PlainRunReporter::on_case_overdue(std::string_view suite, std::string_view name) {
    return write_case_overdue(out_, suite, name);
}

IoResult<> PlainRunReporter::on_attempt_failed(const CaseRecord& so_far) {
    return write_attempt_failed(out_, so_far);
}

// flaky_fails_ goes along so that the line can show a flaky case as the run will count it.
IoResult<> PlainRunReporter::on_case_finished(const CaseRecord& record) {
    return write_case_finished(out_, record, flaky_fails_);
}

IoResult<> PlainRunReporter::on_tick(std::chrono::steady_clock::duration, std::size_t,
                                     std::string_view, std::string_view) {
    return {};
}

IoResult<> PlainRunReporter::on_run_finish(const RunSummary& summary) {
    return write_run_summary(out_, summary, selected_);
}

}  // namespace harness::runner
