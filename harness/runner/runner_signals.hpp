#pragma once

// The signals the runner reacts to while it supervises suites: SIGCHLD (a
// suite ended), SIGINT, SIGTERM, SIGHUP and SIGQUIT (stop; a hang-up or a
// Ctrl-\ would otherwise end the runner and leave its suites, each in a
// process group of its own, running). Their handlers only write the
// signal's number to a pipe that the runner's poll loop watches, so the
// loop wakes at once and does everything else itself. Installed for the
// lifetime of the object (one at a time); the previous dispositions come
// back on destruction. SIGPIPE is ignored for that time, so that a write to
// a closed pipe is an error value.

#include <csignal>
#include <vector>

namespace harness::runner {

class RunnerSignals {
  public:
    RunnerSignals();
    RunnerSignals(const RunnerSignals&) = delete;
    RunnerSignals& operator=(const RunnerSignals&) = delete;
    ~RunnerSignals();

    // The descriptor to poll for reading.
    int wake_fd() const { return read_fd_; }

    // The signals that arrived since the last call, in order.
    std::vector<int> take();

  private:
    int read_fd_ = -1;
    int write_fd_ = -1;
    struct sigaction previous_[6]{};
};

}  // namespace harness::runner
