#pragma once

// The handlers that CrashHandling engages and disengages; for this folder
// only.

namespace harness {

// Installs the handlers of SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT,
// once per process; they report only while a run is active.
void install_fatal_signal_handlers() noexcept;

// Registers the exit() and quick_exit() hooks, once per process; they
// report only while a run is active.
void register_exit_hooks() noexcept;

// Installs the handlers of SIGINT and SIGTERM for a run, leaving a signal
// that the process was started to ignore ignored; the restore puts back
// what was there before.
void install_interrupt_handlers() noexcept;
void restore_interrupt_handlers() noexcept;

// Gives `signal_number` its default action.
void give_default_action(int signal_number) noexcept;

}  // namespace harness
