#pragma once

namespace harness {

// The entry of a suite made of declared cases: runs harness_main over them.
// Reads the process arguments and environment itself; returns after a
// successful run, listing or help, and otherwise ends the process with
// status 101.
void run_declared_cases();

}  // namespace harness

// The process entry of a suite made of declared cases.
#define HARNESS_MAIN()                   \
    int main() {                         \
        ::harness::run_declared_cases(); \
        return 0;                        \
    }
