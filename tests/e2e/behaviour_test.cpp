// End-to-end checks that approval files cannot express: outputs whose order
// depends on scheduling, error texts checked one by one, and properties of
// the parity suite's source.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/golden.hpp"
#include "e2e/process.hpp"

namespace {

const std::string kSuite = HARNESS_SUITE_EXE;
const std::string kLabelCase = "attack_height_label_table_matches_ace";
const std::string kEnumCase = "attack_height_matches_ace_enum";

// Runs the parity suite and returns its status, output and error text. The arguments leave out the
// program name, which is passed separately, and each environment entry has the form NAME=value.
e2e::Finished run_suite(std::vector<std::string> args, std::vector<std::string> env = {}) {
    return e2e::run({kSuite, "attack_height_parity", std::move(args), std::move(env)});
}

// Builds the two passing lines in the order given, so that a caller can compare a report with both
// possible orders.
std::string result_lines(const std::string& first, const std::string& second) {
    return "test " + first + " ... ok\ntest " + second + " ... ok\n";
}

// The two cases may finish in either order, so the whole output is compared with both complete
// reports rather than searched for single lines.
TEST(SuiteRun, DefaultRunPassesBothCasesInEitherOrder) {
    const e2e::Finished finished = run_suite({});
    ASSERT_EQ(finished.status, 0) << finished.err;
    EXPECT_EQ(finished.err, "");
    const std::string summary =
        "\ntest result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; "
        "finished in X.XXs\n\n";
    // The run time differs from run to run; normalising it gives the fixed "X.XXs" that the
    // expected summary contains.
    const std::string out = e2e::normalise_times(finished.out);
    const std::string header = "\nrunning 2 tests\n";
    EXPECT_TRUE(out == header + result_lines(kLabelCase, kEnumCase) + summary ||
                out == header + result_lines(kEnumCase, kLabelCase) + summary)
        << out;
}

// Runs all twelve pairs of thread count and seed. The largest seed, 18446744073709551615, is 2^64
// - 1, the top of the unsigned 64-bit range, so a parser with a narrower or signed type would fail
// here. The bootstrap variable is what lets the suite accept the -Z option.
TEST(SuiteRun, TwoThreadsAndShuffledRunsPassEveryTime) {
    for (const char* threads : {"1", "2"}) {
        for (const char* seed : {"0", "1", "2", "3", "42", "18446744073709551615"}) {
            const e2e::Finished finished = run_suite(
                {"--test-threads", threads, "-Z", "unstable-options", "--shuffle-seed", seed},
                {"HARNESS_BOOTSTRAP=1"});
            EXPECT_EQ(finished.status, 0) << threads << " " << seed << "\n" << finished.out;
            EXPECT_NE(finished.out.find(std::string{"(shuffle seed: "} + seed + ")"),
                      std::string::npos);
        }
    }
}

// The first run picks its own seed and prints it; the second is given that seed and must produce
// the same report. One thread is used in both, since with more the order of the lines would depend
// on scheduling as well as on the seed.
TEST(SuiteRun, TimeBasedShuffleSeedReproducesItsOrder) {
    const e2e::Finished first = run_suite(
        {"--test-threads", "1", "-Z", "unstable-options", "--shuffle"}, {"HARNESS_BOOTSTRAP=1"});
    ASSERT_EQ(first.status, 0);
    std::smatch match;
    // The match keeps iterators into first.out, so that string must stay unchanged until the seed
    // has been read from match[1].
    ASSERT_TRUE(std::regex_search(first.out, match, std::regex{R"(\(shuffle seed: ([0-9]+)\))"}));
    const e2e::Finished again = run_suite(
        {"--test-threads", "1", "-Z", "unstable-options", "--shuffle-seed", match[1].str()},
        {"HARNESS_BOOTSTRAP=1"});
    EXPECT_EQ(e2e::normalise_times(again.out), e2e::normalise_times(first.out));
}

TEST(SuiteRun, HelpMatchesTheGoldenText) {
    const e2e::Finished finished = run_suite({"--help"});
    EXPECT_EQ(finished.status, 0);
    EXPECT_EQ(finished.err, "");
    EXPECT_EQ(finished.out, e2e::read_file(std::string{HARNESS_SOURCE_DIR} + "/tests/data/help.golden"));
}

// The bad format value is an error without --help, yet here the run succeeds. This holds for bad
// values but not for unknown options: "--help --bogus" is in the error table below.
TEST(SuiteRun, HelpWinsOverInvalidValues) {
    const e2e::Finished finished = run_suite({"--help", "--format", "xml"});
    EXPECT_EQ(finished.status, 0);
    EXPECT_EQ(finished.out.rfind("Usage: attack_height_parity [OPTIONS] [FILTERS...]\n", 0), 0u);
}

// One rejected command line. The message leaves out the leading "error: " and the final newline,
// which the test adds before comparing.
struct BadCommandLine {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string message;
};

// Each row must fail before anything reaches standard output, with one exact message. Some rows
// fix less obvious parsing: in "--test-threads --list" the second word is taken as the option's
// value and then fails as a number, and "--test-threads=" gives an empty value, which has a
// message different from that of a missing one.
TEST(SuiteRun, CommandLineErrorsEndWithStatus101AndTheirMessage) {
    const std::vector<BadCommandLine> cases = {
        {{"--format", "json"},
         {},
         "The \"json\" format is only accepted on the nightly compiler with -Z unstable-options"},
        {{"-Z", "unstable-options"}, {}, "the option `Z` is only accepted on the nightly compiler"},
        {{"-Z", "foo"}, {"HARNESS_BOOTSTRAP=1"}, "Unrecognized option to `Z`"},
        {{"--list", "--list"}, {}, "Option 'list' given more than once"},
        {{"--list=1"}, {}, "Option 'list' does not take an argument"},
        {{"--bogus"}, {}, "Unrecognized option: 'bogus'"},
        {{"-x"}, {}, "Unrecognized option: 'x'"},
        {{"--test-threads"}, {}, "Argument to option 'test-threads' missing"},
        {{"--test-threads", "0"}, {}, "argument for --test-threads must not be 0"},
        {{"--test-threads", "two"},
         {},
         "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"},
        {{"--test-threads="},
         {},
         "argument for --test-threads must be a number > 0 (error: cannot parse integer from empty "
         "string)"},
        {{"--test-threads", "--list"},
         {},
         "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"},
        {{"--color", "maybe"},
         {},
         "argument for --color must be auto, always, or never (was maybe)"},
        {{"--include-ignored", "--ignored"},
         {},
         "the options --include-ignored and --ignored are mutually exclusive"},
        {{"--help", "--bogus"}, {}, "Unrecognized option: 'bogus'"},
        {{"-h", "-h"}, {}, "Option 'help' given more than once"},
        {{"--fail-fast"},
         {},
         "The \"fail-fast\" flag is only accepted on the nightly compiler with -Z "
         "unstable-options"},
        {{"--shuffle-seed", "1"},
         {},
         "The \"shuffle-seed\" option is only accepted on the nightly compiler with -Z "
         "unstable-options"},
        {{"--format", "xml"},
         {},
         "argument for --format must be pretty, terse, json or junit (was xml)"},
    };
    for (const BadCommandLine& bad : cases) {
        const e2e::Finished finished = run_suite(bad.args, bad.env);
        EXPECT_EQ(finished.status, 101) << bad.message;
        EXPECT_EQ(finished.out, "") << bad.message;
        // Comparing the whole text, not a part of it, also rules out extra warnings or a second
        // error.
        EXPECT_EQ(finished.err, "error: " + bad.message + "\n");
    }
}

// The log file option brings a deprecation warning when it is acted on, as the next test shows.
// Here the invalid colour is reported alone, so the command line has to be checked in full first.
TEST(SuiteRun, LogfileErrorOnlyWhenTheWholeCommandLineIsValid) {
    const e2e::Finished finished = run_suite({"--logfile", "x.log", "--color", "maybe"});
    EXPECT_EQ(finished.status, 101);
    EXPECT_EQ(finished.err,
              "error: argument for --color must be auto, always, or never (was maybe)\n");
}

TEST(SuiteRun, UnwritableLogFileIsAnIoError) {
    // The empty entry stands for a normal run without --list; both ways of running must report the
    // same error.
    for (const char* list : {"", "--list"}) {
        std::vector<std::string> args = {"--logfile", "/nonexistent-dir/run.log"};
        // An empty string must not be passed on, because it would reach the suite as an argument
        // of its own.
        if (*list != '\0')
            args.push_back(list);
        const e2e::Finished finished = run_suite(args);
        EXPECT_EQ(finished.status, 101);
        EXPECT_EQ(finished.out, "");
        // The warning ends without a newline, so the error follows it on the same line. Code 2 is
        // ENOENT, as the directory does not exist.
        EXPECT_EQ(finished.err,
                  "warning: `--logfile` is deprecated"
                  "error: io error when listing tests: IoError { code: 2, kind: NotFound, "
                  "message: \"No such file or directory\" }\n");
    }
}

// Writing to a closed output must come back to the suite as an error it can report with status
// 101, instead of ending the process through SIGPIPE. Code 32 is EPIPE on Linux.
TEST(SuiteRun, ClosedStandardOutputIsAnIoErrorNotASignal) {
    for (std::vector<std::string> args :
         {std::vector<std::string>{}, std::vector<std::string>{"--list"}}) {
        e2e::Launch launch{kSuite, "attack_height_parity", args, {}};
        // run_suite offers no way to set this flag, so the launch is put together by hand.
        launch.close_stdout = true;
        const e2e::Finished finished = e2e::run(launch);
        EXPECT_EQ(finished.status, 101);
        EXPECT_EQ(finished.err,
                  "error: io error when listing tests: IoError { code: 32, kind: BrokenPipe, "
                  "message: \"Broken pipe\" }\n");
    }
}

// A bad environment setting is reported differently from a bad option: the text starts with
// "thread 'main' failed: " instead of "error: ", though the status is again 101.
TEST(SuiteRun, InvalidThreadCountSettingIsFatalBeforeTheReport) {
    const e2e::Finished finished = run_suite({}, {"HARNESS_TEST_THREADS=zero"});
    EXPECT_EQ(finished.status, 101);
    EXPECT_EQ(finished.out, "");
    EXPECT_EQ(
        finished.err,
        "thread 'main' failed: HARNESS_TEST_THREADS is `zero`, should be a positive integer.\n");
}

// No shuffle option is given here; the variable alone is enough to be read and rejected.
TEST(SuiteRun, InvalidSeedSettingIsFatal) {
    const e2e::Finished finished = run_suite(
        {"-Z", "unstable-options"}, {"HARNESS_BOOTSTRAP=1", "HARNESS_TEST_SHUFFLE_SEED=x1"});
    EXPECT_EQ(finished.status, 101);
    EXPECT_EQ(finished.out, "");
    EXPECT_EQ(finished.err,
              "thread 'main' failed: HARNESS_TEST_SHUFFLE_SEED is `x1`, should be a number.\n");
}

TEST(SuiteRun, ArgumentThatIsNotTextIsFatal) {
    // The byte 0xff cannot occur in UTF-8. Just the start of the message is compared, so the
    // wording after it is left open.
    const e2e::Finished finished = run_suite({"\xff"});
    EXPECT_EQ(finished.status, 101);
    EXPECT_EQ(finished.out, "");
    EXPECT_EQ(finished.err.rfind("thread 'main' failed: ", 0), 0u) << finished.err;
}

// Every recorded position must point at the case's name in the suite source,
// so the numbers in the registry cannot drift from the file.
TEST(SuiteSource, RecordedPositionsPointAtTheCaseNames) {
    const e2e::Finished finished = run_suite(
        {"--list", "-Z", "unstable-options", "--format", "json"}, {"HARNESS_BOOTSTRAP=1"});
    ASSERT_EQ(finished.status, 0);
    // The raw string needs its own delimiter, because the pattern contains a closing parenthesis
    // followed by a quote, which would end a plain one. Groups 1 and 2 are the name and path; 3 to
    // 6 are start line, start column, end line and end column.
    const std::regex discovered{
        R"re("name": "([^"]+)", .*"source_path": "([^"]+)", "start_line": ([0-9]+), "start_col": ([0-9]+), "end_line": ([0-9]+), "end_col": ([0-9]+) \})re"};
    // Counts the matched lines, so that a change of the listing format cannot let the test pass
    // without checking a case.
    int seen = 0;
    std::istringstream lines{finished.out};
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, discovered))
            continue;
        ++seen;
        const std::string name = m[1];
        EXPECT_EQ(m[2].str(), "crates/brimvallow-dat/tests/attack_height_parity.cpp");
        const std::size_t start_line = std::stoul(m[3]), start_col = std::stoul(m[4]);
        const std::size_t end_line = std::stoul(m[5]), end_col = std::stoul(m[6]);
        EXPECT_EQ(start_line, end_line);
        std::istringstream source{e2e::read_file(std::string{HARNESS_SOURCE_DIR} + "/" + m[2].str())};
        std::string text;
        // Lines are counted from 1, so reading start_line lines leaves the wanted one in text.
        for (std::size_t i = 0; i < start_line; ++i)
            std::getline(source, text);
        // The end column is exclusive and columns start at 1. A three-letter name at column 6 has
        // end column 9: substr(5, 3) is the name and text[8] the character after it. This check
        // stops the test before a position beyond the line is used as an index.
        ASSERT_GE(text.size() + 1, end_col) << name;
        EXPECT_EQ(text.substr(start_col - 1, end_col - start_col), name);
        // The name is the whole identifier, not a prefix of a longer one.
        EXPECT_EQ(text[end_col - 1], '(') << name;
    }
    EXPECT_EQ(seen, 2);
}

}  // namespace

