#pragma once

// Checks: usable in case bodies, in the functions they call, and on threads
// a case starts.
//
//     HARNESS_CHECK(expr)            on failure: records it and goes on
//     HARNESS_REQUIRE(expr)          on failure: ends the case at once
//     HARNESS_CHECK_FALSE(expr)      passes when expr is false
//     HARNESS_CHECK_EQ(a, b)         also _NE, _LT, _LE, _GT, _GE
//     HARNESS_CHECK_THROWS(expr)     also _THROWS_AS(expr, Type), _NOTHROW(expr)
//     HARNESS_CHECK_THROWS_WITH(expr, "text")          what() is exactly "text"
//     HARNESS_CHECK_THROWS_WITH_AS(expr, "text", Type) and the type is Type
//     HARNESS_INFO(pieces...)        shown with every check failing in its scope
//
// Every CHECK has a REQUIRE form (HARNESS_REQUIRE_FALSE, HARNESS_REQUIRE_EQ,
// HARNESS_REQUIRE_THROWS_WITH, ...).
//
// Every check takes an optional message after its arguments: one or more
// pieces, each a string as it is or any value as operator<< prints it (as
// value_text shows it when it has none), joined without separators:
// HARNESS_CHECK(ok, "row ", i, " of ", rows.size()). The pieces are
// evaluated only when the check fails. HARNESS_INFO takes pieces the same
// way, evaluated where it stands; its text is shown, as "  info: TEXT", with
// every check that fails on the same thread until the end of its block.
//
// HARNESS_CHECK(a == b) shows both values, as HARNESS_CHECK_EQ(a, b) does,
// for each of the six comparison operators; any other expression shows its
// value. Two integers (characters included, bool not) compare by their
// mathematical values, so HARNESS_CHECK_EQ(-1, 1u) fails, and so does
// HARNESS_CHECK_EQ(U'\xffffffff', -1). Two C strings (char pointers or
// arrays) compare by their contents; a null one equals only a null one.
// Write && and || inside parentheses: HARNESS_CHECK((a && b)). A comma that
// is not inside parentheses splits a check's arguments; a split inside {},
// [] or template arguments (v == std::vector<int>{1, 2}) stops the build
// with a sentence that asks for parentheses, instead of taking part of the
// expression for the message.
//
// A failed check writes its text to the case's standard error at once:
//
//     src/trim_test.cpp:12: check failed: HARNESS_CHECK_EQ(trim(" a "), "a")
//       left: " a"
//      right: "a"
//
// followed, when given, by "  note: MESSAGE" and by the lines of the
// HARNESS_INFOs in force, outermost first. A unary check shows " value: V";
// two strings that differ and are not short add "  diff: " with the first
// place where they differ. A THROWS check that saw no exception shows
// "thrown: nothing", and a THROWS_AS, THROWS_WITH or NOTHROW check that saw
// an unwanted exception shows "thrown: TYPE" followed by its text in quotes
// when it has one; THROWS_WITH checks add "expect: " and what they wanted.
// The file is the path the case declarations of the source record.
//
// A case with a failed check ends failed, as a fatal failure whose message
// is the text of its first failed check. A failed REQUIRE throws a
// harness::Failure with its text, so it ends the case at once and its text
// appears in the report of that failure. On a thread the case started, a
// REQUIRE (or harness::fail) ends that thread's function when the failure
// reaches the thread's start, and the case fails with its text; the case's
// own code goes on. Checks in the case's at_worker_exit steps count for the
// case too.
//
// In a file compiled with -fno-exceptions the checks work alike, except
// that the THROWS forms do not build (a sentence says why). A failed
// REQUIRE, harness::fail and harness::skip still end the case at once: the
// harness throws from its own library, and the exception passes through the
// frames of that file, whose objects it leaves without running their
// destructors (those frames have no code to run them). This needs the
// unwind tables that g++ and clang make by default on x86-64 Linux.
//
// A check that fails where no running case owns it (on a thread whose case
// has ended, such as one the case left behind or a library's worker that
// some case started, or on a thread no case started) is never lost: the run
// writes it to standard error after the report, under "error: a check failed
// outside any running case, on thread 'NAME'", and ends with status 101
// even when every case passed. Before the run (in a static initialiser) a
// failed check writes its text and "error: check outside any case" to
// standard error and ends the process with status 101; after the run, its
// report as above, with the same status.
//
// Bodies: harness/core/check.cpp

