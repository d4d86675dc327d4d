#pragma once

// What the parts of a run take from its settings. Each part gets its own
// settings from RunSettings here and nowhere else, so that a rule that
// several parts follow (such as "cases run concurrently when the effective
// thread count is above 1") is applied the same way everywhere.

#include <cstddef>

#include "harness/core/run_options.hpp"
#include "harness/execution/scheduler.hpp"
#include "harness/report/console_output.hpp"

namespace harness {

// The scheduler's settings: the effective thread count and the workers'
// stack size; the long-running warning keeps its default.
SchedulerSettings scheduler_settings(const RunSettings& settings);

// The layout of a pretty or terse report of the run, whose pad-right names
// are padded to `name_width`.
ConsoleLayout console_layout(const RunSettings& settings, std::size_t name_width);

}  // namespace harness
