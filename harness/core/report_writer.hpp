#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "harness/core/outcome.hpp"
#include "harness/core/run_state.hpp"
#include "harness/platform/io_error.hpp"

namespace harness {

// One report format. The drivers call these on their own thread, one at a
// time; implementations need no locks.
class ReportWriter {
  public:
    virtual ~ReportWriter() = default;

    // Listing. A format that cannot list (JUnit: the listing driver uses the
    // pretty writer for it) keeps these defaults, which fail with the I/O
    // error "not yet implemented!".
    virtual IoResult<> on_discovery_start();
    // kind_word is "test" or "benchmark".
    virtual IoResult<> on_case_discovered(const TestCaseDescriptor& descriptor,
                                          std::string_view kind_word);
    virtual IoResult<> on_discovery_finish(const ListingState& state);
    virtual IoResult<> on_run_start(std::size_t case_count,
                                    std::optional<std::uint64_t> shuffle_seed) = 0;
    virtual IoResult<> on_case_start(const TestCaseDescriptor& descriptor) = 0;
    virtual IoResult<> on_case_timeout(const TestCaseDescriptor& descriptor) = 0;
    // `state` does not yet count this case.
    virtual IoResult<> on_case_result(const TestCaseDescriptor& descriptor,
                                      const CaseOutcome& outcome,
                                      std::optional<std::chrono::nanoseconds> exec_time,
                                      std::string_view captured_output, const RunState& state) = 0;
    // On success: true exactly when the run succeeded.
    virtual IoResult<bool> on_run_finish(const RunState& state) = 0;

    // Part of the report vocabulary for runs that merge documentation cases
    // into one build and report their total and build times. This harness has
    // no such cases, so no driver calls it and no writer prints anything for
    // it.
    virtual IoResult<> on_merged_doc_times(double total_seconds, double build_seconds);
};

}  // namespace harness
