#include "harness/core/declared_cases.hpp"

#include <algorithm>
#include <deque>
#include <vector>

namespace harness {

namespace {

// Filled while static initialisers run, read afterwards; a function-local
// static so that declarations in any translation unit find it constructed.
struct DeclaredCases {
    std::deque<TestCase> cases;  // stable addresses
    std::vector<const TestCase*> ordered;
};

DeclaredCases& declared() {
    static DeclaredCases instance;
    return instance;
}

}  // namespace

void declare_case(TestCase test_case) {
    DeclaredCases& all = declared();
    all.cases.push_back(std::move(test_case));
    all.ordered.clear();
}

CaseRegistry declared_cases() {
    DeclaredCases& all = declared();
    if (all.ordered.size() != all.cases.size()) {
        all.ordered.clear();
        for (const TestCase& test_case : all.cases)
            all.ordered.push_back(&test_case);
        std::stable_sort(
            all.ordered.begin(), all.ordered.end(),
            [](const TestCase* a, const TestCase* b) { return a->desc.name < b->desc.name; });
    }
    return all.ordered;
}

}  // namespace harness
