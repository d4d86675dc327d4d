#pragma once

// The JSON summary of a supervised run for scripts, written when the run
// finishes: the verdict, the counts and every finished case with its
// attempts (README "Supervised runs" lists the keys). Owns its file.

#include <string>

#include "harness/runner/run_report_file.hpp"
#include "harness/runner/run_reporter.hpp"

namespace harness::runner {

// The summary document, one line. `selected` is how many cases the run was
// to finish.
std::string json_summary(const RunSummary& summary, std::size_t selected);

class JsonRunReporter final : public RunReporter {
  public:
    explicit JsonRunReporter(std::string path) : file_(std::move(path)) {}

    // Claims the file (see RunReportFile).
    IoResult<> on_run_start(std::uint32_t suites, std::size_t cases,
                            std::optional<std::uint64_t> shuffle_seed) override;
    IoResult<> on_case_start(std::string_view, std::string_view) override { return {}; }
    IoResult<> on_case_overdue(std::string_view, std::string_view) override { return {}; }
    IoResult<> on_attempt_failed(const CaseRecord&) override { return {}; }
    IoResult<> on_case_finished(const CaseRecord&) override { return {}; }
    IoResult<> on_tick(std::chrono::steady_clock::duration, std::size_t, std::string_view,
                       std::string_view) override {
        return {};
    }
    IoResult<> on_run_finish(const RunSummary& summary) override;

  private:
    RunReportFile file_;
    std::size_t selected_ = 0;
};

}  // namespace harness::runner
