#pragma once

// What the process knows about the cases that run right now, for the hooks
// that report a process ending in the middle of a run: a call to exit()
// inside a case, and fatal signals (fatal_signals.hpp).
//
// The table of running cases has a fixed size and is lock-free, so that a
// signal handler can read it: each slot holds a case's name and its capture
// buffer (null when capture is off). Workers register a case for the time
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

// Registers a running case for its lifetime. `name` and `buffer` must
// outlive the registration. When the table is full the case runs
// unregistered (it is then not named by the process-ending reports).
class RunningCaseEntry {
  public:
    RunningCaseEntry(std::string_view name, CaptureBuffer* buffer);
    RunningCaseEntry(const RunningCaseEntry&) = delete;
    RunningCaseEntry& operator=(const RunningCaseEntry&) = delete;
    ~RunningCaseEntry();

  private:
    int slot_ = -1;
};

// How a process ending in the middle of a run is described.
enum class ProcessEnding { Exit, Signal };

// Writes, using only async-signal-safe calls, the report of a process that
// ends while cases run: on standard error one line per running case, the
// case of the current thread first:
//   "error: case 'NAME' called exit() before it finished\n"
//   "error: case 'NAME' ended the process with signal SIGSEGV\n"
//   "error: case 'NAME' was still running\n"  (every other running case)
// or, when the current thread belongs to no case,
//   "error: the process was told to exit during the run\n"
//   "error: the process received signal SIGSEGV during the run\n"
// then, on standard output, the captured output of each running case that
// has any, under the header "---- NAME stdout ----\n" and followed by "\n".
// Returns false, writing nothing, when the report was already written by
// another thread or by the terminate hook.
bool report_process_ending(ProcessEnding ending, int signal_number) noexcept;

// Marks the process ending as reported (the terminate hook writes its own
// report), so that the signal that follows adds nothing.
void mark_process_ending_reported() noexcept;

// Whether mark_process_ending_reported() was called.
bool ending_reported_by_terminate_hook() noexcept;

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
// forked children start with the default SIGPIPE disposition; and creates
// `premature_exit_file` when given; and gives the constructing thread an
// alternate signal stack. finish() (or destruction) ends the run and
// removes that file.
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
    std::optional<std::string> premature_exit_file_;
    bool active_ = false;
};

}  // namespace harness
