#pragma once

// Running this executable once more, as a child process: what a death check
// does to see how a statement ends the process without risking the one that
// runs the cases.

#include <chrono>
#include <string>
#include <vector>

// signal_name, for the number of a Signalled ending.
#include "harness/platform/signal_names.hpp"

namespace harness {

// What the child is started with.
struct SelfRun {
    // Its arguments, program name first.
    std::vector<std::string> args;
    // Its whole environment, "NAME=value" each.
    std::vector<std::string> env;
    // The descriptor at which the child finds the write end of a pipe to
    // the parent (SelfRunEnding::reports); 3 or above.
    int report_fd = 3;
    // A child that has not ended by then is killed.
    std::chrono::milliseconds time_limit{60'000};
};

// How the child ended and what it said. Its standard output is read and
// dropped, its standard input is /dev/null; it starts with no signal blocked
// and every signal at its default action.
struct SelfRunEnding {
    enum class Kind { Exited, Signalled, TimedOut, NotStarted };

    Kind kind = Kind::NotStarted;
    // Exited: the exit status; Signalled: the signal number.
    int number = 0;
    // NotStarted: why.
    std::string error;
    // The last kKeptErrorBytes of what the child wrote to standard error.
    std::string err;
    // What the child wrote to its report descriptor.
    std::string reports;
};

inline constexpr std::size_t kKeptErrorBytes = 1 << 20;

// Starts /proc/self/exe as `run` says (posix_spawn: safe beside other
// threads), waits for its end or its time limit (then kills it with SIGKILL)
// and reaps it. Safe from any thread; holds no lock while it waits.
SelfRunEnding run_self(const SelfRun& run);

}  // namespace harness
