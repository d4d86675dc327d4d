/*
 * Builds RunOptions from the process arguments and environment settings, or answers with printed
 * help or the first error. parse_run_options tokenizes the arguments after the program name, deals
 * with help, and only then hands the tokens to OptionReader. The reader first settles whether
 * unstable options are allowed, because later steps consult that flag, then refuses unstable
 * options that were given, and finally fills in the fields. Each step returns early on failure, so
 * the order of the steps decides which of several mistakes is reported.
 */
#include "harness/frontend/command_line.hpp"

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "harness/execution/sharding.hpp"
#include "harness/frontend/option_tokenizer.hpp"
#include "harness/platform/environment.hpp"
#include "harness/platform/output_file.hpp"
#include "harness/platform/unsigned_decimal.hpp"

namespace harness {

namespace {

// The program name when the process was started without any argument.
constexpr std::string_view kUnnamedProgram = "...";

// The environment variable of an option's row.
const char* environment_of(OptionId id) {
    return option_spec(id).environment;
}

// An environment setting that switches something on: present, text, not "0".
bool environment_switch_on(OptionId id) {
    const std::optional<std::string> value = read_environment_text(environment_of(id));
    // Only the exact text "0" means off; values such as "false" or "00" switch the setting on.
    return value.has_value() && *value != "0";
}

// Reads the tokens of an accepted command line into RunOptions, after help
// was ruled out. The rules run in a fixed order and the first one that fails
// gives the error message.
class OptionReader {
  public:
    // Keeps a reference, so the tokens must outlive the reader.
    explicit OptionReader(const TokenizedArguments& tokens) : tokens_(tokens) {}

    // The switch has to be read first: both later steps look at `unstable_allowed_`. When a step
    // fails, the partly filled options are dropped and only the error is returned.
    Result<RunOptions, ParseError> read() {
        RunOptions options;
        HARNESS_TRY(read_unstable_switch());
        HARNESS_TRY(check_unstable_options());
        HARNESS_TRY(read_into(options));
        return options;
    }

  private:
    // Success, or the first problem found.
    using Failure = Status<ParseError>;

    bool given(OptionId id) const { return tokens_.given(id); }

    Failure read_unstable_switch() {
        if (!given(OptionId::Unstable))
            return {};
        // Only the variable's presence counts, not its value. It is tested before the option's own
        // value, so a wrong `-Z` value without the variable gets this message and not the next
        // one.
        if (!read_environment_text(environment_of(OptionId::Unstable))) {
            return ParseError{"the option `Z` is only accepted on the nightly compiler"};
        }
        if (tokens_.value(OptionId::Unstable) != "unstable-options") {
            return ParseError{"Unrecognized option to `Z`"};
        }
        unstable_allowed_ = true;
        return {};
    }

    // Every option the table marks unstable is refused, in table order,
    // unless the unstable switch is open. The values of --format that need
    // it are refused later, where --format is read.
    Failure check_unstable_options() const {
        if (unstable_allowed_)
            return {};
        const std::span<const OptionSpec> table = option_table();
        // The row number is cast to an OptionId, so the table must keep its rows in the order of
        // the enumerators.
        for (std::size_t row = 0; row < table.size(); ++row) {
            const OptionSpec& option = table[row];
            if (option.unstable != Unstable::No && given(static_cast<OptionId>(row)))
                return ParseError{unstable_refusal(option.unstable, option_display_name(option))};
        }
        return {};
    }

