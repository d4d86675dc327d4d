#pragma once

// What the declaration macros build on: suite paths and the adaptors that
// turn a declared body (returning void or harness::CaseResult) into the
// harness's case and benchmark bodies. Suites use the macros, not these.
//
// Bodies: harness/core/declared_cases.cpp, harness/core/fixture_case.cpp

#include <cstddef>
#include <string_view>
#include <type_traits>

#include "harness/test_case.hpp"
#include "harness/text.hpp"

namespace harness::detail {

// The suites a declaration stands in, innermost first; the root has no name.
struct SuitePath {
    const SuitePath* parent = nullptr;
    const char* name = nullptr;
};

// Whether a name's spelling is a wide string literal (L"", u"", U"", and
// their raw forms); an identifier or an ordinary or u8 literal is not.
constexpr bool is_wide_literal(const char* spelling) {
    const char first = spelling[0];
    if (first != 'L' && first != 'U' && first != 'u')
        return false;
    const char* rest = spelling + 1;
    if (first == 'u' && *rest == '8')
        return false;
    if (*rest == 'R')
        ++rest;
    return *rest == '"';
}

template <class>
inline constexpr bool returns_something_else_v = false;

template <class Call>
CaseResult finish_body(Call&& call) {
    using Returned = decltype(call());
    if constexpr (std::is_void_v<Returned>) {
        call();
        return CaseResult::success();
    } else if constexpr (std::is_same_v<Returned, CaseResult>) {
        return call();
    } else {
        static_assert(returns_something_else_v<Returned>,
                      "a case body must return void (success when it returns) or "
                      "harness::CaseResult; this one returns something else");
        return CaseResult::failure("");
    }
}

// The most common adaptor. The function itself is the call, so every case
// shares one of two instantiations of finish_body.
template <class Id>
CaseResult plain_body() {
    return finish_body(Id::run);
}

template <class Id>
CaseResult bench_body(Bencher& bencher) {
    return finish_body([&] { return Id::run(bencher); });
}

// Out of line: runs a fixture case in three steps. A failure or exception in
// the set-up or the tear-down fails the case with a message that says which.
struct FixtureSteps {
    void* (*set_up)();
    CaseResult (*run)(void*);
    void (*tear_down)(void*);
};
CaseResult run_fixture_case(const FixtureSteps& steps);

template <class Id>
CaseResult fixture_body() {
    static_assert(std::is_default_constructible_v<Id>,
                  "HARNESS_FIXTURE_CASE needs a fixture with a public default constructor: "
                  "it is the set-up");
    return run_fixture_case(
        FixtureSteps{[]() -> void* { return new Id; },
                     [](void* fixture) {
                         return finish_body([fixture] { return static_cast<Id*>(fixture)->run(); });
                     },
                     [](void* fixture) { delete static_cast<Id*>(fixture); }});
}

template <class Id, class Row>
CaseResult table_body(const Row& row) {
    return finish_body([&row] { return Id::run(row); });
}

template <class Rows>
using row_type_t = std::remove_cvref_t<decltype(*std::begin(std::declval<const Rows&>()))>;

// The decimal text of a table row's index.
Text index_label(std::size_t index);

template <class Row>
Text row_label(const Row& row, std::size_t index) {
    if constexpr (requires { row.label; }) {
        using Label = std::remove_cvref_t<decltype(row.label)>;
        static_assert(std::is_convertible_v<const Label&, std::string_view>,
                      "a table row's label member must be a const char* or a string");
        if constexpr (std::is_pointer_v<Label>) {
            if (row.label == nullptr)
                return index_label(index);
        }
        return Text{std::string_view{row.label}};
    } else {
        return index_label(index);
    }
}

}  // namespace harness::detail

// The root of every suite path: declarations outside any HARNESS_SUITE.
static constexpr ::harness::detail::SuitePath harness_suite_path{};
