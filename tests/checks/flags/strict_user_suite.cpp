// A suite as a project with strict flags writes it: built with -Wall -Wextra
// -Wpedantic -Weffc++ -Wconversion -Wsign-compare -Werror, with and without
// -fno-exceptions and -fno-char8_t, by g++ and clang. The harness's headers
// must add no warning of their own to it.

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "harness/death.hpp"
#include "harness/harness.hpp"
#include "harness/registration.hpp"

namespace {

// Uses the check and declaration macros on operands that strict flags tend to complain about, such
// as mixed signedness, exact floating-point comparison and discarded results. The types and the
// table declared first feed the cases below, which must compile without a warning and also hold
// when run.
enum class Colour { Red, Green };

// The hook is a friend defined inside the class, so only argument-dependent lookup finds it.
struct Point {
    int x;
    int y;
    bool operator==(const Point&) const = default;
    friend std::string harness_value_text(const Point& p) {
        return std::to_string(p.x) + "," + std::to_string(p.y);
    }
};

struct Fixture {
    int value = 1;
};

struct Row {
    const char* label;
    int in;
};
const Row kRows[] = {{"one", 1}, {"two", 2}};

}  // namespace

HARNESS_CASE(every_kind_of_check) {
    const std::vector<int> v{1, 2};
    const unsigned size = 2;
    HARNESS_CHECK(v.size() == size);
    HARNESS_CHECK_EQ(v.size(), size, "size of ", v.size());
    HARNESS_CHECK_NE(v[0], -1);
    // With the built-in operator, -1 would convert to a huge unsigned value and the comparison
    // with 2u would be false. The check has to compare the mathematical values to pass.
    HARNESS_CHECK_LT(-1, size);
    HARNESS_CHECK_FALSE(v.empty());
    // The extra parentheses keep the comma inside the braces from splitting the macro's argument.
    // The Point and variant checks below need them for the same reason.
    HARNESS_CHECK((v == std::vector<int>{1, 2}));
    HARNESS_REQUIRE_GE(v.size(), 1u);
    HARNESS_INFO("checking ", v.size(), " values");
    const char32_t c = U'a';
    HARNESS_CHECK_EQ(c, 97);
    HARNESS_CHECK_EQ("abc", std::string{"abc"}.c_str());
    HARNESS_CHECK_EQ(Colour::Red, Colour::Red);
    HARNESS_CHECK_EQ((Point{1, 2}), (Point{1, 2}));
    HARNESS_CHECK_EQ(std::optional<int>{1}, 1);
    HARNESS_CHECK_EQ((std::variant<int, std::string>{1}), (std::variant<int, std::string>{1}));
    HARNESS_CHECK_EQ(std::make_tuple(1, 'a'), std::make_tuple(1, 'a'));
    HARNESS_CHECK_EQ(std::chrono::milliseconds{1000}, std::chrono::seconds{1});
    HARNESS_CHECK_EQ(std::byte{1}, std::byte{1});
    HARNESS_CHECK_EQ(1.5, 1.5);
#if defined(__cpp_exceptions)
    // These checks have to catch, which does not build under -fno-exceptions, so the guard leaves
    // them out there.
    HARNESS_CHECK_THROWS(throw 1);
    HARNESS_CHECK_NOTHROW(static_cast<void>(v.size()));
    // The vector holds two elements, so at(9) throws std::out_of_range.
    HARNESS_CHECK_THROWS_AS(static_cast<void>(v.at(9)), std::out_of_range);
    HARNESS_CHECK_THROWS_WITH(harness::fail("text"), "text");
    HARNESS_CHECK_THROWS_WITH_AS(harness::fail("text"), "text", harness::Failure);
#endif
}

HARNESS_CASE(shows_failures, harness::should_fail("check failed")) {
    // A failed CHECK lets the body go on, so the REQUIRE below is reached as well and ends it.
    HARNESS_CHECK_EQ(std::string{"long enough to show where it differs: a"},
                     "long enough to show where it differs: b");
    HARNESS_REQUIRE(false, "ends the case");
}

HARNESS_CASE(returns_a_result) {
    return harness::CaseResult::success();
}

HARNESS_CASE(skips_itself) {
    harness::skip("on purpose");
}

HARNESS_SUITE(suite) {
    HARNESS_CASE(inside) {
        HARNESS_CHECK(true);
    }
}

HARNESS_FIXTURE_CASE(Fixture, with_a_fixture) {
    // The body names the fixture's member without an object, so the macro must put Fixture's
    // members in scope.
    HARNESS_CHECK_EQ(value, 1);
}

HARNESS_TABLE_CASE(rows, kRows, row) {
    HARNESS_CHECK_GT(row.in, 0);
}

HARNESS_NAMED_CASE(named, "a case named with text") {
    HARNESS_CHECK(true);
}

HARNESS_CASE(ends_the_process) {
    HARNESS_CHECK_DEATH(std::abort());
    HARNESS_CHECK_EXIT(std::exit(3), 3, "bad input");
    HARNESS_REQUIRE_SIGNAL(std::raise(SIGKILL), SIGKILL);
}

HARNESS_BENCH(measures) {
    bencher.iter([] { return 1 + 1; });
}

HARNESS_MAIN()