    Failure read_into(RunOptions& options) const {
        options.force_in_process = given(OptionId::ForceRunInProcess);
        options.exclude_panic_expected = given(OptionId::ExcludeShouldPanic);
        options.fail_fast = given(OptionId::FailFast);

        // Either option turns timing on, but only --ensure-time sets `ensure_time`. The limit
        // variables are read only in this branch, so a malformed one goes unnoticed in a run
        // without timing.
        if (given(OptionId::ReportTime) || given(OptionId::EnsureTime)) {
            TimingOptions timing;
            timing.ensure_time = given(OptionId::EnsureTime);
            HARNESS_TRY(read_limit_into(kUnitTimeVar, timing.unit_limit));
            HARNESS_TRY(read_limit_into(kIntegrationTimeVar, timing.integration_limit));
            HARNESS_TRY(read_limit_into(kDocTimeVar, timing.doc_limit));
            options.timing = timing;
        }

        // The argument is enough by itself here, while the variable counts only with the unstable
        // switch open.
        if (given(OptionId::Shuffle)) {
            options.shuffle = true;
        } else if (unstable_allowed_) {
            options.shuffle = environment_switch_on(OptionId::Shuffle);
        }

        // Read whether or not shuffling is on, so a malformed seed is an error even then. A seed
        // does not change `options.shuffle`.
        HARNESS_TRY(read_shuffle_seed(options));

        options.filter_exact = given(OptionId::Exact);
        options.list = given(OptionId::List);
        options.skip = tokens_.values(OptionId::Skip);
        options.run_benchmarks = given(OptionId::Bench);
        // Tests run by default and with --test; --bench alone turns them off, and --bench with
        // --test runs both.
        options.run_tests = !given(OptionId::Bench) || given(OptionId::Test);

        if (given(OptionId::Logfile))
            options.log_file = tokens_.value(OptionId::Logfile);

        const bool include_ignored = given(OptionId::IncludeIgnored);
        const bool only_ignored = given(OptionId::Ignored);
        if (include_ignored && only_ignored) {
            return ParseError{"the options --include-ignored and --ignored are mutually exclusive"};
        }
        // Both flags together were refused above, so the order of these two tests does not matter.
        options.ignored_mode = include_ignored ? IgnoredMode::Yes
                               : only_ignored  ? IgnoredMode::Only
                                               : IgnoredMode::No;

        // This assignment replaces the whole list, so it must come before
        // read_test_runner_settings, which appends one more filter.
        options.filters = tokens_.free_arguments();

        // Unlike shuffling, the variable works here without the unstable switch. It is looked up
        // only when neither option was given.
        options.no_capture = given(OptionId::NoCapture) || given(OptionId::NoCaptureDeprecated) ||
                             environment_switch_on(OptionId::NoCapture);

        HARNESS_TRY(read_test_threads(options));
        HARNESS_TRY(read_color(options));
        HARNESS_TRY(read_format(options));

        options.show_output = given(OptionId::ShowOutput);
        // For a listing these settings are not even parsed, so a bad shard setting cannot make it
        // fail.
        if (!options.list)
            return read_test_runner_settings(options);
        return {};
    }

    // Overrides `limit` with the setting's value when the setting is present.
    static Failure read_limit_into(const char* setting_name, TimeLimit& limit) {
        // An unreadable setting becomes a ParseError through environment_setting_error; an absent
        // one leaves `limit` as the caller passed it.
        HARNESS_TRY_ASSIGN(const std::optional<TimeLimit> read, read_time_limit(setting_name),
                           environment_setting_error);
        if (read)
            limit = *read;
        return {};
    }

    // Settings of a test runner that filters and shards the run and collects
    // a JUnit report of it; a listing ignores them.
    static Failure read_test_runner_settings(RunOptions& options) {
        // Taken as bytes, so that it can select a case whose name is not
        // UTF-8, which no argument can name.
        if (auto filter = read_environment_bytes(kTestFilterVar); filter && !filter->empty())
            options.filters.push_back(std::move(*filter));
        // Both strings stay in named locals because parse_shard_settings takes views of them,
        // which must remain valid during the call.
        const std::optional<std::string> total = read_environment_text(kTotalShardsVar);
        const std::optional<std::string> index = read_environment_text(kShardIndexVar);
        HARNESS_TRY_ASSIGN(
            options.shard, parse_shard_settings(total, index),
            [](ShardSettingError error) { return ParseError{std::move(error.message)}; });
        // The two output paths are only stored here; neither file is opened while parsing.
        options.shard_status_file = read_environment_text(kShardStatusFileVar);
        options.junit_output_file = read_environment_text(kXmlOutputFileVar);
        // An empty value counts as unset. Otherwise a file that cannot be opened is an error, so
        // the run does not go on without the name selection that was asked for.
        if (auto file = read_environment_bytes(kNameFileVar); file && !file->empty()) {
            std::ifstream in{*file, std::ios::binary};
            if (!in.is_open())
                return ParseError{"cannot read the case names in " + std::string{kNameFileVar} +
                                  "=" + *file};
            // Built from iterators so that the NUL bytes between the names survive; the binary
            // mode keeps the bytes unchanged.
            const std::string bytes{std::istreambuf_iterator<char>{in},
                                    std::istreambuf_iterator<char>{}};
            options.case_names = split_name_list(bytes);
        }
        return {};
    }

