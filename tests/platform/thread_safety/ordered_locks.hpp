#pragma once

// Two locks of a declared order, and data the first one guards.
#include "harness/platform/annotated_mutex.hpp"

namespace {
harness::Mutex g_second;
harness::Mutex g_first HARNESS_ACQUIRED_BEFORE(g_second);
int g_value HARNESS_GUARDED_BY(g_first) = 0;
}  // namespace
