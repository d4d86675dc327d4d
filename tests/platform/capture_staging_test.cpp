// Per-thread staging of routed output: whole lines under parallel writers,
// the order of the two streams, and delivery at case end, at thread end and
// on the fatal-failure path.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iostream>
#include <latch>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "harness/platform/capture.hpp"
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
// descriptor, each arrives whole, and each thread's lines keep their order.
struct ParallelScenario {
    const char* name;
    bool captured;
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
                start.arrive_and_wait();
                for (int i = 0; i < kLines; ++i) {
                    std::ostream& stream = i % 3 == 0 ? std::cerr : std::cout;
                    stream << "thread " << t << " line " << i << ' ' << std::string(40, 'x')
                           << '\n';
                }
                (void)take_capture_target();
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
                         ::testing::Values(ParallelScenario{"captured", true},
                                           ParallelScenario{"uncaptured", false}),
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

TEST_F(StagingTest, TerminateDeliversStagedOutputOfAnUncapturedCase) {
    const auto [status, written] = run_child([] {
        std::cout << "whole line\n";
        std::cout << "part line";
        std::terminate();
    });
    EXPECT_EQ(status, 3);
    EXPECT_EQ(written, "whole line\npart line|previous handler\n");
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
