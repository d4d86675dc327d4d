#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "frontend/command_line_env_guard.hpp"
#include "harness/frontend/command_line.hpp"
#include "harness/platform/processor_count.hpp"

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
        EXPECT_EQ(default_concurrency(), (Result<std::size_t, std::string>{c.expected})) << c.value;
    }
}

TEST(DefaultConcurrency, WithoutTheSettingUsesTheAvailableProcessors) {
    ScopedEnv threads{kThreadsVar, std::nullopt};
    const std::size_t count = default_concurrency().value();
    EXPECT_GE(count, 1u);
    EXPECT_EQ(count, available_processors().value_or(1));
}

TEST(DefaultConcurrency, NonTextSettingCountsAsAbsent) {
    ScopedEnv threads{kThreadsVar, "\xff"};
    EXPECT_EQ(default_concurrency().value(), available_processors().value_or(1));
}

TEST(DefaultConcurrency, InvalidSettingGivesItsMessage) {
    for (const std::string value :
         {"0", "+0", "", "+", "abc", "-1", " 2", "18446744073709551616"}) {
        ScopedEnv threads{kThreadsVar, value};
        const auto count = default_concurrency();
        ASSERT_FALSE(count.ok()) << value;
        EXPECT_EQ(count.error(),
                  "HARNESS_TEST_THREADS is `" + value + "`, should be a positive integer.");
    }
}

TEST(ResolveRunSettings, ThreadCountIsReadForRunsOnly) {
    ScopedEnv threads{kThreadsVar, "zero"};
    RunOptions listing;
    listing.list = true;
    EXPECT_TRUE(resolve_run_settings(listing).ok());

    const auto run = resolve_run_settings(RunOptions{});
    ASSERT_FALSE(run.ok());
    EXPECT_EQ(run.error(),
              (ParseError{"HARNESS_TEST_THREADS is `zero`, should be a positive integer.",
                          SettingSource::Environment}));

    RunOptions given;
    given.test_threads = 7;
    const auto resolved = resolve_run_settings(given);
    ASSERT_TRUE(resolved.ok());
    EXPECT_EQ(resolved.value().thread_count, 7u);
}

TEST(ResolveRunSettings, ShuffleWithoutSeedDrawsTheWallClock) {
    const auto now_ns = [] {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count());
    };
    RunOptions options;
    options.shuffle = true;
    options.test_threads = 1;
    const std::uint64_t before = now_ns();
    const auto resolved = resolve_run_settings(options);
    const std::uint64_t after = now_ns();
    ASSERT_TRUE(resolved.ok());
    const std::optional<std::uint64_t> seed = resolved.value().options.shuffle_seed;
    ASSERT_TRUE(seed.has_value());
    EXPECT_GE(*seed, before);
    EXPECT_LE(*seed, after);

    // A given seed is kept, and no seed is drawn without shuffling.
    options.shuffle_seed = 42;
    EXPECT_EQ(resolve_run_settings(options).value().options.shuffle_seed, 42u);
    RunOptions unshuffled;
    unshuffled.test_threads = 1;
    EXPECT_EQ(resolve_run_settings(unshuffled).value().options.shuffle_seed, std::nullopt);
}

TEST(ResolveRunSettings, ColourFollowsTheChoice) {
    RunOptions options;
    options.test_threads = 1;
    options.color = ColorMode::Always;
    EXPECT_TRUE(resolve_run_settings(options).value().use_colour);
    options.color = ColorMode::Never;
    EXPECT_FALSE(resolve_run_settings(options).value().use_colour);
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
