/*
 * Drives schedule_cases with small hand-made plans and checks the order of its events, the outcome
 * and captured output of the cases, and the thread each body runs on. The helpers build cases and
 * a RunPlan that points at them, and EventLog supplies the handler that turns the events into text
 * lines and stores finished cases by name. Where overlap matters, latches and condition variables
 * force it, so a scheduler that does not run the cases together blocks the test. Cases, log and
 * captured locals must stay alive until the run, and any worker left behind by it, is done with
 * them.
 */
#include "harness/execution/scheduler.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <iostream>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "harness/check.hpp"
#include "harness/execution/benchmark.hpp"
#include "harness/failure.hpp"
#include "harness/output.hpp"
#include "harness/platform/capture/capture.hpp"
#include "harness/platform/thread_name.hpp"
#include "platform/fd_redirect.hpp"

namespace harness {
namespace {

using namespace std::chrono_literals;

// These words end the "finish ..." lines that the tests compare as text, so changing one breaks
// the expected lists below.
const char* kind_word(CaseOutcome::Kind kind) {
    switch (kind) {
        case CaseOutcome::Kind::Passed:
            return "passed";
        case CaseOutcome::Kind::Failed:
            return "failed";
        case CaseOutcome::Kind::FailedWithMessage:
            return "failed_with_message";
        case CaseOutcome::Kind::Ignored:
            return "ignored";
        case CaseOutcome::Kind::Benchmarked:
            return "benchmarked";
        case CaseOutcome::Kind::TimeLimitExceeded:
            return "time_limit_exceeded";
    }
    // Reached only by a value outside the listed enumerators. With no default label in the switch,
    // a compiler can still warn when a new Kind is added without a word.
    return "?";
}

// Records the events of one run as short lines ("start a", "overdue a",
// "finish a passed") and keeps every CompletedCase by name.
struct EventLog {
    std::vector<std::string> lines;
    // Lookups with finished["x"] insert a default CompletedCase when the name is missing, so a
    // size check that is meant to count reported cases has to come before such a lookup. Two cases
    // with one name would share an entry, the later result replacing the earlier.
    std::map<std::string, CompletedCase> finished;
    // Called for every event before it is recorded; may return an error.
    std::function<IoResult<>(const RunEvent&)> before = [](const RunEvent&) {
        return IoResult<>{};
    };

    // The returned handler holds a pointer to this log, so the log must outlive the run and must
    // not be moved while the handler is in use. The hook is looked up at each event, which lets a
    // test set it at any time before the run.
    RunEventHandler handler() {
        return [this](RunEvent event) -> IoResult<> {
            // An error from the hook leaves the handler here, so the refused event adds no line.
            // HandlerErrorEndsTheRunAtOnce relies on this: it counts two starts but finds one in
            // the log.
            HARNESS_TRY(before(event));
            if (const auto* starting = std::get_if<CaseStarting>(&event)) {
                lines.push_back("start " + starting->descriptor.name);
            } else if (const auto* overdue = std::get_if<CaseOverdue>(&event)) {
                lines.push_back("overdue " + overdue->descriptor.name);
            } else if (auto* done = std::get_if<CaseFinished>(&event)) {
                // This refers into the event itself, so the text line is built before the result
                // is moved out. The map copies the key when it makes the entry, which also happens
                // before the assignment empties the source.
                const std::string& name = done->completed.descriptor.name;
                lines.push_back("finish " + name + " " + kind_word(done->completed.outcome.kind));
                finished[name] = std::move(done->completed);
            }
            return {};
        };
    }
};

// The kind is Unit, so a unit_limit set in the timing options applies to these cases. Tests that
// want another limit change the kind afterwards.
TestCase plain_case(std::string name, CaseBody body) {
    TestCase test_case;
    test_case.descriptor.name = std::move(name);
    test_case.descriptor.kind = CaseKind::Unit;
    test_case.body = std::move(body);
    return test_case;
}

// Whether the case is measured depends on the list it is given to in plan_of, not on this helper.
// In the plain list its body runs once as a test.
TestCase bench_case(std::string name, BenchmarkBody body) {
    TestCase test_case;
    test_case.descriptor.name = std::move(name);
    test_case.descriptor.pad_right = true;
    test_case.body = std::move(body);
    return test_case;
}

// A plan over cases the caller keeps, as the registry keeps its own: a
// braced list lives to the end of the call it is written in.
RunPlan plan_of(const std::vector<TestCase>& plain, const std::vector<TestCase>& benchmarks = {}) {
    RunPlan plan;
    // Ids run on from the plain list into the benchmark list: two plain cases and one benchmark
    // get 0, 1 and 2. Tests compare case_id with these positions.
    std::size_t id = 0;
    // The loop variable has to be a reference, because the plan stores its address. A copy would
    // leave each entry pointing at an object that ends with its iteration. The ignore flag is
    // copied now, so changing the descriptor later does not reach the plan.
    for (const TestCase& c : plain)
        plan.plain_cases.push_back({id++, &c, c.descriptor.ignore, false});
    for (const TestCase& c : benchmarks)
        plan.benchmark_cases.push_back({id++, &c, c.descriptor.ignore, true});
    return plan;
}

CaseResult pass() {
    return CaseResult::success();
}

// Settings other than the thread count keep their defaults; tests that need a short warning time
// or a replaced spawn function set them on the returned value.
SchedulerSettings threads(std::size_t count) {
    SchedulerSettings settings;
    settings.thread_count = count;
    return settings;
}

// Cases whose results nobody waits for (fail-fast, handler errors) tell
// through this when their worker thread has completely finished.
struct Finished {
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
    void add() {
        {
            // The count changes under the mutex so that a waiter cannot check the predicate, miss
            // the change and then sleep through the notification.
            const std::lock_guard lock(mutex);
            ++count;
        }
        // The notification comes after the lock is released, when a waiter may already have
        // returned and dropped its pointer. The exit steps hold a shared_ptr to this object, which
        // keeps the condition variable alive through this call.
        changed.notify_all();
    }
    // Returns at once when enough calls to add came first, since the predicate looks at the count
    // and not at the wake-up. There is no time limit, so a worker that does not end blocks the
    // test here.
    void wait_for(int n) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return count >= n; });
    }
};

