#pragma once

// How the process ends in the middle of a run, and who reports it.
//
// A run can end before its report is complete in these ways, each handled
// in this folder:
//   - a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT), stack
//     overflow included: fatal_signals.cpp;
//   - std::terminate: terminate_hook.cpp;
//   - exit() or quick_exit() inside a case: exit_hooks.cpp;
//   - SIGINT or SIGTERM from outside: interrupt_signals.cpp;
//   - a case body that returns in a child it forked: running_case_table.cpp;
//   - a failure of the harness's own that ends the process with status 101
//     (an invalid setting in fatal.cpp, a check outside any case in
//     core/check.cpp and check_record.cpp, the failed end of a run in
//     harness_main.cpp): each calls claim_ending_or_wait() before it writes
//     its last words and ends with exit_with_failure_status().
//
// The rule that keeps these apart: exactly one thread reports the end and
// ends the process. It is the thread whose claim_process_ending() succeeds,
// one compare-and-swap on one flag. A thread that loses the claim writes
// nothing and waits for the end (wait_for_the_end); the winner writes the
// report (ending_report.hpp) and then ends the process with the signal, the
// SIGABRT of std::abort, or status 101.
//
// What runs while the process ends may run in a signal handler, on any
// thread, at any moment: it uses only async-signal-safe calls (write,
// sigaction, raise, nanosleep, getpid), atomics, fixed-size tables and the
// capture's functions made for crashes (*_while_crashing), and allocates
// nothing. Only the set-up (installing the handlers, the alternate stack's
// memory) runs in ordinary code. scripts/check-layers refuses the standard
// headers that allocate in this folder. CrashHandling (crash_handling.hpp)
// engages the handlers for a run and disengages them at its end, in one
// place; the terminate hook comes with the capture hooks (capture/capture.hpp).

namespace harness {

// The status with which the process ends after any failure of its own.
inline constexpr int kFailureExitStatus = 101;

// The one claim: true for the first thread that asks, false for every later
// one (and for the first one asking again).
bool claim_process_ending() noexcept;

// Whether the current thread holds the claim: the process ends on this
// thread's account, and whatever follows on it (the SIGABRT of std::abort,
// an exit() called by a terminate handler) adds nothing and ends the
// process at once.
bool ending_reported_on_this_thread() noexcept;

// Waits for good: the thread that holds the claim ends the process.
[[noreturn]] void wait_for_the_end() noexcept;

// For the harness's own failure exits, before they write their last words:
// takes the claim, or returns at once when this thread holds it already;
// when another thread holds it, waits for that thread to end the process.
void claim_ending_or_wait() noexcept;

// Ends the process at once with status 101, running no exit handlers.
[[noreturn]] void exit_with_failure_status() noexcept;

}  // namespace harness
