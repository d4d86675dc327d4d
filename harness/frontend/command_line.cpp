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

std::string nightly_only_flag(std::string_view flag) {
    return "The \"" + std::string{flag} +
           "\" flag is only accepted on the nightly compiler with -Z unstable-options";
}

// An environment setting that switches something on: present, text, not "0".
bool environment_switch_on(const char* name) {
    const std::optional<std::string> value = read_environment_text(name);
    return value.has_value() && *value != "0";
}

// Reads the tokens of an accepted command line into RunOptions, after help
// was ruled out. The rules run in a fixed order and the first one that fails
// gives the error message.
class OptionReader {
  public:
    explicit OptionReader(const TokenizedArguments& tokens) : tokens_(tokens) {}

    Result<RunOptions, ParseError> read() {
        RunOptions options;
        HARNESS_TRY(read_unstable_switch());
        HARNESS_TRY(check_gated_flags());
        HARNESS_TRY(read_into(options));
        return options;
    }

  private:
    // Success, or the first problem found.
    using Failure = Status<ParseError>;

    static ParseError setting_error(std::string message) {
        return ParseError{std::move(message), SettingSource::Environment};
    }

    bool given(OptionId id) const { return tokens_.given(id); }

    Failure read_unstable_switch() {
        if (!given(OptionId::Unstable))
            return {};
        if (!read_environment_text(kBootstrapVar)) {
            return ParseError{"the option `Z` is only accepted on the nightly compiler"};
        }
        if (tokens_.value(OptionId::Unstable) != "unstable-options") {
            return ParseError{"Unrecognized option to `Z`"};
        }
        unstable_allowed_ = true;
        return {};
    }

    Failure check_gated_flags() const {
        if (unstable_allowed_)
            return {};
        for (const OptionId id : {OptionId::ForceRunInProcess, OptionId::ExcludeShouldPanic,
                                  OptionId::FailFast, OptionId::ReportTime, OptionId::EnsureTime}) {
            if (given(id))
                return ParseError{nightly_only_flag(option_spec(id).long_name)};
        }
        return {};
    }

    Failure read_into(RunOptions& options) const {
        options.force_in_process = given(OptionId::ForceRunInProcess);
        options.exclude_panic_expected = given(OptionId::ExcludeShouldPanic);
        options.fail_fast = given(OptionId::FailFast);

        if (given(OptionId::ReportTime) || given(OptionId::EnsureTime)) {
            TimingOptions timing;
            timing.ensure_time = given(OptionId::EnsureTime);
            HARNESS_TRY(read_limit_into(kUnitTimeVar, timing.unit_limit));
            HARNESS_TRY(read_limit_into(kIntegrationTimeVar, timing.integration_limit));
            HARNESS_TRY(read_limit_into(kDocTimeVar, timing.doc_limit));
            options.timing = timing;
        }

        if (given(OptionId::Shuffle)) {
            if (!unstable_allowed_)
                return ParseError{nightly_only_flag("shuffle")};
            options.shuffle = true;
        } else if (unstable_allowed_) {
            options.shuffle = environment_switch_on(kShuffleVar);
        }

        HARNESS_TRY(read_shuffle_seed(options));

        options.filter_exact = given(OptionId::Exact);
        options.list = given(OptionId::List);
        options.skip = tokens_.values(OptionId::Skip);
        options.run_benchmarks = given(OptionId::Bench);
        options.run_tests = !given(OptionId::Bench) || given(OptionId::Test);

        if (given(OptionId::Logfile))
            options.log_file = tokens_.value(OptionId::Logfile);

        const bool include_ignored = given(OptionId::IncludeIgnored);
        const bool only_ignored = given(OptionId::Ignored);
        if (include_ignored && only_ignored) {
            return ParseError{"the options --include-ignored and --ignored are mutually exclusive"};
        }
        options.ignored_mode = include_ignored ? IgnoredMode::Yes
                               : only_ignored  ? IgnoredMode::Only
                                               : IgnoredMode::No;

        options.filters = tokens_.free_arguments();

        options.no_capture = given(OptionId::NoCapture) || given(OptionId::NoCaptureDeprecated) ||
                             environment_switch_on(kNoCaptureVar);

        HARNESS_TRY(read_test_threads(options));
        HARNESS_TRY(read_color(options));
        HARNESS_TRY(read_format(options));

        options.show_output = given(OptionId::ShowOutput);
        if (!options.list)
            return read_test_runner_settings(options);
        return {};
    }

    // Overrides `limit` with the setting's value when the setting is present.
    static Failure read_limit_into(const char* setting_name, TimeLimit& limit) {
        auto read = read_time_limit(setting_name);
        if (!read)
            return setting_error(std::move(read).error());
        if (read.value())
            limit = *read.value();
        return {};
    }

