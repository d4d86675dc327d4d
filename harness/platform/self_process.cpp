/*
 * Runs the current executable as a child and collects what it writes. run_self opens three pipes,
 * hands their write ends to spawn_process, then loops: it polls the read ends, reads what is
 * there, and checks without blocking whether the child has ended. Past the deadline it kills the
 * child and reaps it. The loop leaves only after a pass that follows the child's end and finds
 * nothing more to read. Failures before or during this come back as a NotStarted ending with a
 * text, not as an exception.
 */
#include "harness/platform/self_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "harness/platform/clock.hpp"
#include "harness/platform/spawn_process.hpp"

namespace harness {

namespace {

// Descriptors for the parent's ends and the child's, closed at the end.
class Pipe {
  public:
    Pipe() = default;
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    ~Pipe() {
        close_read();
        close_write();
    }

    // Both ends close on exec, and sit at 10 or above, clear of the numbers
    // the child is given them at.
    bool open() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        read_ = moved_up(fds[0]);
        write_ = moved_up(fds[1]);
        return read_ >= 0 && write_ >= 0;
    }
    int read_end() const { return read_; }
    int write_end() const { return write_; }
    void close_read() { close_fd(read_); }
    void close_write() { close_fd(write_); }

  private:
    // Duplicates to the lowest free descriptor from 10 up and closes the original even when that
    // fails, so the caller owns just the result, or -1. Were a write end itself number 1 or 2, the
    // child's dup2 calls could overwrite it before it was copied; this holds for a report_fd below
    // 10.
    static int moved_up(int fd) {
        const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
        ::close(fd);
        return moved;
    }
    // Resetting to -1 makes a second close harmless, so the destructor can follow an explicit
    // close_write.
    static void close_fd(int& fd) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    int read_ = -1;
    int write_ = -1;
};

// Reads what one descriptor has now; false at its end (or an error).
bool read_some(int fd, std::string* into, std::size_t keep) {
    char block[4096];
    for (;;) {
        const ssize_t got = ::read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        if (into != nullptr) {
            into->append(block, static_cast<std::size_t>(got));
            // Keeps the tail: with keep at 1048576 and 4096 bytes more than that held, the oldest
            // 4096 go.
            if (into->size() > keep)
                into->erase(0, into->size() - keep);
        }
        return true;
    }
}

SelfRunEnding not_started(std::string why) {
    SelfRunEnding ending;
    ending.error = std::move(why);
    return ending;
}

// Expects a status from waitpid for a child that has ended; run_self overrides the kind afterwards
// for a timeout.
SelfRunEnding ending_of(int status) {
    const ProcessEnd end = process_end(status);
    SelfRunEnding ending;
    ending.kind = end.signalled ? SelfRunEnding::Kind::Signalled : SelfRunEnding::Kind::Exited;
    ending.number = end.code;
    return ending;
}

}  // namespace

SelfRunEnding run_self(const SelfRun& run) {
    Pipe out;
    Pipe err;
    Pipe reports;
    if (!out.open() || !err.open() || !reports.open())
        return not_started(std::string{"cannot make a pipe: "} + std::strerror(errno));
    const Result<pid_t, SpawnFailure> started = spawn_process(SpawnRequest{
        .path = "/proc/self/exe",
        .args = run.args,
        .env = run.env,
        .descriptors = {{out.write_end(), 1},
                        {err.write_end(), 2},
                        {reports.write_end(), run.report_fd}},
        .signals_to_default = std::nullopt,  // every signal
        .own_process_group = false,
    });
    if (!started)
        return not_started(std::string{"cannot start /proc/self/exe: "} +
                           std::strerror(started.error().os_code));
    const pid_t pid = started.value();
    // While the parent held its own copies of the write ends, the read ends would never report end
    // of file.
    out.close_write();
    err.close_write();
    reports.close_write();

    std::string err_bytes;
    std::string report_bytes;
    struct Stream {
        int fd;
        std::string* into;
        std::size_t keep;
        bool open;
    };
    // Standard output has no target but is still read, since a child writing to a full pipe would
    // block. Reports are capped at the same size as standard error, keeping the last bytes.
    Stream streams[] = {{out.read_end(), nullptr, 0, true},
                        {err.read_end(), &err_bytes, kKeptErrorBytes, true},
                        {reports.read_end(), &report_bytes, kKeptErrorBytes, true}};

    const MonotonicTime deadline = monotonic_now() + run.time_limit;
    std::optional<int> status;
    bool timed_out = false;
    bool lost = false;
    // Until the child has ended and its pipes are drained; a descendant
    // that keeps a pipe open does not keep the check waiting once the child
    // itself has ended.
    for (bool drained_after_end = false; !drained_after_end;) {
        pollfd polled[3];
        nfds_t count = 0;
        Stream* order[3];
        for (Stream& stream : streams) {
            if (stream.open) {
                polled[count] = {stream.fd, POLLIN, 0};
                order[count++] = &stream;
            }
        }
        // Taken before polling, so output written just before the end is still picked up: the pass
        // that reaps the child is followed by at least one more, which polls without waiting.
        const bool ended = status.has_value();
        const int wait_ms = ended ? 0 : 50;
        const int ready = count == 0 ? 0 : ::poll(polled, count, wait_ms);
        // With every pipe closed and the child still running there is nothing to poll, and without
        // this sleep the loop would spin.
        if (count == 0 && !ended)
            ::usleep(20'000);
        if (ready > 0) {
            for (nfds_t i = 0; i < count; ++i) {
                // A hang-up also sets revents; the read then returns 0 and the stream drops out of
                // later polls.
                if (polled[i].revents != 0 &&
                    !read_some(order[i]->fd, order[i]->into, order[i]->keep))
                    order[i]->open = false;
            }
            if (ended)
                continue;  // drain what is there before leaving
        }
        if (ended) {
            drained_after_end = true;
            continue;
        }
        int raw = 0;
        pid_t reaped = 0;
        do {
            reaped = ::waitpid(pid, &raw, WNOHANG);
        } while (reaped < 0 && errno == EINTR);
        if (reaped == pid) {
            status = raw;
        } else if (reaped < 0) {
            status = 0;  // reaped by someone else: how it ended is unknown
            lost = true;
        } else if (monotonic_now() >= deadline) {
            ::kill(pid, SIGKILL);
            // This wait may block, as SIGKILL cannot be caught or ignored. It also fills raw with
            // the final status and leaves no zombie.
            while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
            }
            timed_out = true;
            status = raw;
        }
    }

    // Must come before the status is decoded: the 0 stored in that case only stops the loop and
    // would read as a successful exit.
    if (lost)
        return not_started("another part of the process reaped the child first");
    SelfRunEnding ending = ending_of(*status);
    // Only the kind changes; number keeps what the wait status held, 9 for a child that SIGKILL
    // ended.
    if (timed_out)
        ending.kind = SelfRunEnding::Kind::TimedOut;
    ending.err = std::move(err_bytes);
    ending.reports = std::move(report_bytes);
    return ending;
}

}  // namespace harness
