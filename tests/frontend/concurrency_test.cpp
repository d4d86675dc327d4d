/*
 * Covers what happens between parsed options and a run: the thread count, the shuffle seed, the
 * colour choice and the processor limits that Linux control groups set. The settings tests change
 * the environment through ScopedEnv and call default_concurrency or resolve_run_settings. Most of
 * the processor tests pass the text of system files, or a small map in place of a file system, so
 * their results do not depend on the host. A few ask the real machine, and the last one compares
 * two ways of finding the same directories there.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "frontend/command_line_env_guard.hpp"
#include "harness/frontend/command_line.hpp"
#include "harness/platform/processor_count.hpp"

namespace harness {
namespace {

using testing::ScopedEnv;

TEST(DefaultConcurrency, ThreadCountSettingWins) {
    // The setting is taken as given and not capped by the number of processors, up to the largest
    // 64-bit value. A leading plus is accepted.
    const struct {
        const char* value;
        std::size_t expected;
    } cases[] = {{"3", 3}, {"+3", 3}, {"1", 1}, {"18446744073709551615", SIZE_MAX}};
    for (const auto& c : cases) {
        ScopedEnv threads{kThreadsVar, c.value};
        // The extra parentheses are needed: the macro would otherwise split its arguments at the
        // comma between the template parameters.
        EXPECT_EQ(default_concurrency(), (Result<std::size_t, std::string>{c.expected})) << c.value;
    }
}

TEST(DefaultConcurrency, WithoutTheSettingUsesTheAvailableProcessors) {
    ScopedEnv threads{kThreadsVar, std::nullopt};
    const std::size_t count = default_concurrency().value();
    EXPECT_GE(count, 1u);
    // If the processors cannot be counted, the result falls back to 1, so a run always has at
    // least one thread.
    EXPECT_EQ(count, available_processors().value_or(1));
}

TEST(DefaultConcurrency, NonTextSettingCountsAsAbsent) {
    // FF is not valid UTF-8, so the setting is ignored without an error, unlike readable text that
    // is not a number.
    ScopedEnv threads{kThreadsVar, "\xff"};
    EXPECT_EQ(default_concurrency().value(), available_processors().value_or(1));
}

TEST(DefaultConcurrency, InvalidSettingGivesItsMessage) {
    // An empty value is an error and not the same as an unset variable. Zero is refused with or
    // without a plus, and the last value is 2^64, one too large.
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
    // Stays invalid for the whole test, so each success below proves that the variable was not
    // used: listing needs no threads, and an explicit count of 7 replaces the setting.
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
    // Uses the unit expected of the seed, nanoseconds since the epoch of the system clock, so the
    // two readings around the call can enclose it.
    const auto now_ns = [] {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count());
    };
    RunOptions options;
    options.shuffle = true;
    // An explicit count keeps the thread variable and the host's processors out of this test.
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
    // The options still ask for shuffling here, so this shows that a fresh seed is drawn only when
    // none was given.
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

TEST(ProcessorCount, QuotaDirectoriesFollowTheGroupUpToTheMount) {
    // Mount table lines in the layout of /proc/self/mountinfo. The fourth field is the group shown
    // at the mount, the fifth is the mount point, and the file system type follows the dash. The
    // cpuset line is there to be rejected: its name only begins like cpu.
    const std::string v1_and_v2_mounts =
        "31 22 0:28 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
        "32 31 0:29 / /sys/fs/cgroup/cpu,cpuacct rw,relatime - cgroup cgroup rw,cpu,cpuacct\n"
        "33 31 0:30 / /sys/fs/cgroup/cpuset rw,relatime - cgroup cgroup rw,cpuset\n"
        "41 31 0:38 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
    // Directories are expected from the group itself up to the mount point, since a quota on a
    // parent group also limits its children. When the mount shows a group, that part is cut from
    // the path: /outer/inner/leaf under a mount of /outer/inner becomes /sys/fs/cgroup/leaf. The
    // path is everything after the second colon, so a colon inside it survives.
    const struct {
        const char* what;
        std::string cgroups;
        std::string mountinfo;
        std::vector<std::string> v2;
        std::vector<std::string> v1;
    } cases[] = {
        {"both hierarchies, nested groups",
         "2:cpuset:/\n1:cpu,cpuacct:/jobs/one\n0::/user.slice/session\n",
         v1_and_v2_mounts,
         {"/sys/fs/cgroup/unified/user.slice/session", "/sys/fs/cgroup/unified/user.slice",
          "/sys/fs/cgroup/unified"},
         {"/sys/fs/cgroup/cpu,cpuacct/jobs/one", "/sys/fs/cgroup/cpu,cpuacct/jobs",
          "/sys/fs/cgroup/cpu,cpuacct"}},
        {"the root group",
         "1:cpu,cpuacct:/\n0::/\n",
         v1_and_v2_mounts,
         {"/sys/fs/cgroup/unified"},
         {"/sys/fs/cgroup/cpu,cpuacct"}},
        {"a v2-only system, a trailing slash and a colon in the path",
         "0::/a:b/c/\n",
         "25 1 0:22 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw,nsdelegate\n",
         {"/sys/fs/cgroup/a:b/c", "/sys/fs/cgroup/a:b", "/sys/fs/cgroup"},
         {}},
        {"a mount that shows a group: paths below it are relative to it",
         "0::/outer/inner/leaf\n",
         "25 1 0:22 /outer/inner /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
         {"/sys/fs/cgroup/leaf", "/sys/fs/cgroup"},
         {}},
        {"no group in the mounted hierarchy", "1:cpuset:/\n", v1_and_v2_mounts, {}, {}},
        {"a controller name that only starts like cpu",
         "1:cpuset:/x\n",
         "33 31 0:30 / /sys/fs/cgroup/cpuset rw,relatime - cgroup cgroup rw,cpuset\n",
         {},
         {}},
        {"lines without enough fields are passed over",
         "garbage\n1:cpu\n1:cpu:/g\n",
         "short - cgroup\n32 31 0:29 / /cpu - cgroup cgroup rw,cpu\n",
         {},
         {"/cpu/g", "/cpu"}},
    };
    for (const auto& c : cases) {
        const CgroupQuotaDirectories found = cgroup_quota_directories(c.cgroups, c.mountinfo);
        EXPECT_EQ(found.v2, c.v2) << c.what;
        EXPECT_EQ(found.v1, c.v1) << c.what;
    }
}

TEST(ProcessorCount, CgroupV2QuotaRoundsUp) {
    // The limit is quota divided by period, rounded up: 150000 / 100000 is 1.5 and gives 2, and 1
    // / 100000 gives 1, never 0. "max", a zero period, a missing period and unreadable text all
    // mean that there is no limit.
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
    // Version 1 keeps quota and period in separate files, hence the two arguments, and -1 stands
    // for no quota. The rounding is the same: 250000 / 100000 is 2.5 and gives 3.
    EXPECT_EQ(cfs_quota_limit("-1\n", "100000\n"), std::nullopt);
    EXPECT_EQ(cfs_quota_limit("250000\n", "100000\n"), 3u);
    EXPECT_EQ(cfs_quota_limit("100000\n", "100000\n"), 1u);
    EXPECT_EQ(cfs_quota_limit("10000\n", "100000\n"), 1u);
    EXPECT_EQ(cfs_quota_limit("10000\n", "0\n"), std::nullopt);
}

// A file system of a few directories: each listed path is on the given kind.
CgroupFilesystem in_tree(const std::map<std::string, CgroupFilesystem>& tree,
                         const std::string& path) {
    // A path that is not listed counts as Other, just like a directory on some unrelated file
    // system.
    const auto found = tree.find(path);
    return found == tree.end() ? CgroupFilesystem::Other : found->second;
}

TEST(ProcessorCount, ConventionalMountsServeWhenTheGroupIsThere) {
    using enum CgroupFilesystem;
    const std::map<std::string, CgroupFilesystem> hybrid = {
        {"/sys/fs/cgroup", Other},
        {"/sys/fs/cgroup/unified", V2},
        {"/sys/fs/cgroup/unified/user.slice", V2},
        {"/sys/fs/cgroup/unified/user.slice/session", V2},
        {"/sys/fs/cgroup/cpu,cpuacct", V1},
        {"/sys/fs/cgroup/cpu,cpuacct/jobs", V1},
        {"/sys/fs/cgroup/cpu,cpuacct/jobs/one", V1},
    };
    const std::map<std::string, CgroupFilesystem> v2_only = {
        {"/sys/fs/cgroup", V2},
        {"/sys/fs/cgroup/a:b", V2},
        {"/sys/fs/cgroup/a:b/c", V2},
    };
    const struct {
        const char* what;
        std::string cgroups;
        // The last row binds this to a temporary map. Brace initialization of a plain struct
        // extends that map's life to that of cases; a constructor taking the reference would leave
        // it dangling.
        const std::map<std::string, CgroupFilesystem>& tree;
        // No value means that the usual places do not settle the question and the mount table has
        // to be read. Empty lists are a real answer: the process is in no group that matters. One
        // missing hierarchy is enough to give no value, even if the other was found.
        std::optional<CgroupQuotaDirectories> expected;
    } cases[] = {
        {"both hierarchies, nested groups",
         "2:cpuset:/\n1:cpu,cpuacct:/jobs/one\n0::/user.slice/session\n", hybrid,
         CgroupQuotaDirectories{{"/sys/fs/cgroup/unified/user.slice/session",
                                 "/sys/fs/cgroup/unified/user.slice", "/sys/fs/cgroup/unified"},
                                {"/sys/fs/cgroup/cpu,cpuacct/jobs/one",
                                 "/sys/fs/cgroup/cpu,cpuacct/jobs", "/sys/fs/cgroup/cpu,cpuacct"}}},
        {"the root groups", "1:cpu,cpuacct:/\n0::/\n", hybrid,
         CgroupQuotaDirectories{{"/sys/fs/cgroup/unified"}, {"/sys/fs/cgroup/cpu,cpuacct"}}},
        {"a v2-only system, a trailing slash and a colon in the path", "0::/a:b/c/\n", v2_only,
         CgroupQuotaDirectories{{"/sys/fs/cgroup/a:b/c", "/sys/fs/cgroup/a:b", "/sys/fs/cgroup"},
                                {}}},
        {"no group in any hierarchy that matters", "1:cpuset:/x\n", hybrid,
         CgroupQuotaDirectories{}},
        // A container's mount shows its own group, so the path the process
        // sees is not below the mount point: the mount table must decide.
        {"the group's directory is not under the mount", "0::/docker/abc\n", v2_only, std::nullopt},
        {"one hierarchy found, the other not", "1:cpu:/jobs\n0::/user.slice/session\n", hybrid,
         std::nullopt},
        {"v2 not mounted where expected", "0::/\n",
         std::map<std::string, CgroupFilesystem>{{"/sys/fs/cgroup", Other}}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto found = conventional_quota_directories(
            c.cgroups, [&](const std::string& path) { return in_tree(c.tree, path); });
        // Must stop the test on a mismatch, since the lines below dereference both optionals.
        ASSERT_EQ(found.has_value(), c.expected.has_value()) << c.what;
        if (!found)
            continue;
        EXPECT_EQ(found->v2, c.expected->v2) << c.what;
        EXPECT_EQ(found->v1, c.expected->v1) << c.what;
    }
}

std::string file_text(const char* path) {
    // Reads up to the end of the stream and does not ask for a size, because files under /proc
    // report a size of zero. A file that cannot be opened gives an empty string.
    std::ifstream in{path};
    return {std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
}

// Wherever this machine mounts its hierarchies conventionally, the short way
// must find what the mount table says.
TEST(ProcessorCount, ConventionalMountsAgreeWithTheMountTableHere) {
    // Read once and passed to both methods, so they work from the same groups.
    const std::string cgroups = file_text("/proc/self/cgroup");
    const auto fast = conventional_quota_directories(cgroups, &cgroup_filesystem_of);
    // The skip returns from the test, so fast holds a value from here on.
    if (!fast)
        GTEST_SKIP() << "this machine's hierarchies are not at the conventional places";
    const CgroupQuotaDirectories from_table =
        cgroup_quota_directories(cgroups, file_text("/proc/self/mountinfo"));
    EXPECT_EQ(fast->v2, from_table.v2);
    EXPECT_EQ(fast->v1, from_table.v1);
}

}  // namespace
}  // namespace harness
