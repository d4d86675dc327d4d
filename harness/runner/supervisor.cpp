#include "harness/runner/supervisor.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>

#include "harness/platform/clock.hpp"
#include "harness/platform/environment_names.hpp"
#include "harness/platform/output_file.hpp"
#include "harness/platform/raw_write.hpp"
#include "harness/platform/signal_names.hpp"
#include "harness/report/seconds_form.hpp"
#include "harness/runner/child_process.hpp"
#include "harness/runner/crash_report.hpp"
#include "harness/runner/failed_cases_store.hpp"
#include "harness/runner/failure_message.hpp"
#include "harness/runner/run_verdict.hpp"
#include "harness/runner/runner_signals.hpp"
#include "harness/runner/suite_event.hpp"
#include "harness/runner/suite_listing.hpp"

namespace harness::runner {

namespace {

using Clock = MonotonicClock;
using Time = MonotonicTime;

constexpr auto kTick = std::chrono::milliseconds{100};
constexpr auto kBatchPause = std::chrono::milliseconds{1};
// How long a suite that was told to stop may take to show its report before
// its whole process group is killed.
constexpr auto kStopGrace = std::chrono::seconds{2};
// How long a suite process may take to end after its run's closing event,
// without --timeout.
constexpr auto kExitGrace = std::chrono::seconds{10};

// Settings of a harness run that would change what a suite process selects
// or reports; the runner passes its own choices on the command line instead.
// An entry "NAME=VALUE" sets the variable, a bare "NAME" removes it.
const std::vector<std::string> kChildEnvironment = {
    std::string{kBootstrapVar} + "=1",
    kNoCaptureVar,
    kShuffleVar,
    kShuffleSeedVar,
    kTotalShardsVar,
    kShardIndexVar,
    kShardStatusFileVar,
    kXmlOutputFileVar,
    kTestFilterVar,
    kPrematureExitFileVar,
};

double seconds_between(Time from, Time to) {
    return std::chrono::duration<double>(to - from).count();
}

std::string describe_end(const ProcessEnd& end) {
    if (end.signalled)
        return "crashed: " + signal_name(end.code);
    if (end.code == 0)
        return "the suite's process ended early";
    return "the suite's process ended early (exit status " + std::to_string(end.code) + ")";
}

std::string describe_status(const ProcessEnd& end) {
    if (end.signalled)
        return "signal " + signal_name(end.code);
    return "status " + std::to_string(end.code);
}

// The order of --shuffle for work the runner itself orders (processes of
// one case each): a seeded Fisher-Yates with splitmix64 draws.
void shuffle_in_place(std::deque<std::size_t>& items, std::uint64_t seed) {
    std::uint64_t state = seed;
    const auto next = [&state] {
        state += 0x9E3779B97F4A7C15ULL;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    };
    for (std::size_t i = items.size(); i > 1; --i)
        std::swap(items[i - 1], items[static_cast<std::size_t>(next() % i)]);
}

struct SuiteCase {
    CaseRecord record;
    bool ignored = false;           // the listing says it is reported without running
    bool failed_last_time = false;  // remembered from the last run (--failed-first)
    std::uint32_t failed_attempts = 0;
};

// One suite named on the command line: its selected cases and the work
// still to do for them. Each case index is in at most one queue, and in
// none while a process runs it.
struct Suite {
    std::string path;
    std::vector<SuiteCase> cases;
    std::unordered_map<std::string, std::size_t> by_name;
    std::size_t listed = 0;
    std::deque<std::size_t> alone;     // each in a process of its own
    std::deque<std::size_t> first;     // --failed-first: before the rest
    std::deque<std::size_t> together;  // in one shared process
    // The next shared process may run the suite's selection as the suite
    // arguments make it, without a list of names.
    bool whole_selection = true;
};

enum class StopReason { none, timeout, interrupt, fail_fast, protocol };

enum class CaseState : std::uint8_t { not_asked, asked, started, done };

// Whether the process was asked for the case and has not given its result.
bool awaits_result(CaseState state) {
    return state == CaseState::asked || state == CaseState::started;
}

struct RunningCase {
    std::size_t index = 0;
    Time since;
};

// One suite process and what its streams told so far. Owned by the
// supervisor, from its start until it has ended and been read to the end.
struct SuiteProcess {
    std::size_t suite = 0;
    ChildProcess child;
    std::vector<CaseState> states;
    std::size_t asked = 0;
    std::size_t begun = 0;  // asked cases that started or finished
    std::size_t results = 0;
    std::size_t failures = 0;  // results that were failures
    // A result came for a case this process was not running (never asked
    // for, or already reported); the run fails for it.
    bool stray_result = false;
    std::size_t threads = 1;
    std::uint64_t expected_count = 0;
    std::vector<RunningCase> running;
    std::string partial_line;
    std::string report;  // stdout that is no event: a crash report, stray output
    std::string err;
    bool report_began = false;
    bool saw_finish = false;
    bool finish_ok = false;
    std::optional<ProcessEnd> end;
    StopReason stop = StopReason::none;
    std::size_t stopped_case = 0;
    std::string stop_message;
    std::optional<Time> kill_at;
    bool exit_overdue = false;  // kill_at is the grace after the closing event
    Time last_progress = monotonic_now();
    std::string name_file;

    std::size_t reserved() const { return std::min(threads, asked - begun + running.size()); }
};

class Supervisor {
  public:
    Supervisor(const RunnerOptions& options, RunReporter& reporter, std::string state_directory)
        : options_(options), reporter_(reporter), state_directory_(std::move(state_directory)) {}

