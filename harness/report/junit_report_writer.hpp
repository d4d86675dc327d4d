#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/core/report_writer.hpp"
#include "harness/report/report_sink.hpp"

namespace harness {

// The class and case names a JUnit report gives a case.
struct CaseNameParts {
    std::string class_name;
    std::string case_name;

    friend bool operator==(const CaseNameParts&, const CaseNameParts&) = default;
};

// The class name used for unit cases whose name has no "::" path.
inline constexpr std::string_view kRootClassName = "root";

// Splits a case name by its kind:
//   Unit         the path before the last "::" and the last part; a name
//                without "::" belongs to the class "root";
//   Integration  "integration" and the whole name;
//   Doc          the two sides of " - ", white space trimmed; a name that
//                does not hold exactly one " - " gets the class "doc" and the
//                whole name, so that nothing of it is lost;
//   Unknown      "unknown" and the whole name.
CaseNameParts split_case_name(const TestCaseDescriptor& descriptor);

// One finished case as the JUnit report keeps it until the run ends.
struct JunitEntry {
    TestCaseDescriptor descriptor;
    CaseOutcome outcome;
    std::chrono::nanoseconds duration{0};
    std::string captured_output;
};

// The JUnit XML report: the declaration when the run starts, then nothing
// until the run finishes, when the whole body is written as one line.
class JunitReportWriter final : public ReportWriter {
  public:
    explicit JunitReportWriter(ReportSink sink);

    // Listing is not supported: each answers a NotFound error.

    IoResult<> on_run_start(std::size_t case_count,
                            std::optional<std::uint64_t> shuffle_seed) override;
    IoResult<> on_case_start(const TestCaseDescriptor& descriptor) override;
    IoResult<> on_case_timeout(const TestCaseDescriptor& descriptor) override;
    IoResult<> on_case_result(const TestCaseDescriptor& descriptor, const CaseOutcome& outcome,
                              std::optional<std::chrono::nanoseconds> exec_time,
                              std::string_view captured_output, const RunState& state) override;
    IoResult<bool> on_run_finish(const RunState& state) override;

  private:
    IoResult<> write_piece(std::string_view piece);
    IoResult<> write_entry(const JunitEntry& entry, bool show_output);

    ReportSink sink_;
    std::vector<JunitEntry> entries_;
};

}  // namespace harness
