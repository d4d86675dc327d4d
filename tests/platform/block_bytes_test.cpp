// Bytes kept in blocks: every byte comes back in order, whatever sizes the
// pieces had and wherever the head string and the blocks meet.

#include "harness/platform/block_bytes.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace harness {
namespace {

// Distinct bytes, so that a piece out of place shows.
std::string pattern(std::size_t size, std::size_t seed) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>((i * 131 + seed * 7) % 251);
    return text;
}

std::string read_all(int fd) {
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

TEST(BlockBytes, KeepsEveryPieceInOrder) {
    constexpr std::size_t kKiB = 1024;
    const std::vector<std::vector<std::size_t>> piece_sizes = {
        {},
        {0},
        {5},
        {64 * kKiB},                    // fills the head exactly
        {64 * kKiB, 1},                 // the next byte opens a block
        {64 * kKiB - 1, 2},             // a piece that does not fit the head
        {3 * 1024 * kKiB + 17},         // one piece over several blocks
        {1024 * kKiB, 1024 * kKiB, 1},  // block boundaries met exactly
        {100, 70 * kKiB, 1, 2 * 1024 * kKiB, 333},
    };
    for (const std::vector<std::size_t>& sizes : piece_sizes) {
        BlockBytes bytes;
        std::string expected;
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            const std::string piece = pattern(sizes[i], i);
            bytes.append(piece);
            expected += piece;
        }
        ASSERT_EQ(bytes.size(), expected.size());
        EXPECT_TRUE(bytes.copy() == expected) << expected.size();

        FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        ASSERT_TRUE(bytes.write_to(fileno(file)).ok());
        bytes.write_raw_to(fileno(file));
        ASSERT_EQ(::lseek(fileno(file), 0, SEEK_SET), 0);
        EXPECT_TRUE(read_all(fileno(file)) == expected + expected) << expected.size();
        std::fclose(file);

        const std::string taken = bytes.take(4096);
        EXPECT_TRUE(taken == expected) << expected.size();
        if (expected.size() > 64 * kKiB) {
            EXPECT_GE(taken.capacity(), taken.size() + 4096);
        }
        EXPECT_EQ(bytes.size(), 0u);
        EXPECT_EQ(bytes.copy(), "");
        // Usable again after the hand-over.
        bytes.append("again");
        EXPECT_EQ(bytes.take(0), "again");
    }
}

}  // namespace
}  // namespace harness
