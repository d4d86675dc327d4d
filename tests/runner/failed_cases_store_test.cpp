/*
 * Checks how the cases that failed a run are written to a text file and read back. The encoding is
 * first tested on strings alone, where names with control characters and invalid UTF-8 must return
 * byte for byte and malformed text must be refused with its line number. The other tests go
 * through .harness-run/last-failed in a scratch folder: saving picks the failed cases out of a run
 * summary, and a new save replaces what the last one wrote.
 */
#include "harness/runner/failed_cases_store.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "runner/report_file_support.hpp"
#include "runner/run_records.hpp"

namespace harness::runner {
namespace {

using test::MixedRun;

// The entries are not in sorted order, so a round trip through the encoder also shows that it
// keeps the order given. An empty name and an empty suite are valid. The explicit length carries
// the string past its zero byte.
const std::vector<FailedCase> kHostile = {
    {"./suite", "plain"},
    {"./suite", "quote \" and 'single'"},
    {"./suite", "new\nline\r\nand\ttab"},
    {"./suite", "[bracket] ; semi"},
    {"./suite", "--leading-dashes"},
    {"./suite", "-"},
    {"./suite", "back\\slash \\n not a newline"},
    {"./suite", std::string{"nul \0 bell \x07 del \x7f esc \x1b", 25}},
    {"./suite", "invalid \xff\xfe utf-8 \xc3 and \xc3\xa9"},
    {"./dir with space/su\tite", ""},
    {"", "empty suite"},
};

TEST(FailedCasesStore, HostileNamesRoundTripExactly) {
    const std::string encoded = encode_failed_cases(kHostile);
    const auto decoded = decode_failed_cases(encoded);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    EXPECT_EQ(decoded.value(), kHostile);
}

TEST(FailedCasesStore, OneLinePerCaseWithSuiteAndNameApartByATab) {
    // Tab and newline delimit the file, so inside a name they are escaped, and a backslash is
    // doubled to keep typed text apart from escapes. The byte \xff is stored raw, unlike in
    // shown_text.
    EXPECT_EQ(encode_failed_cases({{"./s", "a\nb"}, {"./s", "t\tu\\v\x01"}, {"./t", "\xff"}}),
              "harness-run failed cases 1\n"
              "./s\ta\\nb\n"
              "./s\tt\\tu\\\\v\\x01\n"
              "./t\t\xff\n");
}

TEST(FailedCasesStore, RejectsWhatIsNotSuchAFileNamingTheLine) {
    const struct {
        std::string content;
        std::string message;
    } cases[] = {
        {"", "line 1: not a list of failed cases of harness-run"},
        {"harness-run failed cases 2\n", "line 1: not a list of failed cases of harness-run"},
        {"harness-run failed cases 1\n./s\tok\n./s\tunended", "line 3: the last line does not end"},
        {"harness-run failed cases 1\nno tab\n",
         "line 2: a line must hold a suite and a name, apart by one tab"},
        {"harness-run failed cases 1\na\tb\tc\n",
         "line 2: a line must hold a suite and a name, apart by one tab"},
        {"harness-run failed cases 1\na\tb\\q\n", "line 2: a malformed escape"},
        {"harness-run failed cases 1\na\tb\\x4\n", "line 2: a malformed escape"},
        {"harness-run failed cases 1\na\tb\\xg0\n", "line 2: a malformed escape"},
        {"harness-run failed cases 1\na\tb\\\n", "line 2: a malformed escape"},
    };
    for (const auto& c : cases) {
        const auto decoded = decode_failed_cases(c.content);
        ASSERT_FALSE(decoded.ok()) << c.content;
        EXPECT_EQ(decoded.error().kind, IoErrorKind::InvalidData);
        EXPECT_EQ(decoded.error().message, c.message) << c.content;
    }
}

TEST(FailedCasesStore, SavesTheCasesThatFailedTheRunSortedAndLoadsThemBack) {
    test::ScratchDir dir;
    const MixedRun run;
    RunSummary summary = run.summary();
    summary.cases.push_back(run.failed);  // reported twice: remembered once
    ASSERT_TRUE(save_failed_cases(dir.str(), summary).ok());
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.file(".harness-run/last-failed")));
    const auto loaded = load_failed_cases(dir.str());
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    EXPECT_EQ(loaded.value(), (std::vector<FailedCase>{
                                  {"./b", "parse"}, {"./b", "reads\nconfig"}, {"./b", "waits"}}));

    // Now the flaky case fails the run too, and ./a sorts before ./b, which puts it first.
    summary.flaky_fails = true;
    ASSERT_TRUE(save_failed_cases(dir.str(), summary).ok());
    EXPECT_EQ(load_failed_cases(dir.str()).value().front(), (FailedCase{"./a", "sometimes"}));
}

TEST(FailedCasesStore, HostileNamesSurviveTheFile) {
    test::ScratchDir dir;
    RunSummary summary;
    for (const FailedCase& failed : kHostile)
        summary.cases.push_back(test::record(failed.suite, failed.name, CaseVerdict::crashed, {}));
    ASSERT_TRUE(save_failed_cases(dir.str(), summary).ok());
    // Saving sorts the cases, unlike encode_failed_cases, so the expected list must be sorted as
    // well.
    auto expected = kHostile;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(load_failed_cases(dir.str()).value(), expected);
}

TEST(FailedCasesStore, APassingRunForgetsTheLastFailures) {
    test::ScratchDir dir;
    // Puts failures on disk first, so that the second save has something to forget.
    ASSERT_TRUE(save_failed_cases(dir.str(), MixedRun{}.summary()).ok());
    RunSummary clean;
    clean.cases = {MixedRun{}.passed, MixedRun{}.flaky};
    ASSERT_TRUE(save_failed_cases(dir.str(), clean).ok());
    // The file stays, with nothing but its header, and loads as an empty list.
    EXPECT_EQ(test::read_file(dir.file(".harness-run/last-failed")),
              "harness-run failed cases 1\n");
    EXPECT_TRUE(load_failed_cases(dir.str()).value().empty());
}

TEST(FailedCasesStore, NoFileIsNoFailuresButABrokenFileIsAnError) {
    test::ScratchDir dir;
    const auto none = load_failed_cases(dir.str());
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none.value().empty());

    // Made by hand because nothing has been saved in this folder.
    std::filesystem::create_directory(dir.file(".harness-run"));
    test::write_file(dir.file(".harness-run/last-failed"), "something else\n");
    const auto broken = load_failed_cases(dir.str());
    ASSERT_FALSE(broken.ok());
    // Loading puts the file's path in front of the decoder's message.
    EXPECT_EQ(broken.error().message, dir.file(".harness-run/last-failed") +
                                          ": line 1: not a list of failed cases of harness-run");
}

TEST(FailedCasesStore, AFolderThatCannotBeMadeIsAnError) {
    test::ScratchDir dir;
    test::write_file(dir.file("file"), "");
    // A regular file stands where the folder should be, so .harness-run cannot be created beneath
    // it and the system's ENOTDIR comes through in os_code.
    const IoResult<> saved = save_failed_cases(dir.file("file"), MixedRun{}.summary());
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().os_code, ENOTDIR);
}

}  // namespace
}  // namespace harness::runner
