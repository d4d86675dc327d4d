// The JUnit document of a supervised run, read back by a real XML parser
// (python3's xml.etree, tests/runner/read_junit.py).

#include "harness/runner/junit_run_reporter.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "runner/report_file_support.hpp"
#include "runner/run_records.hpp"

namespace harness::runner {
namespace {

using test::MixedRun;

// What a parser reads from the document the reporter writes for `summary`.
std::string parsed(const RunSummary& summary) {
    // The folder is removed on return, so the script has to run inside this function and its
    // output is handed back as a string.
    test::ScratchDir dir;
    const std::string path = dir.file("report.xml");
    JunitRunReporter reporter{path};
    // The start call must come before the finish call, as the reporter claims its path there. The
    // number of finished cases serves as the selected count.
    EXPECT_TRUE(reporter.on_run_start(summary.suites, summary.cases.size(), std::nullopt).ok());
    EXPECT_TRUE(reporter.on_run_finish(summary).ok());
    const test::CommandResult read = test::run_script("read_junit.py", path);
    // An ASSERT macro returns without a value and so can't be used in a function that returns a
    // string. A failed check here is recorded and the text still goes back to the caller.
    EXPECT_EQ(read.status, 0) << read.output;
    return read.output;
}

// The 3 failures are the failed, crashed and timed out cases; a crash is not counted under errors,
// and the flaky pass is in neither count. Suite ./a takes 0.000 + 0.300 + 0.012 = 0.312 seconds,
// the sum of its cases. The top element's 2.500 is the run's own time and not the suites' sum,
// which would be 2.062.
TEST(JunitRunReporter, ASuiteElementPerSuiteAndEveryVerdictAsCiServersReadIt) {
    EXPECT_EQ(parsed(MixedRun{}.summary()),
              "testsuites name='harness-run' tests='6' failures='3' errors='0' skipped='1' "
              "time='2.500'\n"
              "  testsuite name='./a' tests='3' failures='0' errors='0' skipped='1' "
              "time='0.312'\n"
              "    testcase name='net' classname='./a' file='tests/t.cpp' line='7' time='0.000'\n"
              "      skipped message='needs a network'\n"
              "    testcase name='sometimes' classname='./a' file='tests/t.cpp' line='7' "
              "time='0.300'\n"
              "      flakyFailure message='boom' type='failed' text='boom'\n"
              "        system-out text='out1\\n'\n"
              "    testcase name='trim' classname='./a' file='tests/t.cpp' line='7' time='0.012'\n"
              "  testsuite name='./b' tests='3' failures='3' errors='0' skipped='0' time='1.750'\n"
              "    testcase name='parse' classname='./b' file='tests/b.cpp' line='12' "
              "time='0.500'\n"
              "      failure message='check failed: x == 1\\n  left: 2' type='failed' "
              "text='check failed: x == 1\\n  left: 2'\n"
              "      system-out text='printing\\n'\n"
              "    testcase name='reads\\nconfig' classname='./b' file='tests/t.cpp' line='7' "
              "time='0.250'\n"
              "      failure message='crashed: SIGSEGV' type='crashed' text='crashed: SIGSEGV'\n"
              "      system-out text='half'\n"
              "    testcase name='waits' classname='./b' file='tests/t.cpp' line='7' time='1.000'\n"
              "      failure message='timed out after 1 s' type='timed out' text='timed out "
              "after 1 s'\n");
}

// The flag adds a failure element whose message is built from the attempts, 1 failed of 2, and
// raises the failure count to 1. The failed attempt keeps its flakyFailure element, which follows
// the new one.
TEST(JunitRunReporter, FlakyFailsAddsAFailureBesideTheFlakyAttempts) {
    RunSummary summary;
    summary.cases = {MixedRun{}.flaky};
    summary.flaky_fails = true;
    const std::string text = parsed(summary);
    EXPECT_NE(text.find("testsuites name='harness-run' tests='1' failures='1'"), std::string::npos)
        << text;
    // The leading spaces are part of the match: they show that both elements are direct children
    // of the test case.
    EXPECT_NE(text.find("      failure message='flaky: failed 1 of 2 attempts' type='flaky'\n"
                        "      flakyFailure message='boom' type='failed' text='boom'\n"),
              std::string::npos)
        << text;
}

// The last attempt, the crash, becomes the failure, and the one before it a rerunFailure with its
// own output nested inside. The case's time adds both attempts, 0.5 + 0.25 = 0.750, while the
// run's time stays 0.000 because the summary's seconds are not set.
TEST(JunitRunReporter, EarlierFailedAttemptsOfAFailedCaseAreRerunFailures) {
    RunSummary summary;
    summary.cases = {
        test::record("./s", "never", CaseVerdict::crashed,
                     {test::attempt(AttemptEnding::failed, "first", "one\n", 0.5),
                      test::attempt(AttemptEnding::crashed, "crashed: SIGABRT", "two\n", 0.25)},
                     "", 0)};
    EXPECT_EQ(parsed(summary),
              "testsuites name='harness-run' tests='1' failures='1' errors='0' skipped='0' "
              "time='0.000'\n"
              "  testsuite name='./s' tests='1' failures='1' errors='0' skipped='0' "
              "time='0.750'\n"
              // no source place: no file and no line
              "    testcase name='never' classname='./s' time='0.750'\n"
              "      failure message='crashed: SIGABRT' type='crashed' text='crashed: SIGABRT'\n"
              "      rerunFailure message='first' type='failed' text='first'\n"
              "        system-out text='one\\n'\n"
              "      system-out text='two\\n'\n");
}

// A stopped case is a failure with its output (a skip would read as green
// to a CI server); a suite's own error is an <error> in a testsuite of the
// runner's.
TEST(JunitRunReporter, InterruptedCasesFailAndSuiteErrorsAreErrors) {
    RunSummary summary = test::interrupted_run();
    // Just the error text is borrowed; the cases and times stay those of the interrupted run.
    summary.suite_errors = test::run_with_suite_error().suite_errors;
    // The 4 tests are 1 finished case, 2 stopped ones and 1 made up to carry the suite error.
    // Stopped cases are sorted in among the finished ones of their suite, so loops comes before
    // trim and ./a takes 0.250 + 0.012 = 0.262 seconds. Their failure type is interrupted although
    // the records say failed.
    EXPECT_EQ(parsed(summary),
              "testsuites name='harness-run' tests='4' failures='2' errors='1' skipped='0' "
              "time='1.000'\n"
              "  testsuite name='./a' tests='2' failures='1' errors='0' skipped='0' "
              "time='0.262'\n"
              "    testcase name='loops' classname='./a' file='tests/t.cpp' line='7' "
              "time='0.250'\n"
              "      failure message='interrupted' type='interrupted'\n"
              "    testcase name='trim' classname='./a' file='tests/t.cpp' line='7' time='0.012'\n"
              "  testsuite name='./b' tests='1' failures='1' errors='0' skipped='0' time='0.500'\n"
              "    testcase name='waits' classname='./b' file='tests/b.cpp' line='30' "
              "time='0.500'\n"
              "      failure message='interrupted' type='interrupted'\n"
              "      system-out text='waiting\\n'\n"
              "  testsuite name='harness-run' tests='1' failures='0' errors='1' skipped='0' "
              "time='0.000'\n"
              "    testcase name='suite process' classname='harness-run' time='0.000'\n"
              "      error message='the suite ./a ended with signal SIGSEGV after its run had "
              "finished' type='suite error'\n");
}

// XML 1.0 has no way to write most control characters, not even as references, so they turn into
// U+FFFD like the invalid byte \xff does. Markup characters and "]]>" must come back unchanged
// after parsing, both from attributes and from element text.
TEST(JunitRunReporter, HostileNamesAndOutputStayWellFormed) {
    RunSummary summary;
    summary.cases = {test::record("./odd suite;[x]", "-q \"quote\" <&> ]]> \xff\x01 end",
                                  CaseVerdict::failed,
                                  {test::attempt(AttemptEnding::failed, "msg \x02 ]]> <tag>",
                                                 "out ]]> <?pi \x1b \xc3\xa9\n", 0.001)})};
    EXPECT_EQ(parsed(summary),
              "testsuites name='harness-run' tests='1' failures='1' errors='0' skipped='0' "
              "time='0.000'\n"
              "  testsuite name='./odd suite;[x]' tests='1' failures='1' errors='0' skipped='0' "
              "time='0.001'\n"
              "    testcase name='-q \"quote\" <&> ]]> \xef\xbf\xbd\xef\xbf\xbd end' "
              "classname='./odd suite;[x]' file='tests/t.cpp' line='7' time='0.001'\n"
              "      failure message='msg \xef\xbf\xbd ]]> <tag>' type='failed' "
              "text='msg \xef\xbf\xbd ]]> <tag>'\n"
              "      system-out text='out ]]> <?pi \xef\xbf\xbd \xc3\xa9\\n'\n");
}

TEST(JunitRunReporter, TheFileIsClaimedAtTheStartAndAppearsOnlyComplete) {
    test::ScratchDir dir;
    const std::string path = dir.file("report.xml");
    // An earlier report lies at the path, to show that the start of a run clears it away.
    test::write_file(path, "an old report");
    JunitRunReporter reporter{path};
    ASSERT_TRUE(reporter.on_run_start(1, 1, std::nullopt).ok());
    // With the old report gone, a run that dies midway can't be mistaken for one that finished.
    EXPECT_FALSE(std::filesystem::exists(path));
    ASSERT_TRUE(reporter.on_case_finished(MixedRun{}.passed).ok());
    // A finished case must not make a partial document visible either.
    EXPECT_FALSE(std::filesystem::exists(path));
    RunSummary summary;
    summary.cases = {MixedRun{}.passed};
    ASSERT_TRUE(reporter.on_run_finish(summary).ok());
    // The closing root tag at the very end shows that the document was written out whole.
    EXPECT_TRUE(test::read_file(path).ends_with("</testsuites>\n"));
}

TEST(JunitRunReporter, AnUnwritablePathFailsBeforeAnyCaseRuns) {
    test::ScratchDir dir;
    // The parent folder does not exist, and the reporter is expected to fail and not to create it.
    JunitRunReporter reporter{dir.file("missing/report.xml")};
    // The error has to come from the start call, while the runner can still stop without having
    // spent time on cases.
    const IoResult<> started = reporter.on_run_start(1, 1, std::nullopt);
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error().kind, IoErrorKind::NotFound);
}

}  // namespace
}  // namespace harness::runner
