#include "harness/platform/fatal_signals.hpp"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <mutex>
#include <new>

#include "harness/platform/running_cases.hpp"

namespace harness {

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Runs on the alternate stack when the thread has one. Only async-signal-safe
// calls: the table read and the writes of report_process_ending, sigaction
// and raise.
void on_fatal_signal(int signal_number) {
    // The default action first: a second fault while reporting ends the
    // process with the signal instead of recursing.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    (void)::sigaction(signal_number, &default_action, nullptr);

    if (run_active() && !in_process_forked_by_case()) {
        // A signal that follows this thread's own report (the SIGABRT of
        // std::terminate) ends the process at once.
        if (!ending_reported_on_this_thread() &&
            !report_process_ending(ProcessEnding::Signal, signal_number)) {
            // Another thread is writing the report and ends the process once
            // it is written; this thread must not end it earlier.
            for (;;) {
                const timespec pause{1, 0};
                ::nanosleep(&pause, nullptr);
            }
        }
    }
    // Pending until the handler returns; a fault that the returning
    // instruction repeats ends the process the same way.
    (void)::raise(signal_number);
}

std::once_flag g_installed;

}  // namespace

void install_fatal_signal_handlers() {
    std::call_once(g_installed, [] {
        for (const int signal_number : kFatalSignals) {
            struct sigaction action {};
            action.sa_handler = &on_fatal_signal;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_ONSTACK;
            (void)::sigaction(signal_number, &action, nullptr);
        }
    });
}

AlternateSignalStack::AlternateSignalStack() noexcept {
    // MINSIGSTKSZ may be a run-time query (a long) on newer systems.
    const long minimum = MINSIGSTKSZ;
    const std::size_t size =
        std::max(kAlternateStackSize, minimum > 0 ? static_cast<std::size_t>(minimum) : 0);
    memory_.reset(new (std::nothrow) char[size]);
    if (!memory_)
        return;
    install(memory_.get(), size);
    if (!installed_)
        memory_.reset();
}

AlternateSignalStack::AlternateSignalStack(void* memory, std::size_t size) noexcept {
    const long minimum = MINSIGSTKSZ;
    if (memory == nullptr || (minimum > 0 && size < static_cast<std::size_t>(minimum)))
        return;
    install(memory, size);
}

void AlternateSignalStack::install(void* memory, std::size_t size) noexcept {
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = size;
    stack.ss_flags = 0;
    stack_t previous{};
    if (::sigaltstack(&stack, &previous) != 0)
        return;
    installed_ = true;
    previous_sp_ = previous.ss_sp;
    previous_size_ = previous.ss_size;
    previous_flags_ = previous.ss_flags & SS_DISABLE;
}

AlternateSignalStack::~AlternateSignalStack() {
    if (!installed_)
        return;
    // The thread's previous stack comes back (a sanitizer runtime may own
    // it and free it when the thread ends).
    stack_t previous{};
    previous.ss_sp = previous_sp_;
    previous.ss_size = previous_size_;
    previous.ss_flags = previous_flags_;
    if (previous_flags_ & SS_DISABLE) {
        previous.ss_sp = nullptr;
        previous.ss_size = 0;
    }
    (void)::sigaltstack(&previous, nullptr);
}

}  // namespace harness
