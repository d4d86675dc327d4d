// End-to-end runs that end in ways a case cannot be stopped from:
// std::terminate, a terminate handler of the suite's own, exec and _exit,
// threads that still hold a part line when the process ends, and a case
// that changes the working directory. The run must name what happened, never
// read as a pass when it did not finish, and lose nothing that was printed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/golden.hpp"
#include "e2e/process.hpp"
#include "e2e/scratch.hpp"

namespace {

using e2e::kSanitized;
using e2e::ScratchDir;

namespace fs = std::filesystem;

e2e::Launch endings_launch(std::vector<std::string> cases, std::vector<std::string> args = {},
                           std::vector<std::string> env = {}) {
    return e2e::exact_cases("fixture_endings", std::move(cases), std::move(args), std::move(env));
}

e2e::Finished run_endings(std::vector<std::string> cases, std::vector<std::string> args = {},
                          std::vector<std::string> env = {}) {
    return e2e::run(endings_launch(std::move(cases), std::move(args), std::move(env)));
}

// ---- std::terminate -------------------------------------------------------

const std::string kEscaped =
    "terminate called after throwing an instance of 'std::runtime_error'\n"
    "  what():  escaped the thread\n";
const std::string kThrownThroughNoexcept =
    "terminate called after throwing an instance of 'std::runtime_error'\n"
    "  what():  thrown through noexcept\n";

void expect_error_output(const e2e::Finished& finished, const std::string& expected,
                         const std::string& label) {
    if (kSanitized) {  // the sanitizer runtime may add its own lines
        EXPECT_NE(finished.err.find(expected), std::string::npos) << label << "\n" << finished.err;
    } else {
        EXPECT_EQ(finished.err, expected) << label;
    }
}

// An exception that escapes a thread the case started, or a noexcept
// function on the case's own thread: the case is named, its output (the
// started thread's and the part line included) is shown under its header,
// the runtime's message with the exception's type and what() follows, and
// the process still ends with SIGABRT.
TEST(Terminate, NamesTheCaseShowsItsOutputAndKeepsTheRuntimesMessage) {
    struct Ending {
        const char* name;
        bool capture;
        std::string out;
        std::string err;
    };
    const std::vector<Ending> endings = {
        {"throws_from_a_thread", true,
         "---- throws_from_a_thread stdout ----\ncase line\nthread line\n\n",
         "error: case 'throws_from_a_thread' called std::terminate\n" + kEscaped},
        {"throws_from_a_thread", false, "case line\nthread line\n",
         "error: case 'throws_from_a_thread' called std::terminate\n" + kEscaped},
        {"throws_in_noexcept", true, "---- throws_in_noexcept stdout ----\ncase line\npart line\n",
         "error: case 'throws_in_noexcept' called std::terminate\n" + kThrownThroughNoexcept},
        // The part line was written to standard error.
        {"throws_in_noexcept", false, "case line\n",
         "error: case 'throws_in_noexcept' called std::terminate\npart line" +
             kThrownThroughNoexcept},
    };
    for (const Ending& ending : endings) {
        const std::string name = ending.name;
        const std::string label = name + (ending.capture ? "" : " --no-capture");
        std::vector<std::string> args = {"--test-threads", "1"};
        if (!ending.capture)
            args.push_back("--no-capture");
        const e2e::Finished finished = run_endings({name}, args);
        EXPECT_EQ(finished.status, 134) << label << "\n" << finished.err;
        EXPECT_EQ(finished.out, "\nrunning 1 test\ntest " + name + " ... " + ending.out) << label;
        expect_error_output(finished, ending.err, label);
    }
}

TEST(Terminate, AlsoNamesTheCasesStillRunningWithTheirOutput) {
    const std::string report =
        "error: case 'terminates_later' called std::terminate\n"
        "error: case 'waits_for_a_terminate' was still running\n"
        "terminate called without an active exception\n";
    const e2e::Finished captured =
        run_endings({"waits_for_a_terminate", "terminates_later"}, {"--test-threads", "2"});
    EXPECT_EQ(captured.status, 134) << captured.err;
    EXPECT_EQ(captured.out,
              "\nrunning 2 tests\n"
              "---- terminates_later stdout ----\nterminating now\n\n"
              "---- waits_for_a_terminate stdout ----\nwaiting\n\n");
    expect_error_output(captured, report, "captured");

    const e2e::Finished uncaptured = run_endings({"waits_for_a_terminate", "terminates_later"},
                                                 {"--test-threads", "2", "--no-capture"});
    EXPECT_EQ(uncaptured.status, 134) << uncaptured.err;
    EXPECT_EQ(uncaptured.out, "\nrunning 2 tests\nwaiting\nterminating now\n");
    expect_error_output(uncaptured, report, "uncaptured");
}

std::size_t occurrences(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos;
         at = text.find(piece, at + piece.size()))
        ++count;
    return count;
}

