#pragma once

// The report of a process that ends in the middle of a run.

namespace harness {

// How a process ending in the middle of a run came about.
// `Exit` is exit() with a status the hook saw; `QuickExit` is quick_exit(),
// whose status no hook sees.
enum class ProcessEnding { Exit, QuickExit, Signal, Terminate, Interrupt };

// Takes the claim (process_ending.hpp) and writes, using only
// async-signal-safe calls, the report of a process that ends while cases
// run: on standard error one line per running case, the case of the
// current thread first (a thread that a case started counts as the case's):
//   "error: case 'NAME' called exit(3) before it finished\n"  (exit(3))
//   "error: case 'NAME' called exit() before it finished\n"   (quick_exit)
//   "error: case 'NAME' ended the process with signal SIGSEGV\n"
//   "error: case 'NAME' called std::terminate\n"
//   "error: case 'NAME' was still running\n"  (every other running case)
// or, when the current thread belongs to no case,
//   "error: the process was told to exit during the run\n"
//   "error: the process received signal SIGSEGV during the run\n"
//   "error: std::terminate was called during the run\n"
// and for an interrupt from outside, which no case caused, whichever
// thread receives it,
//   "error: the run was interrupted by SIGINT\n" (or SIGTERM)
// followed by "error: case 'NAME' was still running\n" for every running
// case; then, on standard output, the captured output of each running case
// that has any, under the header "---- NAME stdout ----\n" and followed by
// "\n". `detail` is the signal number of a signal or an interrupt and the
// status given to exit() for Exit. Returns false, writing nothing, when another thread claimed the
// ending first. The thread that writes it keeps the standard streams'
// locks, and what it prints afterwards goes straight to the descriptors
// (bypass_routing_on_this_thread).
bool report_process_ending(ProcessEnding ending, int detail) noexcept;

}  // namespace harness
