#include "harness/frontend/option_table.hpp"

#include <array>
#include <string>

#include "harness/platform/environment_names.hpp"

namespace harness {

namespace {

using enum OptionArity;
using enum OptionOccurrence;

// Descriptions are written line by line; help output collapses white space
// and fills the words into its own lines.
constexpr std::array kOptionTable{
    OptionSpec{.long_name = "include-ignored", .description = "Run ignored and not ignored tests"},
    OptionSpec{.long_name = "ignored", .description = "Run only ignored tests"},
    OptionSpec{.long_name = "force-run-in-process",
               .description = "Forces tests to run in-process when panic=abort",
               .unstable = Unstable::Flag},
    OptionSpec{.long_name = "exclude-should-panic",
               .description = "Excludes tests marked as should_panic",
               .unstable = Unstable::Flag},
    OptionSpec{.long_name = "test", .description = "Run tests and not benchmarks"},
    OptionSpec{.long_name = "bench", .description = "Run benchmarks instead of tests"},
    OptionSpec{.long_name = "list", .description = "List all tests and benchmarks"},
    OptionSpec{.long_name = "fail-fast",
               .description = "Don't start new tests after the first failure",
               .unstable = Unstable::Flag},
    OptionSpec{.short_name = "h", .long_name = "help", .description = "Display this message"},
    OptionSpec{.long_name = "logfile",
               .value_hint = "PATH",
               .description = "Write logs to the specified file (deprecated)",
               .arity = Value},
    OptionSpec{.long_name = "no-capture",
               .description = "don't capture stdout/stderr of each task, allow printing directly",
               .environment = kNoCaptureVar},
    OptionSpec{.long_name = "test-threads",
               .value_hint = "n_threads",
               .description = "Number of threads used for running tests in parallel",
               .arity = Value,
               .environment = kThreadsVar},
    OptionSpec{.long_name = "skip",
               .value_hint = "FILTER",
               .description =
                   "Skip tests whose names contain FILTER (this flag can be used multiple times)",
               .arity = Value,
               .occurrence = Many},
    OptionSpec{.short_name = "q",
               .long_name = "quiet",
               .description =
                   "Display one character per test instead of one line. Alias to --format=terse"},
    OptionSpec{.long_name = "exact",
               .description = "Exactly match filters rather than by substring"},
    OptionSpec{.long_name = "color",
               .value_hint = "auto|always|never",
               .description =
                   "Configure coloring of output:\n"
                   "auto   = colorize if stdout is a tty and tests are run on serially (default);\n"
                   "always = always colorize output;\n"
                   "never  = never colorize output;",
               .arity = Value},
    OptionSpec{.long_name = "format",
               .value_hint = "pretty|terse|json|junit",
               .description = "Configure formatting of output:\n"
                              "pretty = Print verbose output;\n"
                              "terse  = Display one character per test;\n"
                              "json   = Output a json document;\n"
                              "junit  = Output a JUnit document",
               .arity = Value},
    OptionSpec{.long_name = "show-output",
               .description = "Show captured stdout of successful tests"},
    OptionSpec{.short_name = "Z",
               .value_hint = "unstable-options",
               .description = "Enable nightly-only flags:\n"
                              "unstable-options = Allow use of experimental features",
               .arity = Value,
               .environment = kBootstrapVar},
    OptionSpec{
        .long_name = "report-time",
        .description =
            "Show execution time of each test.\n"
            "Threshold values for colorized output can be configured via\n"
            "`HARNESS_TEST_TIME_UNIT`, `HARNESS_TEST_TIME_INTEGRATION` and\n"
            "`HARNESS_TEST_TIME_DOC` environment variables.\n"
            "Expected format of environment variable is `VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
            "Durations must be specified in milliseconds, e.g. `500,2000` means that the warn "
            "time\n"
            "is 0.5 seconds, and the critical time is 2 seconds.\n"
            "Not available for --format=terse",
        .unstable = Unstable::Flag},
    OptionSpec{
        .long_name = "ensure-time",
        .description =
            "Treat excess of the test execution time limit as error.\n"
            "Threshold values for this option can be configured via\n"
            "`HARNESS_TEST_TIME_UNIT`, `HARNESS_TEST_TIME_INTEGRATION` and\n"
            "`HARNESS_TEST_TIME_DOC` environment variables.\n"
            "Expected format of environment variable is `VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
            "`CRITICAL_TIME` here means the limit that should not be exceeded by test.",
        .unstable = Unstable::Flag},
    OptionSpec{.long_name = "shuffle",
               .description = "Run tests in random order",
               .unstable = Unstable::Flag,
               .environment = kShuffleVar},
    OptionSpec{
        .long_name = "shuffle-seed",
        .value_hint = "SEED",
        .description = "Run tests in random order; seed the random number generator with SEED",
        .arity = Value,
        .unstable = Unstable::Option,
        .environment = kShuffleSeedVar},
    OptionSpec{.long_name = "nocapture",
               .description = "Deprecated, use `--no-capture`",
               .hidden = true,
               .environment = kNoCaptureVar},
};

// The array takes its size from the rows written, so this catches a row added or removed without
// its enumerator: NoCaptureDeprecated is 23 and the table has 24 rows. It does not notice two rows
// that changed places, which would make option_spec return the wrong one.
static_assert(kOptionTable.size() == static_cast<std::size_t>(OptionId::NoCaptureDeprecated) + 1);

// The timing options' descriptions name the variables read_time_limit()
// reads for them.
constexpr bool names_time_limit_variables(OptionId id) {
    const std::string_view description = kOptionTable[static_cast<std::size_t>(id)].description;
    for (const std::string_view variable : {kUnitTimeVar, kIntegrationTimeVar, kDocTimeVar}) {
        if (description.find(variable) == std::string_view::npos)
            return false;
    }
    return true;
}
static_assert(names_time_limit_variables(OptionId::ReportTime));
static_assert(names_time_limit_variables(OptionId::EnsureTime));

constexpr std::array kFormatChoices{
    FormatChoice{"pretty", ReportFormat::Pretty},
    FormatChoice{"terse", ReportFormat::Terse},
    FormatChoice{"json", ReportFormat::Json, Unstable::Format},
    FormatChoice{"junit", ReportFormat::Junit, Unstable::Format},
};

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

std::string unstable_refusal(Unstable unstable, std::string_view name) {
    std::string_view kind = "flag";
    switch (unstable) {
        case Unstable::No:
        case Unstable::Flag:
            break;
        case Unstable::Option:
            kind = "option";
            break;
        case Unstable::Format:
            kind = "format";
            break;
    }
    return "The \"" + std::string{name} + "\" " + std::string{kind} +
           " is only accepted on the nightly compiler with -Z unstable-options";
}

std::span<const FormatChoice> format_choices() {
    return kFormatChoices;
}

}  // namespace harness
