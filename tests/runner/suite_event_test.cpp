// The strict reading of a suite's event lines and of its crash report.

#include "harness/runner/suite_event.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/runner/crash_report.hpp"

namespace {

using namespace harness::runner;

// Checks two readers of what a suite process writes, using fixed strings and no process.
// parse_suite_event turns one line into a started, case or finished event, or into nothing if the
// line deviates from the expected form. The crash report functions take report text together with
// the names of the cases that were running, and those names decide which lines count as the
// report's own.
TEST(SuiteEvent, ReadsEachEventLineOfTheSuite) {
    const auto started = parse_suite_event(
        R"({ "type": "suite", "event": "started", "test_count": 7, "shuffle_seed": 42 })");
    ASSERT_TRUE(started);
    // std::get throws if the variant holds another kind of event, so this line checks the kind as
    // well as the count.
    EXPECT_EQ(std::get<RunStarted>(*started).test_count, 7U);
    EXPECT_EQ(std::get<RunStarted>(*started).shuffle_seed, 42U);

    const auto result = parse_suite_event(
        R"({ "type": "test", "name": "a \"q\" \\ \n\t\u0001 é", "event": "failed", "exec_time": 0.25, "stdout": "out\nput", "message": "m" })");
    ASSERT_TRUE(result);
    const CaseResult& failed = std::get<CaseResult>(*result);
    EXPECT_EQ(failed.name, "a \"q\" \\ \n\t\x01 é");
    EXPECT_EQ(failed.word, ResultWord::failed);
    EXPECT_EQ(failed.exec_time, 0.25);
    EXPECT_EQ(failed.output, "out\nput");
    EXPECT_EQ(failed.message, "m");

    // This failure has a reason and no message, and the reason ends up in the message field.
    const auto limit = parse_suite_event(
        R"({ "type": "test", "name": "t", "event": "failed", "reason": "time limit exceeded" })");
    ASSERT_TRUE(limit);
    EXPECT_EQ(std::get<CaseResult>(*limit).message, "time limit exceeded");

    const auto found = parse_suite_event(
        R"({ "type": "test", "event": "discovered", "name": "n", "ignore": true, "ignore_message": "why", "source_path": "s.cpp", "start_line": 12, "start_col": 1, "end_line": 12, "end_col": 4 })");
    ASSERT_TRUE(found);
    EXPECT_EQ(std::get<CaseDiscovered>(*found).ignore_message, "why");
    EXPECT_EQ(std::get<CaseDiscovered>(*found).start_line, 12U);
    EXPECT_TRUE(std::get<CaseDiscovered>(*found).ignore);

    const auto end = parse_suite_event(
        R"({ "type": "suite", "event": "ok", "passed": 2, "failed": 0, "ignored": 0, "measured": 0, "filtered_out": 0, "exec_time": 0.1 })");
    ASSERT_TRUE(end);
    EXPECT_TRUE(std::get<RunFinished>(*end).ok);
}

// Anything but an exact event line is output, never an event.
TEST(SuiteEvent, RejectsLinesThatAreNotExactlyEvents) {
    // Most rows are near misses of a valid line: missing inner spaces, text after the closing
    // brace, keys in another order, an unknown event word, an unknown escape, a value that is no
    // number, a negative count, and a bare line feed inside a name.
    const std::vector<std::string> lines = {
        "",
        "test a ... ok",
        R"({"type": "test", "name": "a", "event": "ok"})",
        R"({ "type": "test", "name": "a", "event": "ok" } )",
        R"({ "type": "test", "name": "a", "event": "ok" }x)",
        R"({ "name": "a", "type": "test", "event": "ok" })",
        R"({ "type": "test", "name": "a", "event": "passed" })",
        R"({ "type": "test", "name": "a\q", "event": "ok" })",
        R"({ "type": "test", "name": "a", "event": "ok", "exec_time": x })",
        R"({ "type": "suite", "event": "started", "test_count": -1 })",
        R"({ "type": "test", "name": "a)"
        "\n"
        R"(", "event": "ok" })",
    };
    for (const std::string& line : lines)
        EXPECT_FALSE(parse_suite_event(line)) << line;
}

TEST(CrashReport, FindsTheCaseThatEndedTheProcessAmongTheRunningOnes) {
    // The second name holds a quote and text that reads like the end of a report line. Stopping at
    // the first quote would blame a case 'a' for calling exit(); matching the whole running name
    // gives index 1 and SIGBUS.
    const std::vector<std::string> running = {"b", "a' called exit() before it finished\nx", "c"};
    const std::string err =
        "noise\n"
        "error: case 'a' called exit() before it finished\nx' ended the process with signal "
        "SIGBUS\n"
        "error: case 'b' was still running\n"
        "error: case 'c' was still running\n";
    const auto culprit = find_culprit(err, running);
    ASSERT_TRUE(culprit);
    EXPECT_EQ(culprit->index, 1U);
    EXPECT_EQ(culprit->what, "crashed: SIGBUS");

    EXPECT_EQ(find_culprit("error: case 'c' called exit(3) before it finished\n", running)->what,
              "called exit(3)");
    EXPECT_EQ(find_culprit("error: case 'b' called std::terminate\n", running)->what,
              "called std::terminate");
    // A case that was still running did not end the process, so there is no culprit.
    EXPECT_FALSE(find_culprit("error: case 'b' was still running\n", running));
    // 'd' is not among the running cases, so its line names no culprit either.
    EXPECT_FALSE(find_culprit("error: case 'd' called std::terminate\n", running));
}

TEST(CrashReport, CutsTheShownOutputAtTheNextRunningCasesHeader) {
    const std::vector<std::string> running = {"one", "two"};
    const std::string report =
        "---- one stdout ----\nline\n---- other stdout ----\n\n---- two stdout ----\nsecond\n\n";
    // Only a running case's header ends the section. "other" is not running, so its header stays
    // as output of "one", and the cut comes at the header of "two". The empty line before that
    // header is dropped.
    EXPECT_EQ(shown_output(report, "one", running), "line\n---- other stdout ----\n");
    EXPECT_EQ(shown_output(report, "two", running), "second\n");
    EXPECT_FALSE(shown_output("nothing\n", "one", running));
    // The offset is where the first running case's header begins: "x" and its line feed take up
    // positions 0 and 1.
    EXPECT_EQ(report_start("x\n---- two stdout ----\n", running), 2U);
}

TEST(CrashReport, DropsOnlyTheLinesTheRunnerKnowsAlready) {
    const std::vector<std::string> running = {"one", "two"};
    const std::string err =
        "error: the run was interrupted by SIGTERM\n"
        "error: case 'one' was still running\n"
        "error: case 'three' was still running\n"
        "case's own line\n"
        "error: case 'two' was still running\n";
    // The last argument decides whether the interrupt line is dropped as well. The line about
    // 'three' stays either way because that case is not in the running list, and so does the
    // case's own output.
    EXPECT_EQ(without_known_lines(err, running, true),
              "error: case 'three' was still running\ncase's own line\n");
    EXPECT_EQ(without_known_lines(err, running, false),
              "error: the run was interrupted by SIGTERM\nerror: case 'three' was still "
              "running\ncase's own line\n");
}

}  // namespace
