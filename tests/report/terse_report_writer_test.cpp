/*
 * Feeds run events to a TerseReportWriter and compares the exact bytes that reach a captured
 * descriptor. Whole runs go through drive_run, which takes finished cases and answers whether the
 * run passed; tests of single events call the on_ methods directly, with on_run_start first where
 * counts follow, because the total comes from there. The fixture serves tests with one scenario,
 * while table tests build a new capture and writer for each row so that no text or row count
 * carries over. The I/O error test uses a broken pipe instead and looks at the returned results.
 */
#include "harness/report/terse_report_writer.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "report/capture_sink.hpp"
#include "report/console_report_support.hpp"

namespace harness {
namespace {

using namespace console_test;

// `count` passing cases named p0, p1, ...
std::vector<FinishedCase> passes(std::size_t count, std::size_t first = 0) {
    std::vector<FinishedCase> cases;
    // `first` shifts the numbering: passes(87, 2) gives p2 to p88, so it can follow passes(2)
    // without repeating a name.
    for (std::size_t i = 0; i < count; ++i)
        cases.push_back(passed("p" + std::to_string(first + i)));
    return cases;
}

// Joins the parts in the order given, which becomes the order in which the writer sees the cases.
// An empty part adds nothing.
std::vector<FinishedCase> concat(std::vector<std::vector<FinishedCase>> parts) {
    std::vector<FinishedCase> all;
    for (auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

class TerseReportWriterTest : public ::testing::Test {
  protected:
    // Builds the writer on the fixture's capture and returns a reference into writer_. A second
    // call in the same test destroys the first writer, so references from earlier calls would
    // dangle. The defaults give uncoloured, unpadded output in multithreaded mode.
    TerseReportWriter& writer(bool use_colour = false, bool terminal = false,
                              bool multithreaded = true, std::size_t name_width = 0) {
        // Both sinks write to the same capture. The terminal sink also carries a terminal
        // description, without which use_colour has no effect on the output.
        ReportSink sink = terminal ? ReportSink::terminal(colour_terminal(), out_.fd())
                                   : ReportSink::plain(out_.fd());
        writer_.emplace(std::move(sink), ConsoleLayout{.use_colour = use_colour,
                                                       .name_width = name_width,
                                                       .multithreaded = multithreaded,
                                                       .timing = std::nullopt});
        return *writer_;
    }
    std::string text() const { return out_.contents(); }

    // Declared before writer_ because members are destroyed in reverse order: the capture must
    // outlast the writer that was given its descriptor.
    CapturedFd out_;
    // Empty until writer() fills it, since the sink and layout are chosen by each test and not by
    // the fixture's constructor.
    std::optional<TerseReportWriter> writer_;
};

// The two dots get no count: the row is not full and no failure follows, so the newline that opens
// the summary ends it.
TEST_F(TerseReportWriterTest, BothSuiteCasesPass) {
    EXPECT_TRUE(drive_run(writer(), {passed(kLabelTableCase), passed(kEnumCase)}));
    EXPECT_EQ(text(), "\nrunning 2 tests\n.." + summary_line(true, 2, 0));
}

TEST_F(TerseReportWriterTest, PassThenFailure) {
    EXPECT_FALSE(drive_run(writer(), {passed("x"), failed("y")}));
    EXPECT_EQ(text(), golden("terse_pass_then_failure.golden"));
}

// A row closes at 87 results, so 200 passes split into 87, 87 and 26. The last 26 dots stay
// without a count.
TEST_F(TerseReportWriterTest, TwoHundredPassesMakeTwoClosedRowsAndAnOpenOne) {
    EXPECT_TRUE(drive_run(writer(), passes(200)));
    EXPECT_EQ(text(), golden("terse_two_hundred_passes.golden"));
}

// The writer keeps one running count of results. A full row, or a failure that finds dots before
// it, ends the row with that count and the announced total; a failure then takes a line of its
// own.
TEST_F(TerseReportWriterTest, Rows) {
    const std::string dots87(87, '.');
    struct Row {
        const char* what;
        std::vector<FinishedCase> cases;
        // The total announced in the header, separate from the number of cases so that a run can
        // stop partway: 87 cases out of 100 must print 87/100.
        std::size_t total;
        std::string expected_rows;  // between the header and the sections
    };
    // Where later counts include the failure, two dots close at 2/100, the failure is result 3 and
    // prints no count of its own, and 87 more dots end at 2 + 1 + 87 = 90. A failure with no open
    // row before it, whether at the start, after a full row or after another failure, must not
    // produce a stray count.
    const Row rows[] = {
        {"87 of 100 close the row", passes(87), 100, dots87 + " 87/100\n"},
        {"the 88th starts a new row", passes(88), 100, dots87 + " 87/100\n."},
        {"failure first: no count before it", {failed("f")}, 10, "f --- FAILED\n"},
        {"failure after two dots closes the row", concat({passes(2), {failed("f")}, passes(1, 2)}),
         10, ".. 2/10\nf --- FAILED\n."},
        {"later counts include the failure", concat({passes(2), {failed("f")}, passes(87, 2)}), 100,
         ".. 2/100\nf --- FAILED\n" + dots87 + " 90/100\n"},
        {"failure right after a closed row", concat({passes(87), {failed("f")}}), 100,
         dots87 + " 87/100\nf --- FAILED\n"},
        {"consecutive failures",
         {failed("f"), over_time_limit("g"), failed("h")},
         3,
         "f --- FAILED\ng --- FAILED\nh --- FAILED\n"},
        {"ignored prints i without its message",
         {passed("p"), {ignored_case("i", "slow"), CaseOutcome::ignored(), {}, {}}},
         2,
         ".i"},
        {"a failure with a message shows only the word",
         {{named("m"), CaseOutcome::failed_with_message("why"), {}, {}}},
         1,
         "m --- FAILED\n"},
    };
    for (const Row& row : rows) {
        CapturedFd out;
        TerseReportWriter terse(ReportSink::plain(out.fd()), ConsoleLayout{.use_colour = false,
                                                                           .name_width = 0,
                                                                           .multithreaded = true,
                                                                           .timing = std::nullopt});
        // The answer is ignored because the table mixes passing and failing runs.
        drive_run(terse, row.cases, run_of(row.total));
        const std::string header =
            "\nrunning " + std::to_string(row.total) + (row.total == 1 ? " test\n" : " tests\n");
        const std::string contents = out.contents();
        // Stops before the index below can pass the end. At exactly this length the index reads
        // the terminating null of the const string, so the newline check fails without leaving the
        // buffer.
        ASSERT_GE(contents.size(), header.size() + row.expected_rows.size()) << row.what;
        // Only the prefix is compared; the sections and summary after it depend on the outcomes
        // and have their own tests.
        EXPECT_EQ(contents.substr(0, header.size() + row.expected_rows.size()),
                  header + row.expected_rows)
            << row.what;
        // Nothing else before the sections or summary, which start a line.
        EXPECT_EQ(contents[header.size() + row.expected_rows.size()], '\n') << row.what;
    }
}

// A case over its time limit counts as failed in the header rows and the summary, but neither its
// output nor its name enters the failures section. With no other failure, both headings are
// printed with nothing under them.
TEST_F(TerseReportWriterTest, TimeLimitOnlyFailuresPrintAnEmptyFailuresSection) {
    EXPECT_FALSE(drive_run(writer(), {over_time_limit("t", "tick\n"), passed("p")}));
    EXPECT_EQ(text(), "\nrunning 2 tests\nt --- FAILED\n.\nfailures:\n\nfailures:\n" +
                          summary_line(false, 1, 1));
}

// Names are sorted by byte value, so B_case (0x42) comes before a_case (0x61) although it finished
// later. B_case has no output and gets no stdout block, and T_case is counted among the 3 failures
// without being listed.
TEST_F(TerseReportWriterTest, FailuresSectionShowsOutputAndSortedNames) {
    EXPECT_FALSE(drive_run(writer(), {failed("a_case", "A\n"), failed("B_case"),
                                      over_time_limit("T_case", "never shown")}));
    EXPECT_EQ(text(),
              "\nrunning 3 tests\na_case --- FAILED\nB_case --- FAILED\nT_case --- FAILED\n"
              "\nfailures:\n\n---- a_case stdout ----\nA\n\n\nfailures:\n    B_case\n    a_case\n" +
                  summary_line(false, 0, 3));
}

// Neither case has captured output, so the first successes heading is empty and only the second
// one lists names. The newline before the first heading ends the open row of dots.
TEST_F(TerseReportWriterTest, ShowOutputPrintsTheSuccessesSection) {
    EXPECT_TRUE(drive_run(writer(), {passed("p"), passed("q")}, show_output_run()));
    EXPECT_EQ(text(), "\nrunning 2 tests\n..\nsuccesses:\n\nsuccesses:\n    p\n    q\n" +
                          summary_line(true, 2, 0));
}

// The note appears only when the run consists of a single case, that case is ignored and it has a
// message. The table drops one of these conditions at a time.
TEST_F(TerseReportWriterTest, SingleIgnoredNote) {
    struct Row {
        const char* what;
        std::vector<FinishedCase> cases;
        std::string after_summary;
    };
    const FinishedCase with_message{ignored_case("x", "slow"), CaseOutcome::ignored(), {}, {}};
    const FinishedCase without_message{
        ignored_case("x", std::nullopt), CaseOutcome::ignored(), {}, {}};
    const Row rows[] = {
        {"one case, ignored with a message", {with_message}, "test: x, ignore_message: slow\n\n"},
        {"one case, ignored without a message", {without_message}, ""},
        {"two cases", {with_message, passed("p")}, ""},
    };
    for (const Row& row : rows) {
        CapturedFd out;
        TerseReportWriter terse(ReportSink::plain(out.fd()), ConsoleLayout{.use_colour = false,
                                                                           .name_width = 0,
                                                                           .multithreaded = true,
                                                                           .timing = std::nullopt});
        EXPECT_TRUE(drive_run(terse, row.cases));
        const std::string contents = out.contents();
        // Marks the end of the summary, so that what remains is exactly the note, or nothing.
        const std::string summary_end = "finished in 0.00s\n\n";
        const auto at = contents.find(summary_end);
        // Needed before the addition below: npos plus the 19 characters of the marker would wrap
        // around to 18 and compare unrelated text.
        ASSERT_NE(at, std::string::npos) << row.what;
        EXPECT_EQ(contents.substr(at + summary_end.size()), row.after_summary) << row.what;
    }
}

TEST_F(TerseReportWriterTest, ListingPrintsOnlyTheCaseLines) {
    TerseReportWriter& terse = writer();
    ListingState state;
    ASSERT_TRUE(terse.on_discovery_start().ok());
    for (const char* name : {kLabelTableCase, kEnumCase}) {
        ASSERT_TRUE(terse.on_case_discovered(named(name), "test").ok());
        // The caller keeps the tally, not the writer. It is handed to on_discovery_finish, which
        // prints no total from it in this format.
        ++state.tests;
    }
    ASSERT_TRUE(terse.on_discovery_finish(state).ok());
    EXPECT_EQ(
        text(),
        "attack_height_label_table_matches_ace: test\nattack_height_matches_ace_enum: test\n");
}

// The label needs both pad_right and single-threaded mode. With a width of 4, b gets three spaces
// of padding and then the separator's own space, and the line stays open for the result to follow.
TEST_F(TerseReportWriterTest, CaseStartLabelsOnlyMarkedNamesWhenSingleThreaded) {
    TestCaseDescriptor marked = named("b");
    marked.pad_right = true;
    struct Row {
        TestCaseDescriptor desc;
        bool multithreaded;
        const char* expected;
    };
    const Row rows[] = {
        {marked, false, "test b    ... "},
        {marked, true, ""},
        {named("x"), false, ""},
        {named("x"), true, ""},
    };
    for (const Row& row : rows) {
        CapturedFd out;
        TerseReportWriter terse(ReportSink::plain(out.fd()),
                                ConsoleLayout{.use_colour = false,
                                              .name_width = 4,
                                              .multithreaded = row.multithreaded,
                                              .timing = std::nullopt});
        ASSERT_TRUE(terse.on_case_start(row.desc).ok());
        EXPECT_EQ(out.contents(), row.expected);
    }
}

// With one thread the label is written by on_case_start and the result completes the line; with
// several threads on_case_start is silent and on_case_result writes the label too. Both ways must
// give the same bytes.
TEST_F(TerseReportWriterTest, BenchmarkLineLeavesTheRowCountsAlone) {
    TestCaseDescriptor bench = named("b");
    bench.pad_right = true;
    BenchSummary summary;
    summary.median = 500;
    // Built with the shared formatter, so this test fixes where the line goes and not how the
    // figures look.
    const std::string bench_line = "bench: " + format_bench_summary(summary) + "\n";
    for (const bool multithreaded : {true, false}) {
        CapturedFd out;
        TerseReportWriter terse(ReportSink::plain(out.fd()),
                                ConsoleLayout{.use_colour = false,
                                              .name_width = 3,
                                              .multithreaded = multithreaded,
                                              .timing = std::nullopt});
        ASSERT_TRUE(terse.on_run_start(3, {}).ok());
        ASSERT_TRUE(terse.on_case_result(named("p"), CaseOutcome::passed(), {}, {}, {}).ok());
        ASSERT_TRUE(terse.on_case_start(bench).ok());
        ASSERT_TRUE(
            terse.on_case_result(bench, CaseOutcome::benchmarked(summary), {}, {}, {}).ok());
        // The failure closes the row of one dot: the benchmark was not counted.
        ASSERT_TRUE(terse.on_case_result(named("f"), CaseOutcome::failed(), {}, {}, {}).ok());
        // The benchmark line follows the dot directly, with no newline between them, and the count
        // for that dot comes only after it, at the start of the next line.
        EXPECT_EQ(out.contents(),
                  "\nrunning 3 tests\n.test b   ... " + bench_line + " 1/3\nf --- FAILED\n")
            << "multithreaded=" << multithreaded;
    }
}

TEST_F(TerseReportWriterTest, TimeoutWarning) {
    TerseReportWriter& terse = writer();
    ASSERT_TRUE(terse.on_case_timeout(named("x")).ok());
    EXPECT_EQ(text(), "test x has been running for over 60 seconds\n");
}

// Both cases carry 3s and some output, yet neither shows in the result lines. The run is never
// finished here, so no section or summary follows; the seed 7 appears only in the header.
TEST_F(TerseReportWriterTest, ExecutionTimesAreNeverPrinted) {
    TerseReportWriter& terse = writer();
    ASSERT_TRUE(terse.on_run_start(2, 7).ok());
    ASSERT_TRUE(terse.on_case_result(named("p"), CaseOutcome::passed(), 3s, "out", {}).ok());
    ASSERT_TRUE(terse.on_case_result(named("f"), CaseOutcome::failed(), 3s, "out", {}).ok());
    EXPECT_EQ(text(), "\nrunning 2 tests (shuffle seed: 7)\n. 1/2\nf --- FAILED\n");
}

// ---- colours ----

TEST_F(TerseReportWriterTest, ColourEnclosesEachResultCharacterAndWord) {
    TerseReportWriter& terse = writer(/*use_colour=*/true, /*terminal=*/true);
    ASSERT_TRUE(terse.on_run_start(3, {}).ok());
    ASSERT_TRUE(terse.on_case_result(named("p"), CaseOutcome::passed(), {}, {}, {}).ok());
    ASSERT_TRUE(
        terse.on_case_result(ignored_case("i", "m"), CaseOutcome::ignored(), {}, {}, {}).ok());
    ASSERT_TRUE(
        terse.on_case_result(named("f"), CaseOutcome::time_limit_exceeded(), {}, {}, {}).ok());
    // The ignored case counts towards 2/3, and a case over its time limit gets the same word and
    // colour as a failure.
    EXPECT_EQ(text(), "\nrunning 3 tests\n" + in_colour(2, ".") + in_colour(3, "i") +
                          " 2/3\nf --- " + in_colour(1, "FAILED") + "\n");
}

// Colour needs both the layout setting and a terminal sink. The three other combinations must give
// identical plain text.
TEST_F(TerseReportWriterTest, NoColourSequencesWithoutColourOrWithoutTerminal) {
    struct Row {
        bool use_colour;
        bool terminal;
    };
    for (const Row row : {Row{false, false}, Row{true, false}, Row{false, true}}) {
        CapturedFd out;
        TerseReportWriter terse(row.terminal ? ReportSink::terminal(colour_terminal(), out.fd())
                                             : ReportSink::plain(out.fd()),
                                ConsoleLayout{.use_colour = row.use_colour,
                                              .name_width = 0,
                                              .multithreaded = true,
                                              .timing = std::nullopt});
        drive_run(terse, {passed("p"),
                          {ignored_case("i", {}), CaseOutcome::ignored(), {}, {}},
                          failed("f", "out")});
        // The output has no final newline, and one is added before the blank line. In the section
        // test above, where the output ends in a newline, the same addition leaves one more blank
        // line.
        EXPECT_EQ(out.contents(),
                  "\nrunning 3 tests\n.i 2/3\nf --- FAILED\n"
                  "\nfailures:\n\n---- f stdout ----\nout\n\nfailures:\n    f\n" +
                      summary_line(false, 1, 1, 1));
    }
}

// ---- I/O errors ----

TEST_F(TerseReportWriterTest, EveryOperationReturnsTheWriteError) {
    ClosedPipe pipe;
    TerseReportWriter terse(
        ReportSink::plain(pipe.fd()),
        ConsoleLayout{
            .use_colour = false, .name_width = 0, .multithreaded = true, .timing = std::nullopt});
    // An ASSERT in a lambda returns from the lambda only, so the remaining operations are still
    // checked after one of them fails.
    const auto expect_broken_pipe = [](const auto& result) {
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, IoErrorKind::BrokenPipe);
    };
    // The same writer is used throughout: an earlier failure must neither silence a later call nor
    // turn it into a success.
    expect_broken_pipe(terse.on_run_start(1, {}));
    expect_broken_pipe(terse.on_case_result(named("p"), CaseOutcome::passed(), {}, {}, {}));
    expect_broken_pipe(terse.on_case_result(named("f"), CaseOutcome::failed(), {}, {}, {}));
    expect_broken_pipe(terse.on_case_discovered(named("p"), "test"));
    RunState state;
    state.failed = 1;
    expect_broken_pipe(terse.on_run_finish(state));
    // This call succeeds on the broken pipe because it has nothing to write.
    EXPECT_TRUE(terse.on_discovery_finish(ListingState{}).ok());
}

}  // namespace
}  // namespace harness
