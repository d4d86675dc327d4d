/*
 * Forwards run events to a list of reporters. Each override wraps its arguments in a lambda and
 * hands it to each(), which calls the reporters one after another and merges their results. The
 * lambdas capture by reference, which is sound because each() finishes with them before the
 * override returns.
 */
#pragma once

// Several reporters told of a run as one: each call goes to every reporter
// in order, and the first error is the answer (the others are still told).
// Owns the reporters.

#include <memory>
#include <vector>

#include "harness/runner/run_reporter.hpp"

namespace harness::runner {

class ReporterFanOut final : public RunReporter {
  public:
    explicit ReporterFanOut(std::vector<std::unique_ptr<RunReporter>> reporters)
        : reporters_(std::move(reporters)) {}

    IoResult<> on_run_start(std::uint32_t suites, std::size_t cases,
                            std::optional<std::uint64_t> seed) override {
        return each([&](RunReporter& r) { return r.on_run_start(suites, cases, seed); });
    }
    IoResult<> on_case_start(std::string_view suite, std::string_view name) override {
        return each([&](RunReporter& r) { return r.on_case_start(suite, name); });
    }
    IoResult<> on_case_overdue(std::string_view suite, std::string_view name) override {
        return each([&](RunReporter& r) { return r.on_case_overdue(suite, name); });
    }
    IoResult<> on_attempt_failed(const CaseRecord& so_far) override {
        return each([&](RunReporter& r) { return r.on_attempt_failed(so_far); });
    }
    IoResult<> on_case_finished(const CaseRecord& record) override {
        return each([&](RunReporter& r) { return r.on_case_finished(record); });
    }
    IoResult<> on_tick(std::chrono::steady_clock::duration elapsed, std::size_t running,
                       std::string_view longest_suite, std::string_view longest_name) override {
        return each([&](RunReporter& r) {
            return r.on_tick(elapsed, running, longest_suite, longest_name);
        });
    }
    IoResult<> on_run_finish(const RunSummary& summary) override {
        return each([&](RunReporter& r) { return r.on_run_finish(summary); });
    }

  private:
    // Does not stop at an error, so a report that cannot be written does not silence the others.
    // With an empty list the answer is success.
    template <class Call>
    IoResult<> each(Call call) {
        IoResult<> first;
        for (const auto& reporter : reporters_) {
            IoResult<> result = call(*reporter);
            // `first` starts as a success and turns false once it holds an error, so only the
            // earliest failure is stored.
            if (!result && first)
                first = std::move(result);
        }
        return first;
    }

    // Their order is the calling order. The pointers are dereferenced unchecked, so none may be
    // null.
    std::vector<std::unique_ptr<RunReporter>> reporters_;
};

}  // namespace harness::runner
