#pragma once

// Runs an executable as a child process with a controlled environment and
// collects what it wrote and how it ended.

#include <optional>
#include <string>
#include <vector>

namespace e2e {

struct Launch {
    std::string executable;               // path to run
    std::string program_name;             // argv[0]
    std::vector<std::string> args;        // argv[1..]
    std::vector<std::string> env;         // "NAME=value", the whole environment
    bool close_stdout = false;            // stdout is a pipe whose reader has gone
    std::optional<std::string> cwd = {};  // working directory
    // Standard output is closed altogether (no descriptor 1), or is this
    // file opened for writing, instead of a pipe.
    bool stdout_fd_closed = false;
    std::optional<std::string> stdout_file = {};
    // A process that runs longer is killed (SIGKILL) and reported as timed
    // out: for faults that used to hang.
    std::optional<int> timeout_seconds = {};
    // A signal sent to the process from outside once each of `ready_files`
    // exists (checked every few milliseconds while the process runs).
    struct SignalWhenReady {
        int signal_number;
        std::vector<std::string> ready_files;
    };
    std::optional<SignalWhenReady> signal_when_ready = {};
    // More signals, each sent in turn after the one before it, once its own
    // files exist.
    std::vector<SignalWhenReady> then_signals = {};
};

struct Finished {
    int status = -1;  // exit status, or 128 + signal number
    int signal = 0;   // the signal that ended the process, if one did
    std::string out;
    std::string err;
    bool timed_out = false;
};

Finished run(const Launch& launch);

// The path of a fixture suite built beside the tests.
std::string fixture_path(const std::string& name);

// A run of the fixture suite `fixture` that selects `cases` by exact name,
// with `args` after them (none: one case at a time, `--test-threads 1`) and
// `env` as the whole environment; killed after two minutes.
Launch exact_cases(const std::string& fixture, std::vector<std::string> cases,
                   std::vector<std::string> args = {}, std::vector<std::string> env = {});

// A whole file's bytes; empty when it cannot be read.
std::string read_file(const std::string& path);

}  // namespace e2e
