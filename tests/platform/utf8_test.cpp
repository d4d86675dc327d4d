#include "harness/platform/utf8.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace harness {
namespace {

// The UTF-8 form of a code point, written out by the encoding's rule.
std::string encoded(char32_t c) {
    std::string out;
    const auto add = [&](unsigned value) { out += static_cast<char>(value); };
    if (c < 0x80) {
        add(c);
    } else if (c < 0x800) {
        add(0xC0 | (c >> 6));
        add(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        add(0xE0 | (c >> 12));
        add(0x80 | ((c >> 6) & 0x3F));
        add(0x80 | (c & 0x3F));
    } else {
        add(0xF0 | (c >> 18));
        add(0x80 | ((c >> 12) & 0x3F));
        add(0x80 | ((c >> 6) & 0x3F));
        add(0x80 | (c & 0x3F));
    }
    return out;
}

TEST(Utf8Character, EveryScalarValueReadsBackAndSurrogatesDoNot) {
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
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
