#pragma once

// Sections of a case body:
//
//     HARNESS_CASE(parses) {
//         Parser parser;                        // runs before every section
//         HARNESS_SECTION("an empty line") { HARNESS_CHECK(parser.parse("").empty()); }
//         HARNESS_SECTION("with a default") {
//             parser.set_default(1);
//             HARNESS_SECTION("and a value") { ... }
//             HARNESS_SECTION("and nothing") { ... }
//         }
//     }
//
// The body runs once per leaf section (here three times), and each run
// enters one path of nested sections, skipping the sections of the other
// paths; code outside the sections runs every time. A section's name is any
// text (a std::string_view). A failed check inside a section shows the path
// it ran in as its last line, "  in section: with a default / and a value".
// A failure ends its run only: the runs of the other sections still run,
// and the case fails with its first failure. The case is one case in every
// report, however many runs it takes. Sections work in the body of a
// declared case (also fixture, table and typed cases) on the case's own
// thread; anywhere else HARNESS_SECTION fails the case.
//
// Bodies: harness/core/section_runs.cpp

#include <string_view>

#include "harness/declare.hpp"

namespace harness::detail {

// One HARNESS_SECTION as the body meets it: decides whether this run enters
// the section and, when it did, leaves it at the end of the block. Owned by
// the statement that declares it; the section's record belongs to the run
// of the case (out of line).
class SectionEntry {
  public:
    SectionEntry(std::string_view name, int line);
    SectionEntry(const SectionEntry&) = delete;
    SectionEntry& operator=(const SectionEntry&) = delete;
    ~SectionEntry();

    explicit operator bool() const noexcept { return entered_ != nullptr; }

  private:
    void* entered_ = nullptr;  // the entered section's record, or nullptr
    int unwinding_ = 0;        // std::uncaught_exceptions() on entry
};

}  // namespace harness::detail

#define HARNESS_DETAIL_SECTION(id, name) \
    if (const ::harness::detail::SectionEntry id{name, __LINE__}; id)

#define HARNESS_SECTION(name) \
    HARNESS_DETAIL_SECTION(HARNESS_DETAIL_CAT(harness_section_, __COUNTER__), name)
