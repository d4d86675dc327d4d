#pragma once

#include <string>
#include <string_view>

namespace harness {

// A text in double quotes, escaped by code point, as the messages of a case
// whose fatal failure did not match its expectation show it: a double quote, the text with every
// backslash written as \\, double quote as \", tab as \t, carriage return as \r, line feed as \n,
// NUL as \0 and every other non-printable character as \u{h} (h: the code point in lowercase
// hexadecimal without leading zeros), then a closing double quote. Single
// quotes and printable characters stay as they are.
//
// Non-printable: the control characters (U+0000-U+001F, U+007F-U+009F) and
// the invisible format and separator characters U+00AD, U+061C, U+180E,
// U+200B-U+200F, U+2028-U+202E, U+2060-U+206F, U+FEFF and U+FFF9-U+FFFB.
// Bytes that are not part of well-formed UTF-8 are written as \xhh (two
// lowercase hexadecimal digits), so that nothing is lost or replaced.
//
// The values that failed checks show are quoted by another rule, byte by
// byte (detail::quote_escaping_bytes in value_text.hpp).
std::string quote_escaping_code_points(std::string_view text);

}  // namespace harness
