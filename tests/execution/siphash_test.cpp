/*
 * Checks the SipHash hashers by writing messages into them and comparing the 64-bit results of
 * finish. The variant with 2 and 4 rounds is held to published vectors. The one with 1 and 3
 * rounds is tested by its properties: how the input is split, the byte order of integers, writing
 * on after a finish, and the effect of rounds and key.
 */
#include "harness/execution/siphash.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace harness {
namespace {

// The key 00 01 .. 0f of the published test vectors, as two little-endian words.
constexpr std::uint64_t kKey0 = 0x0706050403020100ULL;
constexpr std::uint64_t kKey1 = 0x0f0e0d0c0b0a0908ULL;

// The message 00 01 02 .. (length - 1) of the published test vectors.
std::string counting_bytes(std::size_t length) {
    // The first byte is zero, so the message has to travel with its length; read as a C string it
    // would look empty.
    std::string bytes;
    for (std::size_t i = 0; i < length; ++i)
        bytes += static_cast<char>(i);
    return bytes;
}

TEST(SipHash, TwoFourMatchesThePublishedVectors) {
    // Lengths 0, 1 and 2 never fill an 8-byte word, while 15 and 63 end with seven leftover bytes
    // after one and seven full words.
    const struct {
        std::size_t length;
        std::uint64_t expected;
    } vectors[] = {
        {0, 0x726fdb47dd0e0e31ULL},  {1, 0x74f839c593dc67fdULL}, {2, 0x0d6c8009d9a94f5aULL},
        {15, 0xa129ca6149be45e5ULL},  // the worked example of the publication
        {63, 0x958a324ceb064572ULL},
    };
    for (const auto& v : vectors) {
        // Writes accumulate, so each vector needs a fresh hasher.
        SipHasher24 hasher{kKey0, kKey1};
        hasher.write(counting_bytes(v.length));
        EXPECT_EQ(hasher.finish(), v.expected) << "length " << v.length;
    }
}

TEST(SipHash, ResultDependsOnlyOnTheConcatenatedBytes) {
    const std::string message = counting_bytes(41);
    SipHasher13 whole;
    whole.write(message);
    // The 41 bytes are cut into three pieces at many offsets, most of them not multiples of 8, so
    // partial words must carry over between writes. Some pieces are empty, as when both splits are
    // 0, and must change nothing.
    for (std::size_t split_a = 0; split_a <= message.size(); split_a += 3) {
        for (std::size_t split_b = split_a; split_b <= message.size(); split_b += 5) {
            SipHasher13 pieces;
            pieces.write(std::string_view{message}.substr(0, split_a));
            pieces.write(std::string_view{message}.substr(split_a, split_b - split_a));
            pieces.write(std::string_view{message}.substr(split_b));
            EXPECT_EQ(pieces.finish(), whole.finish()) << split_a << " " << split_b;
        }
    }
}

TEST(SipHash, WritesIntegersLeastSignificantByteFirst) {
    SipHasher13 as_integer;
    as_integer.write_u64_le(0x0807060504030201ULL);
    SipHasher13 as_bytes;
    as_bytes.write(std::string_view{"\x01\x02\x03\x04\x05\x06\x07\x08", 8});
    EXPECT_EQ(as_integer.finish(), as_bytes.finish());
}

TEST(SipHash, FinishLeavesTheHasherUsable) {
    SipHasher13 hasher;
    hasher.write("abc");
    const std::uint64_t first = hasher.finish();
    // Closing rounds applied to the live state would change this second result, and also the hash
    // after "d" is added, which has to equal that of "abcd" written at once.
    EXPECT_EQ(hasher.finish(), first);
    hasher.write("d");
    SipHasher13 fresh;
    fresh.write("abcd");
    EXPECT_EQ(hasher.finish(), fresh.finish());
    EXPECT_NE(fresh.finish(), first);
}

TEST(SipHash, RoundCountsAndKeyMatter) {
    // All three hashers get the same message, so a difference can come only from the round counts
    // or the key.
    const std::string message = counting_bytes(20);
    SipHasher13 one_three;
    one_three.write(message);
    SipHasher24 two_four;
    two_four.write(message);
    SipHasher13 keyed{1, 0};
    keyed.write(message);
    EXPECT_NE(one_three.finish(), two_four.finish());
    EXPECT_NE(one_three.finish(), keyed.finish());
}

}  // namespace
}  // namespace harness
