#pragma once

// The time a run is active in this process.

#include <optional>
#include <string>

#include "harness/platform/crash/alternate_signal_stack.hpp"
#include "harness/platform/crash/crash_handling.hpp"

namespace harness {

// On construction: engages the crash handling (crash/crash_handling.hpp:
// exit(), fatal signals, SIGINT and SIGTERM during the run report the
// running cases); makes forked children start with the default SIGPIPE
// disposition; creates `premature_exit_file` when given (a relative path is
// resolved against the working directory at this moment); sets
// HARNESS_ACTIVE_RUN_PID in the environment to the process id; and gives
// the constructing thread an alternate signal stack. finish() (or
// destruction) ends the run and removes that file, unless the process
// started as a program that a case executed in place of an unfinished run
// (HARNESS_ACTIVE_RUN_PID already held its id): that file stays, so the
// replaced run never reads as done. A run started as a child process by a
// case of another run (the variable names another process) leaves that
// run's file alone.
class ActiveRun {
  public:
    explicit ActiveRun(std::optional<std::string> premature_exit_file);
    ActiveRun(const ActiveRun&) = delete;
    ActiveRun& operator=(const ActiveRun&) = delete;
    ~ActiveRun();

    void finish();

  private:
    // Cases may run on the driver's thread too (benchmarks, in-line runs).
    AlternateSignalStack driver_signal_stack_;
    CrashHandling crash_handling_;
    std::optional<std::string> premature_exit_file_;  // an absolute path
    bool keep_premature_exit_file_ = false;
    bool active_ = false;
};

}  // namespace harness
