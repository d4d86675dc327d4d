// Must not build when compiled with -fno-exceptions: a check that catches.
#include "harness/harness.hpp"

HARNESS_CASE(expects_a_throw) {
    HARNESS_CHECK_THROWS(harness::fail("x"));
}
