#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "harness/core/run_event.hpp"
#include "harness/core/run_options.hpp"
#include "harness/registration.hpp"

namespace harness {

// A selected case with its id in the run.
struct PlannedCase {
    std::size_t case_id = 0;
    TestCase test_case;
};

// The planned work of one run.
struct RunPlan {
    std::vector<PlannedCase> plain_cases;      // run order
    std::vector<PlannedCase> benchmark_cases;  // selection order
    std::size_t filtered_out = 0;
    std::optional<std::uint64_t> shuffle_seed;
};

// Filters, skips, expected-failure exclusion and the ignored mode; keeps order.
std::vector<TestCase> select_cases(const RunOptions& options, std::vector<TestCase> cases);

// Turns every benchmark case into a plain case that runs its body once.
std::vector<TestCase> convert_benchmarks(std::vector<TestCase> cases);

// Reorders the cases by the seed; depends only on the seed and the names.
void shuffle_cases(std::uint64_t seed, std::vector<PlannedCase>& cases);

// The SipHash-1-3 digest of the listed names, their order and their pad-right
// marks, which every draw of shuffle_cases() mixes in.
std::uint64_t name_set_hash(const std::vector<PlannedCase>& cases);

// Selects, partitions and orders the cases of one run, delivering
// CasesFilteredOut and then RunPlanned to the handler. The plain cases are
// shuffled when the options carry a seed (the entry draws one for runs that
// shuffle without a given seed).
IoResult<RunPlan> plan_run(const RunOptions& options, std::vector<TestCase> cases,
                           const RunEventHandler& handle);

}  // namespace harness
