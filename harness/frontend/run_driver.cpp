/*
 * Drives one run from settings to verdict. run_cases builds the writer and the optional JUnit
 * report, then run_through opens the log, plans the cases and schedules them. Planning and
 * scheduling share one event handler, a RunEventSink, which updates the RunState, the log and the
 * writer as events arrive. The writer's finish call comes last and supplies the verdict, so it
 * sees the final counts and the duration.
 */
#include "harness/frontend/run_driver.hpp"

#include <chrono>
#include <string>
#include <variant>

#include "harness/execution/run_plan.hpp"
#include "harness/execution/scheduler.hpp"
#include "harness/frontend/log_file.hpp"
#include "harness/frontend/report_writer_factory.hpp"
#include "harness/frontend/run_part_settings.hpp"
#include "harness/platform/clock.hpp"
#include "harness/platform/output_file.hpp"
#include "harness/report/console_output.hpp"
#include "harness/report/junit_report_writer.hpp"
#include "harness/report/tee_report_writer.hpp"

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
    // A kind that matches no case above is logged as a failure, not passed over.
    return "failed";
}

// Handles the events of one run: keeps the run state, the log and the writer
// in step.
class RunEventSink {
  public:
    RunEventSink(ReportWriter& writer, RunState& state) : writer_(writer), state_(state) {}

    // Overload resolution on the event's type picks the handler, so a new kind of event needs its
    // own handle overload.
    IoResult<> operator()(RunEvent& event) {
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
        // The log line comes before the report, and record_outcome comes last because it takes the
        // case by move while both others still read it. The writer therefore sees the counts as
        // they stood before this case.
        HARNESS_TRY(write_log_line(state_, done));
        HARNESS_TRY(writer_.on_case_result(done.descriptor, done.outcome, done.exec_time,
                                           done.captured_output, state_));
        record_outcome(state_, std::move(done));
        return {};
    }

    ReportWriter& writer_;
    RunState& state_;
};

// Every planned case is counted once, unless a fail-fast stop ended the run.
Status<HarnessFailure> check_counts(const RunOptions& options, const RunState& state) {
    const std::size_t counted = state.passed + state.failed + state.ignored + state.measured;
    // Filtered-out cases are not part of the sum. With 6 planned and 3 passed, 1 failed and 1
    // ignored, 5 differs from 6 and the run ends in an error, unless fail_fast is set.
    if (!options.fail_fast && counted != state.total) {
        return HarnessFailure{"internal error: " + std::to_string(counted) +
                              " cases were reported of " + std::to_string(state.total) +
                              " planned"};
    }
    return {};
}

}  // namespace

// Benchmarks compete by name length, while every other case has key 0. Names of 5 and 9 for
// benchmarks and 20 for a plain case give 9. Without benchmarks all keys tie at 0, and >= lets the
// last case win, so its name's length is the answer. An empty registry gives 0.
std::size_t compute_name_width(CaseRegistry cases) {
    const TestCase* widest = nullptr;
    std::size_t widest_key = 0;
    for (const TestCase* test_case : cases) {
        const std::size_t key = test_case->is_benchmark() ? test_case->descriptor.name.size() : 0;
        if (widest == nullptr || key >= widest_key) {
            widest = test_case;
            widest_key = key;
        }
    }
    return widest == nullptr ? 0 : widest->descriptor.name.size();
}

// The result comes before the name, as in "ignored: slow parse_numbers". The time suffix is
// appended with no separator added here.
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

namespace {

// The state and the event sink are locals that the handler refers to, so the handler must not be
// used after this function returns.
RunResult<bool> run_through(const RunSettings& settings, CaseRegistry cases, ReportWriter& writer) {
    const RunOptions& options = settings.options;
    RunState state;
    auto log = open_log_file(options);
    if (!log)
        return std::move(log).error();
    state.log_sink = std::move(log).value();
    state.show_output = options.show_output;
    // Taken before planning, so the run's duration covers planning as well as the cases.
    const auto started = monotonic_now();

    RunEventSink events{writer, state};
    const RunEventHandler handle = [&events](RunEvent&& event) { return events(event); };
    auto plan = plan_run(options, cases, handle);
    if (!plan)
        return std::move(plan).error();
    HARNESS_TRY(
        schedule_cases(std::move(plan).value(), options, handle, scheduler_settings(settings)));

    state.run_duration =
        std::chrono::duration_cast<std::chrono::nanoseconds>(monotonic_now() - started);
    // A count mismatch returns here, before the writer is told that the run finished.
    HARNESS_TRY(check_counts(options, state));
    auto verdict = writer.on_run_finish(state);
    if (!verdict)
        return std::move(verdict).error();
    return verdict.value();
}

}  // namespace

RunResult<bool> run_cases(const RunSettings& settings, CaseRegistry cases) {
    // Measured over the whole registry, before plan_run applies the options.
    const std::size_t name_width = compute_name_width(cases);
    const RunOptions& options = settings.options;
    const auto writer = make_report_writer(settings, name_width);
    if (options.shard_status_file) {
        // An empty file tells the test runner that this run honours the shard.
        auto status = OutputFile::create(*options.shard_status_file);
        if (!status)
            return std::move(status).error();
    }
    if (!options.junit_output_file)
        return run_through(settings, cases, *writer);

    // The report appears at its path only once it is complete: a run that
    // ends early (an error, a crash, exit() in a case, a signal) leaves no
    // file rather than a fragment.
    auto file = ReplacingFile::create(*options.junit_output_file);
    if (!file)
        return std::move(file).error();
    ReplacingFile junit_file = std::move(file).value();
    // The report writes through junit_file's descriptor and the tee refers to both writers.
    // Declared in this order, they are destroyed in reverse, each before what it depends on.
    JunitReportWriter junit{ReportSink::plain(junit_file.fd())};
    TeeReportWriter both{*writer, junit};
    auto verdict = run_through(settings, cases, both);
    // This tests whether the run produced a verdict, not whether the verdict is true: a run with
    // failed cases still commits its report.
    if (verdict)
        HARNESS_TRY(junit_file.commit());
    return verdict;
}

}  // namespace harness
