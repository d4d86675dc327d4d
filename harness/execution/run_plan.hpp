#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "harness/core/run_event.hpp"
#include "harness/core/run_options.hpp"
#include "harness/registration.hpp"

namespace harness {

// Cases in registry order, by address: the registry owns them and outlives
// every run, so planning never copies a case.
using CaseList = std::vector<const TestCase*>;

// A selected case with its id in the run and the two marks this run gives
// its descriptor.
struct PlannedCase {
    std::size_t case_id = 0;
    const TestCase* test_case = nullptr;
    // Declared ignored and not run anyway (--include-ignored, --ignored).
    bool ignore = false;
    // Measured as a benchmark; a benchmark planned without --bench runs its
    // body once as a plain case instead.
    bool benchmark = false;

    // The descriptor as this run reports it: the registered one with
    // `ignore` and with `pad_right` set for measured benchmarks.
    TestCaseDescriptor descriptor() const;
};

// The planned work of one run.
struct RunPlan {
    std::vector<PlannedCase> plain_cases;      // run order
    std::vector<PlannedCase> benchmark_cases;  // selection order
    std::size_t filtered_out = 0;
    std::optional<std::uint64_t> shuffle_seed;
};

// Filters, skips and expected-failure exclusion, and --ignored's choice of
// the ignored cases; keeps order.
CaseList select_cases(const RunOptions& options, CaseRegistry cases);

// Whether the run reports a case as ignored: declared so, and neither
// --include-ignored nor --ignored given.
bool reported_ignored(const RunOptions& options, const TestCaseDescriptor& descriptor);

// Reorders the cases by the seed; depends only on the seed and the names.
void shuffle_cases(std::uint64_t seed, std::vector<PlannedCase>& cases);

// The SipHash-1-3 digest of the listed names, their order and their pad-right
// marks, which every draw of shuffle_cases() mixes in.
std::uint64_t name_set_hash(const std::vector<PlannedCase>& cases);

// Selects, partitions and orders the cases of one run, delivering
// CasesFilteredOut and then RunPlanned to the handler. The plain cases are
// shuffled when the options carry a seed (the entry draws one for runs that
// shuffle without a given seed). The plan points into `cases`.
IoResult<RunPlan> plan_run(const RunOptions& options, CaseRegistry cases,
                           const RunEventHandler& handle);

}  // namespace harness
