// harness-run as a process: its exit status and its one-line errors.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/process.hpp"

namespace {

e2e::Finished harness_run(std::vector<std::string> args) {
    e2e::Launch launch{HARNESS_RUN_EXE, "harness-run", std::move(args), {"PATH=/usr/bin:/bin"}};
    launch.timeout_seconds = 60;
    return e2e::run(launch);
}

TEST(SupervisedRun, ExitStatusIsZeroOnlyWhenEveryCasePassed) {
    const std::string suite = e2e::fixture_path("fixture_supervised");
    const e2e::Finished passing = harness_run({"-j2", suite, "--", "plain::"});
    EXPECT_EQ(passing.status, 0) << passing.out << passing.err;
    const e2e::Finished crashing = harness_run({"-j2", suite, "--", "plain::", "crash::segv"});
    EXPECT_EQ(crashing.status, 101) << crashing.out << crashing.err;
}

// With --no-capture the cases print straight through the runner; captured,
// a passing case's output is not shown.
TEST(SupervisedRun, NoCapturePassesTheCasesOutputOn) {
    const std::string suite = e2e::fixture_path("fixture_supervised");
    const e2e::Finished uncaptured = harness_run({"--no-capture", suite, "--", "plain::c"});
    EXPECT_EQ(uncaptured.status, 0) << uncaptured.err;
    EXPECT_NE(uncaptured.out.find("c printed this\n"), std::string::npos) << uncaptured.out;
    const e2e::Finished captured = harness_run({suite, "--", "plain::c"});
    EXPECT_EQ(captured.status, 0) << captured.err;
    EXPECT_EQ(captured.out.find("c printed this"), std::string::npos) << captured.out;
}

// Output that the suite writes after its run finished, outside any case,
// still reaches the runner's output.
TEST(SupervisedRun, OutputLeftAfterTheRunIsPassedOn) {
    const e2e::Finished finished = harness_run(
        {e2e::fixture_path("fixture_endings"), "--", "--exact", "leaves_a_part_line_behind"});
    EXPECT_EQ(finished.status, 0) << finished.err;
    EXPECT_NE(finished.out.find("part line of a thread still alive"), std::string::npos)
        << finished.out;
}

TEST(SupervisedRun, UsageErrorsAndUnreadableSuitesEndWithOneLineAndStatus101) {
    const std::string suite = e2e::fixture_path("fixture_supervised");
    struct Row {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Row> rows = {
        {{},
         "error: no suite given (usage: harness-run [OPTIONS] SUITE... [-- "
         "SUITE_ARGUMENTS...])\n"},
        {{"--jobs", "0", suite}, "error: argument for --jobs must not be 0\n"},
        {{"--timeout", "soon", suite},
         "error: argument for --timeout must be a positive number of seconds (was soon)\n"},
        {{"--bogus", suite}, "error: unrecognized option: '--bogus'\n"},
        {{"/nonexistent/suite"},
         "error: cannot start the suite /nonexistent/suite: No such file or directory\n"},
        {{suite, "--", "--bogus"},
         "error: cannot list the cases of the suite " + suite +
             ": its listing ended with status 101: error: Unrecognized option: 'bogus'\n"},
        {{suite, "--", "--test-threads=2"},
         "error: the suite argument --test-threads is the runner's to give (use -j, "
         "--shuffle-seed and the runner's own reports)\n"},
        {{suite, "--", "-Zunstable-options"},
         "error: the suite argument -Z is the runner's to give (use -j, --shuffle-seed and the "
         "runner's own reports)\n"},
        {{suite, "--", "no such case"},
         "error: no case was selected in any suite (a filter that matches nothing?); pass "
         "--allow-no-cases to let such a run pass\n"},
    };
    for (const Row& row : rows) {
        const e2e::Finished finished = harness_run(row.args);
        EXPECT_EQ(finished.status, 101) << row.err;
        EXPECT_EQ(finished.err, row.err);
        EXPECT_EQ(finished.out, "") << row.err;
    }
    EXPECT_EQ(harness_run({"--allow-no-cases", suite, "--", "no such case"}).status, 0);
    // After the suite's own "--", and as the value of --skip, they are names.
    EXPECT_EQ(
        harness_run({"--allow-no-cases", suite, "--", "--skip", "--list", "--", "--format"}).status,
        0);
    const e2e::Finished help = harness_run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(
        help.out.starts_with("Usage: harness-run [OPTIONS] SUITE... [-- SUITE_ARGUMENTS...]\n"));
}

}  // namespace
