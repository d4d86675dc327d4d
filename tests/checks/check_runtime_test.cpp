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
#include "harness/output.hpp"
#include "harness/platform/capture/capture.hpp"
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

// A thread the case starts: a failed REQUIRE or fail() there ends the
// thread's function where it reaches the thread's start, and the case's
// record and output get its text once; the case's own code goes on.
TEST(CheckRuntime, FailureOnAStartedThreadEndsThatThreadAndFailsTheCase) {
    harness::enable_capture_inheritance();
    struct Way {
        const char* label;
        void (*fail)();
        const char* text;
    };
    const Way ways[] = {
        {"require", [] { HARNESS_REQUIRE_EQ(2, 3); }, "check failed: HARNESS_REQUIRE_EQ(2, 3)"},
        {"fail", [] { harness::fail("no connection"); }, "no connection"},
    };
    for (const Way& way : ways) {
        CaseThreadState state;
        bool thread_went_on = false;
        bool case_went_on = false;
        run_as_case(state, [&] {
            std::thread{[&] {
                way.fail();
                thread_went_on = true;
            }}.join();
            case_went_on = true;
        });
        EXPECT_FALSE(thread_went_on) << way.label;
        EXPECT_TRUE(case_went_on) << way.label;
        EXPECT_EQ(state.record->failure_count(), 1u) << way.label;
        const std::string first = state.record->first_failure().value_or("");
        EXPECT_NE(first.find(way.text), std::string::npos) << way.label << ": " << first;
        EXPECT_EQ(state.output->contents(), "thread '<unnamed>' failed: " + first + "\n")
            << way.label;
    }
}

// Once the case's record is closed, a failure on a thread it left behind is
// a stray check: kept for the end of the run, written nowhere now, and a
// REQUIRE there still ends the thread's function.
TEST(CheckRuntime, FailuresAfterTheRecordClosedAreStrayChecks) {
    harness::enable_capture_inheritance();
    harness::begin_collecting_stray_checks();
    CaseThreadState state;
    bool thread_went_on = false;
    run_as_case(state, [&] {
        std::thread{[&] {
            (void)state.record->close();
            HARNESS_CHECK_EQ(4, 5);
            harness::fail("after the end");
            thread_went_on = true;
        }}.join();
        std::thread{[&] {
            HARNESS_REQUIRE(false);
            thread_went_on = true;
        }}.join();
    });
    const harness::StrayChecks strays = harness::finish_collecting_stray_checks();
    EXPECT_FALSE(thread_went_on);
    EXPECT_EQ(state.record->failure_count(), 0u);
    EXPECT_EQ(state.output->contents(), "");
    ASSERT_EQ(strays.count, 3u);
    ASSERT_EQ(strays.kept.size(), 3u);
    const std::string heading =
        "error: a check failed outside any running case, on thread '<unnamed>'\n";
    EXPECT_EQ(strays.kept[0].rfind(heading, 0), 0u) << strays.kept[0];
    EXPECT_NE(strays.kept[0].find("check failed: HARNESS_CHECK_EQ(4, 5)\n  left: 4\n right: 5\n"),
              std::string::npos)
        << strays.kept[0];
    EXPECT_EQ(strays.kept[1], heading + "after the end\n");
    EXPECT_NE(strays.kept[2].find("check failed: HARNESS_REQUIRE(false)"), std::string::npos)
        << strays.kept[2];
}

}  // namespace
