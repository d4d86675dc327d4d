/*
 * Compares the console report's building blocks with exact expected text: numbers, times, case
 * labels with their mode markers, sections of captured output and coloured words. The formatting
 * functions are called directly with small tables of rows. For ConsoleOutput, a test wraps a
 * CapturedFd in a ReportSink, runs one operation and reads the bytes back. Sink and memory file
 * are made anew for each row, because contents() returns everything from the first byte and would
 * include earlier rows.
 */
#include "harness/report/console_output.hpp"

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/platform/utf8.hpp"
#include "report/capture_sink.hpp"
#include "report/console_report_support.hpp"

namespace harness {
namespace {

using namespace console_test;

TEST(FixedDecimalTest, RoundsTheDoubleCorrectly) {
    struct Row {
        double value;
        int decimals;
        const char* expected;
    };
    const Row rows[] = {
        {0.0, 3, "0.000"},
        {0.0125, 3, "0.013"},  // the double lies just above the half
        {1.0005, 3, "1.000"},  // the double lies just below the half
        {0.0045, 2, "0.00"},
        {0.005, 2, "0.01"},    // just above
        {1.005, 2, "1.00"},    // just below
        {2.675, 2, "2.67"},    // just below
        {0.125, 2, "0.12"},    // exact half: to even
        {0.375, 2, "0.38"},    // exact half: to even
        {9.9995, 3, "9.999"},  // just below
        {9.9996, 3, "10.000"},
        {123456789.0, 2, "123456789.00"},
        {1e20, 3, "100000000000000000000.000"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(fixed_decimal(row.value, row.decimals), row.expected) << row.value;
    }
    // The largest double is about 1.797e308, so 309 digits stand before the point; the point and
    // three decimals add the other four characters.
    const std::string largest = fixed_decimal(std::numeric_limits<double>::max(), 3);
    EXPECT_EQ(largest.size(), 309u + 4u);
    EXPECT_EQ(largest.substr(0, 6), "179769");
}

TEST(TimeSuffixTest, ThreeDecimalsOfTheSeconds) {
    using std::chrono::nanoseconds;
    EXPECT_EQ(time_suffix(nanoseconds{0}), " <0.000s>");
    EXPECT_EQ(time_suffix(nanoseconds{12'000'000}), " <0.012s>");
    EXPECT_EQ(time_suffix(nanoseconds{75'250'000'000}), " <75.250s>");
    // These two values lie one nanosecond either side of half a millisecond: 3.000499999 s rounds
    // down, 3.000500001 s rounds up.
    EXPECT_EQ(time_suffix(nanoseconds{3'000'499'999}), " <3.000s>");
    EXPECT_EQ(time_suffix(nanoseconds{3'000'500'001}), " <3.001s>");
}

// The width counts the name alone, not "test " or the marker. At width 8, "abc" gets five blanks,
// followed by the one that starts " ... ". A width equal to or below the name's length adds
// nothing and cuts nothing off.
TEST(CaseLabelTest, PadsOnlyMarkedNamesToTheWidth) {
    TestCaseDescriptor desc = named("abc");
    EXPECT_EQ(case_label(desc, 8), "test abc ... ");
    desc.pad_right = true;
    EXPECT_EQ(case_label(desc, 8), "test abc      ... ");
    EXPECT_EQ(case_label(desc, 3), "test abc ... ");
    EXPECT_EQ(case_label(desc, 0), "test abc ... ");
    // Padding comes before the marker: at width 5 two blanks follow "abc", then " - should panic".
    desc.panic_expectation = PanicExpectation::yes();
    EXPECT_EQ(case_label(desc, 5), "test abc   - should panic ... ");
}

TEST(ModeMarkerTest, FirstThatAppliesUnlessIgnored) {
    struct Row {
        bool ignore;
        PanicExpectation::Kind panic;
        bool expects_build_failure;
        bool build_only;
        const char* expected;
    };
    using Kind = PanicExpectation::Kind;
    // An expected panic wins over an expected build failure, which wins over build-only; an
    // ignored case shows no marker at all. A panic expectation with a message gives the same
    // marker as one without.
    const Row rows[] = {
        {false, Kind::No, false, false, ""},
        {false, Kind::Yes, false, false, "should panic"},
        {false, Kind::YesWithMessage, true, true, "should panic"},
        {false, Kind::No, true, false, "compile fail"},
        {false, Kind::No, true, true, "compile fail"},
        {false, Kind::No, false, true, "compile"},
        {true, Kind::Yes, true, true, ""},
        {true, Kind::No, false, true, ""},
    };
    for (const Row& row : rows) {
        TestCaseDescriptor desc = named("abc");
        desc.ignore = row.ignore;
        desc.panic_expectation.kind = row.panic;
        desc.expects_build_failure = row.expects_build_failure;
        desc.build_only = row.build_only;
        EXPECT_EQ(mode_marker(desc), row.expected) << row.ignore << static_cast<int>(row.panic)
                                                   << row.expects_build_failure << row.build_only;
        const std::string marker = row.expected;
        // The label must agree with the marker: " - " appears only together with a marker, so an
        // empty one leaves no dangling dash.
        EXPECT_EQ(case_label(desc, 0),
                  marker.empty() ? "test abc ... " : "test abc - " + marker + " ... ");
    }
}

TEST(WriteSectionTest, Layouts) {
    struct Row {
        const char* what;
        std::vector<CaseRecord> entries;
        const char* expected;
    };
    // Entries with output get a block in list order; then all names follow, sorted by byte value,
    // so "A" comes before "a". One line feed is added after each output even if it already ends in
    // one, which is why "boom\n" leaves an extra empty line. In the ill-formed row, the cut-off
    // 0xC3 becomes one replacement character and the encoded surrogate ED A0 80 becomes three, one
    // per byte.
    const Row rows[] = {
        {"no entries", {}, "\nfailures:\n\nfailures:\n"},
        {"entries without output",
         {{named("b"), ""}, {named("a"), ""}},
         "\nfailures:\n\nfailures:\n    a\n    b\n"},
        {"output without final line feed",
         {{named("x"), "boom"}},
         "\nfailures:\n\n---- x stdout ----\nboom\n\nfailures:\n    x\n"},
        {"output with final line feed leaves an empty line",
         {{named("x"), "boom\n"}},
         "\nfailures:\n\n---- x stdout ----\nboom\n\n\nfailures:\n    x\n"},
        {"ill-formed bytes are replaced",
         {{named("x"), "a\xc3(\xed\xa0\x80"}},
         "\nfailures:\n\n---- x stdout ----\na\xef\xbf\xbd(\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\n"
         "\nfailures:\n    x\n"},
        {"output in list order, names sorted",
         {{named("b"), "1"}, {named("a"), ""}, {named("A"), "2"}},
         "\nfailures:\n\n---- b stdout ----\n1\n---- A stdout ----\n2\n"
         "\nfailures:\n    A\n    a\n    b\n"},
        {"equal names are all listed",
         {{named("d"), ""}, {named("d"), ""}},
         "\nfailures:\n\nfailures:\n    d\n    d\n"},
    };
    for (const Row& row : rows) {
        CapturedFd out;
        ConsoleOutput output(ReportSink::plain(out.fd()), false);
        // A failed write leaves the whole test at once, while a difference in the text below is
        // recorded and the next row still runs.
        ASSERT_TRUE(output.write_section("failures", row.entries).ok()) << row.what;
        EXPECT_EQ(out.contents(), row.expected) << row.what;
    }
}

TEST(EmitColouredTest, ColoursOnlyOnATerminalSinkWithColourOn) {
    struct Row {
        bool terminal;
        bool use_colour;
        std::string expected;
    };
    // Cyan is colour 6, so with the test terminal's "setaf" the word becomes
    // "\x1b[36mword\x1b[0m". With either condition missing, neither the colour nor the reset is
    // written.
    const Row rows[] = {
        {true, true, in_colour(6, "word")},
        {true, false, "word"},
        {false, true, "word"},
        {false, false, "word"},
    };
    for (const Row& row : rows) {
        CapturedFd out;
        ConsoleOutput output(row.terminal ? ReportSink::terminal(colour_terminal(), out.fd())
                                          : ReportSink::plain(out.fd()),
                             row.use_colour);
        ASSERT_TRUE(output.emit_coloured("word", TerminalColour::Cyan).ok());
        EXPECT_EQ(out.contents(), row.expected);
    }
}

TEST(WriteSectionTest, LargeOutputIsDecodedAsAWhole) {
    // Over 1 MiB, not valid UTF-8, with ill-formed and well-formed sequences
    // and runs of stray continuation bytes at many offsets, so that pieces
    // must end somewhere inside them.
    std::string output;
    const std::string pieces[] = {"\xe2\x82\xac",     "\xff", "\xe2\x82", "\x80\x80\x80\x80\x80",
                                  "\xf0\x9f\x98\x80", "a",    "\n",       "\xc3"};
    // The i / 3 term shifts the order, so neighbours vary: the indices run 0, 7, 6, 6, 5, 4, 4, 3,
    // 2, 2, 1, 0 and then repeat. All eight pieces occur in each round.
    for (std::size_t i = 0; output.size() < (std::size_t{3} << 20) + 5; ++i)
        output += pieces[(i * 7 + i / 3) % std::size(pieces)];
    const std::vector<CaseRecord> entries = {{named("x"), output}};
    CapturedFd out;
    ConsoleOutput console(ReportSink::plain(out.fd()), false);
    ASSERT_TRUE(console.write_section("failures", entries).ok());
    // The reference decodes the output in a single call, so a sequence treated differently at the
    // edge of a piece would show up as a mismatch.
    const std::string expected = "\nfailures:\n\n---- x stdout ----\n" + decode_utf8_lossy(output) +
                                 "\n\nfailures:\n    x\n";
    // Compared as a bool, since EXPECT_EQ would print both texts of several megabytes on a
    // mismatch.
    EXPECT_TRUE(out.contents() == expected);
}

TEST(EmitColouredTest, ResetFollowsEvenWhenTheTerminalHasNoColours) {
    // Without "setab" the colour count is 0: no colour, but the reset still
    // follows the word.
    TerminalDescription description = colour_terminal();
    // "setaf", "colors" and "sgr0" stay in the description, so the erased entry alone accounts for
    // the missing colour.
    description.strings.erase("setab");
    CapturedFd out;
    ConsoleOutput output(ReportSink::terminal(description, out.fd()), true);
    ASSERT_TRUE(output.emit_coloured("ok", TerminalColour::Green).ok());
    EXPECT_EQ(out.contents(), "ok\x1b[0m");
}

}  // namespace
}  // namespace harness
