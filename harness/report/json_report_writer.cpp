/*
 * Turns each report call into one JSON object on one line and sends it to the sink at once. A
 * JsonLine collects the members in the order of the calls, finish() closes the object, and
 * write_line writes and flushes the whole string, so a reader sees an event as soon as it is
 * reported. Text from the run goes through text(), which repairs and escapes it, while fixed
 * words, numbers and booleans are copied as they stand. A sink error is returned by the call that
 * met it.
 */
#include "harness/report/json_report_writer.hpp"

#include <utility>

#include "harness/platform/utf8.hpp"
#include "harness/report/json_escape.hpp"
#include "harness/report/seconds_form.hpp"

namespace harness {

namespace {

// Builds one event line: "{ " member (", " member)* " }" LF.
class JsonLine {
  public:
    // A member whose value is written as it stands: a fixed word in quotes,
    // a number or a boolean.
    JsonLine& raw(std::string_view key, std::string_view value) {
        begin_member(key);
        line_.append(value);
        return *this;
    }

    // A fixed word of the format; never needs escaping.
    JsonLine& word(std::string_view key, std::string_view value) {
        begin_member(key);
        line_.push_back('"');
        line_.append(value);
        line_.push_back('"');
        return *this;
    }

    // A text from the run (name, message, path, output). Invalid UTF-8 is
    // replaced by U+FFFD before escaping, so that the line is always valid
    // JSON whatever bytes the text held.
    JsonLine& text(std::string_view key, std::string_view value) {
        begin_member(key);
        line_.push_back('"');
        // The repair has to come first: the escaping copies bytes from 0x80 up unchanged, so a
        // malformed sequence would otherwise reach the line.
        append_escaped_json_text(line_, decode_utf8_lossy(value));
        line_.push_back('"');
        return *this;
    }

    JsonLine& count(std::string_view key, std::uint64_t value) {
        // The temporary string lives until the end of this statement, and by then raw has copied
        // it into the line.
        return raw(key, std::to_string(value));
    }

    JsonLine& boolean(std::string_view key, bool value) {
        return raw(key, value ? "true" : "false");
    }

    JsonLine& seconds(std::string_view key, double value) {
        // The formatted value goes in without quotes, so it has to be text that JSON accepts as a
        // number.
        return raw(key, format_seconds(value));
    }

    // Callable only on an rvalue, hence the std::move at the call sites: the buffer is moved out,
    // so the object must not be given more members afterwards.
    std::string finish() && {
        line_.append(" }\n");
        return std::move(line_);
    }

  private:
    // The size tells whether a member is already there. A fresh line is just "{", size 1, so the
    // first key follows a space and each later one a comma: { "type": "suite", "event": "started".
    // Keys are not escaped, so they must be plain literals.
    void begin_member(std::string_view key) {
        line_.append(line_.size() == 1 ? " \"" : ", \"");
        line_.append(key);
        line_.append("\": ");
    }