    Result<SupervisedRun, std::string> run() {
        started_at_ = monotonic_now();
        if (options_.shuffle_seed) {
            seed_ = options_.shuffle_seed;
        } else if (options_.shuffle) {
            seed_ = wall_clock_nanoseconds().value_or(0);
        }
        start_early_run();
        if (auto listed = list_suites(); !listed.empty()) {
            drop_early_run();
            return listed;
        }
        std::size_t selected = 0;
        std::size_t listed = 0;
        for (const Suite& suite : suites_) {
            selected += suite.cases.size();
            listed += suite.listed;
        }
        if (selected == 0 && listed > 0 && options_.only_failed && remembered_failures_) {
            // The filters select cases, and none of them failed last time
            // (after a run that passed, none did): nothing is to run again,
            // which is no mistyped filter.
            const std::string line = *remembered_failures_ == 0
                                         ? "no failed cases remembered from the last run\n"
                                         : "none of the failed cases remembered from the last "
                                           "run is selected\n";
            write_raw(STDOUT_FILENO, line.data(), line.size());
        } else if (selected == 0 && !options_.allow_no_cases) {
            drop_early_run();
            return std::string{
                "no case was selected in any suite (a filter that matches nothing?); pass "
                "--allow-no-cases to let such a run pass"};
        }
        if (auto made = make_scratch(); !made.empty()) {
            drop_early_run();
            return made;
        }
        summary_.cases.reserve(selected);
        summary_.suites = static_cast<std::uint32_t>(suites_.size());
        summary_.shuffle_seed = seed_;
        summary_.flaky_fails = options_.flaky_fails;
        report(reporter_.on_run_start(summary_.suites, selected, seed_));
        queue_work();
        loop();
        drop_early_run();
        finish_scratch();
        summary_.seconds = seconds_between(started_at_, monotonic_now());
        report(reporter_.on_run_finish(summary_));
        remember_failures();
        SupervisedRun result;
        result.passed = passed();
        result.summary = std::move(summary_);
        result.report_error = report_error_;
        return result;
    }

  private:
    // ---- Before the run ------------------------------------------------------

    // Empty when every suite was listed; otherwise the message.
    std::string list_suites() {
        std::vector<std::optional<ChildProcess>> listings;
        std::string problem;
        for (const std::string& path : options_.suites) {
            auto started = start_listing(path, options_.suite_arguments, kChildEnvironment);
            if (!started) {
                if (problem.empty())
                    problem = "cannot start the suite " + path + ": " + started.error().message;
                listings.emplace_back();
                continue;
            }
            listings.emplace_back(std::move(started).value());
        }
        std::unordered_set<std::string> remembered;
        if (options_.failed_first || options_.only_failed) {
            auto loaded = load_failed_cases(state_directory_);
            if (!loaded) {
                const std::string line =
                    "warning: the failed cases of the last run cannot be read (" +
                    loaded.error().message + "); none are remembered\n";
                write_raw(STDERR_FILENO, line.data(), line.size());
            } else {
                std::unordered_map<std::string, std::string> resolved;
                for (const FailedCase& failed : loaded.value()) {
                    auto [at, added] = resolved.try_emplace(failed.suite);
                    if (added)
                        at->second = resolved_suite_path(failed.suite);
                    remembered.insert(at->second + '\0' + failed.name);
                }
                remembered_failures_ = remembered.size();
            }
        }
        for (std::size_t i = 0; i < listings.size(); ++i) {
            if (!listings[i])
                continue;
            if (summary_.interrupted || !problem.empty()) {
                // The run will not start: the listings that are left stop.
                listings[i]->kill_all();
                (void)wait_for_child(listings[i]->pid());
                continue;
            }
            const ListingInterrupt interrupt{signals_.wake_fd(), [this] {
                                                 take_signals();
                                                 return summary_.interrupted;
                                             }};
            auto listed = finish_listing(
                std::move(*listings[i]),
                options_.timeout_seconds.value_or(options_.listing_limit_seconds), interrupt);
            if (!listed) {
                if (problem.empty())
                    problem = "cannot list the cases of the suite " + options_.suites[i] + ": " +
                              listed.error();
                continue;
            }
            add_suite(options_.suites[i], std::move(listed).value(), remembered);
        }
        return problem;
    }

    // A remembered failure matches its case however the suite's path is
    // spelled (`./s`, `s`, through a link): by the file the path resolves to.
    // A path that cannot be resolved is taken as written.
    static std::string resolved_suite_path(const std::string& suite) {
        std::error_code error;
        std::string resolved = std::filesystem::weakly_canonical(suite, error).string();
        return error || resolved.empty() ? suite : resolved;
    }

    void add_suite(const std::string& path, std::vector<ListedCase> listed,
                   const std::unordered_set<std::string>& remembered) {
        Suite& suite = suites_.emplace_back();
        suite.path = path;
        suite.listed = listed.size();
        suite.cases.reserve(listed.size());
        const std::string key_prefix = resolved_suite_path(path) + '\0';
        for (ListedCase& one : listed) {
            const bool failed_before = remembered.contains(key_prefix + one.name);
            if (options_.only_failed && !failed_before) {
                suite.whole_selection = false;
                continue;
            }
            SuiteCase& added = suite.cases.emplace_back();
            added.record.suite = path;
            added.record.name = std::move(one.name);
            added.record.source_path = std::move(one.source_path);
            added.record.line = one.line;
            added.record.ignore_message = std::move(one.ignore_message);
            added.ignored = one.ignore;
            added.failed_last_time = options_.failed_first && failed_before;
        }
        for (std::size_t i = 0; i < suite.cases.size(); ++i)
            suite.by_name.emplace(suite.cases[i].record.name, i);
    }

