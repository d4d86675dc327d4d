// What the analysis accepts: locks in their order, a try against the order
// that says so, and the standard streams' block written under their lock.
#include "harness/platform/capture/capture.hpp"
#include "ordered_locks.hpp"

void take_in_order() {
    const harness::MutexLock first(g_first);
    const harness::MutexLock second(g_second);
    ++g_value;
}

void try_in_reverse() {
    const harness::MutexLock second(g_second);
    if (!g_first.try_lock_against_order())
        return;
    g_first.assume_held();  // only tried, never waited for
    ++g_value;
    g_first.unlock();
}

void write_guarded() {
    const harness::MutexLock lock(harness::g_standard_streams_lock);
    harness::write_block();
}
