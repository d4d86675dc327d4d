#include <algorithm>
#include <deque>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "harness/core/declared_name.hpp"
#include "harness/core/section_runs.hpp"
#include "harness/declare.hpp"
#include "harness/registration.hpp"
#include "harness/suite.hpp"
#include "harness/typed_case.hpp"

namespace harness {

namespace {

// Filled while static initialisers run, read afterwards; a function-local
// static so that declarations in any translation unit find it constructed.
struct DeclaredCases {
    std::deque<TestCase> cases;  // stable addresses
    // Pointers into `cases` sorted by name; a size different from that of `cases` marks the view
    // as stale.
    std::vector<const TestCase*> ordered;
    std::vector<Function<void()>> sources;  // run once, when first gathered
};

DeclaredCases& declared() {
    static DeclaredCases instance;
    return instance;
}

// "a::b::name" for a declaration in suite b inside suite a; suite names are
// spelled as declared.
std::string qualified_name(const detail::SuitePath& suite, std::string_view name) {
    std::string full{name};
    for (const detail::SuitePath* path = &suite; path != nullptr && path->name != nullptr;
         path = path->parent) {
        full.insert(0, detail::declared_name(path->name).text + "::");
    }
    return full;
}

void apply_attribute(TestCaseDescriptor& descriptor, const IgnoreAttribute& a) {
    descriptor.ignore = true;
    if (a.has_reason)
        descriptor.ignore_message = std::string{a.reason.view()};
    else
        descriptor.ignore_message.reset();
}

void apply_attribute(TestCaseDescriptor& descriptor, const ShouldFailAttribute& a) {
    descriptor.panic_expectation =
        a.has_text ? PanicExpectation::yes_with_message(std::string{a.text.view()})
                   : PanicExpectation::yes();
}

void apply_attribute(TestCaseDescriptor& descriptor, const ExclusiveAttribute& a) {
    descriptor.exclusivity =
        a.has_resource ? Exclusivity{Exclusivity::Kind::Resource, std::string{a.resource.view()}}
                       : Exclusivity{Exclusivity::Kind::Run, {}};
}

void apply_attribute(TestCaseDescriptor& descriptor, const KindAttribute& a) {
    descriptor.kind = a.kind;
}

// The descriptor of a declaration with its attributes applied; a unit case
// unless an attribute says otherwise. `spelling` is the name as declared;
// `suffix` follows its text in the case's name.
TestCaseDescriptor declared_descriptor(
    const detail::SuitePath& suite, std::string_view spelling, DeclarationSite site,
    std::initializer_list<CaseDeclaration::AnyAttribute> attributes, std::string_view suffix = {}) {
    const detail::DeclaredName name = detail::declared_name(spelling);
    TestCaseDescriptor descriptor;
    descriptor.name = qualified_name(suite, name.text + std::string{suffix});
    descriptor.source_path = site.source_path;
    descriptor.start_line = site.line;
    descriptor.start_col = site.name_column + name.begin;
    descriptor.end_line = site.line;
    descriptor.end_col = site.name_column + name.end;
    descriptor.kind = CaseKind::Unit;
    for (const CaseDeclaration::AnyAttribute& attribute : attributes)
        std::visit([&descriptor](const auto& a) { apply_attribute(descriptor, a); }, attribute);
    return descriptor;
}

// A declared body runs once per leaf of the sections it has.
CaseBody with_sections(CaseDeclaration::PlainFunction body) {
    return CaseBody{[body] { return detail::run_case_with_sections(CaseBody{body}); }};
}

// The types of a typed declaration as written: "(int, std::pair<int, long>)"
// holds "int" and "std::pair<int, long>".
std::vector<std::string> listed_types(std::string_view types) {
    if (types.starts_with('(') && types.ends_with(')'))
        types = types.substr(1, types.size() - 2);
    std::vector<std::string> listed;
    std::string type;
    int depth = 0;
    for (const char c : types) {
        if (c == '<' || c == '(' || c == '[' || c == '{')
            ++depth;
        else if (c == '>' || c == ')' || c == ']' || c == '}')
            --depth;
        if (c == ',' && depth == 0) {
            listed.push_back(std::move(type));
            type.clear();
        } else if (c != ' ' || !type.empty()) {
            type += c;
        }
    }
    listed.push_back(std::move(type));
    for (std::string& each : listed) {
        while (!each.empty() && each.back() == ' ')
            each.pop_back();
    }
    return listed;
}

// Turns each row of a table into a case named after the table and the row.
class GatheredRows final : public detail::TableRows {
  public:
    // Keeps a reference, so the table's descriptor must outlive this object; the source's lambda
    // holds it during the call.
    explicit GatheredRows(const TestCaseDescriptor& table) : table_(table) {}

    void add(std::string_view label, CaseBody body) override {
        TestCaseDescriptor row = table_;
        row.name += "::";
        row.name += label;
        declare_case(TestCase{std::move(row), CaseBody{[body = std::move(body)] {
                                  return detail::run_case_with_sections(body);
                              }}});
    }

  private:
    const TestCaseDescriptor& table_;
};

}  // namespace

void declare_case(TestCase test_case) {
    DeclaredCases& all = declared();
    all.cases.push_back(std::move(test_case));
    // With at least one case stored, an empty view never matches in size, which forces the next
    // declared_cases to sort again.
    all.ordered.clear();
}

void declare_case_source(Function<void()> source) {
    declared().sources.push_back(std::move(source));
}

CaseDeclaration::CaseDeclaration(const detail::SuitePath& suite, std::string_view name,
                                 DeclarationSite site, PlainFunction body,
                                 std::initializer_list<AnyAttribute> attributes) {
    declare_case(TestCase{declared_descriptor(suite, name, site, attributes), with_sections(body)});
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

detail::TypedCaseDeclaration::TypedCaseDeclaration(
    const SuitePath& suite, std::string_view name, DeclarationSite site, std::string_view types,
    std::initializer_list<CaseDeclaration::PlainFunction> bodies,
    std::initializer_list<CaseDeclaration::AnyAttribute> attributes) {
    const std::vector<std::string> listed = listed_types(types);
    std::size_t index = 0;
    for (const CaseDeclaration::PlainFunction body : bodies) {
        // A list the reading above gets wrong still names each case apart.
        const std::string type = index < listed.size() ? listed[index] : std::to_string(index);
        ++index;
        const std::string suffix = "<" + type + ">";
        declare_case(TestCase{declared_descriptor(suite, name, site, attributes, suffix),
                              with_sections(body)});
    }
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
        std::stable_sort(all.ordered.begin(), all.ordered.end(),
                         [](const TestCase* a, const TestCase* b) {
                             return a->descriptor.name < b->descriptor.name;
                         });
    }
    return all.ordered;
}

}  // namespace harness
