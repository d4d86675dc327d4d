#pragma once

// The measurement's out-of-line helpers; the timing context itself, Bencher,
// is part of the public face.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "harness/bencher.hpp"
#include "harness/core/outcome.hpp"
#include "harness/registration.hpp"

namespace harness {

// How long the phases of one measurement take, roughly.
struct BenchSettings {
    std::chrono::nanoseconds warm_up = std::chrono::milliseconds{20};
    std::chrono::nanoseconds sample_time = std::chrono::milliseconds{3};
    std::size_t sample_count = 50;
};

// Statistics over nanoseconds-per-iteration samples, with the throughput for
// `bytes` per iteration (0: none). Empty samples give an all-zero summary.
BenchSummary summarise_samples(std::vector<double> samples, std::uint64_t bytes);

// Runs a benchmark body once without measuring, as the body of a plain case.
CaseResult run_benchmark_once(const BenchmarkBody& body);

}  // namespace harness
