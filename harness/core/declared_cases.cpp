#include <algorithm>
#include <deque>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "harness/declare.hpp"
#include "harness/registration.hpp"
#include "harness/suite.hpp"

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

// "a::b::name" for a declaration in suite b inside suite a.
std::string qualified_name(const detail::SuitePath& suite, std::string_view name) {
    std::string full{name};
    for (const detail::SuitePath* path = &suite; path != nullptr && path->name != nullptr;
         path = path->parent) {
        full.insert(0, std::string{path->name} + "::");
    }
    return full;
}

void apply_attribute(TestCaseDescriptor& desc, const IgnoreAttribute& a) {
    desc.ignore = true;
    if (a.has_reason)
        desc.ignore_message = std::string{a.reason.view()};
    else
        desc.ignore_message.reset();
}

void apply_attribute(TestCaseDescriptor& desc, const ShouldFailAttribute& a) {
    desc.panic_expectation = a.has_text
                                 ? PanicExpectation::yes_with_message(std::string{a.text.view()})
                                 : PanicExpectation::yes();
}

void apply_attribute(TestCaseDescriptor& desc, const ExclusiveAttribute& a) {
    desc.exclusivity =
        a.has_resource ? Exclusivity{Exclusivity::Kind::Resource, std::string{a.resource.view()}}
                       : Exclusivity{Exclusivity::Kind::Run, {}};
}

void apply_attribute(TestCaseDescriptor& desc, const KindAttribute& a) {
    desc.kind = a.kind;
}

// The descriptor of a declaration with its attributes applied; a unit case
// unless an attribute says otherwise.
TestCaseDescriptor declared_descriptor(
    const detail::SuitePath& suite, std::string_view name, DeclarationSite site,
    std::initializer_list<CaseDeclaration::AnyAttribute> attributes) {
    TestCaseDescriptor desc;
    desc.name = qualified_name(suite, name);
    desc.source_path = site.source_path;
    desc.start_line = site.line;
    desc.start_col = site.name_column;
    desc.end_line = site.line;
    desc.end_col = site.name_column + name.size();
    desc.kind = CaseKind::Unit;
    for (const CaseDeclaration::AnyAttribute& attribute : attributes)
        std::visit([&desc](const auto& a) { apply_attribute(desc, a); }, attribute);
    return desc;
}

// Turns each row of a table into a case named after the table and the row.
class GatheredRows final : public detail::TableRows {
  public:
    explicit GatheredRows(const TestCaseDescriptor& table) : table_(table) {}

    void add(std::string_view label, CaseBody body) override {
        TestCaseDescriptor row = table_;
        row.name += "::";
        row.name += label;
        declare_case(TestCase{std::move(row), std::move(body)});
    }

  private:
    const TestCaseDescriptor& table_;
};

}  // namespace

void declare_case(TestCase test_case) {
    DeclaredCases& all = declared();
    all.cases.push_back(std::move(test_case));
    all.ordered.clear();
}

void declare_case_source(Function<void()> source) {
    declared().sources.push_back(std::move(source));
}

CaseDeclaration::CaseDeclaration(const detail::SuitePath& suite, std::string_view name,
                                 DeclarationSite site, PlainFunction body,
                                 std::initializer_list<AnyAttribute> attributes) {
    declare_case(TestCase{declared_descriptor(suite, name, site, attributes), CaseBody{body}});
}

CaseDeclaration::CaseDeclaration(const detail::SuitePath& suite, std::string_view name,
                                 DeclarationSite site, BenchFunction body,
                                 std::initializer_list<AnyAttribute> attributes) {
    declare_case(TestCase{declared_descriptor(suite, name, site, attributes), BenchmarkBody{body}});
}

detail::TableDeclaration::TableDeclaration(
    const SuitePath& suite, std::string_view name, DeclarationSite site,
    std::initializer_list<CaseDeclaration::AnyAttribute> attributes,
    Function<void(TableRows&)> rows) {
    declare_case_source(
        [table = declared_descriptor(suite, name, site, attributes), rows = std::move(rows)] {
            GatheredRows gathered{table};
            rows(gathered);
        });
}

Text detail::index_label(std::size_t index) {
    return Text{std::to_string(index)};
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
