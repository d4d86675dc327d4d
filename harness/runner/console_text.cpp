/*
 * Builds the console text of a run from its case records and writes it piece by piece through a
 * ConsoleOutput, with the coloured words apart from the plain text around them. Suite and case
 * names go through case_title, and so through shown_text, while messages and captured output keep
 * their bytes. The run_start_line, write_case_finished, write_attempt_failed and
 * write_case_overdue functions serve single events, and write_run_summary walks a whole RunSummary
 * section by section, leaving out sections that have nothing to show. The writing functions pass
 * on their IoResult, so a line can end half-way when a write fails. No state is kept between
 * calls.
 */
#include "harness/runner/console_text.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

#include "harness/platform/utf8.hpp"
#include "harness/runner/run_verdict.hpp"

namespace harness::runner {

namespace {

// An upper bound: write_slowest lists fewer when fewer cases ran, and puts only this many in
// order.
constexpr std::size_t kSlowestShown = 10;

// The byte is taken unsigned so that both indexes stay within 0 to 15: 0x9f picks digits[9] and
// digits[15] and gives \x9f. A negative char would shift to a negative index.
void append_hex_escape(std::string& out, unsigned char byte) {
    constexpr std::string_view digits = "0123456789abcdef";
    out += "\\x";
    out += digits[byte >> 4];
    out += digits[byte & 0xFu];
}

// The word padded to the column, for a line's start.
std::string padded_word(std::string_view word) {
    std::string text{word};
    // A word that fills the column still gets one space after it: "PASS" grows from 4 to 8
    // characters, while a word of 8 would grow to 9.
    text.resize(std::max(kWordColumn, word.size() + 1), ' ');
    return text;
}

// Each line of the text after `indent`, every line ended.
std::string indented(std::string_view text, std::string_view indent) {
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        // The min turns npos into the end of the text, so a last line without a line feed is taken
        // whole. "a\n\nb" gives three lines, the middle one holding the indent alone; "a\n" gives
        // one, and an empty text gives none.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        out += indent;
        out.append(text.substr(start, end - start));
        out += '\n';
        start = end + 1;
    }
    return out;
}

// A message to show: the attempt's own, or what its ending says.
std::string_view message_of(const Attempt& attempt) {
    if (!attempt.message.empty())
        return attempt.message;
    // A failed attempt without a message still says something, for instance "timed out". The view
    // points into the attempt or at a literal, so the attempt must outlive its use.
    return attempt_failed(attempt) ? ending_words(attempt.ending) : "(no message)";
}

// A case's output between two rulers.
IoResult<> write_output_block(ConsoleOutput& out, std::string_view suite, std::string_view name,
                              std::string_view output) {
    HARNESS_TRY(out.emit_plain("---- " + case_title(suite, name) + " output ----\n"));
    HARNESS_TRY(out.emit_plain(output));
    // The closing ruler must start a line of its own, even when the output stops in the middle of
    // one. The output itself is neither indented nor escaped.
    if (!output.ends_with('\n'))
        HARNESS_TRY(out.emit_plain("\n"));
    return out.emit_plain("---- end of output ----\n");
}

// The attempt's message, indented, and its output between two rulers.
IoResult<> write_attempt_details(ConsoleOutput& out, std::string_view suite, std::string_view name,
                                 const Attempt& attempt) {
    HARNESS_TRY(out.emit_plain(indented(message_of(attempt), "  ")));
    // Empty output gets no rulers, so a case that printed nothing shows its message alone.
    if (attempt.output.empty())
        return {};
    return write_output_block(out, suite, name, attempt.output);
}

// Zero takes the plural as well: "0 cases", "1 case", "2 cases".
std::string plural(std::size_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string{count == 1 ? one : many};
}

// "\nTITLE:\n", the title in its colour: a section of the summary.
IoResult<> write_heading(ConsoleOutput& out, std::string_view title, TerminalColour colour) {
    HARNESS_TRY(out.emit_plain("\n"));
    HARNESS_TRY(out.emit_coloured(title, colour));
    return out.emit_plain(":\n");
}

// The records of one verdict, ordered by suite and name (picked first, then
// sorted: a clean run of thousands has none to sort).
std::vector<const CaseRecord*> records_with(const RunSummary& summary, CaseVerdict verdict) {
    // The pointers lead into summary.cases, so the summary must outlive them and its list must not
    // change meanwhile. The stable sort keeps records with the same suite and name in the order of
    // the list.
    std::vector<const CaseRecord*> found;
    for (const CaseRecord& record : summary.cases)
        if (record.verdict == verdict)
            found.push_back(&record);
    std::stable_sort(found.begin(), found.end(), [](const CaseRecord* a, const CaseRecord* b) {
        return std::tie(a->suite, a->name) < std::tie(b->suite, b->name);
    });
    return found;
}

// Writes one section of the summary, or nothing, not even the heading, when no record has the
// verdict. A flaky case lists its failed attempts one by one, a case of another verdict only the
// message of its last attempt. Captured output is not shown here.
IoResult<> write_group(ConsoleOutput& out, const RunSummary& summary, CaseVerdict verdict,
                       std::string_view title) {
    const auto records = records_with(summary, verdict);
    if (records.empty())
        return {};
    HARNESS_TRY(write_heading(out, title, verdict_colour(verdict, summary.flaky_fails)));
    for (const CaseRecord* record : records) {
        std::string text = "  " + case_title(record->suite, record->name) + "\n";
        if (verdict == CaseVerdict::flaky) {
            // The number is the attempt's place among all attempts, since passed ones are skipped
            // but still counted. Attempts that failed, failed and passed are shown as "attempt 1:"
            // and "attempt 2:".
            for (std::size_t i = 0; i < record->attempts.size(); ++i) {
                const Attempt& attempt = record->attempts[i];
                if (!attempt_failed(attempt))
                    continue;
                text += "    attempt " + std::to_string(i + 1) + ":\n";
                text += indented(message_of(attempt), "      ");
            }
        } else if (!record->attempts.empty()) {
            // back() needs a list that is not empty; a record without attempts shows its title
            // only.
            text += indented(message_of(record->attempts.back()), "    ");
        }
        HARNESS_TRY(out.emit_plain(text));
    }
    return {};
}

// The cases an interrupt stopped, each with what it had printed.
IoResult<> write_interrupted(ConsoleOutput& out, const RunSummary& summary) {
    if (summary.interrupted_cases.empty())
        return {};
    HARNESS_TRY(write_heading(out, "interrupted", TerminalColour::Red));
    for (const CaseRecord* record : sorted_by_suite_and_name(summary.interrupted_cases)) {
        HARNESS_TRY(out.emit_plain("  " + case_title(record->suite, record->name) + " (" +
                                   seconds_text(case_seconds(*record)) + ")\n"));
        // Only the output of the last attempt is shown, although the time in the line above adds
        // up all of them.
        if (record->attempts.empty() || record->attempts.back().output.empty())
            continue;
        HARNESS_TRY(
            write_output_block(out, record->suite, record->name, record->attempts.back().output));
    }
    return {};
}

// What went wrong with a suite's process that no case caused.
IoResult<> write_suite_errors(ConsoleOutput& out, const RunSummary& summary) {
    if (summary.suite_errors.empty())
        return {};
    HARNESS_TRY(write_heading(out, "suite errors", TerminalColour::Red));
    // An error may span several lines. The indented helper ends each of them, so the errors can be
    // joined without separators.
    std::string text;
    for (const std::string& error : summary.suite_errors)
        text += indented(error, "  ");
    return out.emit_plain(text);
}

// Ranks the cases by the time of all their attempts together. Ignored cases and those without
// attempts are left out, and the section disappears when nothing else remains.
IoResult<> write_slowest(ConsoleOutput& out, const RunSummary& summary) {
    std::vector<const CaseRecord*> ran;
    for (const CaseRecord& record : summary.cases)
        if (record.verdict != CaseVerdict::ignored && !record.attempts.empty())
            ran.push_back(&record);
    if (ran.empty())
        return {};
    const std::size_t shown = std::min(kSlowestShown, ran.size());
    // Only the first `shown` places need an order, and what follows them is left unspecified.
    // Since `shown` is at most ran.size(), the middle iterator stays in range.
    std::partial_sort(ran.begin(), ran.begin() + static_cast<std::ptrdiff_t>(shown), ran.end(),
                      [](const CaseRecord* a, const CaseRecord* b) {
                          const double ta = case_seconds(*a);
                          const double tb = case_seconds(*b);
                          // Equal times fall back to suite and name, because partial_sort is not
                          // stable and would otherwise leave their order open.
                          if (ta != tb)
                              return ta > tb;
                          return std::tie(a->suite, a->name) < std::tie(b->suite, b->name);
                      });
    std::string text = "\nslowest:\n";
    for (std::size_t i = 0; i < shown; ++i) {
        std::string seconds = seconds_text(case_seconds(*ran[i]));
        // Aligns the times to the right in ten characters: "0.012 s" has seven and gets three
        // spaces. The size is compared first because 10 - size is unsigned and would wrap to a
        // huge count for a longer text such as "10000.000 s".
        seconds.insert(0, seconds.size() < 10 ? 10 - seconds.size() : 0, ' ');
        text += seconds + "  " + case_title(ran[i]->suite, ran[i]->name) + "\n";
    }
    return out.emit_plain(text);
}

}  // namespace

