// harness-run as a process: its exit status and its one-line errors.

#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <string>
#include <vector>

#include "e2e/process.hpp"
#include "e2e/scratch.hpp"

namespace {

e2e::Finished harness_run(std::vector<std::string> args) {
    e2e::Launch launch{HARNESS_RUN_EXE, "harness-run", std::move(args), {"PATH=/usr/bin:/bin"}};
    launch.timeout_seconds = 60;
    return e2e::run(launch);
}

// What a python3 program prints when it reads `file` (its sys.argv[1]).
std::string python_reads(const e2e::ScratchDir& scratch, const std::string& program,
                         const std::string& file) {
    const std::string printed = scratch.file("printed.txt");
    const std::string command = "python3 -c \"" + program + "\" " + file + " > " + printed;
    EXPECT_EQ(std::system(command.c_str()), 0) << program;
    return e2e::read_file(printed);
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

// The engine's records reach the machine reports: a JUnit document that an
// XML parser reads with every case (hostile names exact, the crashers as
// failures), a JSON summary, and a GitHub annotation per crasher.
TEST(SupervisedRun, CrashesReachTheJunitJsonAndGithubReports) {
    const e2e::ScratchDir scratch;
    const std::string junit = scratch.file("r.xml");
    const std::string json = scratch.file("r.json");
    e2e::Launch launch{
        HARNESS_RUN_EXE,
        "harness-run",
        // One case at a time: two crashers side by side, one of
        // whose names imitates a crash report, make a report
        // that names no cause, which adds a suite error.
        {"--jobs", "1", "--junit", junit, "--json", json, e2e::fixture_path("fixture_supervised"),
         "--", "crash::segv", "plain::c", "hostile"},
        {"PATH=/usr/bin:/bin", "GITHUB_ACTIONS=true"}};
    launch.timeout_seconds = 60;
    const e2e::Finished finished = e2e::run(launch);
    EXPECT_EQ(finished.status, 101) << finished.err;
    EXPECT_NE(finished.out.find("::error file=tests/fixtures/fixture_supervised.cpp,line="),
              std::string::npos)
        << finished.out;
    EXPECT_NE(finished.out.find(",title=crash%3A%3Asegv::crashed: SIGSEGV\n"), std::string::npos)
        << finished.out;
    EXPECT_NE(finished.out.find(",title=hostile 'crash'%0Aerror%3A case 'x' called "
                                "exit()::crashed: SIGSEGV\n"),
              std::string::npos)
        << finished.out;

    const std::string read_junit =
        "python3 -c \"import sys, xml.etree.ElementTree as E\n"
        "for c in E.parse(sys.argv[1]).getroot().iter('testcase'):\n"
        "    f = c.find('failure')\n"
        "    print(repr(c.get('name')), c.get('file'), int(c.get('line')) > 0, "
        "None if f is None else f.get('message'))\" " +
        junit + " > " + scratch.file("junit.txt");
    ASSERT_EQ(std::system(read_junit.c_str()), 0);
    const std::string file = "tests/fixtures/fixture_supervised.cpp";
    EXPECT_EQ(e2e::read_file(scratch.file("junit.txt")),
              "'-hostile --exact' " + file + " True None\n" + "'crash::segv' " + file +
                  " True crashed: SIGSEGV\n" + "'hostile\\nsecond line' " + file + " True None\n" +
                  "\"hostile 'crash'\\nerror: case 'x' called exit()\" " + file +
                  " True crashed: SIGSEGV\n" + "'hostile say \"hi\" \\'bye\\' [0] ;semi' " + file +
                  " True None\n" + "'plain::c' " + file + " True None\n");

    const std::string read_json =
        "python3 -c \"import sys, json\n"
        "d = json.load(open(sys.argv[1]))\n"
        "print(d['passed'], d['counts']['passed'], "
        "d['counts']['crashed'])\" " +
        json + " > " + scratch.file("json.txt");
    ASSERT_EQ(std::system(read_json.c_str()), 0);
    EXPECT_EQ(e2e::read_file(scratch.file("json.txt")), "False 4 2\n");
}

// What a case said reaches every report: the reason a case gave as it
// skipped itself, and a failed check's text where the suite's failed event
// carries no message. Every time in the files is to the millisecond.
TEST(SupervisedRun, SkipReasonsAndFailedChecksReachEveryReport) {
    const e2e::ScratchDir scratch;
    const std::string junit = scratch.file("r.xml");
    const std::string json = scratch.file("r.json");
    const std::string suite = e2e::fixture_path("fixture_supervised");
    const e2e::Finished finished =
        harness_run({"--junit", junit, "--json", json, suite, "--", "skip::", "check::"});
    EXPECT_EQ(finished.status, 101) << finished.err;
    const std::string file = "tests/fixtures/fixture_supervised.cpp:";
    const std::string check = ": check failed: HARNESS_CHECK_EQ(answer, 42)";
    EXPECT_NE(finished.out.find("SKIP    " + suite +
                                " skip::at_run_time (ignored: no device "
                                "attached)\n"),
              std::string::npos)
        << finished.out;
    const std::size_t fail = finished.out.find("FAIL    " + suite + " check::fails (");
    ASSERT_NE(fail, std::string::npos) << finished.out;
    // "  FILE:LINE: check failed: ..." and the values under it, indented.
    const std::size_t message = finished.out.find("\n  " + file, fail) + 3 + file.size();
    const std::size_t text = finished.out.find(check + "\n    left: 41\n   right: 42\n", fail);
    ASSERT_LT(message, text) << finished.out;
    EXPECT_EQ(finished.out.substr(message, text - message).find_first_not_of("0123456789"),
              std::string::npos)
        << finished.out;

    // The check's message, as python's repr shows it, and the skipped case.
    const std::string messages = check +
                                 "\\n  left: 41\\n right: 42'\nskip::at_run_time 'no "
                                 "device attached'";
    const std::string junit_text =
        python_reads(scratch,
                     "import sys, re, xml.etree.ElementTree as E\n"
                     "root = E.parse(sys.argv[1]).getroot()\n"
                     "for e in [root, *root.iter('testsuite'), *root.iter('testcase')]:\n"
                     "    assert re.fullmatch('[0-9]+[.][0-9]{3}', e.get('time')), e.get('time')\n"
                     "for c in root.iter('testcase'):\n"
                     "    s, f = c.find('skipped'), c.find('failure')\n"
                     "    print(c.get('name'), repr((f if s is None else s).get('message')))",
                     junit);
    EXPECT_TRUE(junit_text.starts_with("check::fails '" + file)) << junit_text;
    EXPECT_NE(junit_text.find(messages + "\n"), std::string::npos) << junit_text;

    const std::string json_text = python_reads(
        scratch,
        "import sys, re, json\n"
        "text = open(sys.argv[1]).read()\n"
        "times = re.findall('\\\"seconds\\\":([^,}]*)', text)\n"
        "assert len(times) == 5 and all(re.fullmatch('[0-9]+[.][0-9]{3}', t) for t in times), "
        "text\n"
        "for c in json.loads(text)['cases']:\n"
        "    print(c['name'], repr(c.get('ignore_message')), repr(c['attempts'][0]['message']))",
        json);
    EXPECT_TRUE(json_text.starts_with("check::fails None '" + file)) << json_text;
    EXPECT_NE(json_text.find(messages + " 'no device attached'\n"), std::string::npos) << json_text;
}

// --only-failed says why it runs nothing: the last run left no failure, or
// none of those it left is selected.
TEST(SupervisedRun, OnlyFailedSaysWhenNoFailureIsRemembered) {
    const e2e::ScratchDir scratch;
    const std::string suite = e2e::fixture_path("fixture_supervised");
    const auto run_in_scratch = [&](std::vector<std::string> args) {
        e2e::Launch launch{HARNESS_RUN_EXE, "harness-run", std::move(args), {"PATH=/usr/bin:/bin"}};
        launch.timeout_seconds = 60;
        launch.cwd = scratch.path();
        return e2e::run(launch);
    };
    EXPECT_EQ(run_in_scratch({suite, "--", "plain::c"}).status, 0);
    const e2e::Finished green = run_in_scratch({"--only-failed", suite, "--", "plain::c"});
    EXPECT_EQ(green.status, 0) << green.err;
    EXPECT_EQ(green.err, "");
    EXPECT_TRUE(green.out.starts_with(
        "no failed cases remembered from the last run\nrunning 0 cases from 1 suite\n"))
        << green.out;

    EXPECT_EQ(run_in_scratch({suite, "--", "crash::segv"}).status, 101);
    const e2e::Finished other = run_in_scratch({"--only-failed", suite, "--", "plain::c"});
    EXPECT_EQ(other.status, 0) << other.err;
    EXPECT_TRUE(
        other.out.starts_with("none of the failed cases remembered from the last run is "
                              "selected\nrunning 0 cases from 1 suite\n"))
        << other.out;
}

// A second Ctrl-C ends the runner at once, while its suite still holds on
// after the first: status 101, no summary, and the suite's process killed.
TEST(SupervisedRun, ASecondInterruptEndsTheRunAtOnce) {
    const e2e::ScratchDir scratch;
    const std::string started = scratch.file("started");
    e2e::Launch launch{
        HARNESS_RUN_EXE,
        "harness-run",
        // --isolate: the suite process starts after the listing, so
        // the runner knows it from its start.
        {"--isolate", e2e::fixture_path("fixture_supervised"), "--", "interrupt::holds_on"},
        {"PATH=/usr/bin:/bin", "SUPERVISED_READY_DIR=" + scratch.path()}};
    launch.timeout_seconds = 60;
    launch.signal_when_ready = e2e::Launch::SignalWhenReady{SIGINT, {started}};
    launch.then_signals = {{SIGINT, {scratch.file("interrupted")}}};
    const e2e::Finished finished = e2e::run(launch);
    EXPECT_EQ(finished.status, 101) << finished.out << finished.err;
    EXPECT_EQ(finished.out.find("result:"), std::string::npos) << finished.out;
    const pid_t suite = static_cast<pid_t>(std::stol(e2e::read_file(started)));
    ASSERT_GT(suite, 0);
    // Killed, it is gone, or a zombie until whoever adopted it reaps it.
    const auto ended = [suite] {
        const std::string stat = e2e::read_file("/proc/" + std::to_string(suite) + "/stat");
        const std::size_t after_name = stat.rfind(") ");
        return stat.empty() || (after_name != std::string::npos && stat[after_name + 2] == 'Z');
    };
    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i) {
        gone = ended();
        if (!gone)
            std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
    EXPECT_TRUE(gone);
    if (!gone)
        ::kill(suite, SIGKILL);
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
