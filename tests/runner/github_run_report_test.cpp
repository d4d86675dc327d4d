/*
 * Pins the exact workflow-command lines that GitHub Actions reads as annotations. Hand-made case
 * records go through the escaping helpers, then through the functions that build lines for one
 * case or for the run's end. The last test drives a reporter over a captured descriptor to show
 * which calls print and which stay silent.
 */
#include "harness/runner/github_run_reporter.hpp"

#include <gtest/gtest.h>

#include "report/capture_sink.hpp"
#include "runner/run_records.hpp"

namespace harness::runner {
namespace {

using test::MixedRun;

// Data keeps colons and commas, while a property turns them into %3A and %2C because they delimit
// properties. An input "%0A" must become "%250A", or it would be read back as a line break.
TEST(GithubAnnotations, EscapesDataAndPropertiesAsWorkflowCommandsNeed) {
    const struct {
        std::string in;
        std::string data;
        std::string property;
    } cases[] = {
        {"plain", "plain", "plain"},
        {"100%", "100%25", "100%25"},
        {"a\nb\r\nc", "a%0Ab%0D%0Ac", "a%0Ab%0D%0Ac"},
        {"k: v, w", "k: v, w", "k%3A v%2C w"},
        {"%0A", "%250A", "%250A"},
        {"::error::", "::error::", "%3A%3Aerror%3A%3A"},
        {"bad\xff", "bad\xef\xbf\xbd", "bad\xef\xbf\xbd"},
        // Control bytes could drive the terminal showing the log or cut the
        // line at a NUL: they stay visible as text. A tab is harmless.
        {std::string{"x\0y\x01", 4}, "x%00y%01", "x%00y%01"},
        {"\x1b[2J\x7f\tz", "%1B[2J%7F\tz", "%1B[2J%7F\tz"},
        {"c1 \xc2\x9b"
         "31m \xc2\xa0",
         "c1 %C2%9B31m \xc2\xa0", "c1 %C2%9B31m \xc2\xa0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(github_escape_data(c.in), c.data) << c.in;
        EXPECT_EQ(github_escape_property(c.in), c.property) << c.in;
    }
}

// At the run's end: an error for each stopped case and each suite error.
TEST(GithubAnnotations, TheRunsEndAnnotatesStoppedCasesAndSuiteErrors) {
    // The records list waits before loops, but the expected lines start with loops: they are
    // ordered by suite, ./a before ./b.
    RunSummary summary = test::interrupted_run();
    summary.suite_errors = {"the suite ./a: 100% wrong"};
    EXPECT_EQ(github_run_end_annotations(summary),
              "::error file=tests/t.cpp,line=7,title=loops::interrupted\n"
              "::error file=tests/b.cpp,line=30,title=waits::interrupted\n"
              "::error title=harness-run::the suite ./a: 100%25 wrong\n");
    // This run has failures but no stopped case or suite error, so nothing is added at its end.
    EXPECT_EQ(github_run_end_annotations(MixedRun{}.summary()), "");
}

TEST(GithubAnnotations, EachFailureIsOneErrorLineAndAFlakyPassAWarning) {
    const MixedRun run;
    // The message's newline becomes %0A, as a raw one would end the command after its first line.
    EXPECT_EQ(github_annotation(run.failed, false),
              "::error file=tests/b.cpp,line=12,title=parse::check failed: x == 1%0A  left: 2\n");
    EXPECT_EQ(github_annotation(run.crashed, false),
              "::error file=tests/t.cpp,line=7,title=reads%0Aconfig::crashed: SIGSEGV\n");
    EXPECT_EQ(github_annotation(run.flaky, false),
              "::warning file=tests/t.cpp,line=7,title=sometimes::flaky, passed on attempt 2: "
              "boom\n");
    // The flag changes the level from warning to error and leaves the text alone.
    EXPECT_EQ(github_annotation(run.flaky, true),
              "::error file=tests/t.cpp,line=7,title=sometimes::flaky, passed on attempt 2: "
              "boom\n");
    EXPECT_EQ(github_annotation(run.passed, false), "");
    EXPECT_EQ(github_annotation(run.ignored, true), "");
}

TEST(GithubAnnotations, WithoutAPlaceOrMessageTheLineStillSaysWhat) {
    const CaseRecord nowhere =
        test::record("./s", "a,b", CaseVerdict::timed_out,
                     {test::attempt(AttemptEnding::timed_out, "", "", 1)}, "", 0);
    EXPECT_EQ(github_annotation(nowhere, false), "::error title=a%2Cb::TIMEOUT\n");
}

TEST(GithubRunReporter, PrintsTheLinesAsCasesFinish) {
    CapturedFd out;
    GithubRunReporter reporter{ReportSink::plain(out.fd()), false};
    const MixedRun run;
    for (const CaseRecord& record : {run.passed, run.timed_out, run.ignored})
        ASSERT_TRUE(reporter.on_case_finished(record).ok());
    // The summary also holds failed and crashed cases that were not reported above, and finishing
    // prints no line for them.
    ASSERT_TRUE(reporter.on_run_finish(run.summary()).ok());
    EXPECT_EQ(out.contents(), "::error file=tests/t.cpp,line=7,title=waits::timed out after 1 s\n");
}

}  // namespace
}  // namespace harness::runner
