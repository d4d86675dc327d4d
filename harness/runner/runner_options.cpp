/*
 * Parses the runner's command line into a RunnerCommand or one error message. Reader walks the
 * arguments once with a cursor that value_of also advances when an option's value is the next
 * argument. Words that are not options become suites, and all that follows "--" is kept for the
 * suites. Checks that need the whole line, such as a missing suite or two options that exclude
 * each other, run after the walk, so the order of the options does not matter to them.
 */
#include "harness/runner/runner_options.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

#include "harness/platform/unsigned_decimal.hpp"

namespace harness::runner {

namespace {

using Parsed = Result<RunnerCommand, std::string>;

// `option` is used only in the message, so that the user sees which option had the bad number.
Result<std::uint64_t, std::string> read_count(std::string_view option, std::string_view text,
                                              std::uint64_t max) {
    const auto number = parse_unsigned_decimal(text, max);
    if (!number) {
        return "argument for " + std::string{option} +
               " must be a number (error: " + std::string{number_error_reason(number.error())} +
               ")";
    }
    return number.value();
}

// A positive number of seconds: digits with an optional fraction ("2",
// "0.5").
Result<double, std::string> read_seconds(std::string_view text) {
    double value = 0;
    // from_chars alone would also take "-1", "1e3", "inf" and "nan"; limiting the characters to
    // digits and dots keeps those out.
    const bool plain = !text.empty() && text.find_first_not_of("0123456789.") == std::string::npos;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check catches what the character check lets through: in "1.2.3" the parse stops at
    // the second dot. Zero is refused by the last condition.
    if (!plain || error != std::errc{} || end != text.data() + text.size() ||
        !std::isfinite(value) || value <= 0) {
        return "argument for --timeout must be a positive number of seconds (was " +
               std::string{text} + ")";
    }
    return value;
}

// Options of the suites that the runner gives them itself; passed by hand
// they would clash with its own or break its reading of their output.
std::string owned_suite_option(const std::vector<std::string>& suite_arguments) {
    static constexpr std::string_view kOwned[] = {"--format", "--test-threads", "--list",
                                                  "--logfile", "--shuffle-seed"};
    for (std::size_t i = 0; i < suite_arguments.size(); ++i) {
        const std::string_view arg = suite_arguments[i];
        // What follows a second "--" is not looked at, so a "--list" there is accepted.
        if (arg == "--")
            break;
        // Skips the next argument too, so that "--skip --list" is read as a filter with the text
        // "--list" and not refused.
        if (arg == "--skip" || arg == "--color") {
            ++i;  // a value, whatever it looks like
            continue;
        }
        // A prefix test, so it covers "-Zname" as well as "-Z" with its value apart.
        if (arg.starts_with("-Z"))
            return "-Z";
        for (const std::string_view owned : kOwned) {
            // Matches "--format" and "--format=x" but not "--formatter". Indexing is in range: arg
            // starts with `owned` and is not equal to it, so it is longer.
            if (arg == owned || (arg.starts_with(owned) && arg[owned.size()] == '='))
                return std::string{owned};
        }
    }
    return {};
}

// Holds the state of one parse. The arguments are only borrowed, and read() moves the options out
// at its end, so a Reader serves for one read().
class Reader {
  public:
    Reader(std::span<const std::string> args, std::size_t processors) : args_(args) {
        // At least one job, even if the processor count is given as 0; --jobs replaces this
        // default.
        options_.jobs = processors == 0 ? 1 : processors;
    }

