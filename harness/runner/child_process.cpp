#include "harness/runner/child_process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

extern char** environ;

namespace harness::runner {

namespace {

constexpr int kPipeSize = 1 << 20;

// The runner's environment with `extra` set on top.
std::vector<std::string> child_environment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text{*entry};
        const std::string_view name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const std::string& setting : extra) {
            if (std::string_view{setting}.substr(0, setting.find('=')) == name)
                replaced = true;
        }
        if (!replaced)
            env.emplace_back(text);
    }
    // An entry without "=" only removes its name.
    for (const std::string& setting : extra) {
        if (setting.find('=') != std::string::npos)
            env.push_back(setting);
    }
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    result.reserve(texts.size() + 1);
    for (std::string& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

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

IoResult<ChildProcess> ChildProcess::spawn(const std::string& executable,
                                           const std::vector<std::string>& args,
                                           const std::vector<std::string>& extra_env) {
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return IoError::from_os(errno);
    if (::pipe2(err, O_CLOEXEC) != 0) {
        const int saved = errno;
        ::close(out[0]);
        ::close(out[1]);
        return IoError::from_os(saved);
    }
    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, err[1], STDERR_FILENO);
    // Every other descriptor of the runner is close-on-exec.
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int sig : {SIGINT, SIGTERM, SIGPIPE, SIGCHLD, SIGHUP, SIGQUIT})
        sigaddset(&defaults, sig);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    posix_spawnattr_setflags(
        &setup.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    std::vector<std::string> argv_texts;
    argv_texts.reserve(args.size() + 1);
    argv_texts.push_back(executable);
    argv_texts.insert(argv_texts.end(), args.begin(), args.end());
    std::vector<std::string> env_texts = child_environment(extra_env);
    std::vector<char*> argv = pointers(argv_texts);
    std::vector<char*> envp = pointers(env_texts);

    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, executable.c_str(), &setup.actions, &setup.attributes,
                                     argv.data(), envp.data());
    ::close(out[1]);
    ::close(err[1]);
    if (failed != 0) {
        ::close(out[0]);
        ::close(err[0]);
        return IoError::from_os(failed);
    }
    for (const int fd : {out[0], err[0]})
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    // Room for many event lines, so that the suite seldom waits for the
    // runner and the runner reads them in a few large pieces (a refusal
    // leaves the default size).
    (void)::fcntl(out[0], F_SETPIPE_SZ, kPipeSize);
    return ChildProcess{pid, out[0], err[0]};
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      out_fd_(std::exchange(other.out_fd_, -1)),
      err_fd_(std::exchange(other.err_fd_, -1)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        close_all();
        pid_ = std::exchange(other.pid_, -1);
        out_fd_ = std::exchange(other.out_fd_, -1);
        err_fd_ = std::exchange(other.err_fd_, -1);
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    close_all();
}

void ChildProcess::close_all() {
    for (int* fd : {&out_fd_, &err_fd_}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

bool ChildProcess::read_some(int& fd, std::string& into) {
    if (fd < 0)
        return false;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            into.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        ::close(fd);
        fd = -1;
        return false;
    }
}

void ChildProcess::signal(int signal_number) const {
    if (pid_ > 0)
        (void)::kill(pid_, signal_number);
}

void ChildProcess::signal_group(int signal_number) const {
    if (pid_ > 0)
        (void)::kill(-pid_, signal_number);
}

void ChildProcess::kill_all() const {
    signal_group(SIGKILL);
    signal(SIGKILL);
}

ProcessEnd process_end(int wait_status) {
    if (WIFSIGNALED(wait_status))
        return {true, WTERMSIG(wait_status)};
    return {false, WEXITSTATUS(wait_status)};
}

std::optional<std::pair<pid_t, ProcessEnd>> reap_ended_child() {
    int status = 0;
    pid_t pid = 0;
    do {
        pid = ::waitpid(-1, &status, WNOHANG);
    } while (pid < 0 && errno == EINTR);
    if (pid <= 0)
        return std::nullopt;
    return std::pair{pid, process_end(status)};
}

ProcessEnd wait_for_child(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return process_end(status);
}

}  // namespace harness::runner
