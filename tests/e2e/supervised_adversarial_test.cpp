// harness-run as a process against what its surroundings can do to it: a
// reader of its output that has gone, a hang-up, a suite that leaves the
// process group the runner made for it. The runner ends, with its own exit
// status, and takes its suites with it.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/process.hpp"
#include "e2e/scratch.hpp"
#include "runner/fake_suite.hpp"

namespace {

using namespace runner_test;

e2e::Launch harness_run(std::vector<std::string> args) {
    e2e::Launch launch{HARNESS_RUN_EXE, "harness-run", std::move(args), {"PATH=/usr/bin:/bin"}};
    launch.timeout_seconds = 30;
    return launch;
}

// Whether the processes whose ids `pid_file` holds (one a line; each suite
// process the runner started appends its own) are gone, allowing them a
// moment to be reaped by whoever inherited them.
bool all_end_soon(const std::string& pid_file) {
    std::vector<int> pids;
    std::istringstream lines{e2e::read_file(pid_file)};
    for (int pid = 0; lines >> pid;)
        pids.push_back(pid);
    if (pids.empty())
        return false;
    bool all_ended = true;
    for (const int pid : pids) {
        int tries = 0;
        while (::kill(pid, 0) == 0 && ++tries < 100)
            std::this_thread::sleep_for(std::chrono::milliseconds{20});
        if (tries == 100) {
            all_ended = false;
            (void)::kill(pid, SIGKILL);
        }
    }
    return all_ended;
}

// Whatever the runner writes to a reader that has gone fails as a write,
// never as a SIGPIPE: its exit status stays its own.
TEST(SupervisedAdversarial, AGoneReaderOfTheOutputIsNoSignal) {
    const e2e::ScratchDir scratch;
    const std::string suite = write_fake_suite(
        scratch.file("suite"), {kFakeRunStarted, kFakeOkA, kFakeOkB, kFakeFinishedOk});
    struct Scenario {
        std::vector<std::string> args;
        int status;
    };
    const std::vector<Scenario> scenarios = {
        {{"--help"}, 0}, {{suite}, 101},  // a report that cannot be written fails the run
    };
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.args.front());
        e2e::Launch launch = harness_run(scenario.args);
        launch.close_stdout = true;
        const e2e::Finished finished = e2e::run(launch);
        EXPECT_EQ(finished.signal, 0);
        EXPECT_EQ(finished.status, scenario.status) << finished.err;
    }
}

// A suite process that leaves its process group and ignores SIGTERM is
// still ended when its case times out: the runner does not hang on it.
TEST(SupervisedAdversarial, ASuiteThatLeavesItsProcessGroupIsStillStopped) {
    const e2e::ScratchDir scratch;
    const std::string pid_file = scratch.file("suite.pid");
    const std::string suite = write_fake_suite(
        scratch.file("suite"),
        {kFakeRunStarted, kFakeStartedA, "echo $$ >> " + pid_file,
         "exec python3 -c 'import os, signal, time; signal.signal(signal.SIGTERM, "
         "signal.SIG_IGN); os.setpgid(0, os.getpgid(os.getppid())); time.sleep(60)'"});
    e2e::Launch launch = harness_run({"--timeout", "0.5", suite});
    launch.timeout_seconds = 20;
    const e2e::Finished finished = e2e::run(launch);
    EXPECT_FALSE(finished.timed_out);
    EXPECT_EQ(finished.status, 101) << finished.out << finished.err;
    EXPECT_NE(finished.out.find("timed out after 0.5 s"), std::string::npos) << finished.out;
    EXPECT_TRUE(all_end_soon(pid_file));
}

