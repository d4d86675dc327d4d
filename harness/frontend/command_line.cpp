#include "harness/frontend/command_line.hpp"

#include <unistd.h>

#include <cstdint>
#include <string>
#include <utility>

#include "harness/frontend/environment.hpp"
#include "harness/frontend/option_tokenizer.hpp"
#include "harness/platform/fatal.hpp"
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

    std::variant<RunOptions, ParseError> read() {
        RunOptions options;
        if (auto error = read_unstable_switch())
            return ParseError{std::move(*error)};
        if (auto error = check_gated_flags())
            return ParseError{std::move(*error)};
        if (auto error = read_into(options))
            return ParseError{std::move(*error)};
        return options;
    }

  private:
    using Failure = std::optional<std::string>;

    bool given(OptionId id) const { return tokens_.given(id); }

    Failure read_unstable_switch() {
        if (!given(OptionId::Unstable))
            return std::nullopt;
        if (!read_environment_text(kBootstrapVar)) {
            return "the option `Z` is only accepted on the nightly compiler";
        }
        if (tokens_.value(OptionId::Unstable) != "unstable-options") {
            return "Unrecognized option to `Z`";
        }
        unstable_allowed_ = true;
        return std::nullopt;
    }

    Failure check_gated_flags() const {
        if (unstable_allowed_)
            return std::nullopt;
        for (const OptionId id : {OptionId::ForceRunInProcess, OptionId::ExcludeShouldPanic,
                                  OptionId::FailFast, OptionId::ReportTime, OptionId::EnsureTime}) {
            if (given(id))
                return nightly_only_flag(option_spec(id).long_name);
        }
        return std::nullopt;
    }

    Failure read_into(RunOptions& options) const {
        options.force_in_process = given(OptionId::ForceRunInProcess);
        options.exclude_panic_expected = given(OptionId::ExcludeShouldPanic);
        options.fail_fast = given(OptionId::FailFast);

        if (given(OptionId::ReportTime) || given(OptionId::EnsureTime)) {
            TimingOptions timing;
            timing.ensure_time = given(OptionId::EnsureTime);
            if (auto limit = read_time_limit(kUnitTimeVar))
                timing.unit_limit = *limit;
            if (auto limit = read_time_limit(kIntegrationTimeVar)) {
                timing.integration_limit = *limit;
            }
            if (auto limit = read_time_limit(kDocTimeVar))
                timing.doc_limit = *limit;
            options.timing = timing;
        }

        if (given(OptionId::Shuffle)) {
            if (!unstable_allowed_)
                return nightly_only_flag("shuffle");
            options.shuffle = true;
        } else if (unstable_allowed_) {
            options.shuffle = environment_switch_on(kShuffleVar);
        }

        if (auto error = read_shuffle_seed(options))
            return error;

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
            return "the options --include-ignored and --ignored are mutually exclusive";
        }
        options.ignored_mode = include_ignored ? IgnoredMode::Yes
                               : only_ignored  ? IgnoredMode::Only
                                               : IgnoredMode::No;

        options.filters = tokens_.free_arguments();

        options.no_capture = given(OptionId::NoCapture) || given(OptionId::NoCaptureDeprecated) ||
                             environment_switch_on(kNoCaptureVar);

        if (auto error = read_test_threads(options))
            return error;
        if (auto error = read_color(options))
            return error;
        if (auto error = read_format(options))
            return error;

        options.show_output = given(OptionId::ShowOutput);
        return std::nullopt;
    }

    Failure read_shuffle_seed(RunOptions& options) const {
        if (given(OptionId::ShuffleSeed)) {
            if (!unstable_allowed_) {
                return "The \"shuffle-seed\" option is only accepted on the nightly compiler with "
                       "-Z unstable-options";
            }
            const auto seed = parse_unsigned_decimal(tokens_.value(OptionId::ShuffleSeed));
            if (const auto* error = std::get_if<NumberError>(&seed)) {
                return "argument for --shuffle-seed must be a number (error: " +
                       std::string{number_error_reason(*error)} + ")";
            }
            options.shuffle_seed = std::get<std::uint64_t>(seed);
        } else if (unstable_allowed_) {
            if (const auto text = read_environment_text(kShuffleSeedVar)) {
                const auto seed = parse_unsigned_decimal(*text);
                if (std::holds_alternative<NumberError>(seed)) {
                    fatal_failure(std::string{kShuffleSeedVar} + " is `" + *text +
                                  "`, should be a number.");
                }
                options.shuffle_seed = std::get<std::uint64_t>(seed);
            }
        }
        return std::nullopt;
    }

    Failure read_test_threads(RunOptions& options) const {
        if (!given(OptionId::TestThreads))
            return std::nullopt;
        const auto count = parse_unsigned_decimal(tokens_.value(OptionId::TestThreads), SIZE_MAX);
        if (const auto* error = std::get_if<NumberError>(&count)) {
            return "argument for --test-threads must be a number > 0 (error: " +
                   std::string{number_error_reason(*error)} + ")";
        }
        if (std::get<std::uint64_t>(count) == 0)
            return "argument for --test-threads must not be 0";
        options.test_threads = static_cast<std::size_t>(std::get<std::uint64_t>(count));
        return std::nullopt;
    }

    Failure read_color(RunOptions& options) const {
        if (!given(OptionId::Color))
            return std::nullopt;
        const std::string& value = tokens_.value(OptionId::Color);
        if (value == "auto") {
            options.color = ColorMode::Auto;
        } else if (value == "always") {
            options.color = ColorMode::Always;
        } else if (value == "never") {
            options.color = ColorMode::Never;
        } else {
            return "argument for --color must be auto, always, or never (was " + value + ")";
        }
        return std::nullopt;
    }

    Failure read_format(RunOptions& options) const {
        if (!given(OptionId::Format)) {
            options.format = given(OptionId::Quiet) ? ReportFormat::Terse : ReportFormat::Pretty;
            return std::nullopt;
        }
        const std::string& value = tokens_.value(OptionId::Format);
        if (value == "pretty") {
            options.format = ReportFormat::Pretty;
        } else if (value == "terse") {
            options.format = ReportFormat::Terse;
        } else if (value == "json" || value == "junit") {
            if (!unstable_allowed_) {
                return "The \"" + value +
                       "\" format is only accepted on the nightly compiler with -Z "
                       "unstable-options";
            }
            options.format = value == "json" ? ReportFormat::Json : ReportFormat::Junit;
        } else {
            return "argument for --format must be pretty, terse, json or junit (was " + value + ")";
        }
        return std::nullopt;
    }

    const TokenizedArguments& tokens_;
    bool unstable_allowed_ = false;
};

}  // namespace

ParseAnswer parse_run_options(std::span<const std::string> args) {
    const std::string_view program_name = args.empty() ? kUnnamedProgram : args.front();
    const std::span<const std::string> rest = args.empty() ? args : args.subspan(1);

    auto tokenized = tokenize_arguments(rest);
    if (auto* error = std::get_if<std::string>(&tokenized))
        return ParseError{std::move(*error)};
    const auto& tokens = std::get<TokenizedArguments>(tokenized);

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
    if (auto* error = std::get_if<ParseError>(&read))
        return std::move(*error);
    RunOptions options = std::get<RunOptions>(std::move(read));

    if (options.log_file) {
        // The warning is advice only; a failed write changes nothing.
        (void)write_all(STDERR_FILENO, "warning: `--logfile` is deprecated");
    }
    return options;
}

}  // namespace harness
