#pragma once

#include <string>
#include <string_view>

namespace harness {

// The bytes as UTF-8 text: every maximal ill-formed subsequence is replaced
// by U+FFFD (EF BF BD), following the Unicode "maximal subpart" practice.
std::string decode_utf8_lossy(std::string_view bytes);

// Whether the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

}  // namespace harness
