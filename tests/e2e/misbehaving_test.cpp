// End-to-end runs in which cases or the environment misbehave: the run must
// end with a clear report and the right status, never hang, and lose
// nothing that the cases printed. Every crash, exit and fork happens in a
// child process of these tests.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "e2e/golden.hpp"
#include "e2e/process.hpp"
#include "e2e/scratch.hpp"

namespace {

using e2e::kSanitized;
using e2e::ScratchDir;

namespace fs = std::filesystem;

const std::string kSuite = HARNESS_SUITE_EXE;
const std::vector<std::string> kUnstable = {"HARNESS_BOOTSTRAP=1"};

std::string fixture(const std::string& name) {
    return e2e::fixture_path(name);
}

// Runs cases of fixture_misbehaving chosen by exact name, serially unless
// more arguments say otherwise.
e2e::Finished run_misbehaving(std::vector<std::string> cases, std::vector<std::string> args = {},
                              std::vector<std::string> env = {}) {
    return e2e::run(
        e2e::exact_cases("fixture_misbehaving", std::move(cases), std::move(args), std::move(env)));
}

// Returns the launch instead of running it, so that a test can still redirect or close standard
// output before it calls e2e::run. The limit of 120 seconds turns a hang into a finished run with
// timed_out set.
e2e::Launch suite_launch(std::vector<std::string> args, std::vector<std::string> env = {}) {
    e2e::Launch launch{kSuite, "attack_height_parity", std::move(args), std::move(env)};
    launch.timeout_seconds = 120;
    return launch;
}

// ---- Settings at the top of their range -------------------------------------

struct HugeSetting {
    std::vector<std::string> args;
    std::vector<std::string> env;
};

TEST(HugeSettings, ThreadCountsAndTimeLimitsAtTheTopOfTheirRangeRunNormally) {
    // The time limits are read from the environment in the rows that use these arguments, and
    // those rows also set HARNESS_BOOTSTRAP=1 to go with the unstable option.
    const std::vector<std::string> ensure_time = {"-Z", "unstable-options", "--ensure-time",
                                                  "--test-threads", "1"};
    // This is the largest unsigned 64-bit value, 2^64 - 1. The other thread count, 4294967296, is
    // 2^32 and would become 0 if it were cut to 32 bits. The limit 9223372036855 is the smallest
    // whole number that passes the signed 64-bit maximum when multiplied by a million, so it
    // catches an overflow in scaling that a check of the plain value would miss.
    const std::string max = "18446744073709551615";
    const std::vector<HugeSetting> settings = {
        {{"--test-threads", "4294967296"}, {}},
        {{"--test-threads", max}, {}},
        {{}, {"HARNESS_TEST_THREADS=4294967296"}},
        {{}, {"HARNESS_TEST_THREADS=" + max}},
        {ensure_time, {"HARNESS_BOOTSTRAP=1", "HARNESS_TEST_TIME_UNIT=" + max + "," + max}},
        {ensure_time,
         {"HARNESS_BOOTSTRAP=1", "HARNESS_TEST_TIME_INTEGRATION=" + max + "," + max,
          "HARNESS_TEST_TIME_UNIT=9223372036855,9223372036855",
          "HARNESS_TEST_TIME_DOC=9223372036855,9223372036855"}},
    };
    for (const HugeSetting& setting : settings) {
        const e2e::Finished finished = e2e::run(suite_launch(setting.args, setting.env));
        const std::string label =
            ::testing::PrintToString(setting.args) + " " + ::testing::PrintToString(setting.env);
        EXPECT_EQ(finished.status, 0) << label << "\n" << finished.err;
        // Huge values are accepted silently: a warning about a clamped or ignored setting would
        // fail here even though the run passes.
        EXPECT_EQ(finished.err, "") << label;
        // The order of the two results may vary with more than one thread.
        EXPECT_NE(finished.out.find("test result: ok. 2 passed; 0 failed;"), std::string::npos)
            << label << "\n"
            << finished.out;
    }
}

// ---- The process's own streams and files ------------------------------------

TEST(HostileEnvironment, HelpIntoAFullDeviceIsAnIoError) {
    e2e::Launch launch = suite_launch({"--help"});
    // /dev/full can be opened like any file, but each write to it fails with ENOSPC, which is code
    // 28 in the message. The failure thus comes only when the help text is written out, and it
    // must still turn into status 101.
    launch.stdout_file = "/dev/full";
    const e2e::Finished finished = e2e::run(launch);
    EXPECT_EQ(finished.status, 101);
    EXPECT_EQ(finished.err,
              "error: io error when listing tests: IoError { code: 28, kind: Other, message: "
              "\"No space left on device\" }\n");
}

TEST(HostileEnvironment, ClosedStandardOutputWithALogFileIsAnIoError) {
    const ScratchDir scratch;
    // The first round is an ordinary run and the second a listing. Both must stop with the same
    // message, which speaks of listing tests in either case.
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{}, std::vector<std::string>{"--list"}}) {
        std::vector<std::string> args = {"--logfile", scratch.file("run.log")};
        args.insert(args.end(), extra.begin(), extra.end());
        e2e::Launch launch = suite_launch(args);
        // open() hands out the lowest free descriptor, so in a process started without descriptor
        // 1 the log file could land on that number and receive the report meant for standard
        // output. The run has to notice the closed stream, report EBADF (code 9), and leave the
        // log without a "running" line.
        launch.stdout_fd_closed = true;
        const e2e::Finished finished = e2e::run(launch);
        EXPECT_EQ(finished.status, 101);
        // The warning has no line end of its own, so the error follows it directly on the same
        // line: "is deprecatederror: io error".
        EXPECT_EQ(finished.err,
                  "warning: `--logfile` is deprecated"
                  "error: io error when listing tests: IoError { code: 9, kind: Other, message: "
                  "\"Bad file descriptor\" }\n");
        // Nothing of the report went into the log file.
        EXPECT_EQ(e2e::read_file(scratch.file("run.log")).find("running"), std::string::npos);
    }
}

