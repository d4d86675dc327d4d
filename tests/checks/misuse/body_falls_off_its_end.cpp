// Must be reported: a body that returns a CaseResult on one path and falls off
// its end on the other.
#include "harness/harness.hpp"

HARNESS_CASE(sometimes_returns, harness::ignore()) {
    if (harness::value_text(1) == "1")
        return harness::CaseResult::failure("one");
}
