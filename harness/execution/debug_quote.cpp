/*
 * Writes text in quotes so that a failure message shows characters that would otherwise be
 * invisible or ambiguous. debug_quote walks the input one decoded character at a time: decode_at
 * checks and measures the sequence at the current position, and is_printable decides whether its
 * bytes are copied or escaped by number. A byte that starts no well-formed sequence is escaped
 * alone, so the walk advances on each pass and ends for any input.
 */
#include "harness/execution/debug_quote.hpp"

#include <cstdint>
#include <optional>

namespace harness {

namespace {

struct DecodedChar {
    char32_t code_point;
    std::size_t length;
};

unsigned char byte_at(std::string_view text, std::size_t i) {
    return static_cast<unsigned char>(text[i]);
}

bool is_continuation(unsigned char byte, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return byte >= low && byte <= high;
}

// The well-formed UTF-8 sequence at `pos`, if there is one (Unicode table
// "Well-Formed UTF-8 Byte Sequences": no overlongs, surrogates or values
// above U+10FFFF).
std::optional<DecodedChar> decode_at(std::string_view text, std::size_t pos) {
    const unsigned char lead = byte_at(text, pos);
    const std::size_t left = text.size() - pos;
    if (lead < 0x80)
        return DecodedChar{lead, 1};
    // C0 and C1 are left out as leads because they could only encode values below 0x80, which take
    // one byte. For C3 A9 the result is (0x03 << 6) | 0x29 = 0xE9.
    if (lead >= 0xC2 && lead <= 0xDF) {
        if (left < 2 || !is_continuation(byte_at(text, pos + 1)))
            return std::nullopt;
        return DecodedChar{
            static_cast<char32_t>(((lead & 0x1Fu) << 6) | (byte_at(text, pos + 1) & 0x3Fu)), 2};
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        // Only the second byte's range depends on the lead: after E0 a byte below A0 would encode
        // a value under 0x800, and after ED a byte above 9F would give a surrogate.
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        if (left < 3 || !is_continuation(byte_at(text, pos + 1), low, high) ||
            !is_continuation(byte_at(text, pos + 2))) {
            return std::nullopt;
        }
        return DecodedChar{
            static_cast<char32_t>(((lead & 0x0Fu) << 12) | ((byte_at(text, pos + 1) & 0x3Fu) << 6) |
                                  (byte_at(text, pos + 2) & 0x3Fu)),
            3};
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        // After F0 a second byte below 90 would encode a value under 0x10000; after F4 one above
        // 8F would pass U+10FFFF.
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        if (left < 4 || !is_continuation(byte_at(text, pos + 1), low, high) ||
            !is_continuation(byte_at(text, pos + 2)) || !is_continuation(byte_at(text, pos + 3))) {
            return std::nullopt;
        }
        return DecodedChar{static_cast<char32_t>(((lead & 0x07u) << 18) |
                                                 ((byte_at(text, pos + 1) & 0x3Fu) << 12) |
                                                 ((byte_at(text, pos + 2) & 0x3Fu) << 6) |
                                                 (byte_at(text, pos + 3) & 0x3Fu)),
                           4};
    }
    // What reaches this point is a stray continuation byte, C0, C1 or F5 to FF.
    return std::nullopt;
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

void append_hex(std::string& out, std::uint32_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    char digits[8];
    std::size_t count = 0;
    // Digits come out lowest first and are appended in reverse: 0x200B is stored as b, 0, 0, 2 and
    // written as 200b. Eight places hold any 32-bit value.
    do {
        digits[count++] = kDigits[value & 0xFu];
        value >>= 4;
    } while (value != 0);
    while (count > 0)
        out += digits[--count];
}

}  // namespace

std::string debug_quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::optional<DecodedChar> decoded = decode_at(text, pos);
        if (!decoded) {
            // Only one byte is consumed, so what follows is decoded afresh: the bytes E2 82 41
            // become \xe2\x82A.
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
