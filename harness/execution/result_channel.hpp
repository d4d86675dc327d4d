#pragma once

// The result channel: an unbounded first-in first-out queue of completed
// cases with any number of senders (workers, the driver itself) and one
// receiver (the driver). Sending never blocks for long and never fails; the
// state lives as long as any sender or the receiver, so a worker abandoned by
// a fail-fast stop can still hand over a result: once the receiver is gone,
// results are dropped.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "harness/core/outcome.hpp"
#include "harness/platform/clock.hpp"

namespace harness {

namespace detail {

// One queued result. The queue links nodes through `next`; a node is either
// made by ResultSender::send (on the heap, the queue frees it) or lives in a
// ResultSlot inside a block of its sender's, which `owner` keeps alive while
// the node is queued.
struct ResultNode {
    CompletedCase result;
    ResultNode* next = nullptr;
    std::shared_ptr<void> owner;
    bool on_heap = false;
};

struct ResultQueue {
    ResultQueue() = default;
    ResultQueue(const ResultQueue&) = delete;
    ResultQueue& operator=(const ResultQueue&) = delete;
    ~ResultQueue() { release(take_all()); }

    // Links a node at the end; false (nothing linked) once the receiver is
    // gone. Callers hold the mutex.
    bool push(ResultNode* node) {
        if (!receiving)
            return false;
        node->next = nullptr;
        if (tail == nullptr)
            head = node;
        else
            tail->next = node;
        tail = node;
        return true;
    }

    // Unlinks the first node. Callers hold the mutex; the queue is not empty.
    ResultNode* pop() {
        ResultNode* node = head;
        head = node->next;
        if (head == nullptr)
            tail = nullptr;
        node->next = nullptr;
        return node;
    }

    // Unlinks every node. Callers hold the mutex, or are the last owner.
    ResultNode* take_all() {
        ResultNode* all = head;
        head = nullptr;
        tail = nullptr;
        return all;
    }

    // Lets go of unlinked nodes: frees the queue's own, and drops the
    // references that kept the others' blocks alive.
    static void release(ResultNode* node) {
        while (node != nullptr) {
            ResultNode* next = std::exchange(node->next, nullptr);
            if (node->on_heap)
                delete node;
            else
                node->owner.reset();
            node = next;
        }
    }

    std::mutex mutex;
    std::condition_variable arrived;
    ResultNode* head = nullptr;
    ResultNode* tail = nullptr;
    // False once the receiver is gone: nobody would read what arrives.
    bool receiving = true;
};

}  // namespace detail

class ResultSender;
class ResultReceiver;
std::pair<ResultSender, ResultReceiver> make_result_channel();

// Room for one result inside a block that its sender owns through a shared
// pointer, so that sending the result needs no memory: the slot itself is
// queued, and keeps the block alive until the result was taken.
class ResultSlot {
  public:
    ResultSlot() = default;
    ResultSlot(const ResultSlot&) = delete;
    ResultSlot& operator=(const ResultSlot&) = delete;

    // The block the slot lives in; required before the slot is sent.
    void set_owner(std::weak_ptr<void> owner) { owner_ = std::move(owner); }

    // The result to fill in before sending.
    CompletedCase& front() { return node_.result; }

  private:
    friend class ResultSender;
    detail::ResultNode node_;
    std::weak_ptr<void> owner_;
};

class ResultSender {
  public:
    void send(CompletedCase completed) const {
        auto node = std::make_unique<detail::ResultNode>();
        node->result = std::move(completed);
        node->on_heap = true;
        {
            const std::lock_guard lock(queue_->mutex);
            if (!queue_->push(node.get()))
                return;
            (void)node.release();
        }
        queue_->arrived.notify_one();
    }

    // Sends the slot's result without allocating. The slot must not be
    // touched again until the receiver took its result; the sender itself
    // may live in the slot's block.
    void send_prepared(ResultSlot& slot) const noexcept {
        std::shared_ptr<void> owner = slot.owner_.lock();
        if (!owner)
            return;
        slot.node_.owner = std::move(owner);
        bool queued = false;
        {
            // Notified under the lock: once it is let go, the receiver may
            // take the result and with it the last reference to the block
            // that this sender may live in.
            const std::lock_guard lock(queue_->mutex);
            queued = queue_->push(&slot.node_);
            if (queued)
                queue_->arrived.notify_one();
        }
        if (!queued)
            slot.node_.owner.reset();
    }

  private:
    friend std::pair<ResultSender, ResultReceiver> make_result_channel();
    explicit ResultSender(std::shared_ptr<detail::ResultQueue> queue) : queue_(std::move(queue)) {}

    std::shared_ptr<detail::ResultQueue> queue_;
};

class ResultReceiver {
  public:
    ResultReceiver(ResultReceiver&&) noexcept = default;
    ResultReceiver& operator=(ResultReceiver&&) = delete;
    ResultReceiver(const ResultReceiver&) = delete;
    ResultReceiver& operator=(const ResultReceiver&) = delete;

    // Results that arrive from now on are dropped; those still queued go.
    ~ResultReceiver() {
        if (!queue_)
            return;
        detail::ResultNode* left = nullptr;
        {
            const std::lock_guard lock(queue_->mutex);
            queue_->receiving = false;
            left = queue_->take_all();
        }
        detail::ResultQueue::release(left);
    }

    // Waits without limit for the next result.
    CompletedCase receive() {
        std::unique_lock lock(queue_->mutex);
        queue_->arrived.wait(lock, [&] { return queue_->head != nullptr; });
        return pop(lock);
    }

    // Waits for the next result until `deadline` at the latest; takes one
    // that is already there even when the deadline has passed.
    std::optional<CompletedCase> receive_until(MonotonicTime deadline) {
        std::unique_lock lock(queue_->mutex);
        if (!queue_->arrived.wait_until(lock, deadline, [&] { return queue_->head != nullptr; })) {
            return std::nullopt;
        }
        return pop(lock);
    }

  private:
    friend std::pair<ResultSender, ResultReceiver> make_result_channel();
    explicit ResultReceiver(std::shared_ptr<detail::ResultQueue> queue)
        : queue_(std::move(queue)) {}

    // The node's block may go with its last reference: that happens after
    // the lock is let go.
    CompletedCase pop(std::unique_lock<std::mutex>& lock) {
        detail::ResultNode* node = queue_->pop();
        lock.unlock();
        CompletedCase front = std::move(node->result);
        detail::ResultQueue::release(node);
        return front;
    }

    std::shared_ptr<detail::ResultQueue> queue_;
};

// A new, empty channel.
inline std::pair<ResultSender, ResultReceiver> make_result_channel() {
    auto queue = std::make_shared<detail::ResultQueue>();
    return {ResultSender{queue}, ResultReceiver{queue}};
}

}  // namespace harness
