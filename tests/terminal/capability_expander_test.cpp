/*
 * Checks expand_capability against a table of capability strings with known results, then against
 * printf and across repeated calls. Each table entry holds a string, its parameters and either the
 * expected bytes or the exact failure message, and one parameterised test runs all the groups. The
 * groups move from plain text and the stack through arithmetic, variables and conditionals to
 * formats and failures. The two tests at the end build their own strings, because they need every
 * combination of flags or two expansions in a row.
 */
#include "harness/terminal/capability_expander.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <vector>

namespace harness {
namespace {

struct Expansion {
    // A C string, so a capability in the table ends at its first null byte; `expected` is a
    // std::string because results may contain one.
    const char* capability;
    // May be shorter or longer than the nine parameters a capability can name: missing ones read
    // as 0 and extra ones are ignored.
    std::vector<std::int32_t> params;
    std::string expected;  // the bytes, or the failure message when `fails`
    bool fails = false;
};

// GoogleTest finds this by argument-dependent lookup. Without it, a failing entry would be shown
// as a dump of the struct's raw bytes.
void PrintTo(const Expansion& e, std::ostream* os) {
    *os << '"' << e.capability << '"';
}

Expansion ok(const char* capability, std::vector<std::int32_t> params, std::string expected) {
    return {capability, std::move(params), std::move(expected), false};
}

// Counterpart of ok(): the text is compared with the error message instead of the produced bytes.
Expansion error(const char* capability, std::vector<std::int32_t> params, std::string message) {
    return {capability, std::move(params), std::move(message), true};
}

class ExpandCapability : public ::testing::TestWithParam<Expansion> {};

// On an unexpected outcome the other side of the result is printed, so the log shows which bytes
// or which message came instead.
TEST_P(ExpandCapability, GivesTheExpectedResult) {
    const Expansion& e = GetParam();
    const ExpansionResult result = expand_capability(e.capability, e.params);
    if (e.fails) {
        ASSERT_FALSE(result.ok()) << "gave bytes: " << result.value();
        EXPECT_EQ(result.error().message, e.expected);
    } else {
        ASSERT_TRUE(result.ok()) << "failed: " << result.error().message;
        EXPECT_EQ(result.value(), e.expected);
    }
}

// Values are popped last in, first out, so %p1%p2%d%d with 1 and 2 gives 21. With %c, a parameter
// of 0 becomes 0x80, while 256 is cut to its low byte and does give a null byte: the replacement
// looks at the whole number, before the cut.
INSTANTIATE_TEST_SUITE_P(
    Basics, ExpandCapability,
    ::testing::Values(ok("", {}, ""), ok("\x1b[0m", {}, "\x1b[0m"), ok("100%%", {}, "100%"),
                      ok("\x1b[3%p1%dm", {1}, "\x1b[31m"), ok("\x1b[3%p1%dm", {}, "\x1b[30m"),
                      ok("%p9%d,%p1%d", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "9,1"),
                      ok("%p1%d", {-7}, "-7"), ok("%p1%d", {INT_MIN}, "-2147483648"),
                      ok("%p1%c%p2%c", {'A', 0}, "A\x80"), ok("%p1%c", {0x141}, "A"),
                      ok("%p1%c", {256}, std::string(1, '\0')), ok("%p1%c", {-1}, "\xff"),
                      ok("%'x'%c%'''%c%'%'%c", {}, "x'%"),
                      ok("%{0}%{2147483647}%d%d", {}, "21474836470"), ok("%{}%d", {}, "0"),
                      ok("%p1%p2%d%d", {1, 2}, "21")));

// The value pushed last is the right operand: 7 then 2 with %- gives 5. Division truncates towards
// zero, so -7 / 2 is -3 with remainder -1. %A and %O are logical and give 0 or 1, so 0 and 4 with
// %O give 1 where the bitwise %| would give 4. INT_MAX * 3 is 6442450941, which less 2^32 leaves
// 2147483645.
INSTANTIATE_TEST_SUITE_P(
    Arithmetic, ExpandCapability,
    ::testing::Values(
        ok("%{7}%{2}%-%d", {}, "5"), ok("%{7}%{2}%+%d", {}, "9"), ok("%{7}%{2}%*%d", {}, "14"),
        ok("%{7}%{2}%/%d", {}, "3"), ok("%{7}%{2}%m%d", {}, "1"), ok("%p1%{2}%/%d", {-7}, "-3"),
        ok("%p1%{2}%m%d", {-7}, "-1"), ok("%{12}%{10}%&%d", {}, "8"),
        ok("%{12}%{10}%|%d", {}, "14"), ok("%{12}%{10}%^%d", {}, "6"),
        ok("%{1}%{2}%<%d%{1}%{2}%>%d%{2}%{2}%=%d", {}, "101"),
        ok("%{3}%{0}%A%d%{3}%{5}%A%d%{0}%{0}%O%d%{0}%{4}%O%d", {}, "0101"),
        ok("%{0}%!%d%{5}%!%d%{0}%~%d", {}, "10-1"),
        // Overflow wraps around in two's complement.
        ok("%p1%{1}%+%d", {INT_MAX}, "-2147483648"), ok("%p1%{1}%-%d", {INT_MIN}, "2147483647"),
        ok("%p1%p1%*%d", {65536}, "0"), ok("%p1%{3}%*%d", {INT_MAX}, "2147483645"),
        // A zero divisor gives 0; the most negative number divided by -1 wraps
        // back to itself with remainder 0.
        ok("%{7}%{0}%/%d", {}, "0"), ok("%{7}%{0}%m%d", {}, "0"), ok("%p1%p2%/%d", {-7, 0}, "0"),
        ok("%p1%p2%/%d", {INT_MIN, -1}, "-2147483648"), ok("%p1%p2%m%d", {INT_MIN, -1}, "0")));

// %i adds 1 to the first two parameters only, so 4, 9, 1 become 5, 10, 1, and a second %i adds 1
// again. In the last entry a holds 1 and A holds 2; popping gives 21, where a shared variable
// would give 22.
INSTANTIATE_TEST_SUITE_P(ParamsAndVariables, ExpandCapability,
                         ::testing::Values(ok("%i%p1%d;%p2%d;%p3%d", {4, 9, 1}, "5;10;1"),
                                           ok("%i%i%p1%d", {0}, "2"),
                                           ok("%i%p1%d", {INT_MAX}, "-2147483648"),
                                           ok("%p1%Pa%{5}%PZ%ga%gZ%+%d", {3}, "8"),
                                           ok("%ga%gz%gA%gZ%d%d%d%d", {}, "0000"),
                                           // Dynamic and static variables are separate sets.
                                           ok("%{1}%Pa%{2}%PA%ga%gA%d%d", {}, "21")));

// Any nonzero value is true, including -5. After %e a further test and %t make an else-if without
// a new %?. With parameters 0 and 1, the nested string skips to the %e of the outer level, giving
// DEG; stopping at the first %e would resume at B. In the setaf string, 12 is below 16, so it
// prints 9 and then 12 - 8 = 4, giving 94.
INSTANTIATE_TEST_SUITE_P(
    Conditionals, ExpandCapability,
    ::testing::Values(
        ok("%?%p1%t[yes]%;", {1}, "[yes]"), ok("%?%p1%t[yes]%;", {0}, ""),
        ok("%?%p1%tT%eE%;", {0}, "E"), ok("%?%p1%tT%eE%;", {-5}, "T"),
        ok("%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%eother%;", {2}, "two"),
        ok("%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%eother%;", {3}, "other"),
        ok("%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%eother%;", {1}, "one"),
        // Nested conditionals in a skipped branch are stepped over whole.
        ok("%?%p1%t%?%p2%tA%eB%;C%eD%?%p2%tE%eF%;%;G", {0, 1}, "DEG"),
        ok("%?%p1%t%?%p2%tA%eB%;C%eD%?%p2%tE%eF%;%;G", {1, 0}, "BCG"),
        ok("%?%p1%t%?%p2%tA%eB%;C%eD%?%p2%tE%eF%;%;G", {1, 1}, "ACG"),
        // "%%" inside a skipped branch is not taken for an operator.
        ok("%?%p1%t%%;x%;y", {0}, "y"),
        // A skipped branch is not checked; a missing "%;" ends the string.
        ok("%?%p1%t%p0%l%;ok", {0}, "ok"), ok("%?%p1%tA", {0}, ""), ok("%?%p1%tA%eB", {1}, "A"),
        ok("x%;y%?z", {}, "xyz"),
        // The xterm-style setaf of 256-colour terminals.
        ok("\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m", {3}, "\x1b[33m"),
        ok("\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m", {12}, "\x1b[94m"),
        ok("\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m", {200},
           "\x1b[38;5;200m")));

// A colon must come before a leading - or +, which would otherwise be read as an operator. Octal
// and hex treat the value as unsigned. A precision switches off zero padding, so %05.3d of 7 gives
// two spaces and 007. With %#8.4x, 0x2a becomes four digits, six characters with the prefix, then
// two spaces. 9999 is the largest width and precision accepted.
INSTANTIATE_TEST_SUITE_P(
    Formats, ExpandCapability,
    ::testing::Values(
        ok("%p1%o|%p1%x|%p1%X", {255}, "377|ff|FF"), ok("%p1%x", {-1}, "ffffffff"),
        ok("%p1%o", {INT_MIN}, "20000000000"), ok("%p1%3d|", {5}, "  5|"),
        ok("%p1%03d", {5}, "005"), ok("%p1%03d", {-5}, "-05"), ok("%p1%:-3d|", {5}, "5  |"),
        ok("%p1%:+d", {5}, "+5"), ok("%p1%:+d", {-5}, "-5"), ok("%p1% d", {5}, " 5"),
        ok("%p1%:+ d", {5}, "+5"), ok("%p1%#x", {255}, "0xff"), ok("%p1%#X", {255}, "0XFF"),
        ok("%p1%#x", {0}, "0"), ok("%p1%#o", {8}, "010"), ok("%p1%#o", {0}, "0"),
        ok("%p1%.3d", {7}, "007"), ok("%p1%.0d|", {0}, "|"), ok("%p1%5.3d", {-7}, " -007"),
        ok("%p1%05.3d", {7}, "  007"), ok("%p1%:-05d|", {7}, "7    |"), ok("%p1%#.0o", {0}, "0"),
        ok("%p1%#8.4x", {0x2a}, "  0x002a"), ok("%p1%#08x", {0x2a}, "0x00002a"),
        ok("%p1%1d", {123}, "123"), ok("%p1%9999d", {1}, std::string(9998, ' ') + "1"),
        ok("%p1%.9999d", {1}, std::string(9998, '0') + "1")));

// An empty stack is reported before a wrong type, so %s alone and %p1%s give different messages.
// Flags must precede the width, and %{-1} fails because constants take digits only. The
// unrecognized option is quoted as a whole UTF-8 character, and a byte that is not valid UTF-8 is
// shown as U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    Failures, ExpandCapability,
    ::testing::Values(
        error("%d", {}, "stack is empty"), error("%c", {}, "stack is empty"),
        error("%{1}%+", {}, "stack is empty"), error("%!", {}, "stack is empty"),
        error("%t", {}, "stack is empty"), error("%Pa", {}, "stack is empty"),
        error("%3d", {}, "stack is empty"), error("%s", {}, "stack is empty"),
        error("%l", {}, "stack is empty"), error("%p0", {}, "bad param number"),
        error("%pa", {}, "bad param number"), error("%p", {}, "bad param number"),
        error("%p1%l", {}, "a non-str was used with %l"),
        error("%p1%s", {}, "non-number on stack with %s"),
        error("%p1%:-10s", {}, "non-number on stack with %s"),
        error("%p1%P1", {}, "bad variable name in %P"), error("%P", {}, "bad variable name in %P"),
        error("%g%", {}, "bad variable name in %g"), error("%g", {}, "bad variable name in %g"),
        error("%'a", {}, "malformed character constant"),
        error("%'ab'", {}, "malformed character constant"),
        error("%'", {}, "malformed character constant"),
        error("%{2147483648}", {}, "int constant too large"),
        error("%{99999999999999999999}", {}, "int constant too large"),
        error("%{12", {}, "malformed integer constant"),
        error("%{-1}", {}, "malformed integer constant"),
        error("%p1%:", {}, "invalid format specifier"),
        error("%p1%5", {}, "invalid format specifier"),
        error("%p1%5-d", {}, "invalid format specifier"),
        error("%p1%5.2.1d", {}, "invalid format specifier"),
        error("%p1%:5c", {}, "invalid format specifier"),
        error("%p1%#q", {}, "invalid format specifier"), error("%", {}, "invalid format specifier"),
        error("%p1%10000d", {}, "format width overflow"),
        error("%p1%99999999999999999999d", {}, "format width overflow"),
        error("%p1%.10000d", {}, "format precision overflow"),
        error("%z", {}, "unrecognized format option z"),
        error("%E", {}, "unrecognized format option E"),
        error("%\xc3\xa9", {}, "unrecognized format option \xc3\xa9"),
        error("%\xff", {}, "unrecognized format option \xef\xbf\xbd"),
        // The first failure wins, also after output was produced.
        error("ok%p1%d%z%d", {1}, "unrecognized format option z")));

// Formats agree with printf(3) for every flag combination over a few values.
TEST(ExpandCapabilityFormats, AgreeWithPrintf) {
    // Together with the sizes, conversions and values below, these give 13 * 10 * 4 * 9 = 4680
    // comparisons.
    const char* const flag_sets[] = {"",   "-",  "+",  " ",  "#",   "0",    "-+",
                                     "+ ", "-#", "#0", "+0", "- 0", "-+# 0"};
    // Includes a precision of 0, which prints no digits for the value 0, and 3.8, where the
    // precision exceeds the width.
    const char* const sizes[] = {"", "1", "6", "12", ".0", ".1", ".4", "6.0", "7.3", "3.8"};
    const std::int32_t values[] = {0, 1, -1, 42, -42, 255, 1000000, INT_MAX, INT_MIN};
    for (const char* flags : flag_sets) {
        for (const char* size : sizes) {
            for (const char conversion : {'d', 'o', 'x', 'X'}) {
                const std::string format = std::string(flags) + size + conversion;
                for (const std::int32_t value : values) {
                    // Large enough for every case: the widest field is 12, and the longest number,
                    // INT_MIN in octal with its leading 0, also takes 12 characters.
                    char expected[64];
                    const std::string printf_format = "%" + format;
                    if (conversion == 'd') {
                        std::snprintf(expected, sizeof expected, printf_format.c_str(), value);
                    } else {
                        // printf expects an unsigned int for o, x and X, so negative values are
                        // converted first; -1 is then compared as ffffffff.
                        std::snprintf(expected, sizeof expected, printf_format.c_str(),
                                      static_cast<unsigned>(value));
                    }
                    // The colon goes in front of every format, even one without flags, so that +
                    // and - are never taken for arithmetic.
                    const std::string capability = "%p1%:" + format;
                    const std::int32_t params[] = {value};
                    const ExpansionResult result = expand_capability(capability, params);
                    ASSERT_TRUE(result.ok()) << capability << ": " << result.error().message;
                    EXPECT_EQ(result.value(), expected) << capability << " with " << value;
                }
            }
        }
    }
}

// Nothing carries over from one expansion to the next.
TEST(ExpandCapabilityState, VariablesStartAtZeroInEveryExpansion) {
    const std::int32_t params[] = {7};
    // Sets one variable of each kind, a and Z, to 7. Both stores must succeed, or the zeros below
    // would prove nothing.
    ASSERT_TRUE(expand_capability("%p1%Pa%p1%PZ", params).ok());
    // Takes no parameters, so a 7 in the result could only have come from the earlier call.
    const ExpansionResult result = expand_capability("%ga%d%gZ%d");
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value(), "00");
}

}  // namespace
}  // namespace harness
