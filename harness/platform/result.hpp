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

// Returns the error of an expression that yields a Result, from a function
// whose own Result can hold that error; otherwise goes on.
#define HARNESS_TRY(expr)                                  \
    do {                                                   \
        auto harness_try_result_ = (expr);                 \
        if (!harness_try_result_.ok())                     \
            return std::move(harness_try_result_).error(); \
    } while (false)
