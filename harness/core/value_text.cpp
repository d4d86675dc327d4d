#include "harness/value_text.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <sstream>

namespace harness::detail {

namespace {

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
    if (byte < 0x20 || byte == 0x7f) {
        std::array<char, 8> hex{};
        std::snprintf(hex.data(), hex.size(), "\\x%02x", static_cast<unsigned>(byte));
        out += hex.data();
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

std::string bool_text(bool value) {
    return value ? "true" : "false";
}

std::string char_text(char value) {
    std::string text = "'";
    append_escaped(text, value, '\'');
    return text + "'";
}

std::string quoted_text(std::string_view text) {
    std::string out = "\"";
    out.reserve(text.size() + 2);
    for (const char c : text)
        append_escaped(out, c, '"');
    return out + "\"";
}

std::string signed_text(long long value) {
    return std::to_string(value);
}

std::string unsigned_text(unsigned long long value) {
    return std::to_string(value);
}

std::string float_text(float value) {
    return floating_text(value);
}
std::string float_text(double value) {
    return floating_text(value);
}
std::string float_text(long double value) {
    return floating_text(value);
}

std::string pointer_text(const volatile void* pointer) {
    if (pointer == nullptr)
        return "nullptr";
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "0x%jx",
                  static_cast<std::uintmax_t>(reinterpret_cast<std::uintptr_t>(pointer)));
    return text.data();
}

std::string object_placeholder(std::size_t size) {
    return "<object of " + std::to_string(size) + (size == 1 ? " byte>" : " bytes>");
}

std::string unprintable_placeholder() {
    return "<value could not be printed>";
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
std::string TextStream::take() {
    return std::move(impl_->stream).str();
}

}  // namespace harness::detail
