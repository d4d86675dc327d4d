// Per-thread staging of routed output: whole lines under parallel writers,
// the order of the two streams, and delivery at case end, at thread end and
// on the fatal-failure path.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <latch>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "harness/output.hpp"
#include "harness/platform/capture/capture.hpp"
#include "harness/platform/output_file.hpp"
#include "platform/fd_redirect.hpp"

namespace harness {
namespace {

using testing::FdRedirect;

class StagingTest : public ::testing::Test {
  protected:
    void SetUp() override { install_stream_routing(); }
    void TearDown() override {
        flush_thread_output();
        (void)take_capture_target();
    }
};

// Splits text into lines; the text must end with a line end.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) {
            ADD_FAILURE() << "unterminated tail: " << text.substr(begin);
            break;
        }
        lines.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return lines;
}

// Every thread writes its lines in many small pieces (the way `<<` chains
// do), through both std::cout and std::cerr. Whether the lines land in one
// shared capture buffer (a case and the threads it started) or on the real
// descriptor (from plain threads, or from uncaptured cases through their
// blocks), each arrives whole, and each thread's lines keep their order.
struct ParallelScenario {
    const char* name;
    bool captured;
    bool in_case_blocks;
};

class StagingParallelTest : public StagingTest,
                            public ::testing::WithParamInterface<ParallelScenario> {};

TEST_P(StagingParallelTest, LinesOfParallelWritersStayWhole) {
    constexpr int kThreads = 4;
    constexpr int kLines = 400;
    const bool captured = GetParam().captured;
    auto buffer = std::make_shared<CaptureBuffer>();
    FdRedirect out{STDOUT_FILENO};
    FdRedirect err{STDERR_FILENO};
    {
        std::latch start{kThreads};
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                if (captured)
                    set_capture_target(buffer);
                if (GetParam().in_case_blocks)
                    set_uncaptured_lines(std::make_shared<UncapturedLines>());
                start.arrive_and_wait();
                for (int i = 0; i < kLines; ++i) {
                    std::ostream& stream = i % 3 == 0 ? std::cerr : std::cout;
                    stream << "thread " << t << " line " << i << ' ' << std::string(40, 'x')
                           << '\n';
                }
                (void)take_capture_target();
                if (const std::shared_ptr<UncapturedLines> lines = take_uncaptured_lines())
                    lines->close();
            });
        }
    }
    std::string written = out.finish();
    const std::string to_err = err.finish();
    if (captured) {
        EXPECT_EQ(written, "");
        EXPECT_EQ(to_err, "");
        written = buffer->contents();
    } else {
        EXPECT_EQ(buffer->contents(), "");
        written += to_err;
    }
    // Whole lines only, each thread's lines per stream in order.
    std::map<std::pair<int, bool>, int> next_line;
    std::size_t count = 0;
    for (const std::string& line : lines_of(written)) {
        int thread = -1;
        int index = -1;
        char tail[64] = {};
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d %63s", &thread, &index, tail), 3)
            << line;
        ASSERT_EQ(std::string(tail), std::string(40, 'x')) << line;
        ASSERT_EQ(line, "thread " + std::to_string(thread) + " line " + std::to_string(index) +
                            " " + std::string(40, 'x'));
        const std::pair<int, bool> key{thread, !captured && index % 3 == 0};
        // Within one destination, a thread's lines come in the order written.
        EXPECT_GT(index, next_line.contains(key) ? next_line[key] : -1) << line;
        next_line[key] = index;
        ++count;
    }
    EXPECT_EQ(count, static_cast<std::size_t>(kThreads * kLines));
}

INSTANTIATE_TEST_SUITE_P(Destinations, StagingParallelTest,
                         ::testing::Values(ParallelScenario{"captured", true, false},
                                           ParallelScenario{"uncaptured", false, false},
                                           ParallelScenario{"uncaptured_cases", false, true}),
                         [](const auto& instance) { return std::string(instance.param.name); });

// Pieces of lines alternate between the streams; the capture keeps the
// bytes in the order written, also for lines not yet ended.
TEST_F(StagingTest, CaptureKeepsTheOrderAcrossStreams) {
    auto buffer = std::make_shared<CaptureBuffer>();
    set_capture_target(buffer);
    std::cout << "out-a ";
    std::cerr << "err-b ";
    std::clog << "log-c\n";
    std::cout << "out-d";
    eprint(" eprint-e");
    print(" print-f\n");
    std::cerr << "tail without line end";
    EXPECT_EQ(take_capture_target(), buffer);
    EXPECT_EQ(buffer->contents(),
              "out-a err-b log-c\nout-d eprint-e print-f\ntail without line end");
}

