/*
 * Tests how a run is split across shards, in three layers: turning two text settings into a shard,
 * taking that shard's share of a case list, and building a run plan from filters, skips, shard and
 * seed. Results are compared by case name, using made-up cases whose names sort in list order. The
 * lists hold pointers into a NamedCases object, which must live until the names have been copied
 * out.
 */
#include "harness/execution/sharding.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/execution/run_plan.hpp"

namespace harness {
namespace {

// `count` cases named case_100, case_101, ..., kept where they are for the
// object's lifetime, as the registry keeps its cases for a run.
class NamedCases {
  public:
    // cases_ gets its full size up front and never grows, so the addresses stored in list_ stay
    // valid. Numbering from 100 keeps the names three digits long for up to 900 cases, which makes
    // alphabetical order equal list order.
    explicit NamedCases(std::size_t count) : cases_(count) {
        for (std::size_t i = 0; i < count; ++i) {
            cases_[i].descriptor.name = "case_" + std::to_string(100 + i);
            cases_[i].body = CaseBody{[] { return CaseResult::success(); }};
            list_.push_back(&cases_[i]);
        }
    }
    // A copied list_ would still point into the source object's cases_.
    NamedCases(const NamedCases&) = delete;
    NamedCases& operator=(const NamedCases&) = delete;

    const std::vector<const TestCase*>& list() const { return list_; }