    std::string make_scratch() {
        const char* tmp = std::getenv(kTemporaryDirectoryVar);
        std::string pattern =
            std::string{tmp != nullptr && *tmp != '\0' ? tmp : "/tmp"} + "/harness-run-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            return "cannot create a folder for the runner's name lists under " + pattern;
        scratch_ = pattern;
        return {};
    }

    void finish_scratch() {
        std::error_code ignored;
        if (!scratch_.empty())
            std::filesystem::remove_all(scratch_, ignored);
    }

    // Puts every selected case in its queue; reports the ignored ones.
    void queue_work() {
        for (std::size_t s = 0; s < suites_.size(); ++s) {
            Suite& suite = suites_[s];
            for (std::size_t i = 0; i < suite.cases.size(); ++i) {
                SuiteCase& one = suite.cases[i];
                if (one.ignored) {
                    Attempt ignored;
                    ignored.ending = AttemptEnding::ignored;
                    ignored.message = one.record.ignore_message;
                    one.record.attempts.push_back(std::move(ignored));
                    finish(suite, i, CaseVerdict::ignored);
                    continue;
                }
                const bool early = one.failed_last_time;
                if (options_.isolate) {
                    (early ? suite.first : suite.alone).push_back(i);
                } else {
                    (early ? suite.first : suite.together).push_back(i);
                }
            }
            if (options_.isolate) {
                if (seed_) {
                    shuffle_in_place(suite.first, *seed_);
                    shuffle_in_place(suite.alone, *seed_);
                }
                // In isolation the remembered failures run first, alone too.
                suite.alone.insert(suite.alone.begin(), suite.first.begin(), suite.first.end());
                suite.first.clear();
            }
            if (!suite.first.empty())
                suite.whole_selection = false;
        }
    }

    // ---- The loop ----------------------------------------------------------------

    // Handles the signals that arrived: an interrupt at once, a SIGCHLD by
    // reaping at the next step of the loop.
    void take_signals() {
        for (const int signal_number : signals_.take()) {
            if (signal_number == SIGINT || signal_number == SIGTERM || signal_number == SIGHUP ||
                signal_number == SIGQUIT)
                interrupt();
            reap_due_ = reap_due_ || signal_number == SIGCHLD;
        }
    }

    void loop() {
        // The early run may have started its cases already: it is adopted
        // first, so that an interrupt that came meanwhile stops it as any
        // other process and keeps its running cases. Otherwise an interrupt
        // while the suites were listed starts nothing; a child that ended
        // meanwhile is reaped at the first step.
        if (early_run_)
            launch_next();
        take_signals();
        reap_due_ = true;
        while (true) {
            while (!stopping_ && launch_next()) {
            }
            if (processes_.empty())
                return;
            if (wait_for_something())
                take_signals();
            const bool read_any = read_ready();
            const Time now = monotonic_now();
            const bool tick_due = now - last_tick_ >= kTick;
            // Each tick reaps too, should a SIGCHLD ever go unseen.
            if (reap_due_ || tick_due) {
                reap_due_ = false;
                reap();
            }
            enforce_deadlines(now);
            if (tick_due)
                tick(now);
            // Events come in bursts: a moment's pause lets the suites fill
            // their pipes, and the next read takes many lines at once. A
            // stream that just ended has nothing more to batch: its process
            // is reaped at once instead.
            if (read_any && !stream_ended_)
                std::this_thread::sleep_for(kBatchPause);
            stream_ended_ = false;
        }
    }

    // Waits until a stream or a signal has something, or a deadline comes;
    // true when a signal arrived. Marks the streams that are ready.
    bool wait_for_something() {
        polled_.clear();
        polled_.push_back({signals_.wake_fd(), POLLIN, 0});
        for (const auto& process : processes_) {
            if (process->child.out_fd() >= 0)
                polled_.push_back({process->child.out_fd(), POLLIN, 0});
            if (process->child.err_fd() >= 0)
                polled_.push_back({process->child.err_fd(), POLLIN, 0});
        }
        const Time now = monotonic_now();
        Time wake = last_tick_ + kTick;
        for (const auto& process : processes_) {
            if (process->kill_at)
                wake = std::min(wake, *process->kill_at);
            if (options_.timeout_seconds && process->stop == StopReason::none) {
                for (const RunningCase& running : process->running)
                    wake = std::min(wake, running.since + timeout());
            }
        }
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - now);
        const int ms = static_cast<int>(std::clamp<std::int64_t>(wait.count(), 0, 1000));
        if (::poll(polled_.data(), polled_.size(), ms) <= 0) {
            for (pollfd& polled : polled_)
                polled.revents = 0;
        }
        return polled_.front().revents != 0;
    }

    // Reads the streams the last wait found ready (they are in process order).
    bool read_ready() {
        std::size_t at = 1;
        bool any = false;
        for (const auto& process : processes_) {
            bool ready = false;
            for (const int fd : {process->child.out_fd(), process->child.err_fd()}) {
                if (fd < 0)
                    continue;
                if (at < polled_.size() && polled_[at].fd == fd) {
                    ready = ready || polled_[at].revents != 0;
                    ++at;
                }
            }
            if (ready)
                read_process(*process);
            any = any || ready;
        }
        return any;
    }

    // The time a suite process may take to end after its run's closing
    // event: the case timeout when one is given.
    Clock::duration exit_grace() const { return options_.timeout_seconds ? timeout() : kExitGrace; }

    Clock::duration timeout() const {
        return std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(*options_.timeout_seconds));
    }