TEST(Scheduler, OneThreadAlternatesStartAndFinishInPlanOrder) {
    EventLog log;
    std::vector<std::string> names_seen;
    std::mutex names_mutex;
    // The names are collected under a mutex because the bodies run on worker threads. Case "b"
    // uses a body that records nothing, which is why only "a" and "c" are expected.
    auto record_name = [&] {
        const std::lock_guard lock(names_mutex);
        names_seen.push_back(current_thread_name());
        return CaseResult::success();
    };
    RunOptions options;
    ASSERT_TRUE(schedule_cases(plan_of({plain_case("a", record_name),
                                        plain_case("b", [] { return CaseResult::failure("no"); }),
                                        plain_case("c", record_name)}),
                               options, log.handler(), threads(1)));
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"start a", "finish a passed", "start b", "finish b failed",
                                        "start c", "finish c passed"}));
    // Each body ran on a worker thread of its own, named after the case.
    EXPECT_EQ(names_seen, (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(log.finished["a"].captured_output, "");
    // No timing option was set for this run, so a finished case carries no execution time.
    EXPECT_FALSE(log.finished["a"].exec_time.has_value());
    EXPECT_EQ(log.finished["b"].case_id, 1u);
}

TEST(Scheduler, TwoThreadsStartBothCasesBeforeEitherFinishes) {
    EventLog log;
    // Each body waits for the other one. If "b" were started only after "a" had finished, "a"
    // would wait for ever, so the test can complete only when both bodies are running together.
    std::latch both_running{2};
    auto meet = [&] {
        both_running.arrive_and_wait();
        return CaseResult::success();
    };
    RunOptions options;
    ASSERT_TRUE(schedule_cases(plan_of({plain_case("a", meet), plain_case("b", meet)}), options,
                               log.handler(), threads(2)));
    ASSERT_EQ(log.lines.size(), 4u);
    // The two start lines have a fixed order, that of the plan. The finish lines may come in
    // either order once the latch opens, so only their number is checked.
    EXPECT_EQ(log.lines[0], "start a");
    EXPECT_EQ(log.lines[1], "start b");
    EXPECT_EQ(log.finished.size(), 2u);
}

TEST(Scheduler, NeverMoreCasesInFlightThanThreads) {
    EventLog log;
    std::atomic<int> in_flight{0};
    std::atomic<int> most{0};
    auto body = [&] {
        // Counts the bodies that are really running, from inside the workers, while most_pending
        // below counts starts without a finish as the handler sees them. The two views are checked
        // separately against the limit.
        const int now = ++in_flight;
        int seen = most.load();
        // Raises the maximum without a lock. With now at 3 and most at 2 the exchange stores 3; if
        // another thread stored 3 first, the failed exchange reloads seen as 3 and the loop ends.
        // A spurious failure of the weak form simply tries again.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        // Gives other workers a chance to enter their bodies while this one is still counted,
        // which makes an overlap beyond the limit more likely to show.
        std::this_thread::yield();
        --in_flight;
        return CaseResult::success();
    };
    std::vector<TestCase> cases;
    for (int i = 0; i < 40; ++i)
        cases.push_back(plain_case("case" + std::to_string(i), body));
    int started_not_finished = 0;
    int most_pending = 0;
    log.before = [&](const RunEvent& event) {
        if (std::holds_alternative<CaseStarting>(event))
            ++started_not_finished;
        if (std::holds_alternative<CaseFinished>(event))
            --started_not_finished;
        // The maximum is taken after both adjustments, so a finish followed by a start counts as a
        // replaced case: going from 3 to 2 and back to 3 leaves the maximum at 3.
        most_pending = std::max(most_pending, started_not_finished);
        return IoResult<>{};
    };
    RunOptions options;
    // plan_of takes a const reference, so std::move transfers nothing here: the vector keeps its
    // elements and the plan's pointers into it stay valid for the run.
    ASSERT_TRUE(schedule_cases(plan_of(std::move(cases)), options, log.handler(), threads(3)));
    EXPECT_EQ(log.finished.size(), 40u);
    EXPECT_LE(most_pending, 3);
    EXPECT_LE(most.load(), 3);
}

// A case that runs past the warning time gets exactly one CaseOverdue, after
// its start and before its finish. The slow body waits until the driver has
// delivered that warning, so nothing depends on the machine's speed.
TEST(Scheduler, ParallelRunWarnsOnceAboutAnOverdueCase) {
    EventLog log;
    std::mutex mutex;
    std::condition_variable warned_cv;
    bool warned = false;
    log.before = [&](const RunEvent& event) {
        // The name is checked because "quick" may also be overdue on a busy machine, and its
        // warning must not release the slow body.
        if (const auto* e = std::get_if<CaseOverdue>(&event); e && e->descriptor.name == "slow") {
            {
                // The flag is set under the same mutex that the slow body waits with. The body
                // gives up the lock while it waits, so the handler does not block on it.
                const std::lock_guard lock(mutex);
                warned = true;
            }
            warned_cv.notify_all();
        }
        return IoResult<>{};
    };
    auto slow = [&] {
        std::unique_lock lock(mutex);
        // Bounded only so that a broken scheduler fails instead of hanging.
        warned_cv.wait_for(lock, 60s, [&] { return warned; });
        return CaseResult::success();
    };
    RunOptions options;
    SchedulerSettings settings = threads(2);
    settings.warning_time = 5ms;
    ASSERT_TRUE(schedule_cases(plan_of({plain_case("slow", slow), plain_case("quick", pass)}),
                               options, log.handler(), settings));
    // A line that is absent gets the index lines.size(), which is not less than that of any other
    // line, so a missing start or warning fails the order checks below.
    const auto at = [&](const std::string& line) {
        return std::find(log.lines.begin(), log.lines.end(), line) - log.lines.begin();
    };
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "overdue slow"), 1);
    EXPECT_LT(at("start slow"), at("overdue slow"));
    EXPECT_LT(at("overdue slow"), at("finish slow passed"));
    // The quick case may or may not reach 5 ms, depending on the machine, so one warning is
    // accepted for it but not two.
    EXPECT_LE(std::count(log.lines.begin(), log.lines.end(), "overdue quick"), 1);
}