#include <string_view>
#include <type_traits>
#include <utility>

#include "harness/value_text.hpp"

#ifdef HARNESS_SOURCE_PATH
#define HARNESS_CHECK_FILE HARNESS_SOURCE_PATH
#else
#define HARNESS_CHECK_FILE __FILE__
#endif

namespace harness::detail {

// Out of line: a failed check. Builds the text from the values stashed by
// the comparison, writes it, records it, and throws for a REQUIRE.
void check_failed(const char* file, int line, const char* check, bool require);
void check_failed(const char* file, int line, const char* check, bool require, Text message);

// Where the last check that this thread reached stands, "FILE:LINE". The
// report of an exception that escapes a case names it, since the throw site
// is unknown. Kept by the harness's platform layer (check_trail.cpp), which
// reads it and clears it when a case starts; a check only points it at a
// literal of its own, one store, so that a suite's checks stay cheap to
// compile.
extern thread_local constinit const char* t_last_check;

// The values of the comparison or expression that just failed on this
// thread, kept until check_failed reads them.
void stash_values(Text left, Text right);
void stash_value(Text value);
// After stash_values of two strings that should be equal: where they differ.
void stash_string_difference(std::string_view left, std::string_view right);
void stash_nothing_thrown();
// What a THROWS_WITH check wanted, after the thrown line.
void stash_expected_exception(std::string_view type, std::string_view text);
// Inside a catch block: notes the exception being handled; lets thread
// cancellation go on unwinding.
void stash_current_exception();
// Inside a catch block: whether the exception's text (what() of a
// std::exception) is exactly `text`; notes the exception when it is not.
bool current_exception_has_text(std::string_view text);
void rethrow_if_cancellation();

// One HARNESS_INFO: its text is shown with every check that fails on this
// thread while the object lives. Scopes nest; the object must be destroyed
// on the thread that made it, in reverse order (a block scope sees to it).
class InfoScope {
  public:
    explicit InfoScope(Text text) noexcept;
    InfoScope(const InfoScope&) = delete;
    InfoScope& operator=(const InfoScope&) = delete;
    ~InfoScope();

    const Text& text() const noexcept { return text_; }
    const InfoScope* outer() const noexcept { return outer_; }

