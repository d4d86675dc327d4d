// The public headers hand back harness::Text where std::string would pull
// <string> into every suite source; keep it so.
#include "harness/harness.hpp"

#if defined(_GLIBCXX_STRING)
#error "harness/harness.hpp includes <string>"
#endif

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <utility>

namespace harness {
namespace {

TEST(Text, EmptyTextIsAnEmptyCString) {
    const Text empty;
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_STREQ(empty.c_str(), "");
    EXPECT_EQ(empty.view(), "");
}

TEST(Text, KeepsEveryByteAndEndsInNul) {
    // The explicit length 4 keeps the embedded NUL: a view built from the bare literal would end
    // after "a".
    const std::string_view bytes{"a\0b\n", 4};
    const Text text{bytes};
    EXPECT_EQ(text.size(), 4u);
    EXPECT_EQ(text.view(), bytes);
    EXPECT_EQ(text.c_str()[4], '\0');
}

TEST(Text, CopiesAreIndependentAndMovesLeaveEmpty) {
    Text original{"first"};
    Text copy = original;
    original += " changed";
    EXPECT_EQ(copy, "first");
    EXPECT_EQ(original, "first changed");

    Text moved = std::move(original);
    EXPECT_EQ(moved, "first changed");
    EXPECT_TRUE(original.empty());  // NOLINT(bugprone-use-after-move): moved-from state is defined
    EXPECT_STREQ(original.c_str(), "");

    copy = moved;
    EXPECT_EQ(copy, "first changed");
    // The reference makes this a self-assignment; an assignment that dropped its old buffer before
    // reading the source would lose the text here.
    const Text& same = copy;
    copy = same;
    EXPECT_EQ(copy, "first changed");
}

TEST(Text, AppendsToItselfAndToEmpty) {
    Text text;
    text += "";
    EXPECT_TRUE(text.empty());
    text += "ab";
    // The argument is the destination itself, so its bytes must survive a change of buffer while
    // appending: "ab" becomes "abab", with the NUL at index 4.
    text += text;
    EXPECT_EQ(text, "abab");
    EXPECT_EQ(text.c_str()[4], '\0');
}

TEST(Text, WorksWhereStringsAre) {
    const Text text{"value"};
    const std::string copied{text};
    EXPECT_EQ(copied, "value");
    EXPECT_TRUE(text == std::string{"value"});
    // "valu" is a prefix of "value", so equality has to take the length into account.
    EXPECT_FALSE(text == std::string_view{"valu"});
    EXPECT_NE(text, Text{"other"});
    std::ostringstream out;
    out << text;
    EXPECT_EQ(out.str(), "value");
}

TEST(Text, FailureAndCaseResultKeepTheirMessages) {
    std::string message = "went wrong";
    const Failure failure{message};
    const CaseResult result = CaseResult::failure(message);
    // Both objects must hold their own bytes, since the caller's string changes after they were
    // made.
    message = "overwritten";
    EXPECT_STREQ(failure.what(), "went wrong");
    EXPECT_EQ(failure.message(), "went wrong");
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.message(), "went wrong");
    // An empty message is still a failure, so ok() cannot be worked out from the message text.
    EXPECT_FALSE(CaseResult::failure("").ok());
    EXPECT_TRUE(CaseResult::success().ok());
}

}  // namespace
}  // namespace harness
