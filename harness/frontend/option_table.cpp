/*
 * Holds the fixed table of command-line options and the lookups on it. The tokenizer matches
 * argument names against the rows and reads from them whether a value is expected and whether
 * repeats are allowed, while the help screen prints the same rows in the same order. A row's
 * position is its OptionId, so the table and the enumeration have to be changed together. The
 * table is constant and built at compile time, so lookups need no set-up call.
 */
#include "harness/frontend/option_table.hpp"

#include <array>

namespace harness {

namespace {

using enum OptionArity;
using enum OptionOccurrence;

// Descriptions are written line by line; help output collapses white space
// and fills the words into its own lines. Rows 20 and 21 name the time-limit
// settings read by read_time_limit().
constexpr std::array kOptionTable{
    OptionSpec{"", "include-ignored", "", "Run ignored and not ignored tests"},
    OptionSpec{"", "ignored", "", "Run only ignored tests"},
    OptionSpec{"", "force-run-in-process", "", "Forces tests to run in-process when panic=abort"},
    OptionSpec{"", "exclude-should-panic", "", "Excludes tests marked as should_panic"},
    OptionSpec{"", "test", "", "Run tests and not benchmarks"},
    OptionSpec{"", "bench", "", "Run benchmarks instead of tests"},
    OptionSpec{"", "list", "", "List all tests and benchmarks"},
    OptionSpec{"", "fail-fast", "", "Don't start new tests after the first failure"},
    OptionSpec{"h", "help", "", "Display this message"},
    OptionSpec{"", "logfile", "PATH", "Write logs to the specified file (deprecated)", Value},
    OptionSpec{"", "no-capture", "",
               "don't capture stdout/stderr of each task, allow printing directly"},
    OptionSpec{"", "test-threads", "n_threads",
               "Number of threads used for running tests in parallel", Value},
    OptionSpec{"", "skip", "FILTER",
               "Skip tests whose names contain FILTER (this flag can be used multiple times)",
               Value, Many},
    OptionSpec{"q", "quiet", "",
               "Display one character per test instead of one line. Alias to --format=terse"},
    OptionSpec{"", "exact", "", "Exactly match filters rather than by substring"},
    OptionSpec{"", "color", "auto|always|never",
               "Configure coloring of output:\n"
               "auto   = colorize if stdout is a tty and tests are run on serially (default);\n"
               "always = always colorize output;\n"
               "never  = never colorize output;",
               Value},
    OptionSpec{"", "format", "pretty|terse|json|junit",
               "Configure formatting of output:\n"
               "pretty = Print verbose output;\n"
               "terse  = Display one character per test;\n"
               "json   = Output a json document;\n"
               "junit  = Output a JUnit document",
               Value},
    OptionSpec{"", "show-output", "", "Show captured stdout of successful tests"},
    OptionSpec{"Z", "", "unstable-options",
               "Enable nightly-only flags:\n"
               "unstable-options = Allow use of experimental features",
               Value},
    OptionSpec{"", "report-time", "",
               "Show execution time of each test.\n"
               "Threshold values for colorized output can be configured via\n"
               "`HARNESS_TEST_TIME_UNIT`, `HARNESS_TEST_TIME_INTEGRATION` and\n"
               "`HARNESS_TEST_TIME_DOC` environment variables.\n"
               "Expected format of environment variable is `VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
               "Durations must be specified in milliseconds, e.g. `500,2000` means that the warn "
               "time\n"
               "is 0.5 seconds, and the critical time is 2 seconds.\n"
               "Not available for --format=terse"},
    OptionSpec{"", "ensure-time", "",
               "Treat excess of the test execution time limit as error.\n"
               "Threshold values for this option can be configured via\n"
               "`HARNESS_TEST_TIME_UNIT`, `HARNESS_TEST_TIME_INTEGRATION` and\n"
               "`HARNESS_TEST_TIME_DOC` environment variables.\n"
               "Expected format of environment variable is `VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
               "`CRITICAL_TIME` here means the limit that should not be exceeded by test."},
    OptionSpec{"", "shuffle", "", "Run tests in random order"},
    OptionSpec{"", "shuffle-seed", "SEED",
               "Run tests in random order; seed the random number generator with SEED", Value},
    OptionSpec{"", "nocapture", "", "Deprecated, use `--no-capture`", Flag, Once, true},
};

// The array takes its size from the rows written, so this catches a row added or removed without
// its enumerator: NoCaptureDeprecated is 23 and the table has 24 rows. It does not notice two rows
// that changed places, which would make option_spec return the wrong one.
static_assert(kOptionTable.size() == static_cast<std::size_t>(OptionId::NoCaptureDeprecated) + 1);

}  // namespace

// The span points at storage that lasts for the whole program, so callers may keep it, and the
// views inside its rows, without copying.
std::span<const OptionSpec> option_table() {
    return kOptionTable;
}

// The index is not checked, so id has to be one of the enumerators. OptionId::Help is 8 and leads
// to the ninth row, "h" and "help".
const OptionSpec& option_spec(OptionId id) {
    return kOptionTable[static_cast<std::size_t>(id)];
}

// Gives "quiet" for the row with both names and "Z" for the one without a long name, without
// leading dashes. The result is a view of the row's own text, not a copy.
std::string_view option_display_name(const OptionSpec& row) {
    return row.long_name.empty() ? row.short_name : row.long_name;
}

}  // namespace harness
