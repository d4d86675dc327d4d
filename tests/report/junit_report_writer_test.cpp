/*
 * Feeds runs to the JUnit writer and compares the exact bytes that reach a captured descriptor.
 * The fixture's run() plays a list of cases through start, result and finish while it keeps the
 * counts in a shared RunState, and document() builds the expected text around given testcase
 * elements. The writer puts out the declaration when the run starts and holds the results back
 * until the run finishes, so the counts in the state must be complete before on_run_finish.
 * Further tests cover listing, which is refused, and how the output is divided into single writes.
 */
#include "harness/report/junit_report_writer.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "report/capture_sink.hpp"

namespace harness {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kDeclaration = R"(<?xml version="1.0" encoding="UTF-8"?>)";

// Binary mode keeps the golden file's bytes as they are. A file that cannot be opened gives an
// empty string, so the comparison with real output fails instead of being skipped.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

// With the default kind the whole name ends up in the name attribute and the class is
// "integration", which keeps the expected elements simple.
TestCaseDescriptor case_named(std::string name, CaseKind kind = CaseKind::Integration) {
    TestCaseDescriptor desc;
    desc.name = std::move(name);
    desc.kind = kind;
    return desc;
}

// The whole document for the given counts and testcase elements.
std::string document(std::size_t failed, std::size_t total, std::size_t skipped,
                     const std::string& testcases) {
    // The testcase elements are inserted unchanged, so callers pass them already encoded.
    // document(1, 3, 1, ...) gives failures="1" tests="3" skipped="1".
    return std::string(kDeclaration) +
           "<testsuites><testsuite name=\"test\" package=\"test\" id=\"0\" errors=\"0\" "
           "failures=\"" +
           std::to_string(failed) + "\" tests=\"" + std::to_string(total) + "\" skipped=\"" +
           std::to_string(skipped) + "\" >" + testcases +
           "<system-out/><system-err/></testsuite></testsuites>\n";
}

// The descriptor is declared before the writer because the writer's sink is built from out.fd();
// in reverse order of destruction the writer also goes first.
class JunitWriterTest : public ::testing::Test {
  protected:
    CapturedFd out;
    JunitReportWriter writer{ReportSink::plain(out.fd())};
    RunState state;

