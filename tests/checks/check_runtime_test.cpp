// The check runtime inside a case: what a failed check writes to the case's
// captured output, what it records as the case's message, and how REQUIRE
// ends the body. Runs the checks on a thread that holds a case's record and
// capture buffer, as a case's worker thread does.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "harness/check.hpp"
#include "harness/failure.hpp"
#include "harness/platform/capture.hpp"
#include "harness/platform/check_record.hpp"

namespace {

struct CaseThreadState {
    std::shared_ptr<harness::CheckRecord> record = std::make_shared<harness::CheckRecord>();
    std::shared_ptr<harness::CaptureBuffer> output = std::make_shared<harness::CaptureBuffer>();
};

// Runs `body` on a fresh thread that has the state's record and buffer.
template <class Body>
void run_as_case(const CaseThreadState& state, Body body) {
    std::thread([&] {
        harness::set_check_record(state.record);
        harness::set_capture_target(state.output);
        body();
        harness::set_capture_target(nullptr);
        harness::set_check_record(nullptr);
    }).join();
}

TEST(CheckRuntime, PassingChecksWriteAndRecordNothing) {
    CaseThreadState state;
    run_as_case(state, [] {
        HARNESS_CHECK(1 + 1 == 2);
        HARNESS_CHECK_LT(-1, 0u + 1);
        HARNESS_REQUIRE_NE(std::string{"a"}, "b");
        HARNESS_CHECK_THROWS(throw 1);
    });
    EXPECT_EQ(state.output->contents(), "");
    EXPECT_EQ(state.record->failure_count(), 0u);
}

TEST(CheckRuntime, FailedChecksWriteAtOnceAndTheFirstIsTheMessage) {
    CaseThreadState state;
    int line = 0;
    run_as_case(state, [&] {
        line = __LINE__ + 1;
        HARNESS_CHECK_EQ(2, 3);
        harness::eprint("between\n");
        HARNESS_CHECK(false, "second");
    });
    const std::string first = std::string{__FILE__} + ":" + std::to_string(line) +
                              ": check failed: HARNESS_CHECK_EQ(2, 3)\n  left: 2\n right: 3";
    EXPECT_EQ(
        state.output->contents(),
        first + "\nbetween\n" + __FILE__ + ":" + std::to_string(line + 2) +
            ": check failed: HARNESS_CHECK(false, \"second\")\n value: false\n  note: second\n");
    EXPECT_EQ(state.record->first_failure(), first);
    EXPECT_EQ(state.record->failure_count(), 2u);
}

TEST(CheckRuntime, RequireThrowsItsTextAndStopsTheBody) {
    CaseThreadState state;
    std::string thrown;
    bool went_on = false;
    run_as_case(state, [&] {
        try {
            HARNESS_REQUIRE_EQ(1, 2);
            went_on = true;
        } catch (const harness::Failure& failure) {
            thrown = failure.message();
        }
    });
    EXPECT_FALSE(went_on);
    EXPECT_NE(thrown.find("check failed: HARNESS_REQUIRE_EQ(1, 2)\n  left: 1\n right: 2"),
              std::string::npos)
        << thrown;
    // The report of the thrown failure shows the text; nothing is written twice.
    EXPECT_EQ(state.output->contents(), "");
    EXPECT_EQ(state.record->first_failure(), thrown);
}

TEST(CheckRuntime, ContextPrefixesTheWrittenTextAndTheMessage) {
    CaseThreadState state;
    state.record->set_context("fixture set-up failed: ");
    run_as_case(state, [] { HARNESS_CHECK(false); });
    const std::string written = state.output->contents();
    EXPECT_EQ(written.rfind("fixture set-up failed: ", 0), 0u) << written;
    EXPECT_EQ(state.record->first_failure().value() + "\n", written);
}

TEST(CheckRuntime, MessageIsEvaluatedOnlyOnFailure) {
    CaseThreadState state;
    int evaluated = 0;
    auto message = [&] {
        ++evaluated;
        return std::string{"m"};
    };
    run_as_case(state, [&] {
        HARNESS_CHECK(true, message());
        HARNESS_CHECK_EQ(1, 1, message());
        HARNESS_CHECK_EQ(1, 2, message());
    });
    EXPECT_EQ(evaluated, 1);
}

}  // namespace
