#include "harness/platform/capture/capture.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <iomanip>
#include <iostream>
#include <latch>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness/output.hpp"
#include "harness/platform/output_file.hpp"
#include "platform/fd_redirect.hpp"

namespace harness {
namespace {

using testing::FdRedirect;

class CaptureTest : public ::testing::Test {
  protected:
    void SetUp() override { install_stream_routing(); }
    void TearDown() override { (void)take_capture_target(); }
};

TEST_F(CaptureTest, BothStreamsGoIntoTheTargetInWriteOrder) {
    auto buffer = std::make_shared<CaptureBuffer>();
    set_capture_target(buffer);
    std::cout << "out " << 1 << '\n';
    std::cerr << "err " << 2.5 << std::endl;
    std::clog << "log\n";
    print("print\n");
    eprint("eprint\n");
    EXPECT_EQ(take_capture_target(), buffer);
    EXPECT_EQ(buffer->contents(), "out 1\nerr 2.5\nlog\nprint\neprint\n");
}

TEST_F(CaptureTest, WithoutTargetOutputReachesTheDescriptorsAtOnce) {
    FdRedirect out{STDOUT_FILENO};
    FdRedirect err{STDERR_FILENO};
    // No flush: the lines wait at most until the block is written out (by
    // finish() here, by the end of the case in a run); on a terminal they
    // are not held back at all (capture_staging_test).
    std::cout << "to stdout " << 42 << '\n';
    std::cerr << "to stderr\n";
    print("printed\n");
    EXPECT_EQ(out.finish(), "to stdout 42\nprinted\n");
    EXPECT_EQ(err.finish(), "to stderr\n");
}

TEST_F(CaptureTest, TakingTheTargetSendsLaterOutputToTheStream) {
    auto buffer = std::make_shared<CaptureBuffer>();
    FdRedirect out{STDOUT_FILENO};
    set_capture_target(buffer);
    std::cout << "captured\n";
    (void)take_capture_target();
    std::cout << "real\n";
    EXPECT_EQ(out.finish(), "real\n");
    EXPECT_EQ(buffer->contents(), "captured\n");
    EXPECT_EQ(take_capture_target(), nullptr);
}

// Many threads print at once, half of them captured each into a buffer of its
// own and half to the real descriptor: no buffer gets another thread's text
// and every uncaptured line arrives whole.
TEST_F(CaptureTest, ConcurrentWritersNeverMix) {
    constexpr int kThreads = 8;
    constexpr int kLines = 300;
    std::vector<std::shared_ptr<CaptureBuffer>> buffers;
    for (int t = 0; t < kThreads; ++t)
        buffers.push_back(std::make_shared<CaptureBuffer>());
    FdRedirect out{STDOUT_FILENO};
    {
        std::latch start{kThreads};
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                if (t % 2 == 0)
                    set_capture_target(buffers[static_cast<std::size_t>(t)]);
                start.arrive_and_wait();
                const std::string line = "thread " + std::to_string(t) + "\n";
                for (int i = 0; i < kLines; ++i)
                    (i % 2 == 0 ? std::cout : std::cerr) << line;
                (void)take_capture_target();
            });
        }
    }
    const std::string uncaptured = out.finish();
    for (int t = 0; t < kThreads; ++t) {
        const std::string line = "thread " + std::to_string(t) + "\n";
        std::string expected;
        if (t % 2 == 0) {
            for (int i = 0; i < kLines; ++i)
                expected += line;
        }
        EXPECT_EQ(buffers[static_cast<std::size_t>(t)]->contents(), expected) << t;
    }
    // Odd threads wrote every even line to standard output.
    std::size_t lines = 0;
    std::size_t begin = 0;
    while (begin < uncaptured.size()) {
        const std::size_t end = uncaptured.find('\n', begin);
        ASSERT_NE(end, std::string::npos);
        const std::string line = uncaptured.substr(begin, end - begin);
        EXPECT_TRUE(line == "thread 1" || line == "thread 3" || line == "thread 5" ||
                    line == "thread 7")
            << line;
        ++lines;
        begin = end + 1;
    }
    EXPECT_EQ(lines, static_cast<std::size_t>(kThreads / 2 * kLines / 2));
}