namespace {

std::string fixture(const std::string& name) {
    return e2e::fixture_path(name);
}

// The "---- name stdout ----" blocks of a pretty report, by case name.
std::map<std::string, std::string> output_blocks(const std::string& report) {
    std::map<std::string, std::string> blocks;
    const std::regex header{"---- (.*) stdout ----\n"};
    // The iterators refer to both the report and the regex, so these must outlive the loop; a
    // temporary regex would not do.
    auto it = std::sregex_iterator(report.begin(), report.end(), header);
    const auto end = std::sregex_iterator();
    for (; it != end; ++it) {
        const auto next = std::next(it);
        const std::size_t from = static_cast<std::size_t>(it->position() + it->length());
        // A block runs up to the next header, and the last one up to the closing list of failures.
        // Searching backwards finds that list even if the same heading also stands before the
        // blocks. If there is no such heading, substr takes the rest of the report.
        std::size_t to = next == end ? report.rfind("\nfailures:\n")
                                     : static_cast<std::size_t>(next->position());
        blocks[(*it)[1]] = report.substr(from, to - from);
    }
    return blocks;
}

// A run on one thread supplies the reference output for each case; runs on eight threads must then
// give the same text per case. Comparing maps by name leaves out the order of the blocks, which
// may change with scheduling.
TEST(ParallelRun, ConcurrentCasesNeverMixTheirOutput) {
    const e2e::Finished serial =
        e2e::run({fixture("fixture_outcomes"), "fixture_outcomes", {"--test-threads", "1"}, {}});
    const auto expected = output_blocks(serial.out);
    // Without this, two empty maps would compare equal and the test would prove nothing.
    ASSERT_EQ(expected.size(), 10u);
    // Mixed output would depend on timing, so one good run says little; several attempts raise the
    // chance of seeing it.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const e2e::Finished parallel = e2e::run(
            {fixture("fixture_outcomes"), "fixture_outcomes", {"--test-threads", "8"}, {}});
        EXPECT_EQ(parallel.status, 101);
        EXPECT_EQ(output_blocks(parallel.out), expected);
        EXPECT_NE(
            parallel.out.find(
                "test result: FAILED. 3 passed; 10 failed; 2 ignored; 0 measured; 0 filtered out;"),
            std::string::npos);
    }
}