    // Must start as exactly one character, because begin_member recognises the first member by the
    // size 1.
    std::string line_ = "{";
};

// Whether a result line carries the captured output: never when it is empty;
// for passed cases only with --show-output.
bool output_shown(const CaseOutcome& outcome, std::string_view captured_output,
                  const RunState& state) {
    if (captured_output.empty())
        return false;
    // A passed case that printed something is shown only with show_output set; a failed or ignored
    // one is shown either way.
    return state.show_output || outcome.kind != CaseOutcome::Kind::Passed;
}

// The failing kinds share one word; on_case_result tells them apart by an added "message" or
// "reason". Benchmarked does not arrive here, as on_case_result hands it to bench_line first.
std::string_view event_word(CaseOutcome::Kind kind) {
    switch (kind) {
        case CaseOutcome::Kind::Passed:
            return "ok";
        case CaseOutcome::Kind::Ignored:
            return "ignored";
        case CaseOutcome::Kind::Failed:
        case CaseOutcome::Kind::FailedWithMessage:
        case CaseOutcome::Kind::TimeLimitExceeded:
        case CaseOutcome::Kind::Benchmarked:
            break;
    }
    return "failed";
}

// A benchmark line has no "event" member; its type "bench" is what marks it as a result.
std::string bench_line(const TestCaseDescriptor& descriptor, const BenchSummary& summary) {
    JsonLine line;
    line.word("type", "bench")
        .text("name", descriptor.name)
        .seconds("median", summary.median)
        .seconds("deviation", summary.deviation());
    // Zero is taken as having no throughput figure, so the member is left out instead of being
    // written as 0.
    if (summary.mib_per_second != 0)
        line.count("mib_per_second", summary.mib_per_second);
    return std::move(line).finish();
}

}  // namespace

JsonReportWriter::JsonReportWriter(ReportSink sink) : sink_(std::move(sink)) {}

IoResult<> JsonReportWriter::write_line(const std::string& line) {
    // A failed write returns here, so the flush runs only after a write that succeeded.
    HARNESS_TRY(sink_.write(line));
    return sink_.flush();
}

IoResult<> JsonReportWriter::on_discovery_start() {
    // word() returns an lvalue reference even when called on a temporary, so std::move is needed
    // before finish() can be called.
    return write_line(
        std::move(JsonLine{}.word("type", "suite").word("event", "discovery")).finish());
}

IoResult<> JsonReportWriter::on_case_discovered(const TestCaseDescriptor& descriptor,
                                                std::string_view kind_word) {
    JsonLine line;
    // The kind word is the caller's, so it is escaped like text from the run. An absent ignore
    // reason becomes an empty string here, which keeps the same members in each discovered line;
    // on_case_result leaves the member out instead.
    line.text("type", kind_word)
        .word("event", "discovered")
        .text("name", descriptor.name)
        .boolean("ignore", descriptor.ignore)
        .text("ignore_message", descriptor.ignore_message.value_or(std::string{}))
        .text("source_path", descriptor.source_path)
        .count("start_line", descriptor.start_line)
        .count("start_col", descriptor.start_col)
        .count("end_line", descriptor.end_line)
        .count("end_col", descriptor.end_col);
    return write_line(std::move(line).finish());
}

IoResult<> JsonReportWriter::on_discovery_finish(const ListingState& state) {
    JsonLine line;
    // The total is tests plus benchmarks; ignored cases are not added on top. 3 tests and 1
    // benchmark give 4, whatever the ignored count is.
    line.word("type", "suite")
        .word("event", "completed")
        .count("tests", state.tests)
        .count("benchmarks", state.benchmarks)
        .count("total", state.tests + state.benchmarks)
        .count("ignored", state.ignored);
    return write_line(std::move(line).finish());
}

IoResult<> JsonReportWriter::on_run_start(std::size_t case_count,
                                          std::optional<std::uint64_t> shuffle_seed) {
    JsonLine line;
    line.word("type", "suite").word("event", "started").count("test_count", case_count);
    // The check is for presence, not value, so a seed of 0 is still written.
    if (shuffle_seed)
        line.count("shuffle_seed", *shuffle_seed);
    return write_line(std::move(line).finish());
}

IoResult<> JsonReportWriter::on_case_start(const TestCaseDescriptor& descriptor) {
    JsonLine line;
    line.word("type", "test").word("event", "started").text("name", descriptor.name);
    return write_line(std::move(line).finish());
}

IoResult<> JsonReportWriter::on_case_timeout(const TestCaseDescriptor& descriptor) {
    // This is separate from the TimeLimitExceeded outcome, which on_case_result writes as "failed"
    // with a reason.
    JsonLine line;
    line.word("type", "test").word("event", "timeout").text("name", descriptor.name);
    return write_line(std::move(line).finish());
}

IoResult<> JsonReportWriter::on_case_result(const TestCaseDescriptor& descriptor,
                                            const CaseOutcome& outcome,
                                            std::optional<std::chrono::nanoseconds> exec_time,
                                            std::string_view captured_output,
                                            const RunState& state) {
    // Benchmarks leave first with a line of their own shape; the execution time, captured output
    // and run state are not used for them.
    if (outcome.kind == CaseOutcome::Kind::Benchmarked) {
        return write_line(bench_line(descriptor, outcome.bench));
    }

    JsonLine line;
    line.word("type", "test").text("name", descriptor.name).word("event", event_word(outcome.kind));
    // A time that was not measured leaves the member out, while a measured time of zero is still
    // written.
    if (exec_time)
        line.seconds("exec_time", duration_seconds(*exec_time));
    if (output_shown(outcome, captured_output, state))
        line.text("stdout", captured_output);
    // Adds what the event word cannot say. "message" holds the failure text or the ignore reason,
    // depending on the event; a plain failure gets nothing more.
    switch (outcome.kind) {
        case CaseOutcome::Kind::FailedWithMessage:
            line.text("message", outcome.message);
            break;
        case CaseOutcome::Kind::TimeLimitExceeded:
            line.word("reason", "time limit exceeded");
            break;
        case CaseOutcome::Kind::Ignored:
            if (descriptor.ignore_message)
                line.text("message", *descriptor.ignore_message);
            break;
        case CaseOutcome::Kind::Passed:
        case CaseOutcome::Kind::Failed:
        case CaseOutcome::Kind::Benchmarked:
            break;
    }
    return write_line(std::move(line).finish());
}

IoResult<bool> JsonReportWriter::on_run_finish(const RunState& state) {
    // Only failures count against the run: 0 failed and 3 ignored is "ok", and so is a run without
    // cases. The event word and the returned value come from this one flag, so they cannot
    // disagree.
    const bool success = state.failed == 0;
    JsonLine line;
    line.word("type", "suite")
        .word("event", success ? "ok" : "failed")
        .count("passed", state.passed)
        .count("failed", state.failed)
        .count("ignored", state.ignored)
        .count("measured", state.measured)
        .count("filtered_out", state.filtered_out);
    if (state.run_duration)
        line.seconds("exec_time", duration_seconds(*state.run_duration));
    // If this write fails, the caller gets the error in place of the verdict.
    HARNESS_TRY(write_line(std::move(line).finish()));
    return success;
}

}  // namespace harness
