// The engine of harness-run against a real suite (fixture_supervised) whose
// cases crash, exit, hang, flake, print megabytes and carry hostile names:
// every selected case is reported exactly once, with what happened to it,
// and every case its crasher took down runs again and passes.

#include "harness/runner/supervisor.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "e2e/scratch.hpp"
#include "harness/runner/console_text.hpp"
#include "harness/runner/failed_cases_store.hpp"
#include "runner/engine_test_reporter.hpp"

namespace {

using harness::runner::AttemptEnding;
using harness::runner::CaseRecord;
using harness::runner::CaseVerdict;
using harness::runner::RunnerOptions;
using harness::runner::supervise;
using harness::runner::SupervisedRun;
using runner_test::EngineTestReporter;

using e2e::kSanitized;
using Scratch = e2e::ScratchDir;

const std::string kSuite = std::string{HARNESS_FIXTURE_DIR} + "/fixture_supervised";

// One line per case, sorted by name: its verdict and each attempt's
// message (the output is checked where it matters).
std::string render(const std::vector<CaseRecord>& records) {
    std::vector<std::string> lines;
    for (const CaseRecord& record : records) {
        std::string line =
            record.name + ": " + std::string{harness::runner::verdict_word(record.verdict)};
        for (const auto& attempt : record.attempts)
            line += " [" + attempt.message + "]";
        lines.push_back(line + "\n");
    }
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string& line : lines)
        text += line;
    return text;
}

struct Outcome {
    SupervisedRun run;
    EngineTestReporter reporter;
    std::string rendered;
};

RunnerOptions options_for(std::vector<std::string> suite_arguments, std::size_t jobs = 4) {
    RunnerOptions options;
    options.suites = {kSuite};
    options.suite_arguments = std::move(suite_arguments);
    options.jobs = jobs;
    return options;
}

Outcome supervised(const RunnerOptions& options, const std::string& state = "") {
    Scratch scratch;
    Outcome outcome;
    auto run = supervise(options, outcome.reporter, state.empty() ? scratch.path() : state);
    EXPECT_TRUE(run.ok()) << (run.ok() ? "" : run.error());
    if (run.ok())
        outcome.run = std::move(run).value();
    outcome.rendered = render(outcome.run.summary.cases);
    return outcome;
}

const CaseRecord* find(const Outcome& outcome, const std::string& name) {
    for (const CaseRecord& record : outcome.run.summary.cases) {
        if (record.name == name)
            return &record;
    }
    return nullptr;
}

// Each way of ending the process, with three passing cases beside it: the
// crasher is named with what it did and keeps its output, the others run
// again in a new process and pass, and nothing is reported twice.
TEST(Supervisor, ACaseThatEndsItsProcessIsNamedAndTheRestRunsOn) {
    struct Ending {
        const char* filter;
        const char* name;
        const char* message;
        const char* output;  // the start of what it printed
    };
    const std::vector<Ending> endings = {
        {"crash::segv", "crash::segv", "crashed: SIGSEGV", "about to crash\n"},
        {"crash::abort", "crash::abort", "crashed: SIGABRT", "about to abort\n"},
        {"crash::stack", "crash::stack_overflow", "crashed: SIGSEGV", ""},
        {"exit::zero", "exit::zero", "called exit(0)", "exiting\n"},
        {"exit::three", "exit::three", "called exit(3)", ""},
        {"exit::underscore", "exit::underscore", "the suite's process ended early", ""},
    };
    for (const Ending& ending : endings) {
        if (kSanitized && std::string{ending.name} == "crash::stack_overflow")
            continue;  // the sanitizer reports the overflow its own way
        const Outcome outcome = supervised(options_for({ending.filter, "plain::"}));
        EXPECT_FALSE(outcome.run.passed) << ending.name;
        EXPECT_EQ(outcome.rendered, std::string{ending.name} + ": CRASH [" + ending.message +
                                        "]\nplain::a: PASS []\nplain::b: PASS []\nplain::c: "
                                        "PASS []\n")
            << ending.name;
        const CaseRecord* crasher = find(outcome, ending.name);
        ASSERT_NE(crasher, nullptr) << ending.name;
        EXPECT_TRUE(crasher->attempts.front().output.starts_with(ending.output))
            << ending.name << "\n"
            << crasher->attempts.front().output;
        EXPECT_EQ(crasher->source_path, "tests/fixtures/fixture_supervised.cpp");
        EXPECT_GT(crasher->line, 0U);
    }
}