  private:
    Text text_;
    InfoScope* outer_;
};

// Whether a check's own arguments, as written (`check` is "NAME(ARGS)"),
// were split by the preprocessor at a comma inside {}, [] or template
// arguments, where the compiler would not split them. Of the commas the
// preprocessor splits at, the first `own` end the check's own arguments;
// the rest separate the pieces of the message, which the compiler reads
// again as one list, so a comma in braces there does no harm.
consteval bool split_inside_brackets(const char* check, int own) {
    int splits = 0;
    int parens = 0;
    int brackets = 0;
    int angles = 0;
    char quote = 0;
    char previous = ' ';
    const char* c = check;
    while (*c != '\0' && *c != '(')
        ++c;
    for (; *c != '\0'; previous = *c, ++c) {
        if (quote != 0) {
            if (*c == '\\' && c[1] != '\0')
                ++c;
            else if (*c == quote)
                quote = 0;
            continue;
        }
        const bool after_name = (previous >= 'a' && previous <= 'z') ||
                                (previous >= 'A' && previous <= 'Z') ||
                                (previous >= '0' && previous <= '9') || previous == '_';
        switch (*c) {
            case '"':
            case '\'':
                // A digit separator (1'000) is no quote.
                if (!(*c == '\'' && previous >= '0' && previous <= '9'))
                    quote = *c;
                break;
            case '(':
                ++parens;
                break;
            case ')':
                --parens;
                break;
            case '{':
            case '[':
                ++brackets;
                break;
            case '}':
            case ']':
                --brackets;
                break;
            case '<':
                // Template arguments follow a name at once: vector<int, 2>.
                if (after_name && c[1] != '<' && c[1] != '=')
                    ++angles;
                break;
            case '>':
                if (angles > 0 && previous != '-' && c[1] != '=')
                    --angles;
                break;
            case ',':
                if (parens == 1) {
                    if (splits < own && (brackets > 0 || angles > 0))
                        return true;
                    ++splits;
                }
                break;
            default:
                break;
        }
    }
    return false;
}

template <class T>
inline constexpr bool compares_by_value_v = std::is_integral_v<T> && !std::is_same_v<T, bool>;

// A character's value as the integer of the same width and signedness, so
// that std::cmp_equal and the others take it.
template <class T>
constexpr auto integer_value(T value) noexcept {
    if constexpr (!is_char_type_v<T>)
        return value;
    else if constexpr (std::is_signed_v<T>)
        return static_cast<std::make_signed_t<T>>(value);
    else
        return static_cast<std::make_unsigned_t<T>>(value);
}

template <class T>
inline constexpr bool is_c_string_v =
    char_pointer<T> ||
    (std::is_array_v<T> && std::is_same_v<std::remove_cv_t<std::remove_extent_t<T>>, char>);

// A C string's text; null for a null pointer. An array ends at its first
// NUL or its end.
struct CString {
    const char* data;
    std::size_t size;
};

template <class T>
constexpr CString c_string(const T& value) noexcept {
    if constexpr (std::is_array_v<T>) {
        std::size_t size = 0;
        while (size < std::extent_v<T> && value[size] != '\0')
            ++size;
        return {value, size};
    } else {
        return {value, value == nullptr ? 0 : std::string_view{value}.size()};
    }
}

// <0, 0, >0 as strcmp; a null C string is before every other and equals
// only another null one.
constexpr int compare_c_strings(CString a, CString b) noexcept {
    if (a.data == nullptr || b.data == nullptr)
        return (a.data != nullptr ? 1 : 0) - (b.data != nullptr ? 1 : 0);
    return std::string_view{a.data, a.size}.compare(std::string_view{b.data, b.size});
}

template <class...>
inline constexpr bool always_false_v = false;

// The outcome of a comparison; the values are stashed when it failed.
struct [[nodiscard]] Comparison {
    bool passed;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Weffc++"
    // HARNESS_CHECK(a == b && c) would take the comparison apart wrongly.
    template <class R>
    Comparison operator&&(const R&) const {
        static_assert(always_false_v<R>,
                      "a check cannot take && or || apart; write it inside parentheses: "
                      "HARNESS_CHECK((a == b && c))");
        return {false};
    }
    template <class R>
    Comparison operator||(const R&) const {
        static_assert(always_false_v<R>,
                      "a check cannot take && or || apart; write it inside parentheses: "
                      "HARNESS_CHECK((a == b || c))");
        return {false};
    }
#pragma GCC diagnostic pop
};

template <class T>
std::string_view shown_string(const T& value) noexcept {
    if constexpr (is_c_string_v<T>) {
        const CString text = c_string(value);
        return {text.data == nullptr ? "" : text.data, text.size};
    } else {
        return std::string_view{value};
    }
}

template <bool Equality, class L, class R>
Comparison failed_comparison(const L& left, const R& right) {
    stash_values(value_text(left), value_text(right));
    if constexpr (Equality &&
                  (string_like<L> || is_c_string_v<L>)&&(string_like<R> || is_c_string_v<R>))
        stash_string_difference(shown_string(left), shown_string(right));
    return Comparison{false};
}

// Each comparison: integers by value, C strings by contents, anything else
// through its operator.
#define HARNESS_DETAIL_COMPARISON(op, integer_compare, name, equality)                         \
    template <class R>                                                                         \
    Comparison operator op(const R& right)&& {                                                 \
        bool passed = false;                                                                   \
        if constexpr (compares_by_value_v<L> && compares_by_value_v<R>) {                      \
            passed = std::integer_compare(integer_value(left), integer_value(right));          \
        } else if constexpr (is_c_string_v<L> && is_c_string_v<R>) {                           \
            passed = compare_c_strings(c_string(left), c_string(right)) op 0;                  \
        } else if constexpr (requires { static_cast<bool>(left op right); }) {                 \
            passed = static_cast<bool>(left op right);                                         \
        } else {                                                                               \
            static_assert(always_false_v<R>, "this check compares two values with " name       \
                                             ", but their types have no such operator; give "  \
                                             "the type an operator " name " or check a bool"); \
        }                                                                                      \
        return passed ? Comparison{true} : failed_comparison<equality>(left, right);           \
    }

// The left operand of a checked expression: HARNESS_CHECK(a == b) becomes
// Decomposer{} <= a == b, which is (Decomposer{} <= a) == b.
template <class L>
struct Operand {
    const L& left;

