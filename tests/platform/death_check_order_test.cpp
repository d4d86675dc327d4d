#include "harness/platform/death_check_order.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace harness {
namespace {

// The order survives its trip through the environment whatever the case is
// called: a case name may hold newlines, colons and anything else.
TEST(DeathCheckOrder, EveryOrderReadsBackAsItWasWritten) {
    const std::vector<DeathCheckOrder> orders = {
        {"plain", 0, "src/a.cpp:12", 0},
        {"suite::table::row 1", 3, "src/b.cpp:1", 18446744073709551615u},
        {"a name\nover two lines:\n", 1, "tests/c d.cpp:99", 42},
        {"", 0, "x:1", 7},
    };
    for (const DeathCheckOrder& order : orders) {
        const auto read = parse_death_check_order(death_check_order_text(order));
        ASSERT_TRUE(read.has_value()) << order.case_name;
        EXPECT_EQ(*read, order) << order.case_name;
    }
}

TEST(DeathCheckOrder, TextThatIsNoOrderIsRefused) {
    for (const char* text : {"", "1", "1\n2", "1\n2\nsite", "x\n2\nsite\nname", "1\n-2\nsite\nname",
                             "1\n2\n", "99999999999999999999\n2\nsite\nname"}) {
        EXPECT_FALSE(parse_death_check_order(text).has_value()) << text;
    }
}

}  // namespace
}  // namespace harness
