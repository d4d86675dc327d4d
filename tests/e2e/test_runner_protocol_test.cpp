// End-to-end checks of what a test runner that shards suites sees: the
// cases of each shard, the settings errors, the status file and the JUnit
// report written beside standard output.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "e2e/golden.hpp"
#include "e2e/process.hpp"
#include "e2e/scratch.hpp"

namespace {

using e2e::ScratchDir;

// Each test starts a fixture program as its own process with chosen arguments and environment
// settings, then judges its exit status, its two output streams and the files it leaves behind.
// run_fixture starts the process and hands back what it printed; reported_names turns a pretty
// report into the list of cases it mentions. The tests share nothing but this folder, which the
// build passes in as a macro. Files written by a run go into a ScratchDir that the test itself
// owns.
const std::string kFixtureDir = HARNESS_FIXTURE_DIR;

e2e::Finished run_fixture(const std::string& name, std::vector<std::string> args,
                          std::vector<std::string> env) {
    // The fixture name goes in twice: joined to the folder as the path of the program, and bare as
    // the second field. The arguments and settings were taken by value, so they can be moved on.
    return e2e::run({kFixtureDir + "/" + name, name, std::move(args), std::move(env)});
}

// A fresh directory for the files of one test, removed afterwards.
// The names in the "test NAME ... RESULT" lines of a pretty report.
std::vector<std::string> reported_names(const std::string& report) {
    std::vector<std::string> names;
    // Each match starts at a newline and stops before the next one, so neighbouring lines can both
    // match. A first line without a newline before it would be missed, but a report opens with an
    // empty line and "running N tests". The closing "test result:" line has no " ... " and stays
    // out. The result text is not examined, so failed and ignored cases count as well.
    const std::regex line{"\ntest (.*) \\.\\.\\. [^\n]*"};
    // The iterator points into both the report and the pattern, so both must outlive the loop.
    for (auto it = std::sregex_iterator(report.begin(), report.end(), line);
         it != std::sregex_iterator(); ++it) {
        names.push_back((*it)[1]);
    }
    return names;
}

TEST(Sharding, ThreeShardsRunEveryCaseExactlyOnce) {
    // Maps a case name to the number of shards that reported it: a case run by two shards would
    // show 2, and a dropped one would have no entry.
    std::map<std::string, int> runs;
    std::size_t filtered_out_total = 0;
    for (const char* index : {"0", "1", "2"}) {
        const e2e::Finished finished =
            run_fixture("fixture_outcomes", {"--test-threads", "1"},
                        {"TEST_TOTAL_SHARDS=3", std::string{"TEST_SHARD_INDEX="} + index});
        EXPECT_EQ(finished.err, "");
        const std::vector<std::string> names = reported_names(finished.out);
        EXPECT_FALSE(names.empty()) << index;
        for (const std::string& name : names)
            ++runs[name];
        const std::regex summary{"; ([0-9]+) filtered out;"};
        std::smatch match;
        // The count is read from the match on the next line, so a report without a summary has to
        // end the test here; std::stoul throws on empty text.
        ASSERT_TRUE(std::regex_search(finished.out, match, summary)) << finished.out;
        filtered_out_total += std::stoul(match[1]);
    }

    const e2e::Finished whole = run_fixture("fixture_outcomes", {"--test-threads", "1"}, {});
    const std::vector<std::string> all = reported_names(whole.out);
    // Sizes are compared before the loop because runs[name] adds a zero entry for a missing name.
    // Equal sizes with every name at 1 mean that the shards and the whole run hold the same cases.
    ASSERT_EQ(runs.size(), all.size());
    for (const std::string& name : all)
        EXPECT_EQ(runs[name], 1) << name;
    // Each case is filtered out in the two shards that do not run it.
    EXPECT_EQ(filtered_out_total, 2 * all.size());
}

TEST(Sharding, ShardsFollowTheSelection) {
    // fixture_passing: alpha, beta_prints, delta, gamma_ignored; the filter
    // leaves beta_prints, delta and gamma_ignored; shard 1 of 2 holds delta.
    const e2e::Finished finished = run_fixture("fixture_passing", {"--skip", "alpha"},
                                               {"TEST_TOTAL_SHARDS=2", "TEST_SHARD_INDEX=1"});
    // Sharding has to come after the filter. Over all four cases delta would sit at position 2 and
    // fall to shard 0; once alpha is skipped it sits at position 1. The 3 filtered out are alpha
    // plus the two cases of the other shard.
    EXPECT_EQ(finished.status, 0);
    EXPECT_EQ(e2e::normalise_times(finished.out),
              "\nrunning 1 test\ntest delta ... ok\n\ntest result: ok. 1 passed; 0 failed; 0 "
              "ignored; 0 measured; 3 filtered out; finished in X.XXs\n\n");
}

TEST(Sharding, InvalidSettingsEndTheRunBeforeAnyCase) {
    struct Row {
        std::vector<std::string> env;
        std::string message;
    };
    // In order: each setting without the other, a count that is no number, a count of zero, and an
    // index equal to the count, which is the first value out of range.
    const std::vector<Row> rows = {
        {{"TEST_TOTAL_SHARDS=3"},
         "TEST_TOTAL_SHARDS is set but TEST_SHARD_INDEX is not; sharding needs both"},
        {{"TEST_SHARD_INDEX=0"},
         "TEST_SHARD_INDEX is set but TEST_TOTAL_SHARDS is not; sharding needs both"},
        {{"TEST_TOTAL_SHARDS=two", "TEST_SHARD_INDEX=0"},
         "TEST_TOTAL_SHARDS is `two`, should be a number (error: invalid digit found in string)"},
        {{"TEST_TOTAL_SHARDS=0", "TEST_SHARD_INDEX=0"},
         "TEST_TOTAL_SHARDS is `0`, should be at least 1"},
        {{"TEST_TOTAL_SHARDS=3", "TEST_SHARD_INDEX=3"},
         "TEST_SHARD_INDEX is `3`, should be below TEST_TOTAL_SHARDS (3)"},
    };
    for (const Row& row : rows) {
        // A new folder for each row, so a status file can come only from the run being checked.
        ScratchDir dir;
        std::vector<std::string> env = row.env;
        // The status file is requested in every row; its absence afterwards shows that bad
        // settings are refused before the runner announces that it supports sharding.
        env.push_back("TEST_SHARD_STATUS_FILE=" + dir.file("status"));
        const e2e::Finished finished = run_fixture("fixture_passing", {}, env);
        EXPECT_EQ(finished.status, 101) << row.message;
        EXPECT_EQ(finished.out, "");
        EXPECT_EQ(finished.err, "error: " + row.message + "\n");
        EXPECT_FALSE(std::filesystem::exists(dir.file("status"))) << row.message;
    }
}

TEST(Sharding, ListingIgnoresTheShardSettings) {
    const e2e::Finished plain = run_fixture("fixture_passing", {"--list"}, {});
    // A count of "x" with no index would end a normal run with an error, so equal output shows
    // that listing does not act on these settings.
    const e2e::Finished sharded =
        run_fixture("fixture_passing", {"--list"}, {"TEST_TOTAL_SHARDS=x"});
    EXPECT_EQ(sharded.status, 0);
    EXPECT_EQ(sharded.out, plain.out);
}

TEST(Sharding, StatusFileIsCreatedWhenSet) {
    ScratchDir dir;
    const e2e::Finished finished = run_fixture("fixture_passing", {},
                                               {"TEST_TOTAL_SHARDS=2", "TEST_SHARD_INDEX=0",
                                                "TEST_SHARD_STATUS_FILE=" + dir.file("status")});
    EXPECT_EQ(finished.status, 0) << finished.err;
    EXPECT_TRUE(std::filesystem::exists(dir.file("status")));
}

TEST(XmlOutputFile, HoldsTheJunitReportWhateverStandardOutputGets) {
    ScratchDir dir;
    const std::vector<std::string> serial = {"--test-threads", "1"};
    // The reference report is the one the fixture prints itself when asked for JUnit on standard
    // output.
    const e2e::Finished junit = run_fixture(
        "fixture_outcomes", {"--test-threads", "1", "-Z", "unstable-options", "--format", "junit"},
        {"HARNESS_BOOTSTRAP=1"});
    const e2e::Finished pretty = run_fixture("fixture_outcomes", serial, {});

    // The three rows are the default pretty format, the terse one and JSON; the file must hold the
    // same JUnit report beside each.
    for (const std::vector<std::string>& format :
         {std::vector<std::string>{}, std::vector<std::string>{"-q"},
          std::vector<std::string>{"-Z", "unstable-options", "--format", "json"}}) {
        std::vector<std::string> args = serial;
        args.insert(args.end(), format.begin(), format.end());
        // The path is the same in each round, so a run must replace the earlier report; appending
        // would double it in the second round.
        const std::string xml = dir.file("report.xml");
        const e2e::Finished finished = run_fixture(
            "fixture_outcomes", args, {"HARNESS_BOOTSTRAP=1", "XML_OUTPUT_FILE=" + xml});
        EXPECT_EQ(finished.status, 101);
        // Compared byte for byte without normalise_times, which works only while the report holds
        // no times that differ between runs. The size of the format, 0, 1 or 4, tells which row
        // failed.
        EXPECT_EQ(e2e::read_file(xml), junit.out) << format.size();
        if (format.empty()) {
            // Standard output is exactly what it is without the file.
            EXPECT_EQ(e2e::normalise_times(finished.out), e2e::normalise_times(pretty.out));
        }
    }
}

TEST(XmlOutputFile, AnUnwritableFileIsAnIoError) {
    const e2e::Finished finished =
        run_fixture("fixture_passing", {}, {"XML_OUTPUT_FILE=/nonexistent-dir/report.xml"});
    // Nothing may reach standard output, so the file has to be opened before the report begins.
    EXPECT_EQ(finished.status, 101);
    EXPECT_EQ(finished.out, "");
    // rfind with position 0 tests for a prefix. Code 2 is ENOENT, the missing folder; the system's
    // wording after it is left open.
    EXPECT_EQ(finished.err.rfind("error: io error when listing tests: IoError { code: 2, ", 0), 0U)
        << finished.err;
}

}  // namespace