    void tick(Time now) {
        last_tick_ = now;
        std::size_t running = 0;
        const SuiteProcess* longest_process = nullptr;
        const RunningCase* longest = nullptr;
        for (const auto& process : processes_) {
            running += process->running.size();
            for (const RunningCase& one : process->running) {
                if (longest == nullptr || one.since < longest->since) {
                    longest = &one;
                    longest_process = process.get();
                }
            }
        }
        std::string_view suite_name;
        std::string_view case_name;
        if (longest != nullptr) {
            const Suite& suite = suites_[longest_process->suite];
            suite_name = suite.path;
            case_name = suite.cases[longest->index].record.name;
        }
        report(reporter_.on_tick(now - started_at_, running, suite_name, case_name));
    }

    // ---- Starting processes ----------------------------------------------------

    bool launch_next() {
        std::size_t used = 0;
        for (const auto& process : processes_)
            used += process->reserved();
        if (used >= options_.jobs)
            return false;
        const std::size_t free = options_.jobs - used;
        for (std::size_t k = 0; k < suites_.size(); ++k) {
            const std::size_t s = (next_suite_ + k) % suites_.size();
            Suite& suite = suites_[s];
            std::vector<std::size_t> batch;
            bool whole = false;
            if (!suite.alone.empty()) {
                batch.push_back(suite.alone.front());
                suite.alone.pop_front();
            } else if (!suite.first.empty()) {
                batch.assign(suite.first.begin(), suite.first.end());
                suite.first.clear();
            } else if (!suite.together.empty()) {
                batch.assign(suite.together.begin(), suite.together.end());
                suite.together.clear();
                whole = suite.whole_selection;
            } else {
                continue;
            }
            suite.whole_selection = false;
            next_suite_ = (s + 1) % suites_.size();
            start_process(s, std::move(batch), free, whole);
            return true;
        }
        return false;
    }

    void start_process(std::size_t s, std::vector<std::size_t> batch, std::size_t free,
                       bool whole) {
        Suite& suite = suites_[s];
        auto process = std::make_unique<SuiteProcess>();
        process->suite = s;
        process->threads = std::max<std::size_t>(1, std::min(free, batch.size()));
        process->states.assign(suite.cases.size(), CaseState::not_asked);
        for (const std::size_t index : batch)
            process->states[index] = CaseState::asked;
        process->asked = batch.size();
        process->expected_count = whole ? suite.listed : batch.size();

        std::vector<std::string> env = kChildEnvironment;
        if (whole) {
            env.emplace_back(kNameFileVar);
        } else {
            process->name_file = scratch_ + "/names-" + std::to_string(++name_files_);
            std::string names;
            for (const std::size_t index : batch) {
                names += suite.cases[index].record.name;
                names.push_back('\0');
            }
            auto written = write_name_file(process->name_file, names);
            if (!written) {
                // Run with a short or empty list, the process would run
                // other cases than these, or none: these cannot run.
                std::remove(process->name_file.c_str());
                const IoError& error = written.error();
                const std::string message = "cannot write the list of case names " +
                                            process->name_file + " for the suite " + suite.path +
                                            ": " + error.message + " (os error " +
                                            std::to_string(error.os_code) + ")";
                add_suite_error(message);
                fail_unstarted(suite, batch, message);
                return;
            }
            env.push_back(std::string{kNameFileVar} + "=" + process->name_file);
        }
        if (whole && early_run_) {
            // Started beside the listing, for exactly this selection.
            process->threads = std::max(process->threads, early_run_threads_);
            process->child = std::move(*early_run_);
            early_run_.reset();
            processes_.push_back(std::move(process));
            return;
        }
        auto child = ChildProcess::spawn(suite.path, run_arguments(process->threads), env);
        if (!child) {
            std::remove(process->name_file.c_str());
            fail_unstarted(suite, batch, child.error().message);
            return;
        }
        process->child = std::move(child).value();
        processes_.push_back(std::move(process));
    }

    // The batch's cases crash without a retry: no process runs them.
    void fail_unstarted(Suite& suite, const std::vector<std::size_t>& batch,
                        const std::string& why) {
        for (const std::size_t index : batch) {
            Attempt attempt;
            attempt.ending = AttemptEnding::crashed;
            attempt.message = "the suite could not be started: " + why;
            complete_attempt(suite, index, std::move(attempt), false);
        }
    }

    static IoResult<> write_name_file(const std::string& path, std::string_view names) {
        HARNESS_TRY_ASSIGN(auto file, OutputFile::create(path));
        return file.write_all(names);
    }

    std::vector<std::string> run_arguments(std::size_t threads) const {
        std::vector<std::string> args = {
            "--format",         "json",           "-Z",
            "unstable-options", "--test-threads", std::to_string(threads)};
        if (seed_) {
            args.emplace_back("--shuffle-seed");
            args.push_back(std::to_string(*seed_));
        }
        // No --no-capture even when the runner was given it: the events
        // and the cases' output would share the suite's standard output,
        // where a case could print a line that reads like its own "ok".
        // Captured, a case's output arrives inside its result's event, and
        // the runner shows it (see show_uncaptured); --show-output puts a
        // passing case's output there too.
        const auto& given = options_.suite_arguments;
        if (options_.no_capture &&
            std::find(given.begin(), given.end(), "--show-output") == given.end())
            args.emplace_back("--show-output");
        args.insert(args.end(), options_.suite_arguments.begin(), options_.suite_arguments.end());
        return args;
    }

