/*
 * Checks how the facts about one finished test case turn into the outcome that is reported. Small
 * builders make descriptors, body results and facts, tables pair them with the expected answer,
 * and a loop per table compares them and prints the row's label on a mismatch. The code under test
 * works in stages: call_case_body turns the way a callable ends into a BodyResult,
 * classify_outcome weighs that against the expectation and the time limit, decide_verdict adds
 * what happened around the body, and apply_verdict writes the verdict into a CompletedCase. The
 * tests share no mutable state, so their order does not matter.
 */
#include "harness/execution/classify_outcome.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace harness {
namespace {

using namespace std::chrono_literals;

// The fixed position 40:4 appears in a message only when a source path is given: with
// "tests/x.cpp" the text ends in "at tests/x.cpp:40:4", and with the empty default it stops after
// "as expected".
TestCaseDescriptor descriptor(PanicExpectation expectation, std::string source_path = "") {
    TestCaseDescriptor desc;
    desc.name = "a_case";
    desc.panic_expectation = std::move(expectation);
    desc.source_path = std::move(source_path);
    desc.start_line = 40;
    desc.start_col = 4;
    return desc;
}

// The payload has text, so an expected message can be searched for in it.
BodyResult fatal_text(std::string text) {
    return BodyFatalFailure{FailurePayload{std::move(text), "std::runtime_error"}};
}

// With no text there is nothing to search, so a case that expects a message fails, and its failure
// message shows the type name instead.
BodyResult fatal_non_text(std::string type) {
    return BodyFatalFailure{FailurePayload{std::nullopt, std::move(type)}};
}

struct ClassifyCase {
    const char* label;
    TestCaseDescriptor desc;
    BodyResult result;
    CaseOutcome expected;
};

TEST(ClassifyOutcome, EveryRule) {
    const PanicExpectation boom = PanicExpectation::yes_with_message("boom");
    // The expected message is matched as a substring: "big boom" holds "boom", "bang" does not,
    // and an empty expected text is found even in an empty message. A returned failure meets an
    // expectation just as a fatal one does. Both strings are escaped when a message quotes them,
    // so a real newline, tab, backslash or quote stays on one readable line. Without an
    // expectation, a failing body gives the plain failed outcome with no message.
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
        // Passing neither timing options nor a measured time keeps the time limit out of these
        // results.
        EXPECT_EQ(classify_outcome(c.desc, c.result, std::nullopt, std::nullopt), c.expected)
            << c.label;
    }
}

struct TimeCase {
    const char* label;
    CaseKind kind;
    bool ensure_time;
    // Empty means that no time was measured, which is not the same as a time of zero.
    std::optional<std::chrono::nanoseconds> exec_time;
    BodyResult result;
    CaseOutcome::Kind expected;
};

// A passed case becomes TimeLimitExceeded once its time reaches the second value of the pair for
// its kind. The limit itself already counts: 20ms fails a unit case, and one nanosecond less
// passes. The first value does not fail a case, since 999ms passes although it lies above 500ms.
TEST(ClassifyOutcome, TimeCheckAppliesOnlyToPassedCasesWithEnsureTime) {
    TimingOptions timing;
    timing.unit_limit = {10ms, 20ms};
    timing.integration_limit = {500ms, 1000ms};
    timing.doc_limit = {1ms, 2ms};
    using K = CaseOutcome::Kind;
    // The 120 s bound of the unknown kind is not among the limits set above. A case without a
    // measured time passes even with ensure_time on, because there is nothing to compare.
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
        // The rows share one options object, so the flag has to be written on each pass, or the
        // previous row's value would carry over.
        timing.ensure_time = c.ensure_time;
        EXPECT_EQ(classify_outcome(desc, c.result, timing, c.exec_time).kind, c.expected)
            << c.label;
    }
    // A case that failed its expectation keeps its message.
    timing.ensure_time = true;
    // The missed expectation wins over the 10 s run time, so the report still says why the case
    // failed. Setting the flag again keeps this check independent of whichever table row ran last.
    const CaseOutcome outcome =
        classify_outcome(descriptor(PanicExpectation::yes()), BodySucceeded{}, timing, 10s);
    EXPECT_EQ(outcome.kind, K::FailedWithMessage);
}

