/*
 * Checks JSON text escaping through both of its functions, one returning a new string and one
 * appending to an existing one. Quotes, backslashes, bytes below 0x20 and 0x7F are escaped; UTF-8
 * sequences pass through unchanged.
 */
#include "harness/report/json_escape.hpp"

#include <gtest/gtest.h>

#include <string>

namespace harness {
namespace {

using namespace std::string_literals;

struct EscapeCase {
    std::string input;
    std::string expected;
};

TEST(JsonEscape, EscapesExactlyTheSpecialBytes) {
    // The NUL row needs its s suffix: as a plain literal it would end at the first byte and become
    // an empty input.
    const EscapeCase cases[] = {
        {"plain text", "plain text"},
        {"", ""},
        {"say \"hi\"", R"(say \"hi\")"},
        {R"(back\slash)", R"(back\\slash)"},
        {"a\tb", R"(a\tb)"},
        {"a\nb", R"(a\nb)"},
        {"\b\f\r", R"(\b\f\r)"},
        {"\x01", R"(\u0001)"},
        {"\x7F", R"(\u007f)"},
        {"\x0B\x0E\x1F", R"(\u000b\u000e\u001f)"},
        {"\x00"s, R"(\u0000)"},
        {"caf\xC3\xA9/path", "caf\xC3\xA9/path"},
        {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},
        {"\xE2\x80\xA8 \xF0\x9F\x98\x80", "\xE2\x80\xA8 \xF0\x9F\x98\x80"},
        {"x\"\\\t\x01y", R"(x\"\\\t\u0001y)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(escape_json_text(c.input), c.expected) << c.input;
    }
}

TEST(JsonEscape, EveryControlByteHasAnEscape) {
    for (int byte = 0; byte < 0x20; ++byte) {
        const std::string escaped = escape_json_text(std::string(1, static_cast<char>(byte)));
        ASSERT_EQ(escaped.front(), '\\') << byte;
        ASSERT_LE(escaped.size(), 6u) << byte;
    }
}

TEST(JsonEscape, AppendKeepsWhatIsThere) {
    // The quote already in the string must stay as it is; only the appended one gets a backslash.
    std::string out = "\"";
    append_escaped_json_text(out, "a\"b");
    EXPECT_EQ(out, R"("a\"b)");
}

}  // namespace
}  // namespace harness
