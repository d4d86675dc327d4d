#pragma once

// Every environment variable the harness reads or sets, in one place: a
// setting is added here first, then read where its rule lives. The option
// table (frontend/option_table.cpp) names the variables that stand in for
// options; the help text and the messages about a setting print these names.

namespace harness {

// Opens the unstable switch: "-Z unstable-options" is refused unless the
// variable is present, whatever its value.
inline constexpr const char* kBootstrapVar = "HARNESS_BOOTSTRAP";

// Options with an environment fallback.
inline constexpr const char* kNoCaptureVar = "HARNESS_TEST_NOCAPTURE";
inline constexpr const char* kShuffleVar = "HARNESS_TEST_SHUFFLE";
inline constexpr const char* kShuffleSeedVar = "HARNESS_TEST_SHUFFLE_SEED";
inline constexpr const char* kThreadsVar = "HARNESS_TEST_THREADS";

// Time limits per case kind, "WARN,CRITICAL" in milliseconds.
inline constexpr const char* kUnitTimeVar = "HARNESS_TEST_TIME_UNIT";
inline constexpr const char* kIntegrationTimeVar = "HARNESS_TEST_TIME_INTEGRATION";
inline constexpr const char* kDocTimeVar = "HARNESS_TEST_TIME_DOC";

// The minimum stack size of the threads the harness creates for cases.
inline constexpr const char* kMinStackVar = "HARNESS_MIN_STACK";

// Set by the harness for the time a run is active, to the id of its process;
// read back by a run that replaced it in the same process or was started by
// one of its cases.
inline constexpr const char* kActiveRunVar = "HARNESS_ACTIVE_RUN_PID";

// The protocol of test runners that shard a test executable and collect its
// results (Bazel's test encyclopedia).
inline constexpr const char* kTotalShardsVar = "TEST_TOTAL_SHARDS";
inline constexpr const char* kShardIndexVar = "TEST_SHARD_INDEX";
inline constexpr const char* kShardStatusFileVar = "TEST_SHARD_STATUS_FILE";
// Where the test runner wants a JUnit report of the run.
inline constexpr const char* kXmlOutputFileVar = "XML_OUTPUT_FILE";
// A filter from the test runner (Bazel's --test_filter), any bytes; when not
// empty it selects cases as one more filter argument would.
inline constexpr const char* kTestFilterVar = "TESTBRIDGE_TEST_ONLY";
// A file that exists while the run is in progress: a file left behind tells
// the test runner that the process ended before the run did.
inline constexpr const char* kPrematureExitFileVar = "TEST_PREMATURE_EXIT_FILE";

// Settings read by the planning of a suite's cases.
// A file of case names from a supervising runner: the run keeps, of the
// cases its arguments select, exactly those named. Each name is followed by
// a NUL byte, so names may hold any other byte. Unset or empty: no list.
inline constexpr const char* kNameFileVar = "HARNESS_TEST_NAME_FILE";

// Death checks. The seconds a death check's fresh process may run before it
// is killed (60 when unset). The order a death check hands its fresh
// process, set by the harness in that process's environment alone: which
// case to run and at which of its death checks to run the statement.
inline constexpr const char* kDeathCheckTimeoutVar = "HARNESS_DEATH_CHECK_TIMEOUT";
inline constexpr const char* kDeathCheckOrderVar = "HARNESS_DEATH_CHECK_ORDER";

// Read by the supervising runner: where it makes its scratch folder.
inline constexpr const char* kTemporaryDirectoryVar = "TMPDIR";
// Read by the supervising runner: when it is exactly "true", failures also
// go to the log as GitHub Actions annotations.
inline constexpr const char* kGithubActionsVar = "GITHUB_ACTIONS";

// The terminal: its type, and where its compiled description is looked up.
inline constexpr const char* kTermVar = "TERM";
inline constexpr const char* kTerminfoVar = "TERMINFO";
inline constexpr const char* kTerminfoDirsVar = "TERMINFO_DIRS";
inline constexpr const char* kHomeVar = "HOME";
// Names the console program on Windows ("mintty.exe" has a built-in
// description).
inline constexpr const char* kMsysConsoleVar = "MSYSCON";

}  // namespace harness
