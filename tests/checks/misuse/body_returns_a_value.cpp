// Must not build: a case body that returns neither void nor a CaseResult.
#include "harness/harness.hpp"

HARNESS_CASE(returns_a_count) {
    return 3;
}
