/*
 * Checks benchmark figures from samples to printed text, and the two modes in which a Bencher can
 * run a body. Statistics and formatting use hand-written numbers, so their results are exact. Real
 * measuring depends on the machine, so there only relations between the figures are checked. A
 * BenchSummary is what links the parts: samples are reduced to one, a measuring Bencher leaves one
 * behind, and the formatter prints one.
 */
#include "harness/execution/benchmark.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace harness {
namespace {

TEST(BenchSummaryStatistics, OddAndEvenSampleCounts) {
    // The samples are out of order on purpose, since the median needs them sorted: 10, 20, 30
    // gives 20. The deviation is max minus min, 30 - 10 = 20, and not a standard deviation. Zero
    // bytes means no throughput.
    const BenchSummary odd = summarise_samples({30, 10, 20}, 0);
    EXPECT_EQ(odd.sum, 60);
    EXPECT_EQ(odd.min, 10);
    EXPECT_EQ(odd.max, 30);
    EXPECT_EQ(odd.mean, 20);
    EXPECT_EQ(odd.median, 20);
    EXPECT_EQ(odd.deviation(), 20);
    EXPECT_EQ(odd.mib_per_second, 0u);

    // With an even count the median is the mean of the two middle samples, (2 + 3) / 2 = 2.5.
    const BenchSummary even = summarise_samples({4, 1, 3, 2}, 0);
    EXPECT_EQ(even.median, 2.5);
    EXPECT_EQ(even.mean, 2.5);

    // No samples give the default summary, even when a byte count is passed.
    EXPECT_EQ(summarise_samples({}, 100), BenchSummary{});
}

TEST(BenchSummaryStatistics, ThroughputInWholeMibPerSecond) {
    // 1 MiB per iteration at 1 ms per iteration: 1000 MiB/s.
    EXPECT_EQ(summarise_samples({1e6}, 1 << 20).mib_per_second, 1000u);
    // 1000 bytes at 1000 ns: 1e9 bytes/s = 953.67 MiB/s, rounded down.
    EXPECT_EQ(summarise_samples({1000}, 1000).mib_per_second, 953u);
    // A median of zero gives no figure rather than a division by zero.
    EXPECT_EQ(summarise_samples({0, 0, 0}, 1000).mib_per_second, 0u);
}

struct FormatCase {
    double median;
    double min;
    double max;
    std::uint64_t mib;
    const char* expected;
};

TEST(FormatBenchSummary, MedianAndSpreadWithSeparatorsAndOptionalThroughput) {
    // Figures are rounded to whole nanoseconds with halves going up: 999.5 prints as 1,000 and its
    // spread of 0.5 as 1. Thousands separators apply to the times but not to the throughput, which
    // is left out when zero.
    const FormatCase cases[] = {
        {1234, 1200, 1256, 0, "1,234 ns/iter (+/- 56)"},
        {1234.4, 1200, 1256, 789, "1,234 ns/iter (+/- 56) = 789 MB/s"},
        {0, 0, 0, 0, "0 ns/iter (+/- 0)"},
        {999.5, 999, 999.5, 0, "1,000 ns/iter (+/- 1)"},
        {1234567, 1000000, 2000000, 0, "1,234,567 ns/iter (+/- 1,000,000)"},
        {12, 11, 13, 123456, "12 ns/iter (+/- 2) = 123456 MB/s"},
    };
    for (const FormatCase& c : cases) {
        BenchSummary summary;
        summary.median = c.median;
        summary.min = c.min;
        summary.max = c.max;
        summary.mib_per_second = c.mib;
        EXPECT_EQ(format_bench_summary(summary), c.expected);
    }
}

TEST(BencherTest, SingleRunCallsTheBodyOnceWithoutMeasuring) {
    Bencher bencher = Bencher::single_run();
    int calls = 0;
    bencher.iter([&] { ++calls; });
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(bencher.is_single_run());
    // No summary tells a caller that nothing was measured, as opposed to a measured time of zero.
    EXPECT_FALSE(bencher.summary().has_value());
}

TEST(BencherTest, RunBenchmarkOnceReturnsTheBodysResult) {
    int calls = 0;
    const BenchmarkBody body = [&](Bencher& b) {
        b.iter([&] { return ++calls; });
        // The body reports failure unless iter called its closure exactly once, so the ok result
        // covers both the count and the passing on of the result.
        return calls == 1 ? CaseResult::success() : CaseResult::failure("ran more than once");
    };
    EXPECT_TRUE(run_benchmark_once(body).ok());
    const BenchmarkBody failing = [](Bencher&) { return CaseResult::failure("broken"); };
    const CaseResult result = run_benchmark_once(failing);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.message(), "broken");
}

TEST(BencherTest, MeasuringFillsTheSummary) {
    // Tiny durations keep the test quick.
    BenchSettings settings;
    settings.warm_up = std::chrono::milliseconds{2};
    settings.sample_time = std::chrono::microseconds{200};
    settings.sample_count = 10;
    Bencher bencher = Bencher::measuring(settings);
    // The byte count is set before iter, which fills the summary that the throughput is read from.
    bencher.set_bytes(64);
    std::uint64_t calls = 0;
    std::vector<std::uint64_t> data(64, 1);
    bencher.iter([&] {
        ++calls;
        std::uint64_t sum = 0;
        for (const std::uint64_t v : data)
            sum += v;
        return sum;
    });
    ASSERT_TRUE(bencher.summary().has_value());
    const BenchSummary& summary = *bencher.summary();
    // More calls than the 10 samples: the body also runs for warm-up or several times per sample.
    EXPECT_GT(calls, 10u);
    EXPECT_LE(summary.min, summary.median);
    EXPECT_LE(summary.median, summary.max);
    EXPECT_LE(summary.min, summary.mean);
    EXPECT_LE(summary.mean, summary.max);
    EXPECT_GE(summary.sum, summary.max);
    EXPECT_GT(summary.median, 0);
    EXPECT_GT(summary.mib_per_second, 0u);
}

}  // namespace
}  // namespace harness
