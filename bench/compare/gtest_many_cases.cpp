// GoogleTest's counterpart of many_cases.cpp: 100,000 trivial tests
// registered at run time.

#include <gtest/gtest.h>

#include <string>

namespace {

// Registers one empty test body 100,000 times under distinct names, then runs them all.
class Trivial : public testing::Test {
    void TestBody() override {}
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    for (int i = 0; i < 100'000; ++i) {
        const std::string name = "trivial_" + std::to_string(i);
        // The null pointers say that the test has no type parameter and no value parameter.
        testing::RegisterTest("Many", name.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                              []() -> testing::Test* { return new Trivial; });
    }
    return RUN_ALL_TESTS();
}
