#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "harness/platform/result.hpp"

namespace harness {

// Why a capability string could not be expanded; `message` is one of the
// fixed texts of the expander, e.g. "stack is empty".
struct ExpansionError {
    std::string message;

    friend bool operator==(const ExpansionError&, const ExpansionError&) = default;
};

// The bytes of an expanded capability, or why expansion failed.
using ExpansionResult = Result<std::string, ExpansionError>;

// The largest field width and precision a format such as "%5.3d" may name;
// larger values fail with "format width overflow" or "format precision
// overflow". This bounds the output: every "%" sequence produces at most
// kMaxFormatField + 12 bytes (sign, "0x" prefix and the 11 characters of the
// longest 32-bit number included).
inline constexpr std::size_t kMaxFormatField = 9999;

// Expands a parameterized capability string by the rules of terminfo(5):
// a stack machine over "%" sequences. Parameters are signed 32-bit numbers;
// the first nine are used and missing ones read as 0. Variables start at 0 in
// every call. Work and output are linear in the size of the capability.
ExpansionResult expand_capability(std::string_view capability,
                                  std::span<const std::int32_t> params = {});

}  // namespace harness