    // Reports the cases as one run and returns the verdict.
    bool run(std::initializer_list<CompletedCase> cases) {
        EXPECT_TRUE(writer.on_run_start(cases.size(), std::nullopt).ok());
        for (const CompletedCase& c : cases) {
            EXPECT_TRUE(writer.on_case_start(c.descriptor).ok());
            EXPECT_TRUE(
                writer
                    .on_case_result(c.descriptor, c.outcome, c.exec_time, c.captured_output, state)
                    .ok());
            // The counts change after the result was reported, so the state passed with a case
            // does not include that case yet.
            if (c.outcome.is_failure())
                ++state.failed;
            if (c.outcome.kind == CaseOutcome::Kind::Ignored)
                ++state.ignored;
        }
        // The total and the duration have to be in place before on_run_finish, since the
        // attributes of the testsuite element are filled from this state.
        state.total = cases.size();
        state.run_duration = 1s;
        const auto verdict = writer.on_run_finish(state);
        EXPECT_TRUE(verdict.ok());
        // value() is read only once ok() holds. A finish that failed returns false here and has
        // already been recorded by the expectation above.
        return verdict.ok() && verdict.value();
    }
};

TEST_F(JunitWriterTest, TwoCaseRunMatchesGolden) {
    EXPECT_TRUE(run(
        {{0, case_named("attack_height_label_table_matches_ace"), CaseOutcome::passed(), {}, {}},
         {1, case_named("attack_height_matches_ace_enum"), CaseOutcome::passed(), {}, {}}}));
    EXPECT_EQ(out.contents(), read_file(HARNESS_TEST_DATA_DIR "/report/junit_two_case_run.xml"));
}

// With no cases nothing has failed, so the verdict is still true and the document is still
// written.
TEST_F(JunitWriterTest, ZeroCaseRunMatchesGolden) {
    EXPECT_TRUE(run({}));
    EXPECT_EQ(out.contents(), read_file(HARNESS_TEST_DATA_DIR "/report/junit_zero_cases.xml"));
}

// Even a timeout warning and a failure with output leave no trace before on_run_finish, and the
// shuffle seed 99 does not show up either.
TEST_F(JunitWriterTest, DeclarationAloneUntilTheRunFinishes) {
    ASSERT_TRUE(writer.on_run_start(1, 99).ok());
    const auto desc = case_named("c");
    ASSERT_TRUE(writer.on_case_start(desc).ok());
    ASSERT_TRUE(writer.on_case_timeout(desc).ok());
    ASSERT_TRUE(writer.on_case_result(desc, CaseOutcome::failed(), 1s, "out", state).ok());
    EXPECT_EQ(out.contents(), kDeclaration);
}

// One row per outcome and setting. `expected` holds just the testcase element, and is empty where
// the outcome produces none; document() adds the rest.
struct EntryCase {
    const char* label;
    CaseOutcome outcome;
    std::optional<std::chrono::nanoseconds> exec_time;
    std::string output;
    bool show_output;
    std::string expected;
};

TEST_F(JunitWriterTest, TestcaseElementPerOutcome) {
    // Ends inside the time attribute, so every row that uses it goes on with the time value and
    // the closing quote.
    const std::string open = R"(<testcase classname="integration" name="c" time=")";
    // The form of "printed\n": the line feed closes the section, is written as &#xA; outside it,
    // and a new section opens that stays empty because nothing follows.
    const std::string cdata_out = "<system-out><![CDATA[printed]]>&#xA;<![CDATA[]]></system-out>";
    // Only the sum is set, so the expected time="1234.5" shows that a benchmark's time comes from
    // the sum. For the other outcomes it is the execution time in seconds, without an exponent:
    // 1500ns gives 0.0000015, and a missing time gives 0.
    BenchSummary bench;
    bench.sum = 1234.5;
    const EntryCase cases[] = {
        {"passed", CaseOutcome::passed(), {}, "", false, open + R"(0"/>)"},
        {"passed timed", CaseOutcome::passed(), 250ms, "", false, open + R"(0.25"/>)"},
        {"passed output hidden", CaseOutcome::passed(), {}, "printed\n", false, open + R"(0"/>)"},
        {"passed output shown", CaseOutcome::passed(), 1500ns, "printed\n", true,
         open + R"(0.0000015">)" + cdata_out + "</testcase>"},
        {"passed no output shown", CaseOutcome::passed(), {}, "", true, open + R"(0"/>)"},
        {"failed",
         CaseOutcome::failed(),
         {},
         "",
         false,
         open + R"(0"><failure type="assert"/></testcase>)"},
        {"failed output", CaseOutcome::failed(), 2s, "printed\n", false,
         open + R"(2"><failure type="assert"/>)" + cdata_out + "</testcase>"},
        {"failed output shown",
         CaseOutcome::failed(),
         {},
         "printed\n",
         true,
         open + R"(0"><failure type="assert"/>)" + cdata_out + "</testcase>"},
        {"failed with message",
         CaseOutcome::failed_with_message(
             "panic did not contain expected string\n      panic message: \"bang\"\n "
             "expected substring: \"boom\""),
         {},
         "",
         false,
         open + R"(0"><failure message="panic did not contain expected string&#xA;      )"
                R"(panic message: &quot;bang&quot;&#xA; expected substring: &quot;boom&quot;" )"
                R"(type="assert"/></testcase>)"},
        {"failed with message and output",
         CaseOutcome::failed_with_message("m"),
         {},
         "printed\n",
         false,
         open + R"(0"><failure message="m" type="assert"/>)" + cdata_out + "</testcase>"},
        {"time limit", CaseOutcome::time_limit_exceeded(), 3s, "printed\n", true,
         open + R"(3"><failure type="timeout"/></testcase>)"},
        {"ignored", CaseOutcome::ignored(), {}, "", true, ""},
        {"benchmarked",
         CaseOutcome::benchmarked(bench),
         {},
         "printed",
         true,
         R"(<testcase classname="benchmark::integration" name="c" time="1234.5" />)"},
    };
    // Every row has its own descriptor and writer, so its output is one complete document
    // beginning with the declaration.
    for (const auto& c : cases) {
        CapturedFd fresh;
        JunitReportWriter one{ReportSink::plain(fresh.fd())};
        RunState run_state;
        run_state.show_output = c.show_output;
        run_state.total = 1;
        run_state.failed = c.outcome.is_failure() ? 1 : 0;
        // An ignored case adds no element but still counts: the total stays 1 and skipped becomes
        // 1.
        run_state.ignored = c.outcome.kind == CaseOutcome::Kind::Ignored ? 1 : 0;
        ASSERT_TRUE(one.on_run_start(1, std::nullopt).ok());
        ASSERT_TRUE(
            one.on_case_result(case_named("c"), c.outcome, c.exec_time, c.output, run_state).ok());
        const auto verdict = one.on_run_finish(run_state);
        ASSERT_TRUE(verdict.ok()) << c.label;
        EXPECT_EQ(verdict.value(), run_state.failed == 0) << c.label;
        EXPECT_EQ(fresh.contents(), document(run_state.failed, 1, run_state.ignored, c.expected))
            << c.label;
    }
}

