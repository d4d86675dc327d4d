// Two locks taken against their declared order.
#include "ordered_locks.hpp"

void take_in_reverse() {
    const harness::MutexLock second(g_second);
    const harness::MutexLock first(g_first);
    ++g_value;
}
