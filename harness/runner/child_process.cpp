/*
 * Starts a child process with its standard output and error on two pipes, and gives the runner the
 * means to read them, signal the child and collect its end. spawn returns an object that owns both
 * read ends and remembers the pid; read_some drains one pipe and closes it once it has ended.
 * Destroying the object closes the pipes but neither kills nor reaps the child, which is left to
 * kill_all and to reap_ended_child or wait_for_child.
 */
#include "harness/runner/child_process.hpp"

#include <fcntl.h>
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
        // Whole names are compared, up to the "=". With extra = {"A=1", "B"}, the inherited "A=0"
        // and "B=2" are both left out here, and the loop below adds back only "A=1".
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

}  // namespace

IoResult<ChildProcess> ChildProcess::spawn(const std::string& executable,
                                           const std::vector<std::string>& args,
                                           const std::vector<std::string>& extra_env) {
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return IoError::from_os(errno);
    if (::pipe2(err, O_CLOEXEC) != 0) {
        // The closes below may overwrite errno, so the cause is saved first.
        const int saved = errno;
        ::close(out[0]);
        ::close(out[1]);
        return IoError::from_os(saved);
    }
    SpawnRequest request;
    request.path = executable;
    request.args.reserve(args.size() + 1);
    request.args.push_back(executable);
    request.args.insert(request.args.end(), args.begin(), args.end());
    request.env = child_environment(extra_env);
    // Every other descriptor of the runner is close-on-exec.
    request.descriptors = {{out[1], STDOUT_FILENO}, {err[1], STDERR_FILENO}};
    request.signals_to_default = {SIGINT, SIGTERM, SIGPIPE, SIGCHLD, SIGHUP, SIGQUIT};
    // signal_group addresses the group by the child's pid, which works only when the child leads a
    // group of its own.
    request.own_process_group = true;
    // The runner's copies of the write ends are closed right after this, whether or not the start
    // worked. While it held one open, reading that pipe would never reach end of file.
    const Result<pid_t, SpawnFailure> started = spawn_process(request);
    ::close(out[1]);
    ::close(err[1]);
    if (!started) {
        ::close(out[0]);
        ::close(err[0]);
        return IoError::from_os(started.error().os_code);
    }
    const pid_t pid = started.value();
    // read_some reads until the pipe reports EAGAIN; on a blocking descriptor it would hang there
    // instead. Only the read ends change, so the child's writes still block when a pipe is full.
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
    // Without this check, a self-assignment would close the object's own pipes.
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

// Appends all that is waiting in the pipe to `into`. True means the pipe is still open and may
// bring more; false means it has ended or failed, or was closed before. Since fd is a reference,
// setting it to -1 keeps close_all from closing the same number again.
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
    // A moved-from object holds pid -1, and kill(-1) would signal every process the runner is
    // permitted to signal.
    if (pid_ > 0)
        (void)::kill(pid_, signal_number);
}

void ChildProcess::signal_group(int signal_number) const {
    if (pid_ > 0)
        (void)::kill(-pid_, signal_number);
}

void ChildProcess::kill_all() const {
    signal_group(SIGKILL);
    // The direct signal still reaches the child if it has moved to another process group.
    signal(SIGKILL);
}

// Never blocks: the result is empty both when no child has ended yet and when there are no
// children. It takes whichever child ended, so the caller must match the pid, and a pid returned
// here must not be passed to wait_for_child afterwards.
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
