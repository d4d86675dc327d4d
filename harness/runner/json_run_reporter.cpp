/*
 * Builds the summary as one string that each helper appends to, from the run's own fields through
 * the counts to the arrays of cases, attempts and suite errors. The helpers write no comma around
 * what they add, so the caller places the separators. Text from the run is made valid UTF-8 and
 * escaped, while keys, numbers and literals are copied as they are.
 */
#include "harness/runner/json_run_reporter.hpp"

#include <string_view>
#include <vector>

#include "harness/platform/utf8.hpp"
#include "harness/report/json_escape.hpp"
#include "harness/runner/console_text.hpp"
#include "harness/runner/run_verdict.hpp"

namespace harness::runner {

namespace {

// These words are values that scripts compare, so changing one changes the format. The switch has
// no default, which lets a compiler warn about a missing enumerator; a value outside the enum
// reads as "failed".
std::string_view verdict_name(CaseVerdict verdict) {
    switch (verdict) {
        case CaseVerdict::passed:
            return "passed";
        case CaseVerdict::failed:
            return "failed";
        case CaseVerdict::crashed:
            return "crashed";
        case CaseVerdict::timed_out:
            return "timed_out";
        case CaseVerdict::flaky:
            return "flaky";
        case CaseVerdict::ignored:
            return "ignored";
    }
    return "failed";
}

// There is no "flaky" here: that is a verdict over several attempts, while an ending describes a
// single one.
std::string_view ending_name(AttemptEnding ending) {
    switch (ending) {
        case AttemptEnding::passed:
            return "passed";
        case AttemptEnding::failed:
            return "failed";
        case AttemptEnding::crashed:
            return "crashed";
        case AttemptEnding::timed_out:
            return "timed_out";
        case AttemptEnding::ignored:
            return "ignored";
    }
    return "failed";
}

// "key":"text", the bytes made UTF-8 (ill-formed sequences as U+FFFD).
void append_string(std::string& out, std::string_view key, std::string_view bytes) {
    out += '"';
    out += key;
    out += "\":\"";
    append_escaped_json_text(out, decode_utf8_lossy(bytes));
    out += '"';
}

// The value is copied without quotes or checks, so it must already be a valid JSON token. That
// also lets it carry true, false and null.
void append_number(std::string& out, std::string_view key, std::string_view number) {
    out += '"';
    out += key;
    out += "\":";
    out += number;
}

void append_bool(std::string& out, std::string_view key, bool value) {
    append_number(out, key, value ? "true" : "false");
}

void append_attempt(std::string& out, const Attempt& attempt) {
    out += '{';
    append_string(out, "ending", ending_name(attempt.ending));
    out += ',';
    append_string(out, "message", attempt.message);
    out += ',';
    append_number(out, "seconds", seconds_number(attempt.seconds));
    // The "output" key exists only for failed attempts, so a reader has to expect it to be absent
    // from the others.
    if (attempt_failed(attempt)) {
        out += ',';
        append_string(out, "output", attempt.output);
    }
    out += '}';
}

void append_case(std::string& out, const CaseRecord& record) {
    out += '{';
    append_string(out, "suite", record.suite);
    out += ',';
    append_string(out, "name", record.name);
    out += ',';
    // An unknown file or line is still written, as "" or 0, so both keys are present in every
    // case.
    append_string(out, "file", record.source_path);
    out += ',';
    append_number(out, "line", std::to_string(record.line));
    out += ',';
    append_string(out, "verdict", verdict_name(record.verdict));
    out += ',';
    append_number(out, "seconds", seconds_number(case_seconds(record)));
    // Only ignored cases have the "ignore_message" key, even when the message is empty.
    if (record.verdict == CaseVerdict::ignored) {
        out += ',';
        append_string(out, "ignore_message", record.ignore_message);
    }
    out += ",\"attempts\":[";
    // Attempts keep the order of the record, and a case without attempts gets an empty array.
    for (std::size_t i = 0; i < record.attempts.size(); ++i) {
        if (i > 0)
            out += ',';
        append_attempt(out, record.attempts[i]);
    }
    out += "]}";
}

// Serves both the finished and the interrupted cases. The pointers are borrowed, so the records
// must outlive the call.
void append_cases(std::string& out, const std::vector<const CaseRecord*>& records) {
    out += '[';
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i > 0)
            out += ',';
        append_case(out, *records[i]);
    }
    out += ']';
}

}  // namespace

std::string json_summary(const RunSummary& summary, std::size_t selected) {
    const VerdictCounts counts = count_verdicts(summary);
    const std::size_t finished = summary.cases.size() + summary.interrupted_cases.size();
    std::string out = "{";
    append_bool(out, "passed", run_passed(summary));
    out += ',';
    append_bool(out, "interrupted", summary.interrupted);
    out += ',';
    append_bool(out, "flaky_fails", summary.flaky_fails);
    out += ',';
    append_number(out, "seconds", seconds_number(summary.seconds));
    out += ',';
    append_number(out, "suites", std::to_string(summary.suites));
    out += ',';
    // The number of selected cases is never shown lower than the number of cases listed: with 5
    // selected, 6 finished and 1 interrupted, it is 7.
    append_number(out, "selected", std::to_string(std::max(selected, finished)));
    out += ',';
    // A run without a shuffle seed gives a bare null, which differs from a seed of 0.
    append_number(out, "shuffle_seed",
                  summary.shuffle_seed ? std::to_string(*summary.shuffle_seed) : "null");
    out += ",\"counts\":{";
    append_number(out, "passed", std::to_string(counts.passed));
    out += ',';
    append_number(out, "failed", std::to_string(counts.failed));
    out += ',';
    append_number(out, "crashed", std::to_string(counts.crashed));
    out += ',';
    append_number(out, "timed_out", std::to_string(counts.timed_out));
    out += ',';
    append_number(out, "flaky", std::to_string(counts.flaky));
    out += ',';
    append_number(out, "ignored", std::to_string(counts.ignored));
    out += ',';
    // This is a count taken from the list of interrupted cases; the "interrupted" key at the top
    // level is a boolean about the run.
    append_number(out, "interrupted", std::to_string(summary.interrupted_cases.size()));
    out += ',';
    append_number(out, "not_run", std::to_string(not_run_count(summary, selected)));
    out += "},\"cases\":";
    // Interrupted cases are kept out of "cases" and get their own array below, so a reader who
    // wants every listed case has to join the two.
    append_cases(out, records_by_suite_and_name(summary));
    out += ",\"interrupted_cases\":";
    append_cases(out, sorted_by_suite_and_name(summary.interrupted_cases));
    out += ",\"suite_errors\":[";
    for (std::size_t i = 0; i < summary.suite_errors.size(); ++i) {
        if (i > 0)
            out += ',';
        out += '"';
        // Array elements have no key, so append_string does not fit and the quoting is done here.
        append_escaped_json_text(out, decode_utf8_lossy(summary.suite_errors[i]));
        out += '"';
    }
    out += "]}\n";
    return out;
}

std::string JsonRunReporter::document(const RunSummary& summary, std::size_t selected) const {
    return json_summary(summary, selected);
}

}  // namespace harness::runner
