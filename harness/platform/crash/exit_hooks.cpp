#include <atomic>
#include <cstdlib>

#include "harness/platform/crash/ending_report.hpp"
#include "harness/platform/crash/handlers.hpp"
#include "harness/platform/crash/process_ending.hpp"
#include "harness/platform/crash/running_case_table.hpp"

namespace harness {

namespace {

// exit() or quick_exit() while a run is active: a case (or a thread it
// started) ended the process before the run finished. The report names the
// status exit() was given; the run ends with status 101, never with it.
void end_during_run(ProcessEnding ending, int status) {
    if (!run_active())
        return;
    // This thread reported the ending already, and something it ran then
    // calls exit(): a terminate handler of the suite's own, say. The
    // process ends now.
    if (ending_reported_on_this_thread())
        exit_with_failure_status();
    if (!report_process_ending(ending, status))
        wait_for_the_end();
    exit_with_failure_status();
}

// glibc's on_exit hands its functions the status given to exit().
void on_exit_during_run(int status, void*) {
    end_during_run(ProcessEnding::Exit, status);
}

void on_quick_exit_during_run() {
    end_during_run(ProcessEnding::QuickExit, 0);
}

std::atomic<bool> g_registered{false};

}  // namespace

void register_exit_hooks() noexcept {
    if (g_registered.exchange(true))
        return;
    (void)::on_exit(&on_exit_during_run, nullptr);
    (void)std::at_quick_exit(&on_quick_exit_during_run);
}

}  // namespace harness
