#pragma once

// Starting a program as a child process, for the death checks (which start
// this executable again) and the supervising runner (which starts suites).
// posix_spawn rather than fork and exec, so that it is safe beside other
// threads and costs no copy of the parent.

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "harness/platform/result.hpp"

namespace harness {

struct SpawnRequest {
    // What to execute, and its arguments (program name first).
    std::string path;
    std::vector<std::string> args;
    // Its whole environment, "NAME=value" each.
    std::vector<std::string> env;
    // Descriptors of the parent the child gets, each as {parent's
    // descriptor, number in the child}. Its standard input is /dev/null;
    // every other descriptor is the parent's to keep close-on-exec.
    std::vector<std::pair<int, int>> descriptors;
    // The signals set to their default action in the child (none: every
    // signal). The child starts with no signal blocked.
    std::optional<std::vector<int>> signals_to_default;
    // Whether the child leads a process group of its own.
    bool own_process_group = false;
};

// Why a child could not be started: the error number posix_spawn gave.
struct SpawnFailure {
    int os_code = 0;
};

// Starts the child; its process id, or why it could not be started.
Result<pid_t, SpawnFailure> spawn_process(const SpawnRequest& request);

// How a process ended: an exit status or a signal.
struct ProcessEnd {
    bool signalled = false;
    int code = 0;  // exit status, or the signal number
};

// How a process ended, from the status waitpid gave for it.
ProcessEnd process_end(int wait_status);

}  // namespace harness
