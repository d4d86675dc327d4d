#pragma once

// The report of a supervised run for a log: one line per finished case, the
// failures' messages and output as they happen, and the summary at the end.
// Owns its ConsoleOutput; holds nothing of the engine's.

#include <cstddef>

#include "harness/report/console_output.hpp"
#include "harness/report/report_sink.hpp"
#include "harness/runner/run_reporter.hpp"

namespace harness::runner {

class PlainRunReporter final : public RunReporter {
  public:
    // `use_colour` colours the verdict words (only a terminal sink can).
    PlainRunReporter(ReportSink sink, bool use_colour, bool flaky_fails);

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
    ConsoleOutput out_;
    bool flaky_fails_;
    std::size_t selected_ = 0;
};

}  // namespace harness::runner
