#pragma once

#include <cstdint>
#include <string_view>

#include "harness/platform/result.hpp"

namespace harness {

// Why a text is not an unsigned decimal number.
enum class NumberError { Empty, InvalidDigit, TooLarge };

// The reason as option errors show it, e.g. "invalid digit found in string".
std::string_view number_error_reason(NumberError error);

// Reads an unsigned decimal number no greater than `max`: an optional leading
// "+", then one or more ASCII digits. The digits are read left to right and
// the first problem found is the answer, so an overflow before a bad digit is
// reported as TooLarge.
Result<std::uint64_t, NumberError> parse_unsigned_decimal(std::string_view text,
                                                          std::uint64_t max = UINT64_MAX);

}  // namespace harness
