#pragma once

// A RunReporter for the engine's tests: it keeps what the engine told it,
// so that a test can compare the run's records byte for byte without
// depending on how the product's reports look.

#include <string>
#include <vector>

#include "harness/runner/run_reporter.hpp"

namespace runner_test {

class EngineTestReporter final : public harness::runner::RunReporter {
  public:
    using CaseRecord = harness::runner::CaseRecord;

    harness::IoResult<> on_run_start(std::uint32_t suites, std::size_t cases,
                                     std::optional<std::uint64_t> seed) override {
        starts.push_back({suites, cases, seed});
        return {};
    }
    harness::IoResult<> on_case_start(std::string_view, std::string_view name) override {
        started.emplace_back(name);
        return {};
    }
    harness::IoResult<> on_case_overdue(std::string_view, std::string_view name) override {
        overdue.emplace_back(name);
        return {};
    }
    harness::IoResult<> on_attempt_failed(const CaseRecord& so_far) override {
        retried.push_back(so_far.name);
        return {};
    }
    harness::IoResult<> on_case_finished(const CaseRecord& record) override {
        finished.push_back(record);
        return {};
    }
    harness::IoResult<> on_tick(std::chrono::steady_clock::duration, std::size_t, std::string_view,
                                std::string_view) override {
        return {};
    }
    harness::IoResult<> on_run_finish(const harness::runner::RunSummary&) override {
        ++finishes;
        return {};
    }

    struct Start {
        std::uint32_t suites;
        std::size_t cases;
        std::optional<std::uint64_t> seed;
    };
    std::vector<Start> starts;
    std::vector<std::string> started;
    std::vector<std::string> retried;
    std::vector<std::string> overdue;
    std::vector<CaseRecord> finished;
    int finishes = 0;
};

}  // namespace runner_test
