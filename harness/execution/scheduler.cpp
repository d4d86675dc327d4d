#include "harness/execution/scheduler.hpp"

#include <algorithm>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "harness/execution/execute_case.hpp"
#include "harness/execution/result_channel.hpp"
#include "harness/platform/capture/capture.hpp"
#include "harness/platform/clock.hpp"

namespace harness {

namespace {

bool stops_run(const RunOptions& options, const CompletedCase& completed) {
    return options.fail_fast && completed.outcome.is_failure();
}

// `now` + `delay`, or nothing when that instant cannot be represented.
std::optional<MonotonicTime> deadline_after(MonotonicTime now, std::chrono::nanoseconds delay) {
    if (delay.count() < 0)
        return now;
    if (now.time_since_epoch() > MonotonicClock::duration::max() - delay)
        return std::nullopt;
    return now + delay;
}

// A case that was handed over and whose result has not been received yet.
struct RunningCase {
    std::size_t case_id;
    const PlannedCase* planned;
    HandedOverCase handed_over;
};

const Exclusivity& exclusivity_of(const PlannedCase& planned) {
    return planned.test_case->descriptor.exclusivity;
}

bool runs_alone(const PlannedCase& planned) {
    return exclusivity_of(planned).kind == Exclusivity::Kind::Run;
}

// Whether every case is one that runs alone: such a run is a serial one.
bool all_run_alone(const std::vector<PlannedCase>& cases) {
    return std::all_of(cases.begin(), cases.end(), runs_alone);
}

// The cases not started yet, in plan order, and which of them may start
// beside the running ones. A case that runs alone starts only once nothing
// runs, and nothing planned after it starts before it has ended; a case
// that names a resource waits while another case that names it runs, and
// the cases after it may start in the meantime.
class StartQueue {
  public:
    explicit StartQueue(const std::vector<PlannedCase>& cases) : cases_(cases) {
        waiting_.reserve(cases.size());
        for (std::size_t i = 0; i < cases.size(); ++i)
            waiting_.push_back(i);
    }

    bool empty() const { return waiting_.empty(); }

    // The next case that may start now, taken from the queue; none when no
    // waiting case may start beside `running`.
    const PlannedCase* take_startable(const std::vector<const PlannedCase*>& running) {
        const bool alone_running = std::any_of(running.begin(), running.end(),
                                               [](const PlannedCase* r) { return runs_alone(*r); });
        if (alone_running)
            return nullptr;
        for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
            const PlannedCase& candidate = cases_[*it];
            if (runs_alone(candidate)) {
                if (!running.empty())
                    return nullptr;
                return take(it);
            }
            if (!resource_busy(candidate, running))
                return take(it);
        }
        return nullptr;
    }

  private:
    static bool resource_busy(const PlannedCase& candidate,
                              const std::vector<const PlannedCase*>& running) {
        const Exclusivity& wanted = exclusivity_of(candidate);
        if (wanted.kind != Exclusivity::Kind::Resource)
            return false;
        return std::any_of(running.begin(), running.end(), [&](const PlannedCase* r) {
            const Exclusivity& held = exclusivity_of(*r);
            return held.kind == Exclusivity::Kind::Resource && held.resource == wanted.resource;
        });
    }

    const PlannedCase* take(std::vector<std::size_t>::iterator it) {
        const PlannedCase* taken = &cases_[*it];
        waiting_.erase(it);
        return taken;
    }

    const std::vector<PlannedCase>& cases_;
    std::vector<std::size_t> waiting_;
};

struct OverdueEntry {
    std::size_t case_id;
    std::optional<MonotonicTime> deadline;  // none: never
};

class Scheduler {
  public:
    Scheduler(const RunOptions& options, const RunEventHandler& handle,
              const SchedulerSettings& settings)
        : options_(options), handle_(handle), settings_(settings) {
        auto [sender, receiver] = make_result_channel();
        sender_.emplace(std::move(sender));
        receiver_.emplace(std::move(receiver));
    }

    // The plain phase, then (unless a fail-fast stop ended it) benchmarks.
    RunResult<> run(RunPlan plan) {
        bool stopped = false;
        if (runs_concurrently(settings_.thread_count) && !all_run_alone(plan.plain_cases)) {
            HARNESS_TRY(run_in_parallel(plan.plain_cases, settings_.thread_count, stopped));
        } else {
            HARNESS_TRY(run_serially(plan.plain_cases, stopped));
        }
        if (options_.run_benchmarks && !stopped)
            HARNESS_TRY(run_benchmarks(plan));
        return {};
    }

  private:
    // Announces a case and hands it to a worker (or runs it here).
    RunResult<HandedOverCase> start(const PlannedCase& planned, bool force_ignore) {
        TestCaseDescriptor announced = planned.descriptor();
        HARNESS_TRY(handle_(CaseStarting{announced}));
        auto handed_over = run_case(options_, force_ignore, planned, std::move(announced), *sender_,
                                    settings_.worker);
        if (!handed_over)
            return std::move(handed_over).error();
        return std::move(handed_over).value();
    }

