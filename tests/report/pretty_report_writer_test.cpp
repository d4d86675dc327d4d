/*
 * Drives the callbacks of PrettyReportWriter and compares the exact bytes they send to a captured
 * file descriptor with literals or golden files. Tests of a whole run go through drive_run, while
 * the others call single callbacks with a hand-filled RunState or ListingState, which works
 * because the writer takes its totals from those arguments. Captured output accumulates, so the
 * table-driven tests build a new capture and writer per row. The later tests repeat the lines on a
 * colour terminal sink, then make the writes or the colour expansion fail.
 */
#include "harness/report/pretty_report_writer.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "report/capture_sink.hpp"
#include "report/console_report_support.hpp"

namespace harness {
namespace {

using namespace console_test;

// Holds one capture and the writer that prints into it. Tests that need timing options, or a new
// capture per row, build their own pair instead, since writer() has no parameter for timing and
// the capture here is not reset.
class PrettyReportWriterTest : public ::testing::Test {
  protected:
    // Builds a new writer in writer_ and destroys the previous one, so a test that makes several
    // callbacks on the same writer must keep the returned reference and not call this again. The
    // capture is kept, so output of an earlier writer would still be in text().
    PrettyReportWriter& writer(bool use_colour = false, bool terminal = false,
                               bool multithreaded = true, std::size_t name_width = 0) {
        // The kind of sink and use_colour are set apart because colour needs both: a terminal sink
        // with use_colour off, or a plain sink with it on, prints no colour sequences.
        ReportSink sink = terminal ? ReportSink::terminal(colour_terminal(), out_.fd())
                                   : ReportSink::plain(out_.fd());
        writer_.emplace(std::move(sink), ConsoleLayout{.use_colour = use_colour,
                                                       .name_width = name_width,
                                                       .multithreaded = multithreaded,
                                                       .timing = std::nullopt});
        return *writer_;
    }
    // Gives the whole output so far and does not consume it: after "test long ... " was read once,
    // a second call returns "test long ... ok\n".
    std::string text() const { return out_.contents(); }