TEST(Scheduler, OneThreadNeverWarns) {
    EventLog log;
    RunOptions options;
    SchedulerSettings settings = threads(1);
    // With a limit of 1 ns and bodies that sleep for 20 ms, each case is far past the warning
    // time. The exact list of lines therefore shows that a run on one thread sends no warning, not
    // that the cases were too quick for one.
    settings.warning_time = 1ns;
    auto slow = [] {
        std::this_thread::sleep_for(20ms);
        return CaseResult::success();
    };
    ASSERT_TRUE(schedule_cases(plan_of({plain_case("a", slow), plain_case("b", slow)}), options,
                               log.handler(), settings));
    EXPECT_EQ(log.lines, (std::vector<std::string>{"start a", "finish a passed", "start b",
                                                   "finish b passed"}));
}

// Without a resource name the case excludes the whole run; with one it excludes only cases that
// name the same resource. The test for an empty name is evaluated before the name is moved into
// the chosen value.
TestCase exclusive_case(std::string name, CaseBody body, std::string resource = {}) {
    TestCase test_case = plain_case(std::move(name), std::move(body));
    test_case.descriptor.exclusivity =
        resource.empty() ? Exclusivity{Exclusivity::Kind::Run, {}}
                         : Exclusivity{Exclusivity::Kind::Resource, std::move(resource)};
    return test_case;
}

// Gives lines.size() when the line is missing, so callers that compare two positions first check
// the number of lines.
std::ptrdiff_t position(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) - lines.begin();
}

// The case that runs alone waits for the one before it to finish and holds
// back the ones after it; those then start together.
TEST(Scheduler, ACaseThatRunsAloneHasNothingBesideIt) {
    EventLog log;
    // Cases "c" and "d" wait for each other, so the run ends only if they overlap once "b" is out
    // of the way.
    std::latch last_two{2};
    auto meet = [&] {
        last_two.arrive_and_wait();
        return CaseResult::success();
    };
    RunOptions options;
    const std::vector<TestCase> cases = {plain_case("a", pass), exclusive_case("b", pass),
                                         plain_case("c", meet), plain_case("d", meet)};
    ASSERT_TRUE(schedule_cases(plan_of(cases), options, log.handler(), threads(4)));
    // Four cases give four starts and four finishes. The first six lines have one possible order;
    // the last two are the finishes of "c" and "d", which may come either way round and are left
    // out of the comparison.
    ASSERT_EQ(log.lines.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(log.lines.begin(), log.lines.begin() + 6),
              (std::vector<std::string>{"start a", "finish a passed", "start b", "finish b passed",
                                        "start c", "start d"}));
}

// Cases naming one resource take turns; the others, and a case naming
// another resource, run beside them. The first case holds its resource until
// every case that may run beside it has started.
TEST(Scheduler, CasesNamingOneResourceNeverOverlapButOthersRunBeside) {
    EventLog log;
    // The three parties are "port1", "plain" and "disk". Since "port1" cannot return before the
    // other two run, "port" is still held while they start, and the start of "port2" has to be put
    // off.
    std::latch beside{3};
    auto hold = [&] {
        beside.arrive_and_wait();
        return CaseResult::success();
    };
    RunOptions options;
    const std::vector<TestCase> cases = {
        exclusive_case("port1", hold, "port"), exclusive_case("port2", pass, "port"),
        plain_case("plain", hold), exclusive_case("disk", hold, "disk"),
        exclusive_case("port3", pass, "port")};
    ASSERT_TRUE(schedule_cases(plan_of(cases), options, log.handler(), threads(8)));
    ASSERT_EQ(log.lines.size(), 10u);
    // "port2" stands second in the plan but is passed over while "port1" holds the resource; the
    // later "plain" and "disk" start ahead of it. A scheduler that waited at the first blocked
    // case would not open the latch.
    EXPECT_EQ(std::vector<std::string>(log.lines.begin(), log.lines.begin() + 3),
              (std::vector<std::string>{"start port1", "start plain", "start disk"}));
    // Both checks together give the turn order for the resource: port1, port2, port3, as in the
    // plan. "finish port2 passed" need not come before the finishes of the other cases.
    EXPECT_LT(position(log.lines, "finish port1 passed"), position(log.lines, "start port2"));
    EXPECT_LT(position(log.lines, "finish port2 passed"), position(log.lines, "start port3"));
    // Each result carries its case; the plan's ids are unchanged.
    EXPECT_EQ(log.finished["port2"].case_id, 1u);
    EXPECT_EQ(log.finished["port3"].case_id, 4u);
}

// A run whose every case runs alone is a serial run: one case at a time in
// plan order, and no warnings about long-running cases.
TEST(Scheduler, AllCasesRunningAloneBehaveAsOneThread) {
    EventLog log;
    RunOptions options;
    // Four threads are offered and the warning time is 1 ns, so both the strict alternation and
    // the missing "overdue" lines come from the exclusivity of the cases and not from the
    // settings.
    SchedulerSettings settings = threads(4);
    settings.warning_time = 1ns;
    auto slow = [] {
        std::this_thread::sleep_for(5ms);
        return CaseResult::success();
    };
    const std::vector<TestCase> cases = {exclusive_case("a", slow), exclusive_case("b", slow),
                                         exclusive_case("c", slow)};
    ASSERT_TRUE(schedule_cases(plan_of(cases), options, log.handler(), settings));
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"start a", "finish a passed", "start b", "finish b passed",
                                        "start c", "finish c passed"}));
}

