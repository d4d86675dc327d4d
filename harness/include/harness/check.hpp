#pragma once

// Checks: usable in case bodies, in the functions they call, and on threads
// a case starts.
//
//     HARNESS_CHECK(expr)            on failure: records it and goes on
//     HARNESS_REQUIRE(expr)          on failure: ends the case at once
//     HARNESS_CHECK_EQ(a, b)         also _NE, _LT, _LE, _GT, _GE, and REQUIRE forms
//     HARNESS_CHECK_THROWS(expr)     also _THROWS_AS(expr, Type), _NOTHROW(expr)
//
// Every check takes an optional message as its last argument, anything that
// prints through operator<<: HARNESS_CHECK(ok, "while parsing " + name). It
// is evaluated only when the check fails.
//
// HARNESS_CHECK(a == b) shows both values, as HARNESS_CHECK_EQ(a, b) does,
// for each of the six comparison operators; any other expression shows its
// value. Two integers compare by their mathematical values, so
// HARNESS_CHECK_EQ(-1, 1u) fails. Write && and || inside parentheses:
// HARNESS_CHECK((a && b)).
//
// A failed check writes its text to the case's standard error at once:
//
//     src/trim_test.cpp:12: check failed: HARNESS_CHECK_EQ(trim(" a "), "a")
//       left: " a"
//      right: "a"
//
// followed, when given, by "  note: MESSAGE". A unary check shows
// " value: V"; a THROWS check that saw no exception shows "thrown: nothing",
// and a THROWS_AS or NOTHROW check that saw an unwanted exception shows
// "thrown: TYPE" followed by its text in quotes when it has one. The file is
// the path the case declarations of the source record.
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
// A check that fails where no running case owns it (on a thread whose case
// has ended, such as one the case left behind or a library's worker that
// some case started, or on a thread no case started) is never lost: the run
// writes it to standard error after the report, under "error: a check failed
// outside any running case, on thread 'NAME'", and ends with status 101
// even when every case passed. Before the run (in a static initialiser) a
// failed check writes its text and "error: check outside any case" to
// standard error and ends the process with status 101; after the run, its
// report as above, with the same status.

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

// The values of the comparison or expression that just failed on this
// thread, kept until check_failed reads them.
void stash_values(Text left, Text right);
void stash_value(Text value);
void stash_nothing_thrown();
// Inside a catch block: notes the exception being handled; lets thread
// cancellation go on unwinding.
void stash_current_exception();
void rethrow_if_cancellation();

template <class T>
inline constexpr bool is_plain_integer_v =
    std::is_integral_v<T> && !std::is_same_v<T, bool> && !is_char_type_v<T>;

template <class...>
inline constexpr bool always_false_v = false;

// The outcome of a comparison; the values are stashed when it failed.
struct [[nodiscard]] Comparison {
    bool passed;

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
};

template <class L, class R>
Comparison failed_comparison(const L& left, const R& right) {
    stash_values(value_text(left), value_text(right));
    return Comparison{false};
}

// Each comparison: integers by value, anything else through its operator.
#define HARNESS_DETAIL_COMPARISON(op, integer_compare, name)                                   \
    template <class R>                                                                         \
    Comparison operator op(const R& right)&& {                                                 \
        bool passed = false;                                                                   \
        if constexpr (is_plain_integer_v<L> && is_plain_integer_v<R>) {                        \
            passed = std::integer_compare(left, right);                                        \
        } else if constexpr (requires { static_cast<bool>(left op right); }) {                 \
            passed = static_cast<bool>(left op right);                                         \
        } else {                                                                               \
            static_assert(always_false_v<R>, "this check compares two values with " name       \
                                             ", but their types have no such operator; give "  \
                                             "the type an operator " name " or check a bool"); \
        }                                                                                      \
        return passed ? Comparison{true} : failed_comparison(left, right);                     \
    }

// The left operand of a checked expression: HARNESS_CHECK(a == b) becomes
// Decomposer{} <= a == b, which is (Decomposer{} <= a) == b.
template <class L>
struct Operand {
    const L& left;

