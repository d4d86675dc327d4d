/*
 * Keeps one redrawn status line at the bottom of a terminal and prints lasting lines above it. The
 * run events update the counts of selected, finished and failed cases, and each tick turns those
 * counts into text, cuts it to the terminal's width and draws it over the previous line. The width
 * last drawn is the shared state that ties the handlers together: an event that prints a lasting
 * line first erases the status line through it, and the next tick draws the line afresh.
 */
#include "harness/runner/terminal_run_reporter.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "harness/platform/utf8.hpp"
#include "harness/runner/console_text.hpp"
#include "harness/runner/run_verdict.hpp"
#include "harness/terminal/capability_expander.hpp"

namespace harness::runner {

namespace {

// The code point of a well-formed UTF-8 sequence of `length` bytes.
std::uint32_t code_point(std::string_view sequence, std::size_t length) {
    const auto lead = static_cast<unsigned char>(sequence[0]);
    if (length == 1)
        return lead;
    // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. Each continuation byte then adds six bits, so E2 82 AC gives 0x2, 0x82 and finally
    // 0x20AC.
    std::uint32_t code = lead & (0x7Fu >> length);
    for (std::size_t i = 1; i < length; ++i)
        code = (code << 6) | (static_cast<unsigned char>(sequence[i]) & 0x3Fu);
    return code;
}

// Two columns for the East Asian wide and fullwidth characters and the
// emoji most terminals draw wide, one for the rest (never fewer than the
// terminal uses, so that the line does not wrap).
std::size_t columns_of(std::uint32_t code) {
    const bool wide = (code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0xA4CF) ||
                      (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF) ||
                      (code >= 0xFE30 && code <= 0xFE4F) || (code >= 0xFF00 && code <= 0xFF60) ||
                      (code >= 0xFFE0 && code <= 0xFFE6) || (code >= 0x1F300 && code <= 0x1F64F) ||
                      (code >= 0x1F900 && code <= 0x1F9FF) || (code >= 0x20000 && code <= 0x3FFFD);
    return wide ? 2 : 1;
}

// The text cut to at most `columns` columns, whole characters only (the
// names in it are shown with shown_text, so it is well-formed UTF-8), and the
// columns kept.
std::pair<std::string, std::size_t> cut_to_columns(const std::string& text, std::size_t columns) {
    std::size_t at = 0;
    std::size_t kept = 0;
    while (at < text.size()) {
        const std::string_view rest = std::string_view{text}.substr(at);
        // The minimum of 1 makes the loop advance even if the sequence length comes back as 0.
        const std::size_t length = std::max<std::size_t>(utf8_sequence_length(rest), 1);
        const std::size_t width = columns_of(code_point(rest, length));
        // A wide character that would straddle the limit is dropped whole, so the width kept can
        // be one less than `columns`.
        if (kept + width > columns)
            break;
        at += length;
        kept += width;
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
    // A capability that fails to expand is treated like a missing one: `clear_to_end` stays empty
    // and the line is erased with spaces.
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
    // The test for 0 keeps the unsigned subtraction from wrapping round to a huge width, which
    // would disable the cut.
    return cut_to_columns(text, columns > 0 ? columns - 1 : 0).first;
}

TerminalRunReporter::TerminalRunReporter(ReportSink sink, bool use_colour, bool flaky_fails,
                                         StatusLineStyle style)
    : out_(std::move(sink), use_colour), flaky_fails_(flaky_fails), style_(std::move(style)) {}

IoResult<> TerminalRunReporter::clear_status() {
    if (shown_columns_ == 0)
        return {};
    // The width is reset before writing, so a second call in a row writes nothing, even when the
    // first write failed.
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
    // The counts change before the early return, so a passed or ignored case prints nothing here
    // but shows in the next tick's line.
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
    // The text is already cut to one column less than this, so this call only measures its width.
    const auto [kept, columns] = cut_to_columns(text, style_.columns);
    std::string line = "\r" + kept;
    if (!style_.clear_to_end.empty()) {
        line += style_.clear_to_end;
    } else if (shown_columns_ > columns) {
        // Without the capability, spaces cover the tail of a longer previous line: 40 columns
        // shown and 32 now need 8 spaces. The text is then written again to leave the cursor right
        // after it.
        line += std::string(shown_columns_ - columns, ' ');
        line += "\r" + kept;
    }
    // An empty line counts as one column, because 0 would mean that no status line is shown.
    shown_columns_ = columns == 0 ? 1 : columns;
    return out_.emit_plain(line);
}

IoResult<> TerminalRunReporter::on_run_finish(const RunSummary& summary) {
    HARNESS_TRY(clear_status());
    return write_run_summary(out_, summary, selected_);
}

}  // namespace harness::runner