// After the first failure no case starts and nothing more is reported; a
// case still running goes on and hands its result to a channel nobody reads.
TEST(Scheduler, FailFastStopsAfterTheFirstFailureInAParallelRun) {
    EventLog log;
    // The body captures shared pointers by value because its worker goes on after schedule_cases
    // has returned. The latch and the counter then last as long as whichever side uses them
    // longest.
    auto finished = std::make_shared<Finished>();
    auto released = std::make_shared<std::latch>(1);
    auto blocked = [finished, released] {
        // Registered before the body blocks, so that the step is in place whenever the latch
        // opens. It reports the end of the worker, which is later than the return of the body.
        at_worker_exit([finished] { finished->add(); });
        released->wait();
        std::cout << "late output of an abandoned case\n";
        return CaseResult::success();
    };
    RunOptions options;
    options.fail_fast = true;
    options.run_benchmarks = true;
    bool bench_ran = false;
    // The registry outlives the run and the worker it leaves behind.
    const std::vector<TestCase> plain{plain_case("fails", [] { return CaseResult::failure("x"); }),
                                      plain_case("blocked", blocked), plain_case("never", pass)};
    const std::vector<TestCase> benchmarks{bench_case("bench", [&](Bencher&) {
        bench_ran = true;
        return CaseResult::success();
    })};
    ASSERT_TRUE(schedule_cases(plan_of(plain, benchmarks), options, log.handler(), threads(2)));
    // "blocked" is started before the failure of "fails" is reported, because there is a thread
    // for each of them. It has no finish line, as it is still waiting on the latch when the run
    // ends, and "never" has no line at all.
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"start fails", "start blocked", "finish fails failed"}));
    EXPECT_FALSE(bench_ran);
    // The order matters: the event log is checked while the worker is still held, then the worker
    // is released, and the wait keeps the plain vector alive until the worker is through with its
    // case. Without the release the wait would not end.
    released->count_down();
    finished->wait_for(1);
}

TEST(Scheduler, FailFastInASerialRunSkipsTheRestAndTheBenchmarks) {
    // Each round makes the first case fail in a different way, to show that fail_fast treats the
    // three kinds alike. The expected line is built with kind_word from the kind under test.
    for (const CaseOutcome::Kind failing :
         {CaseOutcome::Kind::Failed, CaseOutcome::Kind::FailedWithMessage,
          CaseOutcome::Kind::TimeLimitExceeded}) {
        EventLog log;
        RunOptions options;
        options.fail_fast = true;
        options.run_benchmarks = true;
        TestCase first = plain_case("first", pass);
        if (failing == CaseOutcome::Kind::Failed) {
            first.body = CaseBody{[] { return CaseResult::failure("x"); }};
        } else if (failing == CaseOutcome::Kind::FailedWithMessage) {
            // The body still passes. Expecting a failure that does not come is what turns the
            // result into FailedWithMessage.
            first.descriptor.panic_expectation = PanicExpectation::yes();
        } else {
            TimingOptions timing;
            timing.ensure_time = true;
            // The body passes here too, but a limit of zero is reached by any execution, and the
            // case is of kind Unit, so this limit is the one that applies.
            timing.unit_limit = {0ms, 0ms};
            options.timing = timing;
        }
        ASSERT_TRUE(schedule_cases(
            plan_of({std::move(first), plain_case("second", pass)},
                    {bench_case("bench", [](Bencher&) { return CaseResult::success(); })}),
            options, log.handler(), threads(1)));
        EXPECT_EQ(log.lines, (std::vector<std::string>{"start first", std::string{"finish first "} +
                                                                          kind_word(failing)}));
    }
}

TEST(Scheduler, BenchWithoutTestReportsEveryPlainCaseIgnoredWithoutAThread) {
    EventLog log;
    int spawned = 0;
    bool body_ran = false;
    SchedulerSettings settings = threads(2);
    // The hook counts and then starts a real worker, so an unexpected spawn would show up as a
    // wrong count and not as a run that breaks off.
    settings.worker.spawn = [&](std::shared_ptr<WorkerStart> start, std::string_view name,
                                std::size_t size, WorkerThread::Main& main) {
        ++spawned;
        return WorkerThread::spawn_in(std::move(start), name, size, main);
    };
    RunOptions options;
    options.run_tests = false;
    // Timing is switched on so that the missing execution times checked below follow from the
    // bodies not running, and not from times being off.
    options.timing = TimingOptions{};
    auto body = [&] {
        body_ran = true;
        std::cout << "should not appear\n";
        return CaseResult::success();
    };
    ASSERT_TRUE(schedule_cases(plan_of({plain_case("a", body), plain_case("b", body)}), options,
                               log.handler(), settings));
    EXPECT_EQ(spawned, 0);
    EXPECT_FALSE(body_ran);
    for (const auto& [name, completed] : log.finished) {
        EXPECT_EQ(completed.outcome, CaseOutcome::ignored()) << name;
        EXPECT_EQ(completed.captured_output, "") << name;
        EXPECT_FALSE(completed.exec_time.has_value()) << name;
    }
    // The loop above checks only what was recorded and would pass on an empty map, so the number
    // of cases is checked as well.
    EXPECT_EQ(log.finished.size(), 2u);
}

TEST(Scheduler, IgnoredCaseIsSettledAtOnceWithoutCallingTheBody) {
    EventLog log;
    bool body_ran = false;
    TestCase ignored = plain_case("ignored", [&] {
        body_ran = true;
        return CaseResult::success();
    });
    // Has to be set before plan_of is called, since the plan takes its own copy of the flag.
    ignored.descriptor.ignore = true;
    RunOptions options;
    ASSERT_TRUE(schedule_cases(plan_of({std::move(ignored)}), options, log.handler(), threads(1)));
    EXPECT_EQ(log.lines, (std::vector<std::string>{"start ignored", "finish ignored ignored"}));
    EXPECT_FALSE(body_ran);
}

