// A consumer's suite: plain cases, names that need care on their way through
// CTest, one case that fails, one ignored case, one that skips itself and one
// that must fail. Its main comes from harness::main.

#include <stdexcept>

#include "harness/harness.hpp"

using harness::CaseResult;

HARNESS_CASE(adds_numbers) {
    return 2 + 2 == 4 ? CaseResult::success() : CaseResult::failure("arithmetic");
}

HARNESS_CASE(fails_on_purpose) {
    return CaseResult::failure("this case fails so that the check sees a failure");
}

HARNESS_CASE(ignored_for_now, harness::ignore("not yet")) {
    return CaseResult::failure("an ignored case must not run");
}

HARNESS_CASE(skips_at_run_time) {
    harness::skip("nothing to check here");
}

HARNESS_CASE(throws_as_expected, harness::should_fail("expected")) {
    throw std::runtime_error("expected failure");
}

HARNESS_NAMED_CASE(blanks, "a name with blanks") {
    return CaseResult::success();
}

HARNESS_NAMED_CASE(quotes, "quoted \"name\"") {
    return CaseResult::success();
}

HARNESS_NAMED_CASE(path, "parser::tests::empty_input") {
    return CaseResult::success();
}

HARNESS_NAMED_CASE(brackets, "brackets [1] ]=] [[") {
    return CaseResult::success();
}

HARNESS_NAMED_CASE(bracket_closer_start, "ends in ]=") {
    return CaseResult::success();
}

HARNESS_NAMED_CASE(semicolons, "one;two") {
    return CaseResult::success();
}

HARNESS_NAMED_CASE(prefix, "one") {
    return CaseResult::success();
}