    // Settings of a test runner that filters and shards the run and collects
    // a JUnit report of it; a listing ignores them.
    static Failure read_test_runner_settings(RunOptions& options) {
        // Taken as bytes, so that it can select a case whose name is not
        // UTF-8, which no argument can name.
        if (auto filter = read_environment_bytes(kTestFilterVar); filter && !filter->empty())
            options.filters.push_back(std::move(*filter));
        const std::optional<std::string> total = read_environment_text(kTotalShardsVar);
        const std::optional<std::string> index = read_environment_text(kShardIndexVar);
        auto shard = parse_shard_settings(total, index);
        if (!shard)
            return ParseError{std::move(shard).error().message};
        options.shard = shard.value();
        options.shard_status_file = read_environment_text(kShardStatusFileVar);
        options.junit_output_file = read_environment_text(kXmlOutputFileVar);
        if (auto file = read_environment_bytes(kNameFileVar); file && !file->empty()) {
            std::ifstream in{*file, std::ios::binary};
            if (!in.is_open())
                return ParseError{"cannot read the case names in " + std::string{kNameFileVar} +
                                  "=" + *file};
            const std::string bytes{std::istreambuf_iterator<char>{in},
                                    std::istreambuf_iterator<char>{}};
            options.case_names = split_name_list(bytes);
        }
        return {};
    }

    Failure read_shuffle_seed(RunOptions& options) const {
        if (given(OptionId::ShuffleSeed)) {
            if (!unstable_allowed_) {
                return ParseError{
                    "The \"shuffle-seed\" option is only accepted on the nightly compiler with "
                    "-Z unstable-options"};
            }
            const auto seed = parse_unsigned_decimal(tokens_.value(OptionId::ShuffleSeed));
            if (!seed) {
                return ParseError{"argument for --shuffle-seed must be a number (error: " +
                                  std::string{number_error_reason(seed.error())} + ")"};
            }
            options.shuffle_seed = seed.value();
        } else if (unstable_allowed_) {
            if (const auto text = read_environment_text(kShuffleSeedVar)) {
                const auto seed = parse_unsigned_decimal(*text);
                if (!seed) {
                    return setting_error(std::string{kShuffleSeedVar} + " is `" + *text +
                                         "`, should be a number.");
                }
                options.shuffle_seed = seed.value();
            }
        }
        return {};
    }

    Failure read_test_threads(RunOptions& options) const {
        if (!given(OptionId::TestThreads))
            return {};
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
        if (!given(OptionId::Format)) {
            options.format = given(OptionId::Quiet) ? ReportFormat::Terse : ReportFormat::Pretty;
            return {};
        }
        const std::string& value = tokens_.value(OptionId::Format);
        if (value == "pretty") {
            options.format = ReportFormat::Pretty;
        } else if (value == "terse") {
            options.format = ReportFormat::Terse;
        } else if (value == "json" || value == "junit") {
            if (!unstable_allowed_) {
                return ParseError{"The \"" + value +
                                  "\" format is only accepted on the nightly compiler with -Z "
                                  "unstable-options"};
            }
            options.format = value == "json" ? ReportFormat::Json : ReportFormat::Junit;
        } else {
            return ParseError{"argument for --format must be pretty, terse, json or junit (was " +
                              value + ")"};
        }
        return {};
    }

    const TokenizedArguments& tokens_;
    bool unstable_allowed_ = false;
};

}  // namespace

ParseAnswer parse_run_options(std::span<const std::string> args) {
    const std::string_view program_name = args.empty() ? kUnnamedProgram : args.front();
    const std::span<const std::string> rest = args.empty() ? args : args.subspan(1);

    auto tokenized = tokenize_arguments(rest);
    if (!tokenized)
        return ParseError{std::move(tokenized).error()};
    const TokenizedArguments& tokens = tokenized.value();

    if (tokens.given(OptionId::Help)) {
        // Help is the whole answer of the process, so failing to write it is
        // the process's I/O error, reported like any other.
        if (auto printed = print_help(program_name); !printed) {
            return ParseError{"io error when listing tests: " +
                              printed.error().debug_description()};
        }
        return HelpPrinted{};
    }

    auto read = OptionReader{tokens}.read();
    if (!read)
        return std::move(read).error();
    RunOptions options = std::move(read).value();

    if (options.log_file) {
        // The warning is advice only; a failed write changes nothing.
        (void)write_all(STDERR_FILENO, "warning: `--logfile` is deprecated");
    }
    return options;
}

}  // namespace harness
