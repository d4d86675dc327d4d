#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "harness/core/report_writer.hpp"
#include "harness/report/report_sink.hpp"

namespace harness {

// The JSON event stream: every call becomes one JSON object on one line,
// built in memory and handed to the sink in one write. Keeps no state
// between calls besides the sink.
class JsonReportWriter final : public ReportWriter {
  public:
    explicit JsonReportWriter(ReportSink sink);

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
    IoResult<> write_line(const std::string& line);

    ReportSink sink_;
};

}  // namespace harness
