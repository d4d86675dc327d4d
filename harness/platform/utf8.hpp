#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace harness {

// The bytes as UTF-8 text: every maximal ill-formed subsequence is replaced
// by U+FFFD (EF BF BD), following the Unicode "maximal subpart" practice.
std::string decode_utf8_lossy(std::string_view bytes);

// The length of the well-formed UTF-8 sequence that starts `bytes`, or 0
// when they start with an ill-formed one (or are empty).
std::size_t utf8_sequence_length(std::string_view bytes);

// Whether the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

}  // namespace harness
