/*
 * Feeds listing and run events to a JsonReportWriter and compares the bytes that reach its sink
 * with literal text or golden files. Each event gives one JSON object on a line of its own. The
 * fixture's tests collect the lines in a memory file, while the last test uses a packet socket to
 * see the separate writes. The counts, the duration and show_output come from a RunState or
 * ListingState that the test fills by hand in the driver's place, before the call that reads them.
 * on_run_finish also returns the verdict of the run.
 */
#include "harness/report/json_report_writer.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "report/capture_sink.hpp"

namespace harness {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using Kind = CaseOutcome::Kind;

constexpr const char* kSuitePath = "crates/brimvallow-dat/tests/attack_height_parity.cpp";

TestCaseDescriptor suite_case(std::string name, std::size_t line) {
    TestCaseDescriptor desc;
    // Computed before the move below, after which the length of name is unspecified. The 30
    // characters of "attack_height_matches_ace_enum" give end column 34.
    desc.end_col = 4 + name.size();
    desc.name = std::move(name);
    desc.source_path = kSuitePath;
    desc.start_line = line;
    desc.start_col = 4;
    desc.end_line = line;
    desc.kind = CaseKind::Integration;
    return desc;
}

// Source location and kind keep their defaults, which is enough for result and timeout lines, as
// these print neither.
TestCaseDescriptor named(std::string name) {
    TestCaseDescriptor desc;
    desc.name = std::move(name);
    return desc;
}

// A file that cannot be opened yields an empty string, so a missing golden file shows up as a
// mismatch in the comparison. Binary mode keeps the bytes as stored.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

// GoogleTest builds a new fixture for each test, so file, writer and state start fresh every time.
class JsonWriterTest : public ::testing::Test {
  protected:
    // Must be declared before writer: members are initialised in this order and the writer's sink
    // takes its descriptor from here. Destruction runs in reverse, so the descriptor is still open
    // while the writer is destroyed.
    CapturedFd out;
    JsonReportWriter writer{ReportSink::plain(out.fd())};
    RunState state;

    // Returns only what this one call wrote, by cutting the file's text at its earlier length.
    // That lets a test report many results to the same file and check each alone. The state is
    // passed on as it stands, so show_output must be set before the call.
    std::string result_line(const TestCaseDescriptor& desc, const CaseOutcome& outcome,
                            std::optional<std::chrono::nanoseconds> exec_time = std::nullopt,
                            std::string_view output = {}) {
        const std::size_t before = out.contents().size();
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns a string.
        EXPECT_TRUE(writer.on_case_result(desc, outcome, exec_time, output, state).ok());
        return out.contents().substr(before);
    }
};

TEST_F(JsonWriterTest, TwoCaseRunMatchesGolden) {
    const auto label = suite_case("attack_height_label_table_matches_ace", 52);
    const auto enumeration = suite_case("attack_height_matches_ace_enum", 40);
    ASSERT_TRUE(writer.on_run_start(2, std::nullopt).ok());
    ASSERT_TRUE(writer.on_case_start(label).ok());
    // Both cases are started before either finishes, and they finish in the opposite order, as can
    // happen when cases run side by side.
    ASSERT_TRUE(writer.on_case_start(enumeration).ok());
    ASSERT_TRUE(writer.on_case_result(enumeration, CaseOutcome::passed(), {}, {}, state).ok());
    // Raised only after the result has been reported, the same order in which drive_run counts:
    // the writer sees the state without the current case.
    state.passed = 1;
    ASSERT_TRUE(writer.on_case_result(label, CaseOutcome::passed(), {}, {}, state).ok());
    state.passed = 2;
    state.total = 2;
    // 1,530,000 ns is 0.00153 s, so the run's time has digits below a millisecond.
    state.run_duration = 1'530'000ns;
    const auto verdict = writer.on_run_finish(state);
    ASSERT_TRUE(verdict.ok());
    EXPECT_TRUE(verdict.value());
    EXPECT_EQ(out.contents(), read_file(HARNESS_TEST_DATA_DIR "/report/json_two_case_run.jsonl"));
}

TEST_F(JsonWriterTest, TwoCaseListingMatchesGolden) {
    ASSERT_TRUE(writer.on_discovery_start().ok());
    ASSERT_TRUE(
        writer.on_case_discovered(suite_case("attack_height_label_table_matches_ace", 52), "test")
            .ok());
    ASSERT_TRUE(
        writer.on_case_discovered(suite_case("attack_height_matches_ace_enum", 40), "test").ok());
    ListingState listing;
    listing.tests = 2;
    ASSERT_TRUE(writer.on_discovery_finish(listing).ok());
    EXPECT_EQ(out.contents(),
              read_file(HARNESS_TEST_DATA_DIR "/report/json_two_case_listing.jsonl"));
}

TEST_F(JsonWriterTest, DiscoveryStartIsTheFixedLine) {
    ASSERT_TRUE(writer.on_discovery_start().ok());
    EXPECT_EQ(out.contents(), "{ \"type\": \"suite\", \"event\": \"discovery\" }\n");
    // 41 characters and the final line feed.
    EXPECT_EQ(out.contents().size(), 42u);
}

TEST_F(JsonWriterTest, DiscoveredIgnoredBenchmarkWithMessage) {
    TestCaseDescriptor desc = named("slow\\one");
    desc.ignore = true;
    desc.ignore_message = "needs \"network\"";
    desc.source_path = "src/a b.cpp";
    desc.start_line = 7;
    desc.start_col = 1;
    desc.end_line = 9;
    desc.end_col = 12;
    ASSERT_TRUE(writer.on_case_discovered(desc, "benchmark").ok());
    // The line feed stands in an ordinary literal of its own, since a raw literal would hold a
    // backslash and an n instead. The backslash in the name and the quotes in the message arrive
    // escaped.
    EXPECT_EQ(out.contents(),
              R"({ "type": "benchmark", "event": "discovered", "name": "slow\\one", )"
              R"("ignore": true, "ignore_message": "needs \"network\"", "source_path": )"
              R"("src/a b.cpp", "start_line": 7, "start_col": 1, "end_line": 9, "end_col": 12 })"
              "\n");
}