// Each way a case may leave the standard streams changed: restoring them
// lets output through all three reach the capture target again, formatted
// as by default, and gives back the settings the routing chose.
TEST_F(CaptureTest, RestoringTheStandardStreamsUndoesWhatACaseLeftChanged) {
    struct Change {
        const char* name;
        std::function<void()> apply;
    };
    static std::stringbuf elsewhere;
    const std::vector<Change> changes = {
        {"nothing", [] {}},
        {"bad and failed states",
         [] {
             std::cout.setstate(std::ios_base::badbit);
             std::cerr.setstate(std::ios_base::failbit);
             std::clog.setstate(std::ios_base::eofbit | std::ios_base::failbit);
         }},
        {"buffers",
         [] {
             std::cout.rdbuf(&elsewhere);
             std::cerr.rdbuf(nullptr);
             std::clog.rdbuf(std::cout.rdbuf());
         }},
        {"exception masks", [] { std::cout.exceptions(std::ios_base::badbit); }},
        {"formatting",
         [] {
             std::cout << std::hex << std::showbase << std::setprecision(2) << std::setfill('*')
                       << std::setw(9);
             std::cerr << std::showpos << std::scientific << std::unitbuf;
             std::clog << std::boolalpha << std::left << std::setw(4);
         }},
        {"ties",
         [] {
             std::cerr.tie(&std::cout);
             std::clog.tie(&std::cerr);
             std::cout.tie(&std::clog);
         }},
    };
    for (const Change& change : changes) {
        change.apply();
        restore_standard_streams();
        auto buffer = std::make_shared<CaptureBuffer>();
        set_capture_target(buffer);
        std::cout << 42 << ' ' << 3.14159265 << '\n';
        std::cerr << 255 << ' ' << 0.5 << '\n';
        std::clog << true << ' ' << 7 << '\n';
        (void)take_capture_target();
        EXPECT_EQ(buffer->contents(), "42 3.14159\n255 0.5\n1 7\n") << change.name;
        for (const std::ostream* stream : {&std::cout, &std::cerr, &std::clog}) {
            EXPECT_EQ(stream->exceptions(), std::ios_base::goodbit) << change.name;
            EXPECT_EQ(stream->flags() & std::ios_base::unitbuf, std::ios_base::fmtflags{})
                << change.name;
        }
        EXPECT_EQ(std::cerr.tie(), nullptr) << change.name;
        EXPECT_EQ(std::clog.tie(), nullptr) << change.name;
        EXPECT_EQ(std::cout.tie(), nullptr) << change.name;
    }
    EXPECT_EQ(elsewhere.str(), "");
}

class CaptureInheritanceTest : public CaptureTest {
  protected:
    void SetUp() override {
        CaptureTest::SetUp();
        hooks_.emplace(CaptureHooks::install());
    }
    void TearDown() override {
        hooks_.reset();
        CaptureTest::TearDown();
    }

  private:
    std::optional<CaptureHooks> hooks_;
};

TEST_F(CaptureInheritanceTest, ThreadsStartedByACapturedThreadInheritItsTarget) {
    auto buffer = std::make_shared<CaptureBuffer>();
    set_capture_target(buffer);
    std::thread{[] {
        std::cout << "std::thread\n";
        // A grandchild inherits from its parent, which inherited.
        std::thread{[] { std::cout << "grandchild\n"; }}.join();
    }}.join();
    std::jthread{[] { std::cerr << "std::jthread\n"; }}.join();
    (void)take_capture_target();
    EXPECT_EQ(buffer->contents(), "std::thread\ngrandchild\nstd::jthread\n");
}

TEST_F(CaptureInheritanceTest, ThreadsStartedWithoutTargetPrintToTheStreams) {
    FdRedirect out{STDOUT_FILENO};
    std::thread{[] { std::cout << "uncaptured\n"; }}.join();
    EXPECT_EQ(out.finish(), "uncaptured\n");
}

// A thread that a case started and that prints after the case has taken its
// target back still holds the case's buffer: its late output lands there
// (where nobody reads it any more) and nothing breaks.
TEST_F(CaptureInheritanceTest, LateOutputOfAStartedThreadStaysInTheBuffer) {
    std::weak_ptr<CaptureBuffer> watched;
    std::latch case_ended{1};
    std::thread straggler;
    {
        auto buffer = std::make_shared<CaptureBuffer>();
        watched = buffer;
        set_capture_target(std::move(buffer));
        straggler = std::thread{[&] {
            case_ended.wait();
            std::cout << "after the case\n";
        }};
        std::cout << "during the case\n";
    }
    const std::shared_ptr<CaptureBuffer> taken = take_capture_target();
    case_ended.count_down();
    straggler.join();
    EXPECT_EQ(taken->contents(), "during the case\nafter the case\n");
}

