#pragma once

// Printing from a case, and work to run when a case's worker thread ends.
//
// Bodies: harness/platform/capture/routing.cpp, harness/platform/worker_thread.cpp

#include <string_view>

#include "harness/function.hpp"

namespace harness {

// Write text to standard output or standard error through the capture
// routing: captured with the case's output when capture is on.
void print(std::string_view text);
void eprint(std::string_view text);

// Registers a step to run when the current worker thread ends, after its case
// handed over its result. Steps run in reverse order of registration; one that
// fails makes the thread end in a fatal failure. The steps still act for the
// case: a check that fails in one fails the case, and what they print joins
// the case's output.
void at_worker_exit(Function<void()> step);

}  // namespace harness
