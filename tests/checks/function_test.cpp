#include "harness/function.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <utility>

// Counts the allocations of this test binary, to show which callables a
// Function holds without one.
namespace {
std::atomic<long> g_allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc{};
}
// The harness's own nothrow allocations (the thread-start hook's) are freed
// by the operator delete below, so they come from the same place.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}

namespace harness {
namespace {

TEST(Function, IsEmptyUntilGivenACallable) {
    Function<int()> empty;
    EXPECT_FALSE(empty);
    Function<int()> null = nullptr;
    EXPECT_FALSE(null);
    Function<int()> full = [] { return 7; };
    ASSERT_TRUE(full);
    EXPECT_EQ(full(), 7);
}

TEST(Function, PassesArgumentsAndReturnsTheResult) {
    Function<std::string(const std::string&, int&)> join = [](const std::string& text, int& calls) {
        ++calls;
        return text + "!";
    };
    int calls = 0;
    EXPECT_EQ(join("a", calls), "a!");
    EXPECT_EQ(join("b", calls), "b!");
    EXPECT_EQ(calls, 2);
}

TEST(Function, AVoidSignatureDiscardsTheResult) {
    int calls = 0;
    Function<void()> step = [&calls] { return ++calls; };
    step();
    EXPECT_EQ(calls, 1);
}

int twice(int value) {
    return 2 * value;
}

TEST(Function, HoldsAPlainFunction) {
    Function<int(int)> call = &twice;
    EXPECT_EQ(call(21), 42);
}

// A copy owns its own callable: state changed through one is not seen through
// the other.
TEST(Function, CopiesAreIndependent) {
    Function<int()> counter = [count = 0]() mutable { return ++count; };
    EXPECT_EQ(counter(), 1);
    Function<int()> copy = counter;
    EXPECT_EQ(copy(), 2);
    EXPECT_EQ(copy(), 3);
    EXPECT_EQ(counter(), 2);

    Function<int()> assigned;
    assigned = copy;
    EXPECT_EQ(assigned(), 4);
    EXPECT_EQ(copy(), 4);
}

// Moving hands over the callable without copying it; the source is left empty.
TEST(Function, MovingTransfersTheCallable) {
    auto shared = std::make_shared<int>(5);
    Function<int()> source = [shared] { return *shared; };
    EXPECT_EQ(shared.use_count(), 2);
    Function<int()> target = std::move(source);
    EXPECT_EQ(shared.use_count(), 2);
    EXPECT_FALSE(source);  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(target(), 5);
}

// Destroying or replacing a Function destroys the callable it held.
TEST(Function, ReleasesItsCallable) {
    auto shared = std::make_shared<int>(1);
    {
        Function<int()> holder = [shared] { return *shared; };
        Function<int()> copy = holder;
        EXPECT_EQ(shared.use_count(), 3);
        copy = [] { return 0; };
        EXPECT_EQ(shared.use_count(), 2);
    }
    EXPECT_EQ(shared.use_count(), 1);
}

// Plain functions and small lambdas that capture a reference or two (what
// the declaration macros hand over for every case) cost no allocation, not
// even when copied; bigger callables still work and copy independently.
TEST(Function, HoldsSmallCallablesWithoutAllocating) {
    int calls = 0;
    const long before = g_allocations.load();
    Function<int(int)> plain = &twice;
    Function<int()> small = [&calls] { return ++calls; };
    Function<int(int)> plain_copy = plain;
    Function<int()> small_copy = small;
    Function<int()> moved = std::move(small);
    const long after = g_allocations.load();
    EXPECT_EQ(after, before);
    EXPECT_EQ(plain_copy(4), 8);
    EXPECT_EQ(small_copy(), 1);
    EXPECT_EQ(moved(), 2);

    std::array<int, 16> big{};
    big[15] = 7;
    Function<int()> large = [big] { return big[15]; };
    Function<int()> large_copy = large;
    EXPECT_GT(g_allocations.load(), after);
    large = nullptr;
    EXPECT_FALSE(large);
    EXPECT_EQ(large_copy(), 7);
}

}  // namespace
}  // namespace harness
