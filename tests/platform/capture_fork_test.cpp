// Output routing in a forked child: the child never waits for a lock that a
// thread of the parent held at the fork, and what it prints reaches its own
// descriptors, not the parent's capture buffer or blocks.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "harness/platform/capture/capture.hpp"

namespace harness {
namespace {

// A pipe whose capacity is full, so that the next write to it blocks until
// drain() reads it empty.
class FullPipe {
  public:
    FullPipe() {
        EXPECT_EQ(::pipe2(fds_, O_CLOEXEC), 0);
        (void)::fcntl(fds_[1], F_SETPIPE_SZ, 4096);
        const int flags = ::fcntl(fds_[1], F_GETFL);
        (void)::fcntl(fds_[1], F_SETFL, flags | O_NONBLOCK);
        const std::string chunk(512, 'f');
        while (::write(fds_[1], chunk.data(), chunk.size()) > 0) {
        }
        (void)::fcntl(fds_[1], F_SETFL, flags);
    }
    FullPipe(const FullPipe&) = delete;
    FullPipe& operator=(const FullPipe&) = delete;
    ~FullPipe() {
        ::close(fds_[0]);
        ::close(fds_[1]);
    }

    int write_end() const { return fds_[1]; }

    // Reads what is written until `done` is set.
    void drain(const std::atomic<bool>& done) {
        (void)::fcntl(fds_[0], F_SETFL, ::fcntl(fds_[0], F_GETFL) | O_NONBLOCK);
        char buffer[4096];
        while (!done.load()) {
            if (::read(fds_[0], buffer, sizeof buffer) <= 0)
                std::this_thread::sleep_for(std::chrono::milliseconds{1});
        }
    }

  private:
    int fds_[2] = {-1, -1};
};

// The first bytes of a file (enough for these tests).
std::string read_all(int file) {
    char buffer[256];
    const ssize_t n = ::pread(file, buffer, sizeof buffer, 0);
    return std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
}

// Whether the thread `tid` of this process is asleep in a system call.
bool asleep(pid_t tid) {
    std::ifstream stat{"/proc/self/task/" + std::to_string(tid) + "/stat"};
    std::string text;
    std::getline(stat, text);
    const std::size_t end_of_name = text.rfind(')');
    return end_of_name != std::string::npos && end_of_name + 2 < text.size() &&
           text[end_of_name + 2] == 'S';
}

// Runs `hold` on another thread, which blocks in a write to a full pipe while
// it holds an output lock, and forks meanwhile. The child points its
// descriptors 1 and 2 at a file, prints through the standard streams
// (whole lines, no flush) and ends with _exit. Returns what the child
// printed, or "hung" when it did not end within half a minute.
std::string fork_while_a_lock_is_held(const std::function<void(int)>& hold) {
    FullPipe pipe;
    std::atomic<pid_t> holder{0};
    std::atomic<bool> done{false};
    std::thread holding{[&] {
        holder.store(static_cast<pid_t>(::syscall(SYS_gettid)));
        hold(pipe.write_end());
        done.store(true);
    }};
    // A holder that never blocks (its lock held nothing to write) would
    // leave this waiting for good.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds{30};
    while (holder.load() == 0 || !asleep(holder.load())) {
        if (std::chrono::steady_clock::now() > give_up) {
            ADD_FAILURE() << "the holding thread never blocked in its write";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds{1});
    }

    const int file = ::memfd_create("child_output", 0);
    // Staged by this thread before the fork: the parent's to deliver.
    std::cout << "parent part line";
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(file, STDOUT_FILENO);
        ::dup2(file, STDERR_FILENO);
        std::cout << "child line " << 1 << '\n';
        std::cerr << "child error\n";
        ::_exit(0);
    }
    std::string result;
    int status = 0;
    pid_t ended = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{30};
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds{5});
    if (ended == 0) {
        (void)::kill(child, SIGKILL);
        (void)::waitpid(child, &status, 0);
        result = "hung";
    } else {
        result = read_all(file);
    }
    ::close(file);
    pipe.drain(done);
    holding.join();
    return result;
}

class CaptureForkTest : public ::testing::Test {
  protected:
    void SetUp() override { install_stream_routing(); }
    void TearDown() override {
        (void)take_capture_target();
        (void)take_uncaptured_lines();
    }
};

// The standard streams' lock: a report piece blocks in its write.
TEST_F(CaptureForkTest, AChildPrintsWhileTheStandardStreamsLockWasHeldAtTheFork) {
    const int saved = ::dup(STDOUT_FILENO);
    const int file = ::memfd_create("parent_output", 0);
    const std::string printed = fork_while_a_lock_is_held([](int pipe) {
        ::dup2(pipe, STDOUT_FILENO);
        (void)write_standard_stream(STDOUT_FILENO, "report piece\n");
    });
    ::dup2(file, STDOUT_FILENO);
    flush_thread_output();
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    EXPECT_EQ(printed, "child line 1\nchild error\n");
    EXPECT_EQ(read_all(file), "parent part line");
    ::close(file);
}

// The lock of the case's capture buffer, which the forking thread prints
// into: the buffer is written out to a full pipe. The child's lines do not
// go into (its copy of) the buffer; the parent's part line stays staged in
// the parent.
TEST_F(CaptureForkTest, AChildOfACapturedThreadPrintsToItsOwnDescriptors) {
    auto buffer = std::make_shared<CaptureBuffer>();
    // As a case's worker, which holds its lines back: the child does not,
    // and its lines are out before it ends with _exit.
    set_capture_target(buffer, TargetWriters::ThisThreadOnly);
    std::cout << "captured before the fork\n" << std::flush;  // into the buffer
    const std::string printed =
        fork_while_a_lock_is_held([&](int pipe) { buffer->write_to(pipe); });
    EXPECT_EQ(printed, "child line 1\nchild error\n");
    (void)take_capture_target();
    EXPECT_EQ(buffer->contents(), "captured before the fork\nparent part line");
}

// The lock of an uncaptured case's block and the standard streams' lock:
// another thread of the case writes the block out to a full pipe.
TEST_F(CaptureForkTest, AChildOfAnUncapturedCasePrintsToItsOwnDescriptors) {
    const int saved = ::dup(STDOUT_FILENO);
    const int file = ::memfd_create("parent_output", 0);
    auto lines = std::make_shared<UncapturedLines>();
    set_uncaptured_lines(lines);
    const std::string printed = fork_while_a_lock_is_held([&](int pipe) {
        ::dup2(pipe, STDOUT_FILENO);
        (void)lines->append(STDOUT_FILENO, "case line\n");
        (void)lines->write_out();
    });
    ::dup2(file, STDOUT_FILENO);
    (void)take_uncaptured_lines();
    lines->close();
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    EXPECT_EQ(printed, "child line 1\nchild error\n");
    EXPECT_EQ(read_all(file), "parent part line");
    ::close(file);
}

// A case's worker holds its lines back; a child it forks starts afresh and
// writes each line as it is completed, so that a child ending with _exit
// loses none.
TEST_F(CaptureForkTest, AChildOfAThreadThatHoldsItsLinesBackWritesEachLine) {
    auto buffer = std::make_shared<CaptureBuffer>();
    set_capture_target(buffer, TargetWriters::ThisThreadOnly);
    std::cout << "held back in the parent\n";
    const int file = ::memfd_create("child_output", 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(file, STDOUT_FILENO);
        std::cout << "child line\n";
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(read_all(file), "child line\n");
    ::close(file);
    (void)take_capture_target();
    EXPECT_EQ(buffer->contents(), "held back in the parent\n");
}

}  // namespace
}  // namespace harness
