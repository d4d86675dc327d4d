/*
 * One atomic flag picks the thread that ends the process, and a thread-local flag lets that thread
 * recognise itself later.
 */
#include "harness/platform/crash/process_ending.hpp"

#include <atomic>
#include <cstdlib>
#include <ctime>

namespace harness {

namespace {

std::atomic<bool> g_ending_claimed{false};

// Trivially destructible, so a signal handler may read it.
thread_local bool t_holds_claim = false;

}  // namespace

bool claim_process_ending() noexcept {
    bool expected = false;
    if (!g_ending_claimed.compare_exchange_strong(expected, true))
        return false;
    t_holds_claim = true;
    return true;
}

bool ending_reported_on_this_thread() noexcept {
    return t_holds_claim;
}

void wait_for_the_end() noexcept {
    // The loop matters: a handled signal cuts nanosleep short.
    for (;;) {
        const timespec pause{1, 0};
        ::nanosleep(&pause, nullptr);
    }
}

void claim_ending_or_wait() noexcept {
    // The thread's own claim is tested first, because claiming again fails and would leave it
    // waiting for itself.
    if (ending_reported_on_this_thread() || claim_process_ending())
        return;
    wait_for_the_end();
}

void exit_with_failure_status() noexcept {
    std::_Exit(kFailureExitStatus);
}

}  // namespace harness
