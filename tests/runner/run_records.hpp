/*
 * Builds case records and run summaries by hand, so that report and verdict tests can state exact
 * output without running a suite. Small functions make attempts and wrap them in records, and the
 * larger fixtures combine those into whole runs. Verdicts, attempts and times are set
 * independently and nothing checks that they agree, so whoever changes a fixture must keep them
 * consistent. Expected texts in several tests spell out these values.
 */
#pragma once

// Hand-made records of supervised runs for the runner's report tests.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "harness/runner/case_record.hpp"

namespace harness::runner::test {

inline Attempt attempt(AttemptEnding ending, std::string message, std::string output,
                       double seconds) {
    return Attempt{ending, std::move(message), std::move(output), seconds};
}

inline Attempt passed_attempt(double seconds) {
    return attempt(AttemptEnding::passed, "", "", seconds);
}

inline CaseRecord record(std::string suite, std::string name, CaseVerdict verdict,
                         std::vector<Attempt> attempts, std::string file = "tests/t.cpp",
                         std::uint32_t line = 7) {
    CaseRecord made;
    made.suite = std::move(suite);
    made.name = std::move(name);
    made.source_path = std::move(file);
    made.line = line;
    made.verdict = verdict;
    made.attempts = std::move(attempts);
    return made;
}

inline CaseRecord ignored_record(std::string suite, std::string name, std::string reason) {
    // The reason goes into ignore_message, while the single attempt has an empty message and takes
    // 0 seconds.
    CaseRecord made = record(std::move(suite), std::move(name), CaseVerdict::ignored,
                             {attempt(AttemptEnding::ignored, "", "", 0)});
    made.ignore_message = std::move(reason);
    return made;
}

// One case of every verdict over two suites, in the order they might finish.
struct MixedRun {
    CaseRecord passed = record("./a", "trim", CaseVerdict::passed, {passed_attempt(0.012)});
    CaseRecord ignored = ignored_record("./a", "net", "needs a network");
    // A message of two lines and a place of its own, to test line breaks and file properties.
    CaseRecord failed = record(
        "./b", "parse", CaseVerdict::failed,
        {attempt(AttemptEnding::failed, "check failed: x == 1\n  left: 2", "printing\n", 0.5)},
        "tests/b.cpp", 12);
    // The newline in the name and the output without a final newline are there to test escaping
    // and layout.
    CaseRecord crashed =
        record("./b", "reads\nconfig", CaseVerdict::crashed,
               {attempt(AttemptEnding::crashed, "crashed: SIGSEGV", "half", 0.25)});
    CaseRecord timed_out =
        record("./b", "waits", CaseVerdict::timed_out,
               {attempt(AttemptEnding::timed_out, "timed out after 1 s", "", 1.0)});
    // The same case as the flaky one below, but as it stands after its first attempt; summary()
    // leaves it out.
    CaseRecord flaky_first_attempt =
        record("./a", "sometimes", CaseVerdict::failed,
               {attempt(AttemptEnding::failed, "boom", "out1\n", 0.1)});
    CaseRecord flaky =
        record("./a", "sometimes", CaseVerdict::flaky,
               {attempt(AttemptEnding::failed, "boom", "out1\n", 0.1), passed_attempt(0.2)});

    RunSummary summary(bool flaky_fails = false) const {
        RunSummary run;
        // Not in suite and name order (trim comes before net), so a report that forgot to sort
        // would fail its test.
        run.cases = {passed, ignored, failed, crashed, timed_out, flaky};
        run.suites = 2;
        // Differs from the sum of the attempts, 2.062, to show which of the two a report prints.
        run.seconds = 2.5;
        run.shuffle_seed = 42;
        run.flaky_fails = flaky_fails;
        return run;
    }
};

// A run stopped by an interrupt with one case finished, two stopped while
// they ran (one had printed something) and one never started; and a run
// whose suite process went wrong after its cases had passed.
inline RunSummary interrupted_run() {
    RunSummary run;
    run.cases = {record("./a", "trim", CaseVerdict::passed, {passed_attempt(0.012)})};
    // Listed with ./b before ./a, again so that sorting shows. The case that never started has no
    // record: it appears when a caller gives 4 as the selected count.
    run.interrupted_cases = {
        record("./b", "waits", CaseVerdict::failed,
               {attempt(AttemptEnding::failed, "interrupted", "waiting\n", 0.5)}, "tests/b.cpp",
               30),
        record("./a", "loops", CaseVerdict::failed,
               {attempt(AttemptEnding::failed, "interrupted", "", 0.25)})};
    run.suites = 2;
    run.seconds = 1;
    run.interrupted = true;
    return run;
}

inline RunSummary run_with_suite_error() {
    RunSummary run;
    run.cases = {record("./a", "trim", CaseVerdict::passed, {passed_attempt(0.012)})};
    run.suites = 1;
    run.seconds = 1;
    // The one thing wrong with this run, as its single case passed.
    run.suite_errors = {"the suite ./a ended with signal SIGSEGV after its run had finished"};
    return run;
}

}  // namespace harness::runner::test
