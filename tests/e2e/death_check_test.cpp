// Death checks seen from outside: every passing check passes however the
// run is set up, nothing the fresh processes print reaches the run's
// streams, and each way of failing reads as it should.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/golden.hpp"
#include "e2e/process.hpp"

namespace {

const std::string kFixture = "fixture_death";

e2e::Finished run_death(std::vector<std::string> args, std::vector<std::string> env = {}) {
    e2e::Launch launch{e2e::fixture_path(kFixture), kFixture, std::move(args), std::move(env)};
    launch.timeout_seconds = 120;
    return e2e::run(launch);
}

TEST(DeathChecks, PassWithCaptureOnAndOffOnOneThreadAndMany) {
    const std::vector<std::vector<std::string>> setups = {
        {"--test-threads", "1"},
        {"--test-threads", "4", "--nocapture"},
        {"--test-threads", "3", "--format", "json", "-Z", "unstable-options"},
    };
    for (const std::vector<std::string>& setup : setups) {
        std::vector<std::string> args = setup;
        args.emplace_back("passes::");
        const e2e::Finished finished = run_death(args, {"HARNESS_BOOTSTRAP=1"});
        const std::string shown = finished.out + finished.err;
        EXPECT_EQ(finished.status, 0) << shown;
        const bool json = setup.back() == "unstable-options";
        EXPECT_NE(shown.find(json ? "\"passed\": 10" : "10 passed; 0 failed"), std::string::npos)
            << shown;
        // What the statements print stays in their own processes.
        EXPECT_EQ(shown.find("CHILD-"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("refused:"), std::string::npos) << shown;
    }
}

struct Failing {
    const char* name;
    std::string lines;  // the check's text after its first line
};

TEST(DeathChecks, EachWayOfFailingReadsAsItShould) {
    const std::vector<Failing> failing = {
        {"returns_normally", "  ended: returned normally\n stderr: still here\n"},
        {"throws", "  ended: threw an exception\n stderr: (nothing)\n"},
        {"wrong_status", "  ended: exit status 1\n stderr: refused: bad\n"},
        {"exit_is_no_signal", "  ended: exit status 0\n stderr: (nothing)\n"},
        {"exit_zero_is_no_death", "  ended: exit status 0\n stderr: (nothing)\n"},
        {"pattern_not_found",
         "  ended: exit status 1\npattern: \"good\", not found in its standard error\n"
         " stderr: refused: bad\n"},
        {"invalid_pattern", "pattern: \"(\" is no regular expression: "},
        {"another_path",
         "  ended: exit status 1, before it reached this check (the case took another path)\n"},
        {"require_ends_the_case", "  ended: returned normally\n stderr: (nothing)\n"},
        {"too_slow", "  ended: still running after 1 s, killed\n"},
    };
    for (const Failing& expected : failing) {
        const std::string name = std::string{"fails::"} + expected.name;
        // Only the slow case gets the short limit: a sanitizer build's fresh
        // process may take longer than a second to start and end.
        std::vector<std::string> env;
        if (name == "fails::too_slow")
            env.emplace_back("HARNESS_DEATH_CHECK_TIMEOUT=1");
        const e2e::Finished finished = e2e::run(e2e::exact_cases(kFixture, {name}, {}, env));
        EXPECT_EQ(finished.status, 101) << name;
        EXPECT_NE(finished.out.find("test " + name + " ... FAILED"), std::string::npos)
            << finished.out;
        EXPECT_NE(finished.out.find("check failed: HARNESS_"), std::string::npos) << finished.out;
        EXPECT_NE(finished.out.find(expected.lines), std::string::npos) << name << "\n"
                                                                        << finished.out;
        EXPECT_EQ(finished.out.find("after the require"), std::string::npos) << finished.out;
        EXPECT_EQ(finished.err, "") << name;
    }
}

TEST(DeathChecks, ABadTimeLimitEndsTheRun) {
    const e2e::Finished finished = e2e::run(e2e::exact_cases(
        kFixture, {"passes::abort_is_a_death"}, {}, {"HARNESS_DEATH_CHECK_TIMEOUT=soon"}));
    EXPECT_EQ(finished.status, 101);
    EXPECT_NE(finished.err.find("HARNESS_DEATH_CHECK_TIMEOUT is `soon`, should be a positive "
                                "number of seconds."),
              std::string::npos)
        << finished.err;
}

}  // namespace

namespace {

// Under the supervising runner, which runs the suite as its child and reads
// its report: the fresh processes stay out of both.
TEST(DeathChecks, WorkUnderTheSupervisingRunner) {
    const auto harness_run = [](std::vector<std::string> args) {
        e2e::Launch launch{HARNESS_RUN_EXE, "harness-run", std::move(args), {"PATH=/usr/bin:/bin"}};
        launch.timeout_seconds = 120;
        return e2e::run(launch);
    };
    const std::string suite = e2e::fixture_path(kFixture);
    const e2e::Finished passing = harness_run({"-j3", suite, "--", "passes::"});
    EXPECT_EQ(passing.status, 0) << passing.out << passing.err;
    EXPECT_EQ((passing.out + passing.err).find("CHILD-"), std::string::npos) << passing.out;

    const e2e::Finished failing = harness_run({"-j2", suite, "--", "fails::wrong_status"});
    EXPECT_EQ(failing.status, 101) << failing.out << failing.err;
    EXPECT_NE(failing.out.find("  ended: exit status 1\n"), std::string::npos) << failing.out;
}

}  // namespace
