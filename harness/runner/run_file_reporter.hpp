#pragma once

// A machine report of a supervised run (JUnit, JSON summary) that is one
// file written when the run finishes. The file is claimed when the run
// starts, so that a path that cannot be written fails the run before any
// case runs and an old report there is gone, and it appears only once
// complete (see ReplacingFile). Owns the file; a subclass only renders the
// document.

#include <cstddef>
#include <optional>
#include <string>

#include "harness/platform/output_file.hpp"
#include "harness/runner/run_reporter.hpp"

namespace harness::runner {

class RunFileReporter : public RunReporter {
  public:
    explicit RunFileReporter(std::string path) : path_(std::move(path)) {}

    IoResult<> on_run_start(std::uint32_t suites, std::size_t cases,
                            std::optional<std::uint64_t> shuffle_seed) final;
    IoResult<> on_case_start(std::string_view, std::string_view) final { return {}; }
    IoResult<> on_case_overdue(std::string_view, std::string_view) final { return {}; }
    IoResult<> on_attempt_failed(const CaseRecord&) final { return {}; }
    IoResult<> on_case_finished(const CaseRecord&) final { return {}; }
    IoResult<> on_tick(std::chrono::steady_clock::duration, std::size_t, std::string_view,
                       std::string_view) final {
        return {};
    }
    // Writes the document and puts the file in place.
    IoResult<> on_run_finish(const RunSummary& summary) final;

  protected:
    // The whole file for the run; `selected` is how many cases it was to
    // finish.
    virtual std::string document(const RunSummary& summary, std::size_t selected) const = 0;

  private:
    IoResult<> claim();

    std::string path_;
    std::optional<ReplacingFile> file_;
    std::size_t selected_ = 0;
};

}  // namespace harness::runner
