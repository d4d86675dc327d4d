/*
 * Checks, repairs, reads and writes UTF-8 text. All the reading functions rest on one classifier
 * that looks only at the start of a non-empty view: a positive answer is the length of a
 * well-formed sequence, a negative one the number of bad bytes to step over. Callers walk a text
 * by advancing that many bytes and asking again. Writing a code point is separate and uses no
 * classifier.
 */
#include "harness/platform/utf8.hpp"

#include <cstddef>
#include <cstdint>

namespace harness {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at the start of `bytes`, or, when it is
// ill-formed, the negated length of its maximal subpart (at least 1).
std::ptrdiff_t sequence_at(std::string_view bytes) {
    // The cast matters where char is signed: a lead byte such as 0xE2 would otherwise be negative
    // and pass for ASCII.
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    const std::uint8_t lead = byte(0);
    if (lead < 0x80)
        return 1;

    std::size_t length;
    std::uint8_t second_low = 0x80;
    std::uint8_t second_high = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII characters.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // A second byte below 0xA0 would be an overlong form of a code point under 0x800.
        if (lead == 0xE0)
            second_low = 0xA0;
        // From 0xA0 on, the second byte would encode a surrogate, U+D800 to U+DFFF.
        if (lead == 0xED)
            second_high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            second_low = 0x90;
        // F4 90 would already be past U+10FFFF.
        if (lead == 0xF4)
            second_high = 0x8F;
    } else {
        return -1;
    }

    // The offending byte is not counted, so it is read afresh as a possible lead: E2 82 41 gives
    // -2, and the 41 survives as "A".
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= bytes.size())
            return -static_cast<std::ptrdiff_t>(i);
        const std::uint8_t low = i == 1 ? second_low : 0x80;
        const std::uint8_t high = i == 1 ? second_high : 0xBF;
        if (byte(i) < low || byte(i) > high)
            return -static_cast<std::ptrdiff_t>(i);
    }
    return static_cast<std::ptrdiff_t>(length);
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t run_start = 0;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::ptrdiff_t n = sequence_at(bytes.substr(i));
        // Good sequences only lengthen the current run, which is copied in one go at the next bad
        // one or at the end.
        if (n > 0) {
            i += static_cast<std::size_t>(n);
            continue;
        }
        out.append(bytes.substr(run_start, i - run_start));
        out.append(kReplacement);
        i += static_cast<std::size_t>(-n);
        run_start = i;
    }
    out.append(bytes.substr(run_start));
    return out;
}

std::size_t utf8_sequence_length(std::string_view bytes) {
    if (bytes.empty())
        return 0;
    const std::ptrdiff_t n = sequence_at(bytes);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

void append_utf8(std::string& out, std::uint32_t code_point) {
    const auto byte = [&out](std::uint32_t b) {
        out += static_cast<char>(static_cast<unsigned char>(b));
    };
    if (code_point < 0x80) {
        byte(code_point);
    } else if (code_point < 0x800) {
        byte(0xC0 | (code_point >> 6));
        byte(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        // For example, 0x20AC becomes E2 82 AC.
        byte(0xE0 | (code_point >> 12));
        byte(0x80 | ((code_point >> 6) & 0x3F));
        byte(0x80 | (code_point & 0x3F));
    } else {
        byte(0xF0 | (code_point >> 18));
        byte(0x80 | ((code_point >> 12) & 0x3F));
        byte(0x80 | ((code_point >> 6) & 0x3F));
        byte(0x80 | (code_point & 0x3F));
    }
}

std::optional<Utf8Character> utf8_character(std::string_view bytes) {
    const std::size_t length = utf8_sequence_length(bytes);
    if (length == 0)
        return std::nullopt;
    // The lead byte keeps 7, 5, 4 or 3 bits; each continuation byte 6.
    static constexpr std::uint8_t kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    // E2 82 AC goes 0x2, 0x82, 0x20AC, with length 3.
    char32_t code_point = static_cast<std::uint8_t>(bytes[0]) & kLeadBits[length];
    for (std::size_t i = 1; i < length; ++i)
        code_point = (code_point << 6) | (static_cast<std::uint8_t>(bytes[i]) & 0x3Fu);
    return Utf8Character{code_point, length};
}

bool is_valid_utf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::ptrdiff_t n = sequence_at(bytes.substr(i));
        if (n < 0)
            return false;
        i += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace harness
