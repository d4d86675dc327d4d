/*
 * Exercises HARNESS_TRY and HARNESS_TRY_ASSIGN through small functions built on low(), whose flag
 * picks success or failure. Errors leave these functions converted by a context, unchanged, or
 * widened into a variant. Counters passed by reference show how often the tried expression and the
 * context ran.
 */
#include "harness/platform/result.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <variant>

namespace harness {
namespace {

struct LowError {
    int code = 0;
};

// Equality lets the tests compare whole results; LowError has none, so its code is compared
// instead.
struct HighError {
    std::string message;
    friend bool operator==(const HighError&, const HighError&) = default;
};

// Counts the call before branching, so failed calls are counted too.
Result<int, LowError> low(bool ok, int& calls) {
    ++calls;
    if (ok)
        return 7;
    return LowError{42};
}

HighError while_reading(LowError error) {
    return HighError{"while reading: code " + std::to_string(error.code)};
}

Result<int, HighError> doubled(bool ok, int& calls, int& context_calls) {
    // The macro's first argument may be a declaration, and value stays in scope for the return
    // below.
    HARNESS_TRY_ASSIGN(const int value, low(ok, calls), [&](LowError error) {
        ++context_calls;
        return while_reading(error);
    });
    return value * 2;
}

Status<HighError> checked(bool ok, int& calls) {
    HARNESS_TRY(low(ok, calls), while_reading);
    return {};
}

Result<int, LowError> passed_as_is(bool ok, int& calls) {
    int value = 0;
    // Here the target is an existing variable. The next line tries the same call again and drops
    // its value, so success returns 7 + 1 = 8 after two calls.
    HARNESS_TRY_ASSIGN(value, low(ok, calls));
    HARNESS_TRY(low(ok, calls));
    return value + 1;
}

// A narrower error passes up into a variant of errors without a context.
Result<int, std::variant<LowError, HighError>> widened(bool ok, int& calls) {
    HARNESS_TRY(low(ok, calls));
    return 0;
}

TEST(HarnessTry, TheContextTurnsTheErrorIntoTheCallersOwn) {
    int calls = 0;
    int context_calls = 0;
    EXPECT_EQ(doubled(false, calls, context_calls),
              (Result<int, HighError>{HighError{"while reading: code 42"}}));
    EXPECT_EQ(context_calls, 1);
    EXPECT_EQ(checked(false, calls), (Status<HighError>{HighError{"while reading: code 42"}}));
    // One call from doubled and one from checked.
    EXPECT_EQ(calls, 2);
}

TEST(HarnessTry, SuccessGoesOnWithTheValueAndLeavesTheContextAlone) {
    int calls = 0;
    int context_calls = 0;
    EXPECT_EQ(doubled(true, calls, context_calls), (Result<int, HighError>{14}));
    EXPECT_EQ(context_calls, 0);
    EXPECT_TRUE(checked(true, calls).ok());
    EXPECT_EQ(passed_as_is(true, calls).value(), 8);
    // Each expression is evaluated once.
    EXPECT_EQ(calls, 4);
}

TEST(HarnessTry, WithoutAContextTheErrorPassesUpAsItIs) {
    int calls = 0;
    const auto failed = passed_as_is(false, calls);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().code, 42);
    // The first failure returns: the second expression never runs.
    EXPECT_EQ(calls, 1);

    const auto wide = widened(false, calls);
    ASSERT_FALSE(wide.ok());
    ASSERT_TRUE(std::holds_alternative<LowError>(wide.error()));
    EXPECT_EQ(std::get<LowError>(wide.error()).code, 42);
}

}  // namespace
}  // namespace harness
