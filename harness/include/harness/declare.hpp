#pragma once

// Declaring cases in a suite source:
//
//     HARNESS_CASE(parses_empty_input) {
//         if (parse("").empty()) return harness::CaseResult::success();
//         return harness::CaseResult::failure("expected no tokens");
//     }
//
//     HARNESS_CASE("parses an empty line") { ... }   // any text as the name
//     HARNESS_CASE(rejects_bad_input, harness::should_fail("bad input")) { parse("@"); ... }
//     HARNESS_CASE(talks_to_server, harness::ignore("needs a network")) { ... }
//     HARNESS_CASE(sets_cwd, harness::exclusive()) { ... }          // runs alone
//     HARNESS_CASE(binds_port, harness::exclusive("port 8080")) { ... }
//     HARNESS_SUITE_CASE(parser, reads_numbers) { ... }  // parser::reads_numbers
//     HARNESS_BENCH(sums_numbers) { bencher.iter([] { ... }); return ...; }
//
//     HARNESS_MAIN()
//
// A case is a function without arguments; a benchmark takes the Bencher that
// drives it (named `bencher`). Attributes follow the name in any order. A
// name is an identifier or a string literal (ordinary or u8, raw or not,
// with any escapes; adjacent literals join), whose text is then the name.
// Each declaration records the source file (HARNESS_SOURCE_PATH when the
// build defines it, else __FILE__), its line, and the columns of the name's
// first character and of the character after its last (for a literal, its
// text between the quotes) assuming the declaration starts at column 1.
//
// Bodies: harness/core/declared_cases.cpp

#include <cstddef>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <variant>

#include "harness/case_body.hpp"
#include "harness/function.hpp"
#include "harness/test_case.hpp"
#include "harness/text.hpp"

namespace harness {

// Attribute: the case is ignored unless the run asks for ignored cases.
struct IgnoreAttribute {
    bool has_reason = false;
    Text reason;
};
inline IgnoreAttribute ignore() {
    return {};
}
inline IgnoreAttribute ignore(std::string_view reason) {
    return {true, Text{reason}};
}

// Attribute: the case passes only if it ends in a fatal failure whose message
// contains `text` (any fatal failure when no text is given).
struct ShouldFailAttribute {
    bool has_text = false;
    Text text;
};
inline ShouldFailAttribute should_fail() {
    return {};
}
inline ShouldFailAttribute should_fail(std::string_view text) {
    return {true, Text{text}};
}

// Attribute: the case runs alone. The scheduler lets the running cases
// finish, starts it, and starts nothing else until it has ended. With a
// resource named, it never runs beside another case that names the same
// resource, and other cases run beside it. Reports and the order of the
// plan stay as they are; only when cases start changes.
struct ExclusiveAttribute {
    bool has_resource = false;
    Text resource;
};
inline ExclusiveAttribute exclusive() {
    return {};
}
inline ExclusiveAttribute exclusive(std::string_view resource) {
    return {true, Text{resource}};
}

// Attribute: the kind of the case (Unit unless given).
struct KindAttribute {
    CaseKind kind;
};
inline KindAttribute kind(CaseKind kind) {
    return {kind};
}

// Where a declaration stands in its source file: `name_column` is the
// column where the name's spelling starts.
struct DeclarationSite {
    const char* source_path;
    std::size_t line;
    std::size_t name_column;
};

// Adds a source of cases that runs once when the declared cases are first
// gathered, after static initialisation (table cases use it).
void declare_case_source(Function<void()> source);

// Registers a declaration with its attributes; used by the macros. The work
// is done out of line, so that a declaration costs its source file little to
// compile.
class CaseDeclaration {
  public:
    using PlainFunction = CaseResult (*)();
    using BenchFunction = CaseResult (*)(Bencher&);
    using AnyAttribute =
        std::variant<IgnoreAttribute, ShouldFailAttribute, ExclusiveAttribute, KindAttribute>;

    // A declaration inside the given suites: its full name is qualified.
    // `name` is the name as spelled: an identifier, or string literals.
    CaseDeclaration(const detail::SuitePath& suite, std::string_view name, DeclarationSite site,
                    PlainFunction body, std::initializer_list<AnyAttribute> attributes = {});
    CaseDeclaration(const detail::SuitePath& suite, std::string_view name, DeclarationSite site,
                    BenchFunction body, std::initializer_list<AnyAttribute> attributes = {});

    template <class Function, class... Attributes>
    requires(sizeof...(Attributes) > 0)
        CaseDeclaration(const detail::SuitePath& suite, std::string_view name, DeclarationSite site,
                        Function body, Attributes... attributes)
        : CaseDeclaration(suite, name, site, body, {AnyAttribute{std::move(attributes)}...}) {}
};

}  // namespace harness

