#include "harness/runner/github_run_reporter.hpp"

#include "harness/platform/utf8.hpp"
#include "harness/runner/console_text.hpp"
#include "harness/runner/run_verdict.hpp"

namespace harness::runner {

namespace {

std::string escaped(std::string_view text, bool property) {
    std::string out;
    for (const char c : decode_utf8_lossy(text)) {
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
    const Attempt* failed = last_failed_attempt(record);
    std::string message = failed != nullptr && !failed->message.empty()
                              ? failed->message
                              : std::string{verdict_word(record.verdict)};
    if (record.verdict == CaseVerdict::flaky)
        message =
            "flaky, passed on attempt " + std::to_string(record.attempts.size()) + ": " + message;

    std::string line = fails ? "::error " : "::warning ";
    if (!record.source_path.empty()) {
        line += "file=" + github_escape_property(record.source_path) + ",";
        if (record.line != 0)
            line += "line=" + std::to_string(record.line) + ",";
    }
    line += "title=" + github_escape_property(record.name);
    line += "::" + github_escape_data(message) + "\n";
    return line;
}

IoResult<> GithubRunReporter::on_case_finished(const CaseRecord& record) {
    const std::string line = github_annotation(record, flaky_fails_);
    if (line.empty())
        return {};
    HARNESS_TRY(sink_.write(line));
    return sink_.flush();
}

}  // namespace harness::runner