// The switch has no default label, so a compiler that warns about unhandled enumerators can point
// out a new ending. The return after it also serves values that are not listed.
std::string_view ending_words(AttemptEnding ending) {
    switch (ending) {
        case AttemptEnding::crashed:
            return "crashed";
        case AttemptEnding::timed_out:
            return "timed out";
        case AttemptEnding::passed:
        case AttemptEnding::ignored:
        case AttemptEnding::failed:
            break;
    }
    return "failed";
}

// The longest word, "TIMEOUT", has seven letters, which with its space gives the 8 of kWordColumn;
// a longer word would push its title out of line with the others. A value outside the list reads
// as a failure.
std::string_view verdict_word(CaseVerdict verdict) {
    switch (verdict) {
        case CaseVerdict::passed:
            return "PASS";
        case CaseVerdict::failed:
            return "FAIL";
        case CaseVerdict::crashed:
            return "CRASH";
        case CaseVerdict::timed_out:
            return "TIMEOUT";
        case CaseVerdict::flaky:
            return "FLAKY";
        case CaseVerdict::ignored:
            return "SKIP";
    }
    return "FAIL";
}

TerminalColour verdict_colour(CaseVerdict verdict, bool flaky_fails) {
    switch (verdict) {
        case CaseVerdict::passed:
            return TerminalColour::Green;
        case CaseVerdict::flaky:
            return flaky_fails ? TerminalColour::Red : TerminalColour::Yellow;
        case CaseVerdict::ignored:
            return TerminalColour::Yellow;
        case CaseVerdict::failed:
        case CaseVerdict::crashed:
        case CaseVerdict::timed_out:
            break;
    }
    // The failing verdicts break out to here, and a value that is not listed lands here too, in
    // step with the "FAIL" that verdict_word gives it.
    return TerminalColour::Red;
}

