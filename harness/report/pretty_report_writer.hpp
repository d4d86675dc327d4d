#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "harness/core/report_writer.hpp"
#include "harness/core/run_options.hpp"
#include "harness/report/console_output.hpp"
#include "harness/report/report_sink.hpp"

namespace harness {

// The default report: a header with the case count, one line per case with
// its outcome word (and execution time when timing is on), sections with the
// captured output of failed (and on request passed) cases, and a summary line.
// As a listing: one "name: kind" line per case and a count line.
//
// The writer keeps no counters: every number it prints comes from the run or
// listing state it is handed.
class PrettyReportWriter final : public ReportWriter {
  public:
    PrettyReportWriter(ReportSink sink, ConsoleLayout layout);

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

  private:
    // The outcome's words as write_outcome writes them, without colour.
    static void append_outcome(std::string& line, const TestCaseDescriptor& descriptor,
                               const CaseOutcome& outcome);
    IoResult<> write_outcome(const TestCaseDescriptor& descriptor, const CaseOutcome& outcome);

    ConsoleOutput out_;
    std::size_t name_width_;
    bool multithreaded_;
    std::optional<TimingOptions> timing_;
};

}  // namespace harness