#ifdef HARNESS_SOURCE_PATH
#define HARNESS_DECLARATION_FILE HARNESS_SOURCE_PATH
#else
#define HARNESS_DECLARATION_FILE __FILE__
#endif

#define HARNESS_DETAIL_CAT_(a, b) a##b
#define HARNESS_DETAIL_CAT(a, b) HARNESS_DETAIL_CAT_(a, b)
#define HARNESS_DETAIL_ID() HARNESS_DETAIL_CAT(harness_case_, __COUNTER__)

// A name spelled as a wide literal has no text in bytes.
#define HARNESS_DETAIL_NAME_RULES(spelling)                                            \
    static_assert(!::harness::detail::is_wide_literal(spelling),                       \
                  "a name must be an identifier or an ordinary or u8 string literal; " \
                  "L, u and U literals have no text in bytes")

// The body of a case is the static member `run` of a generated class, so the
// case's name may be the name of anything else; `run` returns void or a
// CaseResult, which the adaptor turns into the case body. The macros change
// no diagnostic settings: what follows a declaration, the body included, is
// compiled as the rest of the file is (a body that returns a CaseResult on
// one path and falls off its end on another is what -Wreturn-type, on by
// default in g++ and clang, reports).
#define HARNESS_DETAIL_DECLARE(id, suite, spelling, column, adaptor, parameters, ...)            \
    namespace {                                                                                  \
    HARNESS_DETAIL_NAME_RULES(spelling);                                                         \
    struct id {                                                                                  \
        static auto run parameters;                                                              \
    };                                                                                           \
    const ::harness::CaseDeclaration HARNESS_DETAIL_CAT(id, _declaration){                       \
        suite, spelling, ::harness::DeclarationSite{HARNESS_DECLARATION_FILE, __LINE__, column}, \
        &::harness::detail::adaptor<id> __VA_OPT__(, ) __VA_ARGS__};                             \
    }                                                                                            \
    auto id::run parameters

#define HARNESS_DETAIL_CASE(id, suite, spelling, column, ...) \
    HARNESS_DETAIL_DECLARE(id, suite, spelling, column, plain_body, () __VA_OPT__(, ) __VA_ARGS__)

#define HARNESS_DETAIL_BENCH(id, spelling, ...)                                           \
    HARNESS_DETAIL_DECLARE(id, harness_suite_path, spelling, 15, bench_body,              \
                           ([[maybe_unused]] ::harness::Bencher & bencher) __VA_OPT__(, ) \
                               __VA_ARGS__)

// The name of HARNESS_CASE(name starts at column 14, of HARNESS_BENCH(name at 15.
#define HARNESS_CASE(name, ...)                                         \
    HARNESS_DETAIL_CASE(HARNESS_DETAIL_ID(), harness_suite_path, #name, \
                        14 __VA_OPT__(, ) __VA_ARGS__)

#define HARNESS_BENCH(name, ...) \
    HARNESS_DETAIL_BENCH(HARNESS_DETAIL_ID(), #name __VA_OPT__(, ) __VA_ARGS__)

// A case in a suite, declared on one line: HARNESS_SUITE_CASE(parser,
// reads_numbers) is parser::reads_numbers, as if it stood in
// HARNESS_SUITE(parser) { ... }. The suite's name may be a literal too; the
// name starts after the suite's name and ", ".
#define HARNESS_DETAIL_SUITE_CASE(id, suite, name, ...)                                        \
    namespace {                                                                                \
    HARNESS_DETAIL_NAME_RULES(#suite);                                                         \
    constexpr ::harness::detail::SuitePath HARNESS_DETAIL_CAT(id, _suite){&harness_suite_path, \
                                                                          #suite};             \
    }                                                                                          \
    HARNESS_DETAIL_CASE(id, HARNESS_DETAIL_CAT(id, _suite), #name,                             \
                        sizeof(#suite) + 21 __VA_OPT__(, ) __VA_ARGS__)

#define HARNESS_SUITE_CASE(suite, name, ...) \
    HARNESS_DETAIL_SUITE_CASE(HARNESS_DETAIL_ID(), suite, name __VA_OPT__(, ) __VA_ARGS__)

// The older spelling of HARNESS_CASE("any text"): the first argument names
// nothing (it may repeat); only its length counts, to find the column where
// the name stands.
#define HARNESS_NAMED_CASE(tag, display_name, ...)                              \
    HARNESS_DETAIL_CASE(HARNESS_DETAIL_ID(), harness_suite_path, #display_name, \
                        sizeof(#tag) + 21 __VA_OPT__(, ) __VA_ARGS__)