std::string shown_text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        // Where char is signed, bytes from 0x80 up would be negative and miss the test below, so
        // they are compared as unsigned.
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if (byte >= 0x80) {
            // A length of 0 means that no well-formed sequence starts here. Only this one byte is
            // then escaped and the scan goes on with the next, so a good character right after a
            // stray 0xff is still shown as it is.
            const std::size_t length = utf8_sequence_length(bytes.substr(at));
            if (length == 0) {
                append_hex_escape(out, byte);
                ++at;
            } else {
                out.append(bytes.substr(at, length));
                at += length;
            }
            continue;
        }
        if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            // An ESC byte in a name becomes the four characters \x1b instead of reaching the
            // terminal as a control.
            append_hex_escape(out, byte);
        } else {
            // A backslash is not doubled, so this text is for reading and cannot be turned back
            // into the exact name.
            out += static_cast<char>(byte);
        }
        ++at;
    }
    return out;
}

std::string case_title(std::string_view suite, std::string_view name) {
    return shown_text(suite) + " " + shown_text(name);
}

double case_seconds(const CaseRecord& record) {
    // Without attempts the sum stays 0. Only the attempts' own times count, not the time that
    // passed between them.
    double total = 0;
    for (const Attempt& attempt : record.attempts)
        total += attempt.seconds;
    return total;
}

std::string seconds_number(double seconds) {
    // NaN and the infinities fail isfinite, zero and negative times fail the comparison, and all
    // of them are written as 0.0.
    return fixed_decimal(std::isfinite(seconds) && seconds > 0 ? seconds : 0.0, 3);
}

std::string seconds_text(double seconds) {
    return seconds_number(seconds) + " s";
}

std::string run_start_line(std::size_t cases, std::uint32_t suites,
                           std::optional<std::uint64_t> shuffle_seed) {
    std::string line =
        "running " + plural(cases, "case", "cases") + " from " + plural(suites, "suite", "suites");
    // The test asks whether there is a seed, not whether it is nonzero, so a seed of 0 is printed
    // too.
    if (shuffle_seed)
        line += " (shuffle seed: " + std::to_string(*shuffle_seed) + ")";
    return line + "\n";
}

IoResult<> write_case_finished(ConsoleOutput& out, const CaseRecord& record, bool flaky_fails) {
    HARNESS_TRY(out.emit_coloured(padded_word(verdict_word(record.verdict)),
                                  verdict_colour(record.verdict, flaky_fails)));
    std::string rest = case_title(record.suite, record.name);
    if (record.verdict == CaseVerdict::ignored) {
        // The ignore message shares the line with the title, so it goes through shown_text to keep
        // its line feeds from breaking the line. An ignored case returns here, without a time or
        // attempt details.
        rest += record.ignore_message.empty()
                    ? " (ignored)"
                    : " (ignored: " + shown_text(record.ignore_message) + ")";
        return out.emit_plain(rest + "\n");
    }
    rest += " (" + seconds_text(case_seconds(record));
    if (record.verdict == CaseVerdict::flaky) {
        // The passing attempt is taken to be the last one, so the number of attempts is also its
        // place: two failures and a pass read "passed on attempt 3".
        rest += ", passed on attempt " + std::to_string(record.attempts.size());
    } else if (record.attempts.size() > 1) {
        rest += ", " + plural(record.attempts.size(), "attempt", "attempts");
    }
    HARNESS_TRY(out.emit_plain(rest + ")\n"));
    // A flaky case ends with a passed attempt and so stops here. For a case that failed several
    // times, only the last attempt is shown in detail.
    if (record.attempts.empty() || !attempt_failed(record.attempts.back()))
        return {};
    return write_attempt_details(out, record.suite, record.name, record.attempts.back());
}

