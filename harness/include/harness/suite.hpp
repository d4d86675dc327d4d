#pragma once

// Grouping and generating declarations:
//
//     HARNESS_SUITE(parser) {
//         HARNESS_CASE(reads_numbers) { ... }      // parser::reads_numbers
//         HARNESS_SUITE(errors) { ... }            // parser::errors::...
//     }
//     HARNESS_SUITE("Help output") { ... }         // any text as the name
//
//     struct TempDir { TempDir(); ~TempDir(); std::string path; };
//     HARNESS_FIXTURE_CASE(TempDir, writes_a_file) { write(path + "/a"); }
//
//     struct Row { const char* label; int in; int out; };
//     const Row kRows[] = {{"zero", 0, 0}, {"one", 1, 1}};
//     HARNESS_TABLE_CASE(squares, kRows, row) { HARNESS_CHECK_EQ(row.in * row.in, row.out); }
//
// A fixture case's body is a non-const member of a fresh object of a class
// derived from the fixture: it uses the fixture's members directly. The
// fixture's constructor is the set-up and its destructor the tear-down
// (declare it noexcept(false) to let it throw); a failure or exception in
// either fails the case with "fixture set-up failed: " or "fixture tear-down
// failed: " in front of its message.
//
// A table case declares one case per element of `rows` (an array or any
// range at namespace scope), named `name::LABEL`: LABEL is the element's
// `label` member when it has one (a const char* or a string) and its 0-based
// index otherwise. Inside the body, `row` is the element. The rows are read
// when the cases are gathered, after static initialisation, so a std::vector
// filled by its initialiser works too.
//
// Bodies: harness/core/declared_cases.cpp

#include "harness/declare.hpp"

#define HARNESS_DETAIL_SUITE(id, name)                                                      \
    namespace id {                                                                          \
    HARNESS_DETAIL_NAME_RULES(#name);                                                       \
    static constexpr const ::harness::detail::SuitePath& harness_suite_parent =             \
        harness_suite_path;                                                                 \
    static constexpr ::harness::detail::SuitePath harness_suite_path{&harness_suite_parent, \
                                                                     #name};                \
    }                                                                                       \
    namespace id

#define HARNESS_SUITE(name) \
    HARNESS_DETAIL_SUITE(HARNESS_DETAIL_CAT(harness_suite_, __COUNTER__), name)

// The name of HARNESS_FIXTURE_CASE(Fixture, name starts after the fixture's
// name and ", ". Every name here may be a string literal too.
#define HARNESS_DETAIL_FIXTURE_CASE(id, fixture, name, ...)                                    \
    namespace {                                                                                \
    HARNESS_DETAIL_NAME_RULES(#name);                                                          \
    struct id : fixture {                                                                      \
        auto run();                                                                            \
    };                                                                                         \
    const ::harness::CaseDeclaration HARNESS_DETAIL_CAT(id, _declaration){                     \
        harness_suite_path, #name,                                                             \
        ::harness::DeclarationSite{HARNESS_DECLARATION_FILE, __LINE__, sizeof(#fixture) + 23}, \
        &::harness::detail::fixture_body<id> __VA_OPT__(, ) __VA_ARGS__};                      \
    }                                                                                          \
    auto id::run()

#define HARNESS_FIXTURE_CASE(fixture, name, ...) \
    HARNESS_DETAIL_FIXTURE_CASE(HARNESS_DETAIL_ID(), fixture, name __VA_OPT__(, ) __VA_ARGS__)

namespace harness::detail {

// The rows of a table as its cases are gathered: each row becomes a case
// named after the table and the row's label.
class TableRows {
  public:
    virtual void add(std::string_view label, CaseBody body) = 0;

  protected:
    ~TableRows() = default;
};

// Declares the cases of a table when the declared cases are gathered.
class TableDeclaration {
  public:
    template <class Id, class Rows, class... Attributes>
    TableDeclaration(Id*, const SuitePath& suite, std::string_view name, DeclarationSite site,
                     const Rows& rows, Attributes... attributes)
        : TableDeclaration(suite, name, site,
                           {CaseDeclaration::AnyAttribute{std::move(attributes)}...},
                           Function<void(TableRows&)>{[&rows](TableRows& table) {
                               std::size_t index = 0;
                               for (const auto& row : rows) {
                                   table.add(row_label(row, index),
                                             CaseBody{[&row] { return table_body<Id>(row); }});
                                   ++index;
                               }
                           }}) {}

    // Out of line: `rows` runs when the declared cases are gathered.
    TableDeclaration(const SuitePath& suite, std::string_view name, DeclarationSite site,
                     std::initializer_list<CaseDeclaration::AnyAttribute> attributes,
                     Function<void(TableRows&)> rows);
};

}  // namespace harness::detail

// The name of HARNESS_TABLE_CASE(name starts at column 20.
#define HARNESS_DETAIL_TABLE_CASE(id, name, rows, row, ...)                         \
    namespace {                                                                     \
    HARNESS_DETAIL_NAME_RULES(#name);                                               \
    struct id {                                                                     \
        static auto run(const ::harness::detail::row_type_t<decltype(rows)>& row);  \
    };                                                                              \
    const ::harness::detail::TableDeclaration HARNESS_DETAIL_CAT(id, _declaration){ \
        static_cast<id*>(nullptr), harness_suite_path, #name,                       \
        ::harness::DeclarationSite{HARNESS_DECLARATION_FILE, __LINE__, 20},         \
        rows __VA_OPT__(, ) __VA_ARGS__};                                           \
    }                                                                               \
    auto id::run([[maybe_unused]] const ::harness::detail::row_type_t<decltype(rows)>& row)

#define HARNESS_TABLE_CASE(name, rows, row, ...) \
    HARNESS_DETAIL_TABLE_CASE(HARNESS_DETAIL_ID(), name, rows, row __VA_OPT__(, ) __VA_ARGS__)