// The facts of a case whose worker handed over its result.
CaseFacts handed_over(BodyResult body) {
    // The other facts stay at their defaults, so a table row names just the facts in which it
    // differs.
    CaseFacts facts;
    facts.result_handed_over = true;
    facts.body = std::move(body);
    return facts;
}

// Sets one more fact on a copy.
template <class Field, class Value>
CaseFacts with(CaseFacts facts, Field CaseFacts::*field, Value value) {
    // The parameter is a copy, so shared bases such as passed and skipped stay unchanged and calls
    // can be nested to set several facts. Field and Value are deduced separately, so the value
    // need not have the field's exact type, only be assignable to it.
    facts.*field = std::move(value);
    return facts;
}

// The last member being true lets apply_verdict keep the output and time. Verdicts for lost
// results are failures with that member false, which is why their rows spell out all three
// members.
CaseVerdict shown(CaseOutcome outcome) {
    return {std::move(outcome), std::nullopt, true};
}

// The reason travels beside the outcome, not inside it, and apply_verdict later moves it into the
// descriptor's ignore message.
CaseVerdict ignored_with(std::string reason) {
    return {CaseOutcome::ignored(), std::move(reason), false};
}

struct VerdictCase {
    const char* label;
    TestCaseDescriptor desc;
    CaseFacts facts;
    CaseVerdict expected;
};