// std::terminate and a fatal signal at once: one report, by whichever came
// first, and the case's output once.
TEST(Terminate, RacingAFatalSignalGivesExactlyOneReport) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        const e2e::Finished finished = run_endings({"terminates_while_a_thread_crashes"});
        ASSERT_FALSE(finished.timed_out);
        const std::size_t terminate_lines =
            occurrences(finished.err,
                        "error: case 'terminates_while_a_thread_crashes' called std::terminate\n");
        const std::size_t signal_lines =
            occurrences(finished.err,
                        "error: case 'terminates_while_a_thread_crashes' ended the process with "
                        "signal SIGBUS\n");
        EXPECT_EQ(terminate_lines + signal_lines, 1U) << finished.err;
        EXPECT_EQ(occurrences(finished.err, "error: "), 1U) << finished.err;
        EXPECT_EQ(occurrences(finished.out, "racing\n"), 1U) << finished.out;
        EXPECT_EQ(finished.status, terminate_lines == 1 ? 134 : 135) << finished.err;
    }
}

// A suite's own terminate handler that calls exit(0) after a case called
// std::terminate: the run ends at once, with the report and status 101.
TEST(Terminate, ASuiteHandlerThatCallsExitEndsTheRunWithAFailure) {
    for (const bool capture : {true, false}) {
        std::vector<std::string> args = {"--test-threads", "1"};
        if (!capture)
            args.push_back("--no-capture");
        e2e::Launch launch{
            e2e::fixture_path("fixture_terminate_exits"), "fixture_terminate_exits", args, {}};
        launch.timeout_seconds = 60;
        const e2e::Finished finished = e2e::run(launch);
        ASSERT_FALSE(finished.timed_out) << "the run hung after the suite's handler called exit";
        EXPECT_EQ(finished.status, 101) << finished.err;
        EXPECT_EQ(finished.out, capture ? "\nrunning 1 test\ntest terminates ... ---- terminates "
                                          "stdout ----\nlast words\n\n"
                                        : "\nrunning 1 test\ntest terminates ... last words\n");
        expect_error_output(finished,
                            "error: case 'terminates' called std::terminate\n"
                            "suite's terminate handler\n",
                            capture ? "captured" : "uncaptured");
    }
}