    HARNESS_DETAIL_COMPARISON(==, cmp_equal, "==", true)
    HARNESS_DETAIL_COMPARISON(!=, cmp_not_equal, "!=", false)
    HARNESS_DETAIL_COMPARISON(<, cmp_less, "<", false)
    HARNESS_DETAIL_COMPARISON(<=, cmp_less_equal, "<=", false)
    HARNESS_DETAIL_COMPARISON(>, cmp_greater, ">", false)
    HARNESS_DETAIL_COMPARISON(>=, cmp_greater_equal, ">=", false)

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Weffc++"
    template <class R>
    Comparison operator&&(const R&) && {
        static_assert(always_false_v<R>,
                      "a check cannot take && or || apart; write it inside parentheses: "
                      "HARNESS_CHECK((a && b))");
        return {false};
    }
    template <class R>
    Comparison operator||(const R&) && {
        static_assert(always_false_v<R>,
                      "a check cannot take && or || apart; write it inside parentheses: "
                      "HARNESS_CHECK((a || b))");
        return {false};
    }
#pragma GCC diagnostic pop
};

#undef HARNESS_DETAIL_COMPARISON

struct Decomposer {
    template <class L>
    Operand<L> operator<=(const L& left) const {
        return Operand<L>{left};
    }
};

inline bool check_passed(Comparison comparison) {
    return comparison.passed;
}

template <bool Expected = true, class L>
bool check_passed(Operand<L>&& operand) {
    if constexpr (requires { static_cast<bool>(operand.left); }) {
        if (static_cast<bool>(operand.left) == Expected)
            return true;
        stash_value(value_text(operand.left));
        return false;
    } else {
        static_assert(always_false_v<L>,
                      "HARNESS_CHECK needs an expression that converts to bool, or a comparison");
        return false;
    }
}

}  // namespace harness::detail

// ---- The macros ---------------------------------------------------------

#define HARNESS_DETAIL_CAT_(a, b) a##b
#define HARNESS_DETAIL_CAT(a, b) HARNESS_DETAIL_CAT_(a, b)

// Used only where a check got more arguments than its own: a message, or
// its own arguments split where the compiler would not split them.
#define HARNESS_DETAIL_SPLIT_GUARD(check, own)                                       \
    static_assert(                                                                   \
        !::harness::detail::split_inside_brackets(check, own),                       \
        "a comma inside {}, [] or template arguments split this check's arguments; " \
        "put that argument in parentheses: HARNESS_CHECK((v == std::vector<int>{1, 2}))");

#define HARNESS_DETAIL_FAILED(require, check, ...) \
    ::harness::detail::check_failed(               \
        HARNESS_CHECK_FILE, __LINE__, check,       \
        require __VA_OPT__(, ::harness::detail::message_text(__VA_ARGS__)))

#define HARNESS_DETAIL_STRINGIFY_(x) #x
#define HARNESS_DETAIL_STRINGIFY(x) HARNESS_DETAIL_STRINGIFY_(x)
#define HARNESS_DETAIL_REACHED() \
    (::harness::detail::t_last_check = HARNESS_CHECK_FILE ":" HARNESS_DETAIL_STRINGIFY(__LINE__))

// `Decomposer{} <= a == b` reads as intended; the compiler's advice to add
// parentheses would break it apart.
#define HARNESS_DETAIL_UNARY(require, check, expr, ...)                                         \
    do {                                                                                        \
        __VA_OPT__(HARNESS_DETAIL_SPLIT_GUARD(check, 1)) HARNESS_DETAIL_REACHED();              \
        _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wparentheses\"") if ( \
            !::harness::detail::check_passed(::harness::detail::Decomposer{} <= expr)) {        \
            HARNESS_DETAIL_FAILED(require, check __VA_OPT__(, ) __VA_ARGS__);                   \
        }                                                                                       \
        _Pragma("GCC diagnostic pop")                                                           \
    } while (false)

