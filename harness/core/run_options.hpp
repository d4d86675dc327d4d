#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "harness/platform/stack_size.hpp"
#include "harness/registration.hpp"

namespace harness {

enum class IgnoredMode { No, Yes, Only };
enum class ReportFormat { Pretty, Terse, Json, Junit };
enum class ColorMode { Auto, Always, Never };

// Whether a report is coloured in `mode`, where `auto_colours` says whether
// its output should be coloured when left to the harness (a terminal that
// nothing else writes to).
constexpr bool colour_wanted(ColorMode mode, bool auto_colours) {
    switch (mode) {
        case ColorMode::Always:
            return true;
        case ColorMode::Never:
            return false;
        case ColorMode::Auto:
            break;
    }
    return auto_colours;
}

// A warn and a critical execution time; warn <= critical.
struct TimeLimit {
    std::chrono::milliseconds warn{0};
    std::chrono::milliseconds critical{0};

    friend bool operator==(const TimeLimit&, const TimeLimit&) = default;
};

// Present in RunOptions when execution times are measured and reported.
struct TimingOptions {
    bool ensure_time = false;
    TimeLimit unit_limit{std::chrono::milliseconds{50}, std::chrono::milliseconds{100}};
    TimeLimit integration_limit{std::chrono::milliseconds{500}, std::chrono::milliseconds{1000}};
    TimeLimit doc_limit{std::chrono::milliseconds{500}, std::chrono::milliseconds{1000}};

    friend bool operator==(const TimingOptions&, const TimingOptions&) = default;
};

// Limits of cases of kind Unknown: fixed, not settable.
inline constexpr TimeLimit kUnknownKindLimit{std::chrono::seconds{60}, std::chrono::seconds{120}};

// The time limit that applies to a case of the given kind.
inline TimeLimit time_limit_for(const TimingOptions& timing, CaseKind kind) {
    switch (kind) {
        case CaseKind::Unit:
            return timing.unit_limit;
        case CaseKind::Integration:
            return timing.integration_limit;
        case CaseKind::Doc:
            return timing.doc_limit;
        case CaseKind::Unknown:
            break;
    }
    return kUnknownKindLimit;
}

// One shard of a run spread over several processes: this process runs the
// selected cases whose position in the selection leaves `index` when divided
// by `total`. Always index < total.
struct ShardSpec {
    std::size_t index = 0;
    std::size_t total = 1;

    friend bool operator==(const ShardSpec&, const ShardSpec&) = default;
};

// The settings of one run.
struct RunOptions {
    bool list = false;
    std::vector<std::string> filters;
    bool filter_exact = false;
    bool force_in_process = false;
    bool exclude_panic_expected = false;
    IgnoredMode ignored_mode = IgnoredMode::No;
    bool run_tests = true;
    bool run_benchmarks = false;
    std::optional<std::string> log_file;
    bool no_capture = false;
    ColorMode color = ColorMode::Auto;
    ReportFormat format = ReportFormat::Pretty;
    bool shuffle = false;
    std::optional<std::uint64_t> shuffle_seed;
    std::optional<std::size_t> test_threads;
    std::vector<std::string> skip;
    std::optional<TimingOptions> timing;
    bool show_output = false;
    bool fail_fast = false;
    // Set by a test runner that spreads the cases over processes (runs only).
    std::optional<ShardSpec> shard;
    // A file the run creates to tell the test runner it honours `shard`.
    std::optional<std::string> shard_status_file;
    // A file that receives a JUnit report of the run besides standard output.
    std::optional<std::string> junit_output_file;
    // Set by a supervising runner that gives the run the names of its cases:
    // of the cases the other options select, exactly those named (runs only).
    std::optional<std::vector<std::string>> case_names;

    friend bool operator==(const RunOptions&, const RunOptions&) = default;
};

// A run's options together with what the environment and the process decide
// for it, resolved once by the entry before the run starts; every layer below
// takes these as data.
struct RunSettings {
    RunOptions options;
    // The effective thread count T: --test-threads, the thread-count setting
    // or the processors available; at least 1. At most T cases run at once,
    // and they run concurrently exactly when runs_concurrently(T).
    std::size_t thread_count = 1;
    // The stack size of every worker thread, in bytes.
    std::size_t worker_stack_size = kDefaultWorkerStackSize;
    // Whether the report colours its outcome words.
    bool use_colour = false;

    friend bool operator==(const RunSettings&, const RunSettings&) = default;
};

// Whether a run with effective thread count T starts a case before the one
// before it finished: the scheduler then waits on several cases at once, and
// console reports keep the lines of concurrent cases apart. T = 1 (or 0)
// runs one case at a time.
inline bool runs_concurrently(std::size_t thread_count) {
    return thread_count > 1;
}

}  // namespace harness
