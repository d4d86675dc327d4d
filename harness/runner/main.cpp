// harness-run: runs harness suites under supervision (see supervisor.hpp).
// Exit status 0 when every selected case passed, 101 otherwise and for a
// usage error, a suite that cannot be started or listed.

#include <unistd.h>

#include <csignal>

#include <string>
#include <variant>
#include <vector>

#include "harness/platform/processor_count.hpp"
#include "harness/platform/raw_write.hpp"
#include "harness/platform/standard_descriptors.hpp"
#include "harness/runner/reporter_factory.hpp"
#include "harness/runner/runner_options.hpp"
#include "harness/runner/supervisor.hpp"

namespace {

constexpr int kFailed = 101;

int fail(const std::string& message) {
    const std::string line = "error: " + message + "\n";
    harness::write_raw(STDERR_FILENO, line.data(), line.size());
    return kFailed;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace harness::runner;
    harness::ensure_standard_descriptors();
    // Every write of the runner is checked: a reader that has gone is an
    // error, not a signal that ends the runner before its exit status
    // (suites get SIGPIPE back as they start).
    (void)std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    auto command = parse_runner_options(args, harness::available_processors().value_or(1));
    if (!command)
        return fail(command.error());
    if (std::holds_alternative<RunnerHelp>(command.value())) {
        const std::string help = runner_help_text();
        harness::write_raw(STDOUT_FILENO, help.data(), help.size());
        return 0;
    }
    const RunnerOptions& options = std::get<RunnerOptions>(command.value());
    ReporterOptions reporting;
    reporting.color = options.color;
    reporting.junit_path = options.junit_file;
    reporting.json_path = options.json_file;
    reporting.is_terminal = standard_output_is_terminal();
    reporting.github = github_actions_requested();
    reporting.flaky_fails = options.flaky_fails;
    ReporterGroup reporter{make_reporters(reporting)};
    auto run = supervise(options, reporter, ".");
    if (!run)
        return fail(run.error());
    if (run.value().report_error)
        return fail("cannot write the report: " + run.value().report_error->debug_description());
    return run.value().passed ? 0 : kFailed;
}
