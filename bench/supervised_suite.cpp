// A suite for the supervising runner's benchmark (bench/supervised_run.sh):
// BENCH_CASES cases (default 2000) that each take BENCH_CASE_MS
// milliseconds (default 0); the case numbered BENCH_CRASH_AT crashes and the
// one numbered BENCH_HANG_AT sleeps forever.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "harness/harness.hpp"
#include "harness/registration.hpp"

using harness::CaseResult;

namespace {

// The fallback applies only when the variable is unset; text without a leading number reads as 0,
// so an empty BENCH_CRASH_AT selects case 0.
long setting(const char* name, long fallback) {
    const char* value = std::getenv(name);
    return value == nullptr ? fallback : std::strtol(value, nullptr, 10);
}

// These three must stay above kDeclared, whose initialiser reads two of them, because
// initialisation follows the order of definition. The default of -1 matches no case, as numbering
// starts at 0.
const long kCaseMs = setting("BENCH_CASE_MS", 0);
const long kCrashAt = setting("BENCH_CRASH_AT", -1);
const long kHangAt = setting("BENCH_HANG_AT", -1);

template <long Kind>
CaseResult body() {
    if constexpr (Kind == 1)
        std::raise(SIGSEGV);
    if constexpr (Kind == 2) {
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds{1});
    }
    if (kCaseMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds{kCaseMs});
    return CaseResult::success();
}

// Declares the cases during static initialisation, before main runs.
const bool kDeclared = [] {
    const long cases = setting("BENCH_CASES", 2000);
    for (long i = 0; i < cases; ++i) {
        char name[32];
        // Zero padding makes name order equal number order: case_000009 sorts before case_000010.
        std::snprintf(name, sizeof name, "case_%06ld", i);
        harness::TestCaseDescriptor desc;
        desc.name = name;
        desc.source_path = "bench/supervised_suite.cpp";
        desc.kind = harness::CaseKind::Unit;
        // The crash is tested first, so it wins when both settings name the same case.
        harness::CaseBody run{i == kCrashAt  ? &body<1>
                              : i == kHangAt ? &body<2>
                                             : &body<0>};
        harness::declare_case(harness::TestCase{std::move(desc), std::move(run)});
    }
    return true;
}();

}  // namespace

HARNESS_MAIN()
