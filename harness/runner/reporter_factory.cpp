/*
 * Builds the list of reporters for a run and lets a ReporterGroup drive them as one.
 * make_reporters settles colour first, loads the terminal description only if colour or the live
 * line calls for it, and then adds one console reporter followed by the optional ones.
 * ReporterGroup passes each event through each(), which tells the reporters in list order, so the
 * order of the push_back calls is the order of output.
 */
#include "harness/runner/reporter_factory.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <optional>
#include <utility>

#include "harness/platform/environment.hpp"
#include "harness/platform/environment_names.hpp"
#include "harness/report/report_sink.hpp"
#include "harness/runner/github_run_reporter.hpp"
#include "harness/runner/json_run_reporter.hpp"
#include "harness/runner/junit_run_reporter.hpp"
#include "harness/runner/plain_run_reporter.hpp"
#include "harness/runner/terminal_run_reporter.hpp"
#include "harness/terminal/terminal_loader.hpp"

namespace harness::runner {

namespace {

constexpr std::size_t kDefaultColumns = 80;

bool decide_colour(const ReporterOptions& options) {
    return colour_wanted(options.color, options.is_terminal);
}

// The terminal's width: what the terminal says, else the description's
// "cols", else 80.
std::size_t terminal_columns(int fd, const TerminalDescription* description) {
    // Zeroed first; a terminal may answer the ioctl with success and still report 0 columns, which
    // counts as not knowing.
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    // The description is null when none was loaded, and it may lack "cols" or hold 0 there; each
    // of these cases ends at the default.
    if (description != nullptr) {
        const auto cols = description->numbers.find("cols");
        if (cols != description->numbers.end() && cols->second > 0)
            return cols->second;
    }
    return kDefaultColumns;
}

}  // namespace

// Asks about descriptor 1 itself, whatever ReporterOptions::fd is set to.
bool standard_output_is_terminal() {
    return ::isatty(STDOUT_FILENO) == 1;
}

bool github_actions_requested() {
    const auto value = read_environment_text(kGithubActionsVar);
    return value && *value == "true";
}

std::vector<std::unique_ptr<RunReporter>> make_reporters(const ReporterOptions& options) {
    const bool colour = decide_colour(options);
    // The description is read only when something needs it: colours or the
    // live line's erasing.
    std::optional<TerminalDescription> description;
    if (colour || options.is_terminal)
        description = load_terminal_description();
    // Makes a new sink on each call. Without a description, because none was wanted or none was
    // found, the sink is a plain one.
    const auto sink = [&] {
        return description ? ReportSink::terminal(*description, options.fd)
                           : ReportSink::plain(options.fd);
    };

    std::vector<std::unique_ptr<RunReporter>> reporters;
    if (options.is_terminal) {
        // Null when loading found no description; status_line_style and terminal_columns are both
        // given that null.
        const TerminalDescription* described = description ? &*description : nullptr;
        reporters.push_back(std::make_unique<TerminalRunReporter>(
            sink(), colour, options.flaky_fails,
            status_line_style(described, terminal_columns(options.fd, described))));
    } else {
        reporters.push_back(
            std::make_unique<PlainRunReporter>(sink(), colour, options.flaky_fails));
    }
    // Uses a plain sink on the same descriptor as the console report, so the annotations carry no
    // terminal sequences and fall between its lines.
    if (options.github)
        reporters.push_back(std::make_unique<GithubRunReporter>(ReportSink::plain(options.fd),
                                                                options.flaky_fails));
    if (options.junit_path)
        reporters.push_back(std::make_unique<JunitRunReporter>(*options.junit_path));
    if (options.json_path)
        reporters.push_back(std::make_unique<JsonRunReporter>(*options.json_path));
    return reporters;
}

// Runs the call on each reporter and keeps the first error. As a private template defined here, it
// can be used only by the members below.
template <class Call>
IoResult<> ReporterGroup::each(Call call) {
    IoResult<> first;
    for (const auto& reporter : reporters_) {
        IoResult<> result = call(*reporter);
        // A new IoResult is a success, so `first` is true until an error is stored and later
        // errors are dropped. If the second and third of three reporters fail, all three are
        // called and the second's error is returned.
        if (!result && first)
            first = std::move(result);
    }
    return first;
}

IoResult<> ReporterGroup::on_run_start(std::uint32_t suites, std::size_t cases,
                                       std::optional<std::uint64_t> shuffle_seed) {
    return each([&](RunReporter& r) { return r.on_run_start(suites, cases, shuffle_seed); });
}

IoResult<> ReporterGroup::on_case_start(std::string_view suite, std::string_view name) {
    return each([&](RunReporter& r) { return r.on_case_start(suite, name); });
}

IoResult<> ReporterGroup::on_case_overdue(std::string_view suite, std::string_view name) {
    return each([&](RunReporter& r) { return r.on_case_overdue(suite, name); });
}

IoResult<> ReporterGroup::on_attempt_failed(const CaseRecord& so_far) {
    return each([&](RunReporter& r) { return r.on_attempt_failed(so_far); });
}

IoResult<> ReporterGroup::on_case_finished(const CaseRecord& record) {
    return each([&](RunReporter& r) { return r.on_case_finished(record); });
}

IoResult<> ReporterGroup::on_tick(std::chrono::steady_clock::duration elapsed, std::size_t running,
                                  std::string_view longest_suite, std::string_view longest_name) {
    return each(
        [&](RunReporter& r) { return r.on_tick(elapsed, running, longest_suite, longest_name); });
}

IoResult<> ReporterGroup::on_run_finish(const RunSummary& summary) {
    return each([&](RunReporter& r) { return r.on_run_finish(summary); });
}

}  // namespace harness::runner
