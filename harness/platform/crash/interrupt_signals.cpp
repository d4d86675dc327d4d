#include <csignal>

#include "harness/platform/crash/ending_report.hpp"
#include "harness/platform/crash/handlers.hpp"
#include "harness/platform/crash/process_ending.hpp"
#include "harness/platform/crash/running_case_table.hpp"

namespace harness {

namespace {

constexpr int kInterruptSignals[] = {SIGINT, SIGTERM};
constexpr std::size_t kInterrupts = sizeof kInterruptSignals / sizeof kInterruptSignals[0];

// What each signal had before the run; written only by the thread that
// engages and disengages the handlers, while the run is not active.
struct Previous {
    struct sigaction action {};
    bool replaced = false;
};
Previous g_previous[kInterrupts];

// SIGINT or SIGTERM from outside while cases run: the running cases are
// named with their output so far, and the process ends with the signal, so
// that whoever stopped it sees how it ended.
void on_interrupt(int signal_number) {
    // The default actions first: a second interrupt while this one is
    // reported ends the process at once, on whichever thread receives it.
    for (const int interrupt : kInterruptSignals)
        give_default_action(interrupt);
    if (run_active() && !in_process_forked_by_case()) {
        // This thread is reporting another ending already, which goes on.
        if (ending_reported_on_this_thread())
            return;
        if (!report_process_ending(ProcessEnding::Interrupt, signal_number))
            wait_for_the_end();
    }
    // Pending until the handler returns, then it ends the process.
    (void)::raise(signal_number);
}

}  // namespace

void install_interrupt_handlers() noexcept {
    for (std::size_t i = 0; i < kInterrupts; ++i) {
        Previous& previous = g_previous[i];
        previous.replaced = false;
        if (::sigaction(kInterruptSignals[i], nullptr, &previous.action) != 0)
            continue;
        // A process started to ignore an interrupt (a background job, nohup)
        // keeps ignoring it.
        if (previous.action.sa_handler == SIG_IGN && (previous.action.sa_flags & SA_SIGINFO) == 0)
            continue;
        struct sigaction action {};
        action.sa_handler = &on_interrupt;
        sigemptyset(&action.sa_mask);
        // One interrupt at a time on the thread that reports.
        for (const int other : kInterruptSignals)
            sigaddset(&action.sa_mask, other);
        action.sa_flags = SA_ONSTACK;
        previous.replaced = ::sigaction(kInterruptSignals[i], &action, nullptr) == 0;
    }
}

void restore_interrupt_handlers() noexcept {
    for (std::size_t i = 0; i < kInterrupts; ++i) {
        if (g_previous[i].replaced)
            (void)::sigaction(kInterruptSignals[i], &g_previous[i].action, nullptr);
        g_previous[i].replaced = false;
    }
}

}  // namespace harness