IoResult<> write_attempt_failed(ConsoleOutput& out, const CaseRecord& so_far) {
    if (so_far.attempts.empty())
        return {};
    // The record is still growing, and its last attempt is the one that just failed. The line
    // gives that attempt's time alone, not case_seconds, and its number and ending, as in "attempt
    // 1 crashed".
    const Attempt& attempt = so_far.attempts.back();
    HARNESS_TRY(out.emit_coloured(padded_word("RETRY"), TerminalColour::Yellow));
    HARNESS_TRY(out.emit_plain(case_title(so_far.suite, so_far.name) + " (" +
                               seconds_text(attempt.seconds) + ", attempt " +
                               std::to_string(so_far.attempts.size()) + " " +
                               std::string{ending_words(attempt.ending)} + ")\n"));
    return write_attempt_details(out, so_far.suite, so_far.name, attempt);
}

// Nothing is measured here: the 60 s is fixed text, so the caller must call this when that time
// has passed.
IoResult<> write_case_overdue(ConsoleOutput& out, std::string_view suite, std::string_view name) {
    HARNESS_TRY(out.emit_coloured(padded_word("SLOW"), TerminalColour::Yellow));
    return out.emit_plain(case_title(suite, name) + " has been running for over 60 s\n");
}

IoResult<> write_run_summary(ConsoleOutput& out, const RunSummary& summary, std::size_t selected) {
    HARNESS_TRY(write_group(out, summary, CaseVerdict::failed, "failed"));
    HARNESS_TRY(write_group(out, summary, CaseVerdict::crashed, "crashed"));
    HARNESS_TRY(write_group(out, summary, CaseVerdict::timed_out, "timed out"));
    HARNESS_TRY(write_group(
        out, summary, CaseVerdict::flaky,
        summary.flaky_fails ? "flaky (counted as failed)" : "flaky (counted as passed)"));
    HARNESS_TRY(write_interrupted(out, summary));
    HARNESS_TRY(write_suite_errors(out, summary));
    HARNESS_TRY(write_slowest(out, summary));

    const VerdictCounts counts = count_verdicts(summary);
    const bool passed = run_passed(summary);
    HARNESS_TRY(out.emit_plain("\nresult: "));
    // The interrupt is tested before the verdict, so an interrupted run never reads "ok", even
    // when no case failed.
    if (summary.interrupted) {
        HARNESS_TRY(out.emit_coloured("interrupted", TerminalColour::Red));
    } else if (passed) {
        HARNESS_TRY(out.emit_coloured("ok", TerminalColour::Green));
    } else {
        HARNESS_TRY(out.emit_coloured("FAILED", TerminalColour::Red));
    }
    std::string totals =
        ". " + std::to_string(counts.passed) + " passed; " + std::to_string(counts.failed) +
        " failed; " + std::to_string(counts.crashed) + " crashed; " +
        std::to_string(counts.timed_out) + " timed out; " + std::to_string(counts.flaky) +
        " flaky; " + std::to_string(counts.ignored) + " ignored; ";
    // The counts of interrupted cases, cases not run and suite errors appear only when they are
    // above zero; the six verdict counts are always written.
    const std::size_t interrupted = summary.interrupted_cases.size();
    if (interrupted > 0)
        totals += std::to_string(interrupted) + " interrupted; ";
    const std::size_t not_run = not_run_count(summary, selected);
    if (not_run > 0)
        totals += std::to_string(not_run) + " not run; ";
    if (!summary.suite_errors.empty())
        totals += plural(summary.suite_errors.size(), "suite error", "suite errors") + "; ";
    // The larger number is used so that the total is never below the cases listed: with 5 selected
    // but 6 accounted for, the line says "6 cases".
    const std::size_t accounted = summary.cases.size() + interrupted;
    totals += plural(std::max(selected, accounted), "case", "cases") + " from " +
              plural(summary.suites, "suite", "suites") + "; finished in " +
              seconds_text(summary.seconds) + "\n";
    return out.emit_plain(totals);
}

}  // namespace harness::runner
