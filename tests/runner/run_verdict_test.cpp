/*
 * Checks the rules that turn case records into a verdict for the run, and the counts and orderings
 * the reports rely on. A case counts as a failure by its verdict and the flaky_fails setting; the
 * run's result adds interruption, stopped cases and suite errors to that. The fixtures are mostly
 * trimmed or altered so that a single cause decides the result.
 */
#include "harness/runner/run_verdict.hpp"

#include <gtest/gtest.h>

#include "runner/run_records.hpp"

namespace harness::runner {
namespace {

using test::MixedRun;

TEST(RunVerdict, EachVerdictCountsAsFailureOrNot) {
    struct Case {
        CaseVerdict verdict;
        bool flaky_fails;
        bool fails;
    };
    // Passed is tried with both settings to show that flaky_fails leaves it alone; flaky is the
    // one verdict whose answer changes.
    const Case cases[] = {
        {CaseVerdict::passed, false, false}, {CaseVerdict::passed, true, false},
        {CaseVerdict::ignored, true, false}, {CaseVerdict::failed, false, true},
        {CaseVerdict::crashed, false, true}, {CaseVerdict::timed_out, false, true},
        {CaseVerdict::flaky, false, false},  {CaseVerdict::flaky, true, true},
    };
    for (const Case& c : cases) {
        // Has no attempts, so the verdict field alone must decide.
        CaseRecord record;
        record.verdict = c.verdict;
        EXPECT_EQ(counts_as_failure(record, c.flaky_fails), c.fails)
            << static_cast<int>(c.verdict) << " flaky_fails=" << c.flaky_fails;
    }
}

TEST(RunVerdict, FlakyPassesTheRunUnlessFlakyFails) {
    const MixedRun run;
    RunSummary summary;
    summary.cases = {run.passed, run.ignored, run.flaky};
    EXPECT_TRUE(run_passed(summary));
    // The same cases are judged again, so the changed result comes from the setting.
    summary.flaky_fails = true;
    EXPECT_FALSE(run_passed(summary));
}

TEST(RunVerdict, AnyFailureCrashOrTimeoutFailsTheRun) {
    const MixedRun run;
    for (const CaseRecord& bad : {run.failed, run.crashed, run.timed_out}) {
        RunSummary summary;
        // The bad case sits between two passes, so looking at just the first or last case would
        // miss it.
        summary.cases = {run.passed, bad, run.passed};
        EXPECT_FALSE(run_passed(summary)) << bad.name;
    }
}

TEST(RunVerdict, AnInterruptedRunNeverPasses) {
    const MixedRun run;
    RunSummary summary;
    summary.cases = {run.passed};
    summary.interrupted = true;
    EXPECT_FALSE(run_passed(summary));
    // A run with no cases and nothing wrong passes.
    EXPECT_TRUE(run_passed(RunSummary{}));
}

// Whatever its cases did, a run with a stopped case or a suite that went
// wrong on its own does not pass.
TEST(RunVerdict, InterruptedCasesAndSuiteErrorsFailTheRun) {
    RunSummary stopped = test::interrupted_run();
    stopped.interrupted = false;  // the cases alone decide
    EXPECT_FALSE(run_passed(stopped));
    EXPECT_FALSE(run_passed(test::run_with_suite_error()));
    RunSummary clean = test::run_with_suite_error();
    // With the error removed the same run passes, which shows that the error alone had failed it.
    clean.suite_errors.clear();
    EXPECT_TRUE(run_passed(clean));
}

TEST(RunVerdict, NotRunCountsWhatNeitherFinishedNorWasInterrupted) {
    // 4 selected less 1 finished and 2 interrupted leaves 1.
    EXPECT_EQ(not_run_count(test::interrupted_run(), 4), 1u);
    EXPECT_EQ(not_run_count(test::interrupted_run(), 3), 0u);
    // Fewer selected than recorded gives 0, where a plain unsigned subtraction would wrap to a
    // huge number.
    EXPECT_EQ(not_run_count(test::interrupted_run(), 0), 0u);
}

TEST(RunVerdict, CountsEveryVerdict) {
    const VerdictCounts counts = count_verdicts(MixedRun{}.summary());
    EXPECT_EQ(
        counts,
        (VerdictCounts{
            .passed = 1, .failed = 1, .crashed = 1, .timed_out = 1, .flaky = 1, .ignored = 1}));
    EXPECT_EQ(counts.total(), 6u);
}

TEST(RunVerdict, RecordsAreOrderedBySuiteThenNameBytes) {
    const RunSummary summary = MixedRun{}.summary();
    // The result holds pointers to records, so the summary is kept in a named variable that
    // outlives it.
    const auto records = records_by_suite_and_name(summary);
    std::vector<std::string> names;
    for (const CaseRecord* record : records)
        names.push_back(record->suite + " " + record->name);
    EXPECT_EQ(names, (std::vector<std::string>{"./a net", "./a sometimes", "./a trim", "./b parse",
                                               "./b reads\nconfig", "./b waits"}));
}

TEST(RunVerdict, LastFailedAttemptSkipsThePassThatFollows) {
    const MixedRun run;
    // Stops the test on null, as the next line dereferences the pointer.
    ASSERT_NE(last_failed_attempt(run.flaky), nullptr);
    EXPECT_EQ(last_failed_attempt(run.flaky)->message, "boom");
    // A case without a failed attempt gives null, which callers must check for.
    EXPECT_EQ(last_failed_attempt(run.passed), nullptr);
}

}  // namespace
}  // namespace harness::runner