// A temporary refusal runs the case on the driver's thread instead.
TEST(Scheduler, TemporaryRefusalRunsTheCaseInLine) {
    // Both ways of running are covered, one thread and several, because each must fall back when
    // no worker can be created.
    for (const std::size_t thread_count : {1u, 2u}) {
        EventLog log;
        SchedulerSettings settings = threads(thread_count);
        settings.worker.spawn = [](std::shared_ptr<WorkerStart>, std::string_view, std::size_t,
                                   WorkerThread::Main&) -> SpawnResult {
            return SpawnError{EAGAIN};
        };
        const std::thread::id driver = std::this_thread::get_id();
        // The bodies append without a lock. That is enough as long as they run one after the other
        // on the driver's thread, which is what the comparison of two true entries checks.
        std::vector<bool> on_driver;
        auto body = [&] {
            on_driver.push_back(std::this_thread::get_id() == driver);
            std::cout << "in line\n";
            return CaseResult::success();
        };
        RunOptions options;
        ASSERT_TRUE(schedule_cases(plan_of({plain_case("a", body), plain_case("b", body)}), options,
                                   log.handler(), settings));
        EXPECT_EQ(on_driver, (std::vector<bool>{true, true}));
        EXPECT_EQ(log.finished["a"].outcome, CaseOutcome::passed());
        // Output is captured for a case run in line just as on a worker: the text arrives with the
        // result of the case that printed it.
        EXPECT_EQ(log.finished["b"].captured_output, "in line\n");
        EXPECT_EQ(take_capture_target(), nullptr);  // the driver's target is restored
    }
}

TEST(Scheduler, OtherRefusalsStopTheRunWithAHarnessFailure) {
    for (const std::size_t thread_count : {1u, 2u}) {
        EventLog log;
        SchedulerSettings settings = threads(thread_count);
        settings.worker.spawn = [](std::shared_ptr<WorkerStart>, std::string_view, std::size_t,
                                   WorkerThread::Main&) -> SpawnResult {
            // Unlike EAGAIN, which leads to running in line, this error ends the run. The expected
            // message closes with the system's text for EINVAL, "Invalid argument".
            return SpawnError{EINVAL};
        };
        RunOptions options;
        const RunResult<> result =
            schedule_cases(plan_of({plain_case("a", pass)}), options, log.handler(), settings);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(),
                  RunError{HarnessFailure{"failed to spawn thread to run test: Invalid argument"}});
        // The case is neither run in line nor reported as failed: the refusal is an error of the
        // run, so no finished case reaches the handler.
        EXPECT_TRUE(log.finished.empty());
    }
}

