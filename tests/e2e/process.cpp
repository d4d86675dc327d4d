/*
 * Starts a child with posix_spawn, collects what it writes to stdout and stderr, and turns its
 * wait status into a Finished. run() does this in one blocking call: the calling thread drains the
 * pipes while an optional watchdog and an optional signaller thread may send the child signals.
 * Both threads share a mutex, a condition variable and two flags with run(). The order drain, join
 * signaller, reap, join watchdog has to stay, because the signaller may use the process id only
 * until the child is reaped.
 */
#include "e2e/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace e2e {

namespace {

// Owns both descriptors. The value -1 marks an end that is already closed, so the destructor
// closes just what is left, also when run() throws.
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int fds[2];
        // Close-on-exec keeps these descriptors out of the child. The copies that dup2 puts on 1
        // and 2 do not carry the flag and survive the exec.
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        read = fds[0];
        write = fds[1];
    }
    ~Pipe() {
        if (read >= 0)
            ::close(read);
        if (write >= 0)
            ::close(write);
    }
    void close_read() {
        ::close(read);
        read = -1;
    }
    void close_write() {
        ::close(write);
        write = -1;
    }
};

// The result points into `texts`, which must outlive it and stay unchanged. An empty list gives a
// lone null pointer, which is a valid empty environment.
std::vector<char*> c_strings(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Reads both pipes to their end without letting either fill up.
void drain(Pipe& out, Pipe& err, Finished& finished) {
    // poll() skips entries with a negative descriptor, which is how a pipe that is done drops out
    // of the loop.
    pollfd fds[2] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}};
    std::string* sinks[2] = {&finished.out, &finished.err};
    // Counts the pipes still to finish: 2 normally, 1 when run() has closed the read end of
    // stdout.
    int open = (out.read >= 0 ? 1 : 0) + 1;
    if (out.read < 0)
        fds[0].fd = -1;
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error("poll failed");
        }
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, not just POLLIN: a hang-up may arrive alone, and the read
            // then returns 0 and retires the pipe.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[65536];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                // End of file comes once the last copy of the write end is closed, so a process
                // the child left behind with that descriptor keeps the loop going. An interrupted
                // read is tried again after the next poll.
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

}  // namespace

Finished run(const Launch& launch) {
    Pipe out;
    Pipe err;
    // For close_stdout the reader has to be gone before the child starts, so that even its first
    // write finds a broken pipe.
    if (launch.close_stdout || launch.stdout_fd_closed || launch.stdout_file)
        out.close_read();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (launch.stdout_fd_closed) {
        posix_spawn_file_actions_addclose(&actions, 1);
    } else if (launch.stdout_file) {
        posix_spawn_file_actions_addopen(&actions, 1, launch.stdout_file->c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    } else {
        posix_spawn_file_actions_adddup2(&actions, out.write, 1);
    }
    posix_spawn_file_actions_adddup2(&actions, err.write, 2);
    // Actions run in the order added, so a relative stdout_file is opened from the test's own
    // directory, while a relative executable is looked up from `cwd`.
    if (launch.cwd)
        posix_spawn_file_actions_addchdir_np(&actions, launch.cwd->c_str());

    std::vector<std::string> argv_texts{launch.program_name};
    argv_texts.insert(argv_texts.end(), launch.args.begin(), launch.args.end());
    std::vector<std::string> env_texts = launch.env;
    auto argv = c_strings(argv_texts);
    auto envp = c_strings(env_texts);

    // A process signalled from outside gets the default dispositions of the
    // signals sent, whatever this test was started with: a shell starts a
    // background job with SIGINT ignored, and a suite keeps ignoring what it
    // was started to ignore.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // then_signals counts only together with signal_when_ready, which is the first step.
    std::vector<Launch::SignalWhenReady> signals;
    if (launch.signal_when_ready) {
        signals.push_back(*launch.signal_when_ready);
        signals.insert(signals.end(), launch.then_signals.begin(), launch.then_signals.end());
    }
    if (!signals.empty()) {
        sigset_t defaults;
        sigemptyset(&defaults);
        for (const auto& step : signals)
            sigaddset(&defaults, step.signal_number);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    }
    pid_t pid;
    const int spawned = ::posix_spawn(&pid, launch.executable.c_str(), &actions, &attributes,
                                      argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself instead of setting errno.
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + launch.executable + ": " +
                                 std::strerror(spawned));
    }
    // The parent's own write ends would keep the pipes open, and drain() would never see their
    // end.
    out.close_write();
    err.close_write();

    Finished finished;
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    bool drained = false;
    std::thread watchdog;
    if (launch.timeout_seconds) {
        watchdog = std::thread{[&] {
            std::unique_lock lock(mutex);
            // False only when the time runs out with `done` still unset. The kill also ends a
            // blocked drain(), as it closes the child's ends.
            if (!ended.wait_for(lock, std::chrono::seconds{*launch.timeout_seconds},
                                [&] { return done; })) {
                finished.timed_out = true;
                ::kill(pid, SIGKILL);
            }
        }};
    }
    std::thread signaller;
    if (!signals.empty()) {
        signaller = std::thread{[&] {
            const auto ready = [](const Launch::SignalWhenReady& step) {
                // A step with no files is ready at once.
                for (const std::string& file : step.ready_files) {
                    if (::access(file.c_str(), F_OK) != 0)
                        return false;
                }
                return true;
            };
            std::size_t next = 0;
            std::unique_lock lock(mutex);
            // The lock is held from the test of `drained` to the kill, so run() cannot go on to
            // reap the child in between. Only the 2 ms wait lets go of it.
            while (!drained && next < signals.size()) {
                if (ready(signals[next])) {
                    ::kill(pid, signals[next].signal_number);
                    ++next;
                    continue;
                }
                ended.wait_for(lock, std::chrono::milliseconds{2});
            }
        }};
    }
    drain(out, err, finished);
    {
        // Not yet reaped, so the process id still names it (a zombie at
        // worst) for as long as the signaller may use it.
        const std::lock_guard lock(mutex);
        drained = true;
    }
    ended.notify_all();
    if (signaller.joinable())
        signaller.join();
    int wait_status = 0;
    while (::waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
    {
        const std::lock_guard lock(mutex);
        // Set after the reaping, so the time limit also covers a child that closed its outputs but
        // runs on.
        done = true;
    }
    ended.notify_all();
    if (watchdog.joinable())
        watchdog.join();
    // An exit with 101 gives status 101 and signal 0; a death by SIGTERM (15) gives status 143 and
    // signal 15.
    finished.status =
        WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    finished.signal = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
    return finished;
}

std::string fixture_path(const std::string& name) {
    return std::string{HARNESS_FIXTURE_DIR} + "/" + name;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Launch exact_cases(const std::string& fixture, std::vector<std::string> cases,
                   std::vector<std::string> args, std::vector<std::string> env) {
    // Cases {"a"} without args become `--exact a --test-threads 1`. With {"--no-capture"} they
    // become `--exact a --no-capture`: given args replace the thread default, they do not add to
    // it.
    std::vector<std::string> all = {"--exact"};
    all.insert(all.end(), cases.begin(), cases.end());
    if (args.empty())
        args = {"--test-threads", "1"};
    all.insert(all.end(), args.begin(), args.end());
    Launch launch{fixture_path(fixture), fixture, std::move(all), std::move(env)};
    launch.timeout_seconds = 120;
    return launch;
}

}  // namespace e2e
