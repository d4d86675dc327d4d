// The out-of-line half of the checks: what a failed check writes, where it
// is recorded, and how a REQUIRE ends the case.

#include <cxxabi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "harness/check.hpp"
#include "harness/core/check_stash.hpp"
#include "harness/core/section_runs.hpp"
#include "harness/failure.hpp"
#include "harness/output.hpp"
#include "harness/platform/capture/capture.hpp"
#include "harness/platform/check_record.hpp"
#include "harness/platform/check_trail.hpp"
#include "harness/platform/containment.hpp"
#include "harness/platform/crash/process_ending.hpp"

namespace harness::detail {

namespace {

// The lines that show the values of the check that failed last on this
// thread, each ending in a newline.
thread_local std::string t_stashed_lines;

// Strings shorter than this show whole well enough to compare by eye.
constexpr std::size_t kShortString = 32;
// How much of each string the difference line shows.
constexpr std::size_t kExcerpt = 20;

std::string labelled(std::string_view label, std::string_view value) {
    return labelled_line(label, value, 6);
}

std::string indented_lines(std::string_view label, std::string_view text) {
    return labelled_lines(label, text, 6);
}

std::string note_lines(std::string_view message) {
    return indented_lines("note", message);
}

// The lines of the HARNESS_INFOs in force, outermost first.
std::string info_lines() {
    std::string lines;
    for (const InfoScope* info = innermost_info(); info != nullptr; info = info->outer())
        lines.insert(0, indented_lines("info", info->text()));
    return lines;
}

[[noreturn]] void outside_any_case(const std::string& text) {
    claim_ending_or_wait();
    std::fflush(nullptr);
    (void)write_standard_stream(2, text + "\nerror: check outside any case\n");
    exit_with_failure_status();
}

// A failed check that no running case owns (see check_record.hpp). During
// the run it is kept for the report at the run's end, never written into
// the middle of the report; before the run (a static initialiser) and after
// it (the report is complete) it is reported at once and ends the process.
void stray_check(const std::string& text, const CheckRecord* record) {
    const std::string report = stray_check_report(text, record);
    switch (collect_stray_check(report)) {
        case StrayCheckFate::Collected:
            return;
        case StrayCheckFate::BeforeRun:
            // A static initialiser's check keeps its short report.
            if (record == nullptr)
                outside_any_case(text);
            break;
        case StrayCheckFate::AfterRun:
            break;
    }
    end_process_for_stray_check(report);
}

void fail_check(std::string text, bool require) {
    const std::shared_ptr<CheckRecord> record = current_check_record();
    std::optional<std::string> in_context;
    if (record)
        in_context = record->add_failure(text);
    if (!in_context) {
        stray_check(text, record.get());
        // A stray REQUIRE still ends what it was called from; its text is
        // kept with the stray check, so nothing is to write it again.
        if (require)
            throw CheckFailure(text, CheckFailure::Shown::AsStray);
        return;
    }
    // A REQUIRE's text is shown by the report of the failure it throws (a
    // fixture step puts its own context in front).
    if (require)
        throw CheckFailure(text, CheckFailure::Shown::ByItsReport);
    eprint_on_own_line(*in_context + "\n");
}

std::string check_text(const char* file, int line, const char* check) {
    std::string text = std::string{file} + ":" + std::to_string(line) + ": check failed: " + check;
    text += '\n';
    text += std::exchange(t_stashed_lines, std::string{});
    return text;
}

std::string without_final_newline(std::string text) {
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

}  // namespace

void check_failed(const char* file, int line, const char* check, bool require) {
    fail_check(
        without_final_newline(check_text(file, line, check) + section_path_line() + info_lines()),
        require);
}

void check_failed(const char* file, int line, const char* check, bool require, Text message) {
    fail_check(without_final_newline(check_text(file, line, check) + note_lines(message) +
                                     section_path_line() + info_lines()),
               require);
}

InfoScope::InfoScope(Text text) noexcept : text_(std::move(text)), outer_(innermost_info()) {
    set_innermost_info(this);
}

InfoScope::~InfoScope() {
    set_innermost_info(outer_);
}

void stash_string_difference(std::string_view left, std::string_view right) {
    if (left.size() < kShortString && right.size() < kShortString)
        return;
    std::size_t at = 0;
    while (at < left.size() && at < right.size() && left[at] == right[at])
        ++at;
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t i = 0; i < at; ++i) {
        if (left[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    std::string where = "from offset " + std::to_string(at) + " (line " + std::to_string(line) +
                        ", column " + std::to_string(column) + "): ";
    where += quote_escaping_bytes(left.substr(at, kExcerpt)).view();
    where += " vs ";
    where += quote_escaping_bytes(right.substr(at, kExcerpt)).view();
    t_stashed_lines += labelled("diff", where);
}

void stash_expected_exception(std::string_view type, std::string_view text) {
    std::string expected{type};
    if (!expected.empty())
        expected += ' ';
    expected += quote_escaping_bytes(text).view();
    t_stashed_lines += labelled("expect", expected);
}

bool current_exception_has_text(std::string_view text) {
    rethrow_if_cancellation();
    if (current_exception_payload().text == text)
        return true;
    stash_current_exception();
    return false;
}

void stash_values(Text left, Text right) {
    t_stashed_lines = labelled("left", left) + labelled("right", right);
}

void stash_value(Text value) {
    t_stashed_lines = labelled("value", value);
}

std::string labelled_line(std::string_view label, std::string_view value, std::size_t width) {
    std::string line(label.size() < width ? width - label.size() : 0, ' ');
    line += label;
    line += ": ";
    line += value;
    line += '\n';
    return line;
}

std::string labelled_lines(std::string_view label, std::string_view value, std::size_t width) {
    const std::string indent(std::max(width, label.size()) + 2, ' ');
    std::string indented;
    for (const char c : value) {
        indented += c;
        if (c == '\n')
            indented += indent;
    }
    return labelled_line(label, indented, width);
}

void stash_lines(std::string lines) {
    t_stashed_lines = std::move(lines);
}

void stash_nothing_thrown() {
    t_stashed_lines = labelled("thrown", "nothing");
}

void stash_current_exception() {
    rethrow_if_cancellation();
    const FailurePayload payload = current_exception_payload();
    std::string thrown = payload.type_name;
    if (payload.text) {
        thrown += ' ';
        thrown += quote_escaping_bytes(*payload.text).view();
    }
    t_stashed_lines = labelled("thrown", thrown);
}

void rethrow_if_cancellation() {
    try {
        throw;
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
    }
}

}  // namespace harness::detail

namespace harness {

void fail(std::string_view message) {
    throw Failure(message);
}

void skip(std::string_view reason) {
    throw CaseSkipped{Text{reason}};
}

}  // namespace harness
