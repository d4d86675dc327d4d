/*
 * Escapes text for the inside of a JSON string, without adding the surrounding quotes. The
 * appending function scans byte by byte, asks escape_for about each one, and copies the stretches
 * between escapes in one go. The string-returning function is a wrapper that starts from an empty
 * result.
 */
#include "harness/report/json_escape.hpp"

#include <cstddef>

namespace harness {

namespace {

// The escape for one byte, or an empty view when it is copied as it is.
std::string_view escape_for(unsigned char byte, char (&scratch)[6]) {
    switch (byte) {
        case '"':
            return "\\\"";
        case '\\':
            return "\\\\";
        case '\b':
            return "\\b";
        case '\t':
            return "\\t";
        case '\n':
            return "\\n";
        case '\f':
            return "\\f";
        case '\r':
            return "\\r";
        default:
            break;
    }
    if (byte >= 0x20 && byte != 0x7F)
        return {};
    constexpr char kHex[] = "0123456789abcdef";
    scratch[0] = '\\';
    scratch[1] = 'u';
    scratch[2] = '0';
    scratch[3] = '0';
    scratch[4] = kHex[byte >> 4];
    scratch[5] = kHex[byte & 0xF];
    return {scratch, 6};
}

}  // namespace

void append_escaped_json_text(std::string& out, std::string_view text) {
    char scratch[6];
    // Start of the bytes not yet copied. For a"b the quote at i = 1 flushes "a", appends the
    // escape and moves the start to 2; the final append then adds "b".
    std::size_t run_start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::string_view escape = escape_for(static_cast<unsigned char>(text[i]), scratch);
        if (escape.empty())
            continue;
        out.append(text.substr(run_start, i - run_start));
        out.append(escape);
        run_start = i + 1;
    }
    out.append(text.substr(run_start));
}

std::string escape_json_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_escaped_json_text(out, text);
    return out;
}

}  // namespace harness
