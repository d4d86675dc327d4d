#pragma once

// Registering cases from code instead of with the declaration macros: a
// suite builds its TestCase objects, orders them by name and hands them to
// harness_main, or adds them to the declared cases with declare_case.
//
// Bodies: harness/core/declared_cases.cpp, harness/frontend/harness_main.cpp

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>

#include "harness/test_case.hpp"

namespace harness {

// What a case expects of its body's ending.
struct PanicExpectation {
    enum class Kind { No, Yes, YesWithMessage };

    Kind kind = Kind::No;
    // The text the fatal failure's message must contain (YesWithMessage only).
    std::string message;

    static PanicExpectation no() { return {}; }
    static PanicExpectation yes() { return {Kind::Yes, {}}; }
    static PanicExpectation yes_with_message(std::string text) {
        return {Kind::YesWithMessage, std::move(text)};
    }

    friend bool operator==(const PanicExpectation&, const PanicExpectation&) = default;
};

// Which other cases may run while a case runs: any (None), none (Run), or
// any that does not name the same resource (Resource).
struct Exclusivity {
    enum class Kind { None, Run, Resource };

    Kind kind = Kind::None;
    // The resource's name (Resource only).
    std::string resource;

    friend bool operator==(const Exclusivity&, const Exclusivity&) = default;
};

// Everything the harness knows about one registered case besides its body.
struct TestCaseDescriptor {
    std::string name;
    bool ignore = false;
    std::optional<std::string> ignore_message;
    std::string source_path;
    std::size_t start_line = 0;
    std::size_t start_col = 0;
    std::size_t end_line = 0;
    std::size_t end_col = 0;
    PanicExpectation panic_expectation;
    // The case is an example that must fail to build (documentation examples).
    bool expects_build_failure = false;
    // The case is built but not run (documentation examples).
    bool build_only = false;
    CaseKind kind = CaseKind::Unknown;
    // What may run beside the case; only when cases start depends on it.
    Exclusivity exclusivity;
    // The pad-right mark: set by planning on cases that run as benchmarks so
    // that writers which align names pad this one to the name width.
    bool pad_right = false;

    friend bool operator==(const TestCaseDescriptor&, const TestCaseDescriptor&) = default;
};

// A registered case: its descriptor and its body.
struct TestCase {
    TestCaseDescriptor descriptor;
    std::variant<CaseBody, BenchmarkBody> body;

    bool is_benchmark() const { return body.index() == 1; }
};

// The suite's fixed, read-only table of cases, ordered by name (bytes).
using CaseRegistry = std::span<const TestCase* const>;

// The entry a suite calls with its registry. Reads the process arguments and
// environment itself; returns after a successful run, listing or help, and
// otherwise ends the process with status 101.
void harness_main(CaseRegistry registry);

// Adds a case to this executable's declared cases.
void declare_case(TestCase test_case);

// The declared cases, ordered by name (bytes). Valid once static
// initialisation is over.
CaseRegistry declared_cases();

}  // namespace harness
