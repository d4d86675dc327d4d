/*
 * Checks how a worker's stack size is parsed, chosen and applied. The parser is run over a table
 * of accepted and rejected strings. The choice between environment setting and default is tested
 * in child processes, since the value is kept after its first read. Finally, real workers are
 * started with a requested size and report the size the thread library gave them.
 */
#include "harness/platform/stack_size.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdlib>

#include "harness/platform/worker_thread.hpp"

namespace harness {
namespace {

// An expected nullopt means the text is rejected; it is distinct from 0, which is a valid result.
struct ParseCase {
    const char* text;
    std::optional<std::size_t> expected;
};

const ParseCase kParseCases[] = {
    {"0", 0},
    {"4194304", 4194304},
    {"+65536", 65536},
    {"007", 7},
    {"18446744073709551615", SIZE_MAX},
    {"18446744073709551616", std::nullopt},  // one above the largest
    {"99999999999999999999", std::nullopt},
    {"", std::nullopt},
    {"+", std::nullopt},
    {"++1", std::nullopt},
    {"-1", std::nullopt},
    {" 1", std::nullopt},
    {"1 ", std::nullopt},
    {"1k", std::nullopt},
    {"0x10", std::nullopt},
    {"1e6", std::nullopt},
    {"\xd9\xa3", std::nullopt},  // ARABIC-INDIC DIGIT THREE is not a digit here
};

TEST(StackSizeTest, ParsesUnsignedDecimalsOnly) {
    for (const ParseCase& c : kParseCases) {
        // The quotes in the message make leading and trailing blanks visible when a row fails.
        EXPECT_EQ(parse_stack_size(c.text), c.expected) << '"' << c.text << '"';
    }
}

// The variable is read once per process, so each setting is checked in a
// fresh process (the death-test child re-runs this binary).
void expect_stack_size_for(const char* value, std::size_t expected) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits with 0 when both reads give the expected size. The second read follows a
    // change to 12345678, so a version that read the variable again would exit with 1.
    EXPECT_EXIT(
        {
            if (value == nullptr) {
                ::unsetenv(kMinStackVar);
            } else {
                ::setenv(kMinStackVar, value, 1);
            }
            const std::size_t first = worker_stack_size();
            ::setenv(kMinStackVar, "12345678", 1);  // too late: already read
            std::_Exit(first == expected && worker_stack_size() == expected ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << (value ? value : "(unset)");
}

TEST(StackSizeTest, EnvironmentSettingOrDefault) {
    expect_stack_size_for(nullptr, kDefaultWorkerStackSize);
    expect_stack_size_for("8388608", 8388608);
    expect_stack_size_for("+3145728", 3145728);
    // Text that does not parse falls back to the default instead of stopping the process.
    expect_stack_size_for("lots", kDefaultWorkerStackSize);
    expect_stack_size_for("-4096", kDefaultWorkerStackSize);
    expect_stack_size_for("", kDefaultWorkerStackSize);
    // Pins the default itself at 2 MiB (2 * 1024 * 1024), which the comparisons above would not
    // notice changing.
    EXPECT_EQ(kDefaultWorkerStackSize, 2097152u);
}

// Starts a worker that measures its own stack. If the spawn or the attribute query fails the
// result stays 0, which fails the callers' lower bounds.
std::size_t stack_size_of_worker(std::size_t requested) {
    std::size_t actual = 0;
    WorkerThread::Main main = [&] {
        pthread_attr_t attributes;
        if (::pthread_getattr_np(::pthread_self(), &attributes) != 0)
            return;
        (void)::pthread_attr_getstacksize(&attributes, &actual);
        ::pthread_attr_destroy(&attributes);
    };
    SpawnResult spawned = WorkerThread::spawn("stack", requested, main);
    // The join has to finish before actual is read or goes out of scope, because the worker writes
    // to it by reference.
    if (spawned)
        (void)spawned.value().join();
    return actual;
}

TEST(StackSizeTest, WorkersGetAtLeastTheRequestedStack) {
    EXPECT_GE(stack_size_of_worker(kDefaultWorkerStackSize), kDefaultWorkerStackSize);
    EXPECT_GE(stack_size_of_worker(8u << 20), 8u << 20);
    // Below the platform minimum or not a whole page: raised, not refused.
    EXPECT_GE(stack_size_of_worker(1), static_cast<std::size_t>(PTHREAD_STACK_MIN));
    // 3 * 4096 * 10 + 1 is 122881, one byte more than 30 pages of 4096 bytes. Rounding down would
    // give 122880 and fail; rounding up gives 126976.
    EXPECT_GE(stack_size_of_worker(3 * 4096 * 10 + 1), 3u * 4096 * 10 + 1);
}

}  // namespace
}  // namespace harness
