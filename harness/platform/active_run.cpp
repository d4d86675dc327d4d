#include "harness/platform/active_run.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

#include "harness/platform/environment_names.hpp"

namespace harness {

namespace {

void restore_sigpipe_in_child() {
    // The harness only ignores SIGPIPE to see write errors on its own
    // streams; programs that cases start expect the default.
    (void)std::signal(SIGPIPE, SIG_DFL);
}

std::once_flag g_fork_hook_once;

// kActiveRunVar is set for the time a run is active to the id of its
// process. A program that a case executes in place of the harness keeps both
// the id and the environment, so a run that finds its own id there replaced
// a run that had not finished.

bool replaces_an_unfinished_run() {
    const char* value = std::getenv(kActiveRunVar);
    return value != nullptr && std::to_string(::getpid()) == value;
}

// A suite that a case of another run started as a child process inherits
// that run's environment, premature-exit file included. The file belongs to
// the outer run: the inner run neither creates nor removes it, or its normal
// end would make the outer run look finished whatever happens to it later.
bool nested_in_another_run() {
    const char* value = std::getenv(kActiveRunVar);
    return value != nullptr && *value != '\0' && std::to_string(::getpid()) != value;
}

// A relative path is resolved against the working directory at the start, so
// that the file removed at the end is the one created, whatever directory a
// case changed to meanwhile. Left as given if the directory cannot be known.
std::string absolute_path(const std::string& path) {
    if (path.empty() || path.front() == '/')
        return path;
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error)
        return path;
    return absolute.string();
}

}  // namespace

ActiveRun::ActiveRun(std::optional<std::string> premature_exit_file) {
    std::call_once(g_fork_hook_once,
                   [] { (void)::pthread_atfork(nullptr, nullptr, &restore_sigpipe_in_child); });
    if (premature_exit_file && !nested_in_another_run()) {
        premature_exit_file_ = absolute_path(*premature_exit_file);
        // The unfinished run's file stays: its end was never reached.
        keep_premature_exit_file_ = replaces_an_unfinished_run();
    }
    (void)::setenv(kActiveRunVar, std::to_string(::getpid()).c_str(), 1);
    active_ = true;
    if (premature_exit_file_) {
        const int fd = ::open(premature_exit_file_->c_str(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
        if (fd >= 0)
            ::close(fd);
    }
}

ActiveRun::~ActiveRun() {
    finish();
}

void ActiveRun::finish() {
    if (!active_)
        return;
    active_ = false;
    crash_handling_.disengage();
    (void)::unsetenv(kActiveRunVar);
    if (premature_exit_file_ && !keep_premature_exit_file_)
        (void)::unlink(premature_exit_file_->c_str());
}

}  // namespace harness
