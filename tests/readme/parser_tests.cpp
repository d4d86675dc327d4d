// The parser_tests of the README's CMake and pkg-config examples: a passing
// case and an ignored one, so that a check sees one CTest test per case.
#include "harness/harness.hpp"

HARNESS_CASE(parse_numbers) {
    HARNESS_CHECK_EQ(6 * 7, 42);
}

HARNESS_CASE(reads_the_network, harness::ignore("needs a network")) {
    harness::fail("an ignored case ran");
}
