/*
 * Checks how a run is planned, from the registered cases to the ordered lists that will be
 * executed. RunOptions go through select_cases, which filters the registry, and plan_run, which
 * numbers the cases, splits off benchmarks, shuffles when a seed is given and reports two events
 * through a handler. CaseStore owns the cases and must outlive the lists and plans that point into
 * it, while EventLog records the events and can make one delivery fail. The shuffle is also tested
 * alone, with fixed hash values, because the same seed and names must give the same order again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "harness/execution/benchmark.hpp"
#include "harness/execution/run_plan.hpp"
#include "harness/execution/siphash.hpp"

namespace harness {
namespace {

// The filter tests rely on these spellings: both names contain "ace", only this one contains
// "label", and only the other contains "enum".
constexpr const char* kLabelCase = "attack_height_label_table_matches_ace";
constexpr const char* kEnumCase = "attack_height_matches_ace_enum";

TestCase plain_case(std::string name, bool ignore = false,
                    PanicExpectation expectation = PanicExpectation::no()) {
    TestCase test_case;
    test_case.descriptor.name = std::move(name);
    test_case.descriptor.ignore = ignore;
    // The reason is set only together with the mark, which lets the selection test check that the
    // two still agree afterwards.
    if (ignore)
        test_case.descriptor.ignore_message = "slow";
    test_case.descriptor.panic_expectation = std::move(expectation);
    test_case.descriptor.kind = CaseKind::Integration;
    test_case.body = CaseBody{[] { return CaseResult::success(); }};
    return test_case;
}

// The body calls the probe and then returns a failure with a text of its own, so a body that was
// really run could not be mistaken for a success. Planning only looks at the kind of body, so an
// empty probe is enough here.
TestCase benchmark_case(std::string name, std::function<void(Bencher&)> probe) {
    TestCase test_case;
    test_case.descriptor.name = std::move(name);
    test_case.body = BenchmarkBody{[probe](Bencher& bencher) {
        probe(bencher);
        return CaseResult::failure("benchmark body ran");
    }};
    return test_case;
}

// The two cases of the parity suite, in registry order.
std::vector<TestCase> suite_cases() {
    // This order gives the label case id 0 and the enum case id 1, which the plan tests expect.
    return {plain_case(kLabelCase), plain_case(kEnumCase)};
}

// A registry with ignored and expected-failure cases, ordered by name.
std::vector<TestCase> fixture_cases() {
    // The names carry meaning for the tests: those containing "ignored" are exactly the cases with
    // the ignore mark, and those containing "should_fail" are exactly the ones that expect a
    // failure. A new entry has to keep to this, because the selection test works out the expected
    // mark from the name.
    return {
        plain_case("alpha_enum"),
        plain_case("alpha_label"),
        plain_case("beta_ignored", true),
        plain_case("beta_should_fail", false, PanicExpectation::yes()),
        plain_case("gamma_ignored_should_fail", true, PanicExpectation::yes()),
        plain_case("gamma_should_fail_with", false, PanicExpectation::yes_with_message("boom")),
    };
}

// Reduces a list to its names in list order, so a comparison checks the selection and the order at
// once.
std::vector<std::string> names_of(const CaseList& cases) {
    std::vector<std::string> names;
    for (const TestCase* c : cases)
        names.push_back(c->descriptor.name);
    return names;
}

std::vector<std::string> names_of(const std::vector<PlannedCase>& cases) {
    std::vector<std::string> names;
    for (const PlannedCase& c : cases)
        names.push_back(c.test_case->descriptor.name);
    return names;
}

// Keeps cases at fixed addresses for the length of a test, as the registry
// does for a run, and lists them by address.
class CaseStore {
  public:
    // Each address is taken after the case has moved into the store, so it points at the stored
    // case and not at the parameter, which is gone when the call returns.
    CaseList list(std::vector<TestCase> cases) {
        CaseList listed;
        for (TestCase& c : cases) {
            stored_.push_back(std::move(c));
            listed.push_back(&stored_.back());
        }
        return listed;
    }

    // Builds planned cases directly, without plan_run, for the shuffle tests. The id is the list's
    // size before the insertion, so three names get ids 0, 1 and 2. Adjustments are made to the
    // stored case before it is listed.
    std::vector<PlannedCase> planned(const std::vector<std::string>& names,
                                     const std::function<void(TestCase&)>& adjust = {}) {
        std::vector<PlannedCase> cases;
        for (const std::string& name : names) {
            stored_.push_back(plain_case(name));
            // An empty std::function converts to false; calling it would throw.
            if (adjust)
                adjust(stored_.back());
            cases.push_back({cases.size(), &stored_.back()});
        }
        return cases;
    }

  private:
    // Adding at the end of a deque leaves references to its elements valid. A vector could
    // reallocate and leave the earlier lists with dangling pointers. Cases pile up until the store
    // is destroyed, so one store can serve many rows.
    std::deque<TestCase> stored_;
};

// Records the events that planning delivers; optionally fails on one kind.
struct EventLog {
    std::vector<RunEvent> events;
    // No log reaches the default index, so without a change each delivery succeeds.
    std::size_t fail_at = SIZE_MAX;  // index of the event whose delivery fails

    // The returned handler holds a pointer to this log, so the log must stay in place and alive
    // for as long as the handler is used.
    RunEventHandler handler() {
        return [this](RunEvent event) -> IoResult<> {
            // The event is stored before the failure is decided, so the rejected event is in the
            // log too: with fail_at 0 the log ends with one entry.
            events.push_back(std::move(event));
            if (events.size() - 1 == fail_at) {
                return IoError::custom(IoErrorKind::BrokenPipe, "handler failed");
            }
            return {};
        };
    }
};

TEST(SelectCases, AppliesFiltersSkipsExpectationsAndIgnoredModes) {
    CaseStore store;
    // The baseline comes from the fixture itself, so rows that select everything follow it when it
    // changes.
    const std::vector<std::string> all = names_of(store.list(fixture_cases()));
    const struct {
        const char* label;
        std::function<void(RunOptions&)> configure;
        std::vector<std::string> expected;
    } cases[] = {
        {"no options", [](RunOptions&) {}, all},
        {"substring filter",
         [](RunOptions& o) { o.filters = {"alpha"}; },
         {"alpha_enum", "alpha_label"}},
        {"any filter matches",
         [](RunOptions& o) {
             // Filters are alternatives: "label" finds alpha_label and "with" finds
             // gamma_should_fail_with. The result follows the registry, not the order of the
             // filters.
             o.filters = {"with", "label"};
         },
         {"alpha_label", "gamma_should_fail_with"}},
        {"empty filter matches all", [](RunOptions& o) { o.filters = {""}; }, all},
        {"case-sensitive", [](RunOptions& o) { o.filters = {"ALPHA"}; }, {}},
        {"exact whole name",
         [](RunOptions& o) {
             o.filters = {"alpha_enum"};
             o.filter_exact = true;
         },
         {"alpha_enum"}},
        {"exact prefix matches nothing",
         [](RunOptions& o) {
             o.filters = {"alpha"};
             o.filter_exact = true;
         },
         {}},
        {"exact empty filter matches nothing",
         [](RunOptions& o) {
             o.filters = {""};
             // As a substring the empty filter is found in each name, but as a whole name it
             // equals none of them, so exact matching turns "all" into "nothing".
             o.filter_exact = true;
         },
         {}},
        {"skip substring",
         [](RunOptions& o) { o.skip = {"should_fail"}; },
         {"alpha_enum", "alpha_label", "beta_ignored"}},
        {"filter and skip the same",
         [](RunOptions& o) {
             o.filters = {"alpha"};
             // A skip wins over a filter that matches the same case.
             o.skip = {"alpha"};
         },
         {}},
        {"exact governs skip too",
         [](RunOptions& o) {
             o.skip = {"alpha", "beta_ignored"};
             // No case is called just "alpha", so with exact matching that skip removes nothing,
             // and only beta_ignored goes.
             o.filter_exact = true;
         },
         {"alpha_enum", "alpha_label", "beta_should_fail", "gamma_ignored_should_fail",
          "gamma_should_fail_with"}},
        {"named cases alone",
         [](RunOptions& o) {
             // Listed here in reverse, yet selected in registry order.
             o.case_names = std::vector<std::string>{"beta_ignored", "alpha_enum"};
         },
         {"alpha_enum", "beta_ignored"}},
        {"named cases within the filters, a name of no case ignored",
         [](RunOptions& o) {
             o.filters = {"alpha"};
             // The name list narrows the filters and does not add to them: beta_ignored is named
             // but fails the filter, and an unknown name is no error.
             o.case_names = std::vector<std::string>{"alpha_label", "beta_ignored", "nothing"};
         },
         {"alpha_label"}},
        {"named cases are whole names",
         [](RunOptions& o) {
             // Names in this list are compared whole even without filter_exact, so neither a
             // prefix nor the empty string selects anything.
             o.case_names = std::vector<std::string>{"alpha", ""};
         },
         {}},
        {"exclude expected failures",
         [](RunOptions& o) { o.exclude_panic_expected = true; },
         {"alpha_enum", "alpha_label", "beta_ignored"}},
        {"include ignored", [](RunOptions& o) { o.ignored_mode = IgnoredMode::Yes; }, all},
        {"only ignored",
         [](RunOptions& o) { o.ignored_mode = IgnoredMode::Only; },
         {"beta_ignored", "gamma_ignored_should_fail"}},
        {"only ignored without expected failures",
         [](RunOptions& o) {
             o.ignored_mode = IgnoredMode::Only;
             // The two options combine: two cases are ignored, and the one that also expects a
             // failure drops out.
             o.exclude_panic_expected = true;
         },
         {"beta_ignored"}},
        {"only ignored and a filter",
         [](RunOptions& o) {
             o.ignored_mode = IgnoredMode::Only;
             o.filters = {"gamma"};
         },
         {"gamma_ignored_should_fail"}},
    };
    for (const auto& c : cases) {
        RunOptions options;
        c.configure(options);
        // Each row gets newly built cases, so a change made to a case in one row could not affect
        // the next.
        const CaseList selected = select_cases(options, store.list(fixture_cases()));
        EXPECT_EQ(names_of(selected), c.expected) << c.label;

        for (const TestCase* test_case : selected) {
            const bool registered_ignore =
                test_case->descriptor.name.find("ignored") != std::string::npos;
            // Under Yes and Only a marked case is going to run, so it must not be reported as
            // ignored, although its registered mark stays set.
            const bool expected_ignore =
                options.ignored_mode == IgnoredMode::No && registered_ignore;
            EXPECT_EQ(reported_ignored(options, test_case->descriptor), expected_ignore)
                << c.label << " " << test_case->descriptor.name;
            // The registered case is left as it is, reason included.
            EXPECT_EQ(test_case->descriptor.ignore, registered_ignore) << c.label;
            EXPECT_EQ(test_case->descriptor.ignore_message.has_value(), registered_ignore)
                << c.label;
        }
    }
}

// With default options nothing is dropped, moved or split off, and no seed is made up.
TEST(PlanRun, DefaultsSelectTheSuiteInRegistryOrder) {
    CaseStore store;
    EventLog log;
    const IoResult<RunPlan> plan = plan_run(RunOptions{}, store.list(suite_cases()), log.handler());
    ASSERT_TRUE(plan.ok());
    EXPECT_EQ(names_of(plan.value().plain_cases),
              (std::vector<std::string>{kLabelCase, kEnumCase}));
    EXPECT_EQ(plan.value().plain_cases[0].case_id, 0u);
    EXPECT_EQ(plan.value().plain_cases[1].case_id, 1u);
    EXPECT_TRUE(plan.value().benchmark_cases.empty());
    EXPECT_EQ(plan.value().filtered_out, 0u);
    EXPECT_FALSE(plan.value().shuffle_seed.has_value());

    // The size must be asserted before indexing. The std::get calls below also check the order,
    // since each throws if the event is of another type.
    ASSERT_EQ(log.events.size(), 2u);
    EXPECT_EQ(std::get<CasesFilteredOut>(log.events[0]).count, 0u);
    EXPECT_EQ(std::get<RunPlanned>(log.events[1]).count, 2u);
    EXPECT_FALSE(std::get<RunPlanned>(log.events[1]).shuffle_seed.has_value());
}

TEST(PlanRun, CountsFilteredOutCases) {
    CaseStore store;
    const struct {
        std::function<void(RunOptions&)> configure;
        std::vector<std::string> expected;
    } cases[] = {
        {[](RunOptions& o) { o.filters = {"ace"}; }, {kLabelCase, kEnumCase}},
        {[](RunOptions& o) { o.filters = {"enum"}; }, {kEnumCase}},
        {[](RunOptions& o) {
             // This is the beginning of the enum case's name but not the whole of it, so exact
             // matching selects nothing and both cases count as filtered out.
             o.filters = {"attack_height_matches_ace"};
             o.filter_exact = true;
         },
         {}},
        {[](RunOptions& o) { o.skip = {"label"}; }, {kEnumCase}},
        {[](RunOptions& o) { o.ignored_mode = IgnoredMode::Only; }, {}},
    };
    for (const auto& c : cases) {
        RunOptions options;
        c.configure(options);
        EventLog log;
        const IoResult<RunPlan> plan = plan_run(options, store.list(suite_cases()), log.handler());
        ASSERT_TRUE(plan.ok());
        EXPECT_EQ(names_of(plan.value().plain_cases), c.expected);
        // The suite has two cases and a row expects at most two, so this unsigned subtraction
        // cannot wrap. Cases dropped by the ignored mode count as well: none of the two is marked,
        // so Only gives 2.
        EXPECT_EQ(plan.value().filtered_out, 2 - c.expected.size());
        ASSERT_EQ(log.events.size(), 2u);
        EXPECT_EQ(std::get<CasesFilteredOut>(log.events[0]).count, 2 - c.expected.size());
        EXPECT_EQ(std::get<RunPlanned>(log.events[1]).count, c.expected.size());
    }
}

// The seed alone turns shuffling on, with or without the flag. Seed 0 is a real seed and is
// reported as such; here it happens to leave the order unchanged.
TEST(PlanRun, ShufflesPlainCasesWithTheSeedAndKeepsTheirIds) {
    CaseStore store;
    const struct {
        std::uint64_t seed;
        bool shuffle_flag;
        std::vector<std::string> expected;
    } cases[] = {
        {0, false, {kLabelCase, kEnumCase}},
        {1, false, {kEnumCase, kLabelCase}},
        {1, true, {kEnumCase, kLabelCase}},
    };
    for (const auto& c : cases) {
        RunOptions options;
        options.shuffle_seed = c.seed;
        options.shuffle = c.shuffle_flag;
        EventLog log;
        const IoResult<RunPlan> plan = plan_run(options, store.list(suite_cases()), log.handler());
        ASSERT_TRUE(plan.ok());
        EXPECT_EQ(names_of(plan.value().plain_cases), c.expected) << c.seed;
        for (const PlannedCase& p : plan.value().plain_cases) {
            // Ids are given out before the shuffle, so the label case has id 0 even when it comes
            // second.
            EXPECT_EQ(p.case_id, p.test_case->descriptor.name == kLabelCase ? 0u : 1u);
        }
        // The seed is in both the plan and the event, so a listener can show it and the order can
        // be repeated.
        EXPECT_EQ(plan.value().shuffle_seed, c.seed);
        EXPECT_EQ(std::get<RunPlanned>(log.events.at(1)).shuffle_seed, c.seed);
    }
}

TEST(PlanRun, WithoutASeedNothingIsShuffled) {
    CaseStore store;
    RunOptions options;
    options.shuffle = true;  // the entry draws the seed; planning only uses it
    EventLog log;
    const IoResult<RunPlan> plan = plan_run(options, store.list(suite_cases()), log.handler());
    ASSERT_TRUE(plan.ok());
    EXPECT_EQ(plan.value().shuffle_seed, std::nullopt);
    EXPECT_EQ(names_of(plan.value().plain_cases),
              (std::vector<std::string>{kLabelCase, kEnumCase}));
}

TEST(PlanRun, HandlerErrorStopsPlanning) {
    CaseStore store;
    // Index 0 fails the filtered-out event and index 1 the planned event, which covers both
    // deliveries.
    for (const std::size_t failing : {0u, 1u}) {
        RunOptions options;
        options.shuffle_seed = 1;
        EventLog log;
        log.fail_at = failing;
        const IoResult<RunPlan> plan = plan_run(options, store.list(suite_cases()), log.handler());
        ASSERT_FALSE(plan.ok());
        EXPECT_EQ(plan.error().kind, IoErrorKind::BrokenPipe);
        EXPECT_EQ(plan.error().message, "handler failed");
        // Nothing is delivered after the failed event, so the log holds the events up to and
        // including that one.
        EXPECT_EQ(log.events.size(), failing + 1);
    }
}

TEST(PlanRun, BenchmarksStayBenchmarksOnlyWithBench) {
    CaseStore store;
    std::vector<TestCase> cases{plain_case("a"), benchmark_case("b", [](Bencher&) {}),
                                plain_case("c")};
    cases[2].descriptor.pad_right = true;  // a stale mark on a plain case is cleared
    const CaseList registry = store.list(std::move(cases));

    EventLog log;
    // Without run_benchmarks the benchmark "b" joins the plain cases in its registry place, and
    // neither its planned entry nor its reported descriptor is marked as a benchmark's.
    const IoResult<RunPlan> converted = plan_run(RunOptions{}, registry, log.handler());
    ASSERT_TRUE(converted.ok());
    EXPECT_EQ(names_of(converted.value().plain_cases), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(converted.value().benchmark_cases.empty());
    for (const PlannedCase& p : converted.value().plain_cases) {
        EXPECT_FALSE(p.benchmark) << p.test_case->descriptor.name;
        EXPECT_FALSE(p.descriptor().pad_right) << p.test_case->descriptor.name;
    }

    RunOptions options;
    options.run_benchmarks = true;
    options.shuffle_seed = 1;
    EventLog bench_log;
    const IoResult<RunPlan> kept = plan_run(options, registry, bench_log.handler());
    ASSERT_TRUE(kept.ok());
    const RunPlan& plan = kept.value();
    ASSERT_EQ(plan.benchmark_cases.size(), 1u);
    // Both lists share one numbering: "b" stands between "a" and "c" and keeps id 1, which leaves
    // 0 and 2 for the plain cases.
    EXPECT_EQ(plan.benchmark_cases[0].case_id, 1u);
    EXPECT_TRUE(plan.benchmark_cases[0].test_case->is_benchmark());
    EXPECT_TRUE(plan.benchmark_cases[0].benchmark);
    EXPECT_TRUE(plan.benchmark_cases[0].descriptor().pad_right);
    // A set, because the seed may have swapped "a" and "c" and only the ids matter here.
    std::set<std::size_t> plain_ids;
    for (const PlannedCase& p : plan.plain_cases) {
        plain_ids.insert(p.case_id);
        EXPECT_FALSE(p.descriptor().pad_right);
    }
    EXPECT_EQ(plain_ids, (std::set<std::size_t>{0, 2}));
    EXPECT_EQ(plan.filtered_out, 0u);
    // The announced count covers both lists: two plain cases and one benchmark.
    EXPECT_EQ(std::get<RunPlanned>(bench_log.events.at(1)).count, 3u);
}

// The run's marks go into the descriptor it reports; everything else is
// the registered descriptor, and the registered case is never changed.
TEST(PlanRun, ReportedDescriptorCarriesTheRunsMarks) {
    CaseStore store;
    std::vector<TestCase> cases{plain_case("declared_ignored", true), plain_case("plain")};
    // The path is long enough that common std::string implementations keep it on the heap, so the
    // comparisons below also cover a string that owns memory.
    cases[0].descriptor.source_path = "a/path/long/enough/to/leave/the/small/buffer.cpp";
    // This copy must be taken before the cases move into the store, as it is the reference for
    // what may not change.
    const TestCaseDescriptor registered = cases[0].descriptor;
    const CaseList registry = store.list(std::move(cases));
    for (const IgnoredMode mode : {IgnoredMode::No, IgnoredMode::Yes, IgnoredMode::Only}) {
        RunOptions options;
        options.ignored_mode = mode;
        EventLog log;
        const IoResult<RunPlan> plan = plan_run(options, registry, log.handler());
        ASSERT_TRUE(plan.ok());
        // The marked case comes first in each mode. Only leaves it as the single entry, while No
        // and Yes keep both.
        const PlannedCase& first = plan.value().plain_cases.at(0);
        TestCaseDescriptor expected = registered;
        expected.ignore = mode == IgnoredMode::No;
        EXPECT_EQ(first.ignore, expected.ignore);
        EXPECT_EQ(first.descriptor(), expected);
        EXPECT_EQ(first.test_case->descriptor, registered);
    }
}

// Fixes the hashes and orders for the two suite names. If the hash, its input or the draw changed,
// a known seed would no longer reproduce its order, and this test would show it.
TEST(Shuffle, WorkedExampleOfTheSuite) {
    CaseStore store;
    const std::vector<PlannedCase> cases = store.planned({kLabelCase, kEnumCase});
    const std::uint64_t set_hash = name_set_hash(cases);
    EXPECT_EQ(set_hash, 0x887b6787bc04a03cULL);

    // Feeds the seed and then the hash of the names, each as a little-endian 64-bit word; swapping
    // the two writes would give other values. The draw for seed 0 is even and that order stays,
    // the draw for seed 1 is odd and the two cases trade places, which fits a choice between two
    // entries by remainder.
    const auto first_draw = [&](std::uint64_t seed) {
        SipHasher13 hasher;
        hasher.write_u64_le(seed);
        hasher.write_u64_le(set_hash);
        return hasher.finish();
    };
    EXPECT_EQ(first_draw(0), 0xd0d99392d548611cULL);
    EXPECT_EQ(first_draw(1), 0x8931310bd9e55f63ULL);

    const struct {
        std::uint64_t seed;
        std::vector<std::string> expected;
    } orders[] = {
        {0, {kLabelCase, kEnumCase}}, {3, {kLabelCase, kEnumCase}},  {1, {kEnumCase, kLabelCase}},
        {2, {kEnumCase, kLabelCase}}, {42, {kEnumCase, kLabelCase}},
    };
    for (const auto& o : orders) {
        // Shuffling works in place, so each seed needs a list in the starting order.
        std::vector<PlannedCase> shuffled = store.planned({kLabelCase, kEnumCase});
        shuffle_cases(o.seed, shuffled);
        EXPECT_EQ(names_of(shuffled), o.expected) << o.seed;
    }
}

TEST(Shuffle, NoneOrOneEntryStaysAsItIs) {
    CaseStore store;
    // The seeds include both ends of the 64-bit range, since with fewer than two entries no seed
    // may have an effect.
    for (const std::uint64_t seed :
         {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{42}, UINT64_MAX}) {
        std::vector<PlannedCase> none;
        shuffle_cases(seed, none);
        EXPECT_TRUE(none.empty());
        std::vector<PlannedCase> one = store.planned({kEnumCase});
        shuffle_cases(seed, one);
        EXPECT_EQ(names_of(one), (std::vector<std::string>{kEnumCase}));
    }
}

TEST(Shuffle, IsAPermutationThatDependsOnlyOnSeedAndNames) {
    CaseStore store;
    // Already sorted, so sorting a shuffled order must give back this list; a lost or doubled name
    // would show. A name's position is also the id that planned() gives it.
    const std::vector<std::string> names{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
    // Equal orders collapse into one entry. 200 seeds form 19,900 pairs against 3,628,800 possible
    // orders, so an even shuffle is expected to repeat far less than once.
    std::set<std::vector<std::string>> orders;
    for (std::uint64_t seed = 0; seed < 200; ++seed) {
        std::vector<PlannedCase> cases = store.planned(names);
        shuffle_cases(seed, cases);
        std::vector<std::string> order = names_of(cases);
        // Ids travel with their cases.
        for (const PlannedCase& p : cases)
            EXPECT_EQ(names[p.case_id], p.test_case->descriptor.name);
        std::vector<std::string> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, names);

        // Other ids, bodies and descriptor fields do not change the order.
        std::vector<PlannedCase> other = store.planned(names, [](TestCase& c) {
            c.descriptor.ignore = true;
            c.descriptor.kind = CaseKind::Unit;
        });
        for (PlannedCase& p : other) {
            // These ids no longer index the names, so this list is compared by name only.
            p.case_id += 100;
            p.ignore = true;
        }
        shuffle_cases(seed, other);
        EXPECT_EQ(names_of(other), order) << seed;
        orders.insert(std::move(order));
    }
    // 200 seeds over 10! orders: nearly all distinct.
    EXPECT_GT(orders.size(), 190u);
}

TEST(Shuffle, NameSetHashCoversNamesOrderAndMarks) {
    CaseStore store;
    // The hash depends on the order of the names despite being called a set hash: each list below
    // differs from this one in one way, by a missing, a replaced or a moved name.
    const std::uint64_t base = name_set_hash(store.planned({"a", "b", "c"}));
    EXPECT_NE(name_set_hash(store.planned({"a", "b"})), base);
    EXPECT_NE(name_set_hash(store.planned({"a", "b", "d"})), base);
    EXPECT_NE(name_set_hash(store.planned({"b", "a", "c"})), base);
    // Name boundaries count: "ab" + "c" is not "a" + "bc".
    EXPECT_NE(name_set_hash(store.planned({"ab", "c"})), name_set_hash(store.planned({"a", "bc"})));
    std::vector<PlannedCase> marked = store.planned({"a", "b", "c"});
    // The benchmark mark is part of the hash, unlike the ignore mark, which the permutation test
    // changes without affecting the order.
    marked[1].benchmark = true;
    EXPECT_NE(name_set_hash(marked), base);
    // The same names stored at new addresses give the same hash, so it rests on content and not on
    // pointers.
    EXPECT_EQ(name_set_hash(store.planned({"a", "b", "c"})), base);
}

TEST(Shuffle, AnotherSelectionGivesAnotherOrder) {
    CaseStore store;
    // The same seed orders the shared names differently once the set changes.
    const std::vector<std::string> names{"a", "b", "c", "d", "e", "f"};
    std::size_t differing = 0;
    for (std::uint64_t seed = 0; seed < 20; ++seed) {
        std::vector<PlannedCase> full = store.planned(names);
        shuffle_cases(seed, full);
        std::vector<std::string> full_order = names_of(full);
        // Removing "f" keeps the others in their shuffled order, which makes the two lists
        // comparable name by name.
        std::erase(full_order, "f");

        // Only the missing "f" sets this list apart, so a different order can come from nothing
        // but the changed set.
        std::vector<PlannedCase> fewer = store.planned({"a", "b", "c", "d", "e"});
        shuffle_cases(seed, fewer);
        if (names_of(fewer) != full_order)
            ++differing;
    }
    // Five names have 120 orders, so two unrelated shuffles agree about once in 120. Nearly all 20
    // seeds should differ, and a bound of 10 leaves ample room for chance matches.
    EXPECT_GT(differing, 10u);
}

}  // namespace
}  // namespace harness
