#pragma once

// The one way the harness returns errors as values: a Result holds either the
// value of a successful operation or the error that stopped it. Exceptions
// are kept for case failures.

#include <type_traits>
#include <utility>
#include <variant>

namespace harness {

// A value of type T or an error of type E. `Result<std::monostate, E>` (see
// Status below) carries nothing on success and is default-constructed as
// success. T and E must differ so that either converts implicitly.
template <class T, class E>
class [[nodiscard]] Result {
    static_assert(!std::is_same_v<T, E>, "a Result's value and error types must differ");

  public:
    Result() requires std::is_same_v<T, std::monostate> : state_(std::in_place_index<0>) {}
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}
    // An error of another type that E can hold, e.g. one alternative of an
    // error variant; lets HARNESS_TRY pass a narrower error up.
    template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, E> &&
             !std::is_same_v<std::remove_cvref_t<F>, T> &&
             !std::is_same_v<std::remove_cvref_t<F>, Result> && std::is_constructible_v<E, F&&> &&
             !std::is_constructible_v<T, F&&>) Result(F&& error)
        : state_(std::in_place_index<1>, std::forward<F>(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T& value() const& { return std::get<0>(state_); }
    T& value() & { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }

    const E& error() const& { return std::get<1>(state_); }
    E&& error() && { return std::get<1>(std::move(state_)); }

    // The value, or `fallback` when this holds an error.
    T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

    friend bool operator==(const Result&, const Result&) = default;

  private:
    std::variant<T, E> state_;
};

// A Result without a value: success, or an error.
template <class E>
using Status = Result<std::monostate, E>;

}  // namespace harness

// Passing errors up. Both macros take an expression that yields a Result and
// an optional context: a function (or lambda) that turns the error into the
// caller's own, which is where a caller says what the error meant to it, for
// example
//
//     HARNESS_TRY(print_help(name), [](const IoError& error) {
//         return ParseError{"io error when listing tests: " + error.debug_description()};
//     });
//
// Without a context the error is passed up as it is, and the caller's return
// type must be able to hold it.
//
// HARNESS_TRY(expr[, context]): returns the error of `expr` (through
// `context`), otherwise goes on.
#define HARNESS_TRY(expr, ...)                                                     \
    do {                                                                           \
        auto harness_try_result_ = (expr);                                         \
        if (!harness_try_result_.ok()) {                                           \
            return ::harness::detail::pass_error_up(                               \
                std::move(harness_try_result_).error() __VA_OPT__(, __VA_ARGS__)); \
        }                                                                          \
    } while (false)

// HARNESS_TRY_ASSIGN(target, expr[, context]): returns the error of `expr`
// (through `context`), otherwise moves its value into `target`, which is an
// lvalue or a declaration such as `auto count` or `const std::string text`.
#define HARNESS_TRY_ASSIGN(target, expr, ...)                                              \
    HARNESS_TRY_ASSIGN_WITH_(HARNESS_TRY_CONCAT_(harness_try_assigned_, __LINE__), target, \
                             expr __VA_OPT__(, __VA_ARGS__))

#define HARNESS_TRY_ASSIGN_WITH_(result, target, expr, ...)                     \
    auto result = (expr);                                                       \
    if (!result.ok()) {                                                         \
        return ::harness::detail::pass_error_up(std::move(result).error()       \
                                                    __VA_OPT__(, __VA_ARGS__)); \
    }                                                                           \
    target = std::move(result).value()

#define HARNESS_TRY_CONCAT_(a, b) HARNESS_TRY_CONCAT_EXPANDED_(a, b)
#define HARNESS_TRY_CONCAT_EXPANDED_(a, b) a##b

namespace harness::detail {

template <class E>
E pass_error_up(E&& error) {
    return std::forward<E>(error);
}

template <class E, class Context>
decltype(auto) pass_error_up(E&& error, Context&& context) {
    return std::forward<Context>(context)(std::forward<E>(error));
}

}  // namespace harness::detail