// The expression in parentheses is one value, whatever operators it has.
#define HARNESS_DETAIL_FALSE(require, check, expr, ...)                                           \
    do {                                                                                          \
        __VA_OPT__(HARNESS_DETAIL_SPLIT_GUARD(check, 1)) HARNESS_DETAIL_REACHED();                \
        if (!::harness::detail::check_passed<false>(::harness::detail::Decomposer{} <= (expr))) { \
            HARNESS_DETAIL_FAILED(require, check __VA_OPT__(, ) __VA_ARGS__);                     \
        }                                                                                         \
    } while (false)

#define HARNESS_DETAIL_BINARY(require, check, op, a, b, ...)                                    \
    do {                                                                                        \
        __VA_OPT__(HARNESS_DETAIL_SPLIT_GUARD(check, 2)) HARNESS_DETAIL_REACHED();              \
        if (!::harness::detail::check_passed((::harness::detail::Decomposer{} <= (a)) op(b))) { \
            HARNESS_DETAIL_FAILED(require, check __VA_OPT__(, ) __VA_ARGS__);                   \
        }                                                                                       \
    } while (false)

#if defined(__cpp_exceptions) || defined(__EXCEPTIONS)

#define HARNESS_DETAIL_THROWS(require, check, expr, ...)                           \
    do {                                                                           \
        __VA_OPT__(HARNESS_DETAIL_SPLIT_GUARD(check, 1)) HARNESS_DETAIL_REACHED(); \
        bool harness_threw = false;                                                \
        try {                                                                      \
            static_cast<void>(expr);                                               \
        } catch (...) {                                                            \
            ::harness::detail::rethrow_if_cancellation();                          \
            harness_threw = true;                                                  \
        }                                                                          \
        if (!harness_threw) {                                                      \
            ::harness::detail::stash_nothing_thrown();                             \
            HARNESS_DETAIL_FAILED(require, check __VA_OPT__(, ) __VA_ARGS__);      \
        }                                                                          \
    } while (false)

#define HARNESS_DETAIL_THROWS_AS(require, check, expr, type, ...)                  \
    do {                                                                           \
        __VA_OPT__(HARNESS_DETAIL_SPLIT_GUARD(check, 2)) HARNESS_DETAIL_REACHED(); \
        bool harness_failed = true;                                                \
        try {                                                                      \
            static_cast<void>(expr);                                               \
            ::harness::detail::stash_nothing_thrown();                             \
        } catch (const type&) {                                                    \
            harness_failed = false;                                                \
        } catch (...) {                                                            \
            ::harness::detail::stash_current_exception();                          \
        }                                                                          \
        if (harness_failed) {                                                      \
            HARNESS_DETAIL_FAILED(require, check __VA_OPT__(, ) __VA_ARGS__);      \
        }                                                                          \
    } while (false)

