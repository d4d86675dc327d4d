// What a case knows of its run, seen from outside: its name, the run's seed
// and a custom main's own options.

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "e2e/process.hpp"

namespace {

// The name serves as both the file to run and argv[0]. With the default `env` the child starts
// with no variables at all, so settings in the caller's shell cannot change the result.
e2e::Finished run_fixture(const std::string& name, std::vector<std::string> args,
                          std::vector<std::string> env = {}) {
    const std::string exe = e2e::fixture_path(name);
    return e2e::run({exe, name, std::move(args), std::move(env)});
}

// The seeds the cases printed, one per printing case.
std::vector<std::string> printed_seeds(const std::string& out) {
    std::vector<std::string> seeds;
    // The pattern needs a line end before "seed:", so a seed on the very first line of the output
    // would not be found. Group 1 holds just the digits.
    const std::regex line{"\nseed: ([0-9]+)"};
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator();
         ++it) {
        seeds.push_back((*it)[1].str());
    }
    return seeds;
}

TEST(RunContext, EveryCaseKnowsItsOwnNameOnAnyThread) {
    // One thread and then four: a name mixed up between cases running at the same time could show
    // only in the second run.
    for (const char* threads : {"1", "4"}) {
        const e2e::Finished finished =
            run_fixture("fixture_run_context", {"--test-threads", threads});
        EXPECT_EQ(finished.status, 0) << finished.out << finished.err;
        EXPECT_NE(finished.out.find("6 passed; 0 failed"), std::string::npos) << finished.out;
    }
}

TEST(RunContext, TheSeedIsTheShuffleSeedWhenOneIsGiven) {
    const e2e::Finished finished =
        run_fixture("fixture_run_context",
                    {"--nocapture", "--test-threads", "2", "-Z", "unstable-options",
                     "--shuffle-seed", "12345", "prints_seed"},
                    {"HARNESS_BOOTSTRAP=1"});
    ASSERT_EQ(finished.status, 0) << finished.out << finished.err;
    // The filter selects two printing cases, and both must show the given seed, so the expected
    // list holds it twice.
    EXPECT_EQ(printed_seeds(finished.out), (std::vector<std::string>{"12345", "12345"}));
}

TEST(RunContext, WithoutAShuffleOneSeedServesTheWholeRunAndRunsDiffer) {
    std::set<std::string> per_run;
    for (int run = 0; run < 3; ++run) {
        const e2e::Finished finished = run_fixture(
            "fixture_run_context", {"--nocapture", "--test-threads", "2", "prints_seed"});
        ASSERT_EQ(finished.status, 0) << finished.out << finished.err;
        const std::vector<std::string> seeds = printed_seeds(finished.out);
        // Stops the test before the indexing below when a seed is missing.
        ASSERT_EQ(seeds.size(), 2u) << finished.out;
        EXPECT_EQ(seeds[0], seeds[1]);
        per_run.insert(seeds[0]);
    }
    // The set keeps one entry per distinct seed. Three runs with seeds 7, 7 and 9 leave two
    // entries and pass, so one chance repeat does no harm; only three equal seeds fail.
    EXPECT_GT(per_run.size(), 1u);
}

TEST(RunContext, ACustomMainHandsOnTheArgumentsItDidNotConsume) {
    const e2e::Finished finished = run_fixture(
        "fixture_custom_main", {"--greeting", "hello", "--test-threads", "1", "sees_greeting"});
    EXPECT_EQ(finished.status, 0) << finished.out << finished.err;
    EXPECT_NE(finished.out.find("2 passed; 0 failed"), std::string::npos) << finished.out;

    // Without the greeting the same two cases must fail, which shows that the pass above depended
    // on the option.
    const e2e::Finished without = run_fixture("fixture_custom_main", {"--test-threads", "1"});
    EXPECT_EQ(without.status, 101);
    EXPECT_NE(without.out.find("0 passed; 2 failed"), std::string::npos) << without.out;

    // What the suite's own main does not take stays the harness's to judge.
    const e2e::Finished unknown =
        run_fixture("fixture_custom_main", {"--greeting", "hello", "--db"});
    EXPECT_EQ(unknown.status, 101);
    EXPECT_NE(unknown.err.find("error: Unrecognized option"), std::string::npos) << unknown.err;
}

}  // namespace
