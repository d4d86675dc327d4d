// Feeds arbitrary command lines to parse_run_options. The input is split into
// arguments at NUL bytes; the first is the program name.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "harness/frontend/command_line.hpp"

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

bool is_known_error(std::string_view message) {
    for (const std::string_view prefix :
         {"Unrecognized option: '", "Option '", "Argument to option '",
          "the option `Z` is only accepted on the nightly compiler", "Unrecognized option to `Z`",
          "The \"", "argument for --test-threads must", "argument for --shuffle-seed must",
          "argument for --color must", "argument for --format must",
          "the options --include-ignored and --ignored are mutually exclusive"}) {
        if (message.starts_with(prefix))
            return true;
    }
    return false;
}

bool is_argument(const std::vector<std::string>& args, std::string_view text) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == text)
            return true;
    }
    return false;
}

// Whether the text was given as an argument or attached to one ("--skip=x",
// "-Zx" style).
bool is_argument_or_suffix(const std::vector<std::string>& args, std::string_view text) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (std::string_view{args[i]}.ends_with(text))
            return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The settings that could end the process are removed; the unstable
    // switch can be opened so the gated options are explored too.
    for (const char* name :
         {harness::kShuffleSeedVar, harness::kUnitTimeVar, harness::kIntegrationTimeVar,
          harness::kDocTimeVar, harness::kShuffleVar, harness::kNoCaptureVar}) {
        unsetenv(name);
    }
    setenv(harness::kBootstrapVar, "1", 1);
    // Help goes to standard output; keep it out of the fuzzer's log.
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args;
    if (size > 0) {
        const std::string_view input{reinterpret_cast<const char*>(data), size};
        std::size_t start = 0;
        while (true) {
            const std::size_t end = input.find('\0', start);
            args.emplace_back(input.substr(start, end - start));
            if (end == std::string_view::npos)
                break;
            start = end + 1;
        }
    }

    const harness::ParseAnswer answer = harness::parse_run_options(args);
    // Parsing reads nothing but its input and the (fixed) environment.
    check(harness::parse_run_options(args) == answer, "parse is deterministic");

    if (const auto* error = std::get_if<harness::ParseError>(&answer)) {
        check(is_known_error(error->message), "error message is one of the documented ones");
    } else if (const auto* options = std::get_if<harness::RunOptions>(&answer)) {
        check(!options->test_threads || *options->test_threads > 0, "thread count is never 0");
        for (const std::string& filter : options->filters) {
            check(is_argument(args, filter), "every filter is an argument");
        }
        for (const std::string& skip : options->skip) {
            check(is_argument_or_suffix(args, skip), "every skip value comes from an argument");
        }
        check(options->filters.size() + options->skip.size() < args.size() || args.empty(),
              "filters and skips do not outnumber the arguments");
    }
    const std::string program = args.empty() ? "..." : args.front();
    check(
        harness::help_text(program).starts_with("Usage: " + program + " [OPTIONS] [FILTERS...]\n"),
        "help names the program");
    return 0;
}