// The total is tests plus benchmarks, 5 + 3 = 8; the 2 ignored cases are not added. The numbers
// come from the ListingState alone, as no case was announced to this writer beforehand.
TEST_F(JsonWriterTest, DiscoveryFinishComputesTotal) {
    ListingState listing;
    listing.tests = 5;
    listing.benchmarks = 3;
    listing.ignored = 2;
    ASSERT_TRUE(writer.on_discovery_finish(listing).ok());
    EXPECT_EQ(out.contents(),
              R"({ "type": "suite", "event": "completed", "tests": 5, "benchmarks": 3, )"
              R"("total": 8, "ignored": 2 })"
              "\n");
}

TEST_F(JsonWriterTest, RunStartWithShuffleSeed) {
    ASSERT_TRUE(writer.on_run_start(2, 42).ok());
    // The largest 64-bit unsigned value must come out digit for digit. A signed type would turn it
    // negative, and a double would round it to 18446744073709551616.
    ASSERT_TRUE(writer.on_run_start(0, 18446744073709551615u).ok());
    EXPECT_EQ(out.contents(),
              "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 2, "
              "\"shuffle_seed\": 42 }\n"
              "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 0, "
              "\"shuffle_seed\": 18446744073709551615 }\n");
}

TEST_F(JsonWriterTest, TimeoutLine) {
    ASSERT_TRUE(writer.on_case_timeout(named("long/running")).ok());
    EXPECT_EQ(out.contents(),
              "{ \"type\": \"test\", \"event\": \"timeout\", \"name\": \"long/running\" }\n");
}

// The label appears only in failure messages. The ignore message goes into the descriptor and
// show_output into the shared state; the other inputs are arguments of the result call.
struct ResultCase {
    const char* label;
    CaseOutcome outcome;
    std::optional<std::string> ignore_message;
    std::optional<std::chrono::nanoseconds> exec_time;
    std::string output;
    bool show_output;
    std::string expected;
};

