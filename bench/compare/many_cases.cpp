// 100,000 (or argv[1]) trivial cases registered at run time, for the peak
// memory of a long run: the same registry a suite of that many declarations
// hands over, without compiling that many declarations.

#include <memory>
#include <string>
#include <vector>

#include "harness/harness.hpp"
#include "harness/registration.hpp"

namespace {

harness::CaseResult trivial() {
    return harness::CaseResult::success();
}

}  // namespace

int main() {
    constexpr std::size_t kCases = 100'000;
    std::vector<harness::TestCase> cases(kCases);
    std::vector<const harness::TestCase*> registry;
    registry.reserve(kCases);
    for (std::size_t i = 0; i < kCases; ++i) {
        harness::TestCase& test_case = cases[i];
        std::string name = std::to_string(i);
        test_case.descriptor.name = "trivial_" + std::string(6 - name.size(), '0') + name;
        test_case.descriptor.source_path = "bench/compare/many_cases.cpp";
        test_case.descriptor.start_line = i + 1;
        test_case.descriptor.start_col = 14;
        test_case.descriptor.kind = harness::CaseKind::Unit;
        test_case.body = harness::CaseBody{&trivial};
        registry.push_back(&test_case);
    }
    harness::harness_main(harness::CaseRegistry{registry});
    return 0;
}