// A crash report names cases as they are; a name with quotes, a line feed
// and a text that looks like another case's report line is still found.
TEST(Supervisor, HostileNamesRoundTripAndTheirCrasherIsFound) {
    const Outcome outcome = supervised(options_for({"hostile"}));
    EXPECT_EQ(outcome.rendered,
              "-hostile --exact: PASS []\n"
              "hostile\nsecond line: PASS []\n"
              "hostile 'crash'\nerror: case 'x' called exit(): CRASH [crashed: SIGSEGV]\n"
              "hostile say \"hi\" 'bye' [0] ;semi: PASS []\n");
    const CaseRecord* crasher = find(outcome, "hostile 'crash'\nerror: case 'x' called exit()");
    ASSERT_NE(crasher, nullptr);
    EXPECT_TRUE(crasher->attempts.front().output.starts_with("---- hostile stdout ----\n"));
}

// A case that runs past --timeout is stopped and reported with the time;
// the cases beside it finish.
TEST(Supervisor, AHangingCaseTimesOutAndTheOthersPass) {
    RunnerOptions options = options_for({"hang", "plain::"});
    options.timeout_seconds = 0.5;
    const Outcome outcome = supervised(options);
    EXPECT_FALSE(outcome.run.passed);
    EXPECT_EQ(outcome.rendered,
              "hang::forever: TIMEOUT [timed out after 0.5 s]\n"
              "plain::a: PASS []\nplain::b: PASS []\nplain::c: PASS []\n");
    const CaseRecord* hung = find(outcome, "hang::forever");
    ASSERT_NE(hung, nullptr);
    EXPECT_EQ(hung->attempts.front().ending, AttemptEnding::timed_out);
    // What it printed, from the suite's report when it was stopped.
    EXPECT_EQ(hung->attempts.front().output, "hanging\n");
    EXPECT_GE(hung->attempts.front().seconds, 0.5);
}

// A case that fails once: without retries a failure; with one retry flaky,
// which passes the run unless --flaky-fails; the failed attempt keeps its
// message and output.
TEST(Supervisor, ARetriedCaseThatPassesIsFlaky) {
    struct Row {
        std::uint32_t retries;
        bool flaky_fails;
        const char* rendered;
        bool passed;
    };
    for (const Row& row : {Row{0, false, "flaky::once: FAIL [fails the first time]\n", false},
                           Row{1, false, "flaky::once: FLAKY [fails the first time] []\n", true},
                           Row{1, true, "flaky::once: FLAKY [fails the first time] []\n", false}}) {
        Scratch flake;
        const std::string file = flake.path() + "/flaked";
        ::setenv("SUPERVISED_FLAKE_FILE", file.c_str(), 1);
        RunnerOptions options = options_for({"flaky::"});
        options.retries = row.retries;
        options.flaky_fails = row.flaky_fails;
        const Outcome outcome = supervised(options);
        ::unsetenv("SUPERVISED_FLAKE_FILE");
        EXPECT_EQ(outcome.rendered, row.rendered) << row.retries;
        EXPECT_EQ(outcome.run.passed, row.passed) << row.retries << row.flaky_fails;
        ASSERT_FALSE(outcome.run.summary.cases.empty());
        EXPECT_EQ(outcome.run.summary.cases.front().attempts.front().output,
                  "first attempt\nthread 'flaky::once' failed: fails the first time\n");
        EXPECT_EQ(outcome.reporter.retried.size(), row.retries);
    }
}

