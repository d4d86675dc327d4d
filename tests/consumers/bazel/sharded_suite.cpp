// Seven passing cases, more than three shards can hold one each, so that
// every shard gets work and the split can be checked case by case.

#include "harness/harness.hpp"

using harness::CaseResult;

HARNESS_CASE(case_a) {
    return CaseResult::success();
}

HARNESS_CASE(case_b) {
    return CaseResult::success();
}

HARNESS_CASE(case_c) {
    return CaseResult::success();
}

HARNESS_CASE(case_d) {
    return CaseResult::success();
}

HARNESS_NAMED_CASE(case_e, "case e, with blanks") {
    return CaseResult::success();
}

HARNESS_NAMED_CASE(case_f, "case_f::in::a::path") {
    return CaseResult::success();
}

HARNESS_NAMED_CASE(case_g, "case \"g\" <quoted> & escaped") {
    return CaseResult::success();
}
