// The engine of harness-run against suites that break their side of the
// protocol (fake_suite.hpp). Whatever such a suite does,
// the run must not pass when the suite says a case failed, and must not
// wait for processes that are not the suite's.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "e2e/scratch.hpp"
#include "harness/runner/console_text.hpp"
#include "harness/runner/supervisor.hpp"
#include "runner/engine_test_reporter.hpp"
#include "runner/fake_suite.hpp"

namespace {

using harness::runner::CaseVerdict;
using harness::runner::RunnerOptions;
using harness::runner::supervise;
using harness::runner::SupervisedRun;

using namespace runner_test;

std::string fake_suite(const e2e::ScratchDir& scratch, const std::vector<std::string>& run,
                       const std::string& listing_extra = ":") {
    return write_fake_suite(scratch.file("suite"), run, listing_extra);
}

struct Outcome {
    bool passed = false;
    std::vector<std::string> suite_errors;
    std::string verdicts;  // "name:VERDICT " for each finished case, by name
};

RunnerOptions options_for(const std::string& suite) {
    RunnerOptions options;
    options.suites = {suite};
    options.jobs = 2;
    // A listing or run that hangs ends in an error, failing the test quickly.
    options.timeout_seconds = 5;
    return options;
}

// The run, or none (and a test failure) when it could not start.
std::optional<SupervisedRun> supervised(const RunnerOptions& options) {
    EngineTestReporter reporter;
    e2e::ScratchDir state;
    auto run = supervise(options, reporter, state.path());
    EXPECT_TRUE(run.ok()) << (run.ok() ? "" : run.error());
    if (!run.ok())
        return std::nullopt;
    return std::move(run).value();
}

Outcome run_suite(const std::string& suite) {
    const std::optional<SupervisedRun> run = supervised(options_for(suite));
    Outcome outcome;
    if (!run)
        return outcome;
    outcome.passed = run->passed;
    outcome.suite_errors = run->summary.suite_errors;
    std::vector<std::string> verdicts;
    for (const auto& record : run->summary.cases)
        verdicts.push_back(record.name + ":" +
                           (record.verdict == CaseVerdict::passed ? "PASS " : "NOT-PASS "));
    std::sort(verdicts.begin(), verdicts.end());
    for (const std::string& verdict : verdicts)
        outcome.verdicts += verdict;
    return outcome;
}

// Each suite reports a failure the runner cannot hang on a case it is
// running: the run fails, with a suite error naming what happened.
TEST(AdversarialSuite, AFailureOutsideTheAskedCasesFailsTheRun) {
    struct Scenario {
        const char* what;
        std::vector<std::string> run;
        const char* error;
    };
    const std::string suite_word = "the suite ";
    const std::vector<Scenario> scenarios = {
        {"a second, contradicting result",
         {kFakeRunStarted, kFakeOkA, kFakeFailedA, kFakeOkB, kFakeFinishedFailed},
         " reported a result for 'a', a case it was not running"},
        {"a second result that the closing event does not count",
         {kFakeRunStarted, kFakeOkA, kFakeFailedA, kFakeOkB, kFakeFinishedOk},
         " reported a result for 'a', a case it was not running"},
        {"a failure of a case it was not asked to run",
         {kFakeRunStarted, kFakeOkA, kFakeOkB, kFakeFailedC, kFakeFinishedFailed},
         " reported a result for 'c', a case it was not running"},
        {"a failed run without any failed case",
         {kFakeRunStarted, kFakeOkA, kFakeOkB, kFakeFinishedFailed},
         " reported that its run failed, but none of its cases did"},
    };
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.what);
        e2e::ScratchDir scratch;
        const std::string suite = fake_suite(scratch, scenario.run);
        const Outcome outcome = run_suite(suite);
        EXPECT_FALSE(outcome.passed);
        EXPECT_EQ(outcome.verdicts, "a:PASS b:PASS ");
        ASSERT_EQ(outcome.suite_errors.size(), 1u);
        EXPECT_EQ(outcome.suite_errors[0], suite_word + suite + scenario.error);
    }
}