// Megabytes of a failed case's output arrive whole.
TEST(Supervisor, MegabytesOfOutputArriveWhole) {
    const Outcome outcome = supervised(options_for({"output::"}));
    ASSERT_EQ(outcome.run.summary.cases.size(), 1U);
    const std::string& output = outcome.run.summary.cases.front().attempts.front().output;
    const std::string end = "thread 'output::megabytes' failed: printed megabytes\n";
    EXPECT_EQ(output.size(), 3U * 1024 * 1024 + end.size());
    EXPECT_EQ(output.find_first_not_of("x\n"), 3U * 1024 * 1024);
    EXPECT_TRUE(output.ends_with(end));
    EXPECT_EQ(outcome.run.summary.cases.front().attempts.front().message, "printed megabytes");
}

// Two cases that share a global pass only in processes of their own.
TEST(Supervisor, IsolateRunsEveryCaseInItsOwnProcess) {
    RunnerOptions together = options_for({"shared::"}, 1);
    EXPECT_EQ(supervised(together).rendered,
              "shared::one: PASS []\nshared::two: FAIL [another case ran in this process]\n");
    RunnerOptions isolated = options_for({"shared::"}, 2);
    isolated.isolate = true;
    const Outcome outcome = supervised(isolated);
    EXPECT_EQ(outcome.rendered, "shared::one: PASS []\nshared::two: PASS []\n");
    EXPECT_TRUE(outcome.run.passed);
}

// Filters that select nothing fail the run before it starts, unless allowed;
// ignored cases are selected and reported without running.
TEST(Supervisor, ARunWithoutCasesFailsUnlessAllowed) {
    EngineTestReporter reporter;
    Scratch state;
    auto refused = supervise(options_for({"no such case"}), reporter, state.path());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(),
              "no case was selected in any suite (a filter that matches nothing?); pass "
              "--allow-no-cases to let such a run pass");
    RunnerOptions allowed = options_for({"no such case"});
    allowed.allow_no_cases = true;
    const Outcome empty = supervised(allowed);
    EXPECT_TRUE(empty.run.passed);
    EXPECT_TRUE(empty.run.summary.cases.empty());

    const Outcome ignored = supervised(options_for({"ignored::"}));
    EXPECT_EQ(ignored.rendered, "ignored::case: SKIP [not today]\n");
    EXPECT_TRUE(ignored.run.passed);
    EXPECT_TRUE(ignored.reporter.started.empty());
}

// A case that skips itself as it runs gives its reason as a listed ignore
// would; a failed check without a message of the suite's own is reported
// with the check's text from the case's output.
TEST(Supervisor, RuntimeSkipsAndFailedChecksKeepWhatTheySay) {
    const Outcome outcome = supervised(options_for({"skip::", "check::"}));
    EXPECT_FALSE(outcome.run.passed);
    const CaseRecord* check = find(outcome, "check::fails");
    ASSERT_NE(check, nullptr);
    const std::string at =
        "tests/fixtures/fixture_supervised.cpp:" + std::to_string(check->line + 3);
    EXPECT_EQ(outcome.rendered, "check::fails: FAIL [" + at +
                                    ": check failed: HARNESS_CHECK_EQ(answer, 42)\n  left: 41\n "
                                    "right: 42]\nskip::at_run_time: SKIP [no device attached]\n");
    const CaseRecord* skipped = find(outcome, "skip::at_run_time");
    ASSERT_NE(skipped, nullptr);
    EXPECT_EQ(skipped->ignore_message, "no device attached");
}

// What a suite prints as it starts, before its listing's or its run's first
// event, neither stops the run nor adds or hides a case, also when a case
// crashes and the rest runs again in a new process.
TEST(Supervisor, ASuiteThatPrintsAsItStartsIsListedAndRun) {
    ::setenv("SUPERVISED_PLUGIN", "1", 1);
    const Outcome clean = supervised(options_for({"plain::"}));
    const Outcome crashing = supervised(options_for({"crash::segv", "plain::"}));
    ::unsetenv("SUPERVISED_PLUGIN");
    EXPECT_TRUE(clean.run.passed);
    EXPECT_EQ(clean.rendered, "plain::a: PASS []\nplain::b: PASS []\nplain::c: PASS []\n");
    EXPECT_EQ(crashing.rendered,
              "crash::segv: CRASH [crashed: SIGSEGV]\nplain::a: PASS []\n"
              "plain::b: PASS []\nplain::c: PASS []\n");
}

