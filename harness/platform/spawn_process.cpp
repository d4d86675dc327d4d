/*
 * Starts a program through posix_spawn and decodes wait statuses. spawn_process turns the request
 * into file actions and attributes, which the child applies before the new program runs, and
 * returns either the process id or the error number. The caller has to reap the child and can pass
 * its status to process_end.
 */
#include "harness/platform/spawn_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace harness {

namespace {

// The result borrows the strings' storage and ends with the null that argv and envp require; the
// texts must outlive it unchanged.
std::vector<char*> pointers(const std::vector<std::string>& texts) {
    std::vector<char*> all;
    all.reserve(texts.size() + 1);
    for (const std::string& text : texts)
        all.push_back(const_cast<char*>(text.c_str()));
    all.push_back(nullptr);
    return all;
}

// The file actions and attributes of one start, destroyed at its end.
struct SpawnSetup {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

Result<pid_t, SpawnFailure> spawn_process(const SpawnRequest& request) {
    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // File actions run in the order added, so a later pair sees the effect of earlier ones. A dup2
    // copy does not inherit close-on-exec, so it survives into the program.
    for (const auto& [parent_fd, child_fd] : request.descriptors)
        posix_spawn_file_actions_adddup2(&setup.actions, parent_fd, child_fd);

    sigset_t defaults;
    if (request.signals_to_default) {
        sigemptyset(&defaults);
        for (const int signal_number : *request.signals_to_default)
            sigaddset(&defaults, signal_number);
    } else {
        sigfillset(&defaults);
    }
    // An empty mask keeps the child from inheriting signals blocked in the calling thread.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (request.own_process_group) {
        // Group 0 means a new group whose id is the child's own process id.
        posix_spawnattr_setpgroup(&setup.attributes, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    // Attributes set above take effect only where their flag is set.
    posix_spawnattr_setflags(&setup.attributes, flags);

    const std::vector<char*> argv = pointers(request.args);
    const std::vector<char*> envp = pointers(request.env);
    pid_t pid = -1;
    // posix_spawn returns the error number directly instead of through errno, and does not search
    // PATH.
    if (const int error = ::posix_spawn(&pid, request.path.c_str(), &setup.actions,
                                        &setup.attributes, argv.data(), envp.data());
        error != 0)
        return SpawnFailure{error};
    return pid;
}

// Exit status 3 gives {false, 3}; death by SIGKILL gives {true, 9}.
ProcessEnd process_end(int wait_status) {
    if (WIFSIGNALED(wait_status))
        return {true, WTERMSIG(wait_status)};
    return {false, WEXITSTATUS(wait_status)};
}

}  // namespace harness