    Parsed read() {
        while (at_ < args_.size()) {
            // The cursor moves on before the argument is looked at, so value_of finds the next one
            // at at_.
            const std::string& arg = args_[at_++];
            if (arg == "--") {
                // at_ is already past the "--", so the separator itself is not passed on. From "a
                // -- --exact x" the suite is "a" and the suite arguments are "--exact" and "x".
                options_.suite_arguments.assign(args_.begin() + static_cast<std::ptrdiff_t>(at_),
                                                args_.end());
                break;
            }
            // A lone "-" and an empty argument fail this test and are taken as suites.
            if (arg.size() > 1 && arg[0] == '-') {
                // Answers at once: later arguments are not read and no suite is needed, but a bad
                // option that stands earlier is still an error.
                if (arg == "-h" || arg == "--help")
                    return RunnerCommand{RunnerHelp{}};
                if (auto read = read_option(arg); !read)
                    return std::move(read).error();
                continue;
            }
            options_.suites.push_back(arg);
        }
        if (options_.suites.empty())
            return std::string{
                "no suite given (usage: harness-run [OPTIONS] SUITE... [-- "
                "SUITE_ARGUMENTS...])"};
        if (const std::string owned = owned_suite_option(options_.suite_arguments);
            !owned.empty()) {
            return "the suite argument " + owned +
                   " is the runner's to give (use -j, --shuffle-seed and the runner's own "
                   "reports)";
        }
        if (options_.failed_first && options_.only_failed)
            return std::string{
                "the options --failed-first and --only-failed are mutually exclusive"};
        return RunnerCommand{std::move(options_)};
    }

  private:
    // Gives the error a type other than the value's. Both are strings, and in value_of a returned
    // string has to mean the value.
    struct Missing {
        std::string message;
    };
    static std::string message_of(Missing missing) { return std::move(missing.message); }

    // The value of an option given as "--name=value" or "--name value".
    Result<std::string, Missing> value_of(std::string_view name, std::string_view arg) {
        // Everything after the first "=" is the value, even when empty or containing another "=":
        // "--junit=a=b" gives "a=b".
        if (arg.size() > name.size() && arg[name.size()] == '=')
            return std::string{arg.substr(name.size() + 1)};
        if (at_ >= args_.size())
            return Missing{"argument to option '" + std::string{name} + "' missing"};
        // Taken whatever it looks like, a leading dash or "--" included, and stepped over so that
        // read() does not see it again.
        return args_[at_++];
    }

    // Reads one option into the options, or says what is wrong with it.
    Status<std::string> read_option(const std::string& arg) {
        struct Flag {
            std::string_view name;
            bool RunnerOptions::*field;
        };
        static constexpr Flag kFlags[] = {
            {"--flaky-fails", &RunnerOptions::flaky_fails},
            {"--isolate", &RunnerOptions::isolate},
            {"--failed-first", &RunnerOptions::failed_first},
            {"--only-failed", &RunnerOptions::only_failed},
            {"--fail-fast", &RunnerOptions::fail_fast},
            {"--shuffle", &RunnerOptions::shuffle},
            {"--no-capture", &RunnerOptions::no_capture},
            {"--allow-no-cases", &RunnerOptions::allow_no_cases},
        };
        // Flags are compared whole, so "--shuffle" does not catch "--shuffle-seed", and a flag
        // given with "=value" ends as an unrecognized option.
        for (const Flag& flag : kFlags) {
            if (arg == flag.name) {
                options_.*flag.field = true;
                return {};
            }
        }
        // Without an "=" find gives npos and substr keeps the whole argument.
        const std::string_view name = std::string_view{arg}.substr(0, arg.find('='));
        const bool jobs = name == "--jobs" ||
                          (arg.rfind("-j", 0) == 0 && arg.size() >= 2 && arg.rfind("--", 0) != 0);
        if (jobs) {
            std::string text;
            // The joined form: "-j4" gives "4". A bare "-j" and both forms of --jobs get their
            // value from value_of.
            if (arg.rfind("-j", 0) == 0 && arg.size() > 2) {
                text = arg.substr(2);
            } else {
                HARNESS_TRY_ASSIGN(text, value_of(name == "--jobs" ? "--jobs" : "-j", arg),
                                   message_of);
            }
            // Bounded by SIZE_MAX, so the cast below loses nothing. Errors name --jobs even when
            // -j was typed.
            HARNESS_TRY_ASSIGN(const std::uint64_t count, read_count("--jobs", text, SIZE_MAX));
            if (count == 0)
                return std::string{"argument for --jobs must not be 0"};
            options_.jobs = static_cast<std::size_t>(count);
            return {};
        }
        // Checked before a value is fetched, so an unknown last option is reported as unrecognized
        // and not as lacking its argument. A new option with a value must be added here as well as
        // to the chain below, whose final branch takes any name but --junit for --json.
        if (name != "--timeout" && name != "--retries" && name != "--shuffle-seed" &&
            name != "--color" && name != "--junit" && name != "--json")
            return "unrecognized option: '" + arg + "'";
        HARNESS_TRY_ASSIGN(const std::string value, value_of(name, arg), message_of);
        if (name == "--timeout") {
            HARNESS_TRY_ASSIGN(options_.timeout_seconds, read_seconds(value));
        } else if (name == "--retries") {
            // The limit makes the narrowing to 32 bits exact. Zero is allowed here, unlike for
            // --jobs.
            HARNESS_TRY_ASSIGN(const std::uint64_t retries,
                               read_count("--retries", value, UINT32_MAX));
            options_.retries = static_cast<std::uint32_t>(retries);
        } else if (name == "--shuffle-seed") {
            HARNESS_TRY_ASSIGN(options_.shuffle_seed,
                               read_count("--shuffle-seed", value, UINT64_MAX));
        } else if (name == "--color") {
            if (value == "auto") {
                options_.color = ColorMode::Auto;
            } else if (value == "always") {
                options_.color = ColorMode::Always;
            } else if (value == "never") {
                options_.color = ColorMode::Never;
            } else {
                return "argument for --color must be auto, always, or never (was " + value + ")";
            }
        } else {
            (name == "--junit" ? options_.junit_file : options_.json_file) = value;
        }
        return {};
    }