// Uncaptured, a part line for one descriptor is delivered before the other
// descriptor gets anything, so the bytes reach the two descriptors in the
// order written (checked through one file shared by both).
// A case's worker holds its whole lines back while it alone writes to its
// capture; a thread it starts shares the capture, and the lines of both
// keep the order in which they were written. From then on the worker hands
// over every line at its end.
TEST_F(StagingTest, HeldBackLinesKeepTheirOrderWhenTheCaseStartsAThread) {
    enable_capture_inheritance();
    auto buffer = std::make_shared<CaptureBuffer>();
    set_capture_target(buffer, TargetWriters::ThisThreadOnly);
    std::cout << "worker before\n";
    EXPECT_EQ(buffer->contents(), "");  // held back
    std::cout << "part of a line, ";
    std::thread{[] { std::cout << "started thread\n"; }}.join();
    std::cout << "ended\n";
    std::thread{[] { std::cerr << "second thread\n"; }}.join();
    std::cerr << "worker after\n";
    EXPECT_EQ(buffer->contents(),
              "worker before\nstarted thread\npart of a line, ended\n"
              "second thread\nworker after\n");
    (void)take_capture_target();
}

TEST_F(StagingTest, UncapturedStreamsKeepTheirOrderOnOneFile) {
    FdRedirect out{STDOUT_FILENO};
    const int saved_err = ::dup(STDERR_FILENO);
    ASSERT_GE(saved_err, 0);
    ::dup2(STDOUT_FILENO, STDERR_FILENO);
    std::cout << "one ";
    std::cerr << "two ";
    std::cout << "three\n";
    std::cerr << "four";
    std::cout << std::flush;
    ::dup2(saved_err, STDERR_FILENO);
    ::close(saved_err);
    EXPECT_EQ(out.finish(), "one two three\nfour");
}

// A line is delivered at its line end, not before; std::flush and
// std::endl deliver at once.
TEST_F(StagingTest, UncapturedTextWaitsForALineEndOrAFlush) {
    FdRedirect out{STDOUT_FILENO};
    std::cout << "part";
    // Reading the descriptor's file now would show nothing: check through a
    // second redirection that the part line is still staged.
    EXPECT_EQ(out.finish(), "");
    FdRedirect again{STDOUT_FILENO};
    std::cout << " and the rest\n"
              << "flushed" << std::flush;
    std::cout << "ended" << std::endl;
    EXPECT_EQ(again.finish(), "part and the rest\nflushedended\n");
}

// Taking the target (what the end of a case does) delivers a line that
// never got its line end; so does the end of a thread the case started.
TEST_F(StagingTest, PartLinesReachTheCaptureAtCaseEndAndThreadEnd) {
    auto buffer = std::make_shared<CaptureBuffer>();
    set_capture_target(buffer);
    std::thread{[&] {
        set_capture_target(buffer);
        std::cout << "started thread, no line end";
    }}.join();
    std::cout << "; case, no line end";
    EXPECT_EQ(buffer->contents(), "started thread, no line end");
    EXPECT_EQ(take_capture_target(), buffer);
    EXPECT_EQ(buffer->contents(), "started thread, no line end; case, no line end");
}

// ---- Uncaptured output: a block for files and pipes, lines for terminals ----

// On a descriptor that is not a terminal, completed lines wait in the block
// until something writes it out: a report piece (which comes after them),
// a flush, or the end of a case.
TEST_F(StagingTest, UncapturedLinesWaitInTheBlockAndPrecedeTheNextReportPiece) {
    FdRedirect out{STDOUT_FILENO};
    std::cout << "line " << 1 << '\n' << "line 2\n";
    print("line 3\n");
    EXPECT_EQ(out.peek(), "");
    ASSERT_TRUE(write_standard_stream(STDOUT_FILENO, "report piece\n").ok());
    EXPECT_EQ(out.peek(), "line 1\nline 2\nline 3\nreport piece\n");
    std::cout << "line 4\n";
    EXPECT_EQ(out.peek(), "line 1\nline 2\nline 3\nreport piece\n");
    std::cout << std::flush;
    EXPECT_EQ(out.peek(), "line 1\nline 2\nline 3\nreport piece\nline 4\n");
    // The end of an uncaptured case (what CaptureScope does) writes it out too.
    std::cout << "line 5\n";
    flush_thread_output();
    EXPECT_EQ(out.finish(), "line 1\nline 2\nline 3\nreport piece\nline 4\nline 5\n");
}

