#pragma once

// Chooses the reports of a supervised run from the runner's command line
// and surroundings: the live terminal report or the plain one on standard
// output, GitHub annotations, the JUnit document and the JSON summary. The
// engine fills ReporterOptions and calls the reporters in the order given
// (the console report first, so that its status line is erased before an
// annotation is printed), or through one ReporterGroup.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "harness/core/run_options.hpp"
#include "harness/runner/run_reporter.hpp"

namespace harness::runner {

struct ReporterOptions {
    // --color: auto colours on a terminal only; always colours wherever the
    // terminal named by TERM has colours; never does not.
    ColorMode color = ColorMode::Auto;
    std::optional<std::string> junit_path;  // --junit FILE
    std::optional<std::string> json_path;   // --json FILE
    // Standard output is a terminal: the live report instead of plain lines.
    bool is_terminal = false;
    // GITHUB_ACTIONS is "true": failures also as ::error lines.
    bool github = false;
    bool flaky_fails = false;  // --flaky-fails
    int fd = 1;                // where the console report and annotations go
};

// Whether standard output is a terminal.
bool standard_output_is_terminal();
// Whether the environment says the run is a GitHub Actions job
// (GITHUB_ACTIONS is exactly "true").
bool github_actions_requested();

// The console report (terminal or plain), then the GitHub, JUnit and JSON
// reports that the options ask for.
std::vector<std::unique_ptr<RunReporter>> make_reporters(const ReporterOptions& options);

// Several reporters as one: every call goes to each in turn, all of them
// even when one fails, and answers the first error.
class ReporterGroup final : public RunReporter {
  public:
    explicit ReporterGroup(std::vector<std::unique_ptr<RunReporter>> reporters)
        : reporters_(std::move(reporters)) {}

    IoResult<> on_run_start(std::uint32_t suites, std::size_t cases,
                            std::optional<std::uint64_t> shuffle_seed) override;
    IoResult<> on_case_start(std::string_view suite, std::string_view name) override;
    IoResult<> on_case_overdue(std::string_view suite, std::string_view name) override;
    IoResult<> on_attempt_failed(const CaseRecord& so_far) override;
    IoResult<> on_case_finished(const CaseRecord& record) override;
    IoResult<> on_tick(std::chrono::steady_clock::duration elapsed, std::size_t running,
                       std::string_view longest_suite, std::string_view longest_name) override;
    IoResult<> on_run_finish(const RunSummary& summary) override;

  private:
    template <class Call>
    IoResult<> each(Call call);

    std::vector<std::unique_ptr<RunReporter>> reporters_;
};

}  // namespace harness::runner