// A suite that, given a list of names, runs exactly those and passes; run
// as a whole it starts both cases and then ends as `ending` says, without
// naming a case as the cause. Run again alone, each case passes.
std::vector<std::string> ends_unattributed(const std::string& ending) {
    return {
        R"(if [ -n "$HARNESS_TEST_NAME_FILE" ]; then)",
        R"(  names=$(tr '\0' ' ' < "$HARNESS_TEST_NAME_FILE"))",
        R"(  set -- $names)",
        R"(  echo "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": $# }")",
        R"(  for name in $names; do echo "{ \"type\": \"test\", \"name\": \"$name\", \"event\": \"ok\" }"; done)",
        kFakeFinishedOk,
        "  exit 0",
        "fi",
        kFakeRunStarted,
        kFakeStartedA,
        R"(echo '{ "type": "test", "event": "started", "name": "b" }')",
        "echo 'what the suite said as it went' >&2",
        ending,
    };
}

// A suite process that ends before its run's closing event while several
// cases ran, none of them named as the cause (a library thread that
// crashed or called exit(0), say), is never a pass, even when each case
// passes on its own afterwards: the run fails with a suite error that
// keeps what the suite said.
TEST(AdversarialSuite, AnEarlyEndThatNoCaseIsBlamedForFailsTheRun) {
    struct Scenario {
        const char* ending;
        const char* error;
    };
    const std::vector<Scenario> scenarios = {
        {"kill -SEGV $$", " ended with signal SIGSEGV"},
        {"exit 0", " ended with status 0"},
        {"exit 3", " ended with status 3"},
    };
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.ending);
        e2e::ScratchDir scratch;
        const std::string suite = fake_suite(scratch, ends_unattributed(scenario.ending));
        const Outcome outcome = run_suite(suite);
        EXPECT_FALSE(outcome.passed);
        EXPECT_EQ(outcome.verdicts, "a:PASS b:PASS ");
        ASSERT_EQ(outcome.suite_errors.size(), 1u);
        EXPECT_EQ(outcome.suite_errors[0],
                  "the suite " + suite + std::string{scenario.error} +
                      " before its run had finished, while 2 cases ran, none named as the cause "
                      "(each ran again alone): what the suite said as it went");
    }
}

// A case whose time is up stays timed out, even when its suite ignores the
// request to stop and reports it passed within the grace.
TEST(AdversarialSuite, APassReportedAfterTheTimeoutIsStillATimeout) {
    e2e::ScratchDir scratch;
    const std::string suite = fake_suite(scratch, {
                                                      "trap '' TERM",
                                                      kFakeRunStarted,
                                                      kFakeStartedA,
                                                      "sleep 1",
                                                      kFakeOkA,
                                                      kFakeOkB,
                                                      kFakeFinishedOk,
                                                  });
    RunnerOptions options = options_for(suite);
    options.jobs = 1;
    options.timeout_seconds = 0.3;
    const std::optional<SupervisedRun> run = supervised(options);
    ASSERT_TRUE(run);
    EXPECT_FALSE(run->passed);
    const auto a = std::find_if(run->summary.cases.begin(), run->summary.cases.end(),
                                [](const auto& record) { return record.name == "a"; });
    ASSERT_NE(a, run->summary.cases.end());
    EXPECT_EQ(a->verdict, CaseVerdict::timed_out);
    EXPECT_EQ(a->attempts.back().message, "timed out after 0.3 s");
}

// A case that failed and, run again, is reported "ignored" never passed:
// it keeps the verdict of its failure rather than becoming a skip.
TEST(AdversarialSuite, AFailedCaseIgnoredOnItsRetryStaysFailed) {
    e2e::ScratchDir scratch;
    const std::string suite = fake_suite(
        scratch, {
                     R"(if [ -n "$HARNESS_TEST_NAME_FILE" ]; then)",
                     R"(  echo '{ "type": "suite", "event": "started", "test_count": 1 }')",
                     R"(  echo '{ "type": "test", "name": "a", "event": "ignored" }')",
                     kFakeFinishedOk,
                     "  exit 0",
                     "fi",
                     kFakeRunStarted,
                     kFakeOkB,
                     kFakeFailedA,
                     kFakeFinishedFailed,
                 });
    RunnerOptions options = options_for(suite);
    options.retries = 1;
    const std::optional<SupervisedRun> run = supervised(options);
    ASSERT_TRUE(run);
    EXPECT_FALSE(run->passed);
    ASSERT_EQ(run->summary.cases.size(), 2u);
    const auto& a = run->summary.cases.back();
    EXPECT_EQ(a.name, "a");
    EXPECT_EQ(a.verdict, CaseVerdict::failed);
    EXPECT_EQ(a.attempts.size(), 2u);
}

