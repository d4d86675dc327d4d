#include "harness/runner/terminal_run_reporter.hpp"

#include <utility>

#include "harness/platform/utf8.hpp"
#include "harness/runner/console_text.hpp"
#include "harness/runner/run_verdict.hpp"
#include "harness/terminal/capability_expander.hpp"

namespace harness::runner {

namespace {

// The text cut after `columns` characters (a character a column: the names
// in it are shown with shown_text, so every byte sequence is whole UTF-8),
// and the number of characters kept.
std::pair<std::string, std::size_t> cut_to_columns(const std::string& text, std::size_t columns) {
    std::size_t at = 0;
    std::size_t kept = 0;
    while (at < text.size() && kept < columns) {
        const std::size_t length = utf8_sequence_length(std::string_view{text}.substr(at));
        at += length == 0 ? 1 : length;
        ++kept;
    }
    return {text.substr(0, at), kept};
}

}  // namespace

StatusLineStyle status_line_style(const TerminalDescription* description, std::size_t columns) {
    StatusLineStyle style;
    style.columns = columns;
    if (description == nullptr)
        return style;
    const auto el = description->strings.find("el");
    if (el == description->strings.end())
        return style;
    auto expanded = expand_capability(el->second);
    if (expanded.ok())
        style.clear_to_end = std::move(expanded).value();
    return style;
}

std::string status_line_text(std::size_t finished, std::size_t selected, std::size_t failed,
                             std::chrono::steady_clock::duration elapsed, std::size_t running,
                             std::string_view longest_suite, std::string_view longest_name,
                             std::size_t columns) {
    const double seconds = std::chrono::duration<double>(elapsed).count();
    std::string text = "[" + std::to_string(finished) + "/" + std::to_string(selected) + "] " +
                       std::to_string(failed) + " failed, " + std::to_string(running) +
                       " running, " + fixed_decimal(seconds, 1) + " s";
    if (running > 0 && !(longest_suite.empty() && longest_name.empty()))
        text += ", longest: " + case_title(longest_suite, longest_name);
    return cut_to_columns(text, columns > 0 ? columns - 1 : 0).first;
}

TerminalRunReporter::TerminalRunReporter(ReportSink sink, bool use_colour, bool flaky_fails,
                                         StatusLineStyle style)
    : out_(std::move(sink), use_colour), flaky_fails_(flaky_fails), style_(std::move(style)) {}

IoResult<> TerminalRunReporter::clear_status() {
    if (shown_columns_ == 0)
        return {};
    const std::size_t columns = std::exchange(shown_columns_, 0);
    if (!style_.clear_to_end.empty())
        return out_.emit_plain("\r" + style_.clear_to_end);
    return out_.emit_plain("\r" + std::string(columns, ' ') + "\r");
}

IoResult<> TerminalRunReporter::on_run_start(std::uint32_t suites, std::size_t cases,
                                             std::optional<std::uint64_t> shuffle_seed) {
    selected_ = cases;
    HARNESS_TRY(clear_status());
    return out_.emit_plain(run_start_line(cases, suites, shuffle_seed));
}

IoResult<> TerminalRunReporter::on_case_start(std::string_view, std::string_view) {
    return {};
}

IoResult<> TerminalRunReporter::on_case_overdue(std::string_view suite, std::string_view name) {
    HARNESS_TRY(clear_status());
    return write_case_overdue(out_, suite, name);
}

IoResult<> TerminalRunReporter::on_attempt_failed(const CaseRecord& so_far) {
    HARNESS_TRY(clear_status());
    return write_attempt_failed(out_, so_far);
}

IoResult<> TerminalRunReporter::on_case_finished(const CaseRecord& record) {
    ++finished_;
    if (counts_as_failure(record, flaky_fails_))
        ++failed_;
    if (record.verdict == CaseVerdict::passed || record.verdict == CaseVerdict::ignored)
        return {};
    HARNESS_TRY(clear_status());
    return write_case_finished(out_, record, flaky_fails_);
}

IoResult<> TerminalRunReporter::on_tick(std::chrono::steady_clock::duration elapsed,
                                        std::size_t running, std::string_view longest_suite,
                                        std::string_view longest_name) {
    const std::string text = status_line_text(finished_, selected_, failed_, elapsed, running,
                                              longest_suite, longest_name, style_.columns);
    const auto [kept, columns] = cut_to_columns(text, text.size());
    std::string line = "\r" + kept;
    if (!style_.clear_to_end.empty()) {
        line += style_.clear_to_end;
    } else if (shown_columns_ > columns) {
        line += std::string(shown_columns_ - columns, ' ');
        line += "\r" + kept;
    }
    shown_columns_ = columns == 0 ? 1 : columns;
    return out_.emit_plain(line);
}

IoResult<> TerminalRunReporter::on_run_finish(const RunSummary& summary) {
    HARNESS_TRY(clear_status());
    return write_run_summary(out_, summary, selected_);
}

}  // namespace harness::runner
