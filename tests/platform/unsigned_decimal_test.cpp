/*
 * Runs the unsigned decimal parser over a table of texts and limits, and checks the wording given
 * for each error. Each row holds either the number or the exact reason for refusal, so a text
 * refused for the wrong reason fails too.
 */
#include "harness/platform/unsigned_decimal.hpp"

#include <gtest/gtest.h>

#include <string>

namespace harness {
namespace {

TEST(OptionNumber, ReadsUnsignedDecimalsWithTheStandardReasons) {
    using Answer = Result<std::uint64_t, NumberError>;
    // The limit is inclusive: with max 255, "255" is accepted and "256" is too large. In the row
    // of twenty nines followed by x, nineteen nines still fit in 64 bits and the twentieth does
    // not, so parsing ends before it sees the x.
    const struct {
        std::string text;
        std::uint64_t max;
        Answer expected;
    } cases[] = {
        {"0", UINT64_MAX, Answer{0u}},
        {"+0", UINT64_MAX, Answer{0u}},
        {"0042", UINT64_MAX, Answer{42u}},
        {"18446744073709551615", UINT64_MAX, Answer{UINT64_MAX}},
        {"18446744073709551616", UINT64_MAX, NumberError::TooLarge},
        {"99999999999999999999", UINT64_MAX, NumberError::TooLarge},
        // Digits are read left to right: the overflow comes before the bad digit.
        {"99999999999999999999x", UINT64_MAX, NumberError::TooLarge},
        {"1x99999999999999999999", UINT64_MAX, NumberError::InvalidDigit},
        {"", UINT64_MAX, NumberError::Empty},
        {"+", UINT64_MAX, NumberError::InvalidDigit},
        {"-", UINT64_MAX, NumberError::InvalidDigit},
        {"-1", UINT64_MAX, NumberError::InvalidDigit},
        {"++1", UINT64_MAX, NumberError::InvalidDigit},
        {" 1", UINT64_MAX, NumberError::InvalidDigit},
        {"1 ", UINT64_MAX, NumberError::InvalidDigit},
        {"1_000", UINT64_MAX, NumberError::InvalidDigit},
        {"0x10", UINT64_MAX, NumberError::InvalidDigit},
        {"\xd9\xa1", UINT64_MAX, NumberError::InvalidDigit},  // ARABIC-INDIC DIGIT ONE
        {"255", 255, Answer{255u}},
        {"256", 255, NumberError::TooLarge},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_unsigned_decimal(c.text, c.max), c.expected) << c.text;
}

// The texts are compared in full, so rewording a reason means changing this test as well.
TEST(OptionNumber, ReasonTexts) {
    EXPECT_EQ(number_error_reason(NumberError::Empty), "cannot parse integer from empty string");
    EXPECT_EQ(number_error_reason(NumberError::InvalidDigit), "invalid digit found in string");
    EXPECT_EQ(number_error_reason(NumberError::TooLarge), "number too large to fit in target type");
}

}  // namespace
}  // namespace harness