// With --fail-fast, a case that timed out and whose process is still being
// stopped when another case fails is reported as timed out, not dropped
// with the processes that the first failure stops. Each case runs alone:
// "a" hangs and, told to stop, leaves a mark and goes on; "b" waits for
// that mark (saying so, so as not to look stalled) and then fails.
TEST(AdversarialSuite, FailFastKeepsACaseThatHadTimedOut) {
    e2e::ScratchDir scratch;
    const std::string mark = scratch.file("a-was-stopped");
    const std::string suite = fake_suite(
        scratch,
        {
            R"sh(case "$(tr '\0' ' ' < "$HARNESS_TEST_NAME_FILE")" in)sh",
            "'a ')",
            "  trap 'touch " + mark + "' TERM",
            R"(  echo '{ "type": "suite", "event": "started", "test_count": 1 }')",
            kFakeStartedA,
            "  while :; do sleep 0.05; done;;",
            "*)",
            "  while [ ! -e " + mark + " ]; do echo waiting; sleep 0.05; done",
            R"(  echo '{ "type": "suite", "event": "started", "test_count": 1 }')",
            R"(  echo '{ "type": "test", "name": "b", "event": "failed" }')",
            R"(  echo '{ "type": "suite", "event": "failed", "passed": 0, "failed": 1, "ignored": 0, "measured": 0, "filtered_out": 0, "exec_time": 0.1 }')",
            "  exit 101;;",
            "esac",
        });
    RunnerOptions options = options_for(suite);
    options.isolate = true;
    options.fail_fast = true;
    options.timeout_seconds = 0.5;
    const std::optional<SupervisedRun> run = supervised(options);
    ASSERT_TRUE(run);
    EXPECT_FALSE(run->passed);
    std::vector<std::string> verdicts;
    for (const auto& record : run->summary.cases)
        verdicts.push_back(record.name + ":" +
                           std::string{harness::runner::verdict_word(record.verdict)});
    std::sort(verdicts.begin(), verdicts.end());
    EXPECT_EQ(verdicts, (std::vector<std::string>{"a:TIMEOUT", "b:FAIL"}));
    ASSERT_EQ(run->summary.cases.size(), 2u);
    for (const auto& record : run->summary.cases) {
        if (record.name == "a") {
            EXPECT_EQ(record.attempts.back().message, "timed out after 0.5 s");
        }
    }
}

// The same suite, well behaved, passes: the checks above are not simply
// failing every run of a shell-script suite.
TEST(AdversarialSuite, AWellBehavedFakeSuitePasses) {
    e2e::ScratchDir scratch;
    const Outcome outcome =
        run_suite(fake_suite(scratch, {kFakeRunStarted, kFakeOkA, kFakeOkB, kFakeFinishedOk}));
    EXPECT_TRUE(outcome.passed);
    EXPECT_EQ(outcome.verdicts, "a:PASS b:PASS ");
    EXPECT_TRUE(outcome.suite_errors.empty());
}

// A listing that leaves a process behind holding its output open (a
// server a static initialiser started, say) is complete once the suite's
// process has ended: the runner does not wait for the other one.
TEST(AdversarialSuite, AListingIsNotHeldUpByAProcessItLeftBehind) {
    e2e::ScratchDir scratch;
    const std::string suite =
        fake_suite(scratch, {kFakeRunStarted, kFakeOkA, kFakeOkB, kFakeFinishedOk}, "(sleep 30) &");
    // Waiting for the left process would end the listing in its timeout.
    const Outcome outcome = run_suite(suite);
    EXPECT_TRUE(outcome.passed);
    EXPECT_EQ(outcome.verdicts, "a:PASS b:PASS ");
}

}  // namespace
