#include "harness/value_text.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#include "harness/platform/utf8.hpp"

namespace harness::detail {

namespace {

void append_hex_escape(std::string& out, unsigned char byte) {
    std::array<char, 8> hex{};
    std::snprintf(hex.data(), hex.size(), "\\x%02x", static_cast<unsigned>(byte));
    out += hex.data();
}

// One byte of a shown value. A byte at or above 0x80 reaching here is not
// part of a well-formed UTF-8 character (a lone char never is), so it is
// shown as \xhh like a control byte: two different binary values never look
// alike, and the report never replaces them with U+FFFD.
void append_escaped(std::string& out, char c, char quote) {
    switch (c) {
        case '\\':
            out += "\\\\";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\t':
            out += "\\t";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\0':
            out += "\\0";
            return;
        default:
            break;
    }
    if (c == quote) {
        out += '\\';
        out += c;
        return;
    }
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7f) {
        append_hex_escape(out, byte);
        return;
    }
    out += c;
}

// The shortest text that reads back as the same value, marked as floating
// point when it would read as an integer.
template <class F>
std::string floating_text(F value) {
    std::array<char, 64> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    if (error != std::errc{})
        return "<floating-point value>";
    std::string text{buffer.data(), end};
    if (text.find_first_of(".enai") == std::string::npos)
        text += ".0";
    return text;
}

}  // namespace

Text bool_text(bool value) {
    return Text{value ? "true" : "false"};
}

Text char_text(char value) {
    std::string text = "'";
    append_escaped(text, value, '\'');
    return Text{text + "'"};
}

// Escapes byte by byte, as append_escaped() does; only well-formed UTF-8
// characters of more than one byte stay whole.
Text quote_escaping_bytes(std::string_view text) {
    std::string out = "\"";
    out.reserve(text.size() + 2);
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Well-formed multi-byte characters are shown as they are; every
        // byte of an ill-formed sequence is escaped on its own.
        if (static_cast<unsigned char>(text[pos]) >= 0x80) {
            const std::size_t length = utf8_sequence_length(text.substr(pos));
            if (length > 0) {
                out.append(text.substr(pos, length));
                pos += length;
                continue;
            }
        }
        append_escaped(out, text[pos], '"');
        ++pos;
    }
    return Text{out + "\""};
}

Text signed_text(long long value) {
    return Text{std::to_string(value)};
}

Text unsigned_text(unsigned long long value) {
    return Text{std::to_string(value)};
}

Text float_text(float value) {
    return Text{floating_text(value)};
}
Text float_text(double value) {
    return Text{floating_text(value)};
}
Text float_text(long double value) {
    return Text{floating_text(value)};
}

Text pointer_text(const volatile void* pointer) {
    if (pointer == nullptr)
        return Text{"nullptr"};
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "0x%jx",
                  static_cast<std::uintmax_t>(reinterpret_cast<std::uintptr_t>(pointer)));
    return Text{text.data()};
}

Text address_text(unsigned long long address) {
    if (address == 0)
        return Text{"nullptr"};
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "0x%llx", address);
    return Text{text.data()};
}

Text code_unit_text(const char* prefix, unsigned long value) {
    std::string text = prefix;
    text += '\'';
    std::array<char, 32> hex{};
    if (value < 0x80) {
        append_escaped(text, static_cast<char>(value), '\'');
    } else if (std::string_view{prefix} == "u8" || (value >= 0xd800 && value < 0xe000) ||
               value > 0x10ffff) {
        // Not a character of its own: a UTF-8 code unit, a surrogate or
        // beyond Unicode.
        std::snprintf(hex.data(), hex.size(), "\\x%lx", value);
        text += hex.data();
    } else if (value <= 0xffff) {
        std::snprintf(hex.data(), hex.size(), "\\u%04lx", value);
        text += hex.data();
    } else {
        std::snprintf(hex.data(), hex.size(), "\\U%08lx", value);
        text += hex.data();
    }
    return Text{text + "'"};
}

Text byte_text(Text number, unsigned char value) {
    std::string text{number.view()};
    if (text.empty()) {
        std::array<char, 8> hex{};
        std::snprintf(hex.data(), hex.size(), "0x%02x", static_cast<unsigned>(value));
        text = hex.data();
    }
    text += " (";
    text += char_text(static_cast<char>(value)).view();
    return Text{text + ")"};
}

Text duration_text(Text count, long long num, long long den) {
    std::string text{count.view()};
    struct Unit {
        long long num;
        long long den;
        const char* suffix;
    };
    static constexpr Unit kUnits[] = {{1, 1000000000, "ns"}, {1, 1000000, "\xc2\xb5s"},
                                      {1, 1000, "ms"},       {1, 1, "s"},
                                      {60, 1, "min"},        {3600, 1, "h"},
                                      {86400, 1, "d"}};
    for (const Unit& unit : kUnits) {
        if (unit.num == num && unit.den == den)
            return Text{text + unit.suffix};
    }
    text += '[';
    text += std::to_string(num);
    if (den != 1)
        text += "/" + std::to_string(den);
    return Text{text + "]s"};
}

namespace {

// The part of a compiler's function name that names its template argument:
// what follows "T = " or "V = " up to the next ';' or ']'.
std::string_view template_argument(std::string_view spelling) {
    const std::size_t start = spelling.find(" = ");
    if (start == std::string_view::npos)
        return {};
    std::string_view argument = spelling.substr(start + 3);
    const std::size_t end = argument.find_first_of(";]");
    return argument.substr(0, end);
}

// A name without the anonymous namespaces the compilers spell in it.
std::string without_anonymous_namespaces(std::string_view name) {
    std::string text{name};
    for (const std::string_view anonymous : {"(anonymous namespace)::", "{anonymous}::"}) {
        std::size_t at = 0;
        while ((at = text.find(anonymous)) != std::string::npos)
            text.erase(at, anonymous.size());
    }
    return text;
}

}  // namespace

Text enumerator_text(std::string_view type, std::string_view text, Text value) {
    const std::string type_name = without_anonymous_namespaces(template_argument(type));
    const std::string_view argument = template_argument(text);
    // An unnamed value is spelt as a cast, "(Colour)7", or as a number.
    if (!argument.empty() && argument.front() != '(' && argument.front() != '-' &&
        (argument.front() < '0' || argument.front() > '9')) {
        const std::size_t last = argument.rfind("::");
        const std::string_view name =
            last == std::string_view::npos ? argument : argument.substr(last + 2);
        return Text{type_name + "::" + std::string{name}};
    }
    return Text{type_name + "(" + std::string{value.view()} + ")"};
}

Text object_placeholder(std::size_t size) {
    return Text{"<object of " + std::to_string(size) + (size == 1 ? " byte>" : " bytes>")};
}

Text unprintable_placeholder() {
    return Text{"<value could not be printed>"};
}

struct TextStream::Impl {
    std::ostringstream stream;
};

TextStream::TextStream() : impl_(new Impl) {}
TextStream::~TextStream() {
    delete impl_;
}
std::ostream& TextStream::stream() {
    return impl_->stream;
}
Text TextStream::take() {
    Text text{impl_->stream.view()};
    impl_->stream.str({});
    return text;
}

}  // namespace harness::detail