    // A run of one suite's whole selection needs nothing from its listing
    // but the names, which its events carry: it starts beside the listing,
    // whose end it would otherwise wait for. Its output waits in the pipe
    // until the listing has been read.
    void start_early_run() {
        if (options_.suites.size() != 1 || options_.isolate || options_.failed_first ||
            options_.only_failed)
            return;
        std::vector<std::string> env = kChildEnvironment;
        env.emplace_back(kNameFileVar);
        early_run_threads_ = options_.jobs;
        auto child =
            ChildProcess::spawn(options_.suites.front(), run_arguments(early_run_threads_), env);
        if (child)
            early_run_ = std::move(child).value();
    }

    // An early run that the run turned out not to need ends here.
    void drop_early_run() {
        if (!early_run_)
            return;
        early_run_->kill_all();
        (void)wait_for_child(early_run_->pid());
        early_run_.reset();
    }

    // ---- Reading -----------------------------------------------------------------

    void read_process(SuiteProcess& process) {
        if (process.child.out_fd() >= 0) {
            const std::size_t before = process.partial_line.size();
            if (!process.child.read_out(process.partial_line)) {
                stream_ended_ = true;
                reap_due_ = true;
            }
            if (process.partial_line.size() != before)
                consume_lines(process);
        }
        if (process.child.err_fd() >= 0) {
            const std::size_t before = process.err.size();
            process.child.read_err(process.err);
            if (options_.no_capture && process.err.size() != before)
                forward_whole_lines(process, before);
        }
    }

    // With --no-capture, what the suite writes on standard error is passed
    // on as it comes, in whole lines.
    void forward_whole_lines(SuiteProcess& process, std::size_t before) {
        const std::size_t start = process.err.rfind('\n', before == 0 ? 0 : before - 1);
        const std::size_t from = before == 0 || start == std::string::npos ? 0 : start + 1;
        const std::size_t last = process.err.rfind('\n');
        if (last == std::string::npos || last + 1 <= from)
            return;
        write_raw(STDERR_FILENO, process.err.data() + from, last + 1 - from);
    }

    void consume_lines(SuiteProcess& process) {
        process.last_progress = monotonic_now();
        std::size_t at = 0;
        std::string& text = process.partial_line;
        for (std::size_t end = text.find('\n'); end != std::string::npos;
             end = text.find('\n', at)) {
            consume_line(process, std::string_view{text}.substr(at, end + 1 - at));
            at = end + 1;
        }
        text.erase(0, at);
    }

    std::vector<std::string> running_names(const SuiteProcess& process) const {
        std::vector<std::string> names;
        for (const RunningCase& one : process.running)
            names.push_back(suites_[process.suite].cases[one.index].record.name);
        return names;
    }

    // One line with its line feed (the last one of a process may lack it).
    void consume_line(SuiteProcess& process, std::string_view line) {
        if (!process.report_began) {
            std::string_view bare = line;
            if (bare.ends_with('\n'))
                bare.remove_suffix(1);
            if (std::optional<SuiteEvent> event = parse_suite_event(bare)) {
                handle_event(process, std::move(*event));
                return;
            }
            // A crash report shows captured output that may look like events.
            const std::vector<std::string> names = running_names(process);
            if (report_start(line, names) == 0)
                process.report_began = true;
            else if (options_.no_capture) {
                write_raw(STDOUT_FILENO, line.data(), line.size());
                return;
            }
        }
        process.report.append(line);
    }

    std::optional<std::size_t> asked_index(const SuiteProcess& process, const std::string& name) {
        const Suite& suite = suites_[process.suite];
        const auto found = suite.by_name.find(name);
        if (found == suite.by_name.end() || process.states[found->second] == CaseState::not_asked ||
            process.states[found->second] == CaseState::done)
            return std::nullopt;
        return found->second;
    }

    void handle_event(SuiteProcess& process, SuiteEvent event) {
        // A process that broke the protocol (ran what it was not asked to,
        // say) is being killed: nothing more it says is believed.
        if (process.stop == StopReason::protocol)
            return;
        Suite& suite = suites_[process.suite];
        if (auto* started = std::get_if<RunStarted>(&event)) {
            if (started->test_count != process.expected_count) {
                stop_process(process, StopReason::protocol, 0,
                             "the suite's run selected " + std::to_string(started->test_count) +
                                 " cases where the runner asked for " +
                                 std::to_string(process.expected_count) + " (does the suite read " +
                                 kNameFileVar + "?)");
            }
        } else if (auto* begun = std::get_if<CaseStarted>(&event)) {
            const auto index = asked_index(process, begun->name);
            if (!index || process.states[*index] != CaseState::asked)
                return;
            process.states[*index] = CaseState::started;
            ++process.begun;
            process.running.push_back({*index, monotonic_now()});
            report(reporter_.on_case_start(suite.path, begun->name));
        } else if (auto* overdue = std::get_if<CaseOverdue>(&event)) {
            if (asked_index(process, overdue->name))
                report(reporter_.on_case_overdue(suite.path, overdue->name));
        } else if (auto* result = std::get_if<CaseResult>(&event)) {
            Attempt attempt;
            attempt.ending = result->word == ResultWord::ok       ? AttemptEnding::passed
                             : result->word == ResultWord::failed ? AttemptEnding::failed
                                                                  : AttemptEnding::ignored;
            attempt.message = std::move(result->message);
            attempt.output = std::move(result->output);
            if (attempt.message.empty() && attempt.ending == AttemptEnding::failed)
                attempt.message = failure_message(attempt.output, result->name);
            if (options_.no_capture)
                show_uncaptured(attempt);
            case_ended(process, result->name, std::move(attempt), result->exec_time);
        } else if (auto* bench = std::get_if<BenchResult>(&event)) {
            case_ended(process, bench->name, Attempt{}, std::nullopt);
        } else if (auto* finished = std::get_if<RunFinished>(&event)) {
            process.saw_finish = true;
            process.finish_ok = finished->ok;
            // A process that does not end after its run (a thread that holds
            // it up at exit, say) is stopped and reported.
            if (!process.kill_at) {
                process.kill_at = monotonic_now() + exit_grace();
                process.exit_overdue = true;
            }
        }
    }