TEST(HostileEnvironment, LogFileThatIsAFifoWithoutAReaderIsAnIoError) {
    const ScratchDir scratch;
    const std::string fifo = scratch.file("fifo");
    // Opening a FIFO for writing blocks until somebody reads from it, unless the open is
    // non-blocking, in which case it fails at once with ENXIO, code 6. Nothing here ever opens the
    // reading end, so a blocking open would hang the run; the timed_out check in the loop tells
    // that apart from a wrong message.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{}, std::vector<std::string>{"--list"}}) {
        std::vector<std::string> args = {"--logfile", fifo};
        args.insert(args.end(), extra.begin(), extra.end());
        const e2e::Finished finished = e2e::run(suite_launch(args));
        ASSERT_FALSE(finished.timed_out);
        EXPECT_EQ(finished.status, 101);
        // The log file is opened before the report begins, so not even the "running" header may
        // appear.
        EXPECT_EQ(finished.out, "");
        EXPECT_EQ(finished.err,
                  "warning: `--logfile` is deprecated"
                  "error: io error when listing tests: IoError { code: 6, kind: Other, message: "
                  "\"No such device or address\" }\n");
    }
}

// ---- Cases that end the process -------------------------------------------

TEST(CaseEndsTheProcess, ExitInACaseNamesItShowsItsOutputAndFails) {
    struct ExitingCase {
        const char* name;
        const char* output;
        const char* report;
    };
    for (const ExitingCase& exiting :
         {ExitingCase{"exits_midway", "before exit\n", "called exit(0)"},
          ExitingCase{"quick_exits_midway", "before quick_exit\n", "called exit()"}}) {
        const std::string name = exiting.name;
        const e2e::Finished finished = run_misbehaving({name});
        EXPECT_EQ(finished.status, 101) << name;
        EXPECT_EQ(finished.out, "\nrunning 1 test\ntest " + name + " ... ---- " + name +
                                    " stdout ----\n" + exiting.output + "\n");
        EXPECT_EQ(finished.err,
                  "error: case '" + name + "' " + exiting.report + " before it finished\n");
    }
}

