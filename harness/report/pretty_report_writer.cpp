/*
 * Writes the report for human readers while the run goes on, with each case's label and outcome on
 * one line. on_case_start shows the label in a single-threaded run and on_case_result completes
 * that line; in a multithreaded run on_case_result writes both. Output goes through out_: with
 * colour a result is sent in several pieces, without it as one string from the shared line buffer.
 * Both ways take their words from outcome_words, so the text is the same. on_run_finish adds the
 * sections and the summary.
 */
#include "harness/report/pretty_report_writer.hpp"

#include <string>
#include <utility>

namespace harness {

namespace {

// "1 test" or "<n> tests".
std::string count_of(std::size_t n, std::string_view word) {
    std::string text = std::to_string(n);
    text.append(" ").append(word);
    // Only exactly 1 is singular, so 0 gives "0 tests".
    if (n != 1)
        text.append("s");
    return text;
}

// How a result line shows an outcome: its words in the outcome's colour;
// a benchmark's summary follows them uncoloured.
struct OutcomeWords {
    std::string_view word;
    std::string_view reason;  // an ignore reason, after the word, coloured alike
    TerminalColour colour;
};

// The reason is a view into the descriptor's ignore message, so the result must not be kept longer
// than the descriptor.
OutcomeWords outcome_words(const TestCaseDescriptor& descriptor, const CaseOutcome& outcome) {
    switch (outcome.kind) {
        case CaseOutcome::Kind::Passed:
            return {"ok", {}, TerminalColour::Green};
        case CaseOutcome::Kind::Failed:
        case CaseOutcome::Kind::FailedWithMessage:
            // The message reaches the failures section through the captured
            // output; the line shows only the word.
            return {"FAILED", {}, TerminalColour::Red};
        case CaseOutcome::Kind::Ignored:
            // The comma belongs to the word, so it appears only with a reason: "slow" gives
            // "ignored, slow".
            if (descriptor.ignore_message)
                return {"ignored, ", *descriptor.ignore_message, TerminalColour::Yellow};
            return {"ignored", {}, TerminalColour::Yellow};
        case CaseOutcome::Kind::TimeLimitExceeded:
            return {"FAILED (time limit exceeded)", {}, TerminalColour::Red};
        case CaseOutcome::Kind::Benchmarked:
            return {"bench", {}, TerminalColour::Cyan};
    }
    // Reached only for a kind value outside the cases above; the line then shows no outcome word.
    return {};
}

// Shared by the coloured and the plain path, so that a benchmark reads the same in both.
std::string bench_remainder(const CaseOutcome& outcome) {
    return ": " + format_bench_summary(outcome.bench);
}

}  // namespace

// The colour wish goes only to out_, which combines it with whether the sink is a terminal; code
// here must therefore ask out_.colours().
PrettyReportWriter::PrettyReportWriter(ReportSink sink, ConsoleLayout layout)
    : out_(std::move(sink), layout.use_colour),
      name_width_(layout.name_width),
      multithreaded_(layout.multithreaded),
      timing_(std::move(layout.timing)) {}

IoResult<> PrettyReportWriter::on_discovery_start() {
    return {};
}

IoResult<> PrettyReportWriter::on_case_discovered(const TestCaseDescriptor& descriptor,
                                                  std::string_view kind_word) {
    return out_.emit_plain(discovered_case_line(descriptor, kind_word));
}

IoResult<> PrettyReportWriter::on_discovery_finish(const ListingState& state) {
    // The blank line sets the totals apart from the listed cases. 2 tests and 1 benchmark give
    // "\n2 tests, 1 benchmark\n"; an empty listing gives just "0 tests, 0 benchmarks\n".
    if (state.tests != 0 || state.benchmarks != 0)
        HARNESS_TRY(out_.emit_plain("\n"));
    return out_.emit_plain(count_of(state.tests, "test") + ", " +
                           count_of(state.benchmarks, "benchmark") + "\n");
}

IoResult<> PrettyReportWriter::on_run_start(std::size_t case_count,
                                            std::optional<std::uint64_t> shuffle_seed) {
    return out_.emit_plain(run_header(case_count, shuffle_seed));
}

IoResult<> PrettyReportWriter::on_case_start(const TestCaseDescriptor& descriptor) {
    // Single-threaded, the label shows while the case runs; the result then
    // completes the same line.
    if (multithreaded_)
        return {};
    // No line feed is sent here; on_case_result adds it after the outcome.
    return out_.emit_case_label(descriptor, name_width_);
}

IoResult<> PrettyReportWriter::on_case_timeout(const TestCaseDescriptor& descriptor) {
    return out_.emit_plain(case_timeout_line(descriptor));
}

IoResult<> PrettyReportWriter::on_case_result(const TestCaseDescriptor& descriptor,
                                              const CaseOutcome& outcome,
                                              std::optional<std::chrono::nanoseconds> exec_time,
                                              std::string_view /*captured_output*/,
                                              const RunState& /*state*/) {
    // Both branches must produce the same parts in the same order: label if multithreaded,
    // outcome, time, line feed. A change to one needs the same change in the other.
    if (!out_.colours()) {
        // Without colour the rest of the line is one piece.
        std::string& line = out_.line_buffer();
        // The buffer belongs to out_ and is cleared by each line_buffer call, so nothing may ask
        // for it again until this line has been emitted.
        if (multithreaded_)
            append_case_label(line, descriptor, name_width_);
        append_outcome(line, descriptor, outcome);
        // The suffix needs both the timing options and a measured time; either one alone shows
        // nothing.
        if (timing_ && exec_time)
            append_time_suffix(line, *exec_time);
        line.push_back('\n');
        return out_.emit_plain(line);
    }
    // on_case_start wrote nothing in this mode, so the label goes out now, directly before its
    // outcome.
    if (multithreaded_)
        HARNESS_TRY(out_.emit_case_label(descriptor, name_width_));
    HARNESS_TRY(write_outcome(descriptor, outcome));
    // The case's kind goes along because the warn and critical limits that pick the colour depend
    // on it.
    if (timing_ && exec_time)
        HARNESS_TRY(out_.emit_time_suffix(*exec_time, descriptor.kind, *timing_));
    return out_.emit_plain("\n");
}

// The plain counterpart of write_outcome: it only appends to the caller's line and emits nothing,
// so it cannot fail with an I/O error.
void PrettyReportWriter::append_outcome(std::string& line, const TestCaseDescriptor& descriptor,
                                        const CaseOutcome& outcome) {
    const OutcomeWords words = outcome_words(descriptor, outcome);
    line.append(words.word).append(words.reason);
    if (outcome.kind == CaseOutcome::Kind::Benchmarked)
        line.append(bench_remainder(outcome));
}

IoResult<> PrettyReportWriter::write_outcome(const TestCaseDescriptor& descriptor,
                                             const CaseOutcome& outcome) {
    const OutcomeWords words = outcome_words(descriptor, outcome);
    // A lone word is passed on without building a string. With a reason the two are joined first,
    // so that one colour span encloses both.
    if (words.reason.empty()) {
        HARNESS_TRY(out_.emit_coloured(words.word, words.colour));
    } else {
        HARNESS_TRY(out_.emit_coloured(std::string{words.word}.append(words.reason), words.colour));
    }
    if (outcome.kind == CaseOutcome::Kind::Benchmarked)
        return out_.emit_plain(bench_remainder(outcome));
    return {};
}

IoResult<bool> PrettyReportWriter::on_run_finish(const RunState& state) {
    // Unlike the failure lists below, the successes are not checked for being empty before their
    // section is requested.
    if (state.show_output)
        HARNESS_TRY(out_.write_section("successes", state.successes));
    // Time limit failures have a list and a section of their own. Each list is checked separately,
    // so a run that failed only by time limits prints no empty "failures" section.
    if (state.failed != 0) {
        if (!state.failures.empty())
            HARNESS_TRY(out_.write_section("failures", state.failures));
        if (!state.time_limit_failures.empty()) {
            HARNESS_TRY(
                out_.write_section("failures (time limit exceeded)", state.time_limit_failures));
        }
    }
    HARNESS_TRY(out_.write_summary_line(state));
    // The verdict rests on the failed count alone, and is returned only if the whole report could
    // be written.
    return state.failed == 0;
}

}  // namespace harness