    CapturedFd out_;
    // Declared after out_ so that it is destroyed first, while the capture whose descriptor its
    // sink was given still exists.
    std::optional<PrettyReportWriter> writer_;
};

TEST_F(PrettyReportWriterTest, DefaultRunOfTheSuiteIsTheSameWithAndWithoutWorkerThreads) {
    // The two modes write a case line at different moments: with worker threads the whole line
    // comes with the result, without them the label comes at the start and the outcome later.
    // Comparing both with one golden file shows that the bytes still add up to the same text.
    for (const bool multithreaded : {true, false}) {
        CapturedFd out;
        PrettyReportWriter pretty(ReportSink::plain(out.fd()),
                                  ConsoleLayout{.use_colour = false,
                                                .name_width = 0,
                                                .multithreaded = multithreaded,
                                                .timing = {}});
        EXPECT_TRUE(drive_run(pretty, {passed(kLabelTableCase), passed(kEnumCase)}));
        EXPECT_EQ(out.contents(), golden("pretty_default_run.golden"))
            << "multithreaded=" << multithreaded;
    }
}

TEST_F(PrettyReportWriterTest, FailingCaseWithCapturedOutputGetsAFailuresSection) {
    // drive_run hands back the verdict of the run, so one failed case among the two makes it
    // false.
    EXPECT_FALSE(drive_run(writer(), {failed("x", "boom\n"), passed("y")}));
    EXPECT_EQ(text(), golden("pretty_failure_with_output.golden"));
}

TEST_F(PrettyReportWriterTest, TimeLimitFailuresOnlyGetTheirOwnSection) {
    // The names arrive out of order and only slow_b has output, so the golden file fixes both the
    // order of the names and the treatment of a case without output.
    EXPECT_FALSE(drive_run(
        writer(), {over_time_limit("slow_b", "tick"), over_time_limit("slow_a"), passed("quick")}));
    EXPECT_EQ(text(), golden("pretty_time_limit_only.golden"));
}

TEST_F(PrettyReportWriterTest, BothFailureSectionsAppearInOrder) {
    // The time limit case finishes first, yet its section comes second: the order of the sections
    // is fixed, not taken from the run. Each heading appears twice, once for the output blocks,
    // empty here, and once for the list of names. Both kinds of failure count towards the 2 in the
    // summary.
    EXPECT_FALSE(drive_run(writer(), {over_time_limit("t"), failed("f")}));
    EXPECT_EQ(text(),
              "\nrunning 2 tests\n"
              "test t ... FAILED (time limit exceeded)\n"
              "test f ... FAILED\n"
              "\nfailures:\n\nfailures:\n    f\n"
              "\nfailures (time limit exceeded):\n\nfailures (time limit exceeded):\n    t\n" +
                  summary_line(false, 0, 2));
}

TEST_F(PrettyReportWriterTest, ShowOutputWithoutPassedCasesPrintsAnEmptySuccessesSection) {
    // An empty run passes. Asking for output prints the successes section even when it is empty,
    // while the failures section is left out when nothing failed.
    EXPECT_TRUE(drive_run(writer(), {}, show_output_run()));
    EXPECT_EQ(text(), "\nrunning 0 tests\n\nsuccesses:\n\nsuccesses:\n" + summary_line(true, 0, 0));
}

TEST_F(PrettyReportWriterTest, ShowOutputListsPassedCasesBeforeFailures) {
    // The output "bad" has no newline of its own. The writer adds exactly one after the captured
    // text, so "bad" merely ends its line here, while text that already ends in a newline is
    // followed by a blank line. "p" has no output and so appears in the list of names but gets no
    // block.
    EXPECT_FALSE(drive_run(writer(), {passed("p"), failed("f", "bad")}, show_output_run()));
    EXPECT_EQ(text(),
              "\nrunning 2 tests\ntest p ... ok\ntest f ... FAILED\n"
              "\nsuccesses:\n\nsuccesses:\n    p\n"
              "\nfailures:\n\n---- f stdout ----\nbad\n\nfailures:\n    f\n" +
                  summary_line(false, 1, 1));
}

TEST_F(PrettyReportWriterTest, SectionNamesSortByBytesWhileOutputKeepsCompletionOrder) {
    // "\xc3\xa9" (é) sorts after every ASCII letter when bytes are unsigned.
    EXPECT_FALSE(drive_run(writer(), {failed("a_case", "from a\n"), failed("\xc3\xa9_case"),
                                      failed("B_case", "from B\n"), failed("z_case")}));
    // The blocks come in completion order, a_case before B_case, and the two cases without output
    // have none. The list below is sorted by byte value: B is 0x42, a is 0x61, z is 0x7a and the
    // first byte of the last name is 0xc3. Compared as signed chars, 0xc3 would be negative and
    // that name would come first.
    const std::string expected_sections =
        "\nfailures:\n\n"
        "---- a_case stdout ----\nfrom a\n\n"
        "---- B_case stdout ----\nfrom B\n\n"
        "\nfailures:\n    B_case\n    a_case\n    z_case\n    \xc3\xa9_case\n";
    EXPECT_NE(text().find(expected_sections), std::string::npos) << text();
}

TEST_F(PrettyReportWriterTest, CapturedOutputIsDecodedLossily) {
    // The byte 0xff can't occur in UTF-8 and becomes one replacement character, U+FFFD, written as
    // ef bf bd. The bytes e2 82 begin a three-byte character that the newline cuts short, and
    // together they become one more, so three bad bytes give two replacements.
    EXPECT_FALSE(drive_run(writer(), {failed("x", "ok\xff\xe2\x82\n")}));
    EXPECT_NE(text().find("---- x stdout ----\nok\xef\xbf\xbd\xef\xbf\xbd\n\n"), std::string::npos)
        << text();
}

TEST_F(PrettyReportWriterTest, SummaryPrintsTheFiveCountsInOrderAndTheVerdict) {
    // The counts differ from one another, so two that changed places in the summary would show.
    RunState state;
    state.passed = 3;
    state.failed = 0;
    state.ignored = 5;
    state.measured = 7;
    state.filtered_out = 11;
    auto verdict = writer().on_run_finish(state);
    // Two answers come back: ok() tells whether the summary could be written, value() whether the
    // run passed.
    ASSERT_TRUE(verdict.ok());
    EXPECT_TRUE(verdict.value());
    // Without a run duration the time part is left out.
    EXPECT_EQ(text(),
              "\ntest result: ok. 3 passed; 0 failed; 5 ignored; 7 measured; 11 filtered out\n\n");
}

TEST_F(PrettyReportWriterTest, SummaryTimeHasTwoDecimals) {
    RunState state;
    // 75,255 ms is 75.255 s and is expected as 75.25s, not 75.26s: the last digit is not carried
    // up here.
    state.run_duration = std::chrono::milliseconds{75'255};
    ASSERT_TRUE(writer().on_run_finish(state).ok());
    EXPECT_EQ(text(),
              "\ntest result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; "
              "finished in 75.25s\n\n");
}

TEST_F(PrettyReportWriterTest, FailedCountAloneDecidesTheVerdict) {
    // Failures that no list holds (a fail-fast stop) still fail the run and
    // print no section.
    RunState state;
    state.failed = 1;
    auto verdict = writer().on_run_finish(state);
    // A failed run is not an error of the writer, so ok() stays true and the failure shows in
    // value().
    ASSERT_TRUE(verdict.ok());
    EXPECT_FALSE(verdict.value());
    EXPECT_EQ(text(),
              "\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 0 filtered "
              "out\n\n");
}

TEST_F(PrettyReportWriterTest, RunHeader) {
    struct Row {
        std::size_t count;
        // No value means that the order was not shuffled and leaves the seed out of the header.
        // Zero is a seed like others and is printed.
        std::optional<std::uint64_t> seed;
        const char* expected;
    };
    // Only a count of 1 takes the singular "test", so 0 reads "0 tests". The last seed is the
    // largest 64-bit unsigned value, which would come out wrong if it passed through a signed or
    // narrower type.
    const Row rows[] = {
        {0, {}, "\nrunning 0 tests\n"},
        {1, {}, "\nrunning 1 test\n"},
        {2, {}, "\nrunning 2 tests\n"},
        {2, 42, "\nrunning 2 tests (shuffle seed: 42)\n"},
        {1, 1234, "\nrunning 1 test (shuffle seed: 1234)\n"},
        {3, 0, "\nrunning 3 tests (shuffle seed: 0)\n"},
        {2, 18446744073709551615u, "\nrunning 2 tests (shuffle seed: 18446744073709551615)\n"},
    };
    for (const Row& row : rows) {
        CapturedFd out;
        PrettyReportWriter pretty(
            ReportSink::plain(out.fd()),
            ConsoleLayout{
                .use_colour = false, .name_width = 0, .multithreaded = true, .timing = {}});
        ASSERT_TRUE(pretty.on_run_start(row.count, row.seed).ok());
        EXPECT_EQ(out.contents(), row.expected);
    }
}

TEST_F(PrettyReportWriterTest, CaseLines) {
    // Takes the descriptor by value, changes that copy and returns it, so a row can build its
    // variant in place without affecting the others.
    const auto with = [](TestCaseDescriptor desc, auto change) {
        change(desc);
        return desc;
    };
    const auto panics = [](TestCaseDescriptor& d) {
        d.panic_expectation = PanicExpectation::yes();
    };
    // With colour off, the limits don't influence the text: having options at all switches the
    // time suffix on, and 75.250 s looks no different from 1 ms apart from the number.
    TimingOptions timing;  // unit limits 50/100 ms, integration 500/1000 ms
    struct Row {
        TestCaseDescriptor desc;
        CaseOutcome outcome;
        std::optional<std::chrono::nanoseconds> exec_time;
        std::optional<TimingOptions> timing;
        // The least width of the name, applied only when the descriptor asks for padding with
        // pad_right.
        std::size_t name_width;
        const char* expected;
    };
    // A failure message stays out of the case line. A measured time of zero counts as measured and
    // prints <0.000s>, unlike an absent one. Times are rounded, not cut: 12.5 ms gives 0.013, and
    // 999,999,999 ns carries over into 1.000.
    const Row rows[] = {
        {named("x"), CaseOutcome::passed(), {}, {}, 0, "test x ... ok\n"},
        {named("x"), CaseOutcome::failed(), {}, {}, 0, "test x ... FAILED\n"},
        {named("x"),
         CaseOutcome::failed_with_message("not shown"),
         {},
         {},
         0,
         "test x ... FAILED\n"},
        {named("x"),
         CaseOutcome::time_limit_exceeded(),
         {},
         {},
         0,
         "test x ... FAILED (time limit exceeded)\n"},
        {ignored_case("x", std::nullopt),
         CaseOutcome::ignored(),
         {},
         {},
         0,
         "test x ... ignored\n"},
        {ignored_case("x", "slow"),
         CaseOutcome::ignored(),
         {},
         {},
         0,
         "test x ... ignored, slow\n"},
        {with(ignored_case("x", std::nullopt), panics),
         CaseOutcome::ignored(),
         {},
         {},
         0,
         "test x ... ignored\n"},
        {with(named("x"), panics),
         CaseOutcome::passed(),
         {},
         {},
         0,
         "test x - should panic ... ok\n"},
        {with(named("x"),
              [](TestCaseDescriptor& d) {
                  // The label is the same as for an expectation without a message: "boom" must not
                  // appear in it.
                  d.panic_expectation = PanicExpectation::yes_with_message("boom");
              }),
         CaseOutcome::passed(),
         {},
         {},
         0,
         "test x - should panic ... ok\n"},
        // The panic expectation outranks both build markers, and a build
        // failure outranks build-only; an ignored case shows none of them.
        {with(named("x"),
              [](TestCaseDescriptor& d) {
                  d.panic_expectation = PanicExpectation::yes_with_message("boom");
                  d.expects_build_failure = true;
                  d.build_only = true;
              }),
         CaseOutcome::passed(),
         {},
         {},
         0,
         "test x - should panic ... ok\n"},
        {with(named("x"),
              [](TestCaseDescriptor& d) {
                  d.expects_build_failure = true;
                  d.build_only = true;
              }),
         CaseOutcome::passed(),
         {},
         {},
         0,
         "test x - compile fail ... ok\n"},
        {with(named("x"), [](TestCaseDescriptor& d) { d.build_only = true; }),
         CaseOutcome::failed(),
         {},
         {},
         0,
         "test x - compile ... FAILED\n"},
        {with(ignored_case("x", "doc"),
              [](TestCaseDescriptor& d) {
                  d.expects_build_failure = true;
                  d.build_only = true;
              }),
         CaseOutcome::ignored(),
         {},
         {},
         0,
         "test x ... ignored, doc\n"},
        // The marker follows the padded name.
        {with(named("x"),
              [](TestCaseDescriptor& d) {
                  d.expects_build_failure = true;
                  // Without this flag the width of 4 would have no effect. With it "x" becomes "x"
                  // and three spaces, and " - compile fail" is added after that, which makes four
                  // spaces before the dash.
                  d.pad_right = true;
              }),
         CaseOutcome::passed(),
         {},
         {},
         4,
         "test x    - compile fail ... ok\n"},
        // Only a marked name is padded, and never cut.
        {named("x"), CaseOutcome::passed(), {}, {}, 6, "test x ... ok\n"},
        {with(named("x"), [](TestCaseDescriptor& d) { d.pad_right = true; }),
         CaseOutcome::passed(),
         {},
         {},
         6,
         "test x      ... ok\n"},
        {with(named("longer_name"), [](TestCaseDescriptor& d) { d.pad_right = true; }),
         CaseOutcome::passed(),
         {},
         {},
         4,
         "test longer_name ... ok\n"},
        // The time needs both the timing options and a measured time.
        {named(kEnumCase), CaseOutcome::passed(), 1ms, timing, 0,
         "test attack_height_matches_ace_enum ... ok <0.001s>\n"},
        {named("x"), CaseOutcome::passed(), 1ms, {}, 0, "test x ... ok\n"},
        {named("x"), CaseOutcome::passed(), {}, timing, 0, "test x ... ok\n"},
        {named("x"), CaseOutcome::failed(), 12ms, timing, 0, "test x ... FAILED <0.012s>\n"},
        {ignored_case("x", "why"), CaseOutcome::ignored(), 0ns, timing, 0,
         "test x ... ignored, why <0.000s>\n"},
        {named("x"), CaseOutcome::passed(), 75'250ms, timing, 0, "test x ... ok <75.250s>\n"},
        // Rounding is that of the double: 1.0005 lies just below the half.
        {named("x"), CaseOutcome::passed(), 1'000'500'000ns, timing, 0, "test x ... ok <1.000s>\n"},
        {named("x"), CaseOutcome::passed(), 12'500'000ns, timing, 0, "test x ... ok <0.013s>\n"},
        {named("x"), CaseOutcome::passed(), 999'999'999ns, timing, 0, "test x ... ok <1.000s>\n"},
    };
    for (const Row& row : rows) {
        // The label has to be written exactly once in either mode: a second copy, or none, would
        // break the comparison in one of them.
        for (const bool multithreaded : {true, false}) {
            CapturedFd out;
            PrettyReportWriter pretty(ReportSink::plain(out.fd()),
                                      ConsoleLayout{.use_colour = false,
                                                    .name_width = row.name_width,
                                                    .multithreaded = multithreaded,
                                                    .timing = row.timing});
            // The start must come before the result. Without worker threads this call writes the
            // label, and the result adds just the outcome to it.
            ASSERT_TRUE(pretty.on_case_start(row.desc).ok());
            // The string "ignored" passed as an argument here must not reach the line: a passed
            // case still expects "ok" and nothing more.
            ASSERT_TRUE(pretty
                            .on_case_result(row.desc, row.outcome, row.exec_time, "ignored",
                                            RunState{})
                            .ok());
            EXPECT_EQ(out.contents(), row.expected) << "multithreaded=" << multithreaded;
        }
    }
}

TEST_F(PrettyReportWriterTest, SingleThreadedLabelShowsWhileTheCaseRuns) {
    // The reference is kept because both calls have to reach the same writer.
    PrettyReportWriter& pretty = writer(false, false, /*multithreaded=*/false);
    ASSERT_TRUE(pretty.on_case_start(named("long")).ok());
    // Read before the result is reported, so the label must already have reached the descriptor.
    // If it waited in a buffer for the end of the line, a hanging case would not show its name.
    EXPECT_EQ(text(), "test long ... ");
    ASSERT_TRUE(pretty.on_case_result(named("long"), CaseOutcome::passed(), {}, {}, {}).ok());
    EXPECT_EQ(text(), "test long ... ok\n");
}

TEST_F(PrettyReportWriterTest, MultithreadedStartPrintsNothing) {
    // With several workers other cases can finish in between, and a label printed now would be
    // separated from its outcome. The line is therefore left to on_case_result.
    ASSERT_TRUE(writer(false, false, /*multithreaded=*/true).on_case_start(named("long")).ok());
    EXPECT_EQ(text(), "");
}

TEST_F(PrettyReportWriterTest, BenchmarkLine) {
    TestCaseDescriptor bench = named("b");
    // Benchmark names follow the same padding rule as tests: with a width of 4, "b" is followed by
    // three spaces of padding and then " ... ".
    bench.pad_right = true;
    BenchSummary summary;
    summary.median = 1234;
    summary.min = 1200;
    summary.max = 1300;
    ASSERT_TRUE(writer(false, false, true, /*name_width=*/4)
                    .on_case_result(bench, CaseOutcome::benchmarked(summary), {}, {}, {})
                    .ok());
    // The expected figures come from format_bench_summary itself, so this fixes where the summary
    // stands in the line, not how its numbers are formatted.
    EXPECT_EQ(text(), "test b    ... bench: " + format_bench_summary(summary) + "\n");
}

TEST_F(PrettyReportWriterTest, TimeoutWarning) {
    PrettyReportWriter& pretty = writer();
    // The callback receives the descriptor but no duration, so the 60 seconds are part of the
    // fixed text. The warning is a whole line with its own newline.
    ASSERT_TRUE(pretty.on_case_timeout(named(kEnumCase)).ok());
    EXPECT_EQ(text(), "test attack_height_matches_ace_enum has been running for over 60 seconds\n");
}

TEST_F(PrettyReportWriterTest, Listing) {
    struct Row {
        std::vector<const char*> names;
        const char* expected;
    };
    const Row rows[] = {
        {{}, "0 tests, 0 benchmarks\n"},
        {{"x"}, "x: test\n\n1 test, 0 benchmarks\n"},
        {{kLabelTableCase, kEnumCase},
         "attack_height_label_table_matches_ace: test\nattack_height_matches_ace_enum: test\n"
         "\n2 tests, 0 benchmarks\n"},
    };
    for (const Row& row : rows) {
        CapturedFd out;
        PrettyReportWriter pretty(
            ReportSink::plain(out.fd()),
            ConsoleLayout{
                .use_colour = false, .name_width = 0, .multithreaded = false, .timing = {}});
        ListingState state;
        // Must print nothing, as the row without names expects the count line to be the first
        // output.
        ASSERT_TRUE(pretty.on_discovery_start().ok());
        for (const char* name : row.names) {
            ASSERT_TRUE(pretty.on_case_discovered(named(name), "test").ok());
            // The count is kept by the caller. The writer prints the totals of the state it is
            // given at the end and does not count the cases it listed.
            ++state.tests;
        }
        ASSERT_TRUE(pretty.on_discovery_finish(state).ok());
        EXPECT_EQ(out.contents(), row.expected);
    }
}

TEST_F(PrettyReportWriterTest, CountLineCountsBenchmarksAndOmitsIgnored) {
    struct Row {
        std::size_t tests, benchmarks, ignored;
        const char* expected;
    };
    // The blank line before the counts depends on the totals, not on lines printed earlier:
    // nothing was listed here, yet one benchmark is enough to bring it. Ignored cases don't count
    // for this, so three of them alone give no blank line.
    const Row rows[] = {
        {0, 1, 0, "\n0 tests, 1 benchmark\n"},
        {1, 2, 1, "\n1 test, 2 benchmarks\n"},
        {0, 0, 3, "0 tests, 0 benchmarks\n"},
    };
    for (const Row& row : rows) {
        CapturedFd out;
        PrettyReportWriter pretty(
            ReportSink::plain(out.fd()),
            ConsoleLayout{
                .use_colour = false, .name_width = 0, .multithreaded = false, .timing = {}});
        ListingState state;
        state.tests = row.tests;
        state.benchmarks = row.benchmarks;
        state.ignored = row.ignored;
        ASSERT_TRUE(pretty.on_discovery_finish(state).ok());
        EXPECT_EQ(out.contents(), row.expected);
    }
}

// ---- colours ----

TEST_F(PrettyReportWriterTest, ColourEnclosesExactlyTheOutcomeWord) {
    struct Row {
        TestCaseDescriptor desc;
        CaseOutcome outcome;
        std::string expected;
    };
    // The colour numbers are 2, green, for ok, 1, red, for both kinds of failure and 3, yellow,
    // for ignored. The time limit note and the reason for ignoring lie inside the coloured part,
    // the label and the newline outside.
    const Row rows[] = {
        {named("x"), CaseOutcome::passed(), "test x ... " + in_colour(2, "ok") + "\n"},
        {named("x"), CaseOutcome::failed(), "test x ... " + in_colour(1, "FAILED") + "\n"},
        {named("x"), CaseOutcome::failed_with_message("m"),
         "test x ... " + in_colour(1, "FAILED") + "\n"},
        {named("x"), CaseOutcome::time_limit_exceeded(),
         "test x ... " + in_colour(1, "FAILED (time limit exceeded)") + "\n"},
        {ignored_case("x", std::nullopt), CaseOutcome::ignored(),
         "test x ... " + in_colour(3, "ignored") + "\n"},
        {ignored_case("x", "slow"), CaseOutcome::ignored(),
         "test x ... " + in_colour(3, "ignored, slow") + "\n"},
    };
    for (const Row& row : rows) {
        CapturedFd out;
        PrettyReportWriter pretty(
            ReportSink::terminal(colour_terminal(), out.fd()),
            ConsoleLayout{
                .use_colour = true, .name_width = 0, .multithreaded = true, .timing = {}});
        // No on_case_start is needed first, because in multithreaded mode the result writes the
        // label too.
        ASSERT_TRUE(pretty.on_case_result(row.desc, row.outcome, {}, {}, {}).ok());
        EXPECT_EQ(out.contents(), row.expected);
    }
}

TEST_F(PrettyReportWriterTest, BenchWordIsCyanAndTheSummaryPlain) {
    BenchSummary summary;
    summary.median = 10;
    ASSERT_TRUE(writer(/*use_colour=*/true, /*terminal=*/true)
                    .on_case_result(named("b"), CaseOutcome::benchmarked(summary), {}, {}, {})
                    .ok());
    EXPECT_EQ(text(),
              "test b ... " + in_colour(6, "bench") + ": " + format_bench_summary(summary) + "\n");
}

TEST_F(PrettyReportWriterTest, TimeSuffixColourFollowsTheLimitsOfTheCaseKind) {
    // The limits differ between the kinds, so that using those of the wrong kind shows up: 100 ms
    // is red for a unit case but plain for an integration case.
    TimingOptions timing;
    timing.unit_limit = {std::chrono::milliseconds{50}, std::chrono::milliseconds{100}};
    timing.integration_limit = {std::chrono::milliseconds{500}, std::chrono::milliseconds{1000}};
    timing.doc_limit = {std::chrono::milliseconds{5}, std::chrono::milliseconds{7}};
    struct Row {
        CaseKind kind;
        std::chrono::nanoseconds time;
        std::optional<int> colour;  // none: plain
    };
    // Both limits are inclusive. For a unit case 49,999,999 ns is plain, 50 ms is already yellow,
    // 99,999,999 ns still is, and 100 ms turns red. A case of unknown kind follows none of the
    // limits set above: it turns yellow at 60 s and red at 120 s.
    const Row rows[] = {
        {CaseKind::Unit, 49'999'999ns, {}},
        {CaseKind::Unit, 50ms, 3},
        {CaseKind::Unit, 99'999'999ns, 3},
        {CaseKind::Unit, 100ms, 1},
        {CaseKind::Integration, 100ms, {}},
        {CaseKind::Integration, 500ms, 3},
        {CaseKind::Integration, 1s, 1},
        {CaseKind::Doc, 4ms, {}},
        {CaseKind::Doc, 6ms, 3},
        {CaseKind::Doc, 7ms, 1},
        {CaseKind::Unknown, 59'999'999'999ns, {}},
        {CaseKind::Unknown, 60s, 3},
        {CaseKind::Unknown, 120s, 1},
    };
    for (const Row& row : rows) {
        CapturedFd out;
        PrettyReportWriter pretty(
            ReportSink::terminal(colour_terminal(), out.fd()),
            ConsoleLayout{
                .use_colour = true, .name_width = 0, .multithreaded = true, .timing = timing});
        ASSERT_TRUE(
            pretty.on_case_result(named("x", row.kind), CaseOutcome::passed(), row.time, {}, {})
                .ok());
        const std::string suffix = time_suffix(row.time);
        // The outcome and the time are coloured separately. A passed case beyond its limit keeps
        // its green "ok", and just the suffix changes colour.
        const std::string expected = "test x ... " + in_colour(2, "ok") +
                                     (row.colour ? in_colour(*row.colour, suffix) : suffix) + "\n";
        EXPECT_EQ(out.contents(), expected)
            << static_cast<int>(row.kind) << " " << row.time.count();
    }
}

TEST_F(PrettyReportWriterTest, SummaryWordIsColoured) {
    {
        CapturedFd out;
        PrettyReportWriter pretty(
            ReportSink::terminal(colour_terminal(), out.fd()),
            ConsoleLayout{
                .use_colour = true, .name_width = 0, .multithreaded = true, .timing = {}});
        // The colour follows the failed count, as the verdict does: 2 failures give a red word
        // here, and the untouched state in the next block gives a green one.
        RunState state;
        state.failed = 2;
        ASSERT_TRUE(pretty.on_run_finish(state).ok());
        EXPECT_EQ(out.contents(), "\ntest result: " + in_colour(1, "FAILED") +
                                      ". 0 passed; 2 failed; 0 ignored; 0 measured; 0 filtered "
                                      "out\n\n");
    }
    {
        CapturedFd out;
        PrettyReportWriter pretty(
            ReportSink::terminal(colour_terminal(), out.fd()),
            ConsoleLayout{
                .use_colour = true, .name_width = 0, .multithreaded = true, .timing = {}});
        ASSERT_TRUE(pretty.on_run_finish(RunState{}).ok());
        EXPECT_EQ(out.contents(), "\ntest result: " + in_colour(2, "ok") +
                                      ". 0 passed; 0 failed; 0 ignored; 0 measured; 0 filtered "
                                      "out\n\n");
    }
}

// A whole run with slow cases, failures and output, in every combination of
// sink and colour switch that must not colour.
std::string colourless_run(ReportSink sink, const CapturedFd& out, bool use_colour) {
    TimingOptions timing;
    PrettyReportWriter pretty(
        std::move(sink),
        ConsoleLayout{
            .use_colour = use_colour, .name_width = 0, .multithreaded = true, .timing = timing});
    FinishedCase slow = passed("slow");
    // The kind has to be set because it selects the limits. At 2 s this case is beyond the upper
    // unit limit of 100 ms, while the 60 ms of the next one lie between 50 and 100. With colour
    // active the run would therefore need both suffix colours.
    slow.descriptor.kind = CaseKind::Unit;
    slow.exec_time = 2s;
    FinishedCase warm = failed("warm", "out");
    warm.descriptor.kind = CaseKind::Unit;
    warm.exec_time = 60ms;
    // The verdict is dropped on purpose: one case fails, and the callers compare nothing but the
    // text.
    drive_run(pretty,
              {slow, warm, passed("p"), {ignored_case("i", "m"), CaseOutcome::ignored(), {}, {}}},
              show_output_run());
    // The sink passed in must write to the descriptor of this same capture, otherwise the text
    // read here would not be that of the run.
    return out.contents();
}

TEST_F(PrettyReportWriterTest, NoColourSequencesWithoutColourOrWithoutTerminal) {
    CapturedFd reference_out;
    const std::string reference =
        colourless_run(ReportSink::plain(reference_out.fd()), reference_out, false);
    // Makes sure that the run did print its timed lines, so that the search for escape characters
    // below can't succeed on empty output.
    EXPECT_NE(reference.find("test slow ... ok <2.000s>\n"), std::string::npos) << reference;
    EXPECT_EQ(reference.find('\x1b'), std::string::npos);

    CapturedFd plain_coloured;
    // Comparing with the reference is stricter than looking for escape characters: asking for
    // colour on a plain sink must not change a single byte.
    EXPECT_EQ(colourless_run(ReportSink::plain(plain_coloured.fd()), plain_coloured, true),
              reference);
    CapturedFd terminal_uncoloured;
    EXPECT_EQ(colourless_run(ReportSink::terminal(colour_terminal(), terminal_uncoloured.fd()),
                             terminal_uncoloured, false),
              reference);
}

// ---- I/O errors ----

TEST_F(PrettyReportWriterTest, WriteErrorEndsEveryOperationWithTheError) {
    ClosedPipe pipe;
    // Worker threads are off so that on_case_start has a label to write. In multithreaded mode it
    // prints nothing and would have no write error to report.
    PrettyReportWriter pretty(ReportSink::plain(pipe.fd()),
                              ConsoleLayout{.use_colour = false,
                                            .name_width = 0,
                                            .multithreaded = false,
                                            .timing = TimingOptions{}});
    // A failed ASSERT in here leaves just the lambda, so the remaining operations are still
    // checked, and the name passed along tells which one went wrong.
    const auto expect_broken_pipe = [](const auto& result, const char* what) {
        ASSERT_FALSE(result.ok()) << what;
        EXPECT_EQ(result.error().kind, IoErrorKind::BrokenPipe) << what;
    };
    // The same writer is used throughout, so an operation must try to write and report the error
    // afresh even after earlier ones have failed.
    expect_broken_pipe(pretty.on_run_start(2, {}), "on_run_start");
    expect_broken_pipe(pretty.on_case_start(named("x")), "on_case_start");
    expect_broken_pipe(pretty.on_case_timeout(named("x")), "on_case_timeout");
    expect_broken_pipe(pretty.on_case_result(named("x"), CaseOutcome::passed(), 1ms, {}, {}),
                       "on_case_result");
    RunState state;
    state.failed = 1;
    state.failures.push_back({named("x"), "out"});
    expect_broken_pipe(pretty.on_run_finish(state), "on_run_finish");
    expect_broken_pipe(pretty.on_case_discovered(named("x"), "test"), "on_case_discovered");
    expect_broken_pipe(pretty.on_discovery_finish(ListingState{}), "on_discovery_finish");
    // Succeeds on the closed pipe because it writes nothing.
    EXPECT_TRUE(pretty.on_discovery_start().ok());
}

TEST_F(PrettyReportWriterTest, ColourExpansionErrorEndsTheOperationAndKeepsWhatWasWritten) {
    struct Row {
        const char* capability;
        const char* expected_output;
    };
    // "%l" never expands: the stack holds numbers only.
    const Row rows[] = {
        {"setaf", "test x ... "},
        {"sgr0", "test x ... \x1b[32mok"},
    };
    for (const Row& row : rows) {
        CapturedFd out;
        // A copy for each row, so that the capability broken in one row works again in the next.
        TerminalDescription description = colour_terminal();
        // %p1 pushes the first parameter, a number, and %l then asks for the length of a string,
        // so the expansion fails when the capability is used, not when the sink is built.
        description.strings[row.capability] = "%p1%l";
        PrettyReportWriter pretty(
            ReportSink::terminal(description, out.fd()),
            ConsoleLayout{
                .use_colour = true, .name_width = 0, .multithreaded = true, .timing = {}});
        auto result = pretty.on_case_result(named("x"), CaseOutcome::passed(), {}, {}, {});
        ASSERT_FALSE(result.ok()) << row.capability;
        // The descriptor itself works here, so the error is of another kind than the broken pipe
        // of a failed write.
        EXPECT_EQ(result.error().kind, IoErrorKind::InvalidData);
        EXPECT_EQ(result.error().message, "a non-str was used with %l");
        // setaf is expanded before the outcome word, when the label is already out. sgr0 comes
        // after it, so the colour start and "ok" are out too, and the line ends without a reset or
        // a newline.
        EXPECT_EQ(out.contents(), row.expected_output);
    }
}

}  // namespace
}  // namespace harness
