// The plain and terminal reports of a supervised run, byte for byte, over
// hand-made records; colours through a made-up terminal description.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>

#include "harness/runner/console_text.hpp"
#include "harness/runner/plain_run_reporter.hpp"
#include "harness/runner/terminal_run_reporter.hpp"
#include "report/capture_sink.hpp"
#include "runner/run_records.hpp"

namespace harness::runner {
namespace {

using namespace std::chrono_literals;
using test::MixedRun;

// A terminal with eight colours, "sgr0" and, unless left out, "el".
TerminalDescription fake_terminal(bool with_el = true) {
    TerminalDescription description;
    description.names = {"fake"};
    description.numbers = {{"colors", 8}};
    // In these terminfo strings %p1%d is replaced by the first parameter in decimal, so colour 2
    // turns setaf into "\x1b[32m", the sequence expected around PASS below.
    description.strings = {
        {"setaf", "\x1b[3%p1%dm"}, {"setab", "\x1b[4%p1%dm"}, {"sgr0", "\x1b[0m"}};
    // Without "el" a terminal cannot clear to the end of a line, which forces the status line to
    // be erased with spaces.
    if (with_el)
        description.strings["el"] = "\x1b[K";
    return description;
}

// ASSERT_TRUE needs a function that returns void and leaves only that function, so a failed call
// is recorded here while the calling test carries on to compare the output.
void must(const IoResult<>& result) {
    ASSERT_TRUE(result.ok()) << result.error().debug_description();
}

// Follows the FAIL line of ./b parse. The message is indented by two spaces, so its own indented
// second line ends up at four; the captured output stands unindented between its two rulers.
const std::string kFailedDetails =
    "  check failed: x == 1\n"
    "    left: 2\n"
    "---- ./b parse output ----\n"
    "printing\n"
    "---- end of output ----\n";

// The end of the report for a MixedRun. Messages are repeated here but captured output is not. The
// slowest list has five entries for six cases because the ignored one has no place in it. The
// counts do not overlap: 1 + 1 + 1 + 1 + 1 + 1 = 6, so the flaky case is not also among the
// passed.
const std::string kMixedSummary =
    "\n"
    "failed:\n"
    "  ./b parse\n"
    "    check failed: x == 1\n"
    "      left: 2\n"
    "\n"
    "crashed:\n"
    "  ./b reads\\nconfig\n"
    "    crashed: SIGSEGV\n"
    "\n"
    "timed out:\n"
    "  ./b waits\n"
    "    timed out after 1 s\n"
    "\n"
    "flaky (counted as passed):\n"
    "  ./a sometimes\n"
    "    attempt 1:\n"
    "      boom\n"
    "\n"
    "slowest:\n"
    "   1.000 s  ./b waits\n"
    "   0.500 s  ./b parse\n"
    "   0.300 s  ./a sometimes\n"
    "   0.250 s  ./b reads\\nconfig\n"
    "   0.012 s  ./a trim\n"
    "\n"
    "result: FAILED. 1 passed; 1 failed; 1 crashed; 1 timed out; 1 flaky; 1 ignored; 6 cases "
    "from 2 suites; finished in 2.500 s\n";

TEST(PlainRunReporter, WritesALinePerCaseFailuresAsTheyHappenAndTheSummary) {
    CapturedFd out;
    PlainRunReporter reporter{ReportSink::plain(out.fd()), false, false};
    const MixedRun run;
    must(reporter.on_run_start(2, 6, 42));
    // Neither the start of a case nor a tick leaves a trace in the expected text: this report has
    // no status line to redraw.
    must(reporter.on_case_start("./a", "trim"));
    must(reporter.on_tick(1s, 1, "./a", "trim"));
    must(reporter.on_case_finished(run.passed));
    must(reporter.on_case_finished(run.ignored));
    must(reporter.on_case_finished(run.failed));
    must(reporter.on_case_finished(run.crashed));
    must(reporter.on_case_overdue("./b", "waits"));
    must(reporter.on_case_finished(run.timed_out));
    // The attempt's message and output are printed with RETRY, before the case has a verdict; the
    // FLAKY line that follows only adds which attempt passed.
    must(reporter.on_attempt_failed(run.flaky_first_attempt));
    must(reporter.on_case_finished(run.flaky));
    must(reporter.on_run_finish(run.summary()));

    // Verdict words are padded to eight columns so that the names line up: TIMEOUT has seven
    // letters and one space. The newline in a name is shown as a backslash and an n, which keeps
    // the case on one line.
    EXPECT_EQ(out.contents(),
              "running 6 cases from 2 suites (shuffle seed: 42)\n"
              "PASS    ./a trim (0.012 s)\n"
              "SKIP    ./a net (ignored: needs a network)\n"
              "FAIL    ./b parse (0.500 s)\n" +
                  kFailedDetails +
                  "CRASH   ./b reads\\nconfig (0.250 s)\n"
                  "  crashed: SIGSEGV\n"
                  "---- ./b reads\\nconfig output ----\n"
                  "half\n"
                  "---- end of output ----\n"
                  "SLOW    ./b waits has been running for over 60 s\n"
                  "TIMEOUT ./b waits (1.000 s)\n"
                  "  timed out after 1 s\n"
                  "RETRY   ./a sometimes (0.100 s, attempt 1 failed)\n"
                  "  boom\n"
                  "---- ./a sometimes output ----\n"
                  "out1\n"
                  "---- end of output ----\n"
                  "FLAKY   ./a sometimes (0.300 s, passed on attempt 2)\n" +
                  kMixedSummary);
}

TEST(PlainRunReporter, FlakyFailsMakesTheRunFailAndSaysSo) {
    const MixedRun run;
    RunSummary summary;
    summary.cases = {run.passed, run.flaky};
    summary.suites = 1;
    summary.seconds = 0.5;
    // The setting reaches both the summary and the reporter, and the loop keeps the two equal. A
    // new CapturedFd per round keeps the second text free of the first.
    for (const bool flaky_fails : {false, true}) {
        summary.flaky_fails = flaky_fails;
        CapturedFd out;
        PlainRunReporter reporter{ReportSink::plain(out.fd()), false, flaky_fails};
        must(reporter.on_run_start(1, 2, std::nullopt));
        must(reporter.on_run_finish(summary));
        const std::string text = out.contents();
        EXPECT_NE(text.find(flaky_fails ? "flaky (counted as failed):\n"
                                        : "flaky (counted as passed):\n"),
                  std::string::npos)
            << text;
        // The flaky case is left out of the passed count under both settings, so one of the two
        // cases is passed and the word after "result:" is what changes. The newline in front pins
        // the match to the start of a line.
        EXPECT_NE(
            text.find(flaky_fails ? "\nresult: FAILED. 1 passed;" : "\nresult: ok. 1 passed;"),
            std::string::npos)
            << text;
    }
}

TEST(PlainRunReporter, SummaryShowsTheTenSlowestAndWhatDidNotRun) {
    RunSummary summary;
    // Integer division pairs the cases: an i of 0 or 1 gives 0.001 s, 10 or 11 gives 0.006 s. A
    // list of ten out of these twelve drops the fastest pair, case0 and case1.
    for (int i = 0; i < 12; ++i) {
        // Two cases share each time: ties are broken by name.
        summary.cases.push_back(test::record("./s", "case" + std::to_string(i), CaseVerdict::passed,
                                             {test::passed_attempt(0.001 * (i / 2 + 1))}));
    }
    summary.suites = 1;
    summary.seconds = 3;
    // Nothing failed here, so this flag alone puts "interrupted" in the result line.
    summary.interrupted = true;
    CapturedFd out;
    PlainRunReporter reporter{ReportSink::plain(out.fd()), false, false};
    must(reporter.on_run_start(1, 15, std::nullopt));
    // No on_case_finished came before, yet the counts and the slowest list are complete: they are
    // taken from the summary's records. The total of 15 comes from on_run_start, and 15 - 12 gives
    // the 3 not run.
    must(reporter.on_run_finish(summary));
    const std::string text = out.contents();
    const std::string all =
        "running 15 cases from 1 suite\n"
        "\n"
        "slowest:\n"
        "   0.006 s  ./s case10\n"
        "   0.006 s  ./s case11\n"
        "   0.005 s  ./s case8\n"
        "   0.005 s  ./s case9\n"
        "   0.004 s  ./s case6\n"
        "   0.004 s  ./s case7\n"
        "   0.003 s  ./s case4\n"
        "   0.003 s  ./s case5\n"
        "   0.002 s  ./s case2\n"
        "   0.002 s  ./s case3\n"
        "\n"
        "result: interrupted. 12 passed; 0 failed; 0 crashed; 0 timed out; "
        "0 flaky; 0 ignored; 3 not run; 15 cases from 1 suite; finished in "
        "3.000 s\n";
    EXPECT_EQ(text, all);
}

// An interrupted run lists the cases it stopped, with what they had printed,
// and counts them apart from those that never started.
TEST(PlainRunReporter, AnInterruptedRunListsTheStoppedCasesWithTheirOutput) {
    CapturedFd out;
    PlainRunReporter reporter{ReportSink::plain(out.fd()), false, false};
    must(reporter.on_run_start(2, 4, std::nullopt));
    must(reporter.on_run_finish(test::interrupted_run()));
    // The four announced cases split into 1 passed, 2 interrupted and 1 not run. ./a loops has no
    // output block, and neither stopped case enters the slowest list, although both ran longer
    // than the 0.012 s of ./a trim.
    EXPECT_EQ(out.contents(),
              "running 4 cases from 2 suites\n"
              "\n"
              "interrupted:\n"
              "  ./a loops (0.250 s)\n"
              "  ./b waits (0.500 s)\n"
              "---- ./b waits output ----\n"
              "waiting\n"
              "---- end of output ----\n"
              "\n"
              "slowest:\n"
              "   0.012 s  ./a trim\n"
              "\n"
              "result: interrupted. 1 passed; 0 failed; 0 crashed; 0 timed out; 0 flaky; "
              "0 ignored; 2 interrupted; 1 not run; 4 cases from 2 suites; finished in "
              "1.000 s\n");
}

// A suite's own error is shown and fails a run whose cases all passed.
TEST(PlainRunReporter, ASuiteErrorIsShownAndFailsTheRun) {
    CapturedFd out;
    PlainRunReporter reporter{ReportSink::plain(out.fd()), false, false};
    must(reporter.on_run_start(1, 1, std::nullopt));
    must(reporter.on_run_finish(test::run_with_suite_error()));
    // With 1 passed and 0 failed, the suite error alone turns the result into FAILED. It is
    // counted apart from the cases, so the total stays at 1 case.
    EXPECT_EQ(out.contents(),
              "running 1 case from 1 suite\n"
              "\n"
              "suite errors:\n"
              "  the suite ./a ended with signal SIGSEGV after its run had finished\n"
              "\n"
              "slowest:\n"
              "   0.012 s  ./a trim\n"
              "\n"
              "result: FAILED. 1 passed; 0 failed; 0 crashed; 0 timed out; 0 flaky; 0 ignored; "
              "1 suite error; 1 case from 1 suite; finished in 1.000 s\n");
}

TEST(PlainRunReporter, ColoursOnlyTheWordsWhenColourIsOn) {
    CapturedFd out;
    // The terminal sink supplies the sequences and the second argument turns colour on; the next
    // test uses the same kind of sink with that argument false.
    PlainRunReporter reporter{ReportSink::terminal(fake_terminal(), out.fd()), true, false};
    const MixedRun run;
    must(reporter.on_case_finished(run.passed));
    must(reporter.on_case_finished(run.timed_out));
    must(reporter.on_case_finished(run.flaky));
    // The padding is inside the coloured part: eight columns of verdict, then "sgr0", then the
    // name. Green (32) marks a pass, red (31) a timeout and yellow (33) a flaky case. Detail lines
    // stay uncoloured.
    EXPECT_EQ(out.contents(),
              "\x1b[32mPASS    \x1b[0m./a trim (0.012 s)\n"
              "\x1b[31mTIMEOUT \x1b[0m./b waits (1.000 s)\n"
              "  timed out after 1 s\n"
              "\x1b[33mFLAKY   \x1b[0m./a sometimes (0.300 s, passed on attempt 2)\n");
}

TEST(PlainRunReporter, ATerminalSinkWithoutColourWritesNoSequences) {
    CapturedFd out;
    PlainRunReporter reporter{ReportSink::terminal(fake_terminal(), out.fd()), false, false};
    must(reporter.on_case_finished(MixedRun{}.failed));
    // These are the same bytes a plain sink gets for this record in the first test, although the
    // terminal could show colours.
    EXPECT_EQ(out.contents(), "FAIL    ./b parse (0.500 s)\n" + kFailedDetails);
}

TEST(TerminalRunReporter, RedrawsOneStatusLineAndErasesItBeforeOtherOutput) {
    CapturedFd out;
    const TerminalDescription terminal = fake_terminal();
    TerminalRunReporter reporter{ReportSink::terminal(terminal, out.fd()), true, false,
                                 status_line_style(&terminal, 40)};
    const CaseRecord passed =
        test::record("./a", "fine", CaseVerdict::passed, {test::passed_attempt(0.1)});
    const CaseRecord failed = test::record("./a", "bad", CaseVerdict::failed,
                                           {test::attempt(AttemptEnding::failed, "nope", "", 0.2)});
    must(reporter.on_run_start(1, 3, std::nullopt));
    // The start of a case draws nothing; the status line first appears with a tick. Between ticks
    // it is not redrawn, so the failure below leaves it erased until the 2 s tick.
    must(reporter.on_case_start("./a", "slow_case"));
    must(reporter.on_tick(1500ms, 2, "./a", "slow_case"));
    must(reporter.on_case_finished(passed));
    must(reporter.on_case_finished(failed));
    // A tick carries only the elapsed time, the number running and the longest case. The 2
    // finished and 1 failed on the line are the reporter's own tally of on_case_finished calls,
    // and the 3 comes from on_run_start.
    must(reporter.on_tick(2s, 1, "./a", "slow_case"));
    RunSummary summary;
    summary.cases = {passed, failed};
    summary.suites = 1;
    summary.seconds = 2.25;
    must(reporter.on_run_finish(summary));

    // Of the 39 columns, "[0/3] 0 failed, 2 running, 1.5 s, " takes 34, which leaves five letters
    // of "longest". The passed case had no line of its own but still appears in the counts and
    // among the slowest.
    EXPECT_EQ(out.contents(),
              "running 3 cases from 1 suite\n"
              // cut to 39 columns, then cleared to the end of the line
              "\r[0/3] 0 failed, 2 running, 1.5 s, longe\x1b[K"
              // a pass prints nothing; a failure erases the line first
              "\r\x1b[K"
              "\x1b[31mFAIL    \x1b[0m./a bad (0.200 s)\n"
              "  nope\n"
              "\r[2/3] 1 failed, 1 running, 2.0 s, longe\x1b[K"
              "\r\x1b[K"
              "\n\x1b[31mfailed\x1b[0m:\n"
              "  ./a bad\n"
              "    nope\n"
              "\n"
              "slowest:\n"
              "   0.200 s  ./a bad\n"
              "   0.100 s  ./a fine\n"
              "\n"
              "result: \x1b[31mFAILED\x1b[0m. 1 passed; 1 failed; 0 crashed; 0 timed out; 0 "
              "flaky; 0 ignored; 1 not run; 3 cases from 1 suite; finished in 2.250 s\n");
}

TEST(TerminalRunReporter, WithoutClearToEndErasesWithSpaces) {
    CapturedFd out;
    const TerminalDescription terminal = fake_terminal(false);
    TerminalRunReporter reporter{ReportSink::terminal(terminal, out.fd()), false, false,
                                 status_line_style(&terminal, 80)};
    must(reporter.on_run_start(1, 2, std::nullopt));
    must(reporter.on_tick(1s, 1, "./a", "long_name"));
    // With nothing running, the suite and name are empty and the part about the longest case is
    // left out, which makes this line shorter than the one it replaces.
    must(reporter.on_tick(2s, 0, "", ""));
    must(reporter.on_case_overdue("./a", "x"));
    const std::string first = "[0/2] 0 failed, 1 running, 1.0 s, longest: ./a long_name";
    const std::string second = "[0/2] 0 failed, 0 running, 2.0 s";
    // The first text has 56 columns and the second 32, so 24 spaces wipe the rest. They leave the
    // cursor beyond the text, hence the return and the second writing. The SLOW line then needs
    // only 32 spaces erased, as the longer tail is already gone.
    EXPECT_EQ(out.contents(),
              "running 2 cases from 1 suite\n"
              "\r" +
                  first +
                  // the shorter line covers the rest of the longer one
                  "\r" + second + std::string(first.size() - second.size(), ' ') + "\r" + second +
                  // erased with as many spaces as it has columns
                  "\r" + std::string(second.size(), ' ') + "\r" +
                  "SLOW    ./a x has been running for over 60 s\n");
}

TEST(TerminalRunReporter, StatusLineKeepsNamesOnOneLineAndCutsWholeCharacters) {
    // "é" is two bytes, one column; a newline in a name is shown escaped.
    const std::string text = status_line_text(1, 2, 0, 0s, 1, "./s", "caf\xc3\xa9\nx", 1000);
    // A width of 1000 rules out a cut, so only the escaping shows.
    EXPECT_EQ(text, "[1/2] 0 failed, 1 running, 0.0 s, longest: ./s caf\xc3\xa9\\nx");
    const std::size_t before_e =
        std::string{"[1/2] 0 failed, 1 running, 0.0 s, longest: ./s caf"}.size();
    // The text before "é" has 50 columns. A width of 52 allows 51, which fits "é" because columns
    // are counted, not bytes.
    EXPECT_EQ(status_line_text(1, 2, 0, 0s, 1, "./s", "caf\xc3\xa9", before_e + 2),
              "[1/2] 0 failed, 1 running, 0.0 s, longest: ./s caf\xc3\xa9");
    // A width of 51 allows 50, so "é" goes with both its bytes; keeping only \xc3 would leave
    // broken UTF-8 on the line.
    EXPECT_EQ(status_line_text(1, 2, 0, 0s, 1, "./s", "caf\xc3\xa9", before_e + 1),
              "[1/2] 0 failed, 1 running, 0.0 s, longest: ./s caf");
}

TEST(TerminalRunReporter, WideCharactersTakeTwoColumnsOfTheLine) {
    // "[0/1] 0 failed, 1 running, 0.0 s, longest: ./s " is 47 columns; each
    // of the name's characters takes two.
    const std::string head = "[0/1] 0 failed, 1 running, 0.0 s, longest: ./s ";
    const std::string name = "\xe6\xb5\x8b\xe8\xaf\x95\xe7\x94\xa8\xe4\xbe\x8b";  // four wide
    // The whole name needs 47 + 8 = 55 columns, and the width is one more than that.
    EXPECT_EQ(status_line_text(0, 1, 0, 0s, 1, "./s", name, head.size() + 1 + 8), head + name);
    // Seven columns are left for the name and three characters fill six. The fourth would need
    // two, so the line ends one column short. Nine bytes are three characters of three bytes.
    EXPECT_EQ(status_line_text(0, 1, 0, 0s, 1, "./s", name, head.size() + 1 + 7),
              head + name.substr(0, 9));
    // Six columns hold the same three characters exactly.
    EXPECT_EQ(status_line_text(0, 1, 0, 0s, 1, "./s", name, head.size() + 1 + 6),
              head + name.substr(0, 9));
}

TEST(ConsoleText, ShownTextEscapesWhatWouldBreakTheLine) {
    // Quotes, brackets and backslashes pass unchanged, so the shown form cannot be turned back
    // into the name: a real newline and a typed backslash and n look alike. Valid UTF-8 is kept,
    // while \xff and a \xc3 with nothing after it are escaped byte by byte. The explicit length of
    // 5 keeps the zero byte in the string.
    const struct {
        std::string in;
        std::string shown;
    } cases[] = {
        {"plain [x]; -y \"q\"", "plain [x]; -y \"q\""},
        {"a\nb\rc\td", "a\\nb\\rc\\td"},
        {std::string{"nul\0!", 5}, "nul\\x00!"},
        {"\x1b[31m", "\\x1b[31m"},
        {"del\x7f", "del\\x7f"},
        {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
        {"bad\xff\xc3", "bad\\xff\\xc3"},
        {"back\\slash", "back\\slash"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shown_text(c.in), c.shown) << c.in;
}

// Every time the runner writes is to the millisecond, whatever noise the
// sum of its attempts' times carries; what is no time is written as none.
TEST(ConsoleText, SecondsAreWrittenToTheMillisecond) {
    // In binary, 0.1 + 0.2 comes out slightly above 0.3, which must not show. Negative zero loses
    // its sign, and 1e300 * 1e300 overflows to infinity, which is written as 0.000 like NaN and a
    // negative time.
    const struct {
        double seconds;
        std::string number;
    } cases[] = {
        {2.0165757419999997, "2.017"},
        {0.1 + 0.2, "0.300"},
        {1, "1.000"},
        {0, "0.000"},
        {-0.0, "0.000"},
        {-1, "0.000"},
        {std::nan(""), "0.000"},
        {1e300 * 1e300, "0.000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(seconds_number(c.seconds), c.number) << c.seconds;
    EXPECT_EQ(seconds_text(12.3456), "12.346 s");
}

}  // namespace
}  // namespace harness::runner