// A full block is written without being asked, and only whole lines go out.
TEST_F(StagingTest, AFullBlockIsWrittenWithWholeLinesOnly) {
    FdRedirect out{STDOUT_FILENO};
    const std::string line = std::string(39, 'b') + "\n";
    std::string all;
    for (int i = 0; i < 250; ++i) {  // 10,000 bytes: more than two blocks
        std::cout << line.substr(0, 7) << line.substr(7);
        all += line;
    }
    const std::string early = out.peek();
    EXPECT_GE(early.size(), 2 * (4096 - line.size()));
    EXPECT_LT(early.size(), all.size());
    EXPECT_EQ(early.size() % line.size(), 0u) << early.size();
    EXPECT_EQ(out.finish(), all);
}

// Two threads print lines in many pieces into a pipe, which a reader
// drains: every line arrives whole.
TEST_F(StagingTest, ParallelUncapturedLinesStayWholeInAPipe) {
    constexpr int kThreads = 2;
    constexpr int kLines = 3000;
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    ::close(pipe_fds[1]);
    std::string received;
    std::thread reader{[&] {
        char buffer[8192];
        for (;;) {
            const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            received.append(buffer, static_cast<std::size_t>(n));
        }
    }};
    {
        std::latch start{kThreads};
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                for (int i = 0; i < kLines; ++i)
                    std::cout << "thread " << t << " line " << i << ' '
                              << std::string(static_cast<std::size_t>(i % 97), 'p') << '\n';
            });
        }
    }
    flush_standard_streams();
    ::dup2(saved, STDOUT_FILENO);  // closes the pipe's last write end
    ::close(saved);
    reader.join();
    ::close(pipe_fds[0]);
    int next[kThreads] = {};
    std::size_t count = 0;
    for (const std::string& text : lines_of(received)) {
        int thread = -1;
        int index = -1;
        ASSERT_EQ(std::sscanf(text.c_str(), "thread %d line %d", &thread, &index), 2) << text;
        ASSERT_TRUE(thread >= 0 && thread < kThreads) << text;
        ASSERT_EQ(text, "thread " + std::to_string(thread) + " line " + std::to_string(index) +
                            " " + std::string(static_cast<std::size_t>(index % 97), 'p'));
        EXPECT_EQ(index, next[thread]) << text;
        next[thread] = index + 1;
        ++count;
    }
    EXPECT_EQ(count, static_cast<std::size_t>(kThreads * kLines));
}

// ---- The block of an uncaptured case ----------------------------------------

// The current thread runs an uncaptured case: its lines wait in the case's
// block, which the case's end closes (as CaptureScope does). As a case's
// worker, it alone writes to the block until it starts a thread.
class CaseBlockTest : public StagingTest {
  protected:
    void SetUp() override {
        StagingTest::SetUp();
        set_uncaptured_lines(lines_, TargetWriters::ThisThreadOnly);
    }
    void TearDown() override {
        end_case();
        StagingTest::TearDown();
    }

    void end_case() {
        if (take_uncaptured_lines() != nullptr)
            lines_->close();
    }

    std::shared_ptr<UncapturedLines> lines_ = std::make_shared<UncapturedLines>();
};

// Neither a report piece nor other threads' lines get the case's lines out
// early; a thread the case starts adds to the same block, so the case's
// lines keep the order in which they were completed, and all of them are
// out when the case ends.
TEST_F(CaseBlockTest, CaseLinesWaitInTheCaseBlockUntilTheCaseEnds) {
    enable_capture_inheritance();
    FdRedirect out{STDOUT_FILENO};
    std::cout << "case line 1\n";
    std::thread{[] { std::cout << "started thread's line\n"; }}.join();
    ASSERT_TRUE(write_standard_stream(STDOUT_FILENO, "report piece\n").ok());
    std::cout << "case line 2\n";
    EXPECT_EQ(out.peek(), "report piece\n");
    end_case();
    EXPECT_EQ(out.finish(), "report piece\ncase line 1\nstarted thread's line\ncase line 2\n");
}

