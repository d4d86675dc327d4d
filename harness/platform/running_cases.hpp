#pragma once

// What the process knows about the cases that run right now, for the hooks
// that report a process ending in the middle of a run: a call to exit()
// inside a case, fatal signals (fatal_signals.hpp) and std::terminate (the
// fatal-failure hook, capture.hpp).
//
// The table of running cases has a fixed size and is lock-free, so that a
// signal handler can read it: each slot holds a case's name, its capture
// buffer (null when capture is off) and its block of uncaptured lines (null
// when capture is on). Workers register a case for the time
// its body runs. Readers in a signal handler read the slots without
// synchronisation beyond the atomics; a slot that is being cleared at that
// very moment may be read stale, which a process about to end accepts.

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "harness/platform/fatal_signals.hpp"

namespace harness {

class CaptureBuffer;
class UncapturedLines;

// Registers a running case for its lifetime. `name`, `buffer` and `lines`
// (the block of an uncaptured case, which threads the case starts inherit
// and by which they are known) must outlive the registration. When the
// table is full the case runs unregistered (it is then not named by the
// process-ending reports).
class RunningCaseEntry {
  public:
    RunningCaseEntry(std::string_view name, CaptureBuffer* buffer,
                     const UncapturedLines* lines = nullptr);
    RunningCaseEntry(const RunningCaseEntry&) = delete;
    RunningCaseEntry& operator=(const RunningCaseEntry&) = delete;
    ~RunningCaseEntry();

  private:
    int slot_ = -1;
};

// How a process ending in the middle of a run is described.
enum class ProcessEnding { Exit, Signal, Terminate };

// Writes, using only async-signal-safe calls, the report of a process that
// ends while cases run: on standard error one line per running case, the
// case of the current thread first (a thread that a case started counts as
// the case's):
//   "error: case 'NAME' called exit() before it finished\n"
//   "error: case 'NAME' ended the process with signal SIGSEGV\n"
//   "error: case 'NAME' called std::terminate\n"
//   "error: case 'NAME' was still running\n"  (every other running case)
// or, when the current thread belongs to no case,
//   "error: the process was told to exit during the run\n"
//   "error: the process received signal SIGSEGV during the run\n"
//   "error: std::terminate was called during the run\n"
// then, on standard output, the captured output of each running case that
// has any, under the header "---- NAME stdout ----\n" and followed by "\n".
// Exactly one report is written per process: returns false, writing
// nothing, when another thread claimed it first. The thread that writes it
// keeps the standard streams' locks, and what it prints afterwards goes
// straight to the descriptors (bypass_routing_on_this_thread).
bool report_process_ending(ProcessEnding ending, int signal_number) noexcept;

// Whether the current thread wrote the report above: the process ends on
// this thread's account, and whatever follows on it (the SIGABRT of
// std::abort, an exit() called by a terminate handler) adds nothing and
// ends the process at once.
bool ending_reported_on_this_thread() noexcept;

// Whether a run is active (between ActiveRun's construction and finish()).
bool run_active() noexcept;

// Whether the current process is a child forked by a case during the run:
// its process id differs from the one recorded when the run started.
bool in_process_forked_by_case() noexcept;

// In a child forked by a case whose body has now returned or thrown there:
// writes the part of a line the child printed last and has not written yet,
// then ends that process at once with _exit (0 when the body succeeded,
// else 101), touching nothing else of the harness's state. Elsewhere: does
// nothing.
void leave_process_forked_by_case(bool succeeded) noexcept;

// The time a run is active. On construction: records the process id,
// registers (once per process) an exit hook and a quick-exit hook that,
// while a run is active in this process, report the running cases and end
// the process with status 101; installs the fatal-signal handlers; makes
// forked children start with the default SIGPIPE disposition; creates
// `premature_exit_file` when given (a relative path is resolved against the
// working directory at this moment); sets HARNESS_ACTIVE_RUN_PID in the
// environment to the process id; and gives the constructing thread an
// alternate signal stack. finish() (or destruction) ends the run and
// removes that file, unless the process started as a program that a case
// executed in place of an unfinished run (HARNESS_ACTIVE_RUN_PID already
// held its id): that file stays, so the replaced run never reads as done.
// A run started as a child process by a case of another run (the variable
// names another process) leaves that run's file alone.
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
    std::optional<std::string> premature_exit_file_;  // an absolute path
    bool keep_premature_exit_file_ = false;
    bool active_ = false;
};

}  // namespace harness
