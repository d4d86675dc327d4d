#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "frontend/command_line_env_guard.hpp"
#include "harness/frontend/command_line.hpp"
#include "harness/frontend/processor_count.hpp"

namespace harness {
namespace {

using testing::ScopedEnv;

TEST(DefaultConcurrency, ThreadCountSettingWins) {
    const struct {
        const char* value;
        std::size_t expected;
    } cases[] = {{"3", 3}, {"+3", 3}, {"1", 1}, {"18446744073709551615", SIZE_MAX}};
    for (const auto& c : cases) {
        ScopedEnv threads{kThreadsVar, c.value};
        EXPECT_EQ(default_concurrency(), c.expected) << c.value;
    }
}

TEST(DefaultConcurrency, WithoutTheSettingUsesTheAvailableProcessors) {
    ScopedEnv threads{kThreadsVar, std::nullopt};
    const std::size_t count = default_concurrency();
    EXPECT_GE(count, 1u);
    EXPECT_EQ(count, available_processors().value_or(1));
}

TEST(DefaultConcurrency, NonTextSettingCountsAsAbsent) {
    ScopedEnv threads{kThreadsVar, "\xff"};
    EXPECT_EQ(default_concurrency(), available_processors().value_or(1));
}

TEST(DefaultConcurrency, InvalidSettingIsFatal) {
    for (const std::string value :
         {"0", "+0", "", "+", "abc", "-1", " 2", "18446744073709551616"}) {
        ScopedEnv threads{kThreadsVar, value};
        std::string pattern =
            "HARNESS_TEST_THREADS is `" + value + "`, should be a positive integer\\.";
        for (std::size_t at = pattern.find('+'); at != std::string::npos;
             at = pattern.find('+', at + 2)) {
            pattern.insert(at, "\\");
        }
        EXPECT_EXIT((void)default_concurrency(), ::testing::ExitedWithCode(101), pattern) << value;
    }
}

TEST(ProcessorCount, AffinityGivesAtLeastOneProcessor) {
    const std::optional<std::size_t> count = available_processors();
    ASSERT_TRUE(count.has_value());
    EXPECT_GE(*count, 1u);
}

TEST(ProcessorCount, CgroupV2QuotaRoundsUp) {
    const struct {
        const char* contents;
        std::optional<std::size_t> expected;
    } cases[] = {
        {"max 100000\n", std::nullopt}, {"200000 100000\n", 2}, {"150000 100000\n", 2},
        {"100001 100000", 2},           {"50000 100000\n", 1},  {"1 100000\n", 1},
        {"100000 0\n", std::nullopt},   {"", std::nullopt},     {"garbage\n", std::nullopt},
        {"200000\n", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cpu_max_limit(c.contents), c.expected) << c.contents;
}

TEST(ProcessorCount, CgroupV1QuotaRoundsUp) {
    EXPECT_EQ(cfs_quota_limit("-1\n", "100000\n"), std::nullopt);
    EXPECT_EQ(cfs_quota_limit("250000\n", "100000\n"), 3u);
    EXPECT_EQ(cfs_quota_limit("100000\n", "100000\n"), 1u);
    EXPECT_EQ(cfs_quota_limit("10000\n", "100000\n"), 1u);
    EXPECT_EQ(cfs_quota_limit("10000\n", "0\n"), std::nullopt);
}

}  // namespace
}  // namespace harness
