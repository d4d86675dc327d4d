#pragma once

// How checks show values: harness::value_text(v) is the text a failed check
// prints for v.
//
// - a type for which harness_value_text(v) is found (declared beside the
//   type, returning a string, harness::Text or const char*): what it returns
// - bool: true or false; nullptr: nullptr
// - char: quoted with escapes, 'a', '\n', '\x01', '\xff'
// - other characters with their prefix: u8'a', u'\u00e9', U'\U0001f600',
//   L'a'; a value that is no character shows in hexadecimal, U'\xffffffff'
// - signed and unsigned char: decimal and the character, 200 ('\xc8');
//   std::byte: 0xc8 ('\xc8')
// - strings (std::string, std::string_view, C strings, char arrays): quoted
//   with escapes, "a \"b\"\n"; well-formed UTF-8 characters stay as they
//   are, every byte outside one shows as \xhh ("k\xff"); a null C string
//   prints as nullptr
// - other integers: decimal
// - floating point: the shortest text that reads back as the same value,
//   always with a point or an exponent (3.0, 0.1, 1e+300, inf, nan)
// - pointers (to functions too): their address in hexadecimal, nullptr
// - a type with operator<< on std::ostream: what it prints
// - enumerations without operator<<: scoped ones as Colour::Red when the
//   value has one name among the 256 values from -64 (from 0 for an unsigned
//   underlying type), else as Colour(7); unscoped ones as their value
// - optionals: optional(3) or nullopt; variants: variant(index 1: "a")
// - durations (std::chrono and alike): 1500ms, 3µs, 2s, 3min,
//   10[1/3]s, as the standard library's operator<< writes them
// - ranges: their elements, each shown by these rules, as {1, 2, 3}
// - pairs, tuples and other tuple-likes: (1, "a")
// - anything else: a placeholder naming its size, <object of 8 bytes>
//
// None of these forms makes a suite include a header: optionals, variants,
// tuples and durations are known by their members, so the forms cost
// nothing where they are not used. Printing never throws: a value whose
// printing throws shows as <value could not be printed>.
//
// Bodies: harness/core/value_text.cpp

#include <cstddef>
#include <iosfwd>
#include <string_view>
#include <type_traits>
#include <utility>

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
Text address_text(unsigned long long address);
// A character other than char: `prefix` and the quoted character.
Text code_unit_text(const char* prefix, unsigned long value);
// A byte or small integer: its number and the character of its value.
Text byte_text(Text number, unsigned char value);
Text duration_text(Text count, long long num, long long den);
// The name of the enumerator `text` (the text of a template argument, as
// the compiler names it) of the enumeration named `type`, or
// "Type(value)" when `text` names none.
Text enumerator_text(std::string_view type, std::string_view text, Text value);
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
inline constexpr bool is_char_type_v = std::is_same_v<T, char> || std::is_same_v<T, wchar_t> ||
#ifdef __cpp_char8_t
                                       std::is_same_v<T, char8_t> ||
#endif
                                       std::is_same_v<T, char16_t> || std::is_same_v<T, char32_t>;

template <class T>
constexpr const char* char_prefix() noexcept {
    if constexpr (std::is_same_v<T, wchar_t>)
        return "L";
    else if constexpr (std::is_same_v<T, char16_t>)
        return "u";
    else if constexpr (std::is_same_v<T, char32_t>)
        return "U";
    else
        return "u8";
}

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
concept user_printed = requires(const T& value) {
    harness_value_text(value);
    requires std::is_convertible_v<decltype(harness_value_text(value)), std::string_view>;
};

template <class T>
concept optional_like = requires(const T& value) {
    typename T::value_type;
    static_cast<bool>(value.has_value());
    *value;
};

template <class T>
concept variant_like = requires(const T& value) {
    static_cast<std::size_t>(value.index());
    static_cast<bool>(value.valueless_by_exception());
};

template <class T>
concept duration_like = requires(const T& value) {
    typename T::rep;
    static_cast<long long>(T::period::num);
    static_cast<long long>(T::period::den);
    value.count();
};

template <class T>
concept tuple_like = requires {
    static_cast<std::size_t>(std::tuple_size<T>::value);
};

template <class T>
concept char_pointer =
    std::is_pointer_v<T> && std::is_same_v < std::remove_cv_t<std::remove_pointer_t<T>>,
char > ;

}  // namespace detail

template <class T>
Text value_text(const T& value);