// fixture_passing: alpha, beta_prints, delta, gamma_ignored.
TEST(RunnerFilter, SelectsLikeOneMoreFilterArgument) {
    struct Row {
        std::vector<std::string> args;
        std::string filter;
        std::vector<std::string> names;
    };
    // The setting widens the given filters rather than narrowing them: argument "delta" with
    // setting "alpha" selects both. It also obeys the other options: under --exact "alph" matches
    // nothing, and --skip still wins over it.
    const std::vector<Row> rows = {
        {{}, "alpha", {"alpha"}},
        {{}, "ta", {"beta_prints", "delta"}},
        {{"delta"}, "alpha", {"alpha", "delta"}},
        {{"--exact"}, "alph", {}},
        {{"--exact"}, "delta", {"delta"}},
        {{"--skip", "alpha"}, "alpha", {}},
        {{"alpha"}, "", {"alpha"}},
    };
    for (const Row& row : rows) {
        std::vector<std::string> args = row.args;
        // One thread keeps the reported lines in registry order, which the comparison with names
        // relies on.
        args.insert(args.begin(), {"--test-threads", "1"});
        const e2e::Finished finished =
            run_fixture("fixture_passing", args, {"TESTBRIDGE_TEST_ONLY=" + row.filter});
        // Selecting no case at all still counts as success.
        EXPECT_EQ(finished.status, 0) << row.filter;
        EXPECT_EQ(reported_names(finished.out), row.names) << row.filter;
    }
}

TEST(RunnerFilter, SelectsANameThatIsNotUtf8) {
    // The bytes ff and fe occur nowhere in valid UTF-8, so the name must pass through the
    // environment, the exact comparison and the report without being decoded or replaced.
    const std::string name = "bytes \xff\xfe not UTF-8";
    const e2e::Finished finished =
        run_fixture("fixture_names", {"--exact"}, {"TESTBRIDGE_TEST_ONLY=" + name});
    EXPECT_EQ(finished.status, 0);
    EXPECT_EQ(reported_names(finished.out), std::vector<std::string>{name}) << finished.out;
}

TEST(RunnerFilter, ListingIgnoresIt) {
    const e2e::Finished plain = run_fixture("fixture_passing", {"--list"}, {});
    const e2e::Finished filtered =
        run_fixture("fixture_passing", {"--list"}, {"TESTBRIDGE_TEST_ONLY=alpha"});
    // A filter that took effect would leave alpha alone in the list.
    EXPECT_EQ(filtered.status, 0);
    EXPECT_EQ(filtered.out, plain.out);
}
