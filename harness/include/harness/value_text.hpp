#pragma once

// How checks show values: harness::value_text(v) is the text a failed check
// prints for v.
//
// - bool: true or false; nullptr: nullptr
// - char: quoted with escapes, 'a', '\n', '\x01', '\xff'
// - strings (std::string, std::string_view, C strings, char arrays): quoted
//   with escapes, "a \"b\"\n"; well-formed UTF-8 characters stay as they
//   are, every byte outside one shows as \xhh ("k\xff"); a null C string
//   prints as nullptr
// - other integers (signed and unsigned char included): decimal
// - floating point: the shortest text that reads back as the same value,
//   always with a point or an exponent (3.0, 0.1, 1e+300, inf, nan)
// - a type with operator<< on std::ostream: what it prints
// - enumerations without operator<<: their underlying value
// - other pointers: their address in hexadecimal
// - ranges: their elements, each shown by these rules, as {1, 2, 3}
// - anything else: a placeholder naming its size, <object of 8 bytes>
//
// Printing never throws: a value whose printing throws shows as
// <value could not be printed>.

#include <cstddef>
#include <iosfwd>
#include <string_view>
#include <type_traits>

#include "harness/text.hpp"

namespace harness {

namespace detail {

Text bool_text(bool value);
Text char_text(char value);
Text quote_escaping_bytes(std::string_view text);
Text signed_text(long long value);
Text unsigned_text(unsigned long long value);
Text float_text(float value);
Text float_text(double value);
Text float_text(long double value);
Text pointer_text(const volatile void* pointer);
Text object_placeholder(std::size_t size);
Text unprintable_placeholder();

// A string stream kept out of this header: what operator<< writes to
// stream() is returned by take().
class TextStream {
  public:
    TextStream();
    TextStream(const TextStream&) = delete;
    TextStream& operator=(const TextStream&) = delete;
    ~TextStream();
    std::ostream& stream();
    Text take();

  private:
    struct Impl;
    Impl* impl_;
};

template <class T>
inline constexpr bool is_char_type_v =
    std::is_same_v<T, char> || std::is_same_v<T, wchar_t> || std::is_same_v<T, char8_t> ||
    std::is_same_v<T, char16_t> || std::is_same_v<T, char32_t>;

template <class T>
concept streamable = requires(std::ostream& os, const T& value) {
    os << value;
};

template <class T>
concept iterable = requires(const T& value) {
    value.begin() != value.end();
    *value.begin();
};

template <class T>
concept string_like = std::is_convertible_v<const T&, std::string_view>;

template <class T>
concept char_pointer =
    std::is_pointer_v<T> && std::is_same_v < std::remove_cv_t<std::remove_pointer_t<T>>,
char > ;

}  // namespace detail

template <class T>
Text value_text(const T& value);

namespace detail {

template <class T>
Text value_text_unguarded(const T& value) {
    using U = std::remove_cv_t<T>;
    if constexpr (std::is_same_v<U, bool>) {
        return bool_text(value);
    } else if constexpr (std::is_same_v<U, char>) {
        return char_text(value);
    } else if constexpr (std::is_same_v<U, std::nullptr_t>) {
        return "nullptr";
    } else if constexpr (std::is_array_v<U> &&
                         std::is_same_v<std::remove_cv_t<std::remove_extent_t<U>>, char>) {
        std::size_t length = 0;
        while (length < std::extent_v<U> && value[length] != '\0')
            ++length;
        return quote_escaping_bytes(std::string_view{value, length});
    } else if constexpr (char_pointer<U>) {
        return value == nullptr ? Text{"nullptr"} : quote_escaping_bytes(value);
    } else if constexpr (string_like<U>) {
        return quote_escaping_bytes(std::string_view{value});
    } else if constexpr (std::is_integral_v<U> && std::is_signed_v<U> && !is_char_type_v<U>) {
        return signed_text(value);
    } else if constexpr (std::is_integral_v<U>) {
        return unsigned_text(static_cast<unsigned long long>(value));
    } else if constexpr (std::is_floating_point_v<U>) {
        return float_text(value);
    } else if constexpr (std::is_pointer_v<U> && !std::is_function_v<std::remove_pointer_t<U>>) {
        return pointer_text(value);
    } else if constexpr (streamable<U>) {
        TextStream text;
        text.stream() << value;
        return text.take();
    } else if constexpr (std::is_enum_v<U>) {
        return value_text(static_cast<std::underlying_type_t<U>>(value));
    } else if constexpr (iterable<U>) {
        Text text{"{"};
        bool first = true;
        for (const auto& element : value) {
            if (!first)
                text += ", ";
            first = false;
            text += value_text(element);
        }
        text += "}";
        return text;
    } else {
        return object_placeholder(sizeof(U));
    }
}

}  // namespace detail

template <class T>
Text value_text(const T& value) {
    try {
        return detail::value_text_unguarded(value);
    } catch (...) {
        return detail::unprintable_placeholder();
    }
}

namespace detail {

// The text of a check's message argument: text as it is, anything else as
// operator<< prints it (or as value_text shows it when it has none).
template <class T>
Text message_text(const T& message) {
    try {
        if constexpr (char_pointer<T>) {
            return message == nullptr ? Text{} : Text{message};
        } else if constexpr (string_like<T>) {
            return Text{std::string_view{message}};
        } else if constexpr (streamable<T>) {
            TextStream text;
            text.stream() << message;
            return text.take();
        } else {
            return value_text(message);
        }
    } catch (...) {
        return unprintable_placeholder();
    }
}

}  // namespace detail

}  // namespace harness
