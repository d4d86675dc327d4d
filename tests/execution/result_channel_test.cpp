#include "harness/execution/result_channel.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace harness {
namespace {

CompletedCase result(std::size_t id) {
    CompletedCase completed;
    completed.case_id = id;
    return completed;
}

TEST(ResultChannel, EachSendersResultsArriveInSendingOrder) {
    auto channel = make_result_channel();
    const ResultSender& sender = channel.first;
    ResultReceiver& receiver = channel.second;
    constexpr std::size_t kSenders = 4;
    constexpr std::size_t kEach = 500;
    {
        std::vector<std::jthread> threads;
        for (std::size_t s = 0; s < kSenders; ++s) {
            threads.emplace_back([&sender, s] {
                for (std::size_t i = 0; i < kEach; ++i)
                    sender.send(result(s * kEach + i));
            });
        }
        std::vector<std::size_t> next(kSenders, 0);
        for (std::size_t n = 0; n < kSenders * kEach; ++n) {
            const std::size_t id = receiver.receive().case_id;
            const std::size_t s = id / kEach;
            ASSERT_LT(s, kSenders);
            EXPECT_EQ(id % kEach, next[s]++);
        }
    }
}

TEST(ResultChannel, ReceiveUntilAPassedDeadline) {
    auto [sender, receiver] = make_result_channel();
    EXPECT_FALSE(receiver.receive_until(monotonic_now()).has_value());
    sender.send(result(7));
    // A result that is already there is taken even though the deadline passed.
    const std::optional<CompletedCase> got =
        receiver.receive_until(monotonic_now() - std::chrono::seconds{1});
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->case_id, 7u);
}

}  // namespace
}  // namespace harness
