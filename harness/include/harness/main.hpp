#pragma once

// The entries of a suite made of declared cases.
//
// Bodies: harness/frontend/harness_main.cpp

namespace harness {

// The entry of a suite made of declared cases: runs harness_main over them.
// Reads the process arguments and environment itself; returns after a
// successful run, listing or help, and otherwise ends the process with
// status 101.
void run_declared_cases();

// The same for a suite whose own main reads options of its own first: it
// hands over the arguments it did not consume, program name first, exactly
// as main received them otherwise (argv[argc] may be absent). The harness
// reads these instead of the process's arguments.
//
//     int main(int argc, char** argv) {
//         std::vector<char*> rest = take_my_options(argc, argv);  // keeps argv[0]
//         harness::run_declared_cases(static_cast<int>(rest.size()), rest.data());
//     }
void run_declared_cases(int argc, const char* const* argv);

}  // namespace harness

// The process entry of a suite made of declared cases.
#define HARNESS_MAIN()                   \
    int main() {                         \
        ::harness::run_declared_cases(); \
        return 0;                        \
    }
