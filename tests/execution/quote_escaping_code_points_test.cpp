#include "harness/execution/quote_escaping_code_points.hpp"

#include <gtest/gtest.h>

#include <string>

namespace harness {
namespace {

struct QuoteCase {
    std::string text;
    std::string quoted;
};

TEST(QuoteEscapingCodePoints, EscapesExactlyTheDocumentedCharacters) {
    // The NUL row passes its length, 7, because a std::string built from the bare literal would
    // stop after "nul".
    const QuoteCase cases[] = {
        {"", R"("")"},
        {"plain text", R"("plain text")"},
        {"it's", R"("it's")"},
        {R"(back\slash)", R"("back\\slash")"},
        {R"(say "hi")", R"("say \"hi\"")"},
        {"tab\there", R"("tab\there")"},
        {"cr\rlf\n", R"("cr\rlf\n")"},
        {std::string{"nul\0end", 7}, R"("nul\0end")"},
        {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
        {"\xc2\x85", R"("\u{85}")"},  // NEL, a C1 control
        {"soft\xc2\xad"
         "hyphen",
         R"("soft\u{ad}hyphen")"},
        {"\xe2\x80\x8b", R"("\u{200b}")"},  // zero width space
        {"\xe2\x80\xa8", R"("\u{2028}")"},  // line separator
        {"\xef\xbb\xbf", R"("\u{feff}")"},  // byte order mark
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\xa6\x80",
         "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\xa6\x80\""},
        {"bad \xff byte", R"("bad \xff byte")"},
        {"\xc3", R"("\xc3")"},                  // truncated sequence
        {"\xe0\x80\x80", R"("\xe0\x80\x80")"},  // overlong
        {"\xed\xa0\x80", R"("\xed\xa0\x80")"},  // surrogate
    };
    for (const QuoteCase& c : cases)
        EXPECT_EQ(quote_escaping_code_points(c.text), c.quoted) << c.quoted;
}

}  // namespace
}  // namespace harness
