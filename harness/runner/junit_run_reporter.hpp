#pragma once

// The JUnit XML document of a whole supervised run, written when the run
// finishes: a <testsuite> per suite, a <testcase> per finished case with
// name, classname (the suite), file, line and time; <failure> for failed,
// crashed and timed-out cases (type "failed", "crashed", "timed out"), the
// earlier failed attempts of such a case as <rerunFailure>; <skipped> for
// ignored cases; each failed attempt of a flaky case as <flakyFailure>, the
// convention of CI servers that read rerun reports. Every element that an
// attempt gives carries its output in <system-out>. Owns its file.

#include <string>

#include "harness/runner/run_report_file.hpp"
#include "harness/runner/run_reporter.hpp"

namespace harness::runner {

// The document for the run, complete.
std::string junit_document(const RunSummary& summary);

class JunitRunReporter final : public RunReporter {
  public:
    explicit JunitRunReporter(std::string path) : file_(std::move(path)) {}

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
};

}  // namespace harness::runner
