#include <atomic>
#include <csignal>

#include "harness/platform/crash/ending_report.hpp"
#include "harness/platform/crash/handlers.hpp"
#include "harness/platform/crash/process_ending.hpp"
#include "harness/platform/crash/running_case_table.hpp"

namespace harness {

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Runs on the alternate stack when the thread has one.
void on_fatal_signal(int signal_number) {
    // The default action first: a second fault while reporting ends the
    // process with the signal instead of recursing.
    give_default_action(signal_number);
    if (run_active() && !in_process_forked_by_case()) {
        // A signal that follows this thread's own report (the SIGABRT of
        // std::terminate) ends the process at once.
        if (!ending_reported_on_this_thread() &&
            !report_process_ending(ProcessEnding::Signal, signal_number))
            wait_for_the_end();
    }
    // Pending until the handler returns; a fault that the returning
    // instruction repeats ends the process the same way.
    (void)::raise(signal_number);
}

std::atomic<bool> g_installed{false};

}  // namespace

void install_fatal_signal_handlers() noexcept {
    if (g_installed.exchange(true))
        return;
    for (const int signal_number : kFatalSignals) {
        struct sigaction action {};
        action.sa_handler = &on_fatal_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_ONSTACK;
        (void)::sigaction(signal_number, &action, nullptr);
    }
}

void give_default_action(int signal_number) noexcept {
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    (void)::sigaction(signal_number, &default_action, nullptr);
}

}  // namespace harness