TEST_F(JsonWriterTest, ResultLines) {
    const std::string head = R"({ "type": "test", "name": "c", "event": )";
    // Captured output is written if it is not empty and the case failed or show_output is set.
    // Optional fields keep a fixed order: exec_time, stdout, then message or reason. Seconds are
    // printed in plain decimals without trailing zeros: 41 us is 0.000041, 2 s is 2. A case over
    // its time limit counts as "failed" and is told apart by its reason.
    const ResultCase cases[] = {
        {"passed", CaseOutcome::passed(), {}, {}, "", false, head + R"("ok" })"},
        {"passed timed",
         CaseOutcome::passed(),
         {},
         41us,
         "",
         false,
         head + R"("ok", "exec_time": 0.000041 })"},
        {"passed output hidden",
         CaseOutcome::passed(),
         {},
         {},
         "noise\n",
         false,
         head + R"("ok" })"},
        {"passed output shown",
         CaseOutcome::passed(),
         {},
         {},
         "noise\n",
         true,
         head + R"("ok", "stdout": "noise\n" })"},
        {"failed no output", CaseOutcome::failed(), {}, {}, "", true, head + R"("failed" })"},
        {"failed output",
         CaseOutcome::failed(),
         {},
         {},
         "a\nb",
         false,
         head + R"("failed", "stdout": "a\nb" })"},
        {"failed del byte",
         CaseOutcome::failed(),
         {},
         {},
         "\x7F",
         false,
         head + R"("failed", "stdout": "\u007f" })"},
        {"failed invalid byte",
         CaseOutcome::failed(),
         {},
         {},
         "x\xFFy",
         false,
         head + "\"failed\", \"stdout\": \"x\xEF\xBF\xBDy\" }"},
        {"failed with message",
         CaseOutcome::failed_with_message("want \"a\"\n got b"),
         {},
         2s,
         "out",
         false,
         head + R"("failed", "exec_time": 2, "stdout": "out", "message": "want \"a\"\n got b" })"},
        {"time limit",
         CaseOutcome::time_limit_exceeded(),
         {},
         1'500'000'000ns,
         "late",
         false,
         head +
             R"("failed", "exec_time": 1.5, "stdout": "late", "reason": "time limit exceeded" })"},
        {"time limit no output",
         CaseOutcome::time_limit_exceeded(),
         {},
         {},
         "",
         false,
         head + R"("failed", "reason": "time limit exceeded" })"},
        {"ignored with message",
         CaseOutcome::ignored(),
         "slow",
         {},
         "",
         false,
         head + R"("ignored", "message": "slow" })"},
        {"ignored without message",
         CaseOutcome::ignored(),
         {},
         {},
         "",
         false,
         head + R"("ignored" })"},
    };
    for (const auto& c : cases) {
        TestCaseDescriptor desc = named("c");
        desc.ignore_message = c.ignore_message;
        // Set for each row, since the state lives on from one row to the next.
        state.show_output = c.show_output;
        EXPECT_EQ(result_line(desc, c.outcome, c.exec_time, c.output), c.expected + "\n")
            << c.label;
    }
}

TEST_F(JsonWriterTest, BenchLines) {
    // The deviation is the spread max - min, here 1500.25 - 1000 = 500.25. The sum, the 3 s of
    // execution time and the printed output do not appear in a bench line.
    BenchSummary summary;
    summary.median = 1234.5;
    summary.min = 1000;
    summary.max = 1500.25;
    summary.sum = 99999;
    EXPECT_EQ(result_line(named("b"), CaseOutcome::benchmarked(summary), 3s, "printed"),
              R"({ "type": "bench", "name": "b", "median": 1234.5, "deviation": 500.25 })"
              "\n");
    // The throughput field is written only once it has a value; the first line above was produced
    // without one and leaves it out.
    summary.mib_per_second = 812;
    EXPECT_EQ(result_line(named("b"), CaseOutcome::benchmarked(summary)),
              R"({ "type": "bench", "name": "b", "median": 1234.5, "deviation": 500.25, )"
              R"("mib_per_second": 812 })"
              "\n");
}

TEST_F(JsonWriterTest, RunFinishWithFailures) {
    state.passed = 3;
    state.failed = 1;
    state.ignored = 2;
    state.measured = 4;
    state.filtered_out = 5;
    state.run_duration = 2s;
    const auto verdict = writer.on_run_finish(state);
    ASSERT_TRUE(verdict.ok());
    // One failed case is enough for a false verdict and the "failed" event, whatever the other
    // counts are.
    EXPECT_FALSE(verdict.value());
    EXPECT_EQ(out.contents(),
              R"({ "type": "suite", "event": "failed", "passed": 3, "failed": 1, "ignored": 2, )"
              R"("measured": 4, "filtered_out": 5, "exec_time": 2 })"
              "\n");
}