    // --no-capture: the output of a case that passed is shown when it ends
    // (a failure's is shown with the failure anyway).
    static void show_uncaptured(const Attempt& attempt) {
        if (attempt_failed(attempt) || attempt.output.empty())
            return;
        write_raw(STDOUT_FILENO, attempt.output.data(), attempt.output.size());
    }

    void case_ended(SuiteProcess& process, const std::string& name, Attempt attempt,
                    std::optional<double> exec_time) {
        const auto index = asked_index(process, name);
        if (!index) {
            // A whole selection includes the cases its listing marks
            // ignored, which were reported from the listing.
            const Suite& suite = suites_[process.suite];
            const auto listed = suite.by_name.find(name);
            if (listed != suite.by_name.end() && suite.cases[listed->second].ignored &&
                attempt.ending == AttemptEnding::ignored)
                return;
            // Not attributable to a case, yet it may be the only word of a
            // failure: never passed over in silence.
            if (!process.stray_result)
                add_suite_error("the suite " + suite.path + " reported a result for '" + name +
                                "', a case it was not running");
            process.stray_result = true;
            return;
        }
        // Its time was up and its process is being stopped: a result that
        // still comes within the grace, a pass above all, cannot undo that.
        if (process.stop == StopReason::timeout && process.stopped_case == *index) {
            attempt.ending = AttemptEnding::timed_out;
            attempt.message = process.stop_message;
        }
        const Time now = monotonic_now();
        attempt.seconds = exec_time.value_or(0);
        const auto running =
            std::find_if(process.running.begin(), process.running.end(),
                         [&](const RunningCase& one) { return one.index == *index; });
        if (running != process.running.end()) {
            attempt.seconds = seconds_between(running->since, now);
            process.running.erase(running);
        }
        if (process.states[*index] == CaseState::asked)
            ++process.begun;
        process.states[*index] = CaseState::done;
        ++process.results;
        if (attempt_failed(attempt))
            ++process.failures;
        complete_attempt(suites_[process.suite], *index, std::move(attempt), true);
    }

    // ---- Deciding ----------------------------------------------------------------

    void complete_attempt(Suite& suite, std::size_t index, Attempt attempt, bool may_retry) {
        SuiteCase& one = suite.cases[index];
        const AttemptEnding ending = attempt.ending;
        const bool failed = attempt_failed(attempt);
        // A case that skipped itself as it ran gives its reason there; the
        // listing knew none.
        if (ending == AttemptEnding::ignored && !attempt.message.empty())
            one.record.ignore_message = attempt.message;
        one.record.attempts.push_back(std::move(attempt));
        if (ending == AttemptEnding::ignored && one.failed_attempts > 0) {
            // A skip on a retry is no pass: the case keeps its last failure.
            finish(suite, index, failure_verdict(last_failed_attempt(one.record)->ending));
            return;
        }
        if (!failed) {
            finish(suite, index,
                   ending == AttemptEnding::ignored ? CaseVerdict::ignored
                   : one.failed_attempts > 0        ? CaseVerdict::flaky
                                                    : CaseVerdict::passed);
            return;
        }
        ++one.failed_attempts;
        if (may_retry && !stopping_ && one.failed_attempts <= options_.retries) {
            report(reporter_.on_attempt_failed(one.record));
            suite.alone.push_back(index);
            return;
        }
        finish(suite, index, failure_verdict(ending));
    }

    static CaseVerdict failure_verdict(AttemptEnding ending) {
        return ending == AttemptEnding::crashed     ? CaseVerdict::crashed
               : ending == AttemptEnding::timed_out ? CaseVerdict::timed_out
                                                    : CaseVerdict::failed;
    }

    void finish(Suite& suite, std::size_t index, CaseVerdict verdict) {
        SuiteCase& one = suite.cases[index];
        one.record.verdict = verdict;
        summary_.cases.push_back(std::move(one.record));
        one.record = CaseRecord{};
        const CaseRecord& record = summary_.cases.back();
        report(reporter_.on_case_finished(record));
        if (options_.fail_fast && fails(record) && !stopping_)
            stop_all(StopReason::fail_fast);
    }

    bool fails(const CaseRecord& record) const {
        return counts_as_failure(record, options_.flaky_fails);
    }

    bool passed() const { return run_passed(summary_) && !report_error_; }

    // ---- Stopping ----------------------------------------------------------------

    void stop_process(SuiteProcess& process, StopReason reason, std::size_t index,
                      std::string message) {
        // A process being stopped already ends within its grace, and
        // reports what it was stopped for (a case that timed out, say).
        if (process.stop != StopReason::none)
            return;
        process.stop = reason;
        process.stopped_case = index;
        process.stop_message = std::move(message);
        if (reason == StopReason::fail_fast || reason == StopReason::protocol) {
            process.child.kill_all();
            return;
        }
        // The suite shows its running cases and their output, then ends.
        process.child.signal(reason == StopReason::interrupt ? SIGINT : SIGTERM);
        process.kill_at = monotonic_now() + kStopGrace;
    }