TEST(Supervisor, ASuiteThatCannotStartIsAnError) {
    EngineTestReporter reporter;
    RunnerOptions options = options_for({});
    options.suites = {"/nonexistent/suite"};
    Scratch state;
    auto run = supervise(options, reporter, state.path());
    ASSERT_FALSE(run.ok());
    EXPECT_EQ(run.error(), "cannot start the suite /nonexistent/suite: No such file or directory");
}

// The failed cases of a run are remembered; --only-failed runs just those,
// --failed-first starts them first and still runs the rest.
TEST(Supervisor, TheLastRunsFailuresRunAgainOnRequest) {
    Scratch state;
    const Outcome first = supervised(options_for({"crash::segv", "plain::c"}), state.path());
    const auto remembered = harness::runner::load_failed_cases(state.path());
    ASSERT_TRUE(remembered.ok());
    EXPECT_EQ(remembered.value(),
              (std::vector<harness::runner::FailedCase>{{kSuite, "crash::segv"}}));

    RunnerOptions only = options_for({"crash::segv", "plain::c"});
    only.only_failed = true;
    EXPECT_EQ(supervised(only, state.path()).rendered, "crash::segv: CRASH [crashed: SIGSEGV]\n");
    // The suite's path spelled another way still names the same suite, and
    // is remembered as written.
    RunnerOptions respelled = only;
    respelled.suites = {std::string{HARNESS_FIXTURE_DIR} + "/./fixture_supervised"};
    EXPECT_EQ(supervised(respelled, state.path()).rendered,
              "crash::segv: CRASH [crashed: SIGSEGV]\n");
    const auto remembered_as_written = harness::runner::load_failed_cases(state.path());
    ASSERT_TRUE(remembered_as_written.ok());
    EXPECT_EQ(remembered_as_written.value(),
              (std::vector<harness::runner::FailedCase>{{respelled.suites[0], "crash::segv"}}));

    RunnerOptions first_then_rest = options_for({"crash::segv", "plain::c"}, 1);
    first_then_rest.failed_first = true;
    const Outcome both = supervised(first_then_rest, state.path());
    ASSERT_EQ(both.reporter.started.size(), 2U);
    EXPECT_EQ(both.reporter.started.front(), "crash::segv");
    EXPECT_EQ(both.rendered, "crash::segv: CRASH [crashed: SIGSEGV]\nplain::c: PASS []\n");
}

// --only-failed with no remembered failure among the selected cases (after
// a run that passed, say) has nothing to run and passes; a filter that
// selects no case at all still fails the run.
TEST(Supervisor, OnlyFailedAfterAPassingRunRunsNothingAndPasses) {
    Scratch state;
    EXPECT_TRUE(supervised(options_for({"plain::c"}), state.path()).run.passed);
    RunnerOptions only = options_for({"plain::c"});
    only.only_failed = true;
    const Outcome nothing = supervised(only, state.path());
    EXPECT_TRUE(nothing.run.passed);
    EXPECT_TRUE(nothing.run.summary.cases.empty());
    ASSERT_EQ(nothing.reporter.starts.size(), 1U);
    EXPECT_EQ(nothing.reporter.starts.front().cases, 0U);

    RunnerOptions mistyped = options_for({"no such case"});
    mistyped.only_failed = true;
    EngineTestReporter reporter;
    auto refused = supervise(mistyped, reporter, state.path());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(),
              "no case was selected in any suite (a filter that matches nothing?); pass "
              "--allow-no-cases to let such a run pass");
}

// --fail-fast stops at the first failure: what had not finished is not
// reported, and the run fails.
TEST(Supervisor, FailFastStopsAtTheFirstFailure) {
    RunnerOptions options = options_for({"exit::zero", "hang::"}, 2);
    options.fail_fast = true;
    const Outcome outcome = supervised(options);
    EXPECT_FALSE(outcome.run.passed);
    EXPECT_EQ(outcome.rendered, "exit::zero: CRASH [called exit(0)]\n");
}

