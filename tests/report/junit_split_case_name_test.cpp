/*
 * Checks with one table how split_case_name divides a case name into the class and name of a
 * testcase element, with a different rule for each kind of case.
 */
#include <gtest/gtest.h>

#include <string>

#include "harness/report/junit_report_writer.hpp"

namespace harness {
namespace {

struct SplitCase {
    CaseKind kind;
    std::string name;
    std::string class_name;
    std::string case_name;
};

TEST(JunitSplitCaseName, ByKind) {
    // Unit names split at the last "::", with "root" as the class when there is none. Separators
    // are matched from the left without overlap, so "a::::b" has an empty middle part and the
    // class "a::". Doc names are trimmed of Unicode white space too, here U+00A0 and U+3000. That
    // literal is written in two pieces because "\x80b" would be read as one hex escape.
    const SplitCase cases[] = {
        {CaseKind::Integration, "attack_height_matches_ace_enum", "integration",
         "attack_height_matches_ace_enum"},
        {CaseKind::Integration, "a::b - c", "integration", "a::b - c"},
        {CaseKind::Unknown, "x::y", "unknown", "x::y"},
        {CaseKind::Unit, "parser::tests::empty_input", "parser::tests", "empty_input"},
        {CaseKind::Unit, "tests::one", "tests", "one"},
        {CaseKind::Unit, "top_level", "root", "top_level"},
        {CaseKind::Unit, "", "root", ""},
        {CaseKind::Unit, "a::", "a", ""},
        {CaseKind::Unit, "::b", "", "b"},
        // Cut from the left: "a", ":b"; the last part is ":b".
        {CaseKind::Unit, "a:::b", "a", ":b"},
        {CaseKind::Unit, "a::::b", "a::", "b"},
        {CaseKind::Doc, "src/lib.cpp - parse (line 12)", "src/lib.cpp", "parse (line 12)"},
        {CaseKind::Doc, "  src/a.cpp\t -  f  ", "src/a.cpp", "f"},
        {CaseKind::Doc,
         "a\xC2\xA0 - \xE3\x80\x80"
         "b",
         "a", "b"},
        {CaseKind::Doc, " - ", "", ""},
        // Not exactly one " - ": the whole name under the class "doc".
        {CaseKind::Doc, "no separator", "doc", "no separator"},
        {CaseKind::Doc, "a - b - c", "doc", "a - b - c"},
        {CaseKind::Doc, "a-b", "doc", "a-b"},
    };
    for (const auto& c : cases) {
        TestCaseDescriptor desc;
        desc.name = c.name;
        desc.kind = c.kind;
        const CaseNameParts parts = split_case_name(desc);
        // The input name goes into the message because the rows have no label.
        EXPECT_EQ(parts.class_name, c.class_name) << c.name;
        EXPECT_EQ(parts.case_name, c.case_name) << c.name;
    }
}

}  // namespace
}  // namespace harness