// Every combination of facts that the harness's own rules combine: a lost
// result, a failed check, a skip, the exit steps, the worker's end, the time
// limit and measured benchmarks. Time limit: 20 ms (Unit) under
// --ensure-time.
TEST(DecideVerdict, EveryCombinationOfFacts) {
    // One set of options serves all rows: 19ms stays under the 20ms limit and 30ms goes over it.
    TimingOptions timing;
    timing.ensure_time = true;
    timing.unit_limit = {10ms, 20ms};
    TestCaseDescriptor plain = descriptor(PanicExpectation::no());
    TestCaseDescriptor expected = descriptor(PanicExpectation::yes(), "tests/x.cpp");
    TestCaseDescriptor boom = descriptor(PanicExpectation::yes_with_message("boom"));
    // The limit is chosen by kind, so all three descriptors must be Unit for the 20ms limit to
    // apply.
    plain.kind = expected.kind = boom.kind = CaseKind::Unit;
    const CaseFacts passed = handed_over(BodySucceeded{});
    const CaseFacts skipped = handed_over(BodySkipped{"no network"});
    // The flag is cleared explicitly, so the lost rows do not rest on the field's default.
    const CaseFacts lost = with(CaseFacts{}, &CaseFacts::result_handed_over, false);
    // Passed in every other respect, so a row built on this shows what the time alone changes.
    const CaseFacts slow = with(passed, &CaseFacts::exec_time, std::optional{30ms});
    BenchSummary summary;
    // The number only has to come back unchanged inside the benchmarked outcome.
    summary.median = 12;
    const std::optional<BenchSummary> measured = summary;
    // Held as a std::string so that a row can append the known reason, as in ": std::bad_alloc".
    const std::string lost_message = kEndedWithoutResult;
    // The location comes from the path given to expected and the fixed position 40:4 in the
    // descriptor builder.
    const CaseOutcome did_not_fail =
        CaseOutcome::failed_with_message("test did not panic as expected at tests/x.cpp:40:4");
    // The rows fix which fact wins. A lost result overrides the rest. A failed check then replaces
    // the body's result and its message, so "bang" is compared although the payload said "boom". A
    // skip stands unless a check failed, in the body or on exit. For a measured benchmark, the
    // expectation and the time limit do not count. Trouble on exit changes only an outcome that
    // would otherwise have passed: a case that is too slow and whose thread also failed is still
    // reported as too slow.
    const VerdictCase cases[] = {
        {"passed", plain, passed, shown(CaseOutcome::passed())},
        {"passed in time", plain, with(passed, &CaseFacts::exec_time, std::optional{19ms}),
         shown(CaseOutcome::passed())},
        {"returned failure", plain, handed_over(BodyReturnedFailure{"bad"}),
         shown(CaseOutcome::failed())},

        {"result lost",
         plain,
         lost,
         {CaseOutcome::failed_with_message(lost_message), std::nullopt, false}},
        {"result lost, reason known",
         plain,
         with(lost, &CaseFacts::lost_result_reason, std::string{"std::bad_alloc"}),
         {CaseOutcome::failed_with_message(lost_message + ": std::bad_alloc"), std::nullopt,
          false}},
        {"result lost, thread failed too",
         plain,
         with(lost, &CaseFacts::thread_ended_in_failure, true),
         {CaseOutcome::failed_with_message(lost_message), std::nullopt, false}},
        {"result lost, whatever the body did",
         plain,
         with(with(lost, &CaseFacts::body, BodyResult{BodySkipped{"x"}}), &CaseFacts::failed_check,
              std::optional<std::string>{"check"}),
         {CaseOutcome::failed_with_message(lost_message), std::nullopt, false}},

        {"failed check, body passed", plain,
         with(passed, &CaseFacts::failed_check, std::optional<std::string>{"a == b"}),
         shown(CaseOutcome::failed())},
        {"failed check beats a skip", plain,
         with(skipped, &CaseFacts::failed_check, std::optional<std::string>{"a == b"}),
         shown(CaseOutcome::failed())},
        {"failed check counts as the expected failure", expected,
         with(passed, &CaseFacts::failed_check, std::optional<std::string>{"a == b"}),
         shown(CaseOutcome::passed())},
        {"failed check's message holds the expected text", boom,
         with(passed, &CaseFacts::failed_check, std::optional<std::string>{"big boom"}),
         shown(CaseOutcome::passed())},
        {"failed check's message replaces the payload's", boom,
         with(handed_over(BodyResult{BodyFatalFailure{FailurePayload{"boom", "int"}}}),
              &CaseFacts::failed_check, std::optional<std::string>{"bang"}),
         shown(CaseOutcome::failed_with_message("panic did not contain expected string\n"
                                                "      panic message: \"bang\"\n"
                                                " expected substring: \"boom\""))},

        {"skip", plain, skipped, ignored_with("no network")},
        {"skip of a case expected to fail", expected, skipped, ignored_with("no network")},
        {"skip, slow", plain, with(skipped, &CaseFacts::exec_time, std::optional{30ms}),
         ignored_with("no network")},
        {"skip, exit check failed", plain, with(skipped, &CaseFacts::exit_check_failed, true),
         shown(CaseOutcome::failed())},
        {"skip, exit step failed", plain, with(skipped, &CaseFacts::exit_step_failed, true),
         ignored_with("no network")},
        {"skip, thread failed", plain, with(skipped, &CaseFacts::thread_ended_in_failure, true),
         ignored_with("no network")},

        {"passed, exit check failed", plain, with(passed, &CaseFacts::exit_check_failed, true),
         shown(CaseOutcome::failed())},
        {"expectation missed, exit check failed", expected,
         with(passed, &CaseFacts::exit_check_failed, true), shown(did_not_fail)},
        {"passed, exit step failed", plain, with(passed, &CaseFacts::exit_step_failed, true),
         shown(CaseOutcome::failed_with_message(kFailedAfterSuccess))},
        {"passed, thread failed", plain, with(passed, &CaseFacts::thread_ended_in_failure, true),
         shown(CaseOutcome::failed_with_message(kFailedAfterSuccess))},
        {"failed, thread failed", plain,
         with(handed_over(BodyReturnedFailure{"bad"}), &CaseFacts::thread_ended_in_failure, true),
         shown(CaseOutcome::failed())},
        {"expected failure, thread failed", expected,
         with(handed_over(BodyReturnedFailure{"bad"}), &CaseFacts::thread_ended_in_failure, true),
         shown(CaseOutcome::failed_with_message(kFailedAfterSuccess))},

        {"too slow", plain, slow, shown(CaseOutcome::time_limit_exceeded())},
        {"too slow, exit check failed", plain, with(slow, &CaseFacts::exit_check_failed, true),
         shown(CaseOutcome::time_limit_exceeded())},
        {"too slow, thread failed", plain, with(slow, &CaseFacts::thread_ended_in_failure, true),
         shown(CaseOutcome::time_limit_exceeded())},

        {"benchmark measured", plain, with(passed, &CaseFacts::measured, measured),
         shown(CaseOutcome::benchmarked(summary))},
        {"benchmark, expectation and time do not count", expected,
         with(slow, &CaseFacts::measured, measured), shown(CaseOutcome::benchmarked(summary))},
        {"benchmark returned failure keeps its message", plain,
         with(handed_over(BodyReturnedFailure{"too slow"}), &CaseFacts::measured, measured),
         shown(CaseOutcome::failed_with_message("too slow"))},
        {"benchmark fatal failure", plain,
         with(handed_over(fatal_text("bad")), &CaseFacts::measured, measured),
         shown(CaseOutcome::failed())},
        {"benchmark failed check", plain,
         with(with(passed, &CaseFacts::measured, measured), &CaseFacts::failed_check,
              std::optional<std::string>{"a == b"}),
         shown(CaseOutcome::failed())},
        {"benchmark skip", plain, with(skipped, &CaseFacts::measured, measured),
         ignored_with("no network")},
    };
    // Whole verdicts are compared, so the skip reason and the show flag are checked along with the
    // outcome.
    for (const VerdictCase& c : cases)
        EXPECT_EQ(decide_verdict(c.desc, c.facts, timing), c.expected) << c.label;
}