TEST(BenchmarkRun, BenchMeasuresBenchmarksAndIgnoresPlainCases) {
    const e2e::Finished finished =
        e2e::run({fixture("fixture_bench"), "fixture_bench", {"--bench"}, {}});
    EXPECT_EQ(finished.status, 0) << finished.err;
    // The measured figures vary, so they are matched by pattern, with [^\n]+ keeping the match on
    // its line. regex_match must cover the whole output, which rules out extra lines. The two
    // cases add up as one ignored and one measured.
    const std::regex expected{
        "\nrunning 2 tests\n"
        "test plain_case ... ignored\n"
        "test sum_of_numbers ... bench: [^\n]+\n"
        "\ntest result: ok. 0 passed; 0 failed; 1 ignored; 1 measured; 0 filtered out; "
        "finished in [0-9.]+s\n\n"};
    EXPECT_TRUE(std::regex_match(finished.out, expected)) << finished.out;
}

// Adding --test makes the plain case run, where --bench alone reports it as ignored.
TEST(BenchmarkRun, BenchAndTestRunBoth) {
    const e2e::Finished finished =
        e2e::run({fixture("fixture_bench"),
                  "fixture_bench",
                  {"--bench", "--test", "-Z", "unstable-options", "--format", "json"},
                  {"HARNESS_BOOTSTRAP=1"}});
    EXPECT_EQ(finished.status, 0) << finished.err;
    // This event has no varying part and can be searched for literally; the benchmark event below
    // carries measured numbers and needs a pattern.
    EXPECT_NE(finished.out.find(R"({ "type": "test", "name": "plain_case", "event": "ok" })"),
              std::string::npos);
    EXPECT_TRUE(std::regex_search(
        finished.out,
        std::regex{
            R"(\{ "type": "bench", "name": "sum_of_numbers", "median": [0-9.]+, "deviation": [0-9.]+ \})"}))
        << finished.out;
}

}  // namespace