TEST(CaseEndsTheProcess, PrematureExitFileExistsExactlyWhileTheRunIsActive) {
    const ScratchDir scratch;
    const std::string marker = scratch.file("premature");
    const std::vector<std::string> env = {"TEST_PREMATURE_EXIT_FILE=" + marker};

    // The run that finishes comes first, while the scratch directory is still empty. The second
    // run leaves the marker behind on purpose, so in the opposite order the absence checked here
    // would depend on how a run treats a file that already exists.
    const e2e::Finished normal = run_misbehaving({"sees_the_premature_exit_file"}, {}, env);
    EXPECT_EQ(normal.status, 0) << normal.out;
    EXPECT_FALSE(fs::exists(marker));

    const e2e::Finished exited = run_misbehaving({"exits_midway"}, {}, env);
    EXPECT_EQ(exited.status, 101);
    EXPECT_TRUE(fs::exists(marker));
}

struct CrashingCase {
    const char* name;
    const char* signal;
    // The expected status is 128 plus the number of the signal: SIGABRT is 6 and gives 134,
    // SIGSEGV is 11 and gives 139. A run that reported the crash and then ended with an ordinary
    // exit code would not match.
    int status;
    // A real fault is undefined behaviour that the sanitizers report and end
    // the process for before the fault happens; raised signals are not.
    bool real_fault;
};

TEST(CaseEndsTheProcess, FatalSignalsNameTheCaseShowItsOutputAndKeepTheSignal) {
    const std::vector<CrashingCase> crashes = {
        {"aborts", "SIGABRT", 134, false},
        {"dereferences_null", "SIGSEGV", 139, true},
        {"overflows_its_stack", "SIGSEGV", 139, true},
        {"divides_by_zero", "SIGFPE", 136, true},
        {"raises_sigbus", "SIGBUS", 135, false},
        {"raises_sigill", "SIGILL", 132, false},
    };
    for (const CrashingCase& crash : crashes) {
        const std::string name = crash.name;
        // Under a sanitizer this leaves aborts, raises_sigbus and raises_sigill, so the reporting
        // of signals is still exercised there.
        if (kSanitized && crash.real_fault)
            continue;
        const e2e::Finished finished = run_misbehaving({name});
        EXPECT_EQ(finished.status, crash.status) << name << "\n" << finished.err;
        EXPECT_EQ(finished.out, "\nrunning 1 test\ntest " + name + " ... ---- " + name +
                                    " stdout ----\nlast words\n\n");
        const std::string report =
            "error: case '" + name + "' ended the process with signal " + crash.signal + "\n";
        if (kSanitized) {  // the sanitizer runtime may add its own lines
            EXPECT_NE(finished.err.find(report), std::string::npos) << finished.err;
        } else {
            // Equality, not a search: the report must be one line, with nothing before or after
            // it.
            EXPECT_EQ(finished.err, report);
        }
    }
}

TEST(CaseEndsTheProcess, ACrashAlsoNamesTheCasesStillRunningWithTheirOutput) {
    if (kSanitized)
        GTEST_SKIP() << "the sanitizer runtime reports the fault itself";
    const e2e::Finished finished =
        run_misbehaving({"waits_for_a_crash", "crashes_later"}, {"--test-threads", "2"});
    EXPECT_EQ(finished.status, 139);
    EXPECT_EQ(finished.err,
              "error: case 'crashes_later' ended the process with signal SIGSEGV\n"
              "error: case 'waits_for_a_crash' was still running\n");
    EXPECT_EQ(finished.out,
              "\nrunning 2 tests\n"
              "---- crashes_later stdout ----\ncrashing now\n\n"
              "---- waits_for_a_crash stdout ----\nwaiting\nstill waiting\n\n");
}

// Without capture, what the cases printed before the process ended is on
// standard output, in the order printed, also the lines that were still
// waiting to be written in a block (the output is a pipe here).
TEST(CaseEndsTheProcess, UncapturedOutputPrintedBeforeTheEndIsWritten) {
    struct Ending {
        const char* name;
        const char* output;
        int status;
        const char* report;
    };
    for (const Ending& ending :
         {Ending{"exits_midway", "before exit\n", 101, "called exit(0) before it finished"},
          Ending{"quick_exits_midway", "before quick_exit\n", 101,
                 "called exit() before it finished"},
          Ending{"aborts", "last words\n", 134, "ended the process with signal SIGABRT"},
          Ending{"raises_sigbus", "last words\n", 135, "ended the process with signal SIGBUS"}}) {
        const std::string name = ending.name;
        const e2e::Finished finished =
            run_misbehaving({name}, {"--test-threads", "1", "--no-capture"});
        EXPECT_EQ(finished.status, ending.status) << name;
        EXPECT_EQ(finished.out, "\nrunning 1 test\ntest " + name + " ... " + ending.output);
        const std::string report = "error: case '" + name + "' " + ending.report + "\n";
        if (kSanitized) {
            EXPECT_NE(finished.err.find(report), std::string::npos) << finished.err;
        } else {
            EXPECT_EQ(finished.err, report);
        }
    }
}

