// The out-of-line half of the death checks: in the process that runs the
// cases, starting the fresh process and judging how it ended; in that fresh
// process, finding the check to run the statement at.

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "harness/core/check_stash.hpp"
#include "harness/death.hpp"
#include "harness/platform/capture/capture.hpp"
#include "harness/platform/check_record.hpp"
#include "harness/platform/death_check_order.hpp"
#include "harness/platform/environment.hpp"
#include "harness/platform/fatal.hpp"
#include "harness/platform/process_arguments.hpp"
#include "harness/platform/run_seed.hpp"
#include "harness/platform/self_process.hpp"
#include "harness/platform/unsigned_decimal.hpp"
#include "harness/platform/utf8.hpp"

extern char** environ;

namespace harness::detail {

namespace {

// How many of the last lines of the process's standard error a failed
// check shows.
constexpr std::size_t kShownErrorLines = 10;

// A death check's lines align their colons one column right of the other
// checks' labels, to fit "pattern".
std::string labelled(std::string_view label, std::string_view value) {
    return labelled_line(label, value, 7);
}

// The last lines of the process's standard error, under " stderr:".
std::string error_tail(std::string_view err) {
    if (!err.empty() && err.back() == '\n')
        err.remove_suffix(1);
    if (err.empty())
        return labelled("stderr", "(nothing)");
    std::size_t start = err.size();
    for (std::size_t lines = 0; start > 0 && lines < kShownErrorLines;) {
        --start;
        if (err[start] == '\n' && ++lines == kShownErrorLines) {
            ++start;
            break;
        }
    }
    return labelled_lines("stderr", decode_utf8_lossy(err.substr(start)), 7);
}

std::chrono::milliseconds time_limit() {
    std::uint64_t seconds = kDefaultDeathCheckTimeoutSeconds;
    if (const auto text = read_environment_text(kDeathCheckTimeoutVar)) {
        const auto parsed = parse_unsigned_decimal(*text, UINT32_MAX);
        if (!parsed || parsed.value() == 0) {
            fatal_failure(std::string{kDeathCheckTimeoutVar} + " is `" + *text +
                          "`, should be a positive number of seconds.");
        }
        seconds = parsed.value();
    }
    return std::chrono::seconds{seconds};
}

// This process's environment with the order in place, and without what
// would have the fresh process speak for this run to a test runner or take
// a runner's list of cases.
std::vector<std::string> child_environment(const DeathCheckOrder& order) {
    constexpr std::string_view kDropped[] = {kDeathCheckOrderVar, kPrematureExitFileVar,
                                             kShardStatusFileVar, kXmlOutputFileVar, kNameFileVar};
    std::vector<std::string> env;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text{*entry};
        const std::string_view name = text.substr(0, text.find('='));
        bool dropped = false;
        for (const std::string_view drop : kDropped)
            dropped = dropped || name == drop;
        if (!dropped)
            env.emplace_back(text);
    }
    env.push_back(std::string{kDeathCheckOrderVar} + "=" + death_check_order_text(order));
    return env;
}

bool reported(const SelfRunEnding& ending, DeathCheckReport report) {
    return ending.reports.find(static_cast<char>(report)) != std::string::npos;
}

std::string ending_text(const SelfRunEnding& ending) {
    switch (ending.kind) {
        case SelfRunEnding::Kind::Exited:
            return "exit status " + std::to_string(ending.number);
        case SelfRunEnding::Kind::Signalled:
            return "signal " + signal_name(ending.number);
        case SelfRunEnding::Kind::TimedOut:
        case SelfRunEnding::Kind::NotStarted:
            break;
    }
    return {};
}

// One pattern at a time: the standard library's regular expressions fill
// the locale's shared character tables as they go, which threads must not
// do at once.
std::mutex g_pattern_mutex;

bool pattern_found(const char* pattern, const std::string& text) {
    const std::lock_guard<std::mutex> lock{g_pattern_mutex};
    return std::regex_search(text, std::regex{pattern, std::regex::ECMAScript});
}

// Whether the process ended as the check expects.
bool ended_as_expected(const DeathCheck& check, const SelfRunEnding& ending) {
    const bool exited = ending.kind == SelfRunEnding::Kind::Exited;
    const bool signalled = ending.kind == SelfRunEnding::Kind::Signalled;
    switch (check.expectation) {
        case DeathExpectation::AnyDeath:
            return signalled || (exited && ending.number != 0);
        case DeathExpectation::ExitStatus:
            return exited && ending.number == check.expected;
        case DeathExpectation::Signal:
            return signalled && ending.number == check.expected;
    }
    return false;
}

// The lines that say why the check failed, or nothing when it passed.
std::optional<std::string> judge(const DeathCheck& check, const SelfRunEnding& ending,
                                 std::chrono::milliseconds limit) {
    switch (ending.kind) {
        case SelfRunEnding::Kind::NotStarted:
            return labelled("ended", "not started: " + ending.error);
        case SelfRunEnding::Kind::TimedOut:
            return labelled("ended", "still running after " + std::to_string(limit.count() / 1000) +
                                         " s, killed") +
                   error_tail(ending.err);
        case SelfRunEnding::Kind::Exited:
        case SelfRunEnding::Kind::Signalled:
            break;
    }
    if (reported(ending, DeathCheckReport::Lost) || !reported(ending, DeathCheckReport::Reached)) {
        return labelled("ended",
                        ending_text(ending) +
                            ", before it reached this check (the case took another path)") +
               error_tail(ending.err);
    }
    if (reported(ending, DeathCheckReport::Returned))
        return labelled("ended", "returned normally") + error_tail(ending.err);
    if (reported(ending, DeathCheckReport::Threw))
        return labelled("ended", "threw an exception") + error_tail(ending.err);
    if (!ended_as_expected(check, ending))
        return labelled("ended", ending_text(ending)) + error_tail(ending.err);
    if (check.pattern == nullptr)
        return std::nullopt;
    std::string quoted{quote_escaping_bytes(check.pattern).view()};
    try {
        if (pattern_found(check.pattern, ending.err))
            return std::nullopt;
    } catch (const std::regex_error& error) {
        return labelled("pattern", quoted + " is no regular expression: " + error.what());
    }
    return labelled("ended", ending_text(ending)) +
           labelled("pattern", quoted + ", not found in its standard error") +
           error_tail(ending.err);
}

void fail(const DeathCheck& check, std::string lines) {
    stash_lines(std::move(lines));
    check_failed(check.file, check.line, check.check, check.require);
}

// In the fresh process: tells the parent `report`, lets out what waits to
// be written and ends with `status`, running no destructors.
[[noreturn]] void end_fresh_process(DeathCheckReport report, int status) {
    report_to_death_check_parent(report);
    flush_output_at_exit();
    std::fflush(nullptr);
    ::_exit(status);
}

// In the fresh process: whether this is the check to run the statement at.
// Earlier death checks pass; one in the place of the ordered check ends the
// process, telling the parent the case took another path.
bool is_ordered_check(const DeathCheckOrder& order, CheckRecord& record, const std::string& site) {
    const std::size_t ordinal = record.next_death_check();
    if (ordinal < order.ordinal)
        return false;
    if (ordinal == order.ordinal && site == order.site && record.case_name() == order.case_name) {
        // What the statement prints on this thread goes straight to the
        // descriptors: a process that dies (SIGKILL, say) leaves nothing
        // waiting in a block.
        flush_output_at_exit();
        std::fflush(nullptr);
        bypass_routing_on_this_thread();
        report_to_death_check_parent(DeathCheckReport::Reached);
        return true;
    }
    end_fresh_process(DeathCheckReport::Lost, kFailureExitStatus);
}

}  // namespace

bool death_statement_runs_here(const DeathCheck& check) {
    const std::shared_ptr<CheckRecord> record = current_check_record();
    if (!record || record->closed() || record->case_name().empty()) {
        fail(check, labelled("ended", "not started: a death check runs only inside a case"));
        return false;
    }
    const std::string site = std::string{check.file} + ":" + std::to_string(check.line);
    if (const std::optional<DeathCheckOrder>& order = death_check_order())
        return is_ordered_check(*order, *record, site);

    DeathCheckOrder order;
    order.case_name = record->case_name();
    order.ordinal = record->next_death_check();
    order.site = site;
    order.run_seed = run_seed_of_process();
    SelfRun run;
    run.args = process_arguments();
    if (run.args.empty())
        run.args.emplace_back("...");
    run.env = child_environment(order);
    run.report_fd = kDeathCheckReportFd;
    run.time_limit = time_limit();
    const SelfRunEnding ending = run_self(run);
    if (std::optional<std::string> failure = judge(check, ending, run.time_limit))
        fail(check, std::move(*failure));
    return false;
}

void death_statement_survived(bool threw) {
    end_fresh_process(threw ? DeathCheckReport::Threw : DeathCheckReport::Returned, 0);
}

}  // namespace harness::detail