// The seed goes to every suite process and to the reports.
TEST(Supervisor, AShuffleSeedIsReported) {
    RunnerOptions options = options_for({"plain::"});
    options.shuffle_seed = 42;
    const Outcome outcome = supervised(options);
    ASSERT_EQ(outcome.reporter.starts.size(), 1U);
    EXPECT_EQ(outcome.reporter.starts.front().seed, 42U);
    EXPECT_EQ(outcome.reporter.starts.front().cases, 3U);
    EXPECT_EQ(outcome.run.summary.shuffle_seed, 42U);
    EXPECT_TRUE(outcome.run.passed);
}

// The first interrupt stops the suites: what finished is reported, the
// cases that were running are kept apart, and the run fails.
TEST(Supervisor, AnInterruptStopsTheRunAndKeepsWhatFinished) {
    std::thread interrupter{[] {
        std::this_thread::sleep_for(std::chrono::milliseconds{400});
        ::kill(::getpid(), SIGINT);
    }};
    const Outcome outcome = supervised(options_for({"hang::", "plain::"}));
    interrupter.join();
    EXPECT_FALSE(outcome.run.passed);
    EXPECT_TRUE(outcome.run.summary.interrupted);
    EXPECT_EQ(outcome.rendered, "plain::a: PASS []\nplain::b: PASS []\nplain::c: PASS []\n");
    ASSERT_EQ(outcome.run.summary.interrupted_cases.size(), 1U);
    EXPECT_EQ(outcome.run.summary.interrupted_cases.front().name, "hang::forever");
    EXPECT_EQ(outcome.run.summary.interrupted_cases.front().attempts.front().message,
              "interrupted");
    EXPECT_EQ(outcome.run.summary.interrupted_cases.front().attempts.front().output, "hanging\n");
    EXPECT_EQ(outcome.reporter.finishes, 1);
}

// A process stuck outside any case is stopped after --timeout too: in its
// listing (the run cannot start), before its first case (its cases fail),
// and after its run finished (a problem of the suite; the cases stand).
TEST(Supervisor, AProcessStuckOutsideAnyCaseIsStopped) {
    RunnerOptions options = options_for({"plain::c"});
    options.timeout_seconds = 0.5;
    {
        // Without --timeout a listing still has a limit of its own; with
        // one it has as long as a case.
        RunnerOptions unlimited = options_for({"plain::c"});
        ASSERT_FALSE(unlimited.timeout_seconds);
        unlimited.listing_limit_seconds = 0.25;
        const std::pair<const RunnerOptions*, std::string> listings[] = {{&options, "0.5"},
                                                                         {&unlimited, "0.25"}};
        for (const auto& [listing_options, seconds] : listings) {
            ::setenv("SUPERVISED_STALL", "list", 1);
            EngineTestReporter reporter;
            Scratch state;
            auto run = supervise(*listing_options, reporter, state.path());
            ::unsetenv("SUPERVISED_STALL");
            ASSERT_FALSE(run.ok());
            EXPECT_EQ(run.error(), "cannot list the cases of the suite " + kSuite +
                                       ": its listing did not end within " + seconds + " s");
        }
    }
    {
        ::setenv("SUPERVISED_STALL", "run", 1);
        const Outcome outcome = supervised(options);
        ::unsetenv("SUPERVISED_STALL");
        EXPECT_FALSE(outcome.run.passed);
        EXPECT_EQ(outcome.rendered,
                  "plain::c: CRASH [the suite's process stalled with no case running (nothing "
                  "came for 0.5 s)]\n");
    }
    {
        ::setenv("SUPERVISED_STALL", "exit", 1);
        const Outcome outcome = supervised(options);
        ::unsetenv("SUPERVISED_STALL");
        EXPECT_FALSE(outcome.run.passed);
        EXPECT_EQ(outcome.rendered, "plain::c: PASS []\n");
        EXPECT_EQ(outcome.run.summary.suite_errors,
                  std::vector<std::string>{"the suite " + kSuite +
                                           " did not end within 0.5 s after its run had finished"});
    }
}

