/*
 * Turns case records and the run summary into GitHub workflow-command lines and sends them to the
 * sink. on_case_finished formats a record with github_annotation, and on_run_finish formats the
 * interrupted cases and suite errors with github_run_end_annotations. Text taken from a record or
 * an error passes through escaped() before it joins a line, so each annotation stays on one line.
 * When there is nothing to report, the sink is neither written nor flushed.
 */
#include "harness/runner/github_run_reporter.hpp"

#include "harness/platform/utf8.hpp"
#include "harness/runner/console_text.hpp"
#include "harness/runner/run_verdict.hpp"

namespace harness::runner {

namespace {

// Takes an unsigned char so that the shift gives an index of 0 to 15; a signed byte above 0x7F
// would index before the table. 0x1B becomes "%1B".
void append_percent_encoded(std::string& out, unsigned char byte) {
    constexpr char kHex[] = "0123456789ABCDEF";
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
}

// Control characters other than a tab (C0, DEL and, as UTF-8, C1) would
// reach a terminal that shows the log as they are, or end the line early
// for a reader that stops at a NUL: they are written as %XX of their bytes,
// which GitHub leaves as they are, so they show as text.
bool is_unsafe_control(std::string_view text, std::size_t at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F)
        return true;
    // U+0080 to U+009F are 0xC2 followed by 0x80 to 0x9F in UTF-8. Other characters led by 0xC2,
    // such as C2 A9, are kept.
    return byte == 0xC2 && at + 1 < text.size() &&
           static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
           static_cast<unsigned char>(text[at + 1]) <= 0x9F;
}

std::string escaped(std::string_view raw, bool property) {
    const std::string text = decode_utf8_lossy(raw);
    std::string out;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c != '\r' && c != '\n' && is_unsafe_control(text, at)) {
            append_percent_encoded(out, static_cast<unsigned char>(c));
            // A 0xC2 gets here only as the first half of a C1 pair, so the next byte exists. It is
            // consumed here, C2 85 giving "%C2%85"; otherwise the next turn would copy a lone
            // continuation byte.
            if (static_cast<unsigned char>(c) == 0xC2)
                append_percent_encoded(out, static_cast<unsigned char>(text[++at]));
            continue;
        }
        switch (c) {
            case '%':
                out += "%25";
                break;
            case '\r':
                out += "%0D";
                break;
            case '\n':
                out += "%0A";
                break;
            case ':':
                out += property ? "%3A" : ":";
                break;
            case ',':
                out += property ? "%2C" : ",";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

// "file=F,line=L,title=NAME" (file and line when the listing gave them).
static std::string case_properties(const CaseRecord& record) {
    std::string text;
    // The line is given only together with a file, and 0 means that no line is known. The title
    // comes last, so each optional part can end in its own comma.
    if (!record.source_path.empty()) {
        text += "file=" + github_escape_property(record.source_path) + ",";
        if (record.line != 0)
            text += "line=" + std::to_string(record.line) + ",";
    }
    return text + "title=" + github_escape_property(record.name);
}

std::string github_escape_data(std::string_view text) {
    return escaped(text, false);
}

std::string github_escape_property(std::string_view text) {
    return escaped(text, true);
}

std::string github_annotation(const CaseRecord& record, bool flaky_fails) {
    const bool fails = counts_as_failure(record, flaky_fails);
    if (!fails && record.verdict != CaseVerdict::flaky)
        return {};
    // The verdict's word stands in when there is no failed attempt or its message is empty.
    const Attempt* failed = last_failed_attempt(record);
    std::string message = failed != nullptr && !failed->message.empty()
                              ? failed->message
                              : std::string{verdict_word(record.verdict)};
    // The passing attempt is the last one, so three attempts read "flaky, passed on attempt 3:
    // ...".
    if (record.verdict == CaseVerdict::flaky)
        message =
            "flaky, passed on attempt " + std::to_string(record.attempts.size()) + ": " + message;

    std::string line = fails ? "::error " : "::warning ";
    line += case_properties(record);
    // The final line feed is added after escaping, since it has to stay raw to end the command.
    line += "::" + github_escape_data(message) + "\n";
    return line;
}

std::string github_run_end_annotations(const RunSummary& summary) {
    std::string lines;
    for (const CaseRecord* record : sorted_by_suite_and_name(summary.interrupted_cases)) {
        lines += "::error " + case_properties(*record) + "::interrupted\n";
    }
    for (const std::string& error : summary.suite_errors)
        lines += "::error title=harness-run::" + github_escape_data(error) + "\n";
    return lines;
}

IoResult<> GithubRunReporter::on_run_finish(const RunSummary& summary) {
    const std::string lines = github_run_end_annotations(summary);
    if (lines.empty())
        return {};
    HARNESS_TRY(sink_.write(lines));
    return sink_.flush();
}

IoResult<> GithubRunReporter::on_case_finished(const CaseRecord& record) {
    const std::string line = github_annotation(record, flaky_fails_);
    if (line.empty())
        return {};
    HARNESS_TRY(sink_.write(line));
    return sink_.flush();
}

}  // namespace harness::runner