// The real thing: an unprivileged child process at its process limit cannot
// create threads, so every case runs in line on the driver's thread.
TEST(Scheduler, ProcessLimitRunsCasesInLine) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to switch to an unprivileged user";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child drops its privileges and its process limit for good, so this is done in a process
    // of its own. It reports through exit codes, since assertions recorded in the child would not
    // reach the parent, and leaves by _exit to skip the exit handlers and buffered output
    // inherited from the test program.
    if (child == 0) {
        const rlimit limit{1, 1};
        // The group is changed first, because the process may no longer change it once it has
        // given up root. The limit must also meet an ordinary user, as Linux does not enforce it
        // for root.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(10);
        // The child itself already counts as one process of its user, so with a limit of 1 any
        // further thread is refused with EAGAIN.
        if (::setrlimit(RLIMIT_NPROC, &limit) != 0)
            ::_exit(11);
        EventLog log;
        const std::thread::id driver = std::this_thread::get_id();
        auto body = [driver] {
            std::cout << "ran\n";
            // Compares thread ids inside the body, so a case that did get a worker fails and shows
            // up as exit code 13.
            return std::this_thread::get_id() == driver ? CaseResult::success()
                                                        : CaseResult::failure("on a thread");
        };
        RunOptions options;
        if (!schedule_cases(plan_of({plain_case("a", body), plain_case("b", body)}), options,
                            log.handler(), threads(2))) {
            ::_exit(12);
        }
        for (const char* name : {"a", "b"}) {
            if (log.finished[name].outcome != CaseOutcome::passed())
                ::_exit(13);
            if (log.finished[name].captured_output != "ran\n")
                ::_exit(14);
        }
        ::_exit(log.lines.size() == 4 ? 0 : 15);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit code has a meaning only if the child ended normally. A child killed by a signal
    // stops here, and otherwise a code from 10 to 15 tells which step failed.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Two cases print at the same time, each also from a thread it starts: each
// captured output holds exactly that case's text.
TEST(Scheduler, CapturedOutputOfConcurrentCasesNeverMixes) {
    const CaptureHooks hooks = CaptureHooks::install();
    EventLog log;
    // Holds each case until the other has started, so that their output is written at the same
    // time and a mix-up has a chance to appear.
    std::latch both_running{2};
    auto chatty = [&](std::string tag) {
        // The tag is copied, since chatty's parameter is gone by the time the body runs, while the
        // latch is shared by reference and outlives the run.
        return [&both_running, tag] {
            both_running.arrive_and_wait();
            for (int i = 0; i < 200; ++i) {
                (i % 2 == 0 ? std::cout : std::cerr) << tag << ' ' << i << '\n';
            }
            // Joined before the body returns, so the line from the started thread is written while
            // the case is still running and comes last in its text.
            std::thread{[tag] { std::cout << tag << " from a started thread\n"; }}.join();
            return CaseResult::success();
        };
    };
    RunOptions options;
    ASSERT_TRUE(
        schedule_cases(plan_of({plain_case("a", chatty("a")), plain_case("b", chatty("b"))}),
                       options, log.handler(), threads(2)));
    for (const std::string tag : {"a", "b"}) {
        // Even numbers went to std::cout and odd ones to std::cerr, yet one sequence is expected:
        // "a 0", "a 1", "a 2" and so on. Both streams must land in the same capture in the order
        // they were written.
        std::string expected;
        for (int i = 0; i < 200; ++i)
            expected += tag + ' ' + std::to_string(i) + '\n';
        expected += tag + " from a started thread\n";
        EXPECT_EQ(log.finished[tag].captured_output, expected);
    }
}

TEST(Scheduler, WithoutCaptureOutputGoesToTheProcessStreams) {
    EventLog log;
    RunOptions options;
    options.no_capture = true;
    testing::FdRedirect out{STDOUT_FILENO};
    // The result is stored and not asserted on the spot, so that the redirection is finished
    // before a failing ASSERT_TRUE could print its message or leave the test.
    const bool ok = schedule_cases(plan_of({plain_case("a",
                                                       [] {
                                                           std::cout << "straight out\n";
                                                           return CaseResult::success();
                                                       })}),
                                   options, log.handler(), threads(2))
                        .ok();
    EXPECT_EQ(out.finish(), "straight out\n");
    ASSERT_TRUE(ok);
    // The text went to the process stream, so it must not be delivered a second time with the
    // result.
    EXPECT_EQ(log.finished["a"].captured_output, "");
}

TEST(Scheduler, TimingGivesExecutionTimesAndEnforcesLimits) {
    EventLog log;
    RunOptions options;
    TimingOptions timing;
    timing.ensure_time = true;
    timing.unit_limit = {0ms, 0ms};  // any execution reaches it
    options.timing = timing;
    // Both cases have the same body and run under the same options. Only their kinds differ, so
    // the different outcomes below come from the limit chosen by kind.
    TestCase unit = plain_case("unit", pass);
    TestCase unknown = plain_case("unknown", pass);
    unknown.descriptor.kind = CaseKind::Unknown;  // limit 120 s
    ASSERT_TRUE(schedule_cases(plan_of({std::move(unit), std::move(unknown)}), options,
                               log.handler(), threads(2)));
    EXPECT_EQ(log.finished["unit"].outcome, CaseOutcome::time_limit_exceeded());
    EXPECT_EQ(log.finished["unknown"].outcome, CaseOutcome::passed());
    // The time is present for a case that broke its limit as well as for one that kept it.
    EXPECT_TRUE(log.finished["unit"].exec_time.has_value());
    EXPECT_TRUE(log.finished["unknown"].exec_time.has_value());
}

TEST(Scheduler, FatalFailureIsContainedAndReportedInTheCapturedOutput) {
    EventLog log;
    RunOptions options;
    TestCase expected =
        plain_case("expected", []() -> CaseResult { throw std::runtime_error{"big boom"}; });
    // The expected text is only part of the thrown one: "boom" is found in "big boom", so the case
    // passes.
    expected.descriptor.panic_expectation = PanicExpectation::yes_with_message("boom");
    ASSERT_TRUE(schedule_cases(plan_of({plain_case("throws_int", []() -> CaseResult { throw 42; }),
                                        plain_case("throws_text",
                                                   []() -> CaseResult {
                                                       std::cout << "before\n";
                                                       throw std::runtime_error{"boom"};
                                                   }),
                                        std::move(expected), plain_case("after", pass)}),
                               options, log.handler(), threads(2)));
    EXPECT_EQ(log.finished["throws_int"].outcome, CaseOutcome::failed());
    // An int carries no message, so the report names its type instead. The failure text is part of
    // the captured output, which is why it can be compared here without looking at the process
    // streams.
    EXPECT_EQ(log.finished["throws_int"].captured_output,
              "thread 'throws_int' failed: non-text payload of type `int`\n"
              "thrown: int, before any check\n");
    EXPECT_EQ(log.finished["throws_text"].outcome, CaseOutcome::failed());
    // The body's own output comes first and the failure report follows it, in one captured text.
    EXPECT_EQ(log.finished["throws_text"].captured_output,
              "before\nthread 'throws_text' failed: boom\n"
              "thrown: std::runtime_error, before any check\n");
    EXPECT_EQ(log.finished["expected"].outcome, CaseOutcome::passed());
    // This case comes after three that threw, and its pass shows that an exception in one body
    // does not end the run.
    EXPECT_EQ(log.finished["after"].outcome, CaseOutcome::passed());
}

// The worker thread's own ending fails (an exit step throws) after the case
// sent its result. A serial run joins the worker before it takes the result,
// a parallel one after: both see the ending.
TEST(Scheduler, WorkerFailingWhileEndingTurnsAPassIntoAFailure) {
    for (const std::size_t thread_count : {1u, 2u}) {
        EventLog log;
        // Builds a body that registers a throwing exit step and then returns the given result, so
        // the same late failure can follow either a pass or a failure.
        auto failing_exit = [](CaseResult result) {
            return [result] {
                at_worker_exit([] { throw std::runtime_error{"clean-up failed"}; });
                return result;
            };
        };
        RunOptions options;
        ASSERT_TRUE(
            schedule_cases(plan_of({plain_case("passes", failing_exit(CaseResult::success())),
                                    plain_case("fails", failing_exit(CaseResult::failure("x"))),
                                    plain_case("clean", pass)}),
                           options, log.handler(), threads(thread_count)));
        EXPECT_EQ(log.finished["passes"].outcome,
                  CaseOutcome::failed_with_message("panicked after reporting success"))
            << thread_count;
        // The case had already failed, so the late exception leaves its outcome as plain Failed.
        // Only a reported success is replaced by the message above.
        EXPECT_EQ(log.finished["fails"].outcome, CaseOutcome::failed()) << thread_count;
        // Registered no exit step of its own; a pass here shows that the failing endings stay with
        // the workers of the other cases.
        EXPECT_EQ(log.finished["clean"].outcome, CaseOutcome::passed()) << thread_count;
        EXPECT_EQ(log.finished["clean"].descriptor.name, "clean") << thread_count;
    }
}

// The exit steps of a case's worker run after the case sent its result,
// still on its behalf: a failed check there fails a case that passed or
// skipped itself, with the check's text after the body's output, as a
// failed check in the body does; steps that check nothing wrong change
// nothing.
TEST(Scheduler, ChecksInExitStepsCountForTheirCase) {
    for (const std::size_t thread_count : {1u, 2u}) {
        EventLog log;
        RunOptions options;
        ASSERT_TRUE(
            schedule_cases(plan_of({plain_case("passes",
                                               [] {
                                                   at_worker_exit([] {
                                                       eprint("closing\n");
                                                       HARNESS_CHECK_EQ(1, 2);
                                                   });
                                                   eprint("body\n");
                                                   return CaseResult::success();
                                               }),
                                    plain_case("skips",
                                               [] {
                                                   // The step is registered before the skip, because
                                                   // the skip ends the body and nothing after it would
                                                   // be reached.
                                                   at_worker_exit([] { HARNESS_CHECK(false); });
                                                   harness::skip("not here");
                                                   return CaseResult::success();
                                               }),
                                    plain_case("checks_pass",
                                               [] {
                                                   at_worker_exit([] { HARNESS_CHECK_EQ(2, 2); });
                                                   return CaseResult::success();
                                               }),
                                    plain_case("skips_cleanly",
                                               [] {
                                                   at_worker_exit([] { eprint("closing\n"); });
                                                   harness::skip("not here");
                                                   return CaseResult::success();
                                               })}),
                           options, log.handler(), threads(thread_count)));
        const CompletedCase& passes = log.finished["passes"];
        EXPECT_EQ(passes.outcome, CaseOutcome::failed()) << thread_count;
        // Searching backwards from position 0 can match only at the very start, so this asks
        // whether the text begins with the body's line followed by the exit step's line.
        EXPECT_EQ(passes.captured_output.rfind("body\nclosing\n", 0), 0u) << passes.captured_output;
        // The search starts at the colon, leaving out the source position printed in front of it,
        // so the test does not depend on where the check stands in the source.
        EXPECT_NE(passes.captured_output.find(
                      ": check failed: HARNESS_CHECK_EQ(1, 2)\n  left: 1\n right: 2\n"),
                  std::string::npos)
            << passes.captured_output;
        const CompletedCase& skips = log.finished["skips"];
        EXPECT_EQ(skips.outcome, CaseOutcome::failed()) << thread_count;
        // The failed check outweighs the skip completely: the descriptor is not marked as ignored
        // either, so the case is not reported as both failed and skipped.
        EXPECT_FALSE(skips.descriptor.ignore) << thread_count;
        EXPECT_NE(skips.captured_output.find("check failed: HARNESS_CHECK(false)"),
                  std::string::npos)
            << skips.captured_output;
        EXPECT_EQ(log.finished["checks_pass"].outcome, CaseOutcome::passed()) << thread_count;
        EXPECT_EQ(log.finished["checks_pass"].captured_output, "") << thread_count;
        const CompletedCase& skips_cleanly = log.finished["skips_cleanly"];
        EXPECT_EQ(skips_cleanly.outcome, CaseOutcome::ignored()) << thread_count;
        EXPECT_EQ(skips_cleanly.descriptor.ignore_message, "not here") << thread_count;
        // The exit step did print "closing", but the output of a skipped case is dropped,
        // including what its exit steps wrote.
        EXPECT_EQ(skips_cleanly.captured_output, "") << thread_count;
    }
}

// A measured benchmark that skips itself is reported as a plain case that
// does: ignored with its reason, without output; a failed check before the
// skip still fails it.
TEST(Scheduler, BenchmarkThatSkipsItselfIsIgnoredWithItsReason) {
    EventLog log;
    RunOptions options;
    options.run_tests = false;
    options.run_benchmarks = true;
    const std::vector<TestCase> benchmarks{
        bench_case("skips",
                   [](Bencher&) -> CaseResult {
                       // Printed before the skip to show that the text is dropped: captured_output
                       // is expected to be empty below.
                       eprint("looking for data\n");
                       harness::skip("no data set");
                   }),
        bench_case("checks_then_skips", [](Bencher&) -> CaseResult {
            HARNESS_CHECK_EQ(1, 2);
            harness::skip("no data set");
        })};
    ASSERT_TRUE(schedule_cases(plan_of({}, benchmarks), options, log.handler(), threads(1)));
    const CompletedCase& skips = log.finished["skips"];
    EXPECT_EQ(skips.outcome, CaseOutcome::ignored());
    EXPECT_TRUE(skips.descriptor.ignore);
    EXPECT_EQ(skips.descriptor.ignore_message, "no data set");
    EXPECT_EQ(skips.captured_output, "");
    EXPECT_EQ(log.finished["checks_then_skips"].outcome, CaseOutcome::failed());
}

// The worker reads the case where the driver put it and never copies it:
// the driver hands the whole descriptor back with the result, and a case
// skipped at run time comes back as declared ignored with that reason.
TEST(Scheduler, FinishedCasesCarryTheirWholeDescriptor) {
    for (const std::size_t thread_count : {1u, 2u}) {
        EventLog log;
        TestCase described = plain_case("described", pass);
        described.descriptor.source_path =
            "a/long/enough/path/to/leave/the/small/string/buffer.cpp";
        described.descriptor.start_line = 17;
        described.descriptor.panic_expectation = PanicExpectation::no();
        // The body has no return statement, since skip does not come back to it.
        TestCase skipped = plain_case("skipped", []() -> CaseResult { skip("not today"); });
        RunOptions options;
        options.timing = TimingOptions{};
        // The cases are copied into the list, so the local "described" stays untouched and can be
        // compared with the descriptor that comes back.
        ASSERT_TRUE(schedule_cases(plan_of({described, skipped}), options, log.handler(),
                                   threads(thread_count)));
        EXPECT_EQ(log.finished["described"].descriptor, described.descriptor) << thread_count;
        EXPECT_TRUE(log.finished["described"].exec_time.has_value()) << thread_count;
        const CompletedCase& skip_result = log.finished["skipped"];
        EXPECT_EQ(skip_result.outcome, CaseOutcome::ignored()) << thread_count;
        EXPECT_TRUE(skip_result.descriptor.ignore) << thread_count;
        EXPECT_EQ(skip_result.descriptor.ignore_message, std::optional<std::string>{"not today"})
            << thread_count;
        // Timing is on and the body did start, but a case that skipped itself carries no execution
        // time, while "described" in the same run has one.
        EXPECT_FALSE(skip_result.exec_time.has_value()) << thread_count;
    }
}

TEST(Scheduler, HandlerErrorEndsTheRunAtOnce) {
    for (const std::size_t thread_count : {1u, 2u}) {
        EventLog log;
        int starts = 0;
        log.before = [&](const RunEvent& event) -> IoResult<> {
            // The type is tested first, so only starts are counted. The error is returned for the
            // second start, before the log records it, which leaves two starts counted and one
            // line written.
            if (std::holds_alternative<CaseStarting>(event) && ++starts == 2) {
                return IoError::from_os(EPIPE);
            }
            return {};
        };
        auto finished = std::make_shared<Finished>();
        auto body = [finished] {
            at_worker_exit([finished] { finished->add(); });
            return CaseResult::success();
        };
        RunOptions options;
        // The registry outlives the run and the worker it leaves behind.
        const std::vector<TestCase> cases{plain_case("a", body), plain_case("b", body),
                                          plain_case("c", body)};
        const RunResult<> result =
            schedule_cases(plan_of(cases), options, log.handler(), threads(thread_count));
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), RunError{IoError::from_os(EPIPE)});
        EXPECT_EQ(starts, 2);
        // The prefix is enough to tell the lines apart, because the other two kinds begin with
        // "overdue" and "finish". Whether "a" also has a finish line depends on the thread count,
        // so that is not checked.
        EXPECT_EQ(std::count_if(log.lines.begin(), log.lines.end(),
                                [](const std::string& l) { return l.starts_with("start"); }),
                  1);
        finished->wait_for(1);  // case "a" ran; let its worker end
    }
}

