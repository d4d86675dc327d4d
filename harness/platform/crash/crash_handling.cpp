/*
 * Switches the process-wide crash handling on for the object's lifetime or until an earlier
 * disengage().
 */
#include "harness/platform/crash/crash_handling.hpp"

#include "harness/platform/crash/handlers.hpp"
#include "harness/platform/crash/running_case_table.hpp"

namespace harness {

CrashHandling::CrashHandling() noexcept {
    register_exit_hooks();
    install_fatal_signal_handlers();
    install_interrupt_handlers();
    mark_run_active(true);
}

CrashHandling::~CrashHandling() {
    disengage();
}

void CrashHandling::disengage() noexcept {
    if (!engaged_)
        return;
    engaged_ = false;
    // Cleared before the restore, so an interrupt in between ends the process without a report.
    mark_run_active(false);
    restore_interrupt_handlers();
}

}  // namespace harness