TEST(CaseEndsTheProcess, UncapturedOutputOfTheCasesStillRunningIsWrittenOnACrash) {
    if (kSanitized)
        GTEST_SKIP() << "the sanitizer runtime reports the fault itself";
    const e2e::Finished finished = run_misbehaving({"waits_for_a_crash", "crashes_later"},
                                                   {"--test-threads", "2", "--no-capture"});
    EXPECT_EQ(finished.status, 139);
    EXPECT_EQ(finished.err,
              "error: case 'crashes_later' ended the process with signal SIGSEGV\n"
              "error: case 'waits_for_a_crash' was still running\n");
    // Each case's lines in the order printed; the second line of the case
    // still running waited in its thread's staging, written after the
    // lines that waited in blocks.
    EXPECT_EQ(finished.out, "\nrunning 2 tests\nwaiting\ncrashing now\nstill waiting\n");
}

// ---- Cases that fork or start programs --------------------------------------

TEST(CaseForks, TheChildEndsAtOnceWhenTheBodyReturnsInIt) {
    const e2e::Finished finished = run_misbehaving({"forks_and_returns_in_the_child"});
    ASSERT_FALSE(finished.timed_out);
    EXPECT_EQ(finished.status, 0) << finished.out;
    // The whole text is compared because a child that went on with the run would add a second
    // result or summary, and text buffered at the time of the fork could be written by both
    // processes. The count of 24 is the rest of the fixture's 25 cases, so it changes, here and in
    // the next test, when a case is added to the fixture.
    EXPECT_EQ(e2e::normalise_times(finished.out),
              "\nrunning 1 test\ntest forks_and_returns_in_the_child ... "
              "buffered before the fork\nok\n"
              "\ntest result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 24 filtered out; "
              "finished in X.XXs\n\n");
}

// What a forked child prints reaches the process's descriptors, its last
// part line included, with or without capture; the parent's output stays
// where it belongs (the capture, or the descriptor after the child's).
TEST(CaseForks, WhatAChildPrintsReachesTheProcessStreams) {
    const std::string name = "forks_a_child_that_prints";
    const std::string parent_output =
        "parent before the fork\nparent after the child ended with 0\n";
    // This message moves with the capture setting: it ends the case's block on standard output
    // when capturing, and goes to standard error after the child's line when not.
    const std::string failure = "thread '" + name + "' failed: shows the parent's output\n";
    const std::string summary =
        "\nfailures:\n    " + name +
        "\n\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 24 filtered out; "
        "finished in X.XXs\n\n";
    const std::string child_output = "child line 1 on stdout\nchild part line";

    // The child's last line has no line end, so the result is joined to it as "child part
    // lineFAILED". The parent's two lines are absent there and appear only in the block under the
    // failures header.
    const e2e::Finished captured = run_misbehaving({name});
    ASSERT_FALSE(captured.timed_out);
    EXPECT_EQ(captured.status, 101);
    EXPECT_EQ(captured.err, "child line on stderr\n");
    EXPECT_EQ(e2e::normalise_times(captured.out), "\nrunning 1 test\ntest " + name + " ... " +
                                                      child_output + "FAILED\n\nfailures:\n\n" +
                                                      "---- " + name + " stdout ----\n" +
                                                      parent_output + failure + "\n" + summary);

    const e2e::Finished uncaptured =
        run_misbehaving({name}, {"--test-threads", "1", "--no-capture"});
    ASSERT_FALSE(uncaptured.timed_out);
    EXPECT_EQ(uncaptured.status, 101);
    EXPECT_EQ(uncaptured.err, "child line on stderr\n" + failure);
    // Here the parent's text follows the child's directly, as "child part lineparent before the
    // fork". No block is printed for the case, so the first failures header is empty and the
    // summary with its list of names comes next.
    EXPECT_EQ(e2e::normalise_times(uncaptured.out), "\nrunning 1 test\ntest " + name + " ... " +
                                                        child_output + parent_output +
                                                        "FAILED\n\nfailures:\n" + summary);
}