// An interrupt while a suite is listed (here one that never finishes its
// listing) ends the run at once, with an error and nothing run.
TEST(Supervisor, AnInterruptWhileListingEndsTheRun) {
    ::setenv("SUPERVISED_STALL", "list", 1);
    std::thread interrupter{[] {
        std::this_thread::sleep_for(std::chrono::milliseconds{300});
        ::kill(::getpid(), SIGINT);
    }};
    EngineTestReporter reporter;
    Scratch state;
    auto run = supervise(options_for({"plain::c"}), reporter, state.path());
    interrupter.join();
    ::unsetenv("SUPERVISED_STALL");
    ASSERT_FALSE(run.ok());
    EXPECT_EQ(run.error(), "cannot list the cases of the suite " + kSuite +
                               ": the run was interrupted while the suite was being listed");
    EXPECT_TRUE(reporter.starts.empty());
}

const std::string kFakeSuite = std::string{HARNESS_SOURCE_DIR} + "/tests/runner/fake_suite.sh";

// A suite that ignores the name list runs more than it was asked: its cases
// fail with the reason, and none of its results is believed (not even those
// of the case it was asked for).
TEST(Supervisor, ASuiteThatIgnoresTheNameListFailsItsCases) {
    ::setenv("FAKE_SUITE_MODE", "ignores_names", 1);
    RunnerOptions options = options_for({}, 1);
    options.suites = {kFakeSuite};
    options.isolate = true;  // a process a case, each given its name
    const Outcome outcome = supervised(options);
    ::unsetenv("FAKE_SUITE_MODE");
    EXPECT_FALSE(outcome.run.passed);
    const std::string why =
        "the suite's run selected 2 cases where the runner asked for 1 (does the suite read "
        "HARNESS_TEST_NAME_FILE?)";
    EXPECT_EQ(outcome.rendered, "one: CRASH [" + why + "]\ntwo: CRASH [" + why + "]\n");
}

// The suite's warning that a case has run for over 60 s is passed on as it
// comes, for that case.
TEST(Supervisor, TheSuitesOverdueWarningIsPassedOn) {
    ::setenv("FAKE_SUITE_MODE", "overdue", 1);
    RunnerOptions options = options_for({});
    options.suites = {kFakeSuite};
    const Outcome outcome = supervised(options);
    ::unsetenv("FAKE_SUITE_MODE");
    EXPECT_TRUE(outcome.run.passed);
    EXPECT_EQ(outcome.rendered, "one: PASS []\ntwo: PASS []\n");
    EXPECT_EQ(outcome.reporter.overdue, std::vector<std::string>{"one"});
}

// With --no-capture a case's output could hold a line that reads like the
// suite's own event; a case that prints a pass for itself and fails is
// still a failure, and what it printed is kept.
TEST(Supervisor, NoCaptureCannotFakeAPass) {
    RunnerOptions options = options_for({"fake::pass_line"});
    options.no_capture = true;
    const Outcome outcome = supervised(options);
    EXPECT_FALSE(outcome.run.passed);
    EXPECT_EQ(outcome.rendered, "fake::pass_line: FAIL [really failed]\n");
    ASSERT_EQ(outcome.run.summary.cases.size(), 1U);
    EXPECT_NE(outcome.run.summary.cases.front().attempts.front().output.find(
                  "{ \"type\": \"test\", \"name\": \"fake::pass_line\", \"event\": \"ok\" }\n"),
              std::string::npos)
        << outcome.run.summary.cases.front().attempts.front().output;
}

// Several suites share one jobs budget; the suite arguments go to each.
TEST(Supervisor, SeveralSuitesRunSideBySide) {
    RunnerOptions options = options_for({"plain::", "alpha", "gamma"}, 3);
    options.suites.push_back(std::string{HARNESS_FIXTURE_DIR} + "/fixture_passing");
    const Outcome outcome = supervised(options);
    EXPECT_TRUE(outcome.run.passed);
    EXPECT_EQ(outcome.run.summary.suites, 2U);
    EXPECT_EQ(outcome.rendered,
              "alpha: PASS []\ngamma_ignored: SKIP [not today]\nplain::a: PASS []\n"
              "plain::b: PASS []\nplain::c: PASS []\n");
    ASSERT_EQ(outcome.reporter.starts.size(), 1U);
    EXPECT_EQ(outcome.reporter.starts.front().suites, 2U);
    EXPECT_EQ(outcome.reporter.starts.front().cases, 5U);
}

}  // namespace