    void stop_all(StopReason reason) {
        stopping_ = true;
        for (const auto& process : processes_)
            stop_process(*process, reason, 0, {});
    }

    void interrupt() {
        if (summary_.interrupted) {
            // A second interrupt: end now.
            for (const auto& process : processes_)
                process->child.kill_all();
            if (early_run_)
                early_run_->kill_all();
            finish_scratch();
            std::_Exit(101);
        }
        summary_.interrupted = true;
        stop_all(StopReason::interrupt);
    }

    void enforce_deadlines(Time now) {
        for (const auto& process : processes_) {
            if (process->kill_at && now >= *process->kill_at) {
                process->child.kill_all();
                process->kill_at.reset();
            }
            if (!options_.timeout_seconds || process->stop != StopReason::none)
                continue;
            // No case runs and nothing comes: the process is stuck outside
            // any case (before its first, between two, at its end).
            if (process->running.empty() && !process->saw_finish &&
                now - process->last_progress >= timeout()) {
                stop_process(*process, StopReason::protocol, 0,
                             "the suite's process stalled with no case running (nothing came "
                             "for " +
                                 format_seconds(*options_.timeout_seconds) + " s)");
                continue;
            }
            for (const RunningCase& running : process->running) {
                if (now - running.since >= timeout()) {
                    stop_process(
                        *process, StopReason::timeout, running.index,
                        "timed out after " + format_seconds(*options_.timeout_seconds) + " s");
                    break;
                }
            }
        }
    }

    // ---- Processes that ended --------------------------------------------------

    void reap() {
        while (auto ended = reap_ended_child()) {
            const auto found =
                std::find_if(processes_.begin(), processes_.end(),
                             [&](const auto& p) { return p->child.pid() == ended->first; });
            if (found == processes_.end()) {
                if (early_run_ && early_run_->pid() == ended->first)
                    early_run_.reset();  // ended unneeded; nothing is left to stop
                continue;
            }
            SuiteProcess& process = **found;
            process.end = ended->second;
            // Whatever the suite's cases started goes with it.
            process.child.signal_group(SIGKILL);
            read_process(process);
            std::unique_ptr<SuiteProcess> owned = std::move(*found);
            processes_.erase(found);
            conclude(*owned);
        }
    }

    void conclude(SuiteProcess& process) {
        if (!process.partial_line.empty()) {
            std::string last = std::move(process.partial_line);
            consume_line(process, last);
        }
        if (!process.name_file.empty())
            std::remove(process.name_file.c_str());
        Suite& suite = suites_[process.suite];
        switch (process.stop) {
            case StopReason::fail_fast:
                return;
            case StopReason::interrupt:
                keep_interrupted(process);
                return;
            case StopReason::protocol:
                fail_unfinished(process, process.stop_message);
                return;
            case StopReason::none:
            case StopReason::timeout:
                break;
        }
        if (process.saw_finish) {
            conclude_finished_run(process, suite);
            return;
        }
        conclude_early_end(process, suite);
    }

    void conclude_finished_run(SuiteProcess& process, Suite& suite) {
        const bool missing =
            std::any_of(process.states.begin(), process.states.end(), awaits_result);
        if (missing)
            fail_unfinished(process, "the suite's run finished without a result for this case");
        // A run the suite calls failed fails, even when no case shows why
        // (a check outside any case, say).
        if (!process.finish_ok && !missing && process.failures == 0 && !process.stray_result &&
            process.stop == StopReason::none)
            add_suite_error("the suite " + suite.path +
                            " reported that its run failed, but none of its cases did");
        const int expected = process.finish_ok ? 0 : 101;
        const ProcessEnd& end = *process.end;
        if (process.stop == StopReason::none && (end.signalled || end.code != expected)) {
            const bool stuck = process.exit_overdue && end.signalled && end.code == SIGKILL;
            add_suite_error(
                "the suite " + suite.path +
                (stuck ? " did not end within " +
                             format_seconds(std::chrono::duration<double>(exit_grace()).count()) +
                             " s after its run had finished"
                       : " ended with " + describe_status(end) + " after its run had finished") +
                tail_of(process.err));
        }
        pass_on_unclaimed(process);
    }

    // What no case claims (output written past the capture, a part line a
    // thread left at exit) is passed on rather than lost.
    void pass_on_unclaimed(const SuiteProcess& process) const {
        if (!process.report.empty())
            write_raw(STDOUT_FILENO, process.report.data(), process.report.size());
        if (!options_.no_capture && !process.err.empty())
            write_raw(STDERR_FILENO, process.err.data(), process.err.size());
    }

    static std::string tail_of(const std::string& err) {
        if (err.empty())
            return {};
        std::string_view text = err;
        if (text.ends_with('\n'))
            text.remove_suffix(1);
        return ": " + std::string{text.substr(
                          text.rfind('\n') == std::string_view::npos ? 0 : text.rfind('\n') + 1)};
    }

    void add_suite_error(std::string message) {
        const std::string line = "error: " + message + "\n";
        write_raw(STDERR_FILENO, line.data(), line.size());
        summary_.suite_errors.push_back(std::move(message));
    }

    // The output to show for a case that a process ending took with it.
    std::string output_of(const SuiteProcess& process, const std::string& name,
                          const std::vector<std::string>& names) const {
        std::string output;
        if (auto shown = shown_output(process.report, name, names))
            output = std::move(*shown);
        else
            output = process.report;
        output += without_known_lines(process.err, names, process.stop != StopReason::none);
        return output;
    }

