#pragma once

// The names of the signals a run reports, for the crash report (which may
// run in a signal handler) and for the supervising runner.

#include <string>

namespace harness {

// "SIGSEGV" and the like; null for a signal without a name here. Allocates
// nothing: safe in a signal handler.
const char* known_signal_name(int signal_number) noexcept;

// The same, or "signal N" for a signal without a name here.
std::string signal_name(int signal_number);

}  // namespace harness
