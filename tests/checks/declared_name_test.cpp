// How a declaration's spelling of a name becomes the case's name and where
// that text stands.

#include "harness/core/declared_name.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using harness::detail::declared_name;
using harness::detail::DeclaredName;

// Feeds declared_name the source spelling of a name, either a bare identifier or string literals,
// and compares all it returns: the decoded text and where that text begins and ends within the
// spelling. One table drives one loop, so a further spelling needs only another row.
struct Spelling {
    const char* spelling;
    DeclaredName expected;
};

TEST(DeclaredName, ReadsIdentifiersAndLiterals) {
    // Offsets count characters of the spelling, not of the decoded text, and end is one past the
    // last. In "joined " "here" the text starts at 1 and ends at 15, the second literal's closing
    // quote.
    const Spelling table[] = {
        {"parses_input", {"parses_input", 0, 12}},
        {R"("Basic test")", {"Basic test", 1, 11}},
        {R"("")", {"", 1, 1}},
        {R"("say \"hi\" \\ \' \?")", {"say \"hi\" \\ ' ?", 1, 20}},
        {R"("\n\t\r\a\b\f\v")", {"\n\t\r\a\b\f\v", 1, 15}},
        {R"("\101\0612\x41g\x4a")", {"A12AgJ", 1, 19}},
        {R"("caf\u00e9 \U0001F600")", {"caf\xc3\xa9 \xf0\x9f\x98\x80", 1, 21}},
        {R"("joined " "here")", {"joined here", 1, 15}},
        {R"(u8"utf-8")", {"utf-8", 3, 8}},
        {R"s(R"(raw "text" \n)")s", {"raw \"text\" \\n", 3, 16}},
        {R"s(R"x(a )" b)x")s", {"a )\" b", 4, 10}},
        {R"s(u8R"(x)" "y")s", {"xy", 5, 11}},
        {"u8_identifier", {"u8_identifier", 0, 13}},
        {"R_identifier", {"R_identifier", 0, 12}},
    };
    for (const Spelling& row : table) {
        const DeclaredName name = declared_name(row.spelling);
        EXPECT_EQ(name.text, row.expected.text) << row.spelling;
        EXPECT_EQ(name.begin, row.expected.begin) << row.spelling;
        EXPECT_EQ(name.end, row.expected.end) << row.spelling;
    }
}

}  // namespace
