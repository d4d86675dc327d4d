// Must not build: a check that compares values of a type without operator==.
#include "harness/harness.hpp"

namespace {
struct Point {
    int x;
    int y;
};
}  // namespace

HARNESS_CASE(compares_points) {
    const Point a{1, 2};
    const Point b{1, 2};
    HARNESS_CHECK_EQ(a, b);
}