// The ignored "b" appears in the counts alone, so tests="3" stands over two elements. "z" finished
// before "a" and stays in front of it, which sorting by name would reverse.
TEST_F(JunitWriterTest, CountsComeFromTheRunStateAndEntriesKeepFinishingOrder) {
    const bool verdict =
        run({{0, case_named("b"), CaseOutcome::ignored(), {}, {}},
             {1, case_named("tests::z", CaseKind::Unit), CaseOutcome::failed(), {}, {}},
             {2, case_named("a"), CaseOutcome::passed(), {}, {}}});
    EXPECT_FALSE(verdict);
    EXPECT_EQ(out.contents(), document(1, 3, 1,
                                       R"(<testcase classname="tests" name="z" time="0">)"
                                       R"(<failure type="assert"/></testcase>)"
                                       R"(<testcase classname="integration" name="a" time="0"/>)"));
}

// Names and messages cannot break out of their attribute values.
TEST_F(JunitWriterTest, AttributeValuesAreEncoded) {
    // A unit name is split at its last "::", here into q"<&> and n" plus a line feed. The ">" may
    // stay as it is in an attribute, while the control character 0x01 has no XML form and becomes
    // U+FFFD.
    EXPECT_FALSE(run({{0,
                       case_named("q\"<&>::n\"\n", CaseKind::Unit),
                       CaseOutcome::failed_with_message("a\tb\r\nc\x01"),
                       {},
                       {}}}));
    EXPECT_EQ(out.contents(),
              document(1, 1, 0,
                       R"(<testcase classname="q&quot;&lt;&amp;>" name="n&quot;&#xA;" time="0">)"
                       "<failure message=\"a&#x9;b&#xD;&#xA;c\xEF\xBF\xBD\" type=\"assert\"/>"
                       "</testcase>"));
}

TEST_F(JunitWriterTest, EntriesAreEmptiedWhenTheBodyIsWritten) {
    EXPECT_TRUE(run({{0, case_named("a"), CaseOutcome::passed(), {}, {}}}));
    // The length after the first document marks where the second one begins in the same captured
    // output.
    const std::size_t first = out.contents().size();
    state.total = 0;
    ASSERT_TRUE(writer.on_run_finish(state).ok());
    // The second finish had no run start before it, so its text is a document without the
    // declaration. The case from the first run must not appear again.
    EXPECT_EQ(out.contents().substr(first), document(0, 0, 0, "").substr(kDeclaration.size()));
}

// All three listing operations return the same error, and the last check shows that they fail
// before anything is written.
TEST_F(JunitWriterTest, ListingIsNotSupported) {
    const IoError expected = IoError::custom(IoErrorKind::NotFound, "not yet implemented!");
    const auto start = writer.on_discovery_start();
    const auto discovered = writer.on_case_discovered(case_named("a"), "test");
    const auto finish = writer.on_discovery_finish(ListingState{});
    ASSERT_FALSE(start.ok());
    ASSERT_FALSE(discovered.ok());
    ASSERT_FALSE(finish.ok());
    EXPECT_EQ(start.error(), expected);
    EXPECT_EQ(discovered.error(), expected);
    EXPECT_EQ(finish.error(), expected);
    EXPECT_EQ(out.contents(), "");
}

// Every piece is its own write, and only the last one holds a line feed: on a
// packet socket each write arrives as one packet.
TEST(JunitWriterWrites, PiecesAreSeparateWrites) {
    // Records writes one by one, which a plain capture of the bytes could not tell apart.
    CapturedWrites socket;
    {
        // The inner block ends the writer's life before the packets are read, so the list covers
        // everything it wrote.
        JunitReportWriter writer{ReportSink::plain(socket.fd())};
        RunState state;
        state.total = 2;
        state.failed = 1;
        ASSERT_TRUE(writer.on_run_start(2, std::nullopt).ok());
        ASSERT_TRUE(
            writer.on_case_result(case_named("p"), CaseOutcome::passed(), {}, {}, state).ok());
        // The output "x\ny" becomes two CDATA sections, yet both arrive in one packet together
        // with the encoded line feed between them.
        ASSERT_TRUE(
            writer.on_case_result(case_named("f"), CaseOutcome::failed(), {}, "x\ny", state).ok());
        ASSERT_TRUE(writer.on_run_finish(state).ok());
    }
    const std::vector<std::string> packets = socket.writes();
    const std::vector<std::string> expected = {
        std::string(kDeclaration),
        "<testsuites>",
        R"(<testsuite name="test" package="test" id="0" errors="0" failures="1" tests="2" )"
        R"(skipped="0" >)",
        R"(<testcase classname="integration" name="p" time="0"/>)",
        R"(<testcase classname="integration" name="f" time="0">)",
        R"(<failure type="assert"/>)",
        "<system-out>",
        "<![CDATA[x]]>&#xA;<![CDATA[y]]>",
        "</system-out>",
        "</testcase>",
        "<system-out/>",
        "<system-err/>",
        "</testsuite>",
        "</testsuites>",
        "\n",
    };
    EXPECT_EQ(packets, expected);
    EXPECT_EQ(packets.front().size(), 38u);
}

}  // namespace
}  // namespace harness
