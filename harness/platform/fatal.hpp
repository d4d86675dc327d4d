#pragma once

#include <string>
#include <string_view>

#include "harness/platform/crash/process_ending.hpp"

namespace harness {

// Ends the process through the fatal-failure report: writes
// "thread '<name>' failed: <message>\n" to standard error (the name is the
// current thread's as the harness knows it) and exits with status 101.
// Used for failures on the harness's own thread, such as invalid environment
// settings, that cannot be reported any other way.
[[noreturn]] void fatal_failure(std::string_view message);

// The fatal-failure report line for a thread, as written above.
std::string fatal_failure_report(std::string_view thread_name, std::string_view message);

}  // namespace harness
