#include "harness/main.hpp"
#include "harness/registration.hpp"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "harness/frontend/command_line.hpp"
#include "harness/frontend/listing_driver.hpp"
#include "harness/frontend/run_driver.hpp"
#include "harness/platform/active_run.hpp"
#include "harness/platform/capture/capture.hpp"
#include "harness/platform/check_record.hpp"
#include "harness/platform/death_check_order.hpp"
#include "harness/platform/environment.hpp"
#include "harness/platform/environment_names.hpp"
#include "harness/platform/fatal.hpp"
#include "harness/platform/output_file.hpp"
#include "harness/platform/process_arguments.hpp"
#include "harness/platform/run_seed.hpp"
#include "harness/platform/standard_descriptors.hpp"
#include "harness/platform/utf8.hpp"

namespace harness {

namespace {

// A handler that does nothing, instead of ignoring the signal: writes to a
// closed pipe still fail with EPIPE, and since a caught signal goes back to
// its default action in a program that the process executes, the programs
// that cases start get the usual SIGPIPE.
void on_sigpipe(int) {}

void ignore_sigpipe() {
    struct sigaction action {};
    action.sa_handler = &on_sigpipe;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    (void)::sigaction(SIGPIPE, &action, nullptr);
}

[[noreturn]] void exit_with_failure() {
    claim_ending_or_wait();
    // Lines uncaptured cases left in the standard streams' block go first,
    // and part lines that threads still alive hold.
    flush_output_at_exit();
    std::fflush(nullptr);
    // Workers abandoned by a fail-fast stop may still run; static
    // destructors must not pull their streams away from under them.
    exit_with_failure_status();
}

[[noreturn]] void exit_with_error(const std::string& message) {
    claim_ending_or_wait();
    (void)write_all(2, "error: " + message + "\n");
    exit_with_failure();
}

// A rejected setting: command-line errors as "error: ...", environment
// settings through the fatal-failure report.
[[noreturn]] void exit_with_setting_error(const ParseError& error) {
    if (error.source == SettingSource::Environment)
        fatal_failure(error.message);
    exit_with_error(error.message);
}

// The first I/O error of a run or listing ends the process.
[[noreturn]] void exit_with_io_error(const IoError& error) {
    exit_with_error("io error when listing tests: " + error.debug_description());
}

[[noreturn]] void exit_with_run_error(const RunError& error) {
    if (const auto* failure = std::get_if<HarnessFailure>(&error))
        fatal_failure(failure->message);
    exit_with_io_error(std::get<IoError>(error));
}

// Checks that failed during the run where no running case could own them
// fail the run: they are written to standard error, after the report, and
// the process ends with status 101 even when every case passed. From here
// on such a check is reported at once (check_record.hpp).
bool report_stray_checks() {
    const StrayChecks strays = finish_collecting_stray_checks();
    if (strays.count == 0)
        return false;
    (void)write_standard_stream(2, stray_checks_summary(strays));
    return true;
}

std::vector<std::string> collect_arguments(std::vector<std::string> args) {
    if (args.empty())
        args.emplace_back("...");
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (!is_valid_utf8(args[i])) {
            fatal_failure("argument " + std::to_string(i) + " is not valid text: \"" +
                          decode_utf8_lossy(args[i]) + "\"");
        }
    }
    return args;
}

std::string declaration_site(const TestCaseDescriptor& descriptor) {
    return descriptor.source_path + ":" + std::to_string(descriptor.start_line);
}

// Names must tell cases apart: each name declared more than once, with every
// place that declares it, in an order that does not depend on link order.
std::optional<std::string> duplicate_name_error(CaseRegistry registry) {
    std::vector<const TestCase*> by_name(registry.begin(), registry.end());
    std::stable_sort(by_name.begin(), by_name.end(), [](const TestCase* a, const TestCase* b) {
        return a->descriptor.name < b->descriptor.name;
    });
    std::string error;
    for (std::size_t i = 0; i < by_name.size();) {
        std::size_t end = i + 1;
        while (end < by_name.size() && by_name[end]->descriptor.name == by_name[i]->descriptor.name)
            ++end;
        if (end - i > 1) {
            std::vector<const TestCaseDescriptor*> places;
            for (std::size_t j = i; j < end; ++j)
                places.push_back(&by_name[j]->descriptor);
            std::sort(places.begin(), places.end(), [](const auto* a, const auto* b) {
                return std::tie(a->source_path, a->start_line) <
                       std::tie(b->source_path, b->start_line);
            });
            std::vector<std::string> sites;
            for (const TestCaseDescriptor* place : places)
                sites.push_back(declaration_site(*place));
            if (!error.empty())
                error += "\nerror: ";
            error += "duplicate case name '" + by_name[i]->descriptor.name + "': " + sites[0];
            for (std::size_t j = 1; j < sites.size(); ++j)
                error += " and " + sites[j];
        }
        i = end;
    }
    if (error.empty())
        return std::nullopt;
    return error;
}

// The process a death check started: runs the one case it names, on one
// thread, with its output uncaptured so that what the statement writes to
// standard error reaches the pipe the check reads. The command line is the
// parent's; its options are not this run's.
void run_for_death_check(CaseRegistry registry, const DeathCheckOrder& order) {
    disable_core_dumps();
    set_run_seed(order.run_seed);
    RunOptions options;
    options.filters = {order.case_name};
    options.filter_exact = true;
    options.ignored_mode = IgnoredMode::Yes;
    options.no_capture = true;
    options.color = ColorMode::Never;
    options.test_threads = 1;
    auto settings = resolve_run_settings(options);
    if (!settings)
        exit_with_setting_error(settings.error());
    std::optional<CaptureHooks> hooks{CaptureHooks::install()};
    const auto verdict = run_cases(settings.value(), registry);
    hooks.reset();
    // The case ended without reaching its death check: the check judges it
    // by the missing report, whatever the status.
    if (!verdict || !verdict.value())
        exit_with_failure();
}

// The entry over the given arguments, program name first.
void run_harness(CaseRegistry registry, std::vector<std::string> given_args) {
    ensure_standard_descriptors();
    // A closed standard output must surface as a write error, not a signal.
    ignore_sigpipe();
    if (const std::optional<DeathCheckOrder>& order = death_check_order()) {
        run_for_death_check(registry, *order);
        return;
    }

    const std::vector<std::string> args = collect_arguments(std::move(given_args));
    if (const std::optional<std::string> duplicates = duplicate_name_error(registry))
        exit_with_error(*duplicates);

    const ParseAnswer answer = parse_run_options(args);
    if (std::holds_alternative<HelpPrinted>(answer))
        return;
    if (const auto* error = std::get_if<ParseError>(&answer))
        exit_with_setting_error(*error);
    const RunOptions& options = std::get<RunOptions>(answer);

    if (options.list) {
        const auto listed = list_cases(options, registry);
        if (!listed)
            exit_with_io_error(listed.error());
        return;
    }

    auto settings = resolve_run_settings(options);
    if (!settings)
        exit_with_setting_error(settings.error());
    if (settings.value().options.shuffle_seed)
        set_run_seed(*settings.value().options.shuffle_seed);

    // Installed with or without capture: a std::terminate in the middle of a
    // run is reported like a fatal signal, naming the case that called it.
    std::optional<CaptureHooks> hooks{CaptureHooks::install()};
    ActiveRun active_run{read_environment_text(kPrematureExitFileVar)};
    begin_collecting_stray_checks();
    const auto verdict = run_cases(settings.value(), registry);
    const bool strays = report_stray_checks();
    active_run.finish();
    hooks.reset();

    if (!verdict)
        exit_with_run_error(verdict.error());
    if (!verdict.value() || strays)
        exit_with_failure();
}

}  // namespace

void harness_main(CaseRegistry registry) {
    run_harness(registry, process_arguments());
}

void run_declared_cases() {
    harness_main(declared_cases());
}

void run_declared_cases(int argc, const char* const* argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc && argv[i] != nullptr; ++i)
        args.emplace_back(argv[i]);
    run_harness(declared_cases(), std::move(args));
}

}  // namespace harness