// Children forked while other threads of the case print without pause, so
// often while one of them holds a lock of the output: none hangs, and each
// child's line reaches standard output once, whole.
TEST(CaseForks, ChildrenForkedWhileThreadsPrintNeitherHangNorLoseTheirLines) {
    const std::string name = "forks_many_children_while_threads_print";
    for (const bool capture : {true, false}) {
        std::vector<std::string> args = {"--test-threads", "1"};
        if (!capture)
            args.push_back("--no-capture");
        const e2e::Finished finished = run_misbehaving({name}, args);
        // A child that inherits a lock held by another thread at the fork has no thread left to
        // release it, and would wait for ever. Such a hang shows up as a timeout.
        ASSERT_FALSE(finished.timed_out) << capture;
        EXPECT_EQ(finished.status, 0) << capture << "\n"
                                      << finished.out.substr(finished.out.rfind("test result"));
        int missing = 0;
        for (int i = 0; i < 400; ++i) {
            const std::string line = "child-line " + std::to_string(i) + "\n";
            const std::size_t at = finished.out.find(line);
            // A second occurrence counts as missing too, since it means that a buffer was written
            // by more than one process. The next branch accepts a space before the line because
            // the first one may follow the open "test ... " line.
            if (at == std::string::npos || finished.out.find(line, at + 1) != std::string::npos)
                ++missing;
            else if (at > 0 && finished.out[at - 1] != '\n' && finished.out[at - 1] != ' ')
                ++missing;  // joined to the end of another line
        }
        EXPECT_EQ(missing, 0) << "capture " << capture;
    }
}

TEST(CaseForks, ProgramsThatCasesStartGetTheDefaultSigpipe) {
    // An ignored signal stays ignored across fork and exec, unlike a handler, which exec resets. A
    // program started with SIGPIPE ignored would get a write error instead of ending quietly when
    // its reader goes away, and many programs complain about that on standard error, which must
    // stay empty.
    const e2e::Finished finished =
        run_misbehaving({"starts_a_pipeline", "forks_a_child_with_default_sigpipe"});
    EXPECT_EQ(finished.status, 0) << finished.out;
    EXPECT_EQ(finished.err, "");
}

// ---- Output and memory -----------------------------------------------------

TEST(CaseOutput, ThreadsLeftBehindPrintToTheProcessStreamsAfterTheirCaseEnded) {
    // One test thread makes the second case start only after the first has ended, which gives the
    // left-behind thread time to print while no capture of its own case exists any more.
    const e2e::Finished finished = run_misbehaving(
        {"leaves_a_thread_behind", "outlasts_the_late_line"}, {"--test-threads", "1"});
    EXPECT_EQ(finished.status, 101);
    const std::size_t late = finished.out.find("late line from a left-behind thread\n");
    ASSERT_NE(late, std::string::npos) << finished.out;
    // Printed while the second case ran, before the failures section.
    EXPECT_LT(late, finished.out.find("\nfailures:\n"));
    // The block is matched from its header to its closing empty line, so the late line cannot have
    // been added to the output of the ended case.
    EXPECT_NE(finished.out.find("---- leaves_a_thread_behind stdout ----\ncase output\n"
                                "thread 'leaves_a_thread_behind' failed: shows its own output\n\n"),
              std::string::npos)
        << finished.out;
}

