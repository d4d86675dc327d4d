#pragma once

#include "harness/core/report_writer.hpp"

namespace harness {

// Reports one run or listing through two writers at once: every operation
// goes to the first writer, then to the second. The first I/O error ends the
// operation (the second writer is then not called) and is returned. Verdicts
// are the first writer's. Neither writer is owned.
class TeeReportWriter final : public ReportWriter {
  public:
    TeeReportWriter(ReportWriter& first, ReportWriter& second) : first_(first), second_(second) {}

    IoResult<> on_discovery_start() override;
    IoResult<> on_case_discovered(const TestCaseDescriptor& descriptor,
                                  std::string_view kind_word) override;
    IoResult<> on_discovery_finish(const ListingState& state) override;
    IoResult<> on_run_start(std::size_t case_count,
                            std::optional<std::uint64_t> shuffle_seed) override;
    IoResult<> on_case_start(const TestCaseDescriptor& descriptor) override;
    IoResult<> on_case_timeout(const TestCaseDescriptor& descriptor) override;
    IoResult<> on_case_result(const TestCaseDescriptor& descriptor, const CaseOutcome& outcome,
                              std::optional<std::chrono::nanoseconds> exec_time,
                              std::string_view captured_output, const RunState& state) override;
    IoResult<bool> on_run_finish(const RunState& state) override;
    IoResult<> on_merged_doc_times(double total_seconds, double build_seconds) override;

  private:
    ReportWriter& first_;
    ReportWriter& second_;
};

}  // namespace harness
