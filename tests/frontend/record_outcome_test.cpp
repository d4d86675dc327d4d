/*
 * Hands record_outcome one passing and two failing cases, once with show_output off and once with
 * it on, and checks what RunState keeps of them.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "harness/frontend/run_driver.hpp"

namespace harness {
namespace {

CompletedCase completed(const std::string& name, CaseOutcome outcome, std::string output) {
    CompletedCase done;
    done.descriptor.name = name;
    done.outcome = std::move(outcome);
    done.captured_output = std::move(output);
    return done;
}

// Only --show-output shows passing cases (the successes section), so
// without it the run keeps nothing of them but the count; failures always
// keep their output.
TEST(RecordOutcome, KeepsPassingCasesOnlyWhenTheyWillBeShown) {
    for (const bool show_output : {false, true}) {
        // A new state for each round keeps the counts and lists of the first round out of the
        // second.
        RunState state;
        state.show_output = show_output;
        record_outcome(state, completed("passes", CaseOutcome::passed(), "passing output\n"));
        record_outcome(state, completed("fails", CaseOutcome::failed(), "failing output\n"));
        record_outcome(
            state, completed("fails_with_note", CaseOutcome::failed_with_message("why"), "text\n"));
        if (show_output) {
            // ASSERT, not EXPECT: the next lines index element 0, which must exist.
            ASSERT_EQ(state.successes.size(), 1u);
            EXPECT_EQ(state.successes[0].descriptor.name, "passes");
            EXPECT_EQ(state.successes[0].captured_output, "passing output\n");
        } else {
            EXPECT_TRUE(state.successes.empty());
        }
        ASSERT_EQ(state.failures.size(), 2u);
        EXPECT_EQ(state.failures[0].captured_output, "failing output\n");
        // The message is appended as a `note: ` line. The output already ends in a line end, so no
        // blank line comes between.
        EXPECT_EQ(state.failures[1].captured_output, "text\nnote: why");
        // The counts are the same in both rounds, whether or not the passing case is kept.
        EXPECT_EQ(state.passed, 1u);
        EXPECT_EQ(state.failed, 2u);
    }
}

}  // namespace
}  // namespace harness
