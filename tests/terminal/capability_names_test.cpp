/*
 * Pins the tables that turn positions in a compiled terminal description into capability names. A
 * few hand-picked positions catch a shifted table on any machine, the uniqueness test catches a
 * repeated entry, and the full comparison runs only where the system library is available.
 */
#include "harness/terminal/capability_names.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "terminal/terminfo_oracle.hpp"

namespace harness {
namespace {

TEST(CapabilityNames, TheLookedUpCapabilitiesSitAtTheirStandardPositions) {
    EXPECT_EQ(kNumericCapabilityNames[13], "colors");
    EXPECT_EQ(kStringCapabilityNames[39], "sgr0");
    EXPECT_EQ(kStringCapabilityNames[131], "sgr");
    EXPECT_EQ(kStringCapabilityNames[297], "op");
    EXPECT_EQ(kStringCapabilityNames[359], "setaf");
    EXPECT_EQ(kStringCapabilityNames[360], "setab");
}

TEST(CapabilityNames, NamesAreUniqueWithinEachList) {
    // A set drops repeats, so equal sizes mean that no name occurs twice.
    const auto unique = [](const auto& names) {
        return std::set<std::string_view>(names.begin(), names.end()).size() == names.size();
    };
    EXPECT_TRUE(unique(kBooleanCapabilityNames));
    EXPECT_TRUE(unique(kNumericCapabilityNames));
    EXPECT_TRUE(unique(kStringCapabilityNames));
}

// The whole lists agree, position for position, with the system library.
TEST(CapabilityNames, AgreeWithTheSystemTerminfoLibrary) {
    if (!terminfo_oracle::available())
        GTEST_SKIP() << "no system terminfo library";
    const auto expect_same = [](const auto& ours, const std::vector<std::string>& theirs) {
        // Leaves the lambda before the loop could index past a shorter library list. A longer one
        // is accepted, and its extra names are not compared.
        ASSERT_GE(theirs.size(), ours.size());
        for (std::size_t i = 0; i < ours.size(); ++i)
            EXPECT_EQ(ours[i], theirs[i]) << "entry " << i;
    };
    expect_same(kBooleanCapabilityNames, terminfo_oracle::boolean_names());
    expect_same(kNumericCapabilityNames, terminfo_oracle::numeric_names());
    expect_same(kStringCapabilityNames, terminfo_oracle::string_names());
}

}  // namespace
}  // namespace harness