// Without --bench a benchmark is planned as a plain case: its body runs once,
// unmeasured, on a worker, and the case is reported as a test.
TEST(Scheduler, UnmeasuredBenchmarkRunsItsBodyOnceOnAWorker) {
    EventLog log;
    const std::thread::id driver = std::this_thread::get_id();
    int runs = 0;
    bool single_run = false;
    bool on_worker = false;
    auto probe = [&](Bencher& bencher) {
        ++runs;
        single_run = bencher.is_single_run();
        on_worker = std::this_thread::get_id() != driver;
        return CaseResult::failure("benchmark body ran");
    };
    RunOptions options;
    // The benchmark is put in the plain list, which is how plan_of marks a case that is not to be
    // measured.
    ASSERT_TRUE(schedule_cases(plan_of({plain_case("plain", pass), bench_case("bench", probe)}),
                               options, log.handler(), threads(1)));
    // The outcome is "failed" without a message. The same kind of failure from a measured
    // benchmark is "failed_with_message", as the next test shows.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"start plain", "finish plain passed",
                                                   "start bench", "finish bench failed"}));
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(single_run);
    EXPECT_TRUE(on_worker);
    // bench_case sets pad_right, but the case comes back without it, as it was reported as a test.
    EXPECT_FALSE(log.finished["bench"].descriptor.pad_right);
}

