// Raw writes: every byte of every piece arrives, in order, also when the
// descriptor takes them a part at a time (a full pipe's write that a signal
// interrupts returns what it wrote so far).

#include "harness/platform/raw_write.hpp"

#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <csignal>

#include <string>
#include <string_view>
#include <thread>

namespace harness {
namespace {

std::string piece_of(char first, std::size_t size) {
    std::string piece(size, first);
    for (std::size_t i = 0; i < size; i += 997)
        piece[i] = static_cast<char>(first + 1);
    return piece;
}

TEST(RawWrite, PiecesArriveWholeAndInOrderThroughAPipe) {
    struct Row {
        const char* name;
        std::size_t sizes[kMaxRawPieces];
        bool interrupted;  // a slow reader, and a signal every millisecond
    };
    const Row rows[] = {
        {"small pieces", {5, 0, 80, 1}, false},
        {"pieces larger than the pipe", {100'000, 3, 200'000, 70'000}, false},
        {"only empty pieces", {0, 0, 0, 0}, false},
        {"interrupted part way", {100'000, 3, 200'000, 70'000}, true},
    };
    // Without SA_RESTART, an interrupted write returns what it wrote so far.
    struct sigaction quiet {};
    quiet.sa_handler = [](int) {};
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGALRM, &quiet, &previous), 0);
    for (const Row& row : rows) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        std::string expected;
        std::string pieces[kMaxRawPieces];
        std::string_view views[kMaxRawPieces];
        for (std::size_t i = 0; i < kMaxRawPieces; ++i) {
            pieces[i] = piece_of(static_cast<char>('a' + 2 * i), row.sizes[i]);
            views[i] = pieces[i];
            expected += pieces[i];
        }
        std::string received;
        std::thread reader{[&] {
            char buffer[4096];
            for (;;) {
                const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
                if (n <= 0)
                    break;
                received.append(buffer, static_cast<std::size_t>(n));
                if (row.interrupted)
                    std::this_thread::sleep_for(std::chrono::microseconds{200});
            }
        }};
        itimerval every_millisecond{{0, 1000}, {0, 1000}};
        if (row.interrupted) {
            ASSERT_EQ(::setitimer(ITIMER_REAL, &every_millisecond, nullptr), 0);
        }
        write_raw_pieces(fds[1], views);
        itimerval off{};
        (void)::setitimer(ITIMER_REAL, &off, nullptr);
        ::close(fds[1]);
        reader.join();
        ::close(fds[0]);
        EXPECT_EQ(received.size(), expected.size()) << row.name;
        EXPECT_TRUE(received == expected) << row.name;
    }
    (void)::sigaction(SIGALRM, &previous, nullptr);
}

}  // namespace
}  // namespace harness
