// Two locks taken against their declared order.
#include "harness/platform/annotated_mutex.hpp"

namespace {
harness::Mutex g_second;
harness::Mutex g_first HARNESS_ACQUIRED_BEFORE(g_second);
int g_value HARNESS_GUARDED_BY(g_first) = 0;
}  // namespace

void take_in_reverse() {
    const harness::MutexLock second(g_second);
    const harness::MutexLock first(g_first);
    ++g_value;
}
