// Planning one run: selection by the command line's rules, the conversion
// of benchmarks, case ids, the seed and the seeded shuffle of plain cases.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "harness/execution/run_plan.hpp"
#include "harness/execution/sharding.hpp"
#include "harness/execution/siphash.hpp"

namespace harness {

namespace {

// Substring search by default, so an empty pattern matches every name; with `exact` it matches an
// empty name alone.
bool matches(std::string_view pattern, std::string_view name, bool exact) {
    return exact ? name == pattern : name.find(pattern) != std::string_view::npos;
}

// False for an empty pattern list, which is why select_cases must test `filters` for emptiness
// first: otherwise a run without filters would drop every case.
bool any_matches(const std::vector<std::string>& patterns, std::string_view name, bool exact) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& pattern) { return matches(pattern, name, exact); });
}

// Keeps the cases for which `keep` holds, in their order.
template <class Predicate>
void keep_if(CaseList& cases, Predicate keep) {
    std::erase_if(cases, [&](const TestCase* test_case) { return !keep(*test_case); });
}

// Each draw hashes the previous one together with the set hash, so the sequence depends on both
// the seed and the planned cases.
std::uint64_t next_draw(std::uint64_t state, std::uint64_t set_hash) {
    SipHasher13 hasher;
    hasher.write_u64_le(state);
    hasher.write_u64_le(set_hash);
    return hasher.finish();
}

}  // namespace

// Works on a copy: the registered descriptor keeps its own `ignore` flag, while the copy carries
// what this run decided.
TestCaseDescriptor PlannedCase::descriptor() const {
    TestCaseDescriptor reported = test_case->descriptor;
    reported.ignore = ignore;
    reported.pad_right = benchmark;
    return reported;
}

bool reported_ignored(const RunOptions& options, const TestCaseDescriptor& descriptor) {
    return descriptor.ignore && options.ignored_mode == IgnoredMode::No;
}

CaseList select_cases(const RunOptions& options, CaseRegistry registry) {
    CaseList cases(registry.begin(), registry.end());
    const bool exact = options.filter_exact;
    if (!options.filters.empty()) {
        keep_if(cases, [&](const TestCase& c) {
            return any_matches(options.filters, c.descriptor.name, exact);
        });
    }
    // These names are compared whole, whatever `filter_exact` says. A list that is present but
    // empty selects nothing, unlike empty `filters`. The set holds views into the strings of
    // `options`, so it must not outlive them.
    if (options.case_names) {
        const std::unordered_set<std::string_view> named(options.case_names->begin(),
                                                         options.case_names->end());
        keep_if(cases, [&](const TestCase& c) { return named.contains(c.descriptor.name); });
    }
    if (!options.skip.empty()) {
        keep_if(cases, [&](const TestCase& c) {
            return !any_matches(options.skip, c.descriptor.name, exact);
        });
    }
    if (options.exclude_panic_expected) {
        keep_if(cases, [](const TestCase& c) {
            return c.descriptor.panic_expectation.kind == PanicExpectation::Kind::No;
        });
    }
    if (options.ignored_mode == IgnoredMode::Only)
        keep_if(cases, [](const TestCase& c) { return c.descriptor.ignore; });
    return cases;
}

// The result depends on the order of the cases as well as on their names. The 0xff byte, which
// well-formed UTF-8 never contains, marks where a name ends.
std::uint64_t name_set_hash(const std::vector<PlannedCase>& cases) {
    SipHasher13 hasher;
    hasher.write_u64_le(cases.size());
    for (const PlannedCase& planned : cases) {
        hasher.write_u64_le(2);
        hasher.write(planned.test_case->descriptor.name);
        hasher.write(std::string_view{"\xff", 1});
        hasher.write_u64_le(planned.benchmark ? 1 : 0);
    }
    return hasher.finish();
}

void shuffle_cases(std::uint64_t seed, std::vector<PlannedCase>& cases) {
    const std::size_t n = cases.size();
    if (n == 0)
        return;
    // Taken once, before the first swap, because swapping would change the hash.
    const std::uint64_t set_hash = name_set_hash(cases);
    std::uint64_t state = seed;
    for (std::size_t i = 0; i < n; ++i) {
        state = next_draw(state, set_hash);
        // Picks from the places not yet settled, i to n - 1. With n = 5 and i = 2, `state % 3` is
        // 0 to 2, so j is 2 to 4. The divisor is never zero, and the last case can only swap with
        // itself.
        const std::size_t j = i + static_cast<std::size_t>(state % (n - i));
        std::swap(cases[i], cases[j]);
    }
}

IoResult<RunPlan> plan_run(const RunOptions& options, CaseRegistry cases,
                           const RunEventHandler& handle) {
    CaseList selected = select_cases(options, cases);
    // Split before any shuffle, so that the shards of one selection do not
    // depend on a seed; the other shards' cases count as filtered out.
    if (options.shard)
        selected = select_shard(*options.shard, std::move(selected));

    RunPlan plan;
    const auto measured = [&](const TestCase* c) {
        return options.run_benchmarks && c->is_benchmark();
    };
    const auto benchmarks =
        static_cast<std::size_t>(std::count_if(selected.begin(), selected.end(), measured));
    plan.plain_cases.reserve(selected.size() - benchmarks);
    plan.benchmark_cases.reserve(benchmarks);
    // Ids count through both lists in selection order, before the shuffle, so a seed changes the
    // order of the cases but not their ids. Plain, benchmark, plain gives the plain list 0 and 2
    // and the benchmark list 1.
    std::size_t next_id = 0;
    for (const TestCase* test_case : selected) {
        const bool benchmark = measured(test_case);
        auto& list = benchmark ? plan.benchmark_cases : plan.plain_cases;
        list.push_back(PlannedCase{next_id++, test_case,
                                   reported_ignored(options, test_case->descriptor), benchmark});
    }
    const std::size_t planned = plan.plain_cases.size() + plan.benchmark_cases.size();
    // Measured against the whole registry: with 10 registered cases, 6 selected and 3 of those in
    // this shard, 7 are filtered out.
    plan.filtered_out = cases.size() - planned;
    HARNESS_TRY(handle(CasesFilteredOut{plan.filtered_out}));

    plan.shuffle_seed = options.shuffle_seed;
    HARNESS_TRY(handle(RunPlanned{planned, plan.shuffle_seed}));

    // Benchmarks stay in selection order even with a seed.
    if (plan.shuffle_seed)
        shuffle_cases(*plan.shuffle_seed, plan.plain_cases);
    return plan;
}

}  // namespace harness
