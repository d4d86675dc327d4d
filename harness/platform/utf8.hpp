#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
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

// Appends the UTF-8 form of a code point: one to four bytes by its size. The
// value is not checked; a surrogate is written by the same rule, and a value
// above U+10FFFF keeps only the bits that four bytes hold.
void append_utf8(std::string& out, std::uint32_t code_point);

// One character of UTF-8 text: its code point and the bytes it takes.
struct Utf8Character {
    char32_t code_point = 0;
    std::size_t length = 0;
};

// The character that starts `bytes`, when they start with a well-formed
// sequence (utf8_sequence_length() is not 0).
std::optional<Utf8Character> utf8_character(std::string_view bytes);

}  // namespace harness