    // Delivers CaseFinished for a received result; `stopped` tells whether
    // a fail-fast stop follows.
    // The result is moved once, into the event, and completed there.
    IoResult<> finish(HandedOverCase* handed_over, CompletedCase&& received, bool& stopped) {
        RunEvent event{std::in_place_type<CaseFinished>};
        CompletedCase& completed = std::get<CaseFinished>(event).completed;
        completed = std::move(received);
        if (handed_over)
            handed_over->complete(completed);
        stopped = stops_run(options_, completed);
        return handle_(std::move(event));
    }

    RunResult<> run_serially(const std::vector<PlannedCase>& cases, bool& stopped) {
        for (const PlannedCase& planned : cases) {
            auto handed_over = start(planned, !options_.run_tests);
            if (!handed_over)
                return std::move(handed_over).error();
            // The worker is joined before its result is taken: it has sent
            // the result already or is about to, and waiting once for its
            // end spares a second wake-up for the result alone.
            handed_over.value().join();
            HARNESS_TRY(finish(&handed_over.value(), receiver_->receive(), stopped));
            if (stopped)
                return {};
        }
        return {};
    }

    RunResult<> run_in_parallel(const std::vector<PlannedCase>& cases, std::size_t threads,
                                bool& stopped) {
        // Never sized by the requested count, which may be anything up to
        // the largest integer: no more cases than planned can run at once.
        std::vector<RunningCase> running;
        running.reserve(std::min(threads, cases.size()));
        std::deque<OverdueEntry> overdue;
        StartQueue queue{cases};
        std::vector<const PlannedCase*> in_flight;
        std::size_t pending = 0;

        while (pending > 0 || !queue.empty()) {
            while (pending < threads) {
                in_flight.clear();
                for (const RunningCase& r : running)
                    in_flight.push_back(r.planned);
                const PlannedCase* next = queue.take_startable(in_flight);
                if (next == nullptr)
                    break;
                const PlannedCase& planned = *next;
                const std::optional<MonotonicTime> deadline =
                    deadline_after(monotonic_now(), settings_.warning_time);
                auto handed_over = start(planned, !options_.run_tests);
                if (!handed_over)
                    return std::move(handed_over).error();
                running.push_back({planned.case_id, &planned, std::move(handed_over).value()});
                overdue.push_back({planned.case_id, deadline});
                ++pending;
            }

            std::optional<CompletedCase> received;
            while (!received) {
                if (overdue.empty() || !overdue.front().deadline) {
                    received = receiver_->receive();
                } else {
                    received = receiver_->receive_until(*overdue.front().deadline);
                }
                HARNESS_TRY(warn_overdue(overdue, running));
            }

            const auto entry =
                std::find_if(running.begin(), running.end(),
                             [&](const RunningCase& r) { return r.case_id == received->case_id; });
            if (entry == running.end()) {
                HARNESS_TRY(finish(nullptr, std::move(*received), stopped));
            } else {
                HandedOverCase handed_over = std::move(entry->handed_over);
                running.erase(entry);
                HARNESS_TRY(finish(&handed_over, std::move(*received), stopped));
            }
            --pending;
            if (stopped)
                return {};
        }
        return {};
    }

    // Drops every entry whose deadline has passed, warning about those whose
    // case is still running.
    IoResult<> warn_overdue(std::deque<OverdueEntry>& overdue,
                            const std::vector<RunningCase>& running) {
        if (overdue.empty())
            return {};
        const MonotonicTime now = monotonic_now();
        while (!overdue.empty() && overdue.front().deadline && *overdue.front().deadline <= now) {
            const std::size_t case_id = overdue.front().case_id;
            overdue.pop_front();
            const auto still_running =
                std::find_if(running.begin(), running.end(),
                             [&](const RunningCase& r) { return r.case_id == case_id; });
            if (still_running != running.end())
                HARNESS_TRY(handle_(CaseOverdue{still_running->handed_over.descriptor()}));
        }
        return {};
    }

    RunResult<> run_benchmarks(const RunPlan& plan) {
        for (const PlannedCase& planned : plan.benchmark_cases) {
            auto handed_over = start(planned, false);
            if (!handed_over)
                return std::move(handed_over).error();
            bool ignored_stop = false;
            HARNESS_TRY(finish(&handed_over.value(), receiver_->receive(), ignored_stop));
        }
        return {};
    }

    const RunOptions& options_;
    const RunEventHandler& handle_;
    const SchedulerSettings& settings_;
    std::optional<ResultSender> sender_;
    std::optional<ResultReceiver> receiver_;
};

}  // namespace

RunResult<> schedule_cases(RunPlan plan, const RunOptions& options, const RunEventHandler& handle,
                           const SchedulerSettings& settings) {
    // The standard streams must write through the capture routing before
    // the first case thread exists.
    install_stream_routing();
    Scheduler scheduler{options, handle, settings};
    return scheduler.run(std::move(plan));
}

}  // namespace harness
