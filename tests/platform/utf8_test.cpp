/*
 * Checks append_utf8 and the two readers, utf8_character and utf8_sequence_length, against one
 * another. Fixed byte strings pin the encoder down first; the sweep over the code points then uses
 * it to make input for the readers. Where one reader finds no character, the other must report a
 * length of 0.
 */
#include "harness/platform/utf8.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace harness {
namespace {

std::string encoded(char32_t c) {
    std::string out;
    append_utf8(out, c);
    return out;
}

// The encoder against the encoding's table, at the edges of each length.
TEST(AppendUtf8, WritesTheBytesOfEachLength) {
    // The row for U+0000 gives its length, since a string built from the bare literal "\0" would
    // be empty.
    const struct {
        char32_t code_point;
        std::string bytes;
    } cases[] = {
        {0x0, std::string{"\0", 1}},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(encoded(c.code_point), c.bytes)
            << std::hex << static_cast<unsigned>(c.code_point);
}

TEST(Utf8Character, EveryScalarValueReadsBackAndSurrogatesDoNot) {
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        // The extra "x" shows that reading stops where the character ends: U+20AC takes three
        // bytes, so `bytes` holds four and the length must be 3.
        const std::string bytes = encoded(c) + "x";
        const std::optional<Utf8Character> read = utf8_character(bytes);
        const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
        if (surrogate) {
            ASSERT_FALSE(read.has_value()) << std::hex << static_cast<unsigned>(c);
            ASSERT_EQ(utf8_sequence_length(bytes), 0u);
            continue;
        }
        ASSERT_TRUE(read.has_value()) << std::hex << static_cast<unsigned>(c);
        ASSERT_EQ(read->code_point, c);
        ASSERT_EQ(read->length, bytes.size() - 1);
        ASSERT_EQ(utf8_sequence_length(bytes), read->length);
    }
}

TEST(Utf8Character, IllFormedStartsHaveNoCharacter) {
    // Empty input, stray continuation bytes, overlong forms (C0 80 for U+0000), sequences cut
    // short, values above U+10FFFF (F4 90 80 80) and bytes that UTF-8 never uses.
    for (const std::string& bytes :
         {std::string{}, std::string{"\x80"}, std::string{"\xBF"}, std::string{"\xC0\x80"},
          std::string{"\xC1\xBF"}, std::string{"\xC3"}, std::string{"\xE0\x80\x80"},
          std::string{"\xE0\x9F\xBF"}, std::string{"\xE2\x82"}, std::string{"\xF0\x8F\xBF\xBF"},
          std::string{"\xF4\x90\x80\x80"}, std::string{"\xF5\x80\x80\x80"},
          std::string{"\xF0\x90\x80"}, std::string{"\xFF"}}) {
        EXPECT_FALSE(utf8_character(bytes).has_value()) << testing::PrintToString(bytes);
        EXPECT_EQ(utf8_sequence_length(bytes), 0u) << testing::PrintToString(bytes);
    }
}

}  // namespace
}  // namespace harness
