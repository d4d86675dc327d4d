/*
 * Parses decimal text in a single pass, building the value digit by digit and returning at the
 * first problem as an enum value, which a separate function turns into fixed text.
 */
#include "harness/platform/unsigned_decimal.hpp"

namespace harness {

std::string_view number_error_reason(NumberError error) {
    switch (error) {
        case NumberError::Empty:
            return "cannot parse integer from empty string";
        case NumberError::InvalidDigit:
            return "invalid digit found in string";
        case NumberError::TooLarge:
            return "number too large to fit in target type";
    }
    return "invalid digit found in string";
}

Result<std::uint64_t, NumberError> parse_unsigned_decimal(std::string_view text,
                                                          std::uint64_t max) {
    if (text.empty())
        return NumberError::Empty;
    // A sign alone is not an empty string: it is a sign without digits.
    if (text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return NumberError::InvalidDigit;

    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return NumberError::InvalidDigit;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests value * 10 + digit against the limit before computing it, so the product cannot
        // wrap. With max 255 and value 25, digit 5 gives 250 / 10 = 25 and passes; digit 6 gives
        // 249 / 10 = 24 and is refused.
        if (value > (max - digit) / 10)
            return NumberError::TooLarge;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace harness