// Both halves apply verdicts to the same facts, with 5ms measured, so the differences come from
// the verdict alone.
TEST(DecideVerdict, AppliedVerdictShowsOutputAndTimeOnlyWhenItSaysSo) {
    CaseFacts facts = handed_over(BodySucceeded{});
    facts.exec_time = 5ms;
    CompletedCase shown_case;
    // The output is in the case before the verdict arrives; apply_verdict decides whether it stays
    // or is cleared.
    shown_case.captured_output = "printed\n";
    apply_verdict(shown(CaseOutcome::failed()), facts, shown_case);
    EXPECT_EQ(shown_case.outcome, CaseOutcome::failed());
    EXPECT_EQ(shown_case.exec_time, std::optional{5ms});
    EXPECT_EQ(shown_case.captured_output, "printed\n");
    EXPECT_FALSE(shown_case.descriptor.ignore);

    CompletedCase skipped_case;
    skipped_case.captured_output = "printed\n";
    apply_verdict(ignored_with("why"), facts, skipped_case);
    EXPECT_EQ(skipped_case.outcome, CaseOutcome::ignored());
    EXPECT_EQ(skipped_case.exec_time, std::nullopt);
    EXPECT_EQ(skipped_case.captured_output, "");
    // A skip decided while running ends up looking like a case declared ignored: the descriptor
    // carries the mark and the reason.
    EXPECT_TRUE(skipped_case.descriptor.ignore);
    EXPECT_EQ(skipped_case.descriptor.ignore_message, std::optional<std::string>{"why"});
}

TEST(ClassifyOutcome, CallCaseBodyTellsTheThreeEndings) {
    EXPECT_EQ(call_case_body([] { return CaseResult::success(); }), BodyResult{BodySucceeded{}});
    EXPECT_EQ(call_case_body([] { return CaseResult::failure("nope"); }),
              BodyResult{BodyReturnedFailure{"nope"}});
    // The return type must be written out, because a lambda that only throws would be deduced to
    // return void. An int carries no text, so its type name is what identifies the failure.
    const BodyResult fatal = call_case_body([]() -> CaseResult { throw 3; });
    // This must stop the test on a mismatch, since std::get on the wrong alternative throws.
    ASSERT_TRUE(std::holds_alternative<BodyFatalFailure>(fatal));
    EXPECT_EQ(std::get<BodyFatalFailure>(fatal).payload.type_name, "int");
}

}  // namespace
}  // namespace harness