// A thread started by a case's worker, whose state is borrowed from the
// case's block, inherits the target, not the state: it keeps printing into
// the case's buffer after the block's state is gone.
TEST_F(CaptureInheritanceTest, AThreadStartedDuringALoanOutlivesTheLentState) {
    auto buffer = std::make_shared<CaptureBuffer>();
    std::latch state_gone{1};
    std::thread straggler;
    std::thread{[&] {
        auto lent = std::make_unique<ThreadOutput>();
        {
            const LentThreadOutput loan{*lent};
            set_capture_target(buffer);
            straggler = std::thread{[&] {
                std::cout << "started, ";
                state_gone.wait();
                std::cout << "after the state is gone\n";
            }};
            std::cout << "worker\n";
        }
        lent.reset();
        state_gone.count_down();
    }}.join();
    straggler.join();
    const std::string bytes = buffer->contents();
    EXPECT_NE(bytes.find("worker\n"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("started, after the state is gone\n"), std::string::npos) << bytes;
    EXPECT_EQ(bytes.size(), std::string{"worker\nstarted, after the state is gone\n"}.size());
}

// Once the case's bytes are taken, the buffer is closed: a thread that still
// holds it writes to the real stream, and the buffer stays empty.
TEST_F(CaptureInheritanceTest, OutputAfterTheBytesWereTakenReachesTheStream) {
    std::latch taken{1};
    auto buffer = std::make_shared<CaptureBuffer>();
    set_capture_target(buffer);
    std::thread straggler{[&] {
        std::cout << "during the case\n";
        taken.wait();
        std::cout << "after the case\n";
    }};
    (void)take_capture_target();
    FdRedirect out{STDOUT_FILENO};
    std::string bytes;
    for (;;) {  // the straggler's first line must be in before the take
        if (buffer->contents() == "during the case\n")
            break;
        std::this_thread::yield();
    }
    bytes = buffer->take();
    taken.count_down();
    straggler.join();
    EXPECT_EQ(bytes, "during the case\n");
    EXPECT_EQ(out.finish(), "after the case\n");
    EXPECT_TRUE(buffer->closed());
    EXPECT_EQ(buffer->contents(), "");
    EXPECT_FALSE(buffer->append("refused"));
}

// A case's worker borrows its output state from the case's block. What the
// thread staged before goes out first, the borrowed state ends empty and
// without a target, and the thread's own state (with its target) comes back.
TEST_F(CaptureTest, ALentStateReplacesTheThreadsOwnForItsLifetime) {
    auto own_target = std::make_shared<CaptureBuffer>();
    auto case_target = std::make_shared<CaptureBuffer>();
    set_capture_target(own_target);
    std::cout << "staged before ";
    ThreadOutput lent;
    {
        const LentThreadOutput loan{lent};
        EXPECT_EQ(own_target->contents(), "staged before ");
        EXPECT_EQ(current_capture_target(), nullptr);
        set_capture_target(case_target);
        std::cout << "during the loan\nnot ended";
        EXPECT_EQ(lent.target(), case_target);
    }
    EXPECT_EQ(case_target->contents(), "during the loan\nnot ended");
    EXPECT_EQ(lent.target(), nullptr);
    EXPECT_EQ(current_capture_target(), own_target);
    std::cout << "after\n" << std::flush;
    EXPECT_EQ(own_target->contents(), "staged before after\n");
}

// A thread that never printed is lent a state, and after the loan it prints
// through a state of its own (the lent one is gone by then).
TEST_F(CaptureTest, AfterALoanEndsTheThreadPrintsWithoutTheLentState) {
    FdRedirect out{STDOUT_FILENO};
    std::thread{[] {
        auto lent = std::make_unique<ThreadOutput>();
        {
            const LentThreadOutput loan{*lent};
            std::cout << "lent, ";
        }
        lent.reset();
        std::cout << "own\n";
    }}.join();
    EXPECT_EQ(out.finish(), "lent, own\n");
}

TEST(CaptureHooksTest, RemovingTheHooksRestoresThePreviousTerminateHandler) {
    static constexpr std::terminate_handler kMine = [] { std::abort(); };
    const std::terminate_handler original = std::set_terminate(kMine);
    {
        CaptureHooks hooks = CaptureHooks::install();
        EXPECT_NE(std::get_terminate(), kMine);
        {
            const CaptureHooks moved = std::move(hooks);
            CaptureHooks nested = CaptureHooks::install();
            (void)nested;
        }
        EXPECT_EQ(std::get_terminate(), kMine);
    }
    EXPECT_EQ(std::get_terminate(), kMine);
    std::set_terminate(original);
    EXPECT_TRUE(capture_inheritance_enabled());  // the thread-start hook stays
}

// A thread started by a case ends the process through std::terminate: the
// case's captured output reaches standard output first, and the previous
// handler still runs (here: it writes a marker and exits with status 3).
TEST(CaptureHooksTest, TerminateWritesTheFailingThreadsCapturedOutputFirst) {
    FdRedirect out{STDOUT_FILENO};
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::set_terminate([] {
            (void)write_all(STDOUT_FILENO, "previous handler\n");
            ::_exit(3);
        });
        install_stream_routing();
        const CaptureHooks hooks = CaptureHooks::install();
        set_capture_target(std::make_shared<CaptureBuffer>());
        std::cout << "captured before the failure\n";
        std::thread{[] {
            std::cout << "from the case's thread\n";
            throw 7;  // escapes the thread: std::terminate
        }}.join();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(out.finish(),
              "captured before the failure\nfrom the case's thread\nprevious handler\n");
}

}  // namespace
}  // namespace harness
