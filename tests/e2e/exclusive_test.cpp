// Cases that run alone, seen from outside: the fixture's cases check from
// inside that nothing ran beside them that must not, and that the cases
// that may run together did.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/process.hpp"

namespace {

e2e::Finished run_exclusive(std::vector<std::string> args) {
    e2e::Launch launch{e2e::fixture_path("fixture_exclusive"),
                       "fixture_exclusive",
                       std::move(args),
                       {"HARNESS_BOOTSTRAP=1"}};
    launch.timeout_seconds = 120;
    return e2e::run(launch);
}

TEST(ExclusiveCases, NothingOverlapsThatMustNotAndTheRestRunsTogether) {
    const std::vector<std::vector<std::string>> setups = {
        {"--test-threads", "8"},
        {"--test-threads", "8", "--include-ignored"},
        {"--test-threads", "3", "--include-ignored"},
        // Shuffled, a case that runs alone may fall between the two plain
        // cases that must meet, and rightly keep them apart: those runs
        // leave out one group or the other.
        {"--test-threads", "8", "--include-ignored", "-Z", "unstable-options", "--shuffle-seed",
         "7", "--skip", "alone_"},
        {"--test-threads", "8", "--include-ignored", "-Z", "unstable-options", "--shuffle-seed",
         "12", "--skip", "meet"},
    };
    for (const std::vector<std::string>& setup : setups) {
        const e2e::Finished finished = run_exclusive(setup);
        EXPECT_EQ(finished.status, 0) << finished.out << finished.err;
        EXPECT_EQ(finished.err, "");
    }
}

TEST(ExclusiveCases, ReportsStayAsTheyAre) {
    const e2e::Finished finished = run_exclusive({"--test-threads", "8"});
    EXPECT_NE(finished.out.find("\nrunning 9 tests\n"), std::string::npos) << finished.out;
    EXPECT_NE(finished.out.find("test port_3 ... ignored, runs when asked\n"), std::string::npos)
        << finished.out;
    EXPECT_NE(finished.out.find("test result: ok. 8 passed; 0 failed; 1 ignored;"),
              std::string::npos)
        << finished.out;
}

}  // namespace
