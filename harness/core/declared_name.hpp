#pragma once

// The text of a name as a declaration spells it: an identifier as it is, or
// string literals as the compiler reads them.

#include <cstddef>
#include <string>
#include <string_view>

namespace harness::detail {

// A declared name and where its text stands in the spelling.
struct DeclaredName {
    std::string text;
    // Offsets into the spelling: the first character of the text, and the
    // character after its last (the closing quote of the last literal).
    std::size_t begin = 0;
    std::size_t end = 0;

    friend bool operator==(const DeclaredName&, const DeclaredName&) = default;
};

// An identifier is its own text. A spelling that starts with a literal is
// read as one or more adjacent ordinary, u8 or raw string literals (as the
// preprocessor's # operator leaves them: joined by single blanks), with the
// escapes of the language: simple, octal, \x, \u and \U (as UTF-8).
DeclaredName declared_name(std::string_view spelling);

}  // namespace harness::detail
