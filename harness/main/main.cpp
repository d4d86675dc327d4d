// The process entry of a suite whose cases are declared with the macros,
// for suites that link harness::main instead of writing HARNESS_MAIN().

#include "harness/main.hpp"

int main() {
    harness::run_declared_cases();
    return 0;
}
