#pragma once

#include "harness/declare.hpp"
#include "harness/test_case.hpp"

namespace harness {

// The entry a suite calls with its registry. Reads the process arguments and
// environment itself; returns after a successful run, listing or help, and
// otherwise ends the process with status 101.
void harness_main(CaseRegistry registry);

}  // namespace harness

// The process entry of a suite made of declared cases.
#define HARNESS_MAIN()                                        \
    int main() {                                              \
        ::harness::harness_main(::harness::declared_cases()); \
        return 0;                                             \
    }