// ---- Part lines at exit ----------------------------------------------------

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A thread that is still alive when the process ends has had no occasion to
// deliver the part line it staged: the process writes it on its way out,
// whether the run ends normally, with a failure, or by an exit() in a case
// (where a captured case's part lines belong to its output).
TEST(PartLines, ThreadsStillAliveAtExitLoseNothing) {
    const std::string part = "part line of a thread still alive";
    struct Ending {
        std::vector<std::string> cases;
        bool capture;
        int status;
        std::string out_end;
    };
    const std::vector<Ending> endings = {
        {{"leaves_a_part_line_behind"}, true, 0, "finished in X.XXs\n\n" + part},
        {{"leaves_a_part_line_behind"}, false, 0, "finished in X.XXs\n\n" + part},
        {{"a_case_fails", "leaves_a_part_line_behind"}, true, 101, "finished in X.XXs\n\n" + part},
        {{"a_case_fails", "leaves_a_part_line_behind"}, false, 101, "finished in X.XXs\n\n" + part},
        {{"exits_while_a_thread_holds_a_part_line"},
         true,
         101,
         "\nrunning 1 test\ntest exits_while_a_thread_holds_a_part_line ... "
         "---- exits_while_a_thread_holds_a_part_line stdout ----\ncase line\n" +
             part + "\n"},
        {{"exits_while_a_thread_holds_a_part_line"},
         false,
         101,
         "\nrunning 1 test\ntest exits_while_a_thread_holds_a_part_line ... case line\n" + part},
    };
    for (const Ending& ending : endings) {
        std::vector<std::string> args = {"--test-threads", "1"};
        if (!ending.capture)
            args.push_back("--no-capture");
        const std::string label =
            ::testing::PrintToString(ending.cases) + (ending.capture ? "" : " --no-capture");
        const e2e::Finished finished = run_endings(ending.cases, args);
        ASSERT_FALSE(finished.timed_out) << label;
        EXPECT_EQ(finished.status, ending.status) << label << "\n" << finished.err;
        const std::string out = e2e::normalise_times(finished.out);
        EXPECT_TRUE(ends_with(out, ending.out_end)) << label << "\n" << out;
        EXPECT_EQ(out.find(part), out.size() - ending.out_end.size() + ending.out_end.find(part))
            << label << ": written once\n"
            << out;
        if (ending.cases.front() == "exits_while_a_thread_holds_a_part_line") {
            EXPECT_EQ(out, ending.out_end) << label;
            expect_error_output(finished,
                                "error: case 'exits_while_a_thread_holds_a_part_line' called "
                                "exit() before it finished\n",
                                label);
        }
    }
}

// ---- The premature-exit file ------------------------------------------------

// A case that ends the process with _exit or replaces it with another
// program (even this very suite, which then runs a passing case and
// finishes) leaves a status the harness cannot change; the premature-exit
// file stays, so the run never reads as finished, also when a run of the
// suite that the case started as a child process finished before. A run
// that does finish still removes it.
TEST(PrematureExitFile, StaysWhenACaseEndsOrReplacesTheProcess) {
    struct Ending {
        const char* name;
        bool file_stays;
    };
    for (const Ending& ending :
         {Ending{"underscore_exits", true}, Ending{"execs_true", true},
          Ending{"execs_this_suite", true}, Ending{"runs_this_suite_then_underscore_exits", true},
          Ending{"passes", false}}) {
        const ScratchDir scratch;
        const std::string marker = scratch.file("premature");
        const e2e::Finished finished =
            run_endings({"a_case_fails", ending.name}, {}, {"TEST_PREMATURE_EXIT_FILE=" + marker});
        ASSERT_FALSE(finished.timed_out) << ending.name;
        EXPECT_NE(finished.out.find("test a_case_fails ... FAILED\n"), std::string::npos)
            << ending.name << "\n"
            << finished.out;
        EXPECT_EQ(fs::exists(marker), ending.file_stays) << ending.name << "\n" << finished.out;
    }
}

// The file is named relative to the directory the run starts in; a case
// that changes the working directory does not make the run remove another
// file (or none) at its end.
TEST(PrematureExitFile, ARelativePathIsTheOneInTheStartingDirectory) {
    const ScratchDir scratch;
    e2e::Launch launch =
        endings_launch({"changes_directory"}, {}, {"TEST_PREMATURE_EXIT_FILE=premature"});
    launch.cwd = scratch.path();
    const e2e::Finished finished = e2e::run(launch);
    EXPECT_EQ(finished.status, 0) << finished.out << finished.err;
    EXPECT_FALSE(fs::exists(scratch.file("premature")));
    EXPECT_FALSE(fs::exists("/premature"));
}

}  // namespace
