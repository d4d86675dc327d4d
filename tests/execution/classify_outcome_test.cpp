/*
 * Checks how the way a case body ended becomes the outcome that is reported. call_case_body runs a
 * body and yields a BodyResult; classify_outcome weighs that against the descriptor's expectation,
 * then against a time limit if timing options and a measured time are given. The first two tests
 * are tables that build BodyResult values by hand, so no body runs there. The last test runs real
 * bodies to cover the step before.
 */
#include "harness/execution/classify_outcome.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace harness {
namespace {

using namespace std::chrono_literals;

TestCaseDescriptor descriptor(PanicExpectation expectation, std::string source_path = "") {
    TestCaseDescriptor desc;
    desc.name = "a_case";
    desc.panic_expectation = std::move(expectation);
    desc.source_path = std::move(source_path);
    desc.start_line = 40;
    desc.start_col = 4;
    return desc;
}

BodyResult fatal_text(std::string text) {
    // The payload carries both the text, which an expected message is searched in, and the type
    // name of what was thrown.
    return BodyFatalFailure{FailurePayload{std::move(text), "std::runtime_error"}};
}

BodyResult fatal_non_text(std::string type) {
    // Without text there is nothing to search, so a message can name only the type.
    return BodyFatalFailure{FailurePayload{std::nullopt, std::move(type)}};
}

struct ClassifyCase {
    const char* label;
    TestCaseDescriptor desc;
    BodyResult result;
    CaseOutcome expected;
};

TEST(ClassifyOutcome, EveryRule) {
    // Without an expectation only success passes. With one, any failure passes, whether returned
    // or thrown, and success fails.
    const PanicExpectation boom = PanicExpectation::yes_with_message("boom");
    // An expected text is matched as a substring: "boom" is found in "big boom" and "boom!" but
    // not in "bang". A thrown value without text cannot meet it and fails with the type name in
    // the message. Texts inside messages are quoted and escaped, so a newline in one shows as \n
    // and cannot break the layout. The outcomes are compared whole, so the indentation in these
    // messages counts too.
    const ClassifyCase cases[] = {
        {"no expectation, success", descriptor(PanicExpectation::no()), BodySucceeded{},
         CaseOutcome::passed()},
        {"no expectation, returned failure", descriptor(PanicExpectation::no()),
         BodyReturnedFailure{"bad"}, CaseOutcome::failed()},
        {"no expectation, fatal failure", descriptor(PanicExpectation::no()), fatal_text("bad"),
         CaseOutcome::failed()},
        {"no expectation, non-text", descriptor(PanicExpectation::no()), fatal_non_text("int"),
         CaseOutcome::failed()},
        {"expected, fatal text", descriptor(PanicExpectation::yes()), fatal_text("x"),
         CaseOutcome::passed()},
        {"expected, non-text", descriptor(PanicExpectation::yes()), fatal_non_text("int"),
         CaseOutcome::passed()},
        {"expected, returned failure", descriptor(PanicExpectation::yes()),
         BodyReturnedFailure{"x"}, CaseOutcome::passed()},
        {"expected text found", descriptor(boom), fatal_text("big boom"), CaseOutcome::passed()},
        {"expected text in returned message", descriptor(boom), BodyReturnedFailure{"boom!"},
         CaseOutcome::passed()},
        {"empty expected text", descriptor(PanicExpectation::yes_with_message("")), fatal_text(""),
         CaseOutcome::passed()},
        {"expected text missing", descriptor(boom), fatal_text("bang"),
         CaseOutcome::failed_with_message("panic did not contain expected string\n"
                                          "      panic message: \"bang\"\n"
                                          " expected substring: \"boom\"")},
        {"expected text missing, quoting", descriptor(PanicExpectation::yes_with_message("a\"b")),
         BodyReturnedFailure{"line\nnext\t\\"},
         CaseOutcome::failed_with_message("panic did not contain expected string\n"
                                          "      panic message: \"line\\nnext\\t\\\\\"\n"
                                          " expected substring: \"a\\\"b\"")},
        {"expected text, non-text payload", descriptor(boom), fatal_non_text("my::Error"),
         CaseOutcome::failed_with_message("expected panic with string value,\n"
                                          " found non-string value: `my::Error`\n"
                                          "     expected substring: \"boom\"")},
        {"expected, succeeded, with source", descriptor(PanicExpectation::yes(), "tests/x.cpp"),
         BodySucceeded{},
         CaseOutcome::failed_with_message("test did not panic as expected at tests/x.cpp:40:4")},
        {"expected text, succeeded, no source", descriptor(boom), BodySucceeded{},
         CaseOutcome::failed_with_message("test did not panic as expected")},
    };
    for (const ClassifyCase& c : cases) {
        // Neither timing options nor a time are passed, which keeps the time check out of this
        // table.
        EXPECT_EQ(classify_outcome(c.desc, c.result, std::nullopt, std::nullopt), c.expected)
            << c.label;
    }
}

struct TimeCase {
    const char* label;
    CaseKind kind;
    bool ensure_time;
    // Empty when the run did not measure the case.
    std::optional<std::chrono::nanoseconds> exec_time;
    BodyResult result;
    CaseOutcome::Kind expected;
};

TEST(ClassifyOutcome, TimeCheckAppliesOnlyToPassedCasesWithEnsureTime) {
    // The second value of each pair is the one that fails a case. A unit case at 20 ms minus 1 ns
    // passes although it is past the first value of 10 ms.
    TimingOptions timing;
    timing.unit_limit = {10ms, 20ms};
    timing.integration_limit = {500ms, 1000ms};
    timing.doc_limit = {1ms, 2ms};
    using K = CaseOutcome::Kind;
    // Limits are inclusive: exactly 20 ms fails a unit case. A case of unknown kind has no pair in
    // the options and is held to 120 s. Without ensure_time, or without a measured time, no
    // duration changes the outcome.
    const TimeCase cases[] = {
        {"unit at the limit", CaseKind::Unit, true, 20ms, BodySucceeded{}, K::TimeLimitExceeded},
        {"unit just below", CaseKind::Unit, true, 20ms - 1ns, BodySucceeded{}, K::Passed},
        {"integration at 1000 ms", CaseKind::Integration, true, 1000ms, BodySucceeded{},
         K::TimeLimitExceeded},
        {"integration below", CaseKind::Integration, true, 999ms, BodySucceeded{}, K::Passed},
        {"doc above", CaseKind::Doc, true, 3ms, BodySucceeded{}, K::TimeLimitExceeded},
        {"unknown kind: 120 s", CaseKind::Unknown, true, 120s, BodySucceeded{},
         K::TimeLimitExceeded},
        {"unknown kind below", CaseKind::Unknown, true, 120s - 1ns, BodySucceeded{}, K::Passed},
        {"report only", CaseKind::Unit, false, 10s, BodySucceeded{}, K::Passed},
        {"no time measured", CaseKind::Unit, true, std::nullopt, BodySucceeded{}, K::Passed},
        {"failures stay", CaseKind::Unit, true, 10s, BodyReturnedFailure{"x"}, K::Failed},
    };
    for (const TimeCase& c : cases) {
        TestCaseDescriptor desc = descriptor(PanicExpectation::no());
        desc.kind = c.kind;
        // The one option that varies by row; the limits set above stay in force throughout.
        timing.ensure_time = c.ensure_time;
        EXPECT_EQ(classify_outcome(desc, c.result, timing, c.exec_time).kind, c.expected)
            << c.label;
    }
    // A case that failed its expectation keeps its message.
    timing.ensure_time = true;
    // The expectation is judged first and the time check touches passed cases only, so the more
    // telling message is not replaced by a time limit outcome.
    const CaseOutcome outcome =
        classify_outcome(descriptor(PanicExpectation::yes()), BodySucceeded{}, timing, 10s);
    EXPECT_EQ(outcome.kind, K::FailedWithMessage);
}

TEST(ClassifyOutcome, CallCaseBodyTellsTheThreeEndings) {
    EXPECT_EQ(call_case_body([] { return CaseResult::success(); }), BodyResult{BodySucceeded{}});
    EXPECT_EQ(call_case_body([] { return CaseResult::failure("nope"); }),
              BodyResult{BodyReturnedFailure{"nope"}});
    // The return type is spelled out because a lambda that only throws would be deduced to return
    // void. The exception must not leave call_case_body; it comes back as a value.
    const BodyResult fatal = call_case_body([]() -> CaseResult { throw 3; });
    // std::get would throw on another alternative, so a wrong ending has to stop the test here.
    ASSERT_TRUE(std::holds_alternative<BodyFatalFailure>(fatal));
    // The readable name is required; typeid's own name() does not promise that spelling.
    EXPECT_EQ(std::get<BodyFatalFailure>(fatal).payload.type_name, "int");
}

}  // namespace
}  // namespace harness
