#pragma once

// Declaring cases in a suite source:
//
//     HARNESS_CASE(parses_empty_input) {
//         if (parse("").empty()) return harness::CaseResult::success();
//         return harness::CaseResult::failure("expected no tokens");
//     }
//
//     HARNESS_CASE(rejects_bad_input, harness::should_fail("bad input")) { parse("@"); ... }
//     HARNESS_CASE(talks_to_server, harness::ignore("needs a network")) { ... }
//     HARNESS_BENCH(sums_numbers) { bencher.iter([] { ... }); return ...; }
//
//     HARNESS_MAIN()
//
// A case is a function without arguments; a benchmark takes the Bencher that
// drives it (named `bencher`). Attributes follow the name in any order. Each
// declaration records the source file (HARNESS_SOURCE_PATH when the build
// defines it, else __FILE__), its line, and the name's column assuming the
// declaration starts at column 1.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "harness/core/test_case.hpp"

namespace harness {

// Attribute: the case is ignored unless the run asks for ignored cases.
struct IgnoreAttribute {
    std::optional<std::string> reason;
};
inline IgnoreAttribute ignore() {
    return {};
}
inline IgnoreAttribute ignore(std::string reason) {
    return {std::move(reason)};
}

// Attribute: the case passes only if it ends in a fatal failure whose message
// contains `text` (any fatal failure when no text is given).
struct ShouldFailAttribute {
    PanicExpectation expectation;
};
inline ShouldFailAttribute should_fail() {
    return {PanicExpectation::yes()};
}
inline ShouldFailAttribute should_fail(std::string text) {
    return {PanicExpectation::yes_with_message(std::move(text))};
}

// Attribute: the kind of the case (Unit unless given).
struct KindAttribute {
    CaseKind kind;
};
inline KindAttribute kind(CaseKind kind) {
    return {kind};
}

inline void apply_attribute(TestCaseDescriptor& desc, IgnoreAttribute a) {
    desc.ignore = true;
    desc.ignore_message = std::move(a.reason);
}
inline void apply_attribute(TestCaseDescriptor& desc, ShouldFailAttribute a) {
    desc.panic_expectation = std::move(a.expectation);
}
inline void apply_attribute(TestCaseDescriptor& desc, KindAttribute a) {
    desc.kind = a.kind;
}

// Where a declaration stands in its source file.
struct DeclarationSite {
    const char* source_path;
    std::size_t line;
    std::size_t name_column;
};

// Adds a case to this executable's declared cases.
void declare_case(TestCase test_case);

// The declared cases, ordered by name (bytes). Valid once static
// initialisation is over.
CaseRegistry declared_cases();

// Builds the descriptor of a declaration and registers it; used by the macros.
class CaseDeclaration {
  public:
    template <class Body, class... Attributes>
    CaseDeclaration(std::string_view name, DeclarationSite site, Body body,
                    Attributes... attributes) {
        TestCaseDescriptor desc;
        desc.name = std::string{name};
        desc.source_path = site.source_path;
        desc.start_line = site.line;
        desc.start_col = site.name_column;
        desc.end_line = site.line;
        desc.end_col = site.name_column + name.size();
        desc.kind = CaseKind::Unit;
        (apply_attribute(desc, std::move(attributes)), ...);
        declare_case(TestCase{std::move(desc), std::move(body)});
    }
};

}  // namespace harness

#ifdef HARNESS_SOURCE_PATH
#define HARNESS_DECLARATION_FILE HARNESS_SOURCE_PATH
#else
#define HARNESS_DECLARATION_FILE __FILE__
#endif

// The name of HARNESS_CASE(name starts at column 14, of HARNESS_BENCH(name at 15.
#define HARNESS_CASE(name, ...)                                                    \
    static ::harness::CaseResult name();                                           \
    static const ::harness::CaseDeclaration harness_declaration_##name{            \
        #name, ::harness::DeclarationSite{HARNESS_DECLARATION_FILE, __LINE__, 14}, \
        ::harness::CaseBody{&name} __VA_OPT__(, ) __VA_ARGS__};                    \
    static ::harness::CaseResult name()

#define HARNESS_BENCH(name, ...)                                                   \
    static ::harness::CaseResult name(::harness::Bencher&);                        \
    static const ::harness::CaseDeclaration harness_declaration_##name{            \
        #name, ::harness::DeclarationSite{HARNESS_DECLARATION_FILE, __LINE__, 15}, \
        ::harness::BenchmarkBody{&name} __VA_OPT__(, ) __VA_ARGS__};               \
    static ::harness::CaseResult name([[maybe_unused]] ::harness::Bencher& bencher)

// A case whose name is any text, e.g. one that is not an identifier.
#define HARNESS_NAMED_CASE(function, display_name, ...)                                  \
    static ::harness::CaseResult function();                                             \
    static const ::harness::CaseDeclaration harness_declaration_##function{              \
        display_name, ::harness::DeclarationSite{HARNESS_DECLARATION_FILE, __LINE__, 1}, \
        ::harness::CaseBody{&function} __VA_OPT__(, ) __VA_ARGS__};                      \
    static ::harness::CaseResult function()
