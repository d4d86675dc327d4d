// The fatal-failure hook of a run with output capture (CaptureHooks).

#include <time.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <utility>

#include "harness/platform/capture/capture.hpp"
#include "harness/platform/running_cases.hpp"

namespace harness {

namespace {

std::atomic<std::terminate_handler> g_chained_handler{nullptr};

// Waits for good: another thread reports the end of the process and ends it.
[[noreturn]] void wait_for_the_end() noexcept {
    for (;;) {
        const timespec pause{1, 0};
        ::nanosleep(&pause, nullptr);
    }
}

[[noreturn]] void flush_capture_on_terminate() noexcept {
    if (ending_reported_on_this_thread()) {
        // std::terminate again, from a handler that ran after the report.
        std::abort();
    }
    if (run_active() && !in_process_forked_by_case()) {
        // The same report as for a fatal signal: which case called it, which
        // others were running, and the output of each. Should a signal or an
        // exit() on another thread have claimed the report first, that thread
        // ends the process.
        if (!report_process_ending(ProcessEnding::Terminate, 0))
            wait_for_the_end();
    } else {
        // Taken for good: the process is about to end, and no other thread's
        // output may interleave with the failing thread's.
        g_standard_streams_lock.lock_for_good();
        bypass_routing_on_this_thread();
        // Lines that other threads completed before the failure come first,
        // as they would have had they been written at once.
        write_block();
        write_case_lines_while_crashing();
        write_pending_output_on_fatal_exit();
    }
    // The runtime's own message (the exception's type and what()) or the
    // suite's handler; the SIGABRT that ends the process adds nothing.
    if (const std::terminate_handler previous = g_chained_handler.load())
        previous();
    std::abort();
}

}  // namespace

CaptureHooks CaptureHooks::install() {
    install_stream_routing();
    enable_capture_inheritance();
    const std::terminate_handler previous = std::set_terminate(&flush_capture_on_terminate);
    // Installed twice (nested): keep chaining to the handler that was there
    // before the first installation, never to ourselves.
    if (previous != &flush_capture_on_terminate)
        g_chained_handler.store(previous);
    return CaptureHooks{previous};
}

CaptureHooks::CaptureHooks(CaptureHooks&& other) noexcept
    : owns_hook_(std::exchange(other.owns_hook_, false)), previous_(other.previous_) {}

CaptureHooks::~CaptureHooks() {
    if (owns_hook_)
        std::set_terminate(previous_);
}

}  // namespace harness