TEST(CaseOutput, AWorkerWithoutMemoryForItsResultStillReportsTheCase) {
    if (kSanitized)
        GTEST_SKIP() << "sanitizer runtimes need more address space than the limit allows";
    // In sh -c the first argument after the script becomes $0, here the path of the fixture, and
    // the rest become $@. exec replaces the shell, so the status seen is the fixture's own. The
    // limit is in KiB, about 390 MiB of address space, and && keeps the suite from running without
    // it if ulimit fails.
    e2e::Launch launch{
        "/bin/sh",
        "sh",
        {"-c", "ulimit -v 400000 && exec \"$0\" \"$@\"", fixture("fixture_misbehaving"), "--exact",
         "leaves_no_memory_for_its_result"},
        {}};
    launch.timeout_seconds = 120;
    const e2e::Finished finished = e2e::run(launch);
    ASSERT_FALSE(finished.timed_out) << "the driver waited for a result that never came";
    // The worker sends its result in a slot made before the case ran, so the
    // case's own outcome arrives even though no memory is left.
    EXPECT_EQ(finished.status, 0) << finished.err;
    EXPECT_NE(finished.out.find("test leaves_no_memory_for_its_result ... ok\n"), std::string::npos)
        << finished.out;
    EXPECT_NE(finished.out.find("test result: ok. 1 passed; 0 failed;"), std::string::npos)
        << finished.out;
}

// ---- The standard streams between cases -------------------------------------

// A case that leaves the standard streams in a bad state, on buffers of its
// own or formatting differently does not take the next case's output away
// or change it: every case starts with the streams as the harness set them.
TEST(CaseOutput, TheNextCaseStartsWithTheStandardStreamsAsTheHarnessSetThem) {
    const std::string shown = "shows_its_output_after_broken_streams";
    // The numbers show the formatting: with hex left set, 42 would read 2a and 255 would read ff,
    // and a changed precision would alter 3.14159. The three lines cover cout, cerr and clog, and
    // must all arrive in the one block.
    const std::string output = "---- " + shown +
                               " stdout ----\n42 out 2.5 3.14159\n255 err\n1 log 7 0.5\n"
                               "thread '" +
                               shown + "' failed: shows its output\n\n";
    for (const char* breaker : {"breaks_cout_with_badbit", "breaks_cerr_and_clog_with_failbit",
                                "breaks_the_buffers_by_swapping_them",
                                "breaks_the_buffers_by_turning_off_sync_with_stdio",
                                "breaks_the_formatting_by_leaving_it_set"}) {
        // The breaking case runs first and in the same process, since the damage can only reach a
        // case that comes after it.
        const e2e::Finished finished = run_misbehaving({breaker, shown});
        EXPECT_EQ(finished.status, 101) << breaker;
        // Text sent to cerr or clog past the capture would end up here.
        EXPECT_EQ(finished.err, "") << breaker;
        EXPECT_NE(finished.out.find("test " + std::string{breaker} + " ... ok\n"),
                  std::string::npos)
            << finished.out;
        // The block must follow the first failures header directly and be followed directly by the
        // list of names, so there is no room for a block of the breaking case.
        EXPECT_NE(
            finished.out.find("\nfailures:\n\n" + output + "\nfailures:\n    " + shown + "\n"),
            std::string::npos)
            << breaker << "\n"
            << finished.out;
    }
}

// ---- Statically linked suites ------------------------------------------------

TEST(StaticSuite, RunsCasesOnThreadsAndCapturesTheirStartedThreads) {
    if (!HARNESS_STATIC_FIXTURE)
        GTEST_SKIP() << "sanitizer runtimes cannot be linked statically";
    // No case is selected, so the whole fixture runs and nothing is filtered out.
    e2e::Launch launch{fixture("fixture_static"), "fixture_static", {"--test-threads", "1"}, {}};
    launch.timeout_seconds = 120;
    const e2e::Finished finished = e2e::run(launch);
    EXPECT_EQ(finished.status, 101);
    EXPECT_EQ(finished.err, "");
    // The started thread's line must stand in the failing case's block. Had it gone around the
    // capture, it would appear ahead of the word FAILED instead, and the comparison would fail.
    EXPECT_EQ(e2e::normalise_times(finished.out),
              "\nrunning 2 tests\n"
              "test fails_with_output_from_a_started_thread ... FAILED\n"
              "test passes_on_a_thread ... ok\n"
              "\nfailures:\n\n"
              "---- fails_with_output_from_a_started_thread stdout ----\n"
              "from the case\nfrom a started thread\n"
              "thread 'fails_with_output_from_a_started_thread' failed: shows the output\n\n"
              "\nfailures:\n    fails_with_output_from_a_started_thread\n"
              "\ntest result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; "
              "finished in X.XXs\n\n");
}

}  // namespace