// A hang-up (the terminal closed, the CI step cancelled) or a quit (Ctrl-\)
// stops the run as an interrupt does: the suites end with the runner, none
// is left running, and the summary is written.
TEST(SupervisedAdversarial, AHangUpOrAQuitEndsTheSuitesWithTheRunner) {
    for (const int signal_number : {SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(signal_number);
        const e2e::ScratchDir scratch;
        const std::string pid_file = scratch.file("suite.pid");
        // The run may start beside the listing; a signal that comes while
        // the runner still lists ends the run with a listing error instead
        // of the summary. So the case says it is ready only a while after
        // the listing began.
        const std::string listing_began = scratch.file("listing-began");
        const std::string suite = write_fake_suite(
            scratch.file("suite"),
            {"while [ ! -f " + listing_began + " ]; do sleep 0.01; done", "sleep 0.3",
             kFakeRunStarted, kFakeStartedA, "echo $$ > " + pid_file + ".part",
             "mv " + pid_file + ".part " + pid_file, "exec sleep 60"},
            "touch " + listing_began);
        e2e::Launch launch = harness_run({suite});
        launch.signal_when_ready = e2e::Launch::SignalWhenReady{signal_number, {pid_file}};
        const e2e::Finished finished = e2e::run(launch);
        EXPECT_FALSE(finished.timed_out);
        EXPECT_EQ(finished.signal, 0);
        EXPECT_EQ(finished.status, 101) << finished.out << finished.err;
        EXPECT_NE(finished.out.find("result: interrupted."), std::string::npos) << finished.out;
        EXPECT_TRUE(all_end_soon(pid_file));
    }
}

// A hang-up or quit that was ignored when the runner started stays
// ignored, as the person who typed nohup (or `trap '' QUIT`) asked: the run
// goes on and passes.
TEST(SupervisedAdversarial, ASignalIgnoredAtStartStaysIgnored) {
    struct Launcher {
        const char* executable;
        std::vector<std::string> args_before_the_runner;
        int signal_number;
    };
    const Launcher launchers[] = {
        {"/usr/bin/nohup", {}, SIGHUP},
        {"/bin/sh", {"-c", "trap '' QUIT; exec \"$0\" \"$1\""}, SIGQUIT},
    };
    for (const Launcher& launcher : launchers) {
        SCOPED_TRACE(launcher.executable);
        const e2e::ScratchDir scratch;
        const std::string ready = scratch.file("ready");
        const std::string suite = write_fake_suite(
            scratch.file("suite"), {kFakeRunStarted, kFakeStartedA, "touch " + ready, "sleep 0.5",
                                    kFakeOkA, kFakeOkB, kFakeFinishedOk});
        std::vector<std::string> args = launcher.args_before_the_runner;
        args.insert(args.end(), {HARNESS_RUN_EXE, suite});
        e2e::Launch launch = harness_run(std::move(args));
        launch.executable = launcher.executable;
        launch.program_name = launcher.executable;
        launch.signal_when_ready = e2e::Launch::SignalWhenReady{launcher.signal_number, {ready}};
        const e2e::Finished finished = e2e::run(launch);
        EXPECT_FALSE(finished.timed_out);
        EXPECT_EQ(finished.signal, 0);
        EXPECT_EQ(finished.status, 0) << finished.out << finished.err;
    }
}

// A list of case names that cannot be written (here: no file may grow past
// 0 bytes) is a suite error naming the OS error, and its cases fail: a
// process given a short list would run other cases than those asked for.
TEST(SupervisedAdversarial, ANameListThatCannotBeWrittenIsASuiteError) {
    e2e::Launch launch =
        harness_run({"-c", "trap '' XFSZ; ulimit -f 0; exec \"$0\" \"$@\"", HARNESS_RUN_EXE,
                     "--isolate", e2e::fixture_path("fixture_supervised"), "--", "plain::"});
    launch.executable = "/bin/sh";
    launch.program_name = "sh";
    const e2e::Finished finished = e2e::run(launch);
    EXPECT_FALSE(finished.timed_out);
    EXPECT_EQ(finished.status, 101) << finished.out << finished.err;
    EXPECT_NE(finished.err.find("error: cannot write the list of case names "), std::string::npos)
        << finished.err;
    EXPECT_NE(finished.err.find(": File too large (os error 27)\n"), std::string::npos)
        << finished.err;
    EXPECT_NE(finished.out.find("3 crashed; 0 timed out; 0 flaky; 0 ignored; 3 suite errors;"),
              std::string::npos)
        << finished.out;
}

}  // namespace