// A full block goes out without being asked, whole lines only; a line for
// the other descriptor hands over what waits first (both descriptors share
// one file here, which shows their order), and std::flush writes everything.
TEST_F(CaseBlockTest, TheBlockGoesOutWhenFullOnAStreamChangeAndOnFlush) {
    FdRedirect out{STDOUT_FILENO};
    const int saved_err = ::dup(STDERR_FILENO);
    ASSERT_GE(saved_err, 0);
    ::dup2(STDOUT_FILENO, STDERR_FILENO);
    const std::string line = std::string(39, 'c') + "\n";
    std::string all;
    // More than one block and what the staging holds back.
    const std::size_t lines = (UncapturedLines::kBlockSize + 2 * kHeldBack) / line.size();
    for (std::size_t i = 0; i < lines; ++i) {
        std::cout << line.substr(0, 5) << line.substr(5);
        all += line;
    }
    const std::size_t early = out.peek().size();
    // All but what the block and the staging can hold went out unasked.
    EXPECT_GE(early + UncapturedLines::kBlockSize + kHeldBack + line.size(), all.size());
    EXPECT_LT(early, all.size());
    EXPECT_EQ(early % line.size(), 0u) << early;
    std::cerr << "to standard error\n";
    std::cout << "after\n" << std::flush;
    all += "to standard error\nafter\n";
    const std::string flushed = out.peek();
    ::dup2(saved_err, STDERR_FILENO);
    ::close(saved_err);
    EXPECT_TRUE(flushed == all) << flushed.size() << " bytes, the tail: "
                                << flushed.substr(flushed.size() -
                                                  std::min<std::size_t>(flushed.size(), 64));
}

// Lines that wait in the block of a case that is still running (here on
// another thread) are written by a flush of the standard streams, as the
// process's exit does.
TEST_F(StagingTest, FlushingTheStandardStreamsWritesTheLinesOfRunningCases) {
    FdRedirect out{STDOUT_FILENO};
    auto lines = std::make_shared<UncapturedLines>();
    std::latch printed{1};
    std::latch flushed{1};
    std::thread running_case{[&] {
        set_uncaptured_lines(lines);
        std::cout << "line of a running case\n";
        printed.count_down();
        flushed.wait();
        (void)take_uncaptured_lines();
        lines->close();
    }};
    printed.wait();
    EXPECT_EQ(out.peek(), "");
    flush_standard_streams();
    EXPECT_EQ(out.peek(), "line of a running case\n");
    flushed.count_down();
    running_case.join();
    EXPECT_EQ(out.finish(), "line of a running case\n");
}

// After the case's end the block refuses lines: a thread the case started
// and that outlives it writes to the standard streams directly.
TEST_F(CaseBlockTest, AThreadThatOutlivesItsCaseWritesToTheStreams) {
    enable_capture_inheritance();
    FdRedirect out{STDOUT_FILENO};
    std::latch ended{1};
    std::thread straggler{[&] {
        std::cout << "during the case\n";
        ended.wait();
        std::cout << "after the case\n";
    }};
    while (out.peek().empty()) {
        std::cout << std::flush;  // the straggler's first line, once it is in
        std::this_thread::yield();
    }
    end_case();
    EXPECT_EQ(out.peek(), "during the case\n");
    ended.count_down();
    straggler.join();
    EXPECT_FALSE(lines_->append(STDOUT_FILENO, "refused\n"));
    EXPECT_EQ(out.finish(), "during the case\nafter the case\n");
}

// A terminal gets every line when it is completed, with no flush, also from
// an uncaptured case whose lines would otherwise wait in its block.
class TerminalTest : public StagingTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TerminalTest, ATerminalGetsEachLineAtItsLineEnd) {
    const auto lines = std::make_shared<UncapturedLines>();
    if (GetParam())
        set_uncaptured_lines(lines, TargetWriters::ThisThreadOnly);
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        GTEST_SKIP() << "no pseudo-terminal available";
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    termios raw{};
    ASSERT_EQ(::tcgetattr(terminal, &raw), 0);
    ::cfmakeraw(&raw);  // no "\r" added to line ends
    ASSERT_EQ(::tcsetattr(terminal, TCSANOW, &raw), 0);
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(terminal, STDOUT_FILENO);
    // Reads what the terminal shows until `expected` is there or a few
    // seconds passed without it.
    const auto shown = [&](const std::string& expected) {
        std::string bytes;
        while (bytes.size() < expected.size()) {
            pollfd ready{master, POLLIN, 0};
            if (::poll(&ready, 1, 5000) <= 0)
                break;
            char buffer[256];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0)
                break;
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
        return bytes;
    };
    std::cout << "first " << 1 << '\n';
    const std::string first = shown("first 1\n");
    std::cout << "second" << ' ' << 2 << '\n';
    const std::string second = shown("second 2\n");
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(terminal);
    ::close(master);
    (void)take_uncaptured_lines();
    lines->close();
    EXPECT_EQ(first, "first 1\n");
    EXPECT_EQ(second, "second 2\n");
}

INSTANTIATE_TEST_SUITE_P(Threads, TerminalTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? "InACase" : "Alone";
                         });

