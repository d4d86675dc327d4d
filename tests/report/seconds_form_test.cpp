/*
 * Pins the decimal text that format_seconds gives for a double and the way duration_seconds turns
 * nanoseconds into that double. The first test chains the two functions, the later ones take them
 * singly. The last checks properties instead of fixed strings, so a value can be added there
 * without working out its text.
 */
#include "harness/report/seconds_form.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <limits>
#include <string>

namespace harness {
namespace {

using std::chrono::nanoseconds;

struct DurationCase {
    // Coarser units such as hours{1000} convert implicitly to nanoseconds, without loss.
    nanoseconds duration;
    const char* expected;
};

TEST(SecondsForm, DurationsAsSeconds) {
    const DurationCase cases[] = {
        {nanoseconds{0}, "0"},
        {std::chrono::seconds{2}, "2"},
        {nanoseconds{250'000'000}, "0.25"},
        {nanoseconds{1'500'000'000}, "1.5"},
        {nanoseconds{1500}, "0.0000015"},
        {nanoseconds{1}, "0.000000001"},
        {nanoseconds{41'000}, "0.000041"},
        {nanoseconds{1'530'000}, "0.00153"},
        {nanoseconds{123'456}, "0.000123456"},
        {std::chrono::hours{1000}, "3600000"},
        // 3 s + 1 ns: the sum of the two doubles, not 3000000001 / 1e9.
        {nanoseconds{3'000'000'001}, "3.000000001"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_seconds(duration_seconds(c.duration)), c.expected)
            << c.duration.count() << " ns";
    }
}

TEST(SecondsForm, DurationSecondsAddsWholeSecondsAndNanosecondsAsDoubles) {
    // 7.1 s splits into 7 whole seconds and 100'000'000 ns. EXPECT_EQ allows no tolerance, so the
    // expected expression has to do the same double operations in the same order.
    const nanoseconds duration{7'100'000'000};
    EXPECT_EQ(duration_seconds(duration), 7.0 + 100'000'000.0 / 1e9);
}

struct DoubleCase {
    double value;
    std::string expected;
};

TEST(SecondsForm, DoublesInShortestPositionalForm) {
    // NaN, infinity and negative zero all give "0". 9007199254740993 is 2^53 + 1, which a double
    // cannot hold, so the literal is already ...992 before the call. The largest double has 17
    // digits plus 292 zeros, 309 places in all.
    const DoubleCase cases[] = {
        {0.1 + 0.2, "0.30000000000000004"},
        {0.5, "0.5"},
        {100.0, "100"},
        {1e21, "1000000000000000000000"},
        {1e-9, "0.000000001"},
        {1.25e-7, "0.000000125"},
        {123456.789, "123456.789"},
        {1.0 / 3.0, "0.3333333333333333"},
        {2.0 / 3.0, "0.6666666666666666"},
        {9007199254740993.0, "9007199254740992"},
        {-1.5, "-1.5"},
        {-0.0, "0"},
        {5e-324, "0." + std::string(323, '0') + "5"},
        {1.7976931348623157e308, "17976931348623157" + std::string(292, '0')},
        {std::numeric_limits<double>::quiet_NaN(), "0"},
        {std::numeric_limits<double>::infinity(), "0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_seconds(c.value), c.expected) << c.value;
    }
}

// Every written form reads back as the same double and has no exponent, no
// plus sign and no trailing zeros after a decimal point.
TEST(SecondsForm, RoundTripsAndStaysPositional) {
    const double values[] = {
        0.1 + 0.2,  1e-9, 1e21,     1.7976931348623157e308, 2.2250738585072014e-308,
        123.456e-5, 4.35, 0.000041, 6.02214076e23,          1.0000000000000002};
    for (const double value : values) {
        const std::string text = format_seconds(value);
        // Exact equality catches a form that is too short: 1.0000000000000002 cut by one digit
        // would read back as 1.
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
        EXPECT_EQ(text.find_first_of("eE+"), std::string::npos) << text;
        // Whole numbers such as 1e21 rightly end in zeros, so the last character is checked only
        // when there is a decimal point.
        if (text.find('.') != std::string::npos) {
            EXPECT_NE(text.back(), '0') << text;
            EXPECT_NE(text.back(), '.') << text;
        }
    }
}

}  // namespace
}  // namespace harness
