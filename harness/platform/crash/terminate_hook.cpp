#include "harness/platform/crash/terminate_hook.hpp"

#include <atomic>
#include <cstdlib>

#include "harness/platform/capture/capture.hpp"
#include "harness/platform/crash/ending_report.hpp"
#include "harness/platform/crash/process_ending.hpp"
#include "harness/platform/crash/running_case_table.hpp"

namespace harness {

namespace {

std::atomic<std::terminate_handler> g_chained_handler{nullptr};

[[noreturn]] void on_terminate() noexcept {
    if (ending_reported_on_this_thread()) {
        // std::terminate again, from a handler that ran after the report.
        std::abort();
    }
    if (run_active() && !in_process_forked_by_case()) {
        // The same report as for a fatal signal. Should a signal or an
        // exit() on another thread have claimed the report first, that
        // thread ends the process.
        if (!report_process_ending(ProcessEnding::Terminate, 0))
            wait_for_the_end();
    } else {
        // The process is about to end, and no other thread's output may
        // interleave with the failing thread's: the standard streams' lock
        // stays taken. Lines that other threads completed before the
        // failure come first, as they would have had they been written at
        // once.
        write_standard_streams_while_crashing();
        bypass_routing_on_this_thread();
        write_pending_output_on_fatal_exit();
    }
    // The runtime's own message (the exception's type and what()) or the
    // suite's handler; the SIGABRT that ends the process adds nothing.
    if (const std::terminate_handler previous = g_chained_handler.load())
        previous();
    std::abort();
}

}  // namespace

std::terminate_handler install_terminate_hook() noexcept {
    const std::terminate_handler previous = std::set_terminate(&on_terminate);
    if (previous != &on_terminate)
        g_chained_handler.store(previous);
    return previous;
}

}  // namespace harness
