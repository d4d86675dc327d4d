/*
 * Turns a name as spelled in a declaration into its text and the place of that text within the
 * spelling. A spelling that starts no string literal is taken whole; otherwise declared_name walks
 * the adjacent literals, and read_literal appends the decoded text of each to one string and
 * returns the offset where the next step resumes. Offsets count characters of the spelling, not of
 * the decoded text, since callers add them to a source column.
 */
#include "harness/core/declared_name.hpp"

#include <cstdint>

#include "harness/platform/utf8.hpp"

namespace harness::detail {

namespace {

bool is_literal_start(std::string_view spelling) {
    // The order matters: u8 comes before R in a prefix such as u8R. Other prefixes, such as L, are
    // not recognised, so those spellings are kept as written.
    if (spelling.starts_with("u8"))
        spelling.remove_prefix(2);
    if (spelling.starts_with("R"))
        spelling.remove_prefix(1);
    return spelling.starts_with("\"");
}

int digit_value(char c, int base) {
    // Starting at `base` lets a character that is no digit fail the same test as a digit too
    // large: '8' in base 8 gives 8, hence -1.
    int value = base;
    if (c >= '0' && c <= '9')
        value = c - '0';
    else if (c >= 'a' && c <= 'f')
        value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        value = c - 'A' + 10;
    return value < base ? value : -1;
}

// Reads at most `max_digits` digits in `base` from `next`, moving `next`
// past them; the value wraps as an unsigned 32-bit number.
std::uint32_t read_digits(std::string_view s, std::size_t& next, int base, std::size_t max_digits) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < max_digits && next < s.size() && digit_value(s[next], base) >= 0;
         ++i)
        value = value * static_cast<std::uint32_t>(base) +
                static_cast<std::uint32_t>(digit_value(s[next++], base));
    return value;
}

// Reads the escape after a backslash at `at`; returns the offset after it.
std::size_t read_escape(std::string_view s, std::size_t at, std::string& out) {
    const char c = at < s.size() ? s[at] : '\0';
    switch (c) {
        case 'n':
            out += '\n';
            return at + 1;
        case 't':
            out += '\t';
            return at + 1;
        case 'r':
            out += '\r';
            return at + 1;
        case 'a':
            out += '\a';
            return at + 1;
        case 'b':
            out += '\b';
            return at + 1;
        case 'f':
            out += '\f';
            return at + 1;
        case 'v':
            out += '\v';
            return at + 1;
        default:
            break;
    }
    std::size_t next = at;
    // At most three octal digits belong to the escape: \1234 yields 'S' (octal 123 is 83) and
    // leaves the 4 as plain text.
    if (c >= '0' && c <= '7') {
        out += static_cast<char>(static_cast<unsigned char>(read_digits(s, next, 8, 3)));
        return next;
    }
    if (c == 'x') {
        ++next;
        // A hex escape has no length limit, so it takes every hex digit that follows; the casts
        // keep the low byte.
        out += static_cast<char>(static_cast<unsigned char>(read_digits(s, next, 16, s.size())));
        return next;
    }
    if (c == 'u' || c == 'U') {
        ++next;
        append_utf8(out, read_digits(s, next, 16, c == 'u' ? 4 : 8));
        return next;
    }
    // \\ \" \' \? and anything else: the character itself.
    if (at < s.size())
        out += c;
    return at + 1;
}

// Reads one literal starting at `at` (its prefix); returns the offset after
// its closing quote and sets `begin`/`end` to its text's offsets.
std::size_t read_literal(std::string_view s, std::size_t at, std::string& out, std::size_t& begin,
                         std::size_t& end) {
    if (s.substr(at).starts_with("u8"))
        at += 2;
    if (s[at] == 'R') {
        const std::size_t open = s.find('(', at + 2);
        if (open == std::string_view::npos)
            return s.size();
        // The delimiter is part of the closer: in R"x(a)")x" it is )x", so the inner )" stays in
        // the text, which is copied without decoding escapes.
        const std::string closer = ")" + std::string{s.substr(at + 2, open - at - 2)} + "\"";
        begin = open + 1;
        std::size_t close = s.find(closer, begin);
        if (close == std::string_view::npos)
            close = s.size();
        out += s.substr(begin, close - begin);
        end = close;
        return close + closer.size();
    }
    begin = at + 1;
    std::size_t i = begin;
    while (i < s.size() && s[i] != '"') {
        // read_escape consumes the character after the backslash, so an escaped quote does not end
        // the literal.
        if (s[i] == '\\')
            i = read_escape(s, i + 1, out);
        else
            out += s[i++];
    }
    end = i;
    return i + 1;
}

}  // namespace

DeclaredName declared_name(std::string_view spelling) {
    if (!is_literal_start(spelling))
        return {std::string{spelling}, 0, spelling.size()};
    DeclaredName name;
    std::size_t at = 0;
    bool first = true;
    while (at < spelling.size()) {
        std::size_t begin = 0;
        std::size_t end = 0;
        at = read_literal(spelling, at, name.text, begin, end);
        // The range runs from the first literal's text to the last one's, quotes between included:
        // "a" "b" gives text ab, begin 1 and end 6.
        if (first)
            name.begin = begin;
        name.end = end;
        first = false;
        while (at < spelling.size() && spelling[at] == ' ')
            ++at;
        if (!is_literal_start(spelling.substr(at)))
            break;
    }
    return name;
}

}  // namespace harness::detail
