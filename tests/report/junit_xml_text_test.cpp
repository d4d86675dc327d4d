#include "harness/report/xml_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace harness {
namespace {

using namespace std::string_literals;

struct TextCase {
    std::string input;
    std::string expected;
};

// The five rewrite steps applied literally, one after another, as the
// reference for the one-pass implementation.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    std::string out;
    std::size_t at = 0;
    for (std::size_t found; (found = text.find(from, at)) != std::string::npos;
         at = found + from.size()) {
        out.append(text, at, found - at);
        out.append(to);
    }
    out.append(text, at);
    return out;
}

std::string cdata_by_steps(const std::string& text) {
    std::string result = replace_all(text, "]]>", "]]]]><![CDATA[>");
    result = replace_all(result, "<?", "<]]><![CDATA[?");
    result = replace_all(result, "\n", "]]>&#xA;<![CDATA[");
    result = replace_all(result, "<![CDATA[]]>", "");
    return "<![CDATA[" + result + "]]>";
}

TEST(JunitCdata, WorkedResults) {
    const TextCase cases[] = {
        {"hello", "<![CDATA[hello]]>"},
        {"a\n\nb", "<![CDATA[a]]>&#xA;&#xA;<![CDATA[b]]>"},
        {"ok\n", "<![CDATA[ok]]>&#xA;<![CDATA[]]>"},
        {"x]]>y", "<![CDATA[x]]]]><![CDATA[>y]]>"},
        {"\n", "<![CDATA[]]>&#xA;<![CDATA[]]>"},
        {"", "<![CDATA[]]>"},
        {"<?xml?>", "<![CDATA[<]]><![CDATA[?xml?>]]>"},
        {"a\r\nb", "<![CDATA[a\r]]>&#xA;<![CDATA[b]]>"},
        {"\n\n\n", "<![CDATA[]]>&#xA;&#xA;&#xA;<![CDATA[]]>"},
        {"]]]>>", "<![CDATA[]]]]]><![CDATA[>>]]>"},
        {"tab\there & <b>", "<![CDATA[tab\there & <b>]]>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wrap_in_cdata(c.input), c.expected) << c.input;
    }
}

// Wherever the literal steps lose nothing, the one-pass form equals them.
TEST(JunitCdata, SameAsTheLiteralSteps) {
    const std::string texts[] = {
        "line one\nline two\n",
        "]]>]]>",
        "<?<?",
        "]]>\n<?\n\n]]>",
        "\n]]>",
        "<?\n",
        "a]]",
        ">b",
        "<",
        "<!",
        "x<![CDATA[y",
        "<![CDATA[]]>",
        "]]>\n\n\n<?x?>\n",
        "\n\nmiddle\n\n",
        "<![CDATA[",
        "end<![CDATA[",
    };
    for (const std::string& text : texts) {
        EXPECT_EQ(wrap_in_cdata(text), cdata_by_steps(text)) << text;
    }
}

// Taken literally, step 4 would also remove a "<![CDATA[" that the case
// printed right before a line feed, together with the section end that
// follows it: the line feed and the printed text would be lost. Only the
// sections the wrapping makes itself are removed.
TEST(JunitCdata, PrintedSectionOpenerBeforeLineFeedIsKept) {
    EXPECT_EQ(cdata_by_steps("P<![CDATA[\nQ"), "<![CDATA[P&#xA;<![CDATA[Q]]>");
    EXPECT_EQ(wrap_in_cdata("P<![CDATA[\nQ"), "<![CDATA[P<![CDATA[]]>&#xA;<![CDATA[Q]]>");
    EXPECT_EQ(wrap_in_cdata("<![CDATA[\n\n"), "<![CDATA[<![CDATA[]]>&#xA;&#xA;<![CDATA[]]>");
}

TEST(JunitCdata, ReplacesInvalidUtf8AndForbiddenCharacters) {
    const std::string r = "\xEF\xBF\xBD";  // U+FFFD
    const TextCase cases[] = {
        {"a\xFF"
         "b",
         "<![CDATA[a" + r + "b]]>"},
        {"\x01\x08\x0B\x0C\x1F", "<![CDATA[" + r + r + r + r + r + "]]>"},
        {"nul\0!"s, "<![CDATA[nul" + r + "!]]>"},
        {"\xEF\xBF\xBE\xEF\xBF\xBF", "<![CDATA[" + r + r + "]]>"},
        {"\xED\xA0\x80", "<![CDATA[" + r + r + r + "]]>"},
        // Allowed, though unusual: U+FFFD itself, DEL, C1 controls, U+10FFFF.
        {r + "\x7F\xC2\x80\xF4\x8F\xBF\xBF", "<![CDATA[" + r + "\x7F\xC2\x80\xF4\x8F\xBF\xBF]]>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wrap_in_cdata(c.input), c.expected) << c.input;
    }
}

TEST(JunitAttribute, Encoding) {
    const TextCase cases[] = {
        {"plain::name", "plain::name"},
        {"say \"hi\"", "say &quot;hi&quot;"},
        {"a < b && c > d", "a &lt; b &amp;&amp; c > d"},
        {"two\nlines", "two&#xA;lines"},
        {"cr\r tab\t", "cr&#xD; tab&#x9;"},
        {"'single'", "'single'"},
        {"&amp;", "&amp;amp;"},
        {"bad\xC0\xAF", "bad\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"bell\x07", "bell\xEF\xBF\xBD"},
        {"\xEF\xBF\xBF", "\xEF\xBF\xBD"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encode_xml_attribute(c.input), c.expected) << c.input;
    }
}

}  // namespace
}  // namespace harness