namespace detail {

// The compiler's name of a function made for T or V, which holds T's or V's
// name as a template argument.
template <class T>
constexpr const char* type_spelling() noexcept {
    return __PRETTY_FUNCTION__;
}
template <auto V>
constexpr const char* value_spelling() noexcept {
    return __PRETTY_FUNCTION__;
}

// The values of a scoped enumeration whose names are looked for: 256 of
// them, from -64 for a signed underlying type and from 0 for an unsigned.
template <class E, int... I>
const char* enumerator_spelling(E value, std::integer_sequence<int, I...>) noexcept {
    using Underlying = std::underlying_type_t<E>;
    constexpr int first = std::is_signed_v<Underlying> ? -64 : 0;
    const char* found = nullptr;
    static_cast<void>(
        ((static_cast<Underlying>(value) == static_cast<Underlying>(first + I) &&
          (found = value_spelling<static_cast<E>(static_cast<Underlying>(first + I))>(), true)) ||
         ...));
    return found;
}

template <class E>
Text enum_text(E value) {
    using Underlying = std::underlying_type_t<E>;
    const Text number = value_text(static_cast<Underlying>(value));
    const char* spelling = nullptr;
    // An unscoped enumeration may hold only the values its enumerators
    // need, so no other value of it is looked up.
    if constexpr (!std::is_convertible_v<E, Underlying> && !std::is_same_v<Underlying, bool>)
        spelling = enumerator_spelling(value, std::make_integer_sequence<int, 256>{});
    return enumerator_text(type_spelling<E>(), spelling == nullptr ? "" : spelling, number);
}

template <class T, std::size_t... I>
Text tuple_text(const T& value, std::index_sequence<I...>) {
    using std::get;
    Text text{"("};
    ((text += (I == 0 ? "" : ", "), text += value_text(get<I>(value))), ...);
    text += ")";
    return text;
}

template <class T>
Text variant_text(const T& value) {
    if (value.valueless_by_exception())
        return Text{"variant(valueless by exception)"};
    Text text{"variant(index "};
    text += unsigned_text(value.index());
    text += ": ";
    // Found beside the variant's type: its header is included wherever one
    // is checked.
    visit([&text](const auto& alternative) { text += value_text(alternative); }, value);
    text += ")";
    return text;
}

template <class T>
Text value_text_unguarded(const T& value) {
    using U = std::remove_cv_t<T>;
    if constexpr (user_printed<U>) {
        return Text{std::string_view{harness_value_text(value)}};
    } else if constexpr (std::is_same_v<U, bool>) {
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
    } else if constexpr (is_char_type_v<U>) {
        return code_unit_text(char_prefix<U>(), static_cast<unsigned long>(value));
    } else if constexpr (std::is_same_v<U, signed char>) {
        return byte_text(signed_text(value), static_cast<unsigned char>(value));
    } else if constexpr (std::is_same_v<U, unsigned char>) {
        return byte_text(unsigned_text(value), value);
    } else if constexpr (std::is_same_v<U, std::byte>) {
        return byte_text({}, static_cast<unsigned char>(value));
    } else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>) {
        return signed_text(value);
    } else if constexpr (std::is_integral_v<U>) {
        return unsigned_text(static_cast<unsigned long long>(value));
    } else if constexpr (std::is_floating_point_v<U>) {
        return float_text(value);
    } else if constexpr (std::is_pointer_v<U> && std::is_function_v<std::remove_pointer_t<U>>) {
        return address_text(reinterpret_cast<unsigned long long>(value));
    } else if constexpr (std::is_pointer_v<U>) {
        return pointer_text(value);
    } else if constexpr (streamable<U>) {
        TextStream text;
        text.stream() << value;
        return text.take();
    } else if constexpr (std::is_enum_v<U>) {
        return enum_text(value);
    } else if constexpr (optional_like<U> && !iterable<U>) {
        if (!value.has_value())
            return Text{"nullopt"};
        Text text{"optional("};
        text += value_text(*value);
        text += ")";
        return text;
    } else if constexpr (variant_like<U>) {
        return variant_text(value);
    } else if constexpr (duration_like<U>) {
        return duration_text(value_text(value.count()), static_cast<long long>(U::period::num),
                             static_cast<long long>(U::period::den));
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
    } else if constexpr (tuple_like<U>) {
        return tuple_text(value, std::make_index_sequence<std::tuple_size<U>::value>{});
    } else {
        return object_placeholder(sizeof(U));
    }
}

}  // namespace detail

template <class T>
Text value_text(const T& value) {
#if defined(__cpp_exceptions) || defined(__EXCEPTIONS)
    try {
        return detail::value_text_unguarded(value);
    } catch (...) {
        return detail::unprintable_placeholder();
    }
#else
    return detail::value_text_unguarded(value);
#endif
}

namespace detail {

// One piece of a check's message: text as it is, anything else as
// operator<< prints it (or as value_text shows it when it has none).
template <class T>
void append_message_piece(Text& text, const T& piece) {
    if constexpr (char_pointer<T>) {
        if (piece != nullptr)
            text += piece;
    } else if constexpr (string_like<T>) {
        text += std::string_view{piece};
    } else if constexpr (streamable<T> && !user_printed<T>) {
        TextStream stream;
        stream.stream() << piece;
        text += stream.take();
    } else {
        text += value_text(piece);
    }
}

// The text of a check's message: its pieces joined.
template <class... T>
Text message_text(const T&... pieces) {
#if defined(__cpp_exceptions) || defined(__EXCEPTIONS)
    try {
        Text text;
        (append_message_piece(text, pieces), ...);
        return text;
    } catch (...) {
        return unprintable_placeholder();
    }
#else
    Text text;
    (append_message_piece(text, pieces), ...);
    return text;
#endif
}

}  // namespace detail

}  // namespace harness