    // Borrowed from the caller, who must keep the strings alive until read() returns.
    std::span<const std::string> args_;
    std::size_t at_ = 0;
    RunnerOptions options_;
};

}  // namespace

Result<RunnerCommand, std::string> parse_runner_options(std::span<const std::string> args,
                                                        std::size_t processors) {
    return Reader{args, processors}.read();
}

// Written by hand, apart from kFlags and read_option: a new or changed option needs its text
// edited here too. The usage line also appears in read()'s message for a missing suite.
std::string runner_help_text() {
    return "Usage: harness-run [OPTIONS] SUITE... [-- SUITE_ARGUMENTS...]\n"
           "\n"
           "Runs the cases of one or more harness suites in supervised processes: a case\n"
           "that crashes, calls exit() or hangs is reported and the rest of its suite runs\n"
           "on in a new process. SUITE_ARGUMENTS (filters, --exact, --skip, --ignored,\n"
           "--include-ignored, ...) go to every suite and select its cases.\n"
           "\n"
           "Options:\n"
           "    -j, --jobs N        Cases running at once over all suites (default: the\n"
           "                        processors available)\n"
           "        --timeout SECONDS\n"
           "                        Stop a case that runs longer and report it failed\n"
           "        --retries N     Run a failed case again, alone, up to N times; a case\n"
           "                        that then passes is flaky\n"
           "        --flaky-fails   Count flaky cases as failed\n"
           "        --isolate       Run every case in a process of its own\n"
           "        --failed-first  Run the cases that failed last time first\n"
           "        --only-failed   Run only the cases that failed last time\n"
           "        --fail-fast     Stop at the first failed case\n"
           "        --shuffle       Run the cases in a random order (the seed is shown)\n"
           "        --shuffle-seed SEED\n"
           "                        Run the cases in the order of this seed\n"
           "        --no-capture    Show every case's output, passing ones too, when the\n"
           "                        case ends\n"
           "        --allow-no-cases\n"
           "                        Pass a run whose filters select no case\n"
           "        --color auto|always|never\n"
           "                        Colour the output (default: auto)\n"
           "        --junit FILE    Write a JUnit report of the run\n"
           "        --json FILE     Write a JSON summary of the run\n"
           "    -h, --help          Display this message\n";
}

}  // namespace harness::runner
