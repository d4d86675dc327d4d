/*
 * Sends completed cases through a channel and checks their order, the handling of deadlines, and
 * how long the memory behind a result stays alive. A result travels in one of two ways: send is
 * handed a CompletedCase, while send_prepared queues a slot that lives inside a block owned by a
 * shared_ptr. Such a slot needs its owner and its contents before it is sent, which
 * block_with_result sees to. The tests then watch a flag set by the block's destructor to learn
 * when the channel has let go of it.
 */
#include "harness/execution/result_channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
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
        // Declared in an inner scope so that the threads are joined before the channel they send
        // into is destroyed, also when an assertion returns early.
        std::vector<std::jthread> threads;
        for (std::size_t s = 0; s < kSenders; ++s) {
            // All threads share one const sender, so send has to cope with concurrent calls; s is
            // copied because the loop goes on changing it.
            threads.emplace_back([&sender, s] {
                for (std::size_t i = 0; i < kEach; ++i)
                    sender.send(result(s * kEach + i));
            });
        }
        // next[s] is the position expected next from sender s. Id 1203, for example, is sender
        // 1203 / 500 = 2 at position 1203 % 500 = 203. Results of different senders may interleave
        // freely.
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

// A sender's block that holds a result slot, as the block of a case's worker
// does, and tells when it is destroyed.
struct SenderBlock {
    SenderBlock(const ResultSender& s, std::atomic<bool>& flag) : sender(s), destroyed(flag) {}
    ~SenderBlock() { destroyed.store(true); }

    ResultSender sender;
    // A reference, so the flag must outlive the block: the tests declare their flags before the
    // blocks.
    std::atomic<bool>& destroyed;
    ResultSlot slot;
};

std::shared_ptr<SenderBlock> block_with_result(const ResultSender& sender,
                                               std::atomic<bool>& destroyed, std::size_t id) {
    auto block = std::make_shared<SenderBlock>(sender, destroyed);
    // The slot is a member of the very block it gets as owner, so a queued slot can keep its own
    // storage alive.
    block->slot.set_owner(block);
    block->slot.front().case_id = id;
    block->slot.front().captured_output = "output of the case";
    return block;
}

TEST(ResultChannel, APreparedResultKeepsItsBlockUntilItIsTaken) {
    auto [sender, receiver] = make_result_channel();
    std::atomic<bool> destroyed{false};
    {
        auto block = block_with_result(sender, destroyed, 3);
        block->sender.send_prepared(block->slot);
    }
    // The test's own pointer went with the scope above, so the queued slot is what still holds the
    // block.
    EXPECT_FALSE(destroyed.load());
    const CompletedCase got = receiver.receive();
    EXPECT_TRUE(destroyed.load());
    EXPECT_EQ(got.case_id, 3u);
    EXPECT_EQ(got.captured_output, "output of the case");
}

TEST(ResultChannel, PreparedAndAllocatedResultsArriveInSendingOrder) {
    auto [sender, receiver] = make_result_channel();
    std::atomic<bool> first_destroyed{false};
    std::atomic<bool> third_destroyed{false};
    auto first = block_with_result(sender, first_destroyed, 1);
    auto third = block_with_result(sender, third_destroyed, 3);
    first->sender.send_prepared(first->slot);
    sender.send(result(2));
    third->sender.send_prepared(third->slot);
    EXPECT_EQ(receiver.receive().case_id, 1u);
    EXPECT_EQ(receiver.receive().case_id, 2u);
    EXPECT_EQ(receiver.receive().case_id, 3u);
    EXPECT_FALSE(receiver.receive_until(monotonic_now()).has_value());
}

// Queued results go with the receiver, and later ones are dropped: a block
// that holds a sender is never kept alive by the channel it sends into.
TEST(ResultChannel, WithoutAReceiverNoResultKeepsItsBlock) {
    std::atomic<bool> queued_destroyed{false};
    std::atomic<bool> late_destroyed{false};
    std::shared_ptr<SenderBlock> queued;
    std::shared_ptr<SenderBlock> late;
    {
        auto [sender, receiver] = make_result_channel();
        queued = block_with_result(sender, queued_destroyed, 1);
        late = block_with_result(sender, late_destroyed, 2);
        queued->sender.send_prepared(queued->slot);
        sender.send(result(7));
    }
    // The receiver is gone by now; the block's own copy of the sender still reaches the channel.
    late->sender.send_prepared(late->slot);
    late->sender.send(result(8));
    // Dropping the test's pointers comes before the checks. Had the channel kept a slot, block,
    // sender and channel would hold each other and the flag would stay false.
    queued.reset();
    late.reset();
    EXPECT_TRUE(queued_destroyed.load());
    EXPECT_TRUE(late_destroyed.load());
}

}  // namespace
}  // namespace harness
