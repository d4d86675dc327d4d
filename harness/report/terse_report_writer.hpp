#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "harness/core/report_writer.hpp"
#include "harness/report/console_output.hpp"
#include "harness/report/report_sink.hpp"

namespace harness {

// A row of short results closes when its length, just grown, leaves this
// remainder modulo TERSE_ROW_PERIOD; a row therefore holds at most 87.
inline constexpr std::size_t TERSE_ROW_PERIOD = 88;

// The compact report: one character per finished case ("." passed, "i"
// ignored) on a shared row, each failure on a line of its own, rows closed by
// a progress count " <done>/<total>\n". Header, sections and summary follow
// the pretty report, except that failures beyond their time limit get no
// section of their own. As a listing: one "name: kind" line per case only.
class TerseReportWriter final : public ReportWriter {
  public:
    // The layout's timing is not used: the terse report shows no times.
    TerseReportWriter(ReportSink sink, ConsoleLayout layout);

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
    IoResult<> write_short_result(std::string_view character, TerminalColour colour);
    IoResult<> write_failure_line(const TestCaseDescriptor& descriptor);
    IoResult<> write_progress_line();

    ConsoleOutput out_;
    std::size_t name_width_;
    bool multithreaded_;
    // Results written so far: short results and failure lines.
    std::size_t progress_count_ = 0;
    // Short results on the current row.
    std::size_t row_length_ = 0;
    // The case count of the run; 0 before it starts.
    std::size_t expected_total_ = 0;
};

}  // namespace harness
