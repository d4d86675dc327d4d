#include "harness/runner/junit_run_reporter.hpp"

#include <cstddef>
#include <string_view>
#include <vector>

#include "harness/report/xml_text.hpp"
#include "harness/runner/console_text.hpp"
#include "harness/runner/run_verdict.hpp"

namespace harness::runner {

namespace {

void append_attribute(std::string& out, std::string_view name, std::string_view value) {
    out += ' ';
    out += name;
    out += "=\"";
    out += encode_xml_attribute(value);
    out += '"';
}

void append_output(std::string& out, std::string_view output) {
    if (output.empty())
        return;
    out += "<system-out>";
    out += wrap_in_cdata(output);
    out += "</system-out>";
}

// <ELEMENT message= type=>the message<system-out>the output</system-out></ELEMENT>
void append_attempt_element(std::string& out, std::string_view element, const Attempt& attempt,
                            bool with_output) {
    out += '<';
    out += element;
    append_attribute(out, "message", attempt.message);
    append_attribute(out, "type", ending_words(attempt.ending));
    out += '>';
    out += wrap_in_cdata(attempt.message);
    if (with_output)
        append_output(out, attempt.output);
    out += "</";
    out += element;
    out += '>';
}

// The counts a <testsuite> or <testsuites> element carries.
struct ElementCounts {
    std::size_t tests = 0;
    std::size_t failures = 0;
    std::size_t skipped = 0;
    double seconds = 0;

    void add(const CaseRecord& record, bool flaky_fails) {
        ++tests;
        failures += counts_as_failure(record, flaky_fails) ? 1u : 0u;
        skipped += record.verdict == CaseVerdict::ignored ? 1u : 0u;
        seconds += case_seconds(record);
    }
};

void append_counts(std::string& out, const ElementCounts& counts, double seconds) {
    append_attribute(out, "tests", std::to_string(counts.tests));
    append_attribute(out, "failures", std::to_string(counts.failures));
    append_attribute(out, "errors", "0");
    append_attribute(out, "skipped", std::to_string(counts.skipped));
    append_attribute(out, "time", seconds_number(seconds));
}

void append_testcase(std::string& out, const CaseRecord& record, bool flaky_fails) {
    out += "<testcase";
    append_attribute(out, "name", record.name);
    append_attribute(out, "classname", record.suite);
    if (!record.source_path.empty()) {
        append_attribute(out, "file", record.source_path);
        if (record.line != 0)
            append_attribute(out, "line", std::to_string(record.line));
    }
    append_attribute(out, "time", seconds_number(case_seconds(record)));
    out += '>';
    switch (record.verdict) {
        case CaseVerdict::ignored:
            out += "<skipped";
            if (!record.ignore_message.empty())
                append_attribute(out, "message", record.ignore_message);
            out += "/>";
            break;
        case CaseVerdict::passed:
            if (!record.attempts.empty())
                append_output(out, record.attempts.back().output);
            break;
        case CaseVerdict::flaky: {
            if (flaky_fails) {
                const std::string message = "flaky: failed " +
                                            std::to_string(record.attempts.size() - 1) + " of " +
                                            std::to_string(record.attempts.size()) + " attempts";
                out += "<failure";
                append_attribute(out, "message", message);
                append_attribute(out, "type", "flaky");
                out += "/>";
            }
            for (const Attempt& attempt : record.attempts)
                if (attempt_failed(attempt))
                    append_attempt_element(out, "flakyFailure", attempt, true);
            if (!record.attempts.empty())
                append_output(out, record.attempts.back().output);
            break;
        }
        case CaseVerdict::failed:
        case CaseVerdict::crashed:
        case CaseVerdict::timed_out: {
            const Attempt* last = last_failed_attempt(record);
            if (last == nullptr) {
                // A record without its failed attempt still fails.
                out += "<failure";
                append_attribute(out, "message", verdict_word(record.verdict));
                append_attribute(out, "type", "failed");
                out += "/>";
                break;
            }
            append_attempt_element(out, "failure", *last, false);
            for (const Attempt& attempt : record.attempts)
                if (&attempt != last && attempt_failed(attempt))
                    append_attempt_element(out, "rerunFailure", attempt, true);
            append_output(out, last->output);
            break;
        }
    }
    out += "</testcase>\n";
}

}  // namespace

std::string junit_document(const RunSummary& summary) {
    const std::vector<const CaseRecord*> records = records_by_suite_and_name(summary);
    ElementCounts all;
    for (const CaseRecord* record : records)
        all.add(*record, summary.flaky_fails);

    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites";
    append_attribute(out, "name", "harness-run");
    append_counts(out, all, summary.seconds);
    out += ">\n";
    for (std::size_t begin = 0; begin < records.size();) {
        std::size_t end = begin;
        ElementCounts suite;
        while (end < records.size() && records[end]->suite == records[begin]->suite)
            suite.add(*records[end++], summary.flaky_fails);
        out += "<testsuite";
        append_attribute(out, "name", records[begin]->suite);
        append_counts(out, suite, suite.seconds);
        out += ">\n";
        for (std::size_t i = begin; i < end; ++i)
            append_testcase(out, *records[i], summary.flaky_fails);
        out += "</testsuite>\n";
        begin = end;
    }
    out += "</testsuites>\n";
    return out;
}

std::string JunitRunReporter::document(const RunSummary& summary, std::size_t) const {
    return junit_document(summary);
}

}  // namespace harness::runner