// An untouched state also shows that a run without any cases counts as "ok": the verdict depends
// on failures, not on passes.
TEST_F(JsonWriterTest, RunFinishWithoutDurationHasNoExecTime) {
    const auto verdict = writer.on_run_finish(state);
    ASSERT_TRUE(verdict.ok());
    EXPECT_TRUE(verdict.value());
    EXPECT_EQ(out.contents(),
              R"({ "type": "suite", "event": "ok", "passed": 0, "failed": 0, "ignored": 0, )"
              R"("measured": 0, "filtered_out": 0 })"
              "\n");
}

// A name holding a quote, a backslash, a tab and 0x01 is escaped the same way
// in every line that names it; é and the slash stay.
TEST_F(JsonWriterTest, NameEscapedInEveryLine) {
    const auto desc = named("a\"b\\c\td\x01/\xC3\xA9");
    // Two literals joined into one: the raw part keeps the backslashes of the expected escapes,
    // while the bytes of é need an ordinary literal to be read as hex escapes.
    const std::string name = R"("a\"b\\c\td\u0001/)"
                             "\xC3\xA9\"";
    ASSERT_TRUE(writer.on_case_start(desc).ok());
    ASSERT_TRUE(writer.on_case_timeout(desc).ok());
    ASSERT_TRUE(writer.on_case_result(desc, CaseOutcome::passed(), {}, {}, state).ok());
    ASSERT_TRUE(writer.on_case_discovered(desc, "test").ok());
    const std::string text = out.contents();
    std::size_t lines = 0;
    // Each step moves just past the next line feed, and the loop ends when that is the end of the
    // text. This relies on the last line having its line feed too.
    for (std::size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
        const std::string line = text.substr(at, text.find('\n', at) - at);
        EXPECT_NE(line.find("\"name\": " + name), std::string::npos) << line;
        ++lines;
    }
    // One line for each of the four calls. Without this count, an event that wrote nothing would
    // go unnoticed, as the loop checks only lines that exist.
    EXPECT_EQ(lines, 4u);
}

// Invalid UTF-8 in any text value (not only the captured output) is replaced,
// so that every line stays valid JSON.
TEST_F(JsonWriterTest, InvalidUtf8InNamesAndMessagesIsReplaced) {
    // 0xC3 opens a two-byte sequence that the end of the name cuts off, and 0xFE never occurs in
    // UTF-8; each becomes one U+FFFD.
    TestCaseDescriptor desc = named("bad\xC3");
    desc.source_path = "p\xFE";
    ASSERT_TRUE(writer.on_case_discovered(desc, "test").ok());
    EXPECT_NE(out.contents().find("\"name\": \"bad\xEF\xBF\xBD\""), std::string::npos);
    EXPECT_NE(out.contents().find("\"source_path\": \"p\xEF\xBF\xBD\""), std::string::npos);
    // ED A0 80 would encode a surrogate, which UTF-8 forbids, so its three bytes become three
    // replacement characters.
    EXPECT_EQ(result_line(named("n"), CaseOutcome::failed_with_message("m\xED\xA0\x80")),
              "{ \"type\": \"test\", \"name\": \"n\", \"event\": \"failed\", \"message\": "
              "\"m\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\" }\n");
}

// Each event reaches the sink in exactly one write: on a packet socket every
// write is one packet.
TEST(JsonWriterWrites, OneWritePerLine) {
    CapturedWrites socket;
    {
        // The inner scope ends the writer's life before writes() closes the descriptor it writes
        // to.
        JsonReportWriter writer{ReportSink::plain(socket.fd())};
        RunState state;
        ASSERT_TRUE(writer.on_run_start(1, std::nullopt).ok());
        ASSERT_TRUE(writer
                        .on_case_result(named("x"), CaseOutcome::failed_with_message("m"), 1s,
                                        "lots\nof\noutput", state)
                        .ok());
        state.run_duration = 1s;
        ASSERT_TRUE(writer.on_run_finish(state).ok());
    }
    // Closing the writing end first is what lets the read loop finish: once the packets are used
    // up, recv returns 0 instead of waiting for more.
    const std::vector<std::string> packets = socket.writes();
    ASSERT_EQ(packets.size(), 3u);
    for (const auto& packet : packets) {
        // The first line feed is also the last byte, so the packet is one whole line. The line
        // feeds inside the captured output must therefore have been escaped.
        EXPECT_EQ(packet.find('\n'), packet.size() - 1) << packet;
        EXPECT_TRUE(packet.starts_with("{ \"type\": ")) << packet;
    }
}

}  // namespace
}  // namespace harness