// `text` is evaluated once, before `expr`.
#define HARNESS_DETAIL_THROWS_WITH(require, check, expr, text, type, ...)                  \
    do {                                                                                   \
        __VA_OPT__(HARNESS_DETAIL_SPLIT_GUARD(check, 3)) HARNESS_DETAIL_REACHED();         \
        const ::std::string_view harness_text{text};                                       \
        bool harness_failed = true;                                                        \
        try {                                                                              \
            static_cast<void>(expr);                                                       \
            ::harness::detail::stash_nothing_thrown();                                     \
        } catch (const type&) {                                                            \
            harness_failed = !::harness::detail::current_exception_has_text(harness_text); \
        } catch (...) {                                                                    \
            ::harness::detail::stash_current_exception();                                  \
        }                                                                                  \
        if (harness_failed) {                                                              \
            ::harness::detail::stash_expected_exception(#type, harness_text);              \
            HARNESS_DETAIL_FAILED(require, check __VA_OPT__(, ) __VA_ARGS__);              \
        }                                                                                  \
    } while (false)

#define HARNESS_DETAIL_THROWS_WITH_ANY(require, check, expr, text, ...)                    \
    do {                                                                                   \
        __VA_OPT__(HARNESS_DETAIL_SPLIT_GUARD(check, 2)) HARNESS_DETAIL_REACHED();         \
        const ::std::string_view harness_text{text};                                       \
        bool harness_failed = true;                                                        \
        try {                                                                              \
            static_cast<void>(expr);                                                       \
            ::harness::detail::stash_nothing_thrown();                                     \
        } catch (...) {                                                                    \
            harness_failed = !::harness::detail::current_exception_has_text(harness_text); \
        }                                                                                  \
        if (harness_failed) {                                                              \
            ::harness::detail::stash_expected_exception({}, harness_text);                 \
            HARNESS_DETAIL_FAILED(require, check __VA_OPT__(, ) __VA_ARGS__);              \
        }                                                                                  \
    } while (false)

#define HARNESS_DETAIL_NOTHROW(require, check, expr, ...)                          \
    do {                                                                           \
        __VA_OPT__(HARNESS_DETAIL_SPLIT_GUARD(check, 1)) HARNESS_DETAIL_REACHED(); \
        bool harness_failed = false;                                               \
        try {                                                                      \
            static_cast<void>(expr);                                               \
        } catch (...) {                                                            \
            ::harness::detail::stash_current_exception();                          \
            harness_failed = true;                                                 \
        }                                                                          \
        if (harness_failed) {                                                      \
            HARNESS_DETAIL_FAILED(require, check __VA_OPT__(, ) __VA_ARGS__);      \
        }                                                                          \
    } while (false)

#else

#define HARNESS_DETAIL_NO_EXCEPTIONS(...)                                                     \
    static_assert(::harness::detail::always_false_v<decltype(__LINE__)>,                      \
                  "the THROWS and NOTHROW checks need exceptions, and this file is compiled " \
                  "with -fno-exceptions")
#define HARNESS_DETAIL_THROWS(...) HARNESS_DETAIL_NO_EXCEPTIONS()
#define HARNESS_DETAIL_THROWS_AS(...) HARNESS_DETAIL_NO_EXCEPTIONS()
#define HARNESS_DETAIL_THROWS_WITH(...) HARNESS_DETAIL_NO_EXCEPTIONS()
#define HARNESS_DETAIL_THROWS_WITH_ANY(...) HARNESS_DETAIL_NO_EXCEPTIONS()
#define HARNESS_DETAIL_NOTHROW(...) HARNESS_DETAIL_NO_EXCEPTIONS()

#endif

#define HARNESS_CHECK(...) \
    HARNESS_DETAIL_UNARY(false, "HARNESS_CHECK(" #__VA_ARGS__ ")", __VA_ARGS__)
#define HARNESS_REQUIRE(...) \
    HARNESS_DETAIL_UNARY(true, "HARNESS_REQUIRE(" #__VA_ARGS__ ")", __VA_ARGS__)
#define HARNESS_CHECK_FALSE(...) \
    HARNESS_DETAIL_FALSE(false, "HARNESS_CHECK_FALSE(" #__VA_ARGS__ ")", __VA_ARGS__)
#define HARNESS_REQUIRE_FALSE(...) \
    HARNESS_DETAIL_FALSE(true, "HARNESS_REQUIRE_FALSE(" #__VA_ARGS__ ")", __VA_ARGS__)

#define HARNESS_CHECK_EQ(...) \
    HARNESS_DETAIL_BINARY(false, "HARNESS_CHECK_EQ(" #__VA_ARGS__ ")", ==, __VA_ARGS__)
#define HARNESS_CHECK_NE(...) \
    HARNESS_DETAIL_BINARY(false, "HARNESS_CHECK_NE(" #__VA_ARGS__ ")", !=, __VA_ARGS__)
#define HARNESS_CHECK_LT(...) \
    HARNESS_DETAIL_BINARY(false, "HARNESS_CHECK_LT(" #__VA_ARGS__ ")", <, __VA_ARGS__)
#define HARNESS_CHECK_LE(...) \
    HARNESS_DETAIL_BINARY(false, "HARNESS_CHECK_LE(" #__VA_ARGS__ ")", <=, __VA_ARGS__)
#define HARNESS_CHECK_GT(...) \
    HARNESS_DETAIL_BINARY(false, "HARNESS_CHECK_GT(" #__VA_ARGS__ ")", >, __VA_ARGS__)
#define HARNESS_CHECK_GE(...) \
    HARNESS_DETAIL_BINARY(false, "HARNESS_CHECK_GE(" #__VA_ARGS__ ")", >=, __VA_ARGS__)

#define HARNESS_REQUIRE_EQ(...) \
    HARNESS_DETAIL_BINARY(true, "HARNESS_REQUIRE_EQ(" #__VA_ARGS__ ")", ==, __VA_ARGS__)
#define HARNESS_REQUIRE_NE(...) \
    HARNESS_DETAIL_BINARY(true, "HARNESS_REQUIRE_NE(" #__VA_ARGS__ ")", !=, __VA_ARGS__)
#define HARNESS_REQUIRE_LT(...) \
    HARNESS_DETAIL_BINARY(true, "HARNESS_REQUIRE_LT(" #__VA_ARGS__ ")", <, __VA_ARGS__)
#define HARNESS_REQUIRE_LE(...) \
    HARNESS_DETAIL_BINARY(true, "HARNESS_REQUIRE_LE(" #__VA_ARGS__ ")", <=, __VA_ARGS__)
#define HARNESS_REQUIRE_GT(...) \
    HARNESS_DETAIL_BINARY(true, "HARNESS_REQUIRE_GT(" #__VA_ARGS__ ")", >, __VA_ARGS__)
#define HARNESS_REQUIRE_GE(...) \
    HARNESS_DETAIL_BINARY(true, "HARNESS_REQUIRE_GE(" #__VA_ARGS__ ")", >=, __VA_ARGS__)

#define HARNESS_CHECK_THROWS(...) \
    HARNESS_DETAIL_THROWS(false, "HARNESS_CHECK_THROWS(" #__VA_ARGS__ ")", __VA_ARGS__)
#define HARNESS_REQUIRE_THROWS(...) \
    HARNESS_DETAIL_THROWS(true, "HARNESS_REQUIRE_THROWS(" #__VA_ARGS__ ")", __VA_ARGS__)
#define HARNESS_CHECK_THROWS_AS(...) \
    HARNESS_DETAIL_THROWS_AS(false, "HARNESS_CHECK_THROWS_AS(" #__VA_ARGS__ ")", __VA_ARGS__)
#define HARNESS_REQUIRE_THROWS_AS(...) \
    HARNESS_DETAIL_THROWS_AS(true, "HARNESS_REQUIRE_THROWS_AS(" #__VA_ARGS__ ")", __VA_ARGS__)
#define HARNESS_CHECK_NOTHROW(...) \
    HARNESS_DETAIL_NOTHROW(false, "HARNESS_CHECK_NOTHROW(" #__VA_ARGS__ ")", __VA_ARGS__)
#define HARNESS_REQUIRE_NOTHROW(...) \
    HARNESS_DETAIL_NOTHROW(true, "HARNESS_REQUIRE_NOTHROW(" #__VA_ARGS__ ")", __VA_ARGS__)

#define HARNESS_CHECK_THROWS_WITH(...)                                                   \
    HARNESS_DETAIL_THROWS_WITH_ANY(false, "HARNESS_CHECK_THROWS_WITH(" #__VA_ARGS__ ")", \
                                   __VA_ARGS__)
#define HARNESS_REQUIRE_THROWS_WITH(...)                                                  \
    HARNESS_DETAIL_THROWS_WITH_ANY(true, "HARNESS_REQUIRE_THROWS_WITH(" #__VA_ARGS__ ")", \
                                   __VA_ARGS__)
#define HARNESS_CHECK_THROWS_WITH_AS(...) \
    HARNESS_DETAIL_THROWS_WITH(false, "HARNESS_CHECK_THROWS_WITH_AS(" #__VA_ARGS__ ")", __VA_ARGS__)
#define HARNESS_REQUIRE_THROWS_WITH_AS(...)                                              \
    HARNESS_DETAIL_THROWS_WITH(true, "HARNESS_REQUIRE_THROWS_WITH_AS(" #__VA_ARGS__ ")", \
                               __VA_ARGS__)

#define HARNESS_INFO(...)                                                               \
    const ::harness::detail::InfoScope HARNESS_DETAIL_CAT(harness_info_, __COUNTER__) { \
        ::harness::detail::message_text(__VA_ARGS__)                                    \
    }
