#include "harness/frontend/run_driver.hpp"

#include <chrono>
#include <string>
#include <variant>

#include "harness/execution/run_plan.hpp"
#include "harness/execution/scheduler.hpp"
#include "harness/frontend/log_file.hpp"
#include "harness/frontend/report_writer_factory.hpp"
#include "harness/platform/clock.hpp"
#include "harness/platform/fatal.hpp"
#include "harness/report/console_output.hpp"

namespace harness {

namespace {

std::string result_word(const CompletedCase& completed) {
    const CaseOutcome& outcome = completed.outcome;
    switch (outcome.kind) {
        case CaseOutcome::Kind::Passed:
            return "ok";
        case CaseOutcome::Kind::Failed:
            return "failed";
        case CaseOutcome::Kind::FailedWithMessage:
            return "failed: " + outcome.message;
        case CaseOutcome::Kind::Ignored:
            if (completed.descriptor.ignore_message) {
                return "ignored: " + *completed.descriptor.ignore_message;
            }
            return "ignored";
        case CaseOutcome::Kind::Benchmarked:
            return format_bench_summary(outcome.bench);
        case CaseOutcome::Kind::TimeLimitExceeded:
            return "failed (time limit exceeded)";
    }
    return "failed";
}

// Handles the events of one run: keeps the run state, the log and the writer
// in step.
class RunEventSink {
  public:
    RunEventSink(ReportWriter& writer, RunState& state) : writer_(writer), state_(state) {}

    IoResult<> operator()(RunEvent event) {
        return std::visit([this](auto& e) { return handle(e); }, event);
    }

  private:
    IoResult<> handle(CasesFilteredOut& e) {
        state_.filtered_out = e.count;
        return {};
    }
    IoResult<> handle(RunPlanned& e) {
        state_.total = e.count;
        return writer_.on_run_start(e.count, e.shuffle_seed);
    }
    IoResult<> handle(CaseStarting& e) { return writer_.on_case_start(e.descriptor); }
    IoResult<> handle(CaseOverdue& e) { return writer_.on_case_timeout(e.descriptor); }
    IoResult<> handle(CaseFinished& e) {
        CompletedCase& done = e.completed;
        HARNESS_TRY_IO(write_log_line(state_, done));
        HARNESS_TRY_IO(writer_.on_case_result(done.descriptor, done.outcome, done.exec_time,
                                              done.captured_output, state_));
        record_outcome(state_, std::move(done));
        return {};
    }

    ReportWriter& writer_;
    RunState& state_;
};

void check_counts(const RunOptions& options, const RunState& state) {
    const std::size_t counted = state.passed + state.failed + state.ignored + state.measured;
    if (!options.fail_fast && counted != state.total) {
        fatal_failure("internal error: " + std::to_string(counted) + " cases were reported of " +
                      std::to_string(state.total) + " planned");
    }
}

}  // namespace

std::size_t compute_name_width(std::span<const TestCase> cases) {
    const TestCase* widest = nullptr;
    std::size_t widest_key = 0;
    for (const TestCase& test_case : cases) {
        const std::size_t key = test_case.is_benchmark() ? test_case.desc.name.size() : 0;
        if (widest == nullptr || key >= widest_key) {
            widest = &test_case;
            widest_key = key;
        }
    }
    return widest == nullptr ? 0 : widest->desc.name.size();
}

void record_outcome(RunState& state, const CompletedCase& completed) {
    CompletedCase copy = completed;
    record_outcome(state, std::move(copy));
}

void record_outcome(RunState& state, CompletedCase&& completed) {
    // Moved into the list that keeps it: captured output may be large.
    const auto record = [&] {
        return CaseRecord{std::move(completed.descriptor), std::move(completed.captured_output)};
    };
    switch (completed.outcome.kind) {
        case CaseOutcome::Kind::Passed:
            ++state.passed;
            // Only --show-output shows a passing case's output: without it
            // the entry is kept and the bytes are dropped.
            if (!state.show_output)
                std::string{}.swap(completed.captured_output);
            state.successes.push_back(record());
            break;
        case CaseOutcome::Kind::Failed:
            ++state.failed;
            state.failures.push_back(record());
            break;
        case CaseOutcome::Kind::FailedWithMessage:
            ++state.failed;
            completed.captured_output += "note: ";
            completed.captured_output += completed.outcome.message;
            state.failures.push_back(record());
            break;
        case CaseOutcome::Kind::Ignored:
            ++state.ignored;
            state.ignores.push_back(record());
            break;
        case CaseOutcome::Kind::Benchmarked:
            ++state.measured;
            state.bench_metrics[completed.descriptor.name] =
                BenchMetric{completed.outcome.bench.median, completed.outcome.bench.deviation()};
            break;
        case CaseOutcome::Kind::TimeLimitExceeded:
            ++state.failed;
            state.time_limit_failures.push_back(record());
            break;
    }
}

std::string log_line(const CompletedCase& completed) {
    std::string line = result_word(completed) + " " + completed.descriptor.name;
    if (completed.exec_time)
        line += time_suffix(*completed.exec_time);
    return line;
}

IoResult<> write_log_line(RunState& state, const CompletedCase& completed) {
    if (!state.log_sink)
        return {};
    return state.log_sink->write_all(log_line(completed) + "\n");
}

IoResult<bool> run_cases(const RunOptions& options, std::vector<TestCase> cases,
                         ReportWriter& writer) {
    RunState state;
    auto log = open_log_file(options);
    if (!log)
        return std::move(log).error();
    state.log_sink = std::move(log).value();
    state.show_output = options.show_output;
    const auto started = monotonic_now();

    RunEventSink events{writer, state};
    const RunEventHandler handle = [&events](RunEvent event) { return events(std::move(event)); };
    auto plan = plan_run(options, std::move(cases), handle);
    if (!plan)
        return std::move(plan).error();
    HARNESS_TRY_IO(schedule_cases(std::move(plan).value(), options, handle));

    state.run_duration =
        std::chrono::duration_cast<std::chrono::nanoseconds>(monotonic_now() - started);
    check_counts(options, state);
    return writer.on_run_finish(state);
}

IoResult<bool> run_cases(const RunOptions& options, std::vector<TestCase> cases) {
    const std::size_t name_width = compute_name_width(cases);
    const auto writer = make_report_writer(options, name_width);
    return run_cases(options, std::move(cases), *writer);
}

}  // namespace harness