    // The argument wins: when it is given, the variable is not looked at. Without it, the variable
    // is used only with the unstable switch open and is otherwise ignored without an error.
    Failure read_shuffle_seed(RunOptions& options) const {
        if (given(OptionId::ShuffleSeed)) {
            const auto seed = parse_unsigned_decimal(tokens_.value(OptionId::ShuffleSeed));
            if (!seed) {
                return ParseError{"argument for --shuffle-seed must be a number (error: " +
                                  std::string{number_error_reason(seed.error())} + ")"};
            }
            options.shuffle_seed = seed.value();
        } else if (unstable_allowed_) {
            const char* variable = environment_of(OptionId::ShuffleSeed);
            if (const auto text = read_environment_text(variable)) {
                const auto seed = parse_unsigned_decimal(*text);
                if (!seed) {
                    return environment_setting_error(setting_with_value(variable, *text) +
                                                     ", should be a number.");
                }
                options.shuffle_seed = seed.value();
            }
        }
        return {};
    }

    // Without the option, `test_threads` is left untouched.
    Failure read_test_threads(RunOptions& options) const {
        if (!given(OptionId::TestThreads))
            return {};
        // The SIZE_MAX limit makes the cast to std::size_t below lossless. Zero parses as a
        // number, so it needs its own check.
        const auto count = parse_unsigned_decimal(tokens_.value(OptionId::TestThreads), SIZE_MAX);
        if (!count) {
            return ParseError{"argument for --test-threads must be a number > 0 (error: " +
                              std::string{number_error_reason(count.error())} + ")"};
        }
        if (count.value() == 0)
            return ParseError{"argument for --test-threads must not be 0"};
        options.test_threads = static_cast<std::size_t>(count.value());
        return {};
    }

    Failure read_color(RunOptions& options) const {
        if (!given(OptionId::Color))
            return {};
        // The comparison is exact, so "Always" is refused just like an unknown word.
        const std::string& value = tokens_.value(OptionId::Color);
        if (value == "auto") {
            options.color = ColorMode::Auto;
        } else if (value == "always") {
            options.color = ColorMode::Always;
        } else if (value == "never") {
            options.color = ColorMode::Never;
        } else {
            return ParseError{"argument for --color must be auto, always, or never (was " + value +
                              ")"};
        }
        return {};
    }

    Failure read_format(RunOptions& options) const {
        // --quiet matters only when --format is absent: `--quiet --format pretty` gives the pretty
        // format.
        if (!given(OptionId::Format)) {
            options.format = given(OptionId::Quiet) ? ReportFormat::Terse : ReportFormat::Pretty;
            return {};
        }
        const std::string& value = tokens_.value(OptionId::Format);
        // The name is matched before the unstable check, so a known format that needs the switch
        // gets its own refusal and an unknown one the general message. That message spells out the
        // names, so it has to be kept in step with format_choices().
        for (const FormatChoice& choice : format_choices()) {
            if (choice.name != value)
                continue;
            if (choice.unstable != Unstable::No && !unstable_allowed_)
                return ParseError{unstable_refusal(choice.unstable, choice.name)};
            options.format = choice.format;
            return {};
        }
        return ParseError{"argument for --format must be pretty, terse, json or junit (was " +
                          value + ")"};
    }

    const TokenizedArguments& tokens_;
    // Set only by read_unstable_switch(), once both the variable and the option's value have been
    // accepted.
    bool unstable_allowed_ = false;
};

}  // namespace

ParseAnswer parse_run_options(std::span<const std::string> args) {
    const std::string_view program_name = args.empty() ? kUnnamedProgram : args.front();
    // An empty span has no element to skip, and subspan(1) on it would be undefined, so it is
    // passed on as it is.
    const std::span<const std::string> rest = args.empty() ? args : args.subspan(1);

    HARNESS_TRY_ASSIGN(const TokenizedArguments tokens, tokenize_arguments(rest),
                       [](std::string message) { return ParseError{std::move(message)}; });

    // Help is answered before any value is checked: `--help --test-threads 0` prints the help and
    // reports no error. A tokenizer error still comes first.
    if (tokens.given(OptionId::Help)) {
        // Help is the whole answer of the process, so failing to write it is
        // the process's I/O error, reported like any other.
        HARNESS_TRY(print_help(program_name), [](const IoError& error) {
            return ParseError{"io error when listing tests: " + error.debug_description()};
        });
        return HelpPrinted{};
    }

    HARNESS_TRY_ASSIGN(RunOptions options, OptionReader{tokens}.read());

    // Reached only after every option was accepted, so a rejected command line gives its error
    // without this warning.
    if (options.log_file) {
        // The warning is advice only; a failed write changes nothing.
        (void)write_all(STDERR_FILENO, "warning: `--logfile` is deprecated");
    }
    return options;
}

}  // namespace harness
