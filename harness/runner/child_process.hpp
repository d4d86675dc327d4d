#pragma once

// A suite process the runner started: its id (also the id of the process
// group it leads, so that a whole suite, with anything its cases started,
// can be signalled) and the reading ends of the pipes that are its standard
// output and standard error. Owns the descriptors; the process itself is
// reaped by whoever watches it (reap_ended_child, wait_for_child). Not
// copyable.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "harness/platform/io_error.hpp"
// ProcessEnd and process_end, for how a suite process ended.
#include "harness/platform/spawn_process.hpp"

namespace harness::runner {

class ChildProcess {
  public:
    // Starts `executable` with `args` (argv[1..]) and the runner's
    // environment changed by `extra_env` ("NAME=value" sets NAME, a bare
    // "NAME" removes it),
    // in a new process group, standard input /dev/null, both output streams
    // non-blocking pipes to the runner.
    static IoResult<ChildProcess> spawn(const std::string& executable,
                                        const std::vector<std::string>& args,
                                        const std::vector<std::string>& extra_env);

    // No process: the state before one is started or after it moved away.
    ChildProcess() = default;
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    int out_fd() const { return out_fd_; }
    int err_fd() const { return err_fd_; }

    // Reads what is there now into `into`; false once the stream is at its
    // end (the descriptor is then closed).
    bool read_out(std::string& into) { return read_some(out_fd_, into); }
    bool read_err(std::string& into) { return read_some(err_fd_, into); }

    // Sends `signal` to the process alone, or to its whole group.
    void signal(int signal_number) const;
    void signal_group(int signal_number) const;
    // Kills the whole group and the process itself, which a case may have
    // moved out of it. Only for a process not yet reaped: its id is still
    // its own.
    void kill_all() const;

  private:
    ChildProcess(pid_t pid, int out_fd, int err_fd) : pid_(pid), out_fd_(out_fd), err_fd_(err_fd) {}
    static bool read_some(int& fd, std::string& into);
    void close_all();

    pid_t pid_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
};

// Reaps one ended child without waiting: its id and how it ended, or none
// when no child has ended.
std::optional<std::pair<pid_t, ProcessEnd>> reap_ended_child();

// Waits for the child `pid` to end and reaps it.
ProcessEnd wait_for_child(pid_t pid);

}  // namespace harness::runner