// Prints a line that waits, then forks a child that prints and writes out a
// line of its own, and waits for the child.
void fork_a_printing_child_while_a_line_waits() {
    std::cout << "parent line\n";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::cout << "child line\n";
        flush_thread_output();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
}

// A child forked while lines wait in the block does not write them again
// when it exits: they are the parent's.
TEST_F(StagingTest, AForkedChildLeavesTheParentsBlockAlone) {
    FdRedirect out{STDOUT_FILENO};
    ASSERT_NO_FATAL_FAILURE(fork_a_printing_child_while_a_line_waits());
    EXPECT_EQ(out.finish(), "child line\nparent line\n");
}

// Runs `body` in a child process with capture hooks installed, its standard
// output going to a file; returns the exit status and what it wrote.
template <class Body>
std::pair<int, std::string> run_child(Body body) {
    FdRedirect out{STDOUT_FILENO};
    FdRedirect err{STDERR_FILENO};
    const pid_t child = ::fork();
    if (child == 0) {
        std::set_terminate([] {
            (void)write_all(STDOUT_FILENO, "|previous handler\n");
            ::_exit(3);
        });
        install_stream_routing();
        const CaptureHooks hooks = CaptureHooks::install();
        body();
        ::_exit(0);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    (void)err.finish();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out.finish()};
}

// The terminate hook delivers the failing thread's staged part line, after
// its captured lines (captured) or to its stream (uncaptured).
TEST_F(StagingTest, TerminateDeliversStagedOutputOfACapturedCase) {
    const auto [status, written] = run_child([] {
        set_capture_target(std::make_shared<CaptureBuffer>());
        std::cout << "whole line\n";
        std::cerr << "part line";
        std::terminate();
    });
    EXPECT_EQ(status, 3);
    EXPECT_EQ(written, "whole line\npart line|previous handler\n");
}

// Lines that another uncaptured thread completed wait in the block; the
// terminate hook writes them before the failing thread's own output.
TEST_F(StagingTest, TerminateWritesTheLinesOfOtherThreadsFirst) {
    const auto [status, written] = run_child([] {
        std::thread{[] { std::cout << "other thread's line\n"; }}.join();
        set_capture_target(std::make_shared<CaptureBuffer>());
        std::cout << "captured line\n";
        std::terminate();
    });
    EXPECT_EQ(status, 3);
    EXPECT_EQ(written, "other thread's line\ncaptured line\n|previous handler\n");
}

TEST_F(StagingTest, TerminateDeliversStagedOutputOfAnUncapturedCase) {
    const auto [status, written] = run_child([] {
        std::cout << "whole line\n";
        std::cout << "part line";
        std::terminate();
    });
    EXPECT_EQ(status, 3);
    EXPECT_EQ(written, "whole line\npart line|previous handler\n");
}

// Lines that wait in the blocks of uncaptured cases, the failing thread's
// own case included, are written by the terminate hook in the order their
// blocks began, before the failing thread's part line.
TEST_F(StagingTest, TerminateWritesTheLinesWaitingInCaseBlocks) {
    const auto [status, written] = run_child([] {
        auto other = std::make_shared<UncapturedLines>();
        std::thread{[&] {
            set_uncaptured_lines(other);
            std::cout << "other case's line\n";
            (void)take_uncaptured_lines();
        }}.join();
        set_uncaptured_lines(std::make_shared<UncapturedLines>());
        std::cout << "own line\npart line";
        std::terminate();
    });
    EXPECT_EQ(status, 3);
    EXPECT_EQ(written, "other case's line\nown line\npart line|previous handler\n");
}

// A child forked while a case's lines wait leaves them to the parent.
TEST_F(CaseBlockTest, AForkedChildLeavesTheCasesBlockAlone) {
    FdRedirect out{STDOUT_FILENO};
    ASSERT_NO_FATAL_FAILURE(fork_a_printing_child_while_a_line_waits());
    end_case();
    EXPECT_EQ(out.finish(), "child line\nparent line\n");
}

// The function a fatal-signal handler would call: it writes the capture and
// the staging without taking the target away or needing memory.
TEST_F(StagingTest, PendingOutputCanBeWrittenFromAFatalPath) {
    const auto [status, written] = run_child([] {
        set_capture_target(std::make_shared<CaptureBuffer>());
        std::cout << "captured\nstaged";
        write_pending_output_on_fatal_exit();
        ::_exit(5);
    });
    EXPECT_EQ(status, 5);
    EXPECT_EQ(written, "captured\nstaged");
}

}  // namespace
}  // namespace harness
