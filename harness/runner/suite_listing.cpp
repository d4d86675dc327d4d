#include "harness/runner/suite_listing.hpp"

#include <poll.h>
#include <sys/wait.h>

#include <cerrno>
#include <variant>

#include "harness/runner/suite_event.hpp"

namespace harness::runner {

namespace {

// The first line of what the suite wrote on standard error, for the message.
std::string first_line(const std::string& text) {
    const std::string line = text.substr(0, text.find('\n'));
    return line.empty() ? line : ": " + line;
}

ProcessEnd wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status))
        return {true, WTERMSIG(status)};
    return {false, WEXITSTATUS(status)};
}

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

Result<std::vector<ListedCase>, std::string> finish_listing(ChildProcess listing) {
    std::string out;
    std::string err;
    bool out_open = true;
    bool err_open = true;
    while (out_open || err_open) {
        pollfd fds[2] = {{listing.out_fd(), POLLIN, 0}, {listing.err_fd(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        if (out_open)
            out_open = listing.read_out(out);
        if (err_open)
            err_open = listing.read_err(err);
    }
    const ProcessEnd end = wait_for(listing.pid());
    if (end.signalled)
        return "its listing ended with signal " + signal_name(end.code) + first_line(err);
    if (end.code != 0)
        return "its listing ended with status " + std::to_string(end.code) + first_line(err);

    std::vector<ListedCase> cases;
    bool started = false;
    bool finished = false;
    std::size_t at = 0;
    while (at < out.size()) {
        const std::size_t end_of_line = out.find('\n', at);
        if (end_of_line == std::string::npos)
            return std::string{"its listing ends in the middle of a line"};
        const std::string_view line{out.data() + at, end_of_line - at};
        at = end_of_line + 1;
        std::optional<SuiteEvent> event = parse_suite_event(line);
        if (!event || finished)
            return "its listing holds a line that is no listing event: " +
                   std::string{line.substr(0, 200)};
        if (std::holds_alternative<DiscoveryStarted>(*event)) {
            started = true;
        } else if (auto* found = std::get_if<CaseDiscovered>(&*event); found && started) {
            cases.push_back({std::move(found->name), std::move(found->source_path),
                             found->start_line, found->ignore, std::move(found->ignore_message)});
        } else if (auto* done = std::get_if<DiscoveryFinished>(&*event); done && started) {
            if (done->total != cases.size())
                return std::string{"its listing's count does not match the cases it listed"};
            finished = true;
        } else {
            return "its listing holds a line that is no listing event: " +
                   std::string{line.substr(0, 200)};
        }
    }
    if (!finished)
        return std::string{"its listing did not finish"};
    return cases;
}

}  // namespace harness::runner
