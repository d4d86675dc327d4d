/*
 * Renders a whole run as one JUnit XML string. junit_document merges finished and interrupted
 * cases into one sorted list, totals it for the root element, then walks it suite by suite,
 * counting each group before writing its testcases. Errors of suite processes follow in a
 * testsuite of their own. Counts are attributes of an opening tag, so they must be known before
 * the elements they describe are written, and they have to agree with what append_testcase writes.
 */
#include "harness/runner/junit_run_reporter.hpp"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <vector>

#include "harness/report/xml_text.hpp"
#include "harness/runner/console_text.hpp"
#include "harness/runner/run_verdict.hpp"

namespace harness::runner {

namespace {

// Writes its own leading space, so calls can be chained right after an element's name. The name is
// copied as it is; only the value is encoded.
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
    // The message appears both as an attribute and as the element's text. The output is optional
    // because the caller may place it on the testcase instead.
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
    // Raised only for errors of suite processes; add() never touches it, since a failing case
    // counts under failures.
    std::size_t errors = 0;
    std::size_t skipped = 0;
    double seconds = 0;

    void add(const CaseRecord& record, bool flaky_fails, bool interrupted) {
        ++tests;
        // The conditional covers the whole "or", so a case adds at most 1 here, even when it was
        // interrupted and its verdict also counts as a failure.
        failures += interrupted || counts_as_failure(record, flaky_fails) ? 1u : 0u;
        skipped += record.verdict == CaseVerdict::ignored ? 1u : 0u;
        seconds += case_seconds(record);
    }
};

// The time is passed apart from the counts because the root element shows the run's duration,
// while a suite shows the sum of its cases' seconds.
void append_counts(std::string& out, const ElementCounts& counts, double seconds) {
    append_attribute(out, "tests", std::to_string(counts.tests));
    append_attribute(out, "failures", std::to_string(counts.failures));
    append_attribute(out, "errors", std::to_string(counts.errors));
    append_attribute(out, "skipped", std::to_string(counts.skipped));
    append_attribute(out, "time", seconds_number(seconds));
}

// A case the run's interrupt stopped is a failure, not a skip: CI servers
// count a skipped case as neither passed nor failed, and a run cut short
// must not read as green there.
void append_interrupted_testcase(std::string& out, const CaseRecord& record) {
    out += "<failure";
    append_attribute(out, "message", "interrupted");
    append_attribute(out, "type", "interrupted");
    out += "/>";
    // Only the last attempt's output is shown, beside the <failure> element and not inside it.
    if (!record.attempts.empty())
        append_output(out, record.attempts.back().output);
}

void append_testcase(std::string& out, const CaseRecord& record, bool flaky_fails,
                     bool interrupted) {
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
    // Tested before the verdict, which is not consulted for an interrupted case. This path returns
    // early, so it closes the testcase itself.
    if (interrupted) {
        append_interrupted_testcase(out, record);
        out += "</testcase>\n";
        return;
    }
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
            // Without flaky_fails no <failure> is written, which matches the counts: the case
            // passes and its failed attempts show only as <flakyFailure>.
            if (flaky_fails) {
                // All attempts but the last are taken as failed, so three attempts give "flaky:
                // failed 2 of 3 attempts".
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
            // Points into record.attempts, which is what lets the loop below recognise this
            // attempt by its address.
            const Attempt* last = last_failed_attempt(record);
            if (last == nullptr) {
                // A record without its failed attempt still fails.
                out += "<failure";
                append_attribute(out, "message", verdict_word(record.verdict));
                append_attribute(out, "type", "failed");
                out += "/>";
                break;
            }
            // Written without its output, which goes on the testcase after the reruns. With three
            // failed attempts, the third becomes <failure> and the first two become
            // <rerunFailure>, each with its own output.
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

// The errors of the suites' processes that no case caused, in a testsuite
// of the runner's own, each an <error> of a testcase: CI servers show an
// error as a failure, and a testsuite-level <system-err> would go unseen.
void append_suite_errors(std::string& out, const std::vector<std::string>& errors) {
    if (errors.empty())
        return;
    // Each error is one test and one error, with no failures and no time. junit_document adds the
    // same numbers to the root's totals, so the two places must change together.
    ElementCounts counts;
    counts.tests = errors.size();
    counts.errors = errors.size();
    out += "<testsuite";
    append_attribute(out, "name", "harness-run");
    append_counts(out, counts, 0);
    out += ">\n";
    for (const std::string& error : errors) {
        out += "<testcase";
        append_attribute(out, "name", "suite process");
        append_attribute(out, "classname", "harness-run");
        append_attribute(out, "time", seconds_number(0));
        out += "><error";
        append_attribute(out, "message", error);
        append_attribute(out, "type", "suite error");
        out += "/></testcase>\n";
    }
    out += "</testsuite>\n";
}

// Remembers which of the summary's two lists a record came from once they are merged. The record
// is borrowed from the summary.
struct ShownCase {
    const CaseRecord* record;
    bool interrupted;
};

}  // namespace

std::string junit_document(const RunSummary& summary) {
    // The finished and the interrupted cases, each suite's together.
    std::vector<ShownCase> records;
    for (const CaseRecord* record : records_by_suite_and_name(summary))
        records.push_back({record, false});
    for (const CaseRecord* record : sorted_by_suite_and_name(summary.interrupted_cases))
        records.push_back({record, true});
    // Each list is sorted already, but joined end to end a suite could appear in both halves.
    // Sorting again puts its cases side by side, as the grouping below needs, and being stable it
    // keeps a finished case ahead of an interrupted one with the same suite and name.
    std::stable_sort(records.begin(), records.end(), [](const ShownCase& a, const ShownCase& b) {
        return std::tie(a.record->suite, a.record->name) <
               std::tie(b.record->suite, b.record->name);
    });
    ElementCounts all;
    for (const ShownCase& shown : records)
        all.add(*shown.record, summary.flaky_fails, shown.interrupted);
    // Ten cases and two suite errors give tests="12" and errors="2".
    all.tests += summary.suite_errors.size();
    all.errors += summary.suite_errors.size();

    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites";
    append_attribute(out, "name", "harness-run");
    append_counts(out, all, summary.seconds);
    out += ">\n";
    // Each turn handles the records from begin up to, but not including, end, all of one suite:
    // suites a, a, b give 0 to 2, then 2 to 3. The first record always matches its own name, so
    // end moves past begin and the loop advances.
    for (std::size_t begin = 0; begin < records.size();) {
        std::size_t end = begin;
        ElementCounts suite;
        // A reference into the summary's record, valid for the whole turn because nothing here
        // changes the records.
        const std::string& name = records[begin].record->suite;
        for (; end < records.size() && records[end].record->suite == name; ++end)
            suite.add(*records[end].record, summary.flaky_fails, records[end].interrupted);
        out += "<testsuite";
        append_attribute(out, "name", name);
        append_counts(out, suite, suite.seconds);
        out += ">\n";
        for (std::size_t i = begin; i < end; ++i)
            append_testcase(out, *records[i].record, summary.flaky_fails, records[i].interrupted);
        out += "</testsuite>\n";
        begin = end;
    }
    append_suite_errors(out, summary.suite_errors);
    out += "</testsuites>\n";
    return out;
}

// The number of selected cases is left unused, as this document has no place for cases that did
// not run.
std::string JunitRunReporter::document(const RunSummary& summary, std::size_t) const {
    return junit_document(summary);
}

}  // namespace harness::runner
