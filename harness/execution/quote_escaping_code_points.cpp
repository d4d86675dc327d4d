/*
 * Turns a text into a quoted, escaped form in one pass from left to right. Each step decodes one
 * character at the current position, then writes a short escape, the original bytes or a
 * hexadecimal escape, and moves on by the length decoded. Where decoding fails, a single byte is
 * escaped and decoding resumes at the next one.
 */
#include "harness/execution/quote_escaping_code_points.hpp"

#include <cstdint>
#include <optional>

#include "harness/platform/utf8.hpp"

namespace harness {

namespace {

// Plain char may be signed; without the cast, a byte from 0x80 up could become a negative index
// into the digit string.
unsigned char byte_at(std::string_view text, std::size_t i) {
    return static_cast<unsigned char>(text[i]);
}

bool is_printable(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        return false;
    if (c == 0xAD || c == 0x61C || c == 0x180E || c == 0xFEFF)
        return false;
    if (c >= 0x200B && c <= 0x200F)
        return false;
    if (c >= 0x2028 && c <= 0x202E)
        return false;
    if (c >= 0x2060 && c <= 0x206F)
        return false;
    if (c >= 0xFFF9 && c <= 0xFFFB)
        return false;
    return true;
}

// Digits come out lowest first and are then written backwards: 0x200b is stored as b, 0, 0, 2.
// Eight places hold any 32-bit value, and the do loop gives zero one digit.
void append_hex(std::string& out, std::uint32_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    char digits[8];
    std::size_t count = 0;
    do {
        digits[count++] = kDigits[value & 0xFu];
        value >>= 4;
    } while (value != 0);
    while (count > 0)
        out += digits[--count];
}

}  // namespace

std::string quote_escaping_code_points(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::optional<Utf8Character> decoded = utf8_character(text.substr(pos));
        if (!decoded) {
            const unsigned char byte = byte_at(text, pos);
            out += "\\x";
            out += "0123456789abcdef"[byte >> 4];
            out += "0123456789abcdef"[byte & 0xFu];
            ++pos;
            continue;
        }
        const char32_t c = decoded->code_point;
        switch (c) {
            case U'\\':
                out += "\\\\";
                break;
            case U'"':
                out += "\\\"";
                break;
            case U'\t':
                out += "\\t";
                break;
            case U'\r':
                out += "\\r";
                break;
            case U'\n':
                out += "\\n";
                break;
            case U'\0':
                out += "\\0";
                break;
            default:
                if (is_printable(c)) {
                    out.append(text.substr(pos, decoded->length));
                } else {
                    out += "\\u{";
                    append_hex(out, static_cast<std::uint32_t>(c));
                    out += '}';
                }
        }
        pos += decoded->length;
    }
    out += '"';
    return out;
}

}  // namespace harness
