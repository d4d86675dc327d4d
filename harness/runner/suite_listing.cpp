#include "harness/runner/suite_listing.hpp"

#include <poll.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <optional>
#include <variant>

#include "harness/platform/signal_names.hpp"
#include "harness/report/seconds_form.hpp"
#include "harness/runner/suite_event.hpp"

namespace harness::runner {

namespace {

// The first line of what the suite wrote on standard error, for the message.
std::string first_line(const std::string& text) {
    const std::string line = text.substr(0, text.find('\n'));
    return line.empty() ? line : ": " + line;
}

// How the process ended, once it has; none while it runs.
std::optional<ProcessEnd> ended(pid_t pid) {
    int status = 0;
    pid_t got = 0;
    do {
        got = ::waitpid(pid, &status, WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got != pid)
        return std::nullopt;
    return process_end(status);
}

// The longest wait for the listing's output: a process the listing left
// behind may hold its pipes open, so its end is looked for now and then too.
constexpr int kLongestWaitMs = 100;

}  // namespace

std::vector<std::string> listing_arguments(const std::vector<std::string>& suite_arguments) {
    std::vector<std::string> args = {"--list", "--format", "json", "-Z", "unstable-options"};
    args.insert(args.end(), suite_arguments.begin(), suite_arguments.end());
    return args;
}

IoResult<ChildProcess> start_listing(const std::string& suite,
                                     const std::vector<std::string>& suite_arguments,
                                     const std::vector<std::string>& env) {
    return ChildProcess::spawn(suite, listing_arguments(suite_arguments), env);
}

namespace {

// Reads listing lines as they come, so that a listing of many cases is
// never held twice. A line that is no event at all is what the suite's own
// code printed (a static constructor's "plugin loaded", say) and is passed
// over: it can neither add a case nor take one away, since a case's line
// that such output broke would leave the listing's count short of the
// closing event's, and the listing would be refused.
class ListingReader {
  public:
    void line(std::string_view text) {
        if (!problem_.empty())
            return;
        std::optional<SuiteEvent> event = parse_suite_event(text);
        if (!event)
            return;
        if (finished_) {
            fail(text);
        } else if (std::holds_alternative<DiscoveryStarted>(*event)) {
            started_ = true;
        } else if (auto* found = std::get_if<CaseDiscovered>(&*event); found && started_) {
            cases_.push_back({std::move(found->name), std::move(found->source_path),
                              found->start_line, found->ignore, std::move(found->ignore_message)});
        } else if (auto* done = std::get_if<DiscoveryFinished>(&*event); done && started_) {
            if (done->total != cases_.size())
                problem_ = "its listing's count does not match the cases it listed";
            finished_ = true;
        } else {
            fail(text);
        }
    }

    // Takes the complete lines at the front of `pending`.
    void lines(std::string& pending) {
        std::size_t at = 0;
        for (std::size_t end = pending.find('\n'); end != std::string::npos;
             end = pending.find('\n', at)) {
            line(std::string_view{pending}.substr(at, end - at));
            at = end + 1;
        }
        pending.erase(0, at);
    }

    Result<std::vector<ListedCase>, std::string> result(const std::string& rest) {
        if (problem_.empty() && !rest.empty() && parse_suite_event(rest))
            problem_ = "its listing ends in the middle of a line";
        if (problem_.empty() && !finished_)
            problem_ = "its listing did not finish";
        if (!problem_.empty())
            return problem_;
        return std::move(cases_);
    }

  private:
    void fail(std::string_view text) {
        problem_ = "its listing holds an event out of place: " + std::string{text.substr(0, 200)};
    }

    std::vector<ListedCase> cases_;
    std::string problem_;
    bool started_ = false;
    bool finished_ = false;
};

}  // namespace

Result<std::vector<ListedCase>, std::string> finish_listing(ChildProcess listing,
                                                            std::optional<double> timeout_seconds,
                                                            const ListingInterrupt& interrupt) {
    using Clock = std::chrono::steady_clock;
    const std::optional<Clock::time_point> deadline =
        timeout_seconds
            ? std::optional{Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                               std::chrono::duration<double>(*timeout_seconds))}
            : std::nullopt;
    ListingReader reader;
    std::string out;
    std::string err;
    bool out_open = true;
    bool err_open = true;
    std::optional<ProcessEnd> end;
    while (out_open || err_open) {
        pollfd fds[3] = {{listing.out_fd(), POLLIN, 0},
                         {listing.err_fd(), POLLIN, 0},
                         {interrupt.fd, POLLIN, 0}};
        int wait = kLongestWaitMs;
        if (deadline) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
            if (left.count() <= 0) {
                listing.kill_all();
                (void)wait_for_child(listing.pid());
                return "its listing did not end within " + format_seconds(*timeout_seconds) + " s";
            }
            wait = static_cast<int>(std::min<std::int64_t>(left.count(), kLongestWaitMs));
        }
        if (::poll(fds, interrupt.fd >= 0 ? 3 : 2, wait) < 0 && errno != EINTR)
            break;
        if (interrupt.fd >= 0 && fds[2].revents != 0 && interrupt.interrupted()) {
            listing.kill_all();
            (void)wait_for_child(listing.pid());
            return std::string{"the run was interrupted while the suite was being listed"};
        }
        if (out_open) {
            out_open = listing.read_out(out);
            reader.lines(out);
        }
        if (err_open)
            err_open = listing.read_err(err);
        if (!end)
            end = ended(listing.pid());
        if (end && (out_open || err_open)) {
            // The listing's process is gone and what it wrote is in the
            // pipes; whatever it left behind holding them open goes too.
            listing.signal_group(SIGKILL);
            if (out_open) {
                (void)listing.read_out(out);
                reader.lines(out);
            }
            if (err_open)
                (void)listing.read_err(err);
            break;
        }
    }
    if (!end)
        end = wait_for_child(listing.pid());
    if (end->signalled)
        return "its listing ended with signal " + signal_name(end->code) + first_line(err);
    if (end->code != 0)
        return "its listing ended with status " + std::to_string(end->code) + first_line(err);
    return reader.result(out);
}

}  // namespace harness::runner
