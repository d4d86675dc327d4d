// Must not build: a comma inside braces splits a check's expression, which
// would otherwise leave part of it for the message.
#include <vector>

#include "harness/harness.hpp"

HARNESS_CASE(compares_with_a_braced_list) {
    const std::vector<int> v{1, 2};
    HARNESS_CHECK_EQ(v, std::vector<int>{1, 2});
}
