#include "harness/declare.hpp"

#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace harness {

namespace {

// Filled while static initialisers run, read afterwards; a function-local
// static so that declarations in any translation unit find it constructed.
struct DeclaredCases {
    std::deque<TestCase> cases;  // stable addresses
    std::vector<const TestCase*> ordered;
    std::vector<Function<void()>> sources;  // run once, when first gathered
};

DeclaredCases& declared() {
    static DeclaredCases instance;
    return instance;
}

}  // namespace

void declare_case(TestCase test_case) {
    DeclaredCases& all = declared();
    all.cases.push_back(std::move(test_case));
    all.ordered.clear();
}

void declare_case_source(Function<void()> source) {
    declared().sources.push_back(std::move(source));
}

TestCaseDescriptor CaseDeclaration::declared_descriptor(std::string full_name, DeclarationSite site,
                                                        std::size_t name_length) {
    TestCaseDescriptor desc;
    desc.name = std::move(full_name);
    desc.source_path = site.source_path;
    desc.start_line = site.line;
    desc.start_col = site.name_column;
    desc.end_line = site.line;
    desc.end_col = site.name_column + name_length;
    desc.kind = CaseKind::Unit;
    return desc;
}

namespace {

void declare_qualified(const detail::SuitePath& suite, std::string_view name, DeclarationSite site,
                       std::variant<CaseBody, BenchmarkBody> body,
                       std::initializer_list<CaseDeclaration::AnyAttribute> attributes) {
    TestCaseDescriptor desc = CaseDeclaration::declared_descriptor(
        detail::qualified_name(suite, name), site, name.size());
    for (const CaseDeclaration::AnyAttribute& attribute : attributes)
        std::visit([&desc](const auto& a) { apply_attribute(desc, a); }, attribute);
    declare_case(TestCase{std::move(desc), std::move(body)});
}

}  // namespace

CaseDeclaration::CaseDeclaration(const detail::SuitePath& suite, std::string_view name,
                                 DeclarationSite site, PlainFunction body,
                                 std::initializer_list<AnyAttribute> attributes) {
    declare_qualified(suite, name, site, CaseBody{body}, attributes);
}

CaseDeclaration::CaseDeclaration(const detail::SuitePath& suite, std::string_view name,
                                 DeclarationSite site, BenchFunction body,
                                 std::initializer_list<AnyAttribute> attributes) {
    declare_qualified(suite, name, site, BenchmarkBody{body}, attributes);
}

std::string detail::qualified_name(const SuitePath& suite, std::string_view name) {
    std::string full{name};
    for (const SuitePath* path = &suite; path != nullptr && path->name != nullptr;
         path = path->parent) {
        full.insert(0, std::string{path->name} + "::");
    }
    return full;
}

CaseRegistry declared_cases() {
    DeclaredCases& all = declared();
    // Sources may read globals of any translation unit, so they run only now.
    std::vector<Function<void()>> sources = std::move(all.sources);
    all.sources.clear();
    for (const Function<void()>& source : sources)
        source();
    if (all.ordered.size() != all.cases.size()) {
        all.ordered.clear();
        for (const TestCase& test_case : all.cases)
            all.ordered.push_back(&test_case);
        std::stable_sort(
            all.ordered.begin(), all.ordered.end(),
            [](const TestCase* a, const TestCase* b) { return a->desc.name < b->desc.name; });
    }
    return all.ordered;
}

}  // namespace harness
