// The settings a sharding test runner passes through the environment, as
// parse_run_options reads them.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "frontend/command_line_env_guard.hpp"
#include "harness/execution/sharding.hpp"
#include "harness/frontend/command_line.hpp"

namespace harness {
namespace {

using testing::ScopedEnv;

// Values for four runner variables during one parse. The order matters to the tests, which fill it
// by position: the total comes before the index, the reverse of ShardSpec. A member left as
// nullopt stands for a setting the runner did not pass, which is distinct from an empty string.
struct Settings {
    std::optional<std::string> total;
    std::optional<std::string> index;
    std::optional<std::string> status_file;
    std::optional<std::string> xml_file;
};

// Sets the variables, then parses. The guards are named locals so that they outlive the call in
// the return statement; unnamed temporaries would end with their own lines. The filter and
// name-file variables are not touched here, so tests of those hold their own guard around this
// call.
ParseAnswer parse_with(const Settings& settings, std::vector<std::string> args) {
    const ScopedEnv total{kTotalShardsVar, settings.total};
    const ScopedEnv index{kShardIndexVar, settings.index};
    const ScopedEnv status{kShardStatusFileVar, settings.status_file};
    const ScopedEnv xml{kXmlOutputFileVar, settings.xml_file};
    // The parser expects the program name first, as in argv. Since args is a copy, the caller's
    // vector, such as a table row, stays as it was.
    args.insert(args.begin(), "suite");
    return parse_run_options(args);
}

TEST(TestRunnerSettings, AbsentSettingsLeaveTheDefaults) {
    const ParseAnswer answer = parse_with({}, {});
    ASSERT_TRUE(std::holds_alternative<RunOptions>(answer));
    // Comparing the whole struct catches a change to any compared field, not just the four
    // settings.
    EXPECT_EQ(std::get<RunOptions>(answer), RunOptions{});
}

TEST(TestRunnerSettings, ARunReadsAllFour) {
    const ParseAnswer answer =
        parse_with({"4", "3", "/tmp/status", "/tmp/report.xml"}, {"--exact", "name"});
    ASSERT_TRUE(std::holds_alternative<RunOptions>(answer));
    const RunOptions& options = std::get<RunOptions>(answer);
    // ShardSpec takes the index first, so total 4 and index 3 give {3, 4}, the last shard of four.
    EXPECT_EQ(options.shard, (ShardSpec{3, 4}));
    EXPECT_EQ(options.shard_status_file, "/tmp/status");
    EXPECT_EQ(options.junit_output_file, "/tmp/report.xml");
    EXPECT_EQ(options.filters, std::vector<std::string>{"name"});
}

TEST(TestRunnerSettings, TheReportFileNeedsNoShards) {
    const ParseAnswer answer = parse_with({std::nullopt, std::nullopt, std::nullopt, "r.xml"}, {});
    ASSERT_TRUE(std::holds_alternative<RunOptions>(answer));
    EXPECT_EQ(std::get<RunOptions>(answer).shard, std::nullopt);
    EXPECT_EQ(std::get<RunOptions>(answer).junit_output_file, "r.xml");
}

TEST(TestRunnerSettings, InvalidShardsAreCommandLineErrors) {
    // Indexes count from zero: with a total of 2 only 0 and 1 are valid, so 2 is the first value
    // out of range.
    const ParseAnswer answer = parse_with({"2", "2", std::nullopt, std::nullopt}, {});
    ASSERT_TRUE(std::holds_alternative<ParseError>(answer));
    EXPECT_EQ(std::get<ParseError>(answer).message,
              "TEST_SHARD_INDEX is `2`, should be below TEST_TOTAL_SHARDS (2)");
}

TEST(TestRunnerSettings, CommandLineErrorsComeFirst) {
    // The shard total comes without an index here, yet the message expected is the one about
    // --color.
    const ParseAnswer answer =
        parse_with({"2", std::nullopt, std::nullopt, std::nullopt}, {"--color", "maybe"});
    ASSERT_TRUE(std::holds_alternative<ParseError>(answer));
    EXPECT_EQ(std::get<ParseError>(answer).message,
              "argument for --color must be auto, always, or never (was maybe)");
}

TEST(TestRunnerSettings, AListingReadsNone) {
    // The total is not even a number, so parsing it would show up as an error instead of options.
    const ParseAnswer answer = parse_with({"x", std::nullopt, "s", "r.xml"}, {"--list"});
    ASSERT_TRUE(std::holds_alternative<RunOptions>(answer));
    const RunOptions& options = std::get<RunOptions>(answer);
    EXPECT_EQ(options.shard, std::nullopt);
    EXPECT_EQ(options.shard_status_file, std::nullopt);
    EXPECT_EQ(options.junit_output_file, std::nullopt);
}

// The runner's filter setting joins the filter arguments as one more filter
// (any filter may match; --exact applies to it too), taken as bytes; an
// empty one filters nothing, and a listing ignores it.
TEST(TestRunnerSettings, TheFilterSettingIsOneMoreFilterOfARun) {
    struct Row {
        std::optional<std::string> filter;
        std::vector<std::string> args;
        std::vector<std::string> filters;
    };
    // The setting's filter lands after those from the arguments, so the expected order is fixed.
    const std::vector<Row> rows = {
        {"beta", {}, {"beta"}},
        {"beta", {"alpha"}, {"alpha", "beta"}},
        {"beta", {"--exact", "alpha"}, {"alpha", "beta"}},
        {"", {"alpha"}, {"alpha"}},
        {std::nullopt, {"alpha"}, {"alpha"}},
        {"bytes \xff\xfe; not UTF-8", {}, {"bytes \xff\xfe; not UTF-8"}},
        {"a\nb", {}, {"a\nb"}},
        {"beta", {"--list", "alpha"}, {"alpha"}},
    };
    for (const Row& row : rows) {
        // The guard lives for one iteration, so no row sees the filter of the row before.
        const ScopedEnv filter{kTestFilterVar, row.filter};
        const ParseAnswer answer = parse_with({}, row.args);
        ASSERT_TRUE(std::holds_alternative<RunOptions>(answer)) << row.filters.size();
        const RunOptions& options = std::get<RunOptions>(answer);
        EXPECT_EQ(options.filters, row.filters) << row.filter.value_or("(unset)");
        // The size check comes first because some rows have no arguments, where args[0] would be
        // out of bounds. The --list row also has two arguments but expects false.
        EXPECT_EQ(options.filter_exact, row.args.size() > 1 && row.args[0] == "--exact");
    }
}

// A supervising runner names the cases of a run in a file: each name with a
// NUL after it, so quotes, line ends and leading dashes survive; a listing
// ignores the file, an empty setting means none, and a file that cannot be
// read is an error, never a run of everything.
TEST(TestRunnerSettings, TheNameFileGivesTheCaseNamesOfARun) {
    // A writable array, because mkstemp replaces the X's in place; afterwards it holds the real
    // path, used below for the setting and the error message.
    char pattern[] = "/tmp/harness-names-XXXXXX";
    const int fd = ::mkstemp(pattern);
    ASSERT_GE(fd, 0);
    const char raw[] = "-dash\0say \"hi\"\nthere\0last";
    // The explicit length keeps the embedded NULs; without it the string would end after "-dash".
    // Subtracting 1 drops the literal's own terminator, leaving 25 bytes, so "last" has no NUL
    // after it and must still be read as a name.
    const std::string names{raw, sizeof raw - 1};
    ASSERT_EQ(::write(fd, names.data(), names.size()), static_cast<ssize_t>(names.size()));
    ::close(fd);
    const std::vector<std::string> expected = {"-dash", "say \"hi\"\nthere", "last"};
    {
        const ScopedEnv file{kNameFileVar, std::string{pattern}};
        const ParseAnswer run = parse_with({}, {"filter"});
        ASSERT_TRUE(std::holds_alternative<RunOptions>(run));
        EXPECT_EQ(std::get<RunOptions>(run).case_names, expected);
        EXPECT_EQ(std::get<RunOptions>(run).filters, std::vector<std::string>{"filter"});
        // Parsed while the file exists and the variable is still set, so the missing names come
        // from --list alone.
        const ParseAnswer listing = parse_with({}, {"--list"});
        ASSERT_TRUE(std::holds_alternative<RunOptions>(listing));
        EXPECT_EQ(std::get<RunOptions>(listing).case_names, std::nullopt);
    }
    ::unlink(pattern);
    {
        const ScopedEnv empty{kNameFileVar, std::string{}};
        const ParseAnswer run = parse_with({}, {});
        ASSERT_TRUE(std::holds_alternative<RunOptions>(run));
        // No value at all, rather than an empty list of names.
        EXPECT_EQ(std::get<RunOptions>(run).case_names, std::nullopt);
    }
    {
        // The path now names a file already unlinked, so reading it fails.
        const ScopedEnv missing{kNameFileVar, std::string{pattern}};
        const ParseAnswer run = parse_with({}, {});
        ASSERT_TRUE(std::holds_alternative<ParseError>(run));
        EXPECT_EQ(std::get<ParseError>(run).message,
                  std::string{"cannot read the case names in HARNESS_TEST_NAME_FILE="} + pattern);
    }
}

}  // namespace
}  // namespace harness
