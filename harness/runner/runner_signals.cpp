/*
 * Turns asynchronous signals into bytes in a non-blocking pipe, which `take()` later drains on the
 * normal path of the program. The handler reaches the pipe through one file-level descriptor,
 * because a signal handler gets no object to work on. The constructor publishes that descriptor
 * before it installs a handler, and the destructor restores the old dispositions before it
 * withdraws and closes it.
 */
#include "harness/runner/runner_signals.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace harness::runner {

namespace {

// The position here is also the index into `previous_`, so a signal added needs that array to grow
// too.
constexpr int kSignals[] = {SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

std::atomic<int> g_write_fd{-1};

void on_signal(int signal_number) {
    // The interrupted code may be about to read `errno`, which the write can change.
    const int saved = errno;
    const int fd = g_write_fd.load();
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signal_number);
        (void)!::write(fd, &byte, 1);
    }
    errno = saved;
}

}  // namespace

RunnerSignals::RunnerSignals() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        read_fd_ = fds[0];
        write_fd_ = fds[1];
    }
    g_write_fd.store(write_fd_);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        ::sigaction(kSignals[i], nullptr, &previous_[i]);
        // A hang-up or quit that was ignored when the runner started (nohup,
        // a shell's trap) stays ignored.
        if ((kSignals[i] == SIGHUP || kSignals[i] == SIGQUIT) && previous_[i].sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = kSignals[i] == SIGPIPE ? SIG_IGN : &on_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART | (kSignals[i] == SIGCHLD ? SA_NOCLDSTOP : 0);
        ::sigaction(kSignals[i], &action, nullptr);
    }
}

RunnerSignals::~RunnerSignals() {
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &previous_[i], nullptr);
    g_write_fd.store(-1);
    for (const int fd : {read_fd_, write_fd_}) {
        if (fd >= 0)
            ::close(fd);
    }
}

std::vector<int> RunnerSignals::take() {
    std::vector<int> arrived;
    unsigned char buffer[64];
    for (;;) {
        const ssize_t got = ::read(read_fd_, buffer, sizeof buffer);
        if (got > 0) {
            arrived.insert(arrived.end(), buffer, buffer + got);
            continue;
        }
        // Otherwise an empty pipe (EAGAIN) ends the loop.
        if (got < 0 && errno == EINTR)
            continue;
        return arrived;
    }
}

}  // namespace harness::runner
