#pragma once

// The std::terminate handler of a run, which CaptureHooks installs.
//
// During a run: the report of a process ending (ending_report.hpp): the
// case that called std::terminate and the others still running, and the
// output of each. Outside a run (before it, after it, in a child that a
// case forked): the lines that wait in the standard streams' block, then
// the failing thread's captured and staged output, with the standard
// streams' lock kept. Either way the handler that was in place before runs
// next (the runtime's own message), and the process ends with SIGABRT
// should that handler return.

#include <exception>

namespace harness {

// Installs the hook and returns the handler it replaced, for the caller to
// put back. Installed again while in place, it keeps chaining to the
// handler that was there before the first installation.
std::terminate_handler install_terminate_hook() noexcept;

}  // namespace harness
