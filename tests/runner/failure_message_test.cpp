// The message of a failed case whose event carries none, from its output.

#include "harness/runner/failure_message.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace harness::runner {
namespace {

TEST(FailureMessage, APanicLineOrElseTheFirstFailedCheckOrElseFailed) {
    struct Row {
        std::string output;
        std::string message;
    };
    const std::vector<Row> rows = {
        {"printed\nthread 'c' failed: boom\n", "boom"},
        // Another case's panic line, or one inside a line, is not this case's.
        {"thread 'other' failed: no\nx thread 'c' failed: no\n", "failed"},
        {"before\nt.cpp:12: check failed: HARNESS_CHECK_EQ(a, 2)\n  left: 1\n right: 2\n"
         "after\nt.cpp:13: check failed: HARNESS_CHECK(b)\n",
         "t.cpp:12: check failed: HARNESS_CHECK_EQ(a, 2)\n  left: 1\n right: 2"},
        {"src/x.cpp:7: check failed: HARNESS_CHECK(ok())\n  note: two\n        lines\n"
         "  in section: outer / inner\n  printed by the case\n",
         "src/x.cpp:7: check failed: HARNESS_CHECK(ok())\n  note: two\n        lines\n"
         "  in section: outer / inner"},
        {"fixture set-up failed: t.cpp:4: check failed: HARNESS_REQUIRE(f)\n value: 0",
         "fixture set-up failed: t.cpp:4: check failed: HARNESS_REQUIRE(f)\n value: 0"},
        {"t.cpp:9: check failed: HARNESS_CHECK_THROWS(f())\nthrown: nothing\n",
         "t.cpp:9: check failed: HARNESS_CHECK_THROWS(f())\nthrown: nothing"},
        // The words alone, without FILE:LINE before them, are no check.
        {"the check failed: twice\nt.cpp: check failed: x\n:5: check failed: y\n", "failed"},
        {"", "failed"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(failure_message(row.output, "c"), row.message) << row.output;
}

}  // namespace
}  // namespace harness::runner