    void conclude_early_end(SuiteProcess& process, Suite& suite) {
        const std::vector<std::string> names = running_names(process);
        std::optional<std::size_t> culprit;
        Attempt attempt;
        attempt.ending = AttemptEnding::crashed;
        if (process.stop == StopReason::timeout) {
            for (std::size_t i = 0; i < process.running.size(); ++i) {
                if (process.running[i].index == process.stopped_case)
                    culprit = i;
            }
            attempt.ending = AttemptEnding::timed_out;
            attempt.message = process.stop_message;
        } else if (auto named = find_culprit(process.err, names)) {
            culprit = named->index;
            attempt.message = std::move(named->what);
        } else if (process.running.size() == 1) {
            culprit = 0;
            attempt.message = describe_end(*process.end);
        }
        const Time now = monotonic_now();
        const bool known = culprit.has_value() || process.running.size() <= 1;
        if (!culprit && process.running.empty() && process.results == 0 && process.begun == 0) {
            // It ran nothing: running it again would end the same way.
            fail_unfinished(process, "the suite's process ended before it ran this case (" +
                                         describe_status(*process.end) + ")");
            return;
        }
        if (!culprit && process.stop == StopReason::none) {
            // The process ended by itself and no case is to blame (a library
            // thread crashed or called exit(), between cases or beside
            // several): whatever the reruns show, the run fails for it.
            add_suite_error(
                "the suite " + suite.path + " ended with " + describe_status(*process.end) +
                " before its run had finished, " +
                (process.running.empty()
                     ? std::string{"between cases (the cases left run again)"}
                     : "while " + std::to_string(process.running.size()) +
                           " cases ran, none named as the cause (each ran again alone)") +
                tail_of(process.err));
            pass_on_unclaimed(process);
        }
        std::vector<std::size_t> again;
        std::vector<std::size_t> again_alone;
        for (std::size_t i = 0; i < process.running.size(); ++i) {
            const std::size_t index = process.running[i].index;
            process.states[index] = CaseState::done;
            if (culprit && i == *culprit) {
                attempt.output = output_of(process, names[i], names);
                attempt.seconds = seconds_between(process.running[i].since, now);
                complete_attempt(suite, index, std::move(attempt), true);
            } else {
                // Unknown which of several ended it: each runs alone next.
                (known ? again : again_alone).push_back(index);
            }
        }
        for (std::size_t i = 0; i < process.states.size(); ++i) {
            if (process.states[i] == CaseState::asked)
                again.push_back(i);
        }
        std::sort(again.begin(), again.end());
        if (options_.isolate) {
            suite.alone.insert(suite.alone.end(), again.begin(), again.end());
        } else {
            suite.together.insert(suite.together.end(), again.begin(), again.end());
        }
        suite.alone.insert(suite.alone.end(), again_alone.begin(), again_alone.end());
    }

    // Every case of the process without a result fails with `message`.
    void fail_unfinished(SuiteProcess& process, const std::string& message) {
        Suite& suite = suites_[process.suite];
        for (std::size_t i = 0; i < process.states.size(); ++i) {
            if (!awaits_result(process.states[i]))
                continue;
            process.states[i] = CaseState::done;
            Attempt attempt;
            attempt.ending = AttemptEnding::crashed;
            attempt.message = message;
            attempt.output = process.report + process.err;
            complete_attempt(suite, i, std::move(attempt), false);
        }
    }

    void keep_interrupted(SuiteProcess& process) {
        const std::vector<std::string> names = running_names(process);
        const Suite& suite = suites_[process.suite];
        const Time now = monotonic_now();
        for (std::size_t i = 0; i < process.running.size(); ++i) {
            CaseRecord record = suite.cases[process.running[i].index].record;
            Attempt attempt;
            attempt.ending = AttemptEnding::failed;
            attempt.message = "interrupted";
            if (auto shown = shown_output(process.report, names[i], names))
                attempt.output = std::move(*shown);
            attempt.seconds = seconds_between(process.running[i].since, now);
            record.attempts.push_back(std::move(attempt));
            record.verdict = CaseVerdict::failed;
            summary_.interrupted_cases.push_back(std::move(record));
        }
    }

    // ---- After the run ---------------------------------------------------------

    void remember_failures() {
        if (auto saved = save_failed_cases(state_directory_, summary_); !saved) {
            const std::string line =
                "warning: the failed cases of this run cannot be remembered (" +
                saved.error().message + ")\n";
            write_raw(STDERR_FILENO, line.data(), line.size());
        }
    }

    void report(IoResult<> result) {
        if (!result && !report_error_)
            report_error_ = std::move(result).error();
    }

    const RunnerOptions& options_;
    RunReporter& reporter_;
    std::string state_directory_;
    RunnerSignals signals_;
    std::vector<Suite> suites_;
    std::vector<std::unique_ptr<SuiteProcess>> processes_;
    std::vector<pollfd> polled_;
    std::optional<ChildProcess> early_run_;
    std::size_t early_run_threads_ = 1;
    RunSummary summary_;
    std::optional<std::uint64_t> seed_;
    // How many failed cases the last run remembered, once they were read.
    std::optional<std::size_t> remembered_failures_;
    std::optional<IoError> report_error_;
    std::string scratch_;
    std::size_t name_files_ = 0;
    std::size_t next_suite_ = 0;
    bool stopping_ = false;
    bool reap_due_ = false;
    bool stream_ended_ = false;  // a suite's standard output ended in the last read
    Time started_at_;
    Time last_tick_;
};

}  // namespace

Result<SupervisedRun, std::string> supervise(const RunnerOptions& options, RunReporter& reporter,
                                             const std::string& state_directory) {
    return Supervisor{options, reporter, state_directory}.run();
}

}  // namespace harness::runner
