#include "harness/execution/benchmark.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

#include "harness/platform/clock.hpp"

namespace harness {

namespace {

using std::chrono::nanoseconds;

// The largest batch the warm-up tries; reached only by bodies that the
// compiler reduced to nothing.
constexpr std::uint64_t kMaxBatch = std::uint64_t{1} << 32;

// The measurement's time budget for the samples: slow bodies get fewer samples
// so that one benchmark stays within a fraction of a second.
constexpr nanoseconds kSampleBudget = std::chrono::milliseconds{150};

nanoseconds time_batch(void (*batch)(void*, std::uint64_t), void* body, std::uint64_t iterations) {
    const MonotonicTime start = monotonic_now();
    batch(body, iterations);
    return monotonic_now() - start;
}

double per_iteration(nanoseconds elapsed, std::uint64_t iterations) {
    return static_cast<double>(elapsed.count()) / static_cast<double>(iterations);
}

}  // namespace

Bencher Bencher::measuring() {
    return measuring(BenchSettings{});
}

Bencher Bencher::measuring(const BenchSettings& settings) {
    return Bencher{Mode::Measure, settings.warm_up.count(), settings.sample_time.count(),
                   settings.sample_count};
}

void Bencher::run_batches(Batch batch, void* body) {
    if (mode_ == Mode::SingleRun) {
        batch(body, 1);
        return;
    }
    const nanoseconds warm_up{warm_up_ns_};
    const nanoseconds sample_time{sample_time_ns_};

    // Warm-up: double the batch until one takes half a sample, and keep
    // running until the warm-up time is spent; the last batch gives the
    // estimate of one iteration's cost.
    std::uint64_t iterations = 1;
    double estimate = 0;
    const MonotonicTime warm_up_start = monotonic_now();
    for (;;) {
        const nanoseconds elapsed = time_batch(batch, body, iterations);
        estimate = per_iteration(elapsed, iterations);
        if (monotonic_now() - warm_up_start >= warm_up)
            break;
        if (elapsed < sample_time / 2 && iterations < kMaxBatch)
            iterations *= 2;
    }

    // Samples: batches sized to the sample time; fewer samples when even one
    // iteration is slow.
    const double sample_ns = static_cast<double>(sample_time.count());
    const std::uint64_t batch_size =
        estimate <= 0 ? kMaxBatch
                      : std::clamp<std::uint64_t>(static_cast<std::uint64_t>(sample_ns / estimate),
                                                  1, kMaxBatch);
    const double one_sample = std::max(estimate * static_cast<double>(batch_size), 1.0);
    const auto affordable =
        static_cast<std::size_t>(static_cast<double>(kSampleBudget.count()) / one_sample);
    const std::size_t sample_count =
        std::clamp<std::size_t>(affordable, 1, std::max<std::size_t>(sample_count_, 1));

    std::vector<double> samples;
    samples.reserve(sample_count);
    for (std::size_t i = 0; i < sample_count; ++i) {
        samples.push_back(per_iteration(time_batch(batch, body, batch_size), batch_size));
    }
    summary_ = summarise_samples(std::move(samples), bytes_);
}

BenchSummary summarise_samples(std::vector<double> samples, std::uint64_t bytes) {
    BenchSummary summary;
    if (samples.empty())
        return summary;
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    summary.sum = std::accumulate(samples.begin(), samples.end(), 0.0);
    summary.min = samples.front();
    summary.max = samples.back();
    summary.mean = summary.sum / static_cast<double>(n);
    summary.median = n % 2 == 1 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
    if (bytes != 0 && summary.median > 0) {
        const double per_second = static_cast<double>(bytes) * 1e9 / summary.median;
        const double mib = std::floor(per_second / (1024.0 * 1024.0));
        summary.mib_per_second = mib >= 1.8e19 ? UINT64_MAX : static_cast<std::uint64_t>(mib);
    }
    return summary;
}

CaseResult run_benchmark_once(const BenchmarkBody& body) {
    Bencher bencher = Bencher::single_run();
    return body(bencher);
}

}  // namespace harness