    HARNESS_DETAIL_COMPARISON(==, cmp_equal, "==")
    HARNESS_DETAIL_COMPARISON(!=, cmp_not_equal, "!=")
    HARNESS_DETAIL_COMPARISON(<, cmp_less, "<")
    HARNESS_DETAIL_COMPARISON(<=, cmp_less_equal, "<=")
    HARNESS_DETAIL_COMPARISON(>, cmp_greater, ">")
    HARNESS_DETAIL_COMPARISON(>=, cmp_greater_equal, ">=")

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

template <class L>
bool check_passed(Operand<L>&& operand) {
    if constexpr (requires { static_cast<bool>(operand.left); }) {
        if (static_cast<bool>(operand.left))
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

#define HARNESS_DETAIL_FAILED(require, check, ...) \
    ::harness::detail::check_failed(               \
        HARNESS_CHECK_FILE, __LINE__, check,       \
        require __VA_OPT__(, ::harness::detail::message_text(__VA_ARGS__)))

// `Decomposer{} <= a == b` reads as intended; the compiler's advice to add
// parentheses would break it apart.
#define HARNESS_DETAIL_UNARY(require, check, expr, ...)                                         \
    do {                                                                                        \
        _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wparentheses\"") if ( \
            !::harness::detail::check_passed(::harness::detail::Decomposer{} <= expr)) {        \
            HARNESS_DETAIL_FAILED(require, check __VA_OPT__(, ) __VA_ARGS__);                   \
        }                                                                                       \
        _Pragma("GCC diagnostic pop")                                                           \
    } while (false)

#define HARNESS_DETAIL_BINARY(require, check, op, a, b, ...)                                    \
    do {                                                                                        \
        if (!::harness::detail::check_passed((::harness::detail::Decomposer{} <= (a)) op(b))) { \
            HARNESS_DETAIL_FAILED(require, check __VA_OPT__(, ) __VA_ARGS__);                   \
        }                                                                                       \
    } while (false)

#define HARNESS_DETAIL_THROWS(require, check, expr, ...)                      \
    do {                                                                      \
        bool harness_threw = false;                                           \
        try {                                                                 \
            static_cast<void>(expr);                                          \
        } catch (...) {                                                       \
            ::harness::detail::rethrow_if_cancellation();                     \
            harness_threw = true;                                             \
        }                                                                     \
        if (!harness_threw) {                                                 \
            ::harness::detail::stash_nothing_thrown();                        \
            HARNESS_DETAIL_FAILED(require, check __VA_OPT__(, ) __VA_ARGS__); \
        }                                                                     \
    } while (false)

#define HARNESS_DETAIL_THROWS_AS(require, check, expr, type, ...)             \
    do {                                                                      \
        bool harness_failed = true;                                           \
        try {                                                                 \
            static_cast<void>(expr);                                          \
            ::harness::detail::stash_nothing_thrown();                        \
        } catch (const type&) {                                               \
            harness_failed = false;                                           \
        } catch (...) {                                                       \
            ::harness::detail::stash_current_exception();                     \
        }                                                                     \
        if (harness_failed) {                                                 \
            HARNESS_DETAIL_FAILED(require, check __VA_OPT__(, ) __VA_ARGS__); \
        }                                                                     \
    } while (false)

#define HARNESS_DETAIL_NOTHROW(require, check, expr, ...)                     \
    do {                                                                      \
        bool harness_failed = false;                                          \
        try {                                                                 \
            static_cast<void>(expr);                                          \
        } catch (...) {                                                       \
            ::harness::detail::stash_current_exception();                     \
            harness_failed = true;                                            \
        }                                                                     \
        if (harness_failed) {                                                 \
            HARNESS_DETAIL_FAILED(require, check __VA_OPT__(, ) __VA_ARGS__); \
        }                                                                     \
    } while (false)

#define HARNESS_CHECK(...) \
    HARNESS_DETAIL_UNARY(false, "HARNESS_CHECK(" #__VA_ARGS__ ")", __VA_ARGS__)
#define HARNESS_REQUIRE(...) \
    HARNESS_DETAIL_UNARY(true, "HARNESS_REQUIRE(" #__VA_ARGS__ ")", __VA_ARGS__)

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
