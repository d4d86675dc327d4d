// One plain line per finished case and a line of totals: the reports of a
// supervised run until the full set (terminal status line, summary, JUnit,
// JSON) takes this file's place.

#include "harness/runner/reporter_factory.hpp"

#include <unistd.h>

#include <string>

#include "harness/platform/raw_write.hpp"

namespace harness::runner {

namespace {

const char* verdict_word(CaseVerdict verdict) {
    switch (verdict) {
        case CaseVerdict::passed:
            return "ok";
        case CaseVerdict::failed:
            return "FAILED";
        case CaseVerdict::crashed:
            return "CRASHED";
        case CaseVerdict::timed_out:
            return "TIMED OUT";
        case CaseVerdict::flaky:
            return "FLAKY";
        case CaseVerdict::ignored:
            return "ignored";
    }
    return "?";
}

class PlainLines final : public RunReporter {
  public:
    IoResult<> on_run_start(std::uint32_t suites, std::size_t cases,
                            std::optional<std::uint64_t> seed) override {
        std::string line =
            "running " + std::to_string(cases) + " cases of " + std::to_string(suites) + " suites";
        if (seed)
            line += ", shuffle seed " + std::to_string(*seed);
        return write(line + "\n");
    }
    IoResult<> on_case_start(std::string_view, std::string_view) override { return {}; }
    IoResult<> on_case_overdue(std::string_view suite, std::string_view name) override {
        return write(std::string{suite} + ": " + std::string{name} +
                     " has been running for over 60 seconds\n");
    }
    IoResult<> on_attempt_failed(const CaseRecord&) override { return {}; }
    IoResult<> on_case_finished(const CaseRecord& record) override {
        std::string text = std::string{verdict_word(record.verdict)} + " " + record.suite + ": " +
                           record.name + "\n";
        if (record.verdict != CaseVerdict::passed && record.verdict != CaseVerdict::ignored) {
            for (const Attempt& attempt : record.attempts) {
                if (!attempt.message.empty())
                    text += "  " + attempt.message + "\n";
                text += attempt.output;
                if (!attempt.output.empty() && attempt.output.back() != '\n')
                    text += "\n";
            }
        }
        return write(text);
    }
    IoResult<> on_tick(std::chrono::steady_clock::duration, std::size_t, std::string_view,
                       std::string_view) override {
        return {};
    }
    IoResult<> on_run_finish(const RunSummary& summary) override {
        std::size_t passed = 0;
        for (const CaseRecord& record : summary.cases)
            passed += record.verdict == CaseVerdict::passed ? 1 : 0;
        return write(std::to_string(passed) + " of " + std::to_string(summary.cases.size()) +
                     " cases passed" + (summary.interrupted ? " (interrupted)" : "") + "\n");
    }

  private:
    static IoResult<> write(const std::string& text) {
        write_raw(STDOUT_FILENO, text.data(), text.size());
        return {};
    }
};

}  // namespace

IoResult<std::vector<std::unique_ptr<RunReporter>>> make_reporters(const RunnerOptions&) {
    std::vector<std::unique_ptr<RunReporter>> reporters;
    reporters.push_back(std::make_unique<PlainLines>());
    return reporters;
}

}  // namespace harness::runner
