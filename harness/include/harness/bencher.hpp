#pragma once

// Benchmarks: the timing context a benchmark body drives, and the measurement
// that turns it into a BenchSummary.
//
// A benchmark body receives a Bencher and hands it the code to measure:
//
//     HARNESS_BENCH(sums_numbers) {
//         std::vector<int> data(1024, 1);
//         bencher.set_bytes(data.size() * sizeof(int));
//         bencher.iter([&] { return std::accumulate(data.begin(), data.end(), 0); });
//         return harness::CaseResult::success();
//     }
//
// Measurement: a warm-up of about 20 ms estimates the cost of one iteration,
// then 50 samples follow, each a batch of iterations sized to take about 3 ms.
// Each sample yields nanoseconds per iteration; the summary holds the sum,
// minimum, maximum, mean and median of those samples, and the throughput in
// whole MiB per second (median based) when the body declared bytes.
//
// Bodies: harness/execution/benchmark.cpp

#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>

namespace harness {

// What the measurement of one benchmark produced. All figures except the
// throughput are nanoseconds per iteration over the recorded samples.
struct BenchSummary {
    double sum = 0;
    double min = 0;
    double max = 0;
    double mean = 0;
    double median = 0;
    // Whole MiB per second processed, when the body declared bytes per
    // iteration; 0 when it measured no throughput.
    std::uint64_t mib_per_second = 0;

    double deviation() const { return max - min; }

    friend bool operator==(const BenchSummary&, const BenchSummary&) = default;
};

// Keeps the compiler from removing a computation whose result is unused: the
// value's address escapes into an empty assembly block that may read memory.
template <class T>
inline void black_box(const T& value) {
    asm volatile("" : : "g"(&value) : "memory");
}

// How long the phases of one measurement take (harness/execution/benchmark.hpp).
struct BenchSettings;

// The timing context of one benchmark body.
class Bencher {
  public:
    // Runs the measured code exactly once, without measuring: benchmarks
    // turned into plain cases (runs without --bench) use this.
    static Bencher single_run() { return Bencher{Mode::SingleRun, 0, 0, 0}; }

    // Measures the code handed to iter(), with the default settings or the
    // given ones.
    static Bencher measuring();
    static Bencher measuring(const BenchSettings& settings);

    // Runs `body` repeatedly and records its cost per call (or once, for a
    // single run). The body's result, if any, is kept alive through
    // black_box so that its computation is not optimised away. When a body
    // calls iter() more than once, the last call's figures count.
    template <class Body>
    void iter(Body&& body) {
        using Stored = std::remove_reference_t<Body>;
        run_batches(
            [](void* stored, std::uint64_t iterations) {
                Stored& call = *static_cast<Stored*>(stored);
                for (std::uint64_t i = 0; i < iterations; ++i) {
                    if constexpr (std::is_void_v<std::invoke_result_t<Stored&>>) {
                        call();
                    } else {
                        black_box(call());
                    }
                }
            },
            const_cast<void*>(static_cast<const void*>(&body)));
    }

    // Declares how many bytes one iteration processes, for the throughput.
    void set_bytes(std::uint64_t bytes) { bytes_ = bytes; }
    std::uint64_t bytes() const { return bytes_; }

    bool is_single_run() const { return mode_ == Mode::SingleRun; }

    // The figures of the last measurement; absent after a single run or when
    // the body never called iter().
    const std::optional<BenchSummary>& summary() const { return summary_; }

  private:
    enum class Mode { SingleRun, Measure };

    Bencher(Mode mode, std::int64_t warm_up_ns, std::int64_t sample_time_ns,
            std::size_t sample_count)
        : mode_(mode),
          warm_up_ns_(warm_up_ns),
          sample_time_ns_(sample_time_ns),
          sample_count_(sample_count) {}

    // Runs `iterations` calls of the body stored at `body`.
    using Batch = void (*)(void* body, std::uint64_t iterations);

    // Runs the measurement (or the single run) over batches of the body.
    void run_batches(Batch batch, void* body);

    Mode mode_;
    // The measurement's settings, in nanoseconds.
    std::int64_t warm_up_ns_;
    std::int64_t sample_time_ns_;
    std::size_t sample_count_;
    std::uint64_t bytes_ = 0;
    std::optional<BenchSummary> summary_{};
};

}  // namespace harness
