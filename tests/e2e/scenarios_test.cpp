// End-to-end runs of the parity suite and the fixture suites, compared byte
// for byte (run times aside) with approval files.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "e2e/golden.hpp"
#include "e2e/process.hpp"
#include "e2e/scratch.hpp"

namespace {

using e2e::ScratchDir;

namespace fs = std::filesystem;

// Objects at namespace scope in one source file are initialised from top to bottom, so this and
// kUnstable have to stay above anything that uses them during start-up.
const std::string kSuite = HARNESS_SUITE_EXE;

// The fixture rows below give the name twice, once through this function as the path to run and
// once plain as argv[0].
std::string fixture(const std::string& name) {
    return e2e::fixture_path(name);
}

// A scratch directory for log files, removed afterwards.
struct Scenario {
    // Serves both as the key handed to compare_with_golden() and as the googletest name of the
    // row. It therefore has to be unique in the table and may hold only letters, digits and
    // underscores. The struct keeps just the pointer, so it must be a string literal or something
    // else that lives as long as the tests.
    const char* golden;
    std::string executable;
    // Passed as argv[0], apart from the path: the parity rows use one fixed name here wherever the
    // build has put the executable.
    std::string program_name;
    // Handed over in this order, without argv[0]; MatchGolden adds the log option after the last
    // of them.
    std::vector<std::string> args;
    // The child's whole environment, not an addition to the test's own. The row suite_env_threads,
    // for example, runs with HARNESS_TEST_THREADS=1 and nothing else, so a variable set in a
    // developer's shell cannot change the output that is compared.
    std::vector<std::string> env;
    // The last member with a default, so a row that ends after `env` runs without a log. The path
    // is not part of the row because it is known only once the test has made its scratch folder.
    bool with_log = false;  // appends --logfile <scratch>/run.log and shows the log
};

// googletest prints a parameter through this operator when it reports a test. Without it, it would
// fall back to a dump of the object's bytes.
std::ostream& operator<<(std::ostream& os, const Scenario& s) {
    return os << s.golden;
}

// The environment of rows that pass `unstable-options` and need no other variable. Environments
// are not merged, so a row that needs more, such as slow_ensure_time with its
// HARNESS_TEST_TIME_UNIT, has to spell out the whole list, including HARNESS_BOOTSTRAP.
const std::vector<std::string> kUnstable = {"HARNESS_BOOTSTRAP=1"};

// Builds the table that the instantiation at the end turns into tests. Rows are filled by
// position: golden name, executable, argv[0], arguments, environment and, where wanted, the log
// flag. Two neighbours of the same type, such as executable and program name, can be swapped
// without a compile error.
std::vector<Scenario> scenarios() {
    const std::string suite = "attack_height_parity";
    // One case at a time, which keeps the output in a fixed order for the byte for byte
    // comparison. It is left out where a row sets the thread count in another way, as
    // suite_env_threads does through the environment and fail_fast_parallel with a count of 2.
    const std::vector<std::string> t1 = {"--test-threads", "1"};
    // Takes the first list by value, so `t1` itself stays as it is for the next row. with(t1,
    // {"label", "enum"}) gives `--test-threads 1 label enum`. The second parameter has a
    // spelled-out type because a braced list could not be deduced for an `auto` one.
    auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Several rows run the same fixture in another format, as outcomes_pretty, outcomes_terse,
    // outcomes_json and outcomes_junit do. A change to what such a fixture prints can therefore
    // alter several approval files at once. The order of the rows carries no meaning for the
    // comparison, as each row starts a process of its own.
    return {
        // The parity suite.
        {"suite_serial", kSuite, suite, t1, {}},
        {"suite_list", kSuite, suite, {"--list"}, {}},
        {"suite_list_logfile", kSuite, suite, {"--list"}, {}, true},
        {"suite_list_terse", kSuite, suite, {"--list", "--format", "terse"}, {}},
        {"suite_list_json",
         kSuite,
         suite,
         {"--list", "-Z", "unstable-options", "--format", "json"},
         kUnstable},
        {"suite_list_junit",
         kSuite,
         suite,
         {"--list", "-Zunstable-options", "--format=junit"},
         kUnstable},
        {"suite_list_filter", kSuite, suite, {"--list", "enum"}, {}},
        {"suite_list_empty", kSuite, suite, {"--list", "--exact", "attack"}, {}},
        {"suite_filter_enum", kSuite, suite, {"enum"}, {}},
        {"suite_filter_two", kSuite, suite, with(t1, {"label", "enum"}), {}},
        {"suite_exact_prefix", kSuite, suite, {"--exact", "attack_height_matches_ace"}, {}},
        {"suite_exact_name", kSuite, suite, {"--exact", "attack_height_matches_ace_enum"}, {}},
        {"suite_skip_label", kSuite, suite, {"--skip", "label"}, {}},
        {"suite_skip_all", kSuite, suite, {"ace", "--skip", "ace"}, {}},
        {"suite_ignored_only", kSuite, suite, {"--ignored"}, {}},
        {"suite_include_ignored", kSuite, suite, with(t1, {"--include-ignored"}), {}},
        {"suite_show_output", kSuite, suite, with(t1, {"--show-output"}), {}},
        {"suite_no_capture", kSuite, suite, with(t1, {"--no-capture"}), {}},
        {"suite_env_no_capture", kSuite, suite, t1, {"HARNESS_TEST_NOCAPTURE=1"}},
        {"suite_env_threads", kSuite, suite, {}, {"HARNESS_TEST_THREADS=1"}},
        {"suite_report_time", kSuite, suite, with(t1, {"-Z", "unstable-options", "--report-time"}),
         kUnstable},
        {"suite_ensure_time", kSuite, suite, with(t1, {"-Z", "unstable-options", "--ensure-time"}),
         kUnstable},
        {"suite_shuffle_seed_1", kSuite, suite,
         with(t1, {"-Z", "unstable-options", "--shuffle-seed", "1"}), kUnstable},
        {"suite_shuffle_seed_0", kSuite, suite,
         with(t1, {"-Z", "unstable-options", "--shuffle-seed=0"}), kUnstable},
        {"suite_env_seed_42",
         kSuite,
         suite,
         with(t1, {"-Z", "unstable-options"}),
         {"HARNESS_BOOTSTRAP=", "HARNESS_TEST_SHUFFLE_SEED=42"}},
        {"suite_fail_fast", kSuite, suite, with(t1, {"-Z", "unstable-options", "--fail-fast"}),
         kUnstable},
        {"suite_bench", kSuite, suite, {"--bench"}, {}},
        {"suite_bench_and_test", kSuite, suite, with(t1, {"--bench", "--test"}), {}},
        {"suite_terse", kSuite, suite, with(t1, {"-q"}), {}},
        {"suite_json", kSuite, suite, with(t1, {"-Z", "unstable-options", "--format", "json"}),
         kUnstable},
        {"suite_json_report_time", kSuite, suite,
         with(t1, {"-Z", "unstable-options", "--format", "json", "--report-time"}), kUnstable},
        {"suite_json_seed_42", kSuite, suite,
         with(t1, {"-Z", "unstable-options", "--format", "json", "--shuffle-seed", "42"}),
         kUnstable},
        {"suite_junit", kSuite, suite, with(t1, {"-Z", "unstable-options", "--format", "junit"}),
         kUnstable},
        {"suite_logfile", kSuite, suite, t1, {}, true},
        {"suite_logfile_report_time", kSuite, suite,
         with(t1, {"-Z", "unstable-options", "--report-time"}), kUnstable, true},
        {"suite_color_always_no_term", kSuite, suite, with(t1, {"--color", "always"}), {}},
        // Fixture suites.
        {"outcomes_pretty", fixture("fixture_outcomes"), "fixture_outcomes", t1, {}},
        {"outcomes_pretty_log", fixture("fixture_outcomes"), "fixture_outcomes", t1, {}, true},
        {"outcomes_show_output",
         fixture("fixture_outcomes"),
         "fixture_outcomes",
         with(t1, {"--show-output"}),
         {}},
        {"outcomes_include_ignored",
         fixture("fixture_outcomes"),
         "fixture_outcomes",
         with(t1, {"--include-ignored", "ignored"}),
         {}},
        {"outcomes_ignored_only",
         fixture("fixture_outcomes"),
         "fixture_outcomes",
         with(t1, {"--ignored"}),
         {}},
        {"outcomes_exclude_should_panic", fixture("fixture_outcomes"), "fixture_outcomes",
         with(t1, {"-Z", "unstable-options", "--exclude-should-panic", "--list"}), kUnstable},
        {"outcomes_terse",
         fixture("fixture_outcomes"),
         "fixture_outcomes",
         with(t1, {"--format", "terse"}),
         {}},
        {"outcomes_terse_show_output",
         fixture("fixture_outcomes"),
         "fixture_outcomes",
         with(t1, {"-q", "--show-output", "passes", "ignored_with"}),
         {}},
        {"outcomes_json", fixture("fixture_outcomes"), "fixture_outcomes",
         with(t1, {"-Z", "unstable-options", "--format", "json"}), kUnstable},
        {"outcomes_json_list",
         fixture("fixture_outcomes"),
         "fixture_outcomes",
         {"-Z", "unstable-options", "--format", "json", "--list"},
         kUnstable},
        {"outcomes_junit", fixture("fixture_outcomes"), "fixture_outcomes",
         with(t1, {"-Z", "unstable-options", "--format", "junit"}), kUnstable},
        {"outcomes_junit_show_output", fixture("fixture_outcomes"), "fixture_outcomes",
         with(t1, {"-Z", "unstable-options", "--format", "junit", "--show-output"}), kUnstable},
        {"outcomes_no_capture",
         fixture("fixture_outcomes"),
         "fixture_outcomes",
         with(t1, {"--no-capture", "prints_"}),
         {}},
        {"outcomes_fail_fast", fixture("fixture_outcomes"), "fixture_outcomes",
         with(t1, {"-Z", "unstable-options", "--fail-fast"}), kUnstable},
        {"slow_ensure_time",
         fixture("fixture_slow"),
         "fixture_slow",
         with(t1, {"-Z", "unstable-options", "--ensure-time"}),
         {"HARNESS_BOOTSTRAP=1", "HARNESS_TEST_TIME_UNIT=50,100"}},
        {"slow_ensure_time_terse",
         fixture("fixture_slow"),
         "fixture_slow",
         with(t1, {"-Z", "unstable-options", "--ensure-time", "-q"}),
         {"HARNESS_BOOTSTRAP=1", "HARNESS_TEST_TIME_UNIT=50,100"}},
        {"slow_ensure_time_json",
         fixture("fixture_slow"),
         "fixture_slow",
         with(t1, {"-Z", "unstable-options", "--ensure-time", "--format", "json"}),
         {"HARNESS_BOOTSTRAP=1", "HARNESS_TEST_TIME_UNIT=50,100"}},
        {"slow_ensure_time_junit",
         fixture("fixture_slow"),
         "fixture_slow",
         with(t1, {"-Z", "unstable-options", "--ensure-time", "--format", "junit"}),
         {"HARNESS_BOOTSTRAP=1", "HARNESS_TEST_TIME_UNIT=50,100"}},
        {"slow_report_time",
         fixture("fixture_slow"),
         "fixture_slow",
         with(t1, {"-Z", "unstable-options", "--report-time"}),
         {"HARNESS_BOOTSTRAP=1", "HARNESS_TEST_TIME_UNIT=50,100"}},
        {"slow_bad_time_limit",
         fixture("fixture_slow"),
         "fixture_slow",
         with(t1, {"-Z", "unstable-options", "--report-time"}),
         {"HARNESS_BOOTSTRAP=1", "HARNESS_TEST_TIME_UNIT=500,100"}},
        {"fail_fast_serial", fixture("fixture_fail_fast"), "fixture_fail_fast",
         with(t1, {"-Z", "unstable-options", "--fail-fast"}), kUnstable},
        {"fail_fast_parallel",
         fixture("fixture_fail_fast"),
         "fixture_fail_fast",
         {"--test-threads", "2", "-Z", "unstable-options", "--fail-fast"},
         kUnstable},
        {"bench_list", fixture("fixture_bench"), "fixture_bench", {"--list"}, {}},
        {"bench_without_flag", fixture("fixture_bench"), "fixture_bench", t1, {}},
        {"many_terse", fixture("fixture_many"), "fixture_many", with(t1, {"-q"}), {}},
        {"terminate", fixture("fixture_terminate"), "fixture_terminate", t1, {}},
        // Checks, suites, fixtures, table cases and skips as a suite writes them.
        {"checks_pretty", fixture("fixture_checks"), "fixture_checks", t1, {}},
        // Exceptions' texts, context lines, messages of pieces, standard values.
        {"check_values_pretty", fixture("fixture_check_values"), "fixture_check_values", t1, {}},
        // Built with -fno-exceptions: a REQUIRE still ends its case at once.
        {"no_exceptions_pretty", fixture("fixture_no_exceptions"), "fixture_no_exceptions", t1, {}},
        {"checks_list", fixture("fixture_checks"), "fixture_checks", {"--list"}, {}},
        // Names of any text, typed cases and sections: the listing's
        // positions, and each section run's output in the report.
        {"declare_json_list",
         fixture("fixture_declare"),
         "fixture_declare",
         {"--list", "-Z", "unstable-options", "--format", "json"},
         kUnstable},
        {"declare_show_output",
         fixture("fixture_declare"),
         "fixture_declare",
         with(t1, {"--show-output"}),
         {}},
        {"checks_terse", fixture("fixture_checks"), "fixture_checks", with(t1, {"-q"}), {}},
        {"checks_json", fixture("fixture_checks"), "fixture_checks",
         with(t1, {"-Z", "unstable-options", "--format", "json"}), kUnstable},
        {"checks_junit", fixture("fixture_checks"), "fixture_checks",
         with(t1, {"-Z", "unstable-options", "--format", "junit"}), kUnstable},
        {"checks_no_capture",
         fixture("fixture_checks"),
         "fixture_checks",
         with(t1, {"--no-capture", "thread", "require_stops", "skipped"}),
         {}},
        {"checks_exact_suite_name",
         fixture("fixture_checks"),
         "fixture_checks",
         with(t1, {"--exact", "parser::reads_numbers", "squares::four"}),
         {}},
        {"duplicate_names", fixture("fixture_duplicates"), "fixture_duplicates", {}, {}},
        {"duplicate_names_list",
         fixture("fixture_duplicates"),
         "fixture_duplicates",
         {"--list"},
         {}},
        {"check_outside_any_case",
         fixture("fixture_check_outside"),
         "fixture_check_outside",
         {},
         {}},
        // Checks on threads other than the case's own, in exit steps and a
        // benchmark that skips itself.
        {"thread_checks_require_and_fail",
         fixture("fixture_thread_checks"),
         "fixture_thread_checks",
         with(t1,
              {"--exact", "require_in_a_thread", "fail_in_a_thread", "require_passes_in_a_thread"}),
         {}},
        {"thread_checks_library_worker",
         fixture("fixture_thread_checks"),
         "fixture_thread_checks",
         with(t1, {"--exact", "library_first_use", "library_later_compaction_fails"}),
         {}},
        {"thread_checks_left_behind",
         fixture("fixture_thread_checks"),
         "fixture_thread_checks",
         with(t1, {"--exact", "leaves_a_checking_thread", "releases_the_left_thread"}),
         {}},
        {"thread_checks_left_behind_terse",
         fixture("fixture_thread_checks"),
         "fixture_thread_checks",
         with(t1, {"-q", "--exact", "leaves_a_checking_thread", "releases_the_left_thread"}),
         {}},
        {"thread_checks_older_than_the_run",
         fixture("fixture_thread_checks"),
         "fixture_thread_checks",
         with(t1, {"--exact", "wakes_a_thread_older_than_the_run"}),
         {}},
        {"thread_checks_after_the_run",
         fixture("fixture_thread_checks"),
         "fixture_thread_checks",
         with(t1, {"--exact", "leaves_a_thread_for_after_the_run"}),
         {}},
        {"thread_checks_exit_steps",
         fixture("fixture_thread_checks"),
         "fixture_thread_checks",
         with(t1, {"--exact", "check_in_an_exit_step", "passing_exit_step"}),
         {}},
        {"thread_checks_exit_steps_json", fixture("fixture_thread_checks"), "fixture_thread_checks",
         with(t1, {"-Z", "unstable-options", "--format", "json", "--exact", "check_in_an_exit_step",
                   "passing_exit_step"}),
         kUnstable},
        {"thread_checks_bench_skip",
         fixture("fixture_thread_checks"),
         "fixture_thread_checks",
         {"--bench", "skips_without_data"},
         {}},
        {"thread_checks_bench_skip_json",
         fixture("fixture_thread_checks"),
         "fixture_thread_checks",
         {"--bench", "-Z", "unstable-options", "--format", "json", "skips_without_data"},
         kUnstable},
    };
}

// Has no state of its own; it only ties the tests to the parameter type. Since each row becomes a
// separate test, a mismatch in one does not keep the others from running.
class Scenarios : public ::testing::TestWithParam<Scenario> {};

// Takes one row through the whole path: launch, run, optional log, rendered text, comparison. The
// exit status is not checked here by itself, because many rows are meant to fail; the complete
// Finished goes to render() instead.
TEST_P(Scenarios, MatchGolden) {
    const Scenario& scenario = GetParam();
    // Declared before the run so that the folder still exists when the log is read back, and made
    // for rows without a log as well.
    ScratchDir scratch;
    // Copies the row's arguments, so the log option added below does not reach the shared
    // parameter. The other Launch members keep their defaults: stdout is a pipe, the working
    // directory is inherited, and there is no time limit.
    e2e::Launch launch{scenario.executable, scenario.program_name, scenario.args, scenario.env};
    const std::string log_path = scratch.path() + "/run.log";
    if (scenario.with_log) {
        // Option and path go in as two arguments. For suite_list_logfile the child gets `--list
        // --logfile` and then the path.
        launch.args.push_back("--logfile");
        launch.args.push_back(log_path);
    }
    // Returns only after the child has ended and been reaped, so what the child wrote to its log
    // is there to be read.
    const e2e::Finished finished = e2e::run(launch);
    // Empty for a row without a log. With a log it always holds a string, and since read_file()
    // gives "" for a file it cannot open, a log that was never created looks the same here as one
    // with nothing in it.
    std::optional<std::string> log;
    if (scenario.with_log)
        log = e2e::read_file(log_path);
    // An empty result means a match; any other text describes the difference and becomes the
    // failure message.
    const std::string difference =
        e2e::compare_with_golden(scenario.golden, e2e::render(finished, log));
    EXPECT_TRUE(difference.empty()) << difference;
}

// The last argument names each test after its row instead of its index, for example
// EndToEnd/Scenarios.MatchGolden/suite_list. A single row can then be picked with a filter, and
// its name does not shift when rows are added above it.
INSTANTIATE_TEST_SUITE_P(EndToEnd, Scenarios, ::testing::ValuesIn(scenarios()),
                         [](const auto& test_info) { return std::string{test_info.param.golden}; });

}  // namespace