  private:
    std::vector<TestCase> cases_;
    std::vector<const TestCase*> list_;
};

// Copies the names, so the result stays usable after a temporary NamedCases is gone.
std::vector<std::string> names_of(const std::vector<const TestCase*>& cases) {
    std::vector<std::string> names;
    for (const TestCase* test_case : cases)
        names.push_back(test_case->descriptor.name);
    return names;
}

std::vector<std::string> planned_names(const RunPlan& plan) {
    std::vector<std::string> names;
    for (const PlannedCase& planned : plan.plain_cases)
        names.push_back(planned.test_case->descriptor.name);
    return names;
}

using Setting = std::optional<std::string_view>;

TEST(ShardSettings, NeitherSettingMeansNoSharding) {
    const auto answer = parse_shard_settings(std::nullopt, std::nullopt);
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(answer.value(), std::nullopt);
}

TEST(ShardSettings, ValidPairsGiveTheShard) {
    struct Row {
        Setting total;
        Setting index;
        ShardSpec expected;
    };
    // ShardSpec lists the index first, the reverse of the row's settings: total 3 and index 2
    // become {2, 3}. A leading plus is accepted, and the last row is the largest pair that fits 64
    // bits.
    const Row rows[] = {
        {"1", "0", {0, 1}},
        {"3", "0", {0, 3}},
        {"3", "2", {2, 3}},
        {"+4", "+1", {1, 4}},
        {"18446744073709551615",
         "18446744073709551614",
         {18446744073709551614ULL, 18446744073709551615ULL}},
    };
    for (const Row& row : rows) {
        const auto answer = parse_shard_settings(row.total, row.index);
        ASSERT_TRUE(answer.ok()) << *row.total;
        EXPECT_EQ(answer.value(), row.expected) << *row.total;
    }
}

TEST(ShardSettings, InvalidPairsGiveMessages) {
    struct Row {
        Setting total;
        Setting index;
        std::string message;
    };
    // 99999999999999999999 has only digits but exceeds the 64-bit maximum, so it gets the overflow
    // text. An index equal to the total is already out of range, since indexes start at 0.
    const Row rows[] = {
        {"3", std::nullopt,
         "TEST_TOTAL_SHARDS is set but TEST_SHARD_INDEX is not; sharding needs both"},
        {std::nullopt, "0",
         "TEST_SHARD_INDEX is set but TEST_TOTAL_SHARDS is not; sharding needs both"},
        {"three", "0",
         "TEST_TOTAL_SHARDS is `three`, should be a number (error: invalid digit found in string)"},
        {"", "0",
         "TEST_TOTAL_SHARDS is ``, should be a number (error: cannot parse integer from empty "
         "string)"},
        {"3", "-1",
         "TEST_SHARD_INDEX is `-1`, should be a number (error: invalid digit found in string)"},
        {"3", "99999999999999999999",
         "TEST_SHARD_INDEX is `99999999999999999999`, should be a number (error: number too large "
         "to fit in target type)"},
        {"0", "0", "TEST_TOTAL_SHARDS is `0`, should be at least 1"},
        {"3", "3", "TEST_SHARD_INDEX is `3`, should be below TEST_TOTAL_SHARDS (3)"},
        {"2", "7", "TEST_SHARD_INDEX is `7`, should be below TEST_TOTAL_SHARDS (2)"},
        // The total is examined first.
        {"x", "y",
         "TEST_TOTAL_SHARDS is `x`, should be a number (error: invalid digit found in string)"},
    };
    for (const Row& row : rows) {
        const auto answer = parse_shard_settings(row.total, row.index);
        ASSERT_FALSE(answer.ok()) << row.message;
        EXPECT_EQ(answer.error().message, row.message);
    }
}

TEST(SelectShard, ShardsTogetherHoldEveryCaseOnceInOrder) {
    for (std::size_t count : {0U, 1U, 2U, 5U, 7U, 12U}) {
        for (std::size_t total : {1U, 2U, 3U, 4U, 13U}) {
            std::map<std::string, int> seen;
            for (std::size_t index = 0; index < total; ++index) {
                // The temporary NamedCases lives until the end of this full expression, long
                // enough for names_of to copy from the selected pointers.
                const std::vector<std::string> share =
                    names_of(select_shard(ShardSpec{index, total}, NamedCases(count).list()));
                EXPECT_TRUE(std::is_sorted(share.begin(), share.end()));
                // Shares differ in size by at most one case.
                EXPECT_LE(share.size(), (count + total - 1) / total);
                // For 7 cases and 3 shards the upper bound is (7 + 2) / 3 = 3 and the lower is 7 /
                // 3 = 2; the shares hold 3, 2 and 2.
                EXPECT_GE(share.size(), count / total);
                for (const std::string& name : share)
                    ++seen[name];
            }
            // The size check catches a lost case, the loop below a case held by two shards.
            EXPECT_EQ(seen.size(), count) << count << " cases, " << total << " shards";
            for (const auto& [name, times] : seen)
                EXPECT_EQ(times, 1) << name;
        }
    }
}

TEST(SelectShard, TakesEveryTotalthCaseFromTheIndex) {
    EXPECT_EQ(names_of(select_shard(ShardSpec{1, 3}, NamedCases(7).list())),
              (std::vector<std::string>{"case_101", "case_104"}));
    EXPECT_EQ(names_of(select_shard(ShardSpec{0, 3}, NamedCases(7).list())),
              (std::vector<std::string>{"case_100", "case_103", "case_106"}));
}

// A total near the largest count must not wrap the position around to the
// front of the list: each shard still holds at most one case.
TEST(SelectShard, HugeTotalsGiveAtMostOneCase) {
    const NamedCases cases(3);
    // Unsigned addition would wrap here: 2 + SIZE_MAX gives 1, and 2 + (SIZE_MAX - 1) gives 0,
    // both valid positions in this three-case list.
    for (const std::size_t index : {std::size_t{0}, std::size_t{1}, std::size_t{2}}) {
        EXPECT_EQ(names_of(select_shard(ShardSpec{index, SIZE_MAX}, cases.list())),
                  std::vector<std::string>{"case_10" + std::to_string(index)});
        EXPECT_EQ(names_of(select_shard(ShardSpec{index, SIZE_MAX - 1}, cases.list())),
                  std::vector<std::string>{"case_10" + std::to_string(index)});
    }
    EXPECT_TRUE(select_shard(ShardSpec{SIZE_MAX - 1, SIZE_MAX}, cases.list()).empty());
}

TEST(PlanRun, ShardIsTakenFromTheSelectionBeforeTheShuffle) {
    RunOptions options;
    // The filter matches all seven names and the skip removes case_100, so six cases remain to be
    // shared out.
    options.filters = {"case_1"};
    options.skip = {"case_100"};
    options.shard = ShardSpec{0, 2};
    std::vector<std::size_t> filtered_out;
    const RunEventHandler handler = [&](RunEvent event) -> IoResult<> {
        if (const auto* e = std::get_if<CasesFilteredOut>(&event))
            filtered_out.push_back(e->count);
        return {};
    };
    // Selected: case_101 .. case_106; shard 0 of 2 holds 101, 103, 105.
    const NamedCases seven(7);
    const auto plain = plan_run(options, seven.list(), handler);
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(planned_names(plain.value()),
              (std::vector<std::string>{"case_101", "case_103", "case_105"}));
    // Seven cases less three planned: the one skipped and the three of the other shard are
    // reported in a single count.
    ASSERT_EQ(filtered_out, std::vector<std::size_t>{4});

    for (std::uint64_t seed : {0U, 1U, 2U, 42U}) {
        options.shuffle_seed = seed;
        const auto shuffled = plan_run(options, seven.list(), handler);
        ASSERT_TRUE(shuffled.ok());
        std::vector<std::string> names = planned_names(shuffled.value());
        // The order depends on the seed, so sorting compares membership only. Shuffling before
        // sharding would let the seed change which cases the shard holds.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"case_101", "case_103", "case_105"})) << seed;
    }
}

}  // namespace
}  // namespace harness