TEST(Scheduler, BenchmarksRunLastOnTheDriversThreadAndNeverStopTheRun) {
    EventLog log;
    RunOptions options;
    options.run_benchmarks = true;
    // Set on purpose: two of the benchmarks below fail, and the third must still run and be
    // reported.
    options.fail_fast = true;
    const std::thread::id driver = std::this_thread::get_id();
    bool measured_on_driver = false;
    auto measured = [&](Bencher& bencher) {
        measured_on_driver = std::this_thread::get_id() == driver;
        std::cout << "bench output\n";
        bencher.set_bytes(8);
        std::uint64_t x = 1;
        // Each call works on the value left by the one before: 1, 4, 13, 40 and so on. The type is
        // unsigned, so the value may wrap round in a long measurement without undefined behaviour.
        bencher.iter([&] { return x = x * 3 + 1; });
        return CaseResult::success();
    };
    ASSERT_TRUE(schedule_cases(
        plan_of({plain_case("plain", pass)},
                {bench_case("returns_failure",
                            [](Bencher&) { return CaseResult::failure("bench broke"); }),
                 bench_case("throws", [](Bencher&) -> CaseResult { throw 1; }),
                 bench_case("measured", measured)}),
        options, log.handler(), threads(2)));
    // Two threads are allowed, yet each benchmark finishes before the next one starts, so the
    // whole list has a single possible order. A returned failure and a thrown value end
    // differently: only the first carries a message.
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{
                  "start plain", "finish plain passed", "start returns_failure",
                  "finish returns_failure failed_with_message", "start throws",
                  "finish throws failed", "start measured", "finish measured benchmarked"}));
    EXPECT_EQ(log.finished["returns_failure"].outcome.message, "bench broke");
    const CompletedCase& bench = log.finished["measured"];
    EXPECT_TRUE(measured_on_driver);
    EXPECT_TRUE(bench.descriptor.pad_right);
    EXPECT_EQ(bench.captured_output, "bench output\n");
    EXPECT_FALSE(bench.exec_time.has_value());
    // Measured times differ from run to run, so only relations that hold on any machine are
    // checked: a positive median that lies between the smallest and the largest sample.
    EXPECT_GT(bench.outcome.bench.median, 0);
    EXPECT_LE(bench.outcome.bench.min, bench.outcome.bench.median);
    EXPECT_LE(bench.outcome.bench.median, bench.outcome.bench.max);
}

}  // namespace
}  // namespace harness
