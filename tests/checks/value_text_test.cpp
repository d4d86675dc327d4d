// How checks show values: one table of values of every kind and the text a
// failed check prints for each.

#include "harness/value_text.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <limits>
#include <list>
#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

namespace {

// Checks the text that value_text and message_text make of a value. rows() renders a value of each
// kind while it builds its table, and one test compares the rendered text with the expected text
// row by row. The small types declared first steer the choice between the ways to show a value: a
// harness_value_text hook, operator<<, an enumerator's name, or a placeholder with the object's
// size. Addresses differ from run to run, so pointers have tests of their own that look only at
// the form of the text. The last tests cover messages, where strings appear bare and several
// pieces are joined.
struct Streamed {
    int id;
};
std::ostream& operator<<(std::ostream& os, const Streamed& s) {
    return os << "Streamed#" << s.id;
}

// Has neither a hook nor operator<<, so only its size can be shown. An array of char needs no
// padding, which makes that size exactly 12.
struct Opaque {
    char bytes[12];
};

// Its operator<< throws, and the exception must not leave value_text: a placeholder stands in for
// the text.
struct ThrowsWhenPrinted {};
std::ostream& operator<<(std::ostream&, const ThrowsWhenPrinted&) {
    throw std::runtime_error("no");
}

// The fixed underlying type makes casts of 7 and 500 valid although no enumerator has those
// values. Both then show as the type's name with the number, 500 because it also lies outside the
// range searched for names.
enum class Plain : short { A = -3 };
enum class Named { Only };
std::ostream& operator<<(std::ostream& os, Named) {
    return os << "Named::Only";
}
// Unlike the scoped enums without an operator<<, this one shows as its number, 1, not as kFirst.
enum Unscoped { kFirst = 1 };
// The value 255 is the top of unsigned char; read as a signed byte it would be -1 and the name
// would not be found.
enum class Small : unsigned char { Top = 255 };

namespace geo {
// geo lies inside the unnamed namespace, yet the expected text is "geo::Axis::Y": the unnamed part
// must not show.
enum class Axis { X, Y };
struct Tagged {
    int id;
};
// The hook beats operator<<.
const char* harness_value_text(const Tagged&) {
    return "Tagged by hook";
}
// Never called as long as the hook wins, and it has internal linkage, so without the attribute
// compilers may warn that it is unused.
[[maybe_unused]] std::ostream& operator<<(std::ostream& os, const Tagged&) {
    return os << "Tagged by operator<<";
}
}  // namespace geo

struct Hooked {
    int id;
    // Defined in the class, so it is found by argument-dependent lookup alone, also when a Hooked
    // is an element of a vector. It returns a std::string while the hook for Tagged returns a C
    // string; both forms must work.
    friend std::string harness_value_text(const Hooked& h) {
        return "Hooked#" + std::to_string(h.id);
    }
};

// Has the members of an optional, and an operator<< that wins.
struct OptionalLike {
    using value_type = int;
    // Together with value_type and operator*, this is enough to pass for an optional, which would
    // show as "optional(1)". The row expects the text of operator<< instead.
    bool has_value() const { return true; }
    int operator*() const { return 1; }
};
std::ostream& operator<<(std::ostream& os, const OptionalLike&) {
    return os << "OptionalLike";
}

struct Row {
    const char* what;
    // Rendered while the table is being built, so the row keeps the finished text and not the
    // value.
    harness::Text shown;
    std::string expected;
};

// Plain char shows as a quoted character, while signed and unsigned char show the number first,
// since they often hold small integers: -5 is the byte 0xfb, giving "-5 ('\xfb')". Floating-point
// values use the fewest digits that read back as the same value, so 0.1 + 0.2 needs seventeen
// digits and 0.1f just one. Whole values keep ".0" to stay distinct from integers. The rows are
// copied out of an initializer list, so Row has to stay copyable.
std::vector<Row> rows() {
    using harness::value_text;
    // Holds "ab", a NUL, "cd" and zeros up to eight bytes. As a C string it ends at the first NUL
    // and shows "ab", whereas the std::string row built with an explicit length of 3 keeps its NUL
    // and shows it as \0.
    const char array[8] = "ab\0cd";
    // A typed null pointer, to reach the C string path; a bare nullptr has its own type and its
    // own row.
    const char* const null_c_string = nullptr;
    // Escaping works per sequence: e2 82 ac is a complete character and stays, while e2 82
    // followed by "z" is cut short, so both bytes are escaped and "z" stays. A duration whose
    // period has no unit name shows the ratio in brackets: 10 thirds of a second is "10[1/3]s",
    // and a denominator of 1 is dropped, as in "2[7]s".
    return {
        {"true", value_text(true), "true"},
        {"false", value_text(false), "false"},
        {"nullptr", value_text(nullptr), "nullptr"},
        {"plain char", value_text('x'), "'x'"},
        {"quote char", value_text('\''), "'\\''"},
        {"newline char", value_text('\n'), "'\\n'"},
        {"control char", value_text('\x1b'), "'\\x1b'"},
        {"double quote in char", value_text('"'), "'\"'"},
        {"signed char is a number and a character", value_text(static_cast<signed char>(-5)),
         "-5 ('\\xfb')"},
        {"unsigned char is a number and a character", value_text(static_cast<unsigned char>(200)),
         "200 ('\\xc8')"},
        {"printable unsigned char", value_text(static_cast<unsigned char>('A')), "65 ('A')"},
        {"std::byte", value_text(std::byte{0xc8}), "0xc8 ('\\xc8')"},
        {"char8_t", value_text(u8'a'), "u8'a'"},
        {"char8_t code unit", value_text(static_cast<char8_t>(0xc8)), "u8'\\xc8'"},
        {"char16_t", value_text(u'\u00e9'), "u'\\u00e9'"},
        {"char16_t surrogate", value_text(static_cast<char16_t>(0xd800)), "u'\\xd800'"},
        {"char32_t", value_text(U'\U0001f600'), "U'\\U0001f600'"},
        {"char32_t beyond Unicode", value_text(static_cast<char32_t>(0xFFFFFFFF)),
         "U'\\xffffffff'"},
        {"wchar_t", value_text(L'q'), "L'q'"},
        {"wchar_t newline", value_text(L'\n'), "L'\\n'"},
        {"int", value_text(-42), "-42"},
        {"long long min", value_text(std::numeric_limits<long long>::min()),
         "-9223372036854775808"},
        {"unsigned max", value_text(std::numeric_limits<unsigned long long>::max()),
         "18446744073709551615"},
        {"double shortest", value_text(0.1 + 0.2), "0.30000000000000004"},
        {"whole double keeps a point", value_text(3.0), "3.0"},
        {"float shortest", value_text(0.1f), "0.1"},
        {"large double", value_text(1e300), "1e+300"},
        {"negative zero", value_text(-0.0), "-0.0"},
        {"infinity", value_text(std::numeric_limits<double>::infinity()), "inf"},
        {"nan", value_text(std::nan("")), "nan"},
        {"std::string", value_text(std::string{"a \"b\"\t\\"}), "\"a \\\"b\\\"\\t\\\\\""},
        {"string with NUL", value_text(std::string{"a\0b", 3}), "\"a\\0b\""},
        {"string with DEL and CR", value_text(std::string{"\x7f\r"}), "\"\\x7f\\r\""},
        {"string keeps UTF-8", value_text(std::string{"caf\xc3\xa9"}), "\"caf\xc3\xa9\""},
        // Bytes outside well-formed UTF-8 are escaped one by one, so binary
        // values that differ never show alike; well-formed characters of
        // every length stay as they are.
        {"string with a lone high byte", value_text(std::string{"k\xff"}), "\"k\\xff\""},
        {"another lone high byte", value_text(std::string{"k\xfe"}), "\"k\\xfe\""},
        {"stray continuation byte", value_text(std::string{"\x80x"}), "\"\\x80x\""},
        {"truncated sequence at the end", value_text(std::string{"a\xe2\x82"}), "\"a\\xe2\\x82\""},
        {"truncated sequence before ASCII", value_text(std::string{"\xe2\x82z"}),
         "\"\\xe2\\x82z\""},
        {"overlong encoding", value_text(std::string{"\xc0\xaf"}), "\"\\xc0\\xaf\""},
        {"encoded surrogate", value_text(std::string{"\xed\xa0\x80"}), "\"\\xed\\xa0\\x80\""},
        {"beyond U+10FFFF", value_text(std::string{"\xf4\x90\x80\x80"}),
         "\"\\xf4\\x90\\x80\\x80\""},
        {"three- and four-byte characters", value_text(std::string{"\xe2\x82\xac\xf0\x9f\x98\x80"}),
         "\"\xe2\x82\xac\xf0\x9f\x98\x80\""},
        {"valid character after a bad byte", value_text(std::string{"\xff\xc3\xa9"}),
         "\"\\xff\xc3\xa9\""},
        {"C string with a high byte", value_text("\xfe"), "\"\\xfe\""},
        {"high byte char", value_text('\xff'), "'\\xff'"},
        {"continuation byte char", value_text('\x80'), "'\\x80'"},
        {"string_view", value_text(std::string_view{"sv"}), "\"sv\""},
        {"C string", value_text("lit"), "\"lit\""},
        {"char array stops at NUL", value_text(array), "\"ab\""},
        {"null C string", value_text(null_c_string), "nullptr"},
        {"single quote in string", value_text(std::string{"it's"}), "\"it's\""},
        {"operator<<", value_text(Streamed{7}), "Streamed#7"},
        {"enum without operator<<", value_text(Plain::A), "Plain::A"},
        {"enum value without a name", value_text(static_cast<Plain>(7)), "Plain(7)"},
        {"enum value outside the looked-up range", value_text(static_cast<Plain>(500)),
         "Plain(500)"},
        {"enum with unsigned underlying type", value_text(Small::Top), "Small::Top"},
        {"enum in a namespace", value_text(geo::Axis::Y), "geo::Axis::Y"},
        {"unscoped enum shows its value", value_text(kFirst), "1"},
        {"enum with operator<<", value_text(Named::Only), "Named::Only"},
        {"vector", value_text(std::vector<int>{1, 2, 3}), "{1, 2, 3}"},
        {"empty vector", value_text(std::vector<int>{}), "{}"},
        {"vector of strings", value_text(std::vector<std::string>{"a", "\n"}), "{\"a\", \"\\n\"}"},
        {"nested ranges", value_text(std::vector<std::list<int>>{{1}, {2, 3}}), "{{1}, {2, 3}}"},
        {"std::array", value_text(std::array<double, 2>{0.5, 2}), "{0.5, 2.0}"},
        {"map elements are pairs", value_text(std::map<int, int>{{1, 2}}), "{(1, 2)}"},
        {"pair", value_text(std::pair<int, std::string>{1, "a"}), "(1, \"a\")"},
        {"tuple", value_text(std::tuple<int, char, double>{1, 'b', 2.5}), "(1, 'b', 2.5)"},
        {"empty tuple", value_text(std::tuple<>{}), "()"},
        {"no operator<<", value_text(Opaque{}), "<object of 12 bytes>"},
        {"optional", value_text(std::optional<char>{'a'}), "optional('a')"},
        {"empty optional", value_text(std::optional<int>{}), "nullopt"},
        {"optional of a vector", value_text(std::optional<std::vector<int>>{{1, 2}}),
         "optional({1, 2})"},
        {"optional-like with operator<<", value_text(OptionalLike{}), "OptionalLike"},
        {"variant", value_text(std::variant<int, std::string>{"a"}), "variant(index 1: \"a\")"},
        {"variant of an int", value_text(std::variant<int, std::string>{3}), "variant(index 0: 3)"},
        {"milliseconds", value_text(std::chrono::milliseconds{1500}), "1500ms"},
        {"nanoseconds", value_text(std::chrono::nanoseconds{-2}), "-2ns"},
        {"microseconds", value_text(std::chrono::microseconds{3}), "3\u00b5s"},
        {"seconds", value_text(std::chrono::seconds{2}), "2s"},
        {"minutes", value_text(std::chrono::minutes{3}), "3min"},
        {"hours", value_text(std::chrono::hours{4}), "4h"},
        {"seconds in a double", value_text(std::chrono::duration<double>{0.25}), "0.25s"},
        {"microseconds in a double", value_text(std::chrono::duration<double, std::micro>{1.5}),
         "1.5\u00b5s"},
        {"other period", value_text(std::chrono::duration<int, std::ratio<1, 3>>{10}), "10[1/3]s"},
        {"whole other period", value_text(std::chrono::duration<int, std::ratio<7>>{2}), "2[7]s"},
        {"hook", value_text(Hooked{4}), "Hooked#4"},
        {"hook beats operator<<", value_text(geo::Tagged{1}), "Tagged by hook"},
        {"hook inside ranges", value_text(std::vector<Hooked>{{1}, {2}}), "{Hooked#1, Hooked#2}"},
        {"printing that throws", value_text(ThrowsWhenPrinted{}), "<value could not be printed>"},
    };
}

TEST(ValueText, ShowsEachKindOfValue) {
    // The table is a temporary that the range-for keeps alive for the whole loop. EXPECT_EQ rather
    // than ASSERT_EQ lets the rows after a mismatch still be checked, and the label says which row
    // failed.
    for (const Row& row : rows())
        EXPECT_EQ(row.shown, row.expected) << row.what;
}

TEST(ValueText, PointersShowTheirAddress) {
    int x = 0;
    const std::string shown{harness::value_text(&x)};
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(shown.rfind("0x", 0), 0u) << shown;
    // Forming the address one past x is allowed as long as it is not read; it gives a second,
    // different address without another object.
    EXPECT_NE(shown, harness::value_text(&x + 1));
    const int* null_pointer = nullptr;
    EXPECT_EQ(harness::value_text(null_pointer), "nullptr");
}

// Only its address matters; it is never called.
void a_function() {}

TEST(ValueText, FunctionPointersShowTheirAddress) {
    void (*function)() = &a_function;
    // A function pointer does not convert to const void*, and a plain stream would turn it into
    // bool and print 1. It therefore needs handling apart from object pointers.
    const std::string shown{harness::value_text(function)};
    EXPECT_EQ(shown.rfind("0x", 0), 0u) << shown;
    function = nullptr;
    EXPECT_EQ(harness::value_text(function), "nullptr");
}

TEST(MessageText, TextAsItIsAndOtherValuesAsTheyPrint) {
    using harness::detail::message_text;
    // The quotes inside the text come out unescaped and none are added around it; value_text would
    // do both. Values that are not text read the same as in value_text.
    EXPECT_EQ(message_text("while \"parsing\""), "while \"parsing\"");
    EXPECT_EQ(message_text(std::string{"s"}), "s");
    EXPECT_EQ(message_text(42), "42");
    EXPECT_EQ(message_text(Streamed{3}), "Streamed#3");
    EXPECT_EQ(message_text(Opaque{}), "<object of 12 bytes>");
    EXPECT_EQ(message_text(ThrowsWhenPrinted{}), "<value could not be printed>");
    EXPECT_EQ(message_text(Hooked{2}), "Hooked#2");
}

TEST(MessageText, PiecesJoinWithoutSeparators) {
    using harness::detail::message_text;
    // In a message a null C string adds nothing, so "a", null, "b" gives "ab", whereas value_text
    // shows it as nullptr.
    const char* const null_text = nullptr;
    // The space is passed as a char and joins as a bare character, without the single quotes
    // value_text puts around it.
    EXPECT_EQ(message_text("row ", 3, " of ", std::string{"seven"}, ' ', 2.5),
              "row 3 of seven 2.5");
    EXPECT_EQ(message_text("a", null_text, "b"), "ab");
    // One piece that cannot be printed spoils the whole message, never the run.
    EXPECT_EQ(message_text("a", ThrowsWhenPrinted{}), "<value could not be printed>");
}

}  // namespace
