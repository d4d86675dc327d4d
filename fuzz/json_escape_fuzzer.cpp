// Escaped text between double quotes is always a valid JSON string that
// decodes back to the text: no raw control characters, only the escapes JSON
// defines, well-formed UTF-8.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "harness/platform/utf8.hpp"
#include "harness/report/json_escape.hpp"

namespace {

void require(bool condition) {
    if (!condition)
        std::abort();
}

// Length of the well-formed UTF-8 sequence at `i`, or 0.
std::size_t utf8_length(std::string_view s, std::size_t i) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = at(i);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > s.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((at(i + k) & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        code = (code << 6) | (at(i + k) & 0x3F);
    }
    // Indexed by length, the least code point that needs that many bytes: E0 80 80 decodes to 0,
    // below 0x800, and is refused as overlong.
    const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF)
        return 0;
    // ED A0 80 has a legal shape but decodes to 0xD800, a surrogate, which UTF-8 may not carry.
    if (code >= 0xD800 && code <= 0xDFFF)
        return 0;
    return length;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Two bytes reach only up to 0x7FF, which is enough because the caller admits only codes below
// 0x100; 0xE9 becomes C3 A9.
void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// Parses `json` as one JSON string literal and returns its value; aborts when
// it is not one.
std::string parse_json_string(std::string_view json) {
    require(json.size() >= 2 && json.front() == '"');
    std::string value;
    std::size_t i = 1;
    for (;;) {
        require(i < json.size());
        const auto c = static_cast<unsigned char>(json[i]);
        // Only an unescaped quote gets here, since the escape branch consumes the backslash
        // together with the byte after it.
        if (c == '"')
            break;
        require(c >= 0x20);
        if (c == '\\') {
            require(i + 1 < json.size());
            const char e = json[i + 1];
            i += 2;
            switch (e) {
                case '"':
                    value.push_back('"');
                    break;
                case '\\':
                    value.push_back('\\');
                    break;
                case '/':
                    value.push_back('/');
                    break;
                case 'b':
                    value.push_back('\b');
                    break;
                case 'f':
                    value.push_back('\f');
                    break;
                case 'n':
                    value.push_back('\n');
                    break;
                case 'r':
                    value.push_back('\r');
                    break;
                case 't':
                    value.push_back('\t');
                    break;
                case 'u': {
                    // i already points at the first hex digit, so this keeps all four reads in
                    // bounds; a missing closing quote is caught at the top of the loop.
                    require(i + 4 <= json.size());
                    std::uint32_t code = 0;
                    for (std::size_t k = 0; k < 4; ++k) {
                        const int digit = hex_value(json[i + k]);
                        require(digit >= 0);
                        code = code * 16 + static_cast<std::uint32_t>(digit);
                    }
                    // The escaper only ever writes \u00xx.
                    require(code < 0x100);
                    append_utf8(value, code);
                    i += 4;
                    break;
                }
                default:
                    require(false);
            }
            continue;
        }
        const std::size_t length = utf8_length(json, i);
        require(length != 0);
        value.append(json.substr(i, length));
        i += length;
    }
    // i rests on the closing quote, which must be the last byte: for "a"b" the loop stops at index
    // 2, not 4, and this aborts.
    require(i == json.size() - 1);
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The round trip is held against the decoded text, not the raw input, because malformed bytes
    // do not survive decoding unchanged.
    const std::string text = harness::decode_utf8_lossy(input);
    const std::string quoted = '"' + harness::escape_json_text(text) + '"';
    // Also checks that the lossy decoding gave well-formed UTF-8.
    require(parse_json_string(quoted) == text);
    return 0;
}
