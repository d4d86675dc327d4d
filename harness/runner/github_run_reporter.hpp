#pragma once

// GitHub Actions annotations for a supervised run: each case that fails the
// run, when it finishes, as one workflow-command line
//     ::error file=F,line=L,title=NAME::MESSAGE
// and each flaky case that passes the run as ::warning; at the end, each
// case an interrupt stopped and each error of a suite's process. Written to standard
// output (or the sink given), where the Actions runner reads them. Owns its
// sink.

#include <string>
#include <string_view>

#include "harness/report/report_sink.hpp"
#include "harness/runner/run_reporter.hpp"

namespace harness::runner {

// A workflow command's message: "%" "\r" "\n" as %25 %0D %0A.
std::string github_escape_data(std::string_view text);
// A workflow command's property value: as github_escape_data, and ":" ","
// as %3A %2C.
std::string github_escape_property(std::string_view text);
// The annotation line of a finished case (ending in a line feed), or empty
// when the case neither failed nor was flaky.
std::string github_annotation(const CaseRecord& record, bool flaky_fails);
// The lines at the run's end: an ::error for each case an interrupt
// stopped and for each error of a suite's process.
std::string github_run_end_annotations(const RunSummary& summary);

class GithubRunReporter final : public RunReporter {
  public:
    GithubRunReporter(ReportSink sink, bool flaky_fails)
        : sink_(std::move(sink)), flaky_fails_(flaky_fails) {}

    IoResult<> on_run_start(std::uint32_t, std::size_t, std::optional<std::uint64_t>) override {
        return {};
    }
    IoResult<> on_case_start(std::string_view, std::string_view) override { return {}; }
    IoResult<> on_case_overdue(std::string_view, std::string_view) override { return {}; }
    IoResult<> on_attempt_failed(const CaseRecord&) override { return {}; }
    IoResult<> on_case_finished(const CaseRecord& record) override;
    IoResult<> on_tick(std::chrono::steady_clock::duration, std::size_t, std::string_view,
                       std::string_view) override {
        return {};
    }
    IoResult<> on_run_finish(const RunSummary& summary) override;

  private:
    ReportSink sink_;
    bool flaky_fails_;
};

}  // namespace harness::runner
