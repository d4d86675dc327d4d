// harness-run's own command line: its options before the suites, the suite
// arguments after "--", and the one-line errors.

#include "harness/runner/runner_options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace harness::runner;

// Feeds argument lists to parse_runner_options and checks either the options it fills in or the
// exact error it returns. The parse helper fixes the second argument at 8, which the defaults test
// then sees as the number of jobs. The parsed helper builds on it for command lines that must
// succeed and hands back the options alone, while the error test calls parse directly so that it
// can read the failure.
harness::Result<RunnerCommand, std::string> parse(std::vector<std::string> args) {
    return parse_runner_options(args, 8);
}

RunnerOptions parsed(std::vector<std::string> args) {
    auto command = parse(std::move(args));
    EXPECT_TRUE(command.ok()) << (command.ok() ? "" : command.error());
    // The expectation above does not stop the test, so this guard keeps std::get from throwing on
    // a failed parse or a help answer. The caller then compares default options.
    if (!command.ok() || !std::holds_alternative<RunnerOptions>(command.value()))
        return {};
    return std::get<RunnerOptions>(command.value());
}

TEST(RunnerOptions, DefaultsAndEveryOption) {
    const RunnerOptions plain = parsed({"suite"});
    EXPECT_EQ(plain.suites, std::vector<std::string>{"suite"});
    EXPECT_EQ(plain.jobs, 8U);
    EXPECT_FALSE(plain.timeout_seconds);
    EXPECT_EQ(plain.retries, 0U);

    // Values come in three spellings here: attached (-j3), as the next argument (--timeout 0.5)
    // and after an equals sign (--retries=2). Only the first "--" separates: the later "--" and
    // "--jobs" reach the suite unchanged, so jobs stays 3.
    const RunnerOptions all = parsed({"-j3",
                                      "--timeout",
                                      "0.5",
                                      "--retries=2",
                                      "--flaky-fails",
                                      "--isolate",
                                      "--failed-first",
                                      "--fail-fast",
                                      "--shuffle",
                                      "--shuffle-seed",
                                      "42",
                                      "--no-capture",
                                      "--allow-no-cases",
                                      "--color",
                                      "never",
                                      "--junit",
                                      "r.xml",
                                      "--json=s.json",
                                      "one",
                                      "two",
                                      "--",
                                      "-filter",
                                      "--exact",
                                      "--",
                                      "--jobs"});
    EXPECT_EQ(all.suites, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(all.suite_arguments,
              (std::vector<std::string>{"-filter", "--exact", "--", "--jobs"}));
    EXPECT_EQ(all.jobs, 3U);
    EXPECT_EQ(all.timeout_seconds, 0.5);
    EXPECT_EQ(all.retries, 2U);
    EXPECT_TRUE(all.flaky_fails && all.isolate && all.failed_first && all.fail_fast &&
                all.shuffle && all.no_capture && all.allow_no_cases);
    EXPECT_EQ(all.shuffle_seed, 42U);
    EXPECT_EQ(all.color, harness::ColorMode::Never);
    EXPECT_EQ(all.junit_file, "r.xml");
    EXPECT_EQ(all.json_file, "s.json");
    EXPECT_EQ(parsed({"--jobs", "5", "s"}).jobs, 5U);
    EXPECT_EQ(parsed({"-j", "6", "s"}).jobs, 6U);
}

TEST(RunnerOptions, HelpWinsAndErrorsAreOneLine) {
    // The unknown option stands before --help, so the answer is its error and not the help.
    auto help = parse({"--bogus", "--help"});
    ASSERT_FALSE(help.ok());  // the first problem is the answer
    auto only_help = parse({"-h"});
    ASSERT_TRUE(only_help.ok());
    EXPECT_TRUE(std::holds_alternative<RunnerHelp>(only_help.value()));

    // Each row pairs a command line with its whole message. A word after "--" is no suite, so
    // {"--", "filter"} still lacks one. Short forms are reported under the long name, as -j0
    // shows. "-1" is taken as the value of --retries and fails as a number, and 1e3 is refused
    // although it is a usual spelling of 1000. Suite arguments are checked too: --format is
    // refused there, while -filter passed above.
    const std::vector<std::pair<std::vector<std::string>, std::string>> rows = {
        {{}, "no suite given (usage: harness-run [OPTIONS] SUITE... [-- SUITE_ARGUMENTS...])"},
        {{"--", "filter"},
         "no suite given (usage: harness-run [OPTIONS] SUITE... [-- SUITE_ARGUMENTS...])"},
        {{"-j0", "s"}, "argument for --jobs must not be 0"},
        {{"-j", "x", "s"},
         "argument for --jobs must be a number (error: invalid digit found in string)"},
        {{"s", "--timeout"}, "argument to option '--timeout' missing"},
        {{"--timeout", "0", "s"},
         "argument for --timeout must be a positive number of seconds (was 0)"},
        {{"--timeout", "1e3", "s"},
         "argument for --timeout must be a positive number of seconds (was 1e3)"},
        {{"--retries", "-1", "s"},
         "argument for --retries must be a number (error: invalid digit found in string)"},
        {{"--color", "red", "s"}, "argument for --color must be auto, always, or never (was red)"},
        {{"--failed-first", "--only-failed", "s"},
         "the options --failed-first and --only-failed are mutually exclusive"},
        {{"--jobsx", "s"}, "unrecognized option: '--jobsx'"},
        {{"s", "--", "--format", "json"},
         "the suite argument --format is the runner's to give (use -j, --shuffle-seed and the "
         "runner's own reports)"},
    };
    for (const auto& [args, message] : rows) {
        auto answer = parse(args);
        // The assertion ends the test at the first row that parses, before error() is read from a
        // success.
        ASSERT_FALSE(answer.ok()) << message;
        EXPECT_EQ(answer.error(), message);
    }
}

}  // namespace
