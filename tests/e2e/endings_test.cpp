// End-to-end runs that end in ways a case cannot be stopped from:
// std::terminate, a terminate handler of the suite's own, an interrupt from
// outside, exec and _exit, threads that still hold a part line when the
// process ends, and a case that changes the working directory. The run must name what happened,
// never read as a pass when it did not finish, and lose nothing that was printed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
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
                                "exit(0) before it finished\n",
                                label);
        }
    }
}

// ---- Interrupts ----------------------------------------------------------

// SIGINT or SIGTERM from outside, as a person at a terminal or a
// supervising runner stops a suite: the running cases are named, with the
// output they printed so far, and the process ends with that very signal.

// Runs fixture_interrupted's `cases` and sends `signal_number` once each of
// `waiting` (cases that wait for it) is running.
e2e::Finished interrupt(int signal_number, std::vector<std::string> cases,
                        const std::vector<std::string>& waiting, std::vector<std::string> args,
                        std::vector<std::string> env = {}) {
    const ScratchDir ready;
    env.push_back("TEST_READY_DIR=" + ready.path());
    e2e::Launch launch =
        e2e::exact_cases("fixture_interrupted", std::move(cases), std::move(args), std::move(env));
    launch.timeout_seconds = 60;
    e2e::Launch::SignalWhenReady when{signal_number, {}};
    for (const std::string& name : waiting)
        when.ready_files.push_back(ready.file(name));
    launch.signal_when_ready = when;
    return e2e::run(launch);
}

const std::string kWaitingOutput = "before the interrupt\nfrom its thread\npart line";

// One case running: it is named, its output so far follows (with capture
// under its header, the line of the thread it started and its part line
// included; without capture, already on standard output), the report
// formats are untouched, and the process ends with the signal.
TEST(Interrupt, NamesTheRunningCaseShowsItsOutputAndEndsWithTheSignal) {
    struct Row {
        int signal_number;
        const char* signal_name;
        std::vector<std::string> args;
        std::string out;
    };
    const std::string pretty =
        "\nrunning 2 tests\ntest passes_first ... ok\n"
        "test waits_for_an_interrupt ... ";
    const std::string block = "---- waits_for_an_interrupt stdout ----\n" + kWaitingOutput + "\n";
    const std::vector<Row> rows = {
        {SIGINT, "SIGINT", {"--test-threads", "1"}, pretty + block},
        {SIGTERM, "SIGTERM", {"--test-threads", "1"}, pretty + block},
        {SIGINT, "SIGINT", {"--test-threads", "1", "--no-capture"}, pretty + kWaitingOutput},
        {SIGTERM, "SIGTERM", {"--test-threads", "1", "--no-capture"}, pretty + kWaitingOutput},
        {SIGTERM,
         "SIGTERM",
         {"--test-threads", "1", "-Z", "unstable-options", "--format", "json"},
         "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 2 }\n"
         "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"passes_first\" }\n"
         "{ \"type\": \"test\", \"name\": \"passes_first\", \"event\": \"ok\" }\n"
         "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"waits_for_an_interrupt\" }\n" +
             block},
    };
    for (const Row& row : rows) {
        const std::string label =
            std::string{row.signal_name} + " " + ::testing::PrintToString(row.args);
        const e2e::Finished finished =
            interrupt(row.signal_number, {"passes_first", "waits_for_an_interrupt"},
                      {"waits_for_an_interrupt"}, row.args, {"HARNESS_BOOTSTRAP=1"});
        ASSERT_FALSE(finished.timed_out) << label;
        EXPECT_EQ(finished.signal, row.signal_number) << label << "\n" << finished.err;
        EXPECT_EQ(finished.out, row.out) << label;
        expect_error_output(finished,
                            "error: the run was interrupted by " + std::string{row.signal_name} +
                                "\nerror: case 'waits_for_an_interrupt' was still running\n",
                            label);
    }
}

// Two cases running at once: both are named, and each one's output follows
// under its header, in the same order as the names.
TEST(Interrupt, NamesEveryRunningCaseWithItsOutput) {
    for (const bool capture : {true, false}) {
        std::vector<std::string> args = {"--test-threads", "2"};
        if (!capture)
            args.push_back("--no-capture");
        const std::string label = capture ? "captured" : "uncaptured";
        const e2e::Finished finished =
            interrupt(SIGINT, {"waits_for_an_interrupt", "waits_beside_it"},
                      {"waits_for_an_interrupt", "waits_beside_it"}, args);
        ASSERT_FALSE(finished.timed_out) << label;
        EXPECT_EQ(finished.signal, SIGINT) << label << "\n" << finished.err;

        const std::string first = "error: case 'waits_for_an_interrupt' was still running\n";
        const std::string beside = "error: case 'waits_beside_it' was still running\n";
        const std::string header = "error: the run was interrupted by SIGINT\n";
        const bool in_order = finished.err.find(first) < finished.err.find(beside);
        expect_error_output(finished, header + (in_order ? first + beside : beside + first), label);
        if (capture) {
            const std::string block_first =
                "---- waits_for_an_interrupt stdout ----\n" + kWaitingOutput + "\n";
            const std::string block_beside =
                "---- waits_beside_it stdout ----\nwaiting beside it\n\n";
            EXPECT_EQ(finished.out, "\nrunning 2 tests\n" + (in_order ? block_first + block_beside
                                                                      : block_beside + block_first))
                << label;
        } else {
            // Printed as it happened: the lines of the two cases interleave
            // in any order, and the part line comes last.
            const std::string out = finished.out;
            EXPECT_EQ(out.rfind("\nrunning 2 tests\n", 0), 0U) << out;
            for (const std::string line :
                 {"before the interrupt\n", "from its thread\n", "waiting beside it\n"})
                EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
            EXPECT_EQ(out.substr(out.size() - std::string{"part line"}.size()), "part line") << out;
            EXPECT_EQ(out.size(), std::string{"\nrunning 2 tests\n"}.size() +
                                      kWaitingOutput.size() +
                                      std::string{"waiting beside it\n"}.size())
                << out;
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
